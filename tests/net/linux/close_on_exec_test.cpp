// A program that the receiver starts must not inherit its UDP port.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "net/udp_endpoint.h"

namespace korvel {
namespace {

TEST(Sockets, EndpointAndProbeSocketsCloseOnExec) {
  auto endpoint = open_endpoint(0);
  ASSERT_TRUE(std::holds_alternative<UdpEndpoint>(endpoint));
  auto plain = open_udp_socket();
  ASSERT_TRUE(std::holds_alternative<UdpSocket>(plain));
  for (intptr_t handle : {std::get<UdpEndpoint>(endpoint).socket.handle(), std::get<UdpSocket>(plain).handle()}) {
    EXPECT_TRUE(::fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC);
  }
}

}  // namespace
}  // namespace korvel
