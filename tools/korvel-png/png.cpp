/*
 * Builds a PNG by hand. encode_png gives each row filter byte 0, wraps the rows in a zlib stream
 * of stored (uncompressed) deflate blocks closed by an Adler-32, and writes header, data and end
 * chunks after the signature. chunk writes each chunk's length, type, data and a CRC-32 over type
 * and data, and put32 writes every chunk number big-endian.
 */
#include "png.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korvel::png_tool {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(&out[start], out.size() - start));
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
  // Built once on first use from the reflected CRC-32 polynomial that PNG uses.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting before and after lets a caller continue a CRC by passing the previous result as crc.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    // Adler-32 works modulo 65521, the largest prime below 65536, and taking the modulo each step
    // keeps both sums from overflowing.
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::vector<uint8_t> encode_png(const Image& image) {
  // Each row: filter type 0, then the pixels.
  std::vector<uint8_t> raw;
  raw.reserve(size_t(image.height) * (1 + size_t(image.width) * 4));
  for (uint32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const auto row = image.rgba.begin() + std::ptrdiff_t(size_t(y) * image.width * 4);
    raw.insert(raw.end(), row, row + std::ptrdiff_t(image.width) * 4);
  }
  std::vector<uint8_t> z{0x78, 0x01};
  // A stored block holds at most 65535 bytes, so 70000 bytes become a block of 65535 and a final
  // block of 4465. The at == 0 test gives empty data one final empty block, and the break below
  // stops the loop there.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
    // LEN and its ones' complement NLEN are little-endian, unlike the chunk numbers.
    z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
    if (raw.empty()) break;
  }
  put32(z, adler32(raw.data(), raw.size()));

  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, image.width);
  put32(header, image.height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace korvel::png_tool
