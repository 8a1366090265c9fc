#include "base/linux/display_config.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

TEST(DisplayConfig, AStreamTakesDevicePixelsInTheLogicalLayoutOnly) {
  // A monitor at 2, two mirrored at 1.5, one off, and one of a scale that is no number.
  DisplayConfig config{{{"DP-1", 3840, 2160}, {"DP-2", 1920, 1080}, {"HDMI-1", 1920, 1080}, {"DP-3", 0, 0},
                        {"DP-4", 800, 600}},
                       {{0, 0, 2.0, 0, {"DP-1"}}, {1920, 0, 1.5, 0, {"DP-2", "HDMI-1"}}, {0, 1080, std::nan(""), 0, {"DP-4"}}},
                       false};
  struct Case {
    const char* connector;
    double logical, physical;
  };
  for (const Case& c : {Case{"DP-1", 2.0, 1.0}, Case{"HDMI-1", 1.5, 1.0}, Case{"DP-3", 1.0, 1.0},
                        Case{"DP-4", 1.0, 1.0}}) {
    config.physical_layout = false;
    EXPECT_EQ(stream_scale(config, c.connector), c.logical) << c.connector;
    config.physical_layout = true;
    EXPECT_EQ(stream_scale(config, c.connector), c.physical) << c.connector;
  }
}

}  // namespace
}  // namespace korvel
