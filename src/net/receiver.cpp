/*
 * Runs the Wi-Fi receive loop on a detached thread that owns the socket and its engine handle for
 * the rest of the process.
 */
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "net/receive_batch.h"
#include "net/udp_endpoint.h"

namespace korvel {
namespace {

[[noreturn]] void receive_loop(const UdpSocket& socket, const SharedEngine& engine,
                               std::chrono::steady_clock::time_point start_time) {
  std::vector<ReceivedDatagram> batch(kReceiveBatch);  // made once, reused for every datagram
  // The count is not used; a socket error has already paused inside receive_and_take.
  for (;;) receive_and_take(socket, engine, start_time, batch);
}

}  // namespace

std::optional<SocketError> start_receiver(UdpEndpoint endpoint, SharedEngine engine,
                                          std::chrono::steady_clock::time_point start_time) {
  try {
    // The socket moves into the lambda, so a failed thread construction destroys it with the
    // lambda.
    std::thread thread([socket = std::move(endpoint.socket), engine = std::move(engine), start_time] {
      name_current_thread("korvel-udp");
      receive_loop(socket, engine, start_time);
    });
    thread.detach();
  } catch (const std::system_error& e) {
    // Same "text (code)" form as the other socket errors.
    return SocketError{e.code().message() + " (" + std::to_string(e.code().value()) + ")"};
  }
  return std::nullopt;
}

}  // namespace korvel
