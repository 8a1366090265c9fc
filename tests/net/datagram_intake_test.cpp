/*
 * Drives take_datagram and the receive pass with datagrams sealed here as a remote would seal
 * them, then opens the sealed replies with the same key. Each test checks what the engine keeps:
 * its sessions, each session's last counter, event seq and reply address, and the engine's reply
 * counter. It also checks when a reply comes back and what it carries, and that anything dropped
 * leaves the engine and the log untouched. Two tests count heap allocations to show that forged,
 * replayed and eventless traffic costs none.
 */
#include "net/datagram_intake.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/log.h"
#include "net/receive_batch.h"
#include "net/support/allocation_count.h"
#include "net/udp_endpoint.h"
#include "output/print_sink.h"
#include "proto/aead.h"

namespace korvel {
namespace {

// A fixed key shared by the sealing helpers, the engine and open; tests that need a wrong key flip
// one bit of a copy.
const SessionKey kKey = [] {
  SessionKey k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0x40 + i);
  return k;
}();

// Writes the low bytes of v, least significant first, which is the order in which open reads
// fields back.
void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A frame: header, then optionally one Click event with the given seq.
std::vector<uint8_t> frame(uint32_t id, uint16_t seq, bool wants_reply, std::optional<uint16_t> click_seq = {}) {
  std::vector<uint8_t> f{static_cast<uint8_t>(wants_reply ? 0x81 : 0x80)};
  put_le(f, id, 4);
  put_le(f, seq, 2);
  if (click_seq) {
    f.push_back(4);   // event
    f.push_back(23);  // seq, totals, 5-byte payload
    put_le(f, *click_seq, 2);
    f.insert(f.end(), 16, 0);
    f.insert(f.end(), {1, 0, 0, 0, 0});  // Click, a = 0, b = 0
  }
  return f;
}

// Builds the header id and counter, little-endian, four bytes each, followed by the ciphertext and
// the tag, with the 8-byte header bound as associated data. The nonce repeats the id, then holds
// the direction byte, three zeros and the counter, so passing direction 1 seals the datagram as a
// reply.
std::vector<uint8_t> seal(uint32_t header_id, uint32_t counter, const std::vector<uint8_t>& plaintext,
                          uint8_t direction = 0, const SessionKey& key = kKey) {
  std::vector<uint8_t> d;
  put_le(d, header_id, 4);
  put_le(d, counter, 4);
  std::array<uint8_t, 12> nonce{d[0], d[1], d[2], d[3], direction, 0, 0, 0, d[4], d[5], d[6], d[7]};
  d.resize(8 + plaintext.size() + kTagSize);
  aead_seal(key, nonce, std::span<const uint8_t>(d.data(), 8), plaintext,
            std::span<uint8_t>(d.data() + 8, plaintext.size()),
            std::span<uint8_t, kTagSize>(d.data() + 8 + plaintext.size(), kTagSize));
  return d;
}

struct Reply {
  uint32_t id, counter;
  uint16_t acked;
  uint32_t echo;
};

// Reverses seal with direction 1: 8 header bytes, 7 bytes of ciphertext and the tag at offset 15.
// Acked is read from plain bytes 1..2 and echo from bytes 3..6.
Reply open(const SealedReply& sealed) {
  std::array<uint8_t, 12> nonce{sealed[0], sealed[1], sealed[2], sealed[3], 1,          0,
                                0,         0,         sealed[4], sealed[5], sealed[6], sealed[7]};
  std::array<uint8_t, 7> plain{};
  EXPECT_TRUE(aead_open(kKey, nonce, std::span<const uint8_t>(sealed.data(), 8),
                        std::span<const uint8_t>(sealed.data() + 8, 7),
                        std::span<const uint8_t, kTagSize>(sealed.data() + 15, kTagSize), plain));
  EXPECT_EQ(plain[0], 0x81);
  const auto le = [](const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
  };
  return {le(&sealed[0], 4), le(&sealed[4], 4), static_cast<uint16_t>(le(&plain[1], 2)), le(&plain[3], 4)};
}

// sockaddr_in bytes for 10.0.0.last at one fixed port, so each value of last is a distinct sender.
PeerAddress address(uint8_t last) {
  PeerAddress a;
  a.bytes = {2, 0, 0x1F, 0x90, 10, 0, 0, last};
  a.length = 16;
  return a;
}

class DatagramIntake : public ::testing::Test {
 protected:
  LogCapture log;
  Engine engine{std::make_unique<PrintSink>(16.0 / 9.0), kKey, 1.0};

  // Every datagram arrives at time 1.0 from address(from).
  std::optional<SealedReply> take(const std::vector<uint8_t>& d, uint8_t from = 1) {
    return take_datagram(engine, d, address(from), 1.0);
  }
};

TEST_F(DatagramIntake, RepliesOnlyWhenAskedOrCarryingEvents) {
  // A frame that neither asks for a reply nor carries an event gets no answer, yet it still
  // creates session 7.
  EXPECT_FALSE(take(seal(7, 1, frame(7, 1, false))));
  ASSERT_TRUE(engine.sessions.count(7));

  const auto asked = take(seal(7, 2, frame(7, 2, true)));
  ASSERT_TRUE(asked);
  const Reply r = open(*asked);
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(r.counter, 1u);  // the run's first reply
  EXPECT_EQ(r.acked, 0);     // no event yet
  EXPECT_EQ(r.echo, 2u);

  const auto evented = take(seal(7, 3, frame(7, 3, false, 0x0101)));
  ASSERT_TRUE(evented);
  EXPECT_EQ(open(*evented).counter, 2u);
  EXPECT_EQ(open(*evented).acked, 0x0101);
  // The reply counter belongs to the whole engine, while last_counter follows the datagram counter
  // of session 7.
  EXPECT_EQ(engine.sessions.at(7).last_counter, 3u);
}

TEST_F(DatagramIntake, AckedEventIsTheNewestAcceptedEvenWhenThisFrameRepeatsAnOldOne) {
  ASSERT_TRUE(take(seal(9, 1, frame(9, 1, false, 5))));
  const auto again = take(seal(9, 2, frame(9, 2, false, 4)));  // an older event: skipped, still answered
  ASSERT_TRUE(again);
  EXPECT_EQ(open(*again).acked, 5);
}

TEST_F(DatagramIntake, DropsWithoutTouchingTheEngine) {
  std::vector<uint8_t> forged = seal(7, 1, frame(7, 1, true));
  forged.back() ^= 1;
  SessionKey other = kKey;
  other[0] ^= 1;
  const std::vector<uint8_t> cases[] = {
      forged,
      seal(7, 1, frame(7, 1, true), 1),           // sealed as a reply
      seal(7, 1, frame(7, 1, true), 0, other),    // another key
      seal(7, 1, {}),                             // opens to nothing
      seal(7, 1, {0x82, 7, 0, 0, 0, 1, 0}),       // not a frame
      seal(7, 1, frame(8, 1, true)),              // header 7, frame 8
      seal(0, 1, frame(0, 1, true)),              // id 0
      std::vector<uint8_t>(23, 0),                // too short
  };
  for (const auto& d : cases) EXPECT_FALSE(take(d));
  EXPECT_TRUE(engine.sessions.empty());
  EXPECT_EQ(engine.reply_counter, 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DatagramIntake, CounterMustGrowPerSessionAndAcrossRetirement) {
  // Frame seqs differ from the counters here, so only the header counter decides: 5 is taken, a
  // second 5 and then 4 are refused, 0xFFFFFFFF is taken, and nothing can follow it.
  ASSERT_TRUE(take(seal(7, 5, frame(7, 1, true))));
  EXPECT_FALSE(take(seal(7, 5, frame(7, 2, true))));  // replay
  EXPECT_FALSE(take(seal(7, 4, frame(7, 3, true))));  // older
  EXPECT_TRUE(take(seal(7, 0xFFFFFFFF, frame(7, 4, true))));
  EXPECT_FALSE(take(seal(7, 0xFFFFFFFF, frame(7, 5, true))));

  EXPECT_TRUE(take(seal(8, 9, frame(8, 1, true))));
  // Ending session 8 keeps its last counter, so counter 9 stays refused and the session does not
  // reappear; counter 10 starts it again.
  engine.end_session(8, "silent");
  EXPECT_FALSE(take(seal(8, 9, frame(8, 2, true))));  // retired: still not newer
  EXPECT_FALSE(engine.sessions.count(8));
  EXPECT_TRUE(take(seal(8, 10, frame(8, 3, true))));

  EXPECT_TRUE(take(seal(11, 0, frame(11, 1, true))));  // a never-seen id may start at 0
}

// The reply counter is in the reply's nonce: a wrapped counter would seal a
// second reply under a nonce already used with the same key.
TEST_F(DatagramIntake, RepliesStopWhenTheReplyCounterIsUsedUp) {
  // One below the maximum, so exactly one more reply can be sealed, and it carries counter
  // 0xFFFFFFFF.
  engine.reply_counter = 0xFFFFFFFE;
  const auto last = take(seal(7, 1, frame(7, 1, true)));
  ASSERT_TRUE(last);
  EXPECT_EQ(open(*last).counter, 0xFFFFFFFFu);
  EXPECT_EQ(log.lines().back(), "Wi-Fi: the reply counter is used up; no more replies until Korvel restarts");

  log.clear();
  // This frame carries event 1 and asks for a reply, yet none comes, and reaching the limit is
  // logged only the first time.
  EXPECT_FALSE(take(seal(7, 2, frame(7, 2, true, 1))));
  EXPECT_FALSE(take(seal(7, 3, frame(7, 3, true))));
  EXPECT_EQ(engine.reply_counter, 0xFFFFFFFFu);
  // The frames still act and count; only the answer is missing.
  EXPECT_EQ(engine.sessions.at(7).event_seq, 1);
  EXPECT_EQ(engine.sessions.at(7).last_counter, 3u);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("reply counter"), std::string::npos) << line;
}

TEST_F(DatagramIntake, RepliesFollowTheSenderAddress) {
  ASSERT_TRUE(take(seal(7, 1, frame(7, 1, true)), 1));
  EXPECT_EQ(engine.sessions.at(7).reply_to, address(1));
  ASSERT_TRUE(take(seal(7, 2, frame(7, 2, true)), 2));
  EXPECT_EQ(engine.sessions.at(7).reply_to, address(2));
  // Counter 2 is a repeat, so address 3 is not adopted.
  EXPECT_FALSE(take(seal(7, 2, frame(7, 3, true)), 3));  // a dropped datagram moves nothing
  EXPECT_EQ(engine.sessions.at(7).reply_to, address(2));
}

// A flood costs no heap: nor does a valid frame without events (pointing, its reply included).
TEST_F(DatagramIntake, DropsAndEventlessFramesAllocateNothing) {
  const auto pointing = [](uint16_t seq) {
    std::vector<uint8_t> f = frame(7, seq, true);
    f.insert(f.end(), {2, 6, 10, 0, 20, 0, 5, 0});  // an Air sample
    return f;
  };
  ASSERT_TRUE(take(seal(7, 1, pointing(1))));  // the session exists and streams over Wi-Fi
  // Every input is built before counting starts, because building vectors allocates; forged_large
  // shows that a large forgery allocates nothing either.
  std::vector<uint8_t> forged = seal(7, 2, pointing(2)), forged_large = seal(7, 2, std::vector<uint8_t>(2024, 1));
  forged.back() ^= 1;
  forged_large.back() ^= 1;
  std::vector<uint8_t> replayed = seal(7, 1, pointing(2)), misdirected = seal(7, 2, pointing(2), 1), short_one(23, 0);
  const std::vector<uint8_t> valid = seal(7, 2, pointing(2));

  // Counting covers only the take calls. Session 7 already exists, so the valid frame has no
  // session to create.
  test::AllocationCount allocations;
  for (const auto* d : {&forged, &forged_large, &replayed, &misdirected, &short_one}) {
    EXPECT_FALSE(take(*d));
  }
  EXPECT_TRUE(take(valid));
  EXPECT_EQ(engine.sessions.at(7).last_counter, 2u);
  EXPECT_EQ(allocations.count(), 0u);
}

// The receive loop's own pass over real sockets: a batch that mixes a remote's
// frames with a flood of forgeries acts on and answers the genuine frames alone,
// in order, and the forgeries cost no heap allocation.
TEST(ReceivePass, ActsOnTheGenuineFramesOfAFloodedBatchOnly) {
  LogCapture log;
  auto receiver_end = open_endpoint(0);
  auto remote_end = open_endpoint(0);
  auto flooder_end = open_endpoint(0);
  const auto& receiver = std::get<UdpEndpoint>(receiver_end);
  const auto& remote = std::get<UdpEndpoint>(remote_end);
  const auto& flooder = std::get<UdpEndpoint>(flooder_end);
  PeerAddress to;
  to.bytes = {2, 0, uint8_t(receiver.port >> 8), uint8_t(receiver.port & 0xFF), 127, 0, 0, 1};
  to.length = 16;
  const auto engine = std::make_shared<LockedEngine>(std::make_unique<PrintSink>(16.0 / 9.0), kKey, 1.0);
  const auto start = std::chrono::steady_clock::now();

  std::vector<uint8_t> forged_small = seal(9, 1, frame(9, 1, true));
  std::vector<uint8_t> forged_large = seal(9, 2, std::vector<uint8_t>(2024, 1));
  forged_small.back() ^= 1;
  forged_large.back() ^= 1;
  // The genuine frames: first asks for a reply, and second carries event 3, so it is answered too.
  const std::vector<uint8_t> first = seal(7, 1, frame(7, 1, true)), second = seal(7, 2, frame(7, 2, false, 3));
  const std::vector<uint8_t> flood[] = {forged_small,
                                        forged_large,
                                        first,                             // replayed
                                        seal(9, 3, frame(9, 3, true), 1),  // sealed as a reply
                                        std::vector<uint8_t>(10, 0),
                                        std::vector<uint8_t>(kMaxDatagram + 1, 0)};
  // The loops below count taken datagrams, dropped ones included, until they reach this total.
  size_t sent = 0;
  const auto send = [&](const UdpEndpoint& from, const std::vector<uint8_t>& d) {
    ASSERT_TRUE(send_to(from.socket, d, to));
    ++sent;
  };
  // The send order is the remote's first frame, then ten rounds of the flood from a third socket,
  // then the remote's second frame.
  send(remote, first);
  for (int round = 0; round < 10; ++round) {
    for (const auto& d : flood) send(flooder, d);
  }
  send(remote, second);

  std::vector<ReceivedDatagram> batch(kReceiveBatch);
  size_t taken = 0;
  {
    test::AllocationCount allocations;
    // The first frame creates session 7, which may allocate, so the baseline is read after it.
    taken += receive_and_take(receiver.socket, engine, start, std::span(batch).first(1));  // the remote's first frame
    ASSERT_EQ(taken, 1u);
    const size_t before = allocations.count();
    while (taken < sent - 1) {
      // Slots are capped so that this pass never reaches the second frame, whose event may
      // allocate; that last datagram is taken outside the counted block.
      const auto slots = std::span(batch).first(std::min(kReceiveBatch, sent - 1 - taken));  // stop before the last
      taken += receive_and_take(receiver.socket, engine, start, slots);
    }
    EXPECT_EQ(allocations.count(), before) << "the flood allocated";
  }
  while (taken < sent) taken += receive_and_take(receiver.socket, engine, start, batch);

  // Only session 7 exists, because the flood's id 9 never opened a session; event_seq 3 is the
  // second frame's event.
  EXPECT_EQ(engine->engine.sessions.size(), 1u);
  EXPECT_EQ(engine->engine.sessions.at(7).last_counter, 2u);
  EXPECT_EQ(engine->engine.sessions.at(7).event_seq, 3);
  PeerAddress remote_address = to;
  // The remote's address differs from the receiver's only in the port bytes, since both sockets
  // are on 127.0.0.1.
  remote_address.bytes[2] = uint8_t(remote.port >> 8);
  remote_address.bytes[3] = uint8_t(remote.port & 0xFF);
  ASSERT_EQ(engine->engine.sessions.at(7).reply_to, remote_address);
  ASSERT_EQ(engine->engine.reply_counter, 2u);  // two replies sent to the remote: the reads below cannot block
  std::array<uint8_t, kMaxDatagram> buffer{};
  PeerAddress from;
  // Replies arrive in the order the genuine frames were taken, echoing 1 and then 2.
  for (uint32_t echo : {1u, 2u}) {
    ASSERT_EQ(receive_from(remote.socket, buffer, from), (std::variant<size_t, ReceiveFailure>(kReplySize)));
    SealedReply reply;
    std::copy_n(buffer.begin(), kReplySize, reply.begin());
    EXPECT_EQ(open(reply).echo, echo);
  }
}

}  // namespace
}  // namespace korvel
