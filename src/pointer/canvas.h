#pragma once
// A sprite under construction: premultiplied BGRA pixels around a hotspot.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

struct Canvas {
  std::vector<uint8_t> pixels;  // width * height * 4, rows top to bottom, B G R A
  uint32_t width = 1;
  uint32_t height = 1;
  int32_t origin_x = 0;  // the hotspot's pixel offset inside the canvas
  int32_t origin_y = 0;
};

// Colours travel as R | G << 8 | B << 16.
constexpr uint32_t pack_color(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// round(old * (1 - f) + target * f), halves away from zero, clamped to 0..255.
// The sum is never negative, and adding 0.5 in double is exact for it, so
// truncation rounds exactly like std::round without a library call.
inline uint8_t mix_channel(uint8_t old, float target, float f) {
  const float v = float(old) * (1.0f - f) + target * f;
  return uint8_t(std::min(int32_t(double(v) + 0.5), 255));
}

// Source-over of an opaque colour at opacity `coverage`; the caller clips.
inline void blend_pixel(Canvas& c, uint32_t col, uint32_t row, uint32_t color, float coverage) {
  if (!(coverage > 0.0f)) return;
  uint8_t* p = &c.pixels[(size_t(row) * c.width + col) * 4];
  if (coverage >= 1.0f) {  // the mix below gives exactly the colour
    p[0] = uint8_t(color >> 16);
    p[1] = uint8_t(color >> 8);
    p[2] = uint8_t(color);
    p[3] = 255;
    return;
  }
  const float f = coverage;
#if defined(__SSE2__)
  // The same arithmetic on the four channels at once: each lane is the scalar
  // float expression, and truncation plus a half test rounds like std::round
  // for these non-negative values.
  uint32_t packed;
  std::memcpy(&packed, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128 old = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(packed)), zero), zero));
  const __m128 target = _mm_set_ps(255.0f, float(color & 0xFF), float((color >> 8) & 0xFF), float((color >> 16) & 0xFF));
  const __m128 v = _mm_add_ps(_mm_mul_ps(old, _mm_set1_ps(1.0f - f)), _mm_mul_ps(target, _mm_set1_ps(f)));
  __m128i whole = _mm_cvttps_epi32(v);
  const __m128 half_up = _mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
  whole = _mm_sub_epi32(whole, _mm_castps_si128(half_up));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), zero);
  packed = uint32_t(_mm_cvtsi128_si32(bytes));
  std::memcpy(p, &packed, 4);
#else
  p[0] = mix_channel(p[0], float((color >> 16) & 0xFF), f);
  p[1] = mix_channel(p[1], float((color >> 8) & 0xFF), f);
  p[2] = mix_channel(p[2], float(color & 0xFF), f);
  p[3] = mix_channel(p[3], 255.0f, f);
#endif
}

// Floor/ceil to a 32-bit integer, saturating; not-a-number gives 0.
inline int32_t saturate_to_int(float v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return int32_t(v);
}
inline int32_t floor_to_int(float v) { return saturate_to_int(std::floor(v)); }
inline int32_t ceil_to_int(float v) { return saturate_to_int(std::ceil(v)); }

}  // namespace korvel
