#include "pointer/linux/surface_scale.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(SurfaceScale, BufferLengthsRoundToTheNearestPixel) {
  struct Case {
    int32_t logical;
    uint32_t scale;
    int32_t pixels;
  } cases[] = {
      {1920, 120, 1920},  // 1
      {1920, 180, 2880},  // 1.5
      {1080, 150, 1350},  // 1.25
      {1366, 150, 1708},  // 1707.5: the half goes up
      {1365, 150, 1706},  // 1706.25
      {1366, 140, 1594},  // 7/6: 1593.67
      {-1365, 150, -1706},
      {-1366, 150, -1708},  // halves away from zero on either side of the layout's origin
      {1920, 240, 3840},    // the integer fallback at 2
  };
  for (const Case& c : cases) EXPECT_EQ(scaled_length(c.logical, c.scale), c.pixels) << c.logical << " at " << c.scale;
}

TEST(SurfaceScale, OverlayPointsLandInTheBufferOfTheOutputTheyAreOn) {
  struct Case {
    ScreenPoint layout;
    uint32_t overlay_scale;  // the scale of the output under the pointer
    LayoutBox box;
    uint32_t surface_scale;
    ScreenPoint buffer;
  } cases[] = {
      {{960, 540}, 120, {0, 0, 1920, 1080}, 120, {960, 540}},
      {{960, 540}, 180, {0, 0, 1920, 1080}, 180, {1440, 810}},
      // The second output from 1365 at 1.25: 35 layout pixels in are 43.75 buffer pixels.
      {{1400, 10}, 150, {1365, 0, 1280, 720}, 150, {44, 13}},
      // An output left of and above the layout's origin (1003.5 less the half lost to the overlay pixel).
      {{-100, -51}, 180, {-1280, -720, 1280, 720}, 180, {1770, 1003}},
      // The pointer's output at 2, the surface at 1.5: the point, not the overlay pixel, matters.
      {{2000, 100}, 240, {1920, 0, 1920, 1080}, 180, {120, 150}},
      // Beyond this output: off the buffer, to be clipped there.
      {{100, 100}, 120, {1920, 0, 1920, 1080}, 120, {-1820, 100}},
  };
  for (const Case& c : cases) {
    const ScreenPoint overlay = layout_to_overlay(c.layout, c.overlay_scale);
    EXPECT_EQ(overlay_to_buffer(overlay, c.overlay_scale, c.box, c.surface_scale), c.buffer)
        << c.layout.x << "," << c.layout.y << " at " << c.overlay_scale << " on " << c.surface_scale;
  }
  EXPECT_EQ(overlay_length_to_buffer(42, 240, 180), 32);  // a hole drawn for 2, shown at 1.5 (31.5)
  EXPECT_EQ(overlay_length_to_buffer(42, 0, 180), 0);
}

}  // namespace
}  // namespace korvel
