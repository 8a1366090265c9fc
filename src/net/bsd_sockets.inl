// The BSD-sockets half of socket.h, shared by both platforms. Included by
// win/sockets.cpp and linux/sockets.cpp after they have defined NativeSocket,
// kInvalidSocket, SockLen, kReceiveFlags, kMessageTooLarge, start_sockets(), prepare_socket(),
// close_native(), last_socket_error() and socket_error_text(int).
#include <algorithm>
#include <cstring>

#include "net/socket.h"

namespace korvel {
namespace {

NativeSocket native(const UdpSocket& socket) { return static_cast<NativeSocket>(socket.handle()); }

SocketError last_error() { return SocketError{socket_error_text(last_socket_error())}; }

sockaddr_in ipv4_socket_address(Ipv4Address address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, address.data(), 4);
  return a;
}

}  // namespace

UdpSocket::~UdpSocket() {
  if (handle_ != -1) close_native(static_cast<NativeSocket>(handle_));
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) close_native(static_cast<NativeSocket>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

std::variant<UdpSocket, SocketError> open_udp_socket() {
  start_sockets();
  const NativeSocket s = ::socket(AF_INET, SOCK_DGRAM | kSocketTypeFlags, IPPROTO_UDP);
  if (s == kInvalidSocket) return last_error();
  prepare_socket(s);
  return UdpSocket(static_cast<intptr_t>(s));
}

std::optional<SocketError> bind_socket(const UdpSocket& socket, Ipv4Address address, uint16_t port) {
  const sockaddr_in a = ipv4_socket_address(address, port);
  if (::bind(native(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return last_error();
  return std::nullopt;
}

std::optional<SocketError> connect_socket(const UdpSocket& socket, Ipv4Address address, uint16_t port) {
  const sockaddr_in a = ipv4_socket_address(address, port);
  if (::connect(native(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return last_error();
  return std::nullopt;
}

std::variant<SocketName, SocketError> local_name(const UdpSocket& socket) {
  sockaddr_storage storage{};
  SockLen length = sizeof storage;
  if (::getsockname(native(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return last_error();
  if (storage.ss_family != AF_INET) return SocketError{"not an IPv4 socket"};
  const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
  SocketName name;
  std::memcpy(name.address.data(), &a->sin_addr, 4);
  name.port = ntohs(a->sin_port);
  return name;
}

std::variant<size_t, ReceiveFailure> receive_from(const UdpSocket& socket, std::span<uint8_t> buffer,
                                                  PeerAddress& from) {
  sockaddr_storage storage{};
  SockLen length = sizeof storage;
  const auto n = ::recvfrom(native(socket), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                            kReceiveFlags, reinterpret_cast<sockaddr*>(&storage), &length);
  if (n < 0) return last_socket_error() == kMessageTooLarge ? ReceiveFailure::TooLarge : ReceiveFailure::Error;
  if (static_cast<size_t>(n) > buffer.size()) return ReceiveFailure::TooLarge;
  from = PeerAddress{};
  from.length = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(length), from.bytes.size()));
  std::memcpy(from.bytes.data(), &storage, from.length);
  return static_cast<size_t>(n);
}

std::optional<SocketError> set_receive_buffer(const UdpSocket& socket, int bytes) {
  if (::setsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) != 0) {
    return last_error();
  }
  return std::nullopt;
}

std::variant<int, SocketError> receive_buffer(const UdpSocket& socket) {
  int bytes = 0;
  SockLen length = sizeof bytes;
  if (::getsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bytes), &length) != 0) {
    return last_error();
  }
  return bytes;
}

bool send_to(const UdpSocket& socket, std::span<const uint8_t> bytes, const PeerAddress& to) {
  sockaddr_storage storage{};
  std::memcpy(&storage, to.bytes.data(), std::min<size_t>(to.length, sizeof storage));
  const auto n = ::sendto(native(socket), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                          reinterpret_cast<const sockaddr*>(&storage), static_cast<SockLen>(to.length));
  return n >= 0 && static_cast<size_t>(n) == bytes.size();
}

}  // namespace korvel
