/*
 * Bridges Bluetooth events into the engine. Each call holds the Engine lock for its whole body.
 */
#include "ble/link_sessions.h"

#include <mutex>

namespace korvel {

void end_closed_links(LockedEngine& engine, const std::set<LinkId>& subscribed) {
  std::lock_guard guard(engine.lock);
  // Noted first, ended after: ending a session changes the table being walked.
  for (uint32_t id : sessions_with_closed_links(engine.engine.sessions, subscribed)) {
    engine.engine.end_session(id, kLinkClosedReason);
  }
}

void take_bluetooth_write(LockedEngine& engine, std::span<const uint8_t> bytes, std::span<const uint8_t> link,
                          std::chrono::steady_clock::time_point start_time) {
  std::lock_guard guard(engine.lock);
  // The time is taken after the lock is held, so a write that waited for the lock is stamped when
  // it actually reaches the engine.
  const double now = seconds_since(start_time, std::chrono::steady_clock::now());
  engine.engine.take_payload(bytes, link, now);
}

}  // namespace korvel
