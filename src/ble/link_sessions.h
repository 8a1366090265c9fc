#pragma once
// How Bluetooth links reach the engine: a written frame goes through
// take_payload with its link id, and a link whose subscription is gone ends
// the sessions that arrived over it.
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace korvel {

// A remote's link id: the UTF-8 bytes of its Bluetooth device id.
using LinkId = std::vector<uint8_t>;

inline constexpr std::string_view kLinkClosedReason = "Bluetooth link closed";

// The ids, in table order, of the sessions that have a link outside the subscribed set.
std::vector<uint32_t> sessions_with_closed_links(const std::map<uint32_t, Session>& sessions,
                                                 const std::set<LinkId>& subscribed);

// Ends those sessions, one after another, under the Engine lock.
void end_closed_links(LockedEngine& engine, const std::set<LinkId>& subscribed);

// Hands one written value to the engine as a frame from this link, timed under the Engine lock.
void take_bluetooth_write(LockedEngine& engine, std::span<const uint8_t> bytes, std::span<const uint8_t> link,
                          std::chrono::steady_clock::time_point start_time);

}  // namespace korvel
