#include "pointer/linux/preferred_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// A surface's life as a string of steps: "t180" the compositor tells 180, "d" a frame
// is drawn (the first is committed), "s" a frame is on screen. After each step: the
// scale to draw at, and whether the surface must be drawn again.
struct Step {
  std::string what;
  uint32_t value;
  bool again;
};

void run(uint32_t remembered, const std::vector<Step>& steps) {
  PreferredScale scale(remembered);
  for (const Step& step : steps) {
    bool again = false;
    if (step.what[0] == 't') again = scale.told(uint32_t(std::stoul(step.what.substr(1))));
    if (step.what == "d") scale.drawn();
    if (step.what == "s") again = scale.frame_shown();
    EXPECT_EQ(scale.value(), step.value) << "remembered " << remembered << ", after " << step.what;
    EXPECT_EQ(again, step.again) << "remembered " << remembered << ", after " << step.what;
  }
}

TEST(PreferredScale, ANewSurfaceTakesWhatIsTold) {
  // KWin at 1.5 with nothing remembered: 120 before the first buffer, 180 once it shows.
  run(0, {{"t120", 120, true}, {"d", 120, false}, {"t180", 180, true}, {"s", 180, false}});
  run(0, {{"t0", 0, false}, {"t180", 180, true}, {"t180", 180, false}});
}

TEST(PreferredScale, OnlyAFirstSurfaceOnAnOutputIsUnsureUntilItsFirstFrame) {
  PreferredScale first;
  first.told(120);
  EXPECT_TRUE(first.unsure());
  first.drawn();
  EXPECT_FALSE(first.unsure());
  EXPECT_FALSE(PreferredScale(180).unsure());
}

TEST(PreferredScale, ASurfaceMadeAgainStartsAtTheRememberedScale) {
  // KWin again: its 120 before the first frame is passed over for the 180 it tells after.
  run(180, {{"t120", 180, false}, {"d", 180, false}, {"t180", 180, false}, {"s", 180, false}});
  // A compositor that tells the scale before the first frame only (the output's scale
  // changed while nothing showed): taken once the first frame is on screen.
  run(180, {{"t240", 180, false}, {"d", 180, false}, {"s", 240, true}, {"s", 240, false}});
  // After the first frame, whatever is told counts at once.
  run(180, {{"d", 180, false}, {"t150", 150, true}, {"s", 150, false}});
}

}  // namespace
}  // namespace korvel
