/*
 * Gives each engine test a captured log and an engine owning a recording sink; send passes frames
 * to handle_frame, by default at time 1.0 over Wi-Fi with no link.
 */
#pragma once
#include <gtest/gtest.h>

#include "base/log.h"
#include "engine/recording_sink.h"

namespace korvel::testing {

using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

class EngineTest : public ::testing::Test {
 protected:
  void send(const Frame& f, double now = 1.0, Transport transport = Transport::WiFi, Link link = std::nullopt) {
    engine.handle_frame(f, transport, link, now);
  }
  // One frame carrying one event, with event and frame seq both = seq.
  void send_event(uint32_t id, uint16_t seq, std::vector<uint8_t> payload, double now = 1.0) {
    send(frame(id, seq, {event(seq, std::move(payload))}), now);
  }

  LogCapture log;
  EngineWithSink parts;
  // Both references bind into parts, so parts must stay declared above them.
  Engine& engine = *parts.engine;
  RecordingSink& sink = *parts.sink;
};

}  // namespace korvel::testing
