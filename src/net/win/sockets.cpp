// Winsock side of the socket layer; the calls themselves are in bsd_sockets.inl.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <string>

#include "base/win/error_text.h"
#include "base/win/wide_text.h"

namespace korvel {
namespace {

using NativeSocket = SOCKET;
constexpr NativeSocket kInvalidSocket = INVALID_SOCKET;
using SockLen = int;
constexpr int kReceiveFlags = 0;  // Winsock fails a datagram larger than the buffer itself (WSAEMSGSIZE)
constexpr int kMessageTooLarge = WSAEMSGSIZE;
constexpr int kSocketTypeFlags = 0;

void start_sockets() {
  // Once per process; a failure shows up as the error of the first socket call.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;
}

// A datagram sent to a port where nobody listens comes back as an ICMP message, which
// Windows hands to the socket's next receive as WSAECONNRESET: a reply to a remote that
// has gone would cost the receive loop a pause and the datagram behind it. Turned off.
// Should the request fail, the socket works as before, with those pauses.
void prepare_socket(NativeSocket s) {
  BOOL report_resets = FALSE;
  DWORD bytes = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report_resets, sizeof(report_resets), nullptr, 0, &bytes, nullptr, nullptr);
}

int close_native(NativeSocket s) { return closesocket(s); }
int last_socket_error() { return WSAGetLastError(); }

std::string socket_error_text(int code) { return error_text(static_cast<DWORD>(code), "socket error"); }

}  // namespace
}  // namespace korvel

#include "net/bsd_sockets.inl"

namespace korvel {

std::variant<size_t, ReceiveFailure> receive_batch(const UdpSocket& socket, std::span<ReceivedDatagram> slots) {
  if (slots.empty()) return size_t{0};
  const auto received = receive_from(socket, slots[0].bytes, slots[0].from);
  if (const auto* failure = std::get_if<ReceiveFailure>(&received)) return *failure;
  slots[0].size = std::get<size_t>(received);
  slots[0].too_large = false;
  return size_t{1};
}

std::vector<Ipv4Address> resolve_ipv4(const std::string& host) {
  start_sockets();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOW* results = nullptr;
  std::vector<Ipv4Address> found;
  const std::wstring name = wide_from_utf8(host);
  if (GetAddrInfoW(name.c_str(), L"0", &hints, &results) != 0) return found;
  for (const ADDRINFOW* r = results; r != nullptr; r = r->ai_next) {
    if (r->ai_family != AF_INET || r->ai_addr == nullptr) continue;
    Ipv4Address a;
    std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr, 4);
    found.push_back(a);
  }
  FreeAddrInfoW(results);
  return found;
}

}  // namespace korvel
