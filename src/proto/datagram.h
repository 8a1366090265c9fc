#pragma once
// Sealed datagrams of the Wi-Fi channel (ChaCha20-Poly1305, RFC 8439 AEAD).
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace korvel {

using SessionKey = std::array<uint8_t, 32>;

constexpr size_t kDatagramOverhead = 24;  // 8-byte header + 16-byte tag
constexpr size_t kMaxDatagram = 2048;
constexpr size_t kReplySize = 31;

// Checks the tag (direction 0x00) and only then decrypts into `out`, which
// needs room for the datagram's size minus 24 bytes and may be the datagram's
// own bytes from offset 8. The plaintext frame bytes (the front of `out`), or nothing.
std::optional<std::span<const uint8_t>> open_datagram(const SessionKey& key, std::span<const uint8_t> datagram,
                                                      std::span<uint8_t> out);

// One datagram of a batch, opened in place: the plaintext replaces the
// ciphertext from offset 8 and the header stays as it was.
struct DatagramInPlace {
  std::span<uint8_t> bytes;
  // Set by open_datagrams when the tag matched: the plaintext frame bytes.
  std::optional<std::span<const uint8_t>> plaintext;
};

// open_datagram for each datagram of a batch. Their one-time keys are computed
// side by side, which is most of what a short forged datagram costs.
void open_datagrams(const SessionKey& key, std::span<DatagramInPlace> batch);

// The 31-byte sealed acknowledgement (direction 0x01).
std::array<uint8_t, kReplySize> seal_reply(const SessionKey& key, uint32_t session_id, uint32_t reply_counter,
                                           uint16_t acked_event, uint32_t echo);

}  // namespace korvel
