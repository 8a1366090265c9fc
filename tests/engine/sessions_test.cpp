/*
 * Drives the engine's session bookkeeping through whole frames and checks the sink calls, log
 * lines and fields that result. Covered are sequence comparison across wrap-around, deduplication
 * by frame seq and by event seq, the rule that the first claiming session steers while others
 * wait, takeover by a first Hello, handover to the newest session when the steering one ends, the
 * table of retired sequences that outlives a session, link storage and the session summary.
 */
#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

namespace korvel::testing {
namespace {


TEST(SeqNewer, ComparesWithWrapAround) {
  struct Case {
    uint16_t before, after;
    bool newer;
  };
  // after is newer when it lies 1 to 0x7FFF steps ahead modulo 0x10000; exactly 0x8000 apart
  // counts as not newer in either direction, and 0xFFF0 to 0x0010 is 0x20 ahead.
  const Case cases[] = {{1, 2, true},      {2, 1, false},      {5, 5, false},      {0xFFFF, 0, true},
                        {0, 0x8000, false}, {0, 0x7FFF, true}, {0x8000, 0, false}, {0xFFF0, 0x0010, true}};
  for (const Case& c : cases) EXPECT_EQ(seq_newer(c.after, c.before), c.newer) << c.before << " -> " << c.after;
}

TEST(SessionText, IsEightLowerCaseHexDigits) {
  EXPECT_EQ(session_text(0x2A), "0000002a");
  EXPECT_EQ(session_text(0xDEADBEEF), "deadbeef");
}

TEST_F(EngineTest, FirstFrameLogsNewSessionThenTransport) {
  Frame f = frame(0x2A, 1);
  // Setting totals makes the frame carry state, which is what logs the transport line after the
  // new-session line.
  f.totals = Totals{};
  send(f, 3.5);
  EXPECT_EQ(log.lines(), (Lines{"session 0000002a: new, over WiFi", "session 0000002a: now on WiFi"}));
  const Session& session = engine.sessions.at(0x2A);
  // created numbers sessions in the order they appear; handover at session end relies on it.
  EXPECT_EQ(session.created, 1u);
  EXPECT_EQ(session.last_seen, 3.5);
  EXPECT_EQ(engine.frames_wifi, 1u);
  EXPECT_EQ(engine.frames_bluetooth, 0u);
}

TEST_F(EngineTest, TransportChangeIsLoggedOnlyForStateBearingFrames) {
  Frame f = frame(9, 1);
  f.sticks = Sticks{};
  send(f, 1.0, Transport::Bluetooth);
  send(frame(9, 2), 1.0, Transport::WiFi);  // no state: transport stays
  f.seq = 3;
  send(f, 1.0, Transport::Bluetooth);  // same transport: no line
  f.seq = 4;
  send(f, 1.0, Transport::WiFi);
  EXPECT_EQ(log.lines(), (Lines{"session 00000009: new, over Bluetooth", "session 00000009: now on Bluetooth",
                                "session 00000009: now on WiFi"}));
  EXPECT_EQ(engine.frames_bluetooth, 2u);
  EXPECT_EQ(engine.frames_wifi, 2u);
}

TEST_F(EngineTest, RepeatedFrameActsOnce) {
  Frame f = frame(1, 10, {event(1, args(kClick, 0, 0), Totals{})});
  f.totals = Totals{};
  send(f);
  f.totals = Totals{.pointer_x = 400};  // a changed body under the same frame seq is still stale
  send(f);
  EXPECT_EQ(sink.take(), (Calls{"button left down", "button left up"}));
  EXPECT_TRUE(engine.move_pending.zero());
  EXPECT_EQ(engine.sessions.at(1).totals, Totals{});
}

TEST_F(EngineTest, FrameSeqWrapsAround) {
  Frame f = frame(1, 0xFFFF, {event(1, args(kClick, 0, 0))});  // claims steering
  f.totals = Totals{};
  send(f);
  f.seq = 0x0000;
  f.totals = Totals{.pointer_x = 40};
  send(f);
  // 0xFFFF to 0 counts as newer, so the 40-unit rise in pointer_x moves the steering pointer by 10
  // at speed 1.0; 0x8000 is exactly half the range past 0 and is refused.
  EXPECT_EQ(engine.move_pending.x, 10);
  f.seq = 0x8000;
  f.totals = Totals{.pointer_x = 80};
  send(f);
  EXPECT_EQ(engine.move_pending.x, 10);
}

TEST_F(EngineTest, StaleFrameStillDeliversNewEvents) {
  send(frame(1, 5));
  send(frame(1, 4, {event(1, args(kMedia, 16, 0))}));
  EXPECT_EQ(sink.take(), (Calls{"media 16"}));
  // The frame's own seq is behind, so its state is skipped and frame_seq stays 5, but its event
  // seq 1 is new and acts.
  EXPECT_EQ(engine.sessions.at(1).frame_seq, 5);
}

TEST_F(EngineTest, EventsBehindTheLastAcceptedAreSkipped) {
  send(frame(1, 1, {event(5, args(kMedia, 1, 0)), event(4, args(kMedia, 2, 0)), event(6, args(kMedia, 3, 0))}));
  // Event seqs are checked against the last accepted one even within one frame: 5 passes, 4 is
  // behind 5, 6 passes.
  EXPECT_EQ(sink.take(), (Calls{"media 1", "media 3"}));
  EXPECT_EQ(engine.sessions.at(1).event_seq, 6);
}

TEST_F(EngineTest, FirstClaimSteersAndOthersWait) {
  send_event(1, 1, args(kClick, 0, 0));
  send_event(2, 1, args(kClick, 0, 0));
  EXPECT_EQ(sink.take(), (Calls{"button left down", "button left up"}));
  EXPECT_EQ(engine.steering, 1u);
  EXPECT_EQ(log.lines(), (Lines{"session 00000001: new, over WiFi", "session 00000001: steers",
                                "session 00000002: new, over WiFi"}));
  engine.end_session(1, "silent");
  send_event(2, 2, args(kClick, 0, 0));
  EXPECT_EQ(sink.take(), (Calls{"button left down", "button left up"}));
}

TEST_F(EngineTest, AnyCommandWithFiveBytesClaimsButShortOnesDoNot) {
  send_event(1, 1, {kKeyChord, 1, 0, 0});  // 4 bytes: ignored
  send_event(1, 2, text_payload(kText, "hi"));
  // The command byte and "not json" make nine bytes, yet a Hello that does not parse claims
  // nothing.
  send_event(1, 3, text_payload(kHello, "not json"));
  EXPECT_FALSE(engine.steering);
  send_event(1, 4, args(200, 0, 0));  // unknown command, but long enough
  EXPECT_EQ(engine.steering, 1u);
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(EngineTest, FirstHelloTakesOverAndReleasesEverything) {
  send_event(1, 1, args(kKey, 4, 1));
  send_event(1, 2, args(kButton, 1, 1));
  sink.take();
  send_event(2, 1, text_payload(kHello, R"({"name":"Anna's iPhone","model":"iPhone15,2"})"));
  EXPECT_EQ(engine.steering, 2u);
  // Taking over releases what session 1 held: the right button first, then key 4.
  EXPECT_EQ(sink.take(), (Calls{"button right up", "key 4 up"}));
  EXPECT_EQ(log.lines().back(), "session 00000002: Anna's iPhone (iPhone15,2) connected and steers");
  EXPECT_EQ(engine.sessions.at(2).description, "Anna's iPhone (iPhone15,2)");

  // A later Hello only renames; a first Hello of another session takes over again.
  log.clear();
  send_event(2, 2, text_payload(kHello, R"({"model":"Watch"})"));
  EXPECT_EQ(engine.sessions.at(2).description, "Watch");
  EXPECT_TRUE(log.lines().empty());
  send_event(1, 3, text_payload(kHello, "[1,2]"));
  EXPECT_EQ(engine.steering, 1u);
  // [1,2] parses to an empty description, so a first Hello from session 1 still takes over and the
  // line has two spaces after the colon.
  EXPECT_EQ(log.lines(), (Lines{"session 00000001:  connected and steers"}));
}

TEST_F(EngineTest, InvalidHelloChangesNothing) {
  send_event(1, 1, text_payload(kHello, "{\"name\":"));
  EXPECT_FALSE(engine.sessions.at(1).description);
  EXPECT_FALSE(engine.steering);
}

TEST_F(EngineTest, EndOfSteeringHandsOverToNewestSession) {
  send_event(3, 1, args(kClick, 0, 0));
  send_event(1, 1, args(kRest, 0, 0));
  send_event(2, 1, args(kRest, 0, 0));
  send_event(3, 2, args(kKey, 0x37, 1));
  sink.take();
  log.clear();
  engine.end_session(3, "Bluetooth link closed");
  EXPECT_EQ(log.lines(), (Lines{"session 00000003: gone (Bluetooth link closed)"}));
  // The held key 0x37 is released as 55 when its steering session ends, and handing over to
  // session 2 writes no log line.
  EXPECT_EQ(sink.take(), (Calls{"key 55 up"}));
  EXPECT_EQ(engine.steering, 2u);  // created after 1
  engine.end_session(1, "silent");
  EXPECT_EQ(engine.steering, 2u);
  engine.end_session(2, "silent");
  EXPECT_FALSE(engine.steering);
  engine.end_session(2, "silent");  // gone already: nothing
  // Three gone lines: handovers and ending an absent id add nothing.
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(EngineTest, NonSteeringSessionKeepsItsBaseline) {
  send_event(1, 1, args(kClick, 0, 0));
  Frame f = frame(2, 1);
  f.totals = Totals{.pointer_x = 0};
  send(f);
  f.seq = 2;
  f.totals = Totals{.pointer_x = 4000};
  send(f);
  // Session 2 does not steer, so its 4000-unit jump moves nothing but still becomes its baseline.
  EXPECT_TRUE(engine.move_pending.zero());
  send(frame(2, 3, {event(1, text_payload(kHello, R"({"name":"B"})"), Totals{.pointer_x = 4000})}));
  f.seq = 4;
  f.totals = Totals{.pointer_x = 4004};
  send(f);
  // After the Hello hands session 2 the steering, only the 4-unit step from that baseline moves
  // the pointer, by 1.
  EXPECT_EQ(engine.move_pending.x, 1);
}

TEST_F(EngineTest, ReturningIdKeepsItsRetiredSequence) {
  send_event(7, 100, args(kMedia, 1, 0));
  engine.sessions.at(7).last_counter = 55;
  engine.end_session(7, "silent");
  EXPECT_EQ(log.lines().back(), "session 00000007: gone (silent)");
  sink.take();
  send_event(7, 99, args(kMedia, 2, 0));
  // The retired entry remembers event seq 100, so 99 is refused even though a new session 7 is
  // made.
  EXPECT_TRUE(sink.take().empty());
  // The new session takes back the retired last_counter, and the retired entry is removed.
  EXPECT_EQ(engine.sessions.at(7).last_counter, 55u);
  EXPECT_FALSE(engine.retired.contains(7));
  EXPECT_TRUE(engine.retired_order.empty());
  send_event(7, 101, args(kMedia, 3, 0));
  EXPECT_EQ(sink.take(), (Calls{"media 3"}));
}

TEST_F(EngineTest, RetiredTableDropsTheOldestBeyondItsLimit) {
  for (uint32_t id = 1; id <= kRetiredLimit + 1; ++id) {
    send_event(id, 50, args(kRest, 0, 0));
    engine.end_session(id, "silent");
  }
  EXPECT_EQ(engine.retired.size(), kRetiredLimit);
  EXPECT_EQ(engine.retired_order.size(), kRetiredLimit);
  // Eviction is oldest first: id 1 left when the limit was passed, so 2 is now the oldest.
  EXPECT_EQ(engine.retired_order.front(), 2u);
  EXPECT_FALSE(engine.retired.contains(1));
  sink.take();
  send_event(1, 10, args(kMedia, 1, 0));  // fresh: an old seq acts
  send_event(2, 10, args(kMedia, 2, 0));  // still retired: rejected
  EXPECT_EQ(sink.take(), (Calls{"media 1"}));
}

TEST_F(EngineTest, LinkIsStoredAndReplaced) {
  const std::vector<uint8_t> first{1, 2, 3};
  const std::vector<uint8_t> second{1, 2, 3, 4};
  send(frame(5, 1), 1.0, Transport::Bluetooth, std::span<const uint8_t>(first));
  EXPECT_EQ(engine.sessions.at(5).link, first);
  send(frame(5, 2), 1.0, Transport::WiFi);
  EXPECT_EQ(engine.sessions.at(5).link, first);
  send(frame(5, 3), 1.0, Transport::Bluetooth, std::span<const uint8_t>(second));
  EXPECT_EQ(engine.sessions.at(5).link, second);
}

TEST_F(EngineTest, SummaryCountsSessionsAndWifi) {
  EXPECT_EQ(engine.session_summary(), std::nullopt);
  send(frame(1, 1), 1.0, Transport::Bluetooth);
  send(frame(2, 1));
  EXPECT_EQ(engine.session_summary(), (SessionSummary{.sessions = 2, .any_wifi = false}));
  // any_wifi follows reply_to, not the transport: session 2 came over Wi-Fi but counts only once
  // reply_to is set.
  engine.sessions.at(2).reply_to = PeerAddress{.length = 16};
  EXPECT_EQ(engine.session_summary(), (SessionSummary{.sessions = 2, .any_wifi = true}));
}

}  // namespace
}  // namespace korvel::testing
