#pragma once
// What the Wi-Fi channel does with one received datagram, apart from the socket.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/engine.h"
#include "proto/datagram.h"

namespace korvel {

using SealedReply = std::array<uint8_t, kReplySize>;

// Call with the Engine lock held. Opens and checks the datagram, applies the
// replay counter rules, hands the frame to the engine and records the sender;
// the acknowledgement to send once the lock is released, if one is due.
// Anything short, forged, garbled, foreign or replayed gives nothing.
std::optional<SealedReply> take_datagram(Engine& engine, std::span<const uint8_t> datagram, const PeerAddress& from,
                                         double now);

// take_datagram for a datagram already opened: its 8 header bytes and its
// plaintext, whose tag has matched.
std::optional<SealedReply> take_opened_datagram(Engine& engine, std::span<const uint8_t, 8> header,
                                                std::span<const uint8_t> plaintext, const PeerAddress& from,
                                                double now);

}  // namespace korvel
