/*
 * Runs the engine's tick by hand with tick_step at chosen times and checks what it does with
 * silence, held keys, frame counts, pending motion and scroll, delayed pad changes, key repeat,
 * the idle result and published pointer activity. The fixture builds a LockedEngine around a
 * recording sink and sends frames with explicit times, so each test fixes both the frame clock and
 * the tick clock. plan_next_tick and seconds_since are checked as plain functions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_fixture.h"

namespace korvel::testing {
namespace {

// One busy tick period in seconds, the same 4,166,000 ns step plan_next_tick puts between busy
// ticks.
constexpr double kPeriod = 0.004166;

class TickTest : public ::testing::Test {
 protected:
  // make_sink sets sink while locked is built, so sink must be declared above locked or its
  // nullptr initializer would run afterwards and wipe it.
  TickTest() : locked(make_sink(), SessionKey{}, 1.0), engine(locked.engine) {}

  std::unique_ptr<InputSink> make_sink() {
    auto owned = std::make_unique<RecordingSink>();
    sink = owned.get();
    return owned;
  }
  void send(const Frame& f, double now, Transport transport = Transport::WiFi, Link link = std::nullopt) {
    engine.handle_frame(f, transport, link, now);
  }
  void send_event(uint32_t id, uint16_t seq, std::vector<uint8_t> payload, double now) {
    send(frame(id, seq, {event(seq, std::move(payload))}), now);
  }
  // Ticks every step seconds until until (inclusive); returns the first tick time at which
  // the log gained the line, or -1.
  double tick_until(double from, double until, double step, const std::string& line) {
    double found = -1;
    // The 1e-9 slack keeps float drift in u from skipping the last tick; every tick runs, even
    // after the line is found.
    for (double u = from; u <= until + 1e-9; u += step) {
      tick_step(locked, u);
      const auto lines = log.lines();
      if (found < 0 && std::ranges::find(lines, line) != lines.end()) found = u;
    }
    return found;
  }

  LogCapture log;
  RecordingSink* sink = nullptr;
  LockedEngine locked;
  Engine& engine;
};

TEST_F(TickTest, SilentWifiSessionsEndBetweenTenAndElevenSeconds) {
  const std::vector<uint8_t> link{7};
  send(frame(1, 1), 0.6);
  send(frame(2, 1), 0.6, Transport::Bluetooth, std::span<const uint8_t>(link));
  const double ended = tick_until(0.25, 30, 0.25, "session 00000001: gone (silent)");
  // Silent since 0.6, session 1 ends more than 10 and at most 11 seconds later; the Bluetooth
  // session, equally silent, is still there at 30.
  EXPECT_GT(ended, 10.6);
  EXPECT_LE(ended, 11.6);
  EXPECT_TRUE(engine.sessions.contains(2));
  EXPECT_FALSE(engine.sessions.contains(1));
}

TEST_F(TickTest, QuietSteeringRemoteLetsGoOfHeldKeys) {
  send_event(1, 1, args(kKey, 4, 1), 1.0);
  sink->take();
  const double released = tick_until(1.25, 6, 0.25, "held keys let go: the remote went quiet");
  // The last frame came at 1.0, so the release lands 2 to 3 seconds into the quiet.
  EXPECT_GE(released, 3.0);
  EXPECT_LE(released, 4.0);
  EXPECT_EQ(sink->take(), (Calls{"key 4 up"}));
}

TEST_F(TickTest, QuietRemoteHoldingNothingLogsNothing) {
  send_event(1, 1, args(kClick, 0, 0), 1.0);
  EXPECT_EQ(tick_until(1.25, 6, 0.25, "held keys let go: the remote went quiet"), -1);
}

TEST_F(TickTest, FrameRatesAreLoggedOnceASecond) {
  for (int i = 0; i < 90; ++i) send(frame(1, uint16_t(i + 1)), 0.5);
  send(frame(2, 1), 0.5, Transport::Bluetooth);
  tick_step(locked, 0.99);
  EXPECT_EQ(std::ranges::count_if(log.lines(), [](const std::string& l) { return l.starts_with("frames/s"); }), 0);
  tick_step(locked, 1.0);
  // The ninety Wi-Fi frames and one Bluetooth frame of the first second are logged at the 1.0
  // tick, not at 0.99.
  EXPECT_EQ(log.lines().back(), "frames/s: Wi-Fi 90, Bluetooth 1");
  log.clear();
  tick_step(locked, 2.0);
  // With no frames in the next second no line is written, yet last_second still moves on to 2.0.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(engine.last_second, 2.0);
}

TEST_F(TickTest, SmallMotionIsTakenAtOnce) {
  engine.move_pending = {0.3, 0};
  tick_step(locked, 1.0);
  EXPECT_TRUE(engine.move_pending.zero());
  // Below 0.4, pending motion is taken whole; 0.3 is less than one pixel, so it stays in
  // move_remainder and no move is sent.
  EXPECT_EQ(engine.move_remainder.x, 0.3);
  EXPECT_TRUE(sink->take().empty());
}

TEST_F(TickTest, MotionIsSpreadWithAFourMillisecondTimeConstant) {
  tick_step(locked, 1.0);
  engine.move_pending = {100, 0};
  const double share = 1 - std::exp(-kPeriod / 0.004);  // about 0.65
  double pending = 100;
  double sent = 0;
  for (int i = 1; i <= 12; ++i) {
    tick_step(locked, 1.0 + i * kPeriod);
    // From 100 the pending amount falls 35.3, 12.4, 4.4, 1.5, 0.55, 0.19; the last is below 0.4,
    // so the seventh tick takes it whole.
    const double taken = pending >= 0.4 ? pending * share : pending;
    pending -= taken;
    EXPECT_NEAR(engine.move_pending.x, pending, 1e-9) << i;
    for (const std::string& call : sink->take()) sent += std::stod(call.substr(5));
    EXPECT_NEAR(sent + engine.move_remainder.x, 100 - pending, 1e-9) << i;
  }
  EXPECT_TRUE(engine.move_pending.zero());
  EXPECT_EQ(sent, 100);
}

TEST_F(TickTest, FirstTickTakesAboutSixtyFiveOfAHundred) {
  tick_step(locked, 1.0);
  engine.move_pending = {100, 0};
  tick_step(locked, 1.0 + kPeriod);
  // 64.7 is taken, but only the whole 64 is sent; the 0.7 waits in move_remainder.
  EXPECT_EQ(sink->take(), (Calls{"move 64 0"}));
  EXPECT_NEAR(engine.move_pending.x, 35.3, 0.1);
}

TEST_F(TickTest, ScrollStepsOnEvenTicks) {
  engine.scroll_pending = {10, -0.4};
  std::vector<std::string> calls;
  for (int i = 1; i <= 14; ++i) {
    tick_step(locked, i * kPeriod);
    auto now = sink->take();
    if (i % 2 == 1) {
      EXPECT_TRUE(now.empty()) << i;
    }
    calls.insert(calls.end(), now.begin(), now.end());
  }
  // The vertical steps add up to the 10 pending, while the horizontal -0.4 is never sent and is
  // still cleared.
  EXPECT_EQ(calls, (Calls{"scroll 4 0", "scroll 2 0", "scroll 1 0", "scroll 1 0", "scroll 2 0"}));
  EXPECT_TRUE(engine.scroll_pending.zero());
}

TEST_F(TickTest, DelayedPadChangesGoOutWhenDue) {
  tick_step(locked, 0.5);
  send(frame(1, 1, {event(1, args(kPadButton, 3, 1)), event(2, args(kPadButton, 3, 0)),
                    event(3, args(kPadButton, 0, 1)), event(4, args(kPadButton, 0, 0)),
                    event(5, args(kPadButton, 0, 1))}),
       1.0);
  EXPECT_EQ(sink->take(), (Calls{"pad 3 down", "pad 0 down"}));
  // Releases are held back so each press lasts: at 1.049 none is due, at 1.05, 50 ms after the
  // frame, both are.
  tick_step(locked, 1.049);
  EXPECT_TRUE(sink->take().empty());
  tick_step(locked, 1.05);
  EXPECT_EQ(sink->take(), (Calls{"pad 3 up", "pad 0 up"}));
  tick_step(locked, 1.2);
  EXPECT_EQ(sink->take(), (Calls{"pad 0 down"}));
  EXPECT_TRUE(engine.pad_queue.empty());
  // The pad hears the engine's clock from its first use on.
  EXPECT_EQ(sink->pad_ticks, (std::vector<double>{1.049, 1.05, 1.2}));
}

TEST_F(TickTest, HeldKeyRepeatsWithoutBursts) {
  // With the sink not repeating held keys, the engine sends repeats itself: first 0.5 s after the
  // press, then every 33 ms (1.5 + 0.033 = 1.533).
  sink->repeats = false;
  send_event(1, 1, args(kKey, 4, 1), 1.0);
  sink->take();
  tick_step(locked, 1.49);
  EXPECT_TRUE(sink->take().empty());
  tick_step(locked, 1.5);
  EXPECT_EQ(sink->take(), (Calls{"key 4 down"}));
  EXPECT_DOUBLE_EQ(engine.repeat->due, 1.533);
  tick_step(locked, 1.533);
  EXPECT_EQ(sink->take(), (Calls{"key 4 down"}));
  tick_step(locked, 2.0);  // late: one repeat, the next at most 33 ms away
  EXPECT_EQ(sink->take(), (Calls{"key 4 down"}));
  EXPECT_DOUBLE_EQ(engine.repeat->due, 2.0);
}

TEST_F(TickTest, IdleOnlyWithNothingGoingOn) {
  engine.scroll_pending = {0.4, 0};
  // The return value reports idleness: the pending scroll, a live session and a held key each keep
  // it false.
  EXPECT_FALSE(tick_step(locked, 0.05));  // odd tick: the scroll waits
  EXPECT_TRUE(tick_step(locked, 0.1));    // even tick: dropped
  EXPECT_TRUE(tick_step(locked, 0.15));
  send(frame(1, 1), 0.2);
  EXPECT_FALSE(tick_step(locked, 0.25));
  engine.end_session(1, "silent");
  EXPECT_TRUE(tick_step(locked, 0.3));
  engine.held_keys = {4};
  EXPECT_FALSE(tick_step(locked, 0.35));
  EXPECT_EQ(engine.tick_count, 6u);
  EXPECT_EQ(engine.prev_tick, 0.35);
}

TEST_F(TickTest, PointerActivityIsPublishedOnChange) {
  auto shared = std::make_shared<PointerShared>();
  engine.set_pointer(shared);
  tick_step(locked, 0.1);
  EXPECT_EQ(shared->snapshot().generation, 0u);
  send(frame(1, 1), 0.1);
  tick_step(locked, 0.2);
  tick_step(locked, 0.3);
  EXPECT_TRUE(shared->snapshot().active);
  // Two ticks with the session active bump the generation once, since only a change is published.
  EXPECT_EQ(shared->snapshot().generation, 1u);
  send_event(1, 1, args(kRest, 1, 0), 0.3);
  tick_step(locked, 0.4);
  EXPECT_FALSE(shared->snapshot().active);
  EXPECT_EQ(shared->snapshot().generation, 2u);
}

TEST(PlanNextTick, PacesBusyTicksAndSleepsWhenIdle) {
  using namespace std::chrono;
  const steady_clock::time_point t0{seconds(100)};
  struct Case {
    bool idle;
    nanoseconds due, now, wake, next_due;
  };
  // Busy: wake and the new due are the later of now and due + 4,166,000 ns, so a late tick runs at
  // once and restarts the schedule; idle: both are now + 50 ms.
  const Case cases[] = {
      {true, 0ns, 1ms, 51ms, 51ms},                        // idle: 50 ms, schedule from now
      {false, 0ns, 1ms, 4'166'000ns, 4'166'000ns},         // on time: the next slot
      {false, 4'166'000ns, 5ms, 8'332'000ns, 8'332'000ns},
      {false, 0ns, 4'166'000ns, 4'166'000ns, 4'166'000ns},  // exactly due: at once
      {false, 0ns, 9ms, 9ms, 9ms},                          // late: at once, schedule restarts
  };
  for (const Case& c : cases) {
    const TickPlan plan = plan_next_tick(c.idle, t0 + c.due, t0 + c.now);
    EXPECT_EQ(plan.wake, t0 + c.wake) << c.now.count();
    EXPECT_EQ(plan.due, t0 + c.next_due) << c.now.count();
  }
}

TEST(SecondsSince, CountsWholeSecondsAndNanoseconds) {
  using namespace std::chrono;
  const steady_clock::time_point start{seconds(5)};
  EXPECT_EQ(seconds_since(start, start), 0.0);
  EXPECT_EQ(seconds_since(start, start + seconds(3) + nanoseconds(250'000'000)), 3.25);
  EXPECT_EQ(seconds_since(start, start + nanoseconds(1)), 1e-9);
}

}  // namespace
}  // namespace korvel::testing
