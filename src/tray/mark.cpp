/*
 * Draws the mark by supersampling: each pixel tests a 4 by 4 grid of points, in coordinates from 0
 * to 1 across the image, against a filled dot and a thick polyline arc. The colours of the points
 * that hit are averaged by weight, and alpha comes from the total weight. Along the arc the weight
 * rises from fade_floor to 1, and Params picks thicker strokes for small icons.
 */
#include "tray/mark.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace korvel {
namespace {

struct Rgb {
  double r, g, b;
};

struct Params {
  double half_thickness;  // D
  double fade_floor;      // Gf
  double dot_radius;      // E
};

constexpr double dot_x = 0.865;
constexpr double dot_y = 0.203;
constexpr int arc_points = 29;

// The arc: a polyline on the circle of radius 0.62 around (0.8, 0.82), 190 to 108 degrees.
std::array<std::array<double, 2>, arc_points> arc_polyline() {
  std::array<std::array<double, 2>, arc_points> points{};
  for (int k = 0; k < arc_points; ++k) {
    // k = 0 gives 190 degrees and k = 28 gives 108, in 28 equal steps.
    const double degrees = 190.0 - 82.0 * k / 28.0;
    const double theta = degrees * std::numbers::pi / 180.0;
    // The sine is subtracted because image rows grow downward.
    points[k] = {0.8 + 0.62 * std::cos(theta), 0.82 - 0.62 * std::sin(theta)};
  }
  return points;
}

double segment_distance(double x, double y, const std::array<double, 2>& a, const std::array<double, 2>& b) {
  const double dx = b[0] - a[0];
  const double dy = b[1] - a[1];
  const double length2 = dx * dx + dy * dy;
  // Projects the point onto the segment and clamps to its ends; a zero-length segment measures to
  // its start.
  double t = length2 > 0 ? ((x - a[0]) * dx + (y - a[1]) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy));
}

// Rounds, then clamps: 255.6 gives 255 and -0.3 gives 0.
uint8_t channel(double value) { return static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

}  // namespace

int mark_size(int small_icon_metric) { return std::clamp(small_icon_metric, 16, 64); }

MarkImage render_mark(int small_icon_metric, bool connected, bool dark) {
  // The size is clamped, but the variant follows the raw metric: 20 gives a small 20-pixel mark,
  // 30 a regular 30-pixel one, and 10 a small 16-pixel one.
  return render_mark_at(mark_size(small_icon_metric), small_icon_metric < 25, connected, dark);
}

MarkImage render_mark_at(int size, bool small, bool connected, bool dark) {
  const Params p = small ? Params{0.075, 0.5, 0.135} : Params{0.0525, 0.3, 0.12};
  const Rgb dot = dark ? Rgb{242, 243, 247} : Rgb{20, 22, 28};
  const Rgb arc = connected ? (dark ? Rgb{91, 116, 255} : Rgb{36, 64, 230})
                            : (dark ? Rgb{154, 158, 170} : Rgb{110, 114, 126});
  const auto polyline = arc_polyline();

  MarkImage image;
  image.size = size;
  const int s = image.size;
  image.rgba.assign(static_cast<size_t>(s) * s * 4, 0);
  for (int r = 0; r < s; ++r) {
    for (int c = 0; c < s; ++c) {
      double w_sum = 0, red = 0, green = 0, blue = 0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const double x = (c + (i + 0.5) / 4) / s;
          const double y = (r + (j + 0.5) / 4) / s;
          const Rgb* colour = nullptr;
          double weight = 0;
          // Where dot and arc overlap, the dot wins.
          if (std::hypot(x - dot_x, y - dot_y) <= p.dot_radius) {
            colour = &dot;
            weight = 1;
          } else {
            bool on_arc = false;
            for (int k = 0; k + 1 < arc_points && !on_arc; ++k) {
              on_arc = segment_distance(x, y, polyline[k], polyline[k + 1]) <= p.half_thickness;
            }
            if (on_arc) {
              // Fade along A = (0.19, 0.93) to B = (0.60, 0.23).
              double t = ((x - 0.19) * 0.41 - (y - 0.93) * 0.7) / (0.41 * 0.41 + 0.7 * 0.7);
              t = std::clamp(t, 0.0, 1.0);
              colour = &arc;
              // E.g. the small variant's floor 0.5 with t = 0.5 gives weight 0.75.
              weight = p.fade_floor + (1 - p.fade_floor) * t;
            }
          }
          if (colour != nullptr) {
            w_sum += weight;
            red += colour->r * weight;
            green += colour->g * weight;
            blue += colour->b * weight;
          }
        }
      }
      if (w_sum > 0) {
        uint8_t* px = &image.rgba[(static_cast<size_t>(r) * s + c) * 4];
        px[0] = channel(red / w_sum);
        px[1] = channel(green / w_sum);
        px[2] = channel(blue / w_sum);
        // Alpha is coverage: 16 full-weight hits give 255, and 8 hits at weight 0.5 give 4/16 ×
        // 255 = 63.75, which rounds to 64.
        px[3] = channel(w_sum / 16 * 255);
      }
    }
  }
  return image;
}

}  // namespace korvel
