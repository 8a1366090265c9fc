// The Bluetooth channel's entry: raw written bytes.
#include "engine/engine.h"

namespace korvel {

void Engine::take_payload(std::span<const uint8_t> bytes, Link link, double time) {
  const std::optional<Frame> frame = parse_frame(bytes);
  if (!frame || frame->session_id == 0) return;
  handle_frame(*frame, Transport::Bluetooth, link, time);
}

}  // namespace korvel
