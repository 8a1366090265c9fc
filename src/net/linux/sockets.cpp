// POSIX side of the socket layer; the calls themselves are in bsd_sockets.inl.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace korvel {
namespace {

using NativeSocket = int;
constexpr NativeSocket kInvalidSocket = -1;
using SockLen = socklen_t;
// Reports a datagram's real length, so one larger than the buffer counts as an error.
constexpr int kReceiveFlags = MSG_TRUNC;
constexpr int kMessageTooLarge = EMSGSIZE;
// Programs that the receiver starts (the tray's xdg-open) must not keep the port.
constexpr int kSocketTypeFlags = SOCK_CLOEXEC;

void start_sockets() {}
void prepare_socket(NativeSocket) {}
int close_native(NativeSocket s) { return ::close(s); }
int last_socket_error() { return errno; }

std::string socket_error_text(int code) {
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (" + std::to_string(code) + ")";
}

}  // namespace
}  // namespace korvel

#include "net/bsd_sockets.inl"

namespace korvel {

std::variant<size_t, ReceiveFailure> receive_batch(const UdpSocket& socket, std::span<ReceivedDatagram> slots) {
  constexpr size_t kMost = 64;
  const size_t count = std::min(slots.size(), kMost);
  mmsghdr messages[kMost];
  iovec parts[kMost];
  sockaddr_storage senders[kMost];
  for (size_t i = 0; i < count; ++i) {
    parts[i] = iovec{slots[i].bytes.data(), slots[i].bytes.size()};
    messages[i] = mmsghdr{};
    messages[i].msg_hdr.msg_name = &senders[i];
    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // Wait for the first datagram only; MSG_TRUNC reports a longer datagram's real length.
  const int n = ::recvmmsg(native(socket), messages, static_cast<unsigned>(count), MSG_WAITFORONE | MSG_TRUNC, nullptr);
  if (n < 0) return ReceiveFailure::Error;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    ReceivedDatagram& slot = slots[i];
    slot.size = messages[i].msg_len;
    slot.too_large = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 || slot.size > slot.bytes.size();
    slot.from = PeerAddress{};
    slot.from.length = std::min<uint32_t>(messages[i].msg_hdr.msg_namelen, slot.from.bytes.size());
    std::memcpy(slot.from.bytes.data(), &senders[i], slot.from.length);
  }
  return static_cast<size_t>(n);
}

std::vector<Ipv4Address> resolve_ipv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  std::vector<Ipv4Address> found;
  if (::getaddrinfo(host.c_str(), "0", &hints, &results) != 0) return found;
  for (const addrinfo* r = results; r != nullptr; r = r->ai_next) {
    if (r->ai_family != AF_INET || r->ai_addr == nullptr) continue;
    Ipv4Address a;
    std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr, 4);
    found.push_back(a);
  }
  ::freeaddrinfo(results);
  return found;
}

}  // namespace korvel
