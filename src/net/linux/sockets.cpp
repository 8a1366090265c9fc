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

void start_sockets() {}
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
