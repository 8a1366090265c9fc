#include <gtest/gtest.h>

#include "base/linux/wayland_connection.h"

namespace korvel {
namespace {

TEST(WaylandLayout, TheDesktopIsTheBoxAroundEveryOutput) {
  struct Case {
    std::vector<LayoutBox> outputs;
    std::optional<LayoutBox> desktop;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{0, 0, 1920, 1080}}, LayoutBox{0, 0, 1920, 1080}},
      // Side by side at different heights, the second one scaled (logical pixels).
      {{{0, 0, 1920, 1080}, {1920, 200, 1280, 720}}, LayoutBox{0, 0, 3200, 1080}},
      // Left of and above the origin.
      {{{-1280, -720, 1280, 720}, {0, 0, 1920, 1080}}, LayoutBox{-1280, -720, 3200, 1800}},
      // An output whose size is not known yet does not count.
      {{{0, 0, 0, 0}, {100, 50, 800, 600}}, LayoutBox{100, 50, 800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(bounding_box(c.outputs), c.desktop);
}

}  // namespace
}  // namespace korvel
