#include "tray/icon_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace {

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// A 33-pixel image (mask rows need padding) with one opaque red pixel at the
// top left and one half-covered blue pixel at the bottom right.
MarkImage marked_image() {
  MarkImage image;
  image.size = 33;
  image.rgba.assign(33 * 33 * 4, 0);
  image.rgba[0] = 255, image.rgba[3] = 255;
  const size_t last = (33 * 33 - 1) * 4;
  image.rgba[last + 2] = 200, image.rgba[last + 3] = 128;
  return image;
}

// Drawn once: the large sizes take a while.
const std::vector<MarkImage>& icon_images() {
  static const std::vector<MarkImage> images = program_icon_images();
  return images;
}

TEST(IconFile, DirectoryListsEverySizeAndEntriesFollowEachOther) {
  const std::vector<uint8_t> file = icon_file(icon_images());
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(u16(file, 0), 0u);
  EXPECT_EQ(u16(file, 2), 1u);
  const std::vector<int>& sizes = program_icon_sizes();
  ASSERT_EQ(u16(file, 4), sizes.size());
  EXPECT_EQ(sizes.front(), 16);
  EXPECT_EQ(sizes.back(), 256);
  size_t expected_offset = 6 + 16 * sizes.size();
  for (size_t i = 0; i < sizes.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    const uint32_t s = uint32_t(sizes[i]);
    EXPECT_EQ(file[entry], s == 256 ? 0u : s) << s;  // 0 means 256
    EXPECT_EQ(file[entry + 1], s == 256 ? 0u : s) << s;
    EXPECT_EQ(u16(file, entry + 6), 32u);
    const uint32_t bytes = u32(file, entry + 8);
    EXPECT_EQ(u32(file, entry + 12), expected_offset) << s;
    // The bitmap header: width, doubled height, 32 bits.
    EXPECT_EQ(u32(file, expected_offset + 4), s);
    EXPECT_EQ(u32(file, expected_offset + 8), 2 * s);
    EXPECT_EQ(bytes, 40 + s * s * 4 + (s + 31) / 32 * 4 * s) << s;
    expected_offset += bytes;
  }
  EXPECT_EQ(expected_offset, file.size());
}

TEST(IconFile, RowsAreBottomUpInBgraAndTheMaskMarksTransparentPixels) {
  const std::vector<uint8_t> file = icon_file({marked_image()});
  const size_t bitmap = u32(file, 6 + 12);
  const size_t colour = bitmap + 40;
  const size_t row = 33 * 4;
  // The image's top row is the bitmap's last colour row.
  const size_t top_left = colour + 32 * row;
  EXPECT_EQ((std::vector<uint8_t>(file.begin() + top_left, file.begin() + top_left + 4)),
            (std::vector<uint8_t>{0, 0, 255, 255}));
  const size_t bottom_right = colour + 32 * 4;
  EXPECT_EQ((std::vector<uint8_t>(file.begin() + bottom_right, file.begin() + bottom_right + 4)),
            (std::vector<uint8_t>{200, 0, 0, 128}));
  // Mask rows of 8 bytes (33 bits padded to 64), bottom-up, set where alpha is 0.
  const size_t mask = colour + 33 * row;
  EXPECT_EQ(file[mask + 0], 0xFF);       // bottom row: columns 0-7 transparent
  EXPECT_EQ(file[mask + 4], 0x00);       // column 32 covered, then padding
  EXPECT_EQ(file[mask + 32 * 8], 0x7F);  // top row: column 0 opaque
  EXPECT_EQ(file[mask + 32 * 8 + 4], 0x80);
  EXPECT_EQ(file.size(), mask + 33 * 8);
}

TEST(IconFile, ImagesAreTheTraysConnectedMarkForALightBackground) {
  const std::vector<MarkImage>& images = icon_images();
  ASSERT_EQ(images.size(), program_icon_sizes().size());
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].size, program_icon_sizes()[i]);
  // 16 pixels: the thicker small mark; 32: the large one, as in the tray.
  EXPECT_EQ(images[0].rgba, render_mark(16, true, false).rgba);
  EXPECT_EQ(images[3].rgba, render_mark(32, true, false).rgba);
}

}  // namespace
}  // namespace korvel
