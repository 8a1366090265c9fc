/*
 * Tests PointerShared as a shared record that readers copy out with snapshot. A fresh record holds
 * fixed defaults. A generation counter rises by one on every write. wait_for_change blocks until a
 * write happens or its time limit runs out.
 */
#include "pointer/pointer_shared.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;

TEST(PointerShared, FreshRecordHasInitialValues) {
  PointerShared shared;
  const PointerRecord r = shared.snapshot();
  EXPECT_FALSE(r.settings.on);
  EXPECT_FALSE(r.active);
  EXPECT_TRUE(r.settings.fade);
  EXPECT_EQ(r.settings.size, 4.0f);
  EXPECT_EQ(r.settings.color, (Rgb{255, 255, 255}));
  EXPECT_EQ(r.settings.style, PointerStyle::Arrow);
  EXPECT_FALSE(r.find_started.has_value());
  EXPECT_EQ(r.generation, 0u);
}

// The same settings written twice still count twice, and set_active and request_find add one each,
// so four writes give generation 4.
TEST(PointerShared, EveryWriteCountsEvenWithoutVisibleChange) {
  PointerShared shared;
  PointerSettings s;
  s.on = true;
  shared.update_settings(s);
  shared.update_settings(s);
  EXPECT_EQ(shared.snapshot().generation, 2u);
  shared.set_active(true);
  shared.request_find(std::chrono::steady_clock::now());
  const PointerRecord r = shared.snapshot();
  EXPECT_EQ(r.generation, 4u);
  EXPECT_TRUE(r.active);
  EXPECT_TRUE(r.find_started.has_value());
  EXPECT_EQ(shared.read_settings(), s);
}

TEST(PointerShared, WaitReturnsOnWriteOrAfterLimit) {
  PointerShared shared;
  auto start = std::chrono::steady_clock::now();
  // Nothing writes here, so the wait lasts its whole 200 ms limit.
  shared.wait_for_change(200ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    shared.set_active(true);
  });
  // The writer's set_active after 20 ms should end this 5 s wait early; the 2 s bound leaves room
  // for a slow scheduler.
  shared.wait_for_change(5s);
  writer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(shared.snapshot().active);
}

}  // namespace
}  // namespace korvel
