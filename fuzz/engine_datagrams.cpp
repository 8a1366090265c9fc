// The whole Wi-Fi datagram path into a real Engine. The input is a program: a
// run's speed and screen shape, then steps — datagrams sealed here under the
// known key (so they get past the tag) or forged, Bluetooth writes, ticks,
// release_all and session ends. After every step and at the end the engine's
// bounds and the sink's held state are checked.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "base/log.h"
#include "checking_sink.h"
#include "engine/engine.h"
#include "net/datagram_intake.h"
#include "proto/aead.h"

namespace {

using namespace korvel;
using korvel::fuzzing::check;
using korvel::fuzzing::CheckingSink;

const SessionKey kKey = [] {
  SessionKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA5 ^ (i * 13));
  return key;
}();

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Seals a frame as a remote would (direction 0x00).
std::vector<uint8_t> seal(uint32_t id, uint32_t counter, std::span<const uint8_t> frame, uint8_t direction = 0) {
  std::vector<uint8_t> datagram(frame.size() + kDatagramOverhead);
  put_u32(&datagram[0], id);
  put_u32(&datagram[4], counter);
  uint8_t nonce[12] = {datagram[0], datagram[1], datagram[2], datagram[3], direction, 0, 0, 0,
                       datagram[4], datagram[5], datagram[6], datagram[7]};
  aead_seal(kKey, nonce, std::span(datagram).first(8), frame, std::span(datagram).subspan(8, frame.size()),
            std::span<uint8_t, kTagSize>(datagram.data() + datagram.size() - kTagSize, kTagSize));
  return datagram;
}

double positive_or(uint64_t bits, double fallback, bool finite_only) {
  const double value = std::bit_cast<double>(bits);
  if (!(value > 0) || (finite_only && !std::isfinite(value))) return fallback;
  return value;
}

struct Run {
  explicit Run(FuzzedDataProvider& input) : in(input) {
    // The command line accepts any speed above 0 (infinity too) and any finite aspect above 0.
    const double speed = in.ConsumeBool() ? positive_or(in.ConsumeIntegral<uint64_t>(), 1.0, false) : 1.0;
    const double aspect = in.ConsumeBool() ? positive_or(in.ConsumeIntegral<uint64_t>(), 16.0 / 9, true) : 16.0 / 9;
    auto owned = std::make_unique<CheckingSink>(aspect);
    sink = owned.get();
    sink->repeats = in.ConsumeBool();
    engine = std::make_shared<LockedEngine>(std::move(owned), kKey, speed);
    engine->engine.set_pointer(std::make_shared<PointerShared>());
  }

  Engine& e() { return engine->engine; }

  uint32_t pick_id() {
    static constexpr uint32_t kIds[] = {1, 2, 0x2A, 0xFFFFFFFF};
    const uint8_t choice = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    return choice < 4 ? kIds[choice] : in.ConsumeIntegral<uint32_t>();
  }

  // The frame to seal: a header for the id, then element bytes from the input;
  // or, now and then, plaintext bytes exactly as given.
  std::vector<uint8_t> frame_for(uint32_t id) {
    if (in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0) {
      return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 600));
    }
    std::vector<uint8_t> frame(7);
    frame[0] = in.ConsumeBool() ? 0x81 : 0x80;
    put_u32(&frame[1], id);
    const uint16_t seq = next_seq[id]++;
    frame[5] = static_cast<uint8_t>(seq);
    frame[6] = static_cast<uint8_t>(seq >> 8);
    const auto elements = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 400));
    frame.insert(frame.end(), elements.begin(), elements.end());
    return frame;
  }

  uint32_t counter_for(uint32_t id) {
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
      case 0: return in.ConsumeIntegral<uint32_t>();
      case 1: return next_counter[id];  // a replay of the last one, or 0 for a new id
      default: return ++next_counter[id];
    }
  }

  void datagram() {
    const uint32_t id = pick_id();
    const uint32_t counter = counter_for(id);
    const auto frame = frame_for(id);
    std::vector<uint8_t> bytes = seal(id, counter, frame);
    // How it is spoiled on the way; anything spoiled must leave no trace.
    bool forged = true;
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 7)) {
      case 0: bytes[in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^= 1 << in.ConsumeIntegralInRange(0, 7); break;
      case 1: bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)); break;
      case 2: bytes = seal(id, counter, frame, 0x01); break;  // a reply's direction
      case 3: bytes.resize(bytes.size() + in.ConsumeIntegralInRange<size_t>(1, 2100)); break;
      default: forged = false; break;
    }
    deliver(bytes, forged);
  }

  void raw_datagram() { deliver(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 2100)), true); }

  void deliver(std::span<const uint8_t> bytes, bool forged) {
    const size_t sessions_before = e().sessions.size();
    const uint32_t counter_before = e().reply_counter;
    const PeerAddress from{.bytes = {2, 0, 1, 2, 127, 0, 0, 1}, .length = 16};
    std::optional<SealedReply> reply;
    {
      std::lock_guard guard(engine->lock);
      reply = take_datagram(e(), bytes, from, now);
    }
    if (forged) {
      check(!reply, "a forged datagram got a reply");
      check(e().sessions.size() == sessions_before, "a forged datagram made a session");
      check(e().reply_counter == counter_before, "a forged datagram moved the reply counter");
    }
    if (reply) check(e().reply_counter == counter_before + 1, "a reply without its counter step");
  }

  void bluetooth() {
    const auto link = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));
    const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 400));
    std::lock_guard guard(engine->lock);
    e().take_payload(bytes, std::span<const uint8_t>(link), now);
  }

  void tick() {
    now += in.ConsumeIntegralInRange<uint32_t>(0, 12000) / 1000.0;
    tick_step(*engine, now);
  }

  void release() {
    std::lock_guard guard(engine->lock);
    e().release_all();
    check(sink->nothing_held(), "something still held after release_all");
  }

  void end_one() {
    const uint32_t id = pick_id();
    std::lock_guard guard(engine->lock);
    e().end_session(id, in.ConsumeBool() ? "silent" : "Bluetooth link closed");
  }

  // Many distinct ids that come and go: the retired table must keep its bound.
  void churn() {
    if (churned) return;  // once per input: it is the slow step
    churned = true;
    const uint32_t base = in.ConsumeIntegral<uint32_t>();
    const size_t count = in.ConsumeIntegralInRange<size_t>(1, 4200);
    std::lock_guard guard(engine->lock);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t id = base + static_cast<uint32_t>(i);
      if (id == 0) continue;
      e().handle_frame(Frame{.session_id = id}, Transport::WiFi, std::nullopt, now);
      e().end_session(id, "silent");
    }
  }

  void check_bounds() {
    const Engine& engine_record = e();
    check(engine_record.retired.size() <= kRetiredLimit, "retired table above its bound");
    check(engine_record.retired_order.size() == engine_record.retired.size(), "retired order and table disagree");
    for (const auto& [id, session] : engine_record.sessions) {
      check(!engine_record.retired.contains(id), "an id both live and retired");
    }
    if (engine_record.steering) check(engine_record.sessions.contains(*engine_record.steering), "a gone session steers");
    check(std::isfinite(engine_record.move_pending.x) && std::isfinite(engine_record.move_pending.y),
          "pending motion not finite");
  }

  // Every session ends; nothing may stay held, now or on later ticks.
  void finish() {
    {
      std::lock_guard guard(engine->lock);
      std::vector<uint32_t> ids;
      for (const auto& [id, session] : e().sessions) ids.push_back(id);
      for (uint32_t id : ids) e().end_session(id, "silent");
      check(!e().steering, "someone steers with no session left");
    }
    check(sink->nothing_held(), "something still held after every session ended");
    for (int i = 0; i < 3; ++i) {
      now += 0.4;
      tick_step(*engine, now);
    }
    check(sink->nothing_held(), "a tick pressed something with no session left");
    check_bounds();
  }

  FuzzedDataProvider& in;
  CheckingSink* sink = nullptr;
  SharedEngine engine;
  double now = 0.5;
  bool churned = false;
  std::map<uint32_t, uint32_t> next_counter;
  std::map<uint32_t, uint16_t> next_seq;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LogCapture quiet;
  FuzzedDataProvider input(data, size);
  Run run(input);
  for (int steps = 0; steps < 64 && input.remaining_bytes() > 0; ++steps) {
    switch (input.ConsumeIntegralInRange<uint8_t>(0, 11)) {
      case 0: case 1: case 2: case 3: run.datagram(); break;
      case 4: run.raw_datagram(); break;
      case 5: run.bluetooth(); break;
      case 6: case 7: run.tick(); break;
      case 8: run.release(); break;
      case 9: run.end_one(); break;
      case 10: run.now += input.ConsumeIntegralInRange<uint16_t>(0, 1000) / 1000.0; break;
      case 11: if (input.ConsumeIntegralInRange<uint8_t>(0, 63) == 0) run.churn(); break;
    }
    run.check_bounds();
  }
  run.finish();
  return 0;
}
