/*
 * Tests how the engine turns session events into sink calls. Counter totals become pending motion
 * and scroll, keys and buttons keep held state, and pad button changes are spaced out in time.
 * Rest releases what the steering session holds, and big pointer JSON updates a shared record.
 * DispatchTest claims steering for session 1, then clears the sink and the log. act sends each
 * payload as the next event in its own frame, at the current engine time.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/engine_fixture.h"

namespace korvel::testing {
namespace {

constexpr uint32_t kId = 1;

class DispatchTest : public EngineTest {
 protected:
  void SetUp() override {
    send_event(kId, 1, args(kRest, 0, 0));  // claims steering, rests nothing
    sink.take();
    log.clear();
  }
  // The next event of the steering session.
  void act(std::vector<uint8_t> payload, Totals totals = {}) {
    ++seq_;
    send(frame(kId, seq_, {event(seq_, std::move(payload), totals)}), engine.now);
  }
  uint16_t seq_ = 1;
};

// A session's first totals only set a baseline. Later differences count: pointer deltas are
// divided by 4 and clamped to ±8192, scroll is unscaled and clamped to ±4096. Example: x from 100
// to 60 is -40 / 4 = -10. Counters wrap, so kMax to kMin is +1 (0.25), and kMax to kMin + 2 is +3.
TEST_F(EngineTest, TotalsBecomePendingMotionWithClamps) {
  struct Case {
    Totals before, after;
    double x, y, vertical, horizontal;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const Case cases[] = {
      {{100, 0, 0, 0}, {60, 0, 0, 0}, -10, 0, 0, 0},
      {{0, 0, 0, 0}, {1'000'000, -1'000'000, 0, 0}, 8192, -8192, 0, 0},
      {{0, 0, 0, 0}, {32768, -32769, 0, 0}, 8192, -8192, 0, 0},
      {{kMax, kMin, 0, 0}, {kMin, kMax, 0, 0}, 0.25, -0.25, 0, 0},  // the counters wrap
      {{0, 0, 10, -10}, {0, 0, 13, -20}, 0, 0, 3, -10},
      {{0, 0, 0, 0}, {0, 0, 4096, -5000}, 0, 0, 4096, -4096},
      {{0, 0, kMax, 0}, {0, 0, kMin + 2, 0}, 0, 0, 3, 0},
  };
  // Creates session 1, which sessions.at needs; this fixture does not claim steering itself.
  send_event(kId, 1, args(kRest, 0, 0));
  for (const Case& c : cases) {
    engine.move_pending = {};
    engine.scroll_pending = {};
    // Clearing the stored totals makes the next apply_totals a fresh baseline.
    engine.sessions.at(kId).totals.reset();
    engine.apply_totals(kId, c.before);  // baseline only
    EXPECT_TRUE(engine.move_pending.zero());
    engine.apply_totals(kId, c.after);
    EXPECT_EQ(engine.move_pending.x, c.x);
    EXPECT_EQ(engine.move_pending.y, c.y);
    EXPECT_EQ(engine.scroll_pending.vertical, c.vertical);
    EXPECT_EQ(engine.scroll_pending.horizontal, c.horizontal);
  }
}

TEST_F(DispatchTest, EventTotalsMoveBeforeTheEventActs) {
  Frame f = frame(kId, 2);
  f.totals = Totals{};
  send(f);
  // The key down flushes the motion up to the event; the frame's later totals stay pending.
  f = frame(kId, 3, {event(2, args(kKey, 4, 1), Totals{.pointer_x = 40, .pointer_y = -8})});
  f.totals = Totals{.pointer_x = 48, .pointer_y = -8};
  send(f);
  EXPECT_EQ(sink.take(), (Calls{"move 10 -2", "key 4 down"}));
  EXPECT_EQ(engine.move_pending.x, 2);
}

// Whole units are sent, truncated toward zero, and the fraction carries over. 2.75, -1.5 sends 2
// -1 and keeps 0.75, -0.5. Adding 0.5, -0.75 makes 1.25, -1.25, which sends 1 -1 and keeps 0.25,
// -0.25. Adding 0.25 reaches only 0.5, so nothing is sent.
TEST_F(DispatchTest, FlushMotionSendsWholeUnitsAndKeepsTheRest) {
  engine.move_pending = {2.75, -1.5};
  engine.flush_motion();
  engine.move_pending = {0.5, -0.75};
  engine.flush_motion();
  EXPECT_EQ(sink.take(), (Calls{"move 2 -1", "move 1 -1"}));
  EXPECT_EQ(engine.move_remainder.x, 0.25);
  EXPECT_EQ(engine.move_remainder.y, -0.25);
  engine.move_pending = {0.25, 0};
  engine.flush_motion();
  EXPECT_TRUE(sink.take().empty());
  EXPECT_EQ(engine.move_remainder.x, 0.5);
}

// A down for a key already down, or an up for one already up, sends nothing.
TEST_F(DispatchTest, KeysGoDownOnceAndUpOnce) {
  act(args(kKey, 4, 1));
  act(args(kKey, 4, 1));
  act(args(kKey, 4, 0));
  act(args(kKey, 4, 0));
  EXPECT_EQ(sink.take(), (Calls{"key 4 down", "key 4 up"}));
  EXPECT_TRUE(engine.held_keys.empty());
}

// A repeat is scheduled only when the sink does not repeat and the key is not code 0x37. It is due
// 0.5 s after the press and cleared on release.
TEST_F(DispatchTest, RepeatIsScheduledOnlyForOrdinaryKeysWithoutSinkRepeat) {
  act(args(kKey, 4, 1));
  EXPECT_FALSE(engine.repeat);  // the sink repeats
  act(args(kKey, 4, 0));
  sink.repeats = false;
  act(args(kKey, 0x37, 1));
  EXPECT_FALSE(engine.repeat);
  act(args(kKey, 4, 1));
  ASSERT_TRUE(engine.repeat);
  EXPECT_EQ(engine.repeat->key, 4);
  EXPECT_DOUBLE_EQ(engine.repeat->due, engine.now + 0.5);
  act(args(kKey, 4, 0));
  EXPECT_FALSE(engine.repeat);
}

// Pressed 0x38, 4, 0x37, 5. Codes 4 and 5 go up first, then 0x38 and 0x37, each group in press
// order.
TEST_F(DispatchTest, ReleaseHeldKeysLetsModifiersGoLast) {
  sink.repeats = false;
  for (uint16_t code : {0x38, 4, 0x37, 5}) act(args(kKey, code, 1));
  sink.take();
  engine.release_held_keys();
  EXPECT_EQ(sink.take(), (Calls{"key 4 up", "key 5 up", "key 56 up", "key 55 up"}));
  EXPECT_FALSE(engine.repeat);
  EXPECT_TRUE(engine.held_keys.empty());
}

// a picks the button (0 left, 1 right) and b is down. Only one button is held at a time: a second
// down and the up of an unheld button are ignored.
TEST_F(DispatchTest, ButtonTracksOneHeldButton) {
  struct Step {
    uint16_t a, b;
    Calls calls;
  };
  const Step steps[] = {
      {0, 1, {"button left down"}},
      {1, 1, {}},  // right while left is held
      {1, 0, {}},  // up of a button not held
      {0, 0, {"button left up"}},
      {0, 0, {}},
      {1, 1, {"button right down"}},
      {0, 0, {}},
      {1, 0, {"button right up"}},
  };
  for (const Step& step : steps) {
    act(args(kButton, step.a, step.b));
    EXPECT_EQ(sink.take(), step.calls) << step.a << " " << step.b;
  }
}

// Pending motion goes out before the first command. Command 3, text with invalid UTF-8 and the
// bare four-byte chord payload send nothing.
TEST_F(DispatchTest, OneShotCommands) {
  engine.move_pending = {3, 0};
  act(args(kKeyChord, 0x30, 1));
  act(args(kMedia, 16, 0));
  act(args(kClick, 0, 0));
  act(args(kRightClick, 0, 0));
  act(args(3, 1, 1));
  act(text_payload(kText, "h\u00e9"));
  act(text_payload(kText, "bad \xff"));
  act({kKeyChord, 1, 0, 0});
  EXPECT_EQ(sink.take(), (Calls{"move 3 0", "chord 48 1", "media 16", "button left down", "button left up",
                                "button right down", "button right up", "text h\u00e9"}));
}

// Text and media from a session that is not steering are dropped.
TEST_F(DispatchTest, TextFromAnotherSessionDoesNothing) {
  send_event(2, 1, text_payload(kText, "hello"));
  send_event(2, 2, args(kMedia, 1, 0));
  EXPECT_TRUE(sink.take().empty());
}

// A repeated drag down sends no second press. A rest releases both the drag's left button and the
// separately held right one.
TEST_F(DispatchTest, DragHoldsTheLeftButton) {
  act(args(kDrag, 1, 0));
  act(args(kDrag, 1, 0));
  EXPECT_TRUE(engine.dragging);
  act(args(kDrag, 0, 0));
  act(args(kDrag, 0, 0));
  EXPECT_EQ(sink.take(), (Calls{"button left down", "button left up"}));
  act(args(kDrag, 1, 0));
  act(args(kButton, 1, 1));
  sink.take();
  act(args(kRest, 1, 0));
  EXPECT_EQ(sink.take(), (Calls{"button left up", "button right up"}));
  EXPECT_FALSE(engine.dragging);
  EXPECT_EQ(engine.held_button, HeldButton::None);
}

// A rest from any session marks it resting. From the steering session it also releases keys and
// clears pending motion, scroll and the air target; rest 0 clears the mark.
TEST_F(DispatchTest, RestMarksAnySessionAndReleasesForTheSteering) {
  send_event(2, 1, args(kRest, 1, 0));
  EXPECT_TRUE(engine.sessions.at(2).resting);
  act(args(kKey, 4, 1));
  engine.move_pending = {5, 5};
  engine.scroll_pending = {5, 5};
  engine.air_target = Point{1, 1};
  sink.take();
  act(args(kRest, 1, 0));
  EXPECT_TRUE(engine.sessions.at(kId).resting);
  EXPECT_EQ(sink.take(), (Calls{"key 4 up"}));
  EXPECT_TRUE(engine.move_pending.zero());
  EXPECT_TRUE(engine.scroll_pending.zero());
  EXPECT_FALSE(engine.air_target);
  act(args(kRest, 0, 0));
  EXPECT_FALSE(engine.sessions.at(kId).resting);
}

// The first change of a button is sent at once; further changes of the same button are queued 50
// ms apart. Another button is not held back.
TEST_F(DispatchTest, PadChangesOfOneButtonAreSpacedBy50Ms) {
  send(frame(kId, 2, {event(2, args(kPadButton, 0, 1)), event(3, args(kPadButton, 0, 0)),
                      event(4, args(kPadButton, 0, 1)), event(5, args(kPadButton, 1, 1))}),
       1.0);
  EXPECT_EQ(sink.take(), (Calls{"pad 0 down", "pad 1 down"}));
  ASSERT_EQ(engine.pad_queue.size(), 2u);
  EXPECT_DOUBLE_EQ(engine.pad_queue[0].due, 1.05);
  EXPECT_DOUBLE_EQ(engine.pad_queue[1].due, 1.10);
  // A later change waits behind the queued ones even once its own time has come.
  engine.pad_next_allowed[0] = 0.0;
  send(frame(kId, 3, {event(6, args(kPadButton, 0, 0))}), 1.0);
  EXPECT_TRUE(sink.take().empty());
  EXPECT_EQ(engine.pad_queue.size(), 3u);
}

// Sticks from another session are dropped. Every rest sends a pad release, not just the first.
TEST_F(DispatchTest, SticksOnlyFromTheSteeringSessionAndReleasedOnRest) {
  Frame f = frame(2, 1);
  f.sticks = Sticks{1, 2, 3, 4};
  send(f);
  EXPECT_TRUE(sink.take().empty());
  f.session_id = kId;
  f.seq = 5;
  f.sticks = Sticks{0, -32768, 0, 32767};
  send(f);
  EXPECT_EQ(sink.take(), (Calls{"sticks 0 -32768 0 32767"}));
  act(args(kRest, 1, 0));
  act(args(kRest, 1, 0));
  EXPECT_EQ(sink.take(), (Calls{"pad release", "pad release"}));  // pad_used stays set
}

// Without a shared record, settings are ignored. Each accepted message raises generation by one,
// including a repeat of the same settings, which logs nothing. Colour "##0A0b0C" and "0a0b0c" both
// give 10, 11, 12. "[true]" and "{" are rejected. A message without a style gives Arrow.
TEST_F(DispatchTest, BigPointerSettingsGoToTheSharedRecord) {
  act(text_payload(kBigPointer, R"({"on":true})"));  // no record yet: ignored
  auto shared = std::make_shared<PointerShared>();
  engine.set_pointer(shared);

  act(text_payload(kBigPointer, R"({"on":true,"style":"halo","size":2.5,"color":"##0A0b0C","fade":false})"));
  PointerSettings expected{.on = true, .style = PointerStyle::Halo, .size = 2.5f, .color = {10, 11, 12}, .fade = false};
  EXPECT_EQ(shared->read_settings(), expected);
  EXPECT_EQ(shared->snapshot().generation, 1u);
  act(text_payload(kBigPointer, R"({"on":true,"style":"halo","size":2.5,"color":"0a0b0c","fade":false})"));
  EXPECT_EQ(shared->snapshot().generation, 2u);
  act(text_payload(kBigPointer, R"({"on":false})"));
  act(text_payload(kBigPointer, R"({"on":true,"size":4})"));
  act(text_payload(kBigPointer, "[true]"));
  act(text_payload(kBigPointer, "{"));
  EXPECT_EQ(shared->snapshot().generation, 4u);
  EXPECT_EQ(log.lines(), (Lines{"big pointer: Halo, size 2.5", "big pointer: off", "big pointer: Arrow, size 4"}));

  EXPECT_FALSE(shared->snapshot().find_started);
  // A find request starts a find, raising generation to 5, and its "on":false is not applied.
  act(text_payload(kBigPointer, R"({"find":true,"on":false})"));
  EXPECT_TRUE(shared->snapshot().find_started);
  EXPECT_TRUE(shared->read_settings().on);

  // Another session may not change it while this one steers.
  send_event(2, 1, text_payload(kBigPointer, R"({"on":false})"));
  EXPECT_EQ(shared->snapshot().generation, 5u);
}

// While nobody steers, any session may set the pointer, and doing so does not claim steering.
TEST_F(EngineTest, BigPointerWhileNobodySteers) {
  auto shared = std::make_shared<PointerShared>();
  engine.set_pointer(shared);
  send_event(1, 1, text_payload(kBigPointer, R"({"on":true})"));
  EXPECT_TRUE(shared->read_settings().on);
  EXPECT_FALSE(engine.steering);
}

}  // namespace
}  // namespace korvel::testing
