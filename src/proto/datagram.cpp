#include "proto/datagram.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "proto/aead.h"

namespace korvel {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr uint8_t kToReceiver = 0x00;
constexpr uint8_t kToRemote = 0x01;

// Session id as sent, the direction byte, three zeros, the counter as sent.
// Put together in registers and stored whole: byte stores followed by a wider
// read of the same bytes stall the read until the stores are done.
std::array<uint8_t, 12> nonce_for(std::span<const uint8_t, kHeaderSize> header, uint8_t direction) {
  uint32_t id, counter;
  std::memcpy(&id, header.data(), 4);
  std::memcpy(&counter, header.data() + 4, 4);
  // The first eight bytes: the four of the id, the direction, three zeros.
  const uint64_t front = std::endian::native == std::endian::little ? uint64_t(id) | uint64_t(direction) << 32
                                                                     : uint64_t(id) << 32 | uint64_t(direction) << 24;
  std::array<uint8_t, 12> nonce;
  std::memcpy(nonce.data(), &front, 8);
  std::memcpy(nonce.data() + 8, &counter, 4);
  return nonce;
}

void store_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::optional<std::span<const uint8_t>> open_datagram(const SessionKey& key, std::span<const uint8_t> datagram,
                                                      std::span<uint8_t> out) {
  if (datagram.size() < kDatagramOverhead || out.size() < datagram.size() - kDatagramOverhead) return std::nullopt;
  const auto header = datagram.first<kHeaderSize>();
  const auto ciphertext = datagram.subspan(kHeaderSize, datagram.size() - kDatagramOverhead);
  const auto tag = datagram.last<kTagSize>();
  const auto nonce = nonce_for(header, kToReceiver);
  const auto plaintext = out.first(ciphertext.size());
  if (!aead_open(key, nonce, header, ciphertext, tag, plaintext)) return std::nullopt;
  return plaintext;
}

void open_datagrams(const SessionKey& key, std::span<DatagramInPlace> batch) {
  constexpr size_t kGroup = 32;  // enough for a receive batch at once; kept on the stack
  std::array<AeadOpening, kGroup> openings;  // every field used is set below
  std::array<DatagramInPlace*, kGroup> sealed;
  size_t count = 0;
  const auto open_group = [&] {
    aead_open_each(key, std::span(openings).first(count));
    for (size_t i = 0; i < count; ++i) {
      if (openings[i].opened) sealed[i]->plaintext = openings[i].plaintext;
    }
    count = 0;
  };
  for (DatagramInPlace& d : batch) {
    d.plaintext.reset();
    if (d.bytes.size() < kDatagramOverhead) continue;
    const auto ciphertext = d.bytes.subspan(kHeaderSize, d.bytes.size() - kDatagramOverhead);
    AeadOpening& o = openings[count];
    o.nonce = nonce_for(d.bytes.first<kHeaderSize>(), kToReceiver);
    o.associated_data = d.bytes.first(kHeaderSize);
    o.ciphertext = ciphertext;
    std::copy_n(d.bytes.end() - kTagSize, kTagSize, o.tag.begin());
    o.plaintext = ciphertext;
    sealed[count] = &d;
    if (++count == kGroup) open_group();
  }
  open_group();
}

std::array<uint8_t, kReplySize> seal_reply(const SessionKey& key, uint32_t session_id, uint32_t reply_counter,
                                           uint16_t acked_event, uint32_t echo) {
  std::array<uint8_t, kReplySize> reply{};
  store_le(&reply[0], session_id, 4);
  store_le(&reply[4], reply_counter, 4);
  std::array<uint8_t, 7> plaintext{};
  plaintext[0] = 0x81;
  store_le(&plaintext[1], acked_event, 2);
  store_le(&plaintext[3], echo, 4);

  const auto header = std::span<const uint8_t, kHeaderSize>(reply.data(), kHeaderSize);
  const auto nonce = nonce_for(header, kToRemote);
  aead_seal(key, nonce, header, plaintext, std::span(reply).subspan(kHeaderSize, plaintext.size()),
            std::span<uint8_t, kTagSize>(reply.data() + kHeaderSize + plaintext.size(), kTagSize));
  return reply;
}

}  // namespace korvel
