#include "output/linux/monitor_layout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(MonitorLayout, FractionsOfTheWholeDesktopLandOnTheMonitorUnderThem) {
  // A 1920x1080 monitor with a 1280x1024 one to its right, whose top is 56 lower.
  const std::vector<MonitorRect> monitors{{"left", 0, 0, 1920, 1080}, {"right", 1920, 56, 1280, 1024}};
  EXPECT_EQ(layout_size(monitors).width, 3200);
  EXPECT_EQ(layout_size(monitors).height, 1080);
  struct Case {
    double x, y;
    MonitorPoint expected;
  };
  const Case cases[] = {
      {0.0, 0.0, {"left", 0, 0}},
      {0.5, 0.5, {"left", 1600, 540}},
      {0.8, 0.5, {"right", 639, 484}},    // x 2559, y 540: 56 below the right one's top
      {1.0, 1.0, {"right", 1279, 1023}},  // the last pixel, not beyond
      {1.0, 0.0, {"right", 1279, 0}},     // above the right monitor: its nearest point
      {0.59, 0.02, {"left", 1887, 22}},
  };
  for (const Case& c : cases) EXPECT_EQ(monitor_point(monitors, c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_FALSE(monitor_point({}, 0.5, 0.5));
  EXPECT_EQ(layout_size({}).width, 0);
}

}  // namespace
}  // namespace korvel
