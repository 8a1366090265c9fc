#pragma once
// The few socket operations the Wi-Fi channel needs, with portable types. One
// BSD-sockets implementation (bsd_sockets.inl) serves both platforms; win/ and
// linux/ supply the headers and the calls that differ.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "proto/datagram.h"

namespace korvel {

using Ipv4Address = std::array<uint8_t, 4>;

// The system's text for a socket error followed by its code in parentheses.
struct SocketError {
  std::string text;
};

// A blocking IPv4 UDP socket, closed when the object goes.
class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(intptr_t handle) : handle_(handle) {}
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  intptr_t handle() const { return handle_; }

 private:
  intptr_t handle_ = -1;
};

struct SocketName {
  Ipv4Address address{};
  uint16_t port = 0;
};

std::variant<UdpSocket, SocketError> open_udp_socket();
std::optional<SocketError> bind_socket(const UdpSocket& socket, Ipv4Address address, uint16_t port);
// Connecting a UDP socket sends nothing: it only picks the route and the local address.
std::optional<SocketError> connect_socket(const UdpSocket& socket, Ipv4Address address, uint16_t port);
std::variant<SocketName, SocketError> local_name(const UdpSocket& socket);

// Why receive_from has no datagram to give: one larger than the buffer (it is gone), or a socket error.
enum class ReceiveFailure { TooLarge, Error };
// Blocks for one datagram: its size, or the failure.
std::variant<size_t, ReceiveFailure> receive_from(const UdpSocket& socket, std::span<uint8_t> buffer,
                                                  PeerAddress& from);
// One datagram of a batch: its bytes, their count and the sender. A datagram
// larger than the buffer is gone and only marked.
struct ReceivedDatagram {
  std::array<uint8_t, kMaxDatagram> bytes;
  size_t size = 0;
  bool too_large = false;
  PeerAddress from;
};

// Blocks for one datagram, then takes those already waiting, up to slots.size()
// (Linux reads them in one call; elsewhere one datagram per call): how many
// slots were filled, in arrival order, or the failure when none was.
std::variant<size_t, ReceiveFailure> receive_batch(const UdpSocket& socket, std::span<ReceivedDatagram> slots);

// Asks the system for a receive buffer of this many bytes (it may grant less).
std::optional<SocketError> set_receive_buffer(const UdpSocket& socket, int bytes);
// The receive buffer's size as the system reports it.
std::variant<int, SocketError> receive_buffer(const UdpSocket& socket);

// Send errors are the caller's to ignore.
bool send_to(const UdpSocket& socket, std::span<const uint8_t> bytes, const PeerAddress& to);

// IPv4 results of the system resolver for a host name, in its order; empty on failure.
std::vector<Ipv4Address> resolve_ipv4(const std::string& host);

}  // namespace korvel
