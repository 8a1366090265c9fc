/*
 * Builds the bytes of an .ico file from rendered mark images. icon_file writes a 6-byte header and
 * one 16-byte directory entry per image, then appends each image's bitmap_entry in the same order,
 * so each entry's offset points at its own bitmap. program_icon_images renders one image per size
 * in program_icon_sizes, ready to pass in.
 */
#include "tray/icon_file.h"

#include <cstddef>

namespace korvel {
namespace {

// Little-endian: the low byte first, then the next; bits above 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A mask row holds one bit per pixel, padded to a multiple of 4 bytes: size 20 gives (20+31)/32 =
// 1, so 4 bytes; size 48 gives 2, so 8 bytes.
size_t mask_row_bytes(int size) { return size_t((size + 31) / 32) * 4; }

// BITMAPINFOHEADER, then the colour rows and the mask rows, both bottom-up.
std::vector<uint8_t> bitmap_entry(const MarkImage& image) {
  const int s = image.size;
  const size_t colour_bytes = size_t(s) * s * 4;
  const size_t mask_bytes = mask_row_bytes(s) * s;
  std::vector<uint8_t> out;
  out.reserve(40 + colour_bytes + mask_bytes);
  put32(out, 40);
  put32(out, uint32_t(s));
  put32(out, uint32_t(s) * 2);  // colour and mask stacked
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, uint32_t(colour_bytes + mask_bytes));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int row = s - 1; row >= 0; --row) {
    for (int col = 0; col < s; ++col) {
      const uint8_t* px = &image.rgba[(size_t(row) * s + col) * 4];
      // Reorders RGBA into the bitmap's blue, green, red, alpha byte order, keeping alpha.
      out.insert(out.end(), {px[2], px[1], px[0], px[3]});
    }
  }
  for (int row = s - 1; row >= 0; --row) {
    std::vector<uint8_t> bits(mask_row_bytes(s), 0);
    for (int col = 0; col < s; ++col) {
      // The mask bit is set only where alpha is 0. Bit 7 of each byte is the leftmost pixel, so
      // column 9 sets 0x40 in byte 1.
      if (image.rgba[(size_t(row) * s + col) * 4 + 3] == 0) bits[size_t(col) / 8] |= uint8_t(0x80 >> (col % 8));
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

}  // namespace

const std::vector<int>& program_icon_sizes() {
  static const std::vector<int> sizes{16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
  return sizes;
}

std::vector<MarkImage> program_icon_images() {
  std::vector<MarkImage> images;
  // size < 25 picks the thicker variant, so 16, 20 and 24 get it and 32 and up don't.
  for (int size : program_icon_sizes()) images.push_back(render_mark_at(size, size < 25, true, false));
  return images;
}

std::vector<uint8_t> icon_file(const std::vector<MarkImage>& images) {
  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // an icon, not a cursor
  put16(out, uint32_t(images.size()));
  std::vector<std::vector<uint8_t>> entries;
  for (const MarkImage& image : images) entries.push_back(bitmap_entry(image));
  // The first bitmap starts after the 6-byte header and every 16-byte entry: with 10 images, 6 +
  // 160 = 166.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int s = images[i].size;
    out.push_back(uint8_t(s >= 256 ? 0 : s));  // 0 stands for 256
    out.push_back(uint8_t(s >= 256 ? 0 : s));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, uint32_t(entries[i].size()));
    put32(out, offset);
    offset += uint32_t(entries[i].size());
  }
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

}  // namespace korvel
