/*
 * Tests the engine's air pointing. AirSample frames from the steering session become a target
 * around the centre (960, 540) and are smoothed by a filter. air_output ticks then glide the
 * output toward that target, sending normalised point calls and recording timed history. Clicks
 * and drags look back into that history at their event time, found through an offset between the
 * remote clock and engine time. The fixture claims steering before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/engine_fixture.h"

namespace korvel::testing {
namespace {

constexpr uint32_t kId = 1;

class AirTest : public EngineTest {
 protected:
  void SetUp() override {
    // A rest event with zero arguments claims steering; take() drops its output so each test sees
    // only its own calls.
    send_event(kId, 1, args(kRest, 0, 0), 0.5);  // claims steering
    sink.take();
  }
  // One sample per frame, each with the next seq after the 1 used in SetUp.
  void air(int16_t yaw, int16_t pitch, uint16_t time_ms, double now) {
    Frame f = frame(kId, ++seq_);
    f.air = AirSample{yaw, pitch, time_ms};
    send(f, now);
  }
  // One output tick at time u with a step of 4.166 ms, counted in tick_count.
  void tick_at(double u) {
    engine.now = u;
    engine.tick_count += 1;
    engine.air_output(0.004166);
  }
  void act(std::vector<uint8_t> payload, double now) {
    ++seq_;
    send(frame(kId, seq_, {event(seq_, std::move(payload))}), now);
  }
  uint16_t seq_ = 1;
};

// At speed 1, yaw -2500 reaches x 1920 and 2500 reaches 0, so negative yaw points right. Speed 2
// needs half the angle. Pitch 2500 gives y -420 = 540 - 960, the same scale as horizontal.
TEST_F(AirTest, ProjectsAnglesOntoTheReferenceScreen) {
  struct Case {
    double speed;
    int16_t yaw, pitch;
    double x, y;
  };
  const Case cases[] = {
      {1, -2500, 0, 1920, 540},  {1, 2500, 0, 0, 540},      {2, -1250, 0, 1920, 540},
      {1, 0, 2500, 960, -420},   {1, 0, -2500, 960, 1500},  {1, 0, 0, 960, 540},
  };
  double now = 1.0;
  for (const Case& c : cases) {
    engine.speed = c.speed;
    // Samples a second apart are restarts, so the target is the raw projection with no smoothing.
    now += 1.0;  // each sample restarts
    air(c.yaw, c.pitch, 0, now);
    ASSERT_TRUE(engine.air_target);
    EXPECT_NEAR(engine.air_target->x, c.x, 1e-9) << c.yaw << " " << c.pitch;
    EXPECT_NEAR(engine.air_target->y, c.y, 1e-9) << c.yaw << " " << c.pitch;
  }
  // Angles past the edge clamp: -9000 and -8000 land on the same x, beyond 1920.
  air(-9000, 0, 0, now += 1.0);
  const double clamped = engine.air_target->x;
  air(-8000, 0, 0, now += 1.0);
  EXPECT_EQ(engine.air_target->x, clamped);
  EXPECT_GT(clamped, 1920);
}

TEST_F(AirTest, OnlyTheSteeringSessionPoints) {
  Frame f = frame(2, 1);
  f.air = AirSample{100, 100, 0};
  send(f, 1.0);
  EXPECT_FALSE(engine.air_target);
}

TEST_F(AirTest, ARestartJumpsWithoutGliding) {
  air(0, 0, 1000, 1.0);
  tick_at(1.004);
  // After a 0.4 s gap the output jumps onto the target, so the next tick has nothing to send.
  air(-1000, 0, 1010, 1.4);  // 0.4 s of silence
  EXPECT_EQ(engine.output.x, engine.air_target->x);
  EXPECT_EQ(engine.output.y, engine.air_target->y);
  tick_at(1.404);
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(AirTest, FilterSmoothsCloseSamples) {
  air(0, 0, 1000, 1.0);
  air(-500, 0, 1010, 1.01);  // 10 ms later: partly followed
  // The unfiltered x for -500 at speed 1: 2500 reaches the edge, so this is 960 + 960 · tan(5°) /
  // tan(25°).
  const double raw = 960 + 960 / std::tan(25 * std::numbers::pi / 180) * std::tan(5 * std::numbers::pi / 180);
  EXPECT_GT(engine.air_target->x, 960 + 1);
  EXPECT_LT(engine.air_target->x, raw - 1);
  // A repeated remote time is taken as the raw value rather than filtered.
  air(-500, 0, 1010, 1.02);  // the same remote instant: taken as it is
  EXPECT_NEAR(engine.air_target->x, raw, 1e-9);
}

TEST_F(AirTest, RemoteClockUnwrapsAndKeepsTheSmallestOffset) {
  air(0, 0, 65530, 1.0);
  EXPECT_DOUBLE_EQ(engine.remote_clock, 65.530);
  EXPECT_DOUBLE_EQ(*engine.clock_offset, 1.0 - 65.530);
  air(0, 0, 4, 1.02);  // 10 ms of remote time in 20 ms: delayed, offset kept
  EXPECT_DOUBLE_EQ(engine.remote_clock, 65.540);
  EXPECT_DOUBLE_EQ(*engine.clock_offset, 1.0 - 65.530);
  air(0, 0, 54, 1.03);  // 50 ms in 10 ms: less delayed, offset shrinks
  EXPECT_DOUBLE_EQ(*engine.clock_offset, 1.03 - 65.590);
  EXPECT_EQ(engine.remote_ms, 54);
}

TEST_F(AirTest, GlidesTowardsTheTargetAndRecordsHistory) {
  air(0, 0, 1000, 1.0);
  engine.air_target = Point{960 + 192, 540};
  tick_at(1.004);
  // The glide moves a fraction g = 1 - exp(-step / 0.005) of the gap per tick, about 0.57 here. x
  // is sent divided by 1920.
  const double g = 1 - std::exp(-0.004166 / 0.005);
  char expected[64];
  std::snprintf(expected, sizeof expected, "point %.4f %.4f", (960 + 192 * g) / 1920, 0.5);
  EXPECT_EQ(sink.take(), (Calls{expected}));
  ASSERT_EQ(engine.history.size(), 1u);
  EXPECT_EQ(engine.history[0].time, 1.004);

  // 0.04 px from the target lies in the dead band: no call and no movement.
  engine.output = Point{960 + 192 - 0.04, 540};  // within the dead band
  tick_at(1.008);
  EXPECT_TRUE(sink.take().empty());

  // A target above the screen sends y clamped to 0.
  engine.output = Point{960, -400};
  engine.air_target = Point{960, -420};
  tick_at(1.012);
  EXPECT_EQ(sink.take(), (Calls{"point 0.5000 0.0000"}));
}

// Pruning at 1.95 drops 0.0 and 0.5 but keeps 0.9, the newest entry older than one second, so the
// whole last second stays covered.
TEST_F(AirTest, HistoryKeepsAtLeastTheLastSecond) {
  air(0, 0, 1000, 1.7);
  engine.history = {{0.0, 0, 0}, {0.5, 0, 0}, {0.9, 0, 0}};
  engine.air_target = Point{0, 0};
  tick_at(1.95);
  ASSERT_EQ(engine.history.size(), 2u);
  EXPECT_EQ(engine.history[0].time, 0.9);
  EXPECT_EQ(engine.history[1].time, 1.95);
}

TEST_F(AirTest, ClicksSettleOnTheHistoryAtTheirEventTime) {
  struct Case {
    std::vector<uint8_t> payload;
    const char* point;
  };
  // Event times are remote milliseconds turned into engine time through the offset, zero here. The
  // latest entry at or before that time is used, clamped to the oldest and newest entries.
  const Case cases[] = {
      {args(kClick, 0, 0, 1070), "point 0.2000 0.2000"},      // 1.07 s: the 1.05 s entry
      {args(kClick, 0, 0, 1050), "point 0.2000 0.2000"},      // exactly on an entry
      {args(kRightClick, 0, 0, 900), "point 0.1000 0.1000"},  // before all: the oldest
      {args(kClick, 0, 0, 1300), "point 0.3000 0.3000"},      // after all: the newest
      {args(kClick, 0, 0), "point 0.1000 0.1000"},            // no time: now - 0.1 = 1.02 s
  };
  for (const Case& c : cases) {
    // Each case resets the clock and the history so the cases stay independent.
    air(0, 0, 1100, 1.10);  // remote clock 1.1 s at engine time 1.1 s
    engine.history = {{1.00, 0.1, 0.1}, {1.05, 0.2, 0.2}, {1.10, 0.3, 0.3}};
    sink.take();
    act(c.payload, 1.12);
    const bool right = c.payload[0] == kRightClick;
    EXPECT_EQ(sink.take(), (Calls{c.point, right ? "button right down" : "button left down",
                                  right ? "button right up" : "button left up"}));
    // The output ends on the chosen entry's fraction times 1920.
    EXPECT_NEAR(engine.output.x, std::stod(std::string(c.point).substr(6, 6)) * 1920, 1e-9);
  }
}

// Two seconds after the last sample the history is ignored; the pending motion is sent before the
// click instead.
TEST_F(AirTest, ClickAfterAirStoppedAppliesPendingMotionInstead) {
  air(0, 0, 1000, 1.0);
  engine.history = {{1.0, 0.5, 0.5}};
  engine.move_pending = {3, 0};
  act(args(kClick, 0, 0, 3000), 3.0);
  EXPECT_EQ(sink.take(), (Calls{"move 3 0", "button left down", "button left up"}));
}

// A drag looks 0.45 s back where a click looks 0.1 s, so 0.67 s picks the 0.60 entry. The button
// is released once ticks find no sample for somewhere between 0.29 s and 0.31 s.
TEST_F(AirTest, DragStartsFurtherBackAndEndsWhenSamplesStop) {
  air(0, 0, 1100, 1.10);
  engine.history = {{0.60, 0.1, 0.1}, {0.70, 0.2, 0.2}, {1.10, 0.3, 0.3}};
  act(args(kDrag, 1, 0), 1.12);  // no time: now - 0.45 = 0.67 s
  EXPECT_EQ(sink.take(), (Calls{"point 0.1000 0.1000", "button left down"}));
  tick_at(1.39);
  EXPECT_TRUE(engine.dragging);
  sink.take();
  tick_at(1.41);
  EXPECT_EQ(sink.take(), (Calls{"button left up"}));
  EXPECT_FALSE(engine.dragging);
  EXPECT_TRUE(engine.air_target);  // the pointer stays where it is
}

}  // namespace
}  // namespace korvel::testing
