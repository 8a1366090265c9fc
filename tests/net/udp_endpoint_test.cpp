#include "net/udp_endpoint.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

using Received = std::variant<size_t, ReceiveFailure>;

TEST(OpenEndpoint, PortZeroGetsASystemChosenPort) {
  auto opened = open_endpoint(0);
  ASSERT_TRUE(std::holds_alternative<UdpEndpoint>(opened)) << std::get<SocketError>(opened).text;
  EXPECT_NE(std::get<UdpEndpoint>(opened).port, 0);
}

TEST(OpenEndpoint, TakenPortFallsBackToAnother) {
  auto first = open_endpoint(0);
  ASSERT_TRUE(std::holds_alternative<UdpEndpoint>(first));
  const uint16_t taken = std::get<UdpEndpoint>(first).port;
  auto second = open_endpoint(taken);
  ASSERT_TRUE(std::holds_alternative<UdpEndpoint>(second)) << std::get<SocketError>(second).text;
  EXPECT_NE(std::get<UdpEndpoint>(second).port, taken);
  EXPECT_NE(std::get<UdpEndpoint>(second).port, 0);
}

// sockaddr_in for 127.0.0.1: the same bytes on Linux and Windows (family 2, port in network order).
PeerAddress loopback(uint16_t port) {
  PeerAddress a;
  a.bytes = {2, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xFF), 127, 0, 0, 1};
  a.length = 16;
  return a;
}

TEST(Sockets, ReplyGoesBackToTheSenderAddress) {
  auto a = open_endpoint(0);
  auto b = open_endpoint(0);
  ASSERT_TRUE(std::holds_alternative<UdpEndpoint>(a) && std::holds_alternative<UdpEndpoint>(b));
  auto& receiver = std::get<UdpEndpoint>(a);
  auto& remote = std::get<UdpEndpoint>(b);

  const uint8_t ask[] = {1, 2, 3};
  ASSERT_TRUE(send_to(remote.socket, ask, loopback(receiver.port)));
  std::array<uint8_t, kMaxDatagram> buffer{};
  PeerAddress from;
  ASSERT_EQ(receive_from(receiver.socket, buffer, from), Received(size_t{3}));
  EXPECT_EQ(from, loopback(remote.port));

  const uint8_t answer[] = {9, 8};
  ASSERT_TRUE(send_to(receiver.socket, answer, from));
  ASSERT_EQ(receive_from(remote.socket, buffer, from), Received(size_t{2}));
  EXPECT_EQ(buffer[0], 9);
}

// Too large, not an error: the receive loop pauses after errors only.
TEST(Sockets, DatagramLargerThanTheBufferIsTooLarge) {
  auto a = open_endpoint(0);
  auto b = open_endpoint(0);
  auto& receiver = std::get<UdpEndpoint>(a);
  const std::vector<uint8_t> big(kMaxDatagram + 1, 7);
  ASSERT_TRUE(send_to(std::get<UdpEndpoint>(b).socket, big, loopback(receiver.port)));
  std::array<uint8_t, kMaxDatagram> buffer{};
  PeerAddress from;
  EXPECT_EQ(receive_from(receiver.socket, buffer, from), Received(ReceiveFailure::TooLarge));
  // The next datagram comes through as usual.
  const uint8_t small[] = {5};
  ASSERT_TRUE(send_to(std::get<UdpEndpoint>(b).socket, small, loopback(receiver.port)));
  EXPECT_EQ(receive_from(receiver.socket, buffer, from), Received(size_t{1}));
}

}  // namespace
}  // namespace korvel
