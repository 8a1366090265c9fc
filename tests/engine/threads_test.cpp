#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/engine_fixture.h"

namespace korvel::testing {
namespace {

// Two channels, the tick and the tray's status query at once, each taking the
// Engine lock for every piece of work as the program's threads do.
TEST(EngineThreads, ChannelsTickAndStatusShareTheLock) {
  using Clock = std::chrono::steady_clock;
  LogCapture log;
  auto owned = std::make_unique<RecordingSink>();
  RecordingSink* sink = owned.get();
  auto engine = std::make_shared<LockedEngine>(std::move(owned), SessionKey{}, 1.0);
  auto pointer = std::make_shared<PointerShared>();
  {
    std::lock_guard guard(engine->lock);
    engine->engine.set_pointer(pointer);
  }
  const Clock::time_point start = Clock::now();
  std::atomic<bool> done{false};
  constexpr int kFrames = 1500;

  const auto channel = [&](uint32_t id, Transport transport) {
    const std::vector<uint8_t> link{uint8_t(id)};
    for (int i = 1; i <= kFrames; ++i) {
      const auto seq = static_cast<uint16_t>(i);
      Frame f = frame(id, seq);
      f.totals = Totals{.pointer_x = i * 8, .scroll_vertical = i / 10};
      f.air = AirSample{int16_t(i % 500), int16_t(-(i % 300)), uint16_t(i * 8)};
      f.sticks = Sticks{int16_t(i), 0, 0, 0};
      const uint8_t key = i % 2 ? 1 : 0;
      f.events = {event(seq, args(kKey, 4, key), *f.totals), event(seq, args(kPadButton, 2, key), *f.totals)};
      if (i % 100 == 0) f.events.push_back(event(uint16_t(seq + 1), text_payload(kBigPointer, R"({"on":true})")));
      std::lock_guard guard(engine->lock);
      const Link from = transport == Transport::Bluetooth ? Link(link) : std::nullopt;
      engine->engine.handle_frame(f, transport, from, seconds_since(start, Clock::now()));
    }
  };

  std::thread wifi(channel, 1, Transport::WiFi);
  std::thread bluetooth(channel, 2, Transport::Bluetooth);
  std::atomic<int> ticks{0};
  std::thread tick([&] {
    do {
      tick_now(*engine, start);
      ticks += 1;
    } while (!done);
  });
  std::atomic<int> queries{0};
  std::thread status([&] {
    do {
      std::lock_guard guard(engine->lock);
      engine->engine.session_summary();
      pointer->snapshot();
      queries += 1;
    } while (!done);
  });

  wifi.join();
  bluetooth.join();
  done = true;
  tick.join();
  status.join();

  std::lock_guard guard(engine->lock);
  EXPECT_EQ(engine->engine.sessions.size(), 2u);
  EXPECT_EQ(engine->engine.sessions.at(1).frame_seq, kFrames);
  EXPECT_EQ(engine->engine.session_summary()->sessions, 2u);
  EXPECT_GT(ticks.load(), 0);
  EXPECT_GT(queries.load(), 0);
  EXPECT_FALSE(sink->calls.empty());
}

// The tick reads the time once it holds the Engine lock: a frame handled while
// the tick waited for the lock must not leave the engine's clock behind it.
TEST(EngineThreads, TickReadsTheClockUnderTheLock) {
  using Clock = std::chrono::steady_clock;
  LogCapture log;
  LockedEngine engine(std::make_unique<RecordingSink>(), SessionKey{}, 1.0);
  const Clock::time_point start = Clock::now();
  double frame_time = 0;
  std::thread tick;
  {
    std::lock_guard guard(engine.lock);
    tick = std::thread([&] { tick_now(engine, start); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the tick waits for the lock meanwhile
    frame_time = seconds_since(start, Clock::now());
    engine.engine.handle_frame(frame(1, 1), Transport::WiFi, std::nullopt, frame_time);
  }
  tick.join();
  std::lock_guard guard(engine.lock);
  EXPECT_GE(engine.engine.now, frame_time);
  EXPECT_GE(engine.engine.prev_tick, frame_time);
}

}  // namespace
}  // namespace korvel::testing
