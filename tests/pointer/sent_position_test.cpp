#include "pointer/sent_position.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(SentPosition, MovesAddUpFromTheLastPositionAndStayInsideTheLayout) {
  forget_sent_position();
  EXPECT_FALSE(last_sent_position());
  const ScreenRect layout{0, 0, 1920, 1080};
  note_sent_motion(10, -20, layout);  // before any position: from the middle
  EXPECT_EQ(last_sent_position(), (ScreenPoint{970, 520}));
  note_sent_position({100, 200});
  note_sent_motion(5, 5, layout);
  note_sent_motion(-3, 1, layout);
  EXPECT_EQ(last_sent_position(), (ScreenPoint{102, 206}));
  note_sent_motion(-5000, 5000, layout);  // the last pixel at the edges
  EXPECT_EQ(last_sent_position(), (ScreenPoint{0, 1079}));
  note_sent_motion(1 << 30, -(1 << 30), {1920, -100, 1280, 1024});  // a layout off the origin
  EXPECT_EQ(last_sent_position(), (ScreenPoint{3199, -100}));
  forget_sent_position();
}

}  // namespace
}  // namespace korvel
