#include "pointer/linux/surface_closes.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

TEST(SurfaceCloses, ANewSurfaceComesASecondAfterTheLastClose) {
  const SurfaceCloses::Time t0{};
  SurfaceCloses closes;
  EXPECT_TRUE(closes.may_make(t0));  // never closed
  EXPECT_TRUE(closes.note(t0 + 5s));  // the first close is told
  struct Case {
    std::chrono::milliseconds at;
    bool may;
  } after_first[] = {{5000ms, false}, {5999ms, false}, {6000ms, true}, {9000ms, true}};
  for (const Case& c : after_first) EXPECT_EQ(closes.may_make(t0 + c.at), c.may) << c.at.count();
  // A compositor that closes the new surface at once: the next waits a second again, untold.
  EXPECT_FALSE(closes.note(t0 + 6100ms));
  EXPECT_FALSE(closes.may_make(t0 + 7s));
  EXPECT_TRUE(closes.may_make(t0 + 7100ms));
}

}  // namespace
}  // namespace korvel
