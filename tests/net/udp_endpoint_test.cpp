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

// A burst must not overflow the system's default buffer: the endpoint asks for more.
TEST(OpenEndpoint, AsksForAReceiveBufferLargerThanTheDefault) {
  auto opened = open_endpoint(0);
  ASSERT_TRUE(std::holds_alternative<UdpEndpoint>(opened));
  auto plain = open_udp_socket();
  ASSERT_TRUE(std::holds_alternative<UdpSocket>(plain));
  const auto ours = receive_buffer(std::get<UdpEndpoint>(opened).socket);
  const auto system_default = receive_buffer(std::get<UdpSocket>(plain));
  ASSERT_TRUE(std::holds_alternative<int>(ours) && std::holds_alternative<int>(system_default));
  EXPECT_GT(std::get<int>(ours), std::get<int>(system_default));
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

// Datagrams waiting together come out in arrival order, each with its sender, and
// one that was too large is marked and passed over (Linux takes them in one call).
TEST(Sockets, BatchesKeepOrderAndMarkTooLargeDatagrams) {
  auto a = open_endpoint(0);
  auto b = open_endpoint(0);
  auto c = open_endpoint(0);
  auto& receiver = std::get<UdpEndpoint>(a);
  const auto& first = std::get<UdpEndpoint>(b);
  const auto& second = std::get<UdpEndpoint>(c);
  const std::vector<uint8_t> sizes = {1, 2, 0, 3, 4};  // 0: one byte more than the buffer
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::vector<uint8_t> d(sizes[i] == 0 ? kMaxDatagram + 1 : sizes[i], static_cast<uint8_t>(i));
    ASSERT_TRUE(send_to(i % 2 == 0 ? first.socket : second.socket, d, loopback(receiver.port)));
  }
  std::vector<ReceivedDatagram> slots(8);
  std::vector<std::pair<size_t, PeerAddress>> seen;  // size 0 for too large
  while (seen.size() < sizes.size()) {
    const auto received = receive_batch(receiver.socket, slots);
    if (received == Received(ReceiveFailure::TooLarge)) {  // one at a time, where there are no batches
      seen.emplace_back(0, PeerAddress{});
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<size_t>(received));
    for (size_t i = 0; i < std::get<size_t>(received); ++i) {
      seen.emplace_back(slots[i].too_large ? 0 : slots[i].size, slots[i].from);
      if (!slots[i].too_large) {
        EXPECT_EQ(slots[i].bytes[0], seen.size() - 1);
      }
    }
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(seen[i].first, sizes[i]) << i;
    if (sizes[i] != 0) {
      EXPECT_EQ(seen[i].second, loopback(i % 2 == 0 ? first.port : second.port)) << i;
    }
  }
}

}  // namespace
}  // namespace korvel
