#pragma once
// Named producers of images. A source file adds its group with
//   const bool added = add_image_group("name", produce);
// and korvel-png writes every image of every group as a PNG.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::png_tool {

struct Image {
  std::string name;  // the file name without ".png"
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // straight (not premultiplied) alpha, rows top to bottom
};

using ImageProducer = std::vector<Image> (*)();

struct ImageGroup {
  std::string name;
  ImageProducer produce;
};

bool add_image_group(std::string_view name, ImageProducer produce);
const std::vector<ImageGroup>& image_groups();

// Premultiplied BGRA (the sprites' format) to straight RGBA.
std::vector<uint8_t> rgba_from_premultiplied_bgra(const std::vector<uint8_t>& bgra);

}  // namespace korvel::png_tool
