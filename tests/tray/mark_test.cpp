#include "tray/mark.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace korvel {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel at(const MarkImage& image, int c, int r) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(r) * image.size + c) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Mark, SizeFollowsTheSmallIconMetricWithinLimits) {
  const std::array<std::array<int, 2>, 6> cases{{{16, 16}, {24, 24}, {32, 32}, {8, 16}, {64, 64}, {96, 64}}};
  for (const auto& [metric, side] : cases) {
    const MarkImage image = render_mark(metric, true, true);
    EXPECT_EQ(image.size, side) << metric;
    EXPECT_EQ(image.rgba.size(), static_cast<size_t>(side) * side * 4) << metric;
  }
}

TEST(Mark, SmallIconsGetTheThickerArc) {
  // Same 24-pixel canvas: a metric of 24 counts as small, so more of it is covered
  // than with the large parameters drawn at the same size (which a metric of 25 gives at 25).
  const auto coverage = [](const MarkImage& image) {
    long sum = 0;
    for (size_t i = 3; i < image.rgba.size(); i += 4) sum += image.rgba[i];
    return static_cast<double>(sum) / (image.size * image.size);
  };
  const double small = coverage(render_mark(24, true, true));
  const double large = coverage(render_mark(25, true, true));
  EXPECT_GT(small, large * 1.2);
}

TEST(Mark, RepeatedCallsGiveIdenticalPixels) {
  for (int metric : {16, 24, 32}) {
    EXPECT_EQ(render_mark(metric, true, false).rgba, render_mark(metric, true, false).rgba) << metric;
  }
}

TEST(Mark, EdgePixelsKeepTheArcColourAndOnlyLoseAlpha) {
  // Every pixel touched only by the arc carries the arc colour exactly, whatever
  // its coverage; at least some of them are partly covered (anti-aliased edge).
  const MarkImage image = render_mark(32, true, true);
  int partial = 0;
  for (int r = 0; r < image.size; ++r) {
    for (int c = 0; c < image.size; ++c) {
      const Pixel p = at(image, c, r);
      const bool near_dot = c > image.size / 2 && r < image.size / 2;
      if (p.a == 0 || near_dot) continue;
      EXPECT_EQ(p.r, 91);
      EXPECT_EQ(p.g, 116);
      EXPECT_EQ(p.b, 255);
      if (p.a > 60 && p.a < 160) ++partial;
    }
  }
  EXPECT_GT(partial, 5);
}

TEST(Mark, ConnectedFlagChangesOnlyTheArc) {
  for (bool dark : {true, false}) {
    const MarkImage on = render_mark(16, true, dark);
    const MarkImage off = render_mark(16, false, dark);
    const Pixel dot = at(on, 13, 3);  // centre of the dot at (0.865, 0.203)
    EXPECT_EQ(at(off, 13, 3).r, dot.r);
    EXPECT_EQ(dot.a, 255);
    EXPECT_EQ(dot.r, dark ? 242 : 20);
    int changed = 0;
    for (int r = 0; r < on.size; ++r) {
      for (int c = 0; c < on.size; ++c) {
        const Pixel a = at(on, c, r);
        const Pixel b = at(off, c, r);
        EXPECT_EQ(a.a, b.a);  // same shape
        const bool dot_pixel = std::hypot((c + 0.5) / 16 - 0.865, (r + 0.5) / 16 - 0.203) < 0.07;
        if (dot_pixel) {
          EXPECT_EQ(a.r, b.r);
        }
        if (a.r != b.r) ++changed;
      }
    }
    EXPECT_GT(changed, 10);
  }
}

TEST(Mark, TransparentPixelsAreAllZero) {
  const MarkImage image = render_mark(16, false, false);
  const Pixel corner = at(image, 0, 0);
  EXPECT_EQ(corner.r + corner.g + corner.b + corner.a, 0);
}

TEST(Mark, AnySideIsTheTraysDrawingScaled) {
  // The packages' icons: at the tray's own sides the same pixels, and past its limit a
  // full-size image with the dot where the mark puts it.
  EXPECT_EQ(render_mark_at(16, true, true, false).rgba, render_mark(16, true, false).rgba);
  EXPECT_EQ(render_mark_at(48, false, true, false).rgba, render_mark(48, true, false).rgba);
  const MarkImage big = render_mark_at(256, false, true, false);
  ASSERT_EQ(big.size, 256);
  ASSERT_EQ(big.rgba.size(), size_t(256) * 256 * 4);
  const Pixel dot = at(big, int(0.865 * 256), int(0.203 * 256));
  EXPECT_EQ((std::array<int, 4>{dot.r, dot.g, dot.b, dot.a}), (std::array<int, 4>{20, 22, 28, 255}));
  EXPECT_EQ(at(big, 2, 2).a, 0);
}

}  // namespace
}  // namespace korvel
