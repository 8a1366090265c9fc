#pragma once
// A minimal PNG writer: 8-bit RGBA, zlib stream of stored deflate blocks.
#include <cstdint>
#include <vector>

#include "image_registry.h"

namespace korvel::png_tool {

std::vector<uint8_t> encode_png(const Image& image);
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

}  // namespace korvel::png_tool
