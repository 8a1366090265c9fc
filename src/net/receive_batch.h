#pragma once
// One pass of the Wi-Fi receive loop: a batch of datagrams from the socket,
// opened together, then each genuine one handled under the Engine lock and its
// reply sent after.
#include <chrono>
#include <cstddef>
#include <span>

#include "engine/engine.h"
#include "net/socket.h"

namespace korvel {

// Datagrams taken from the socket per pass: enough to empty the buffer of a
// burst quickly, few enough that each waits little for the ones before it.
constexpr size_t kReceiveBatch = 32;

// Blocks for the first datagram. How many datagrams the socket gave (too
// large ones included), 0 after a socket error, which has already cost the
// loop's 1 ms pause.
size_t receive_and_take(const UdpSocket& socket, const SharedEngine& engine,
                        std::chrono::steady_clock::time_point start_time, std::span<ReceivedDatagram> batch);

}  // namespace korvel
