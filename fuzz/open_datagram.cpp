// Datagrams under a fixed key. First byte 0: the rest is a datagram as received
// (forged, it must be refused). Otherwise the rest is sealed here as a remote
// would seal it, opened again, alone and in a batch, and parsed: it must come
// back unchanged.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "proto/aead.h"
#include "proto/datagram.h"
#include "proto/frame.h"

namespace {

const korvel::SessionKey kKey = [] {
  korvel::SessionKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return key;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] == 0) {
    std::vector<uint8_t> out(rest.size());
    if (const auto opened = korvel::open_datagram(kKey, rest, out)) (void)korvel::parse_frame(*opened);
    return 0;
  }
  if (rest.size() < 8) return 0;
  // Header from the input, the remaining bytes as the frame.
  std::vector<uint8_t> datagram(rest.size() + 16);
  std::copy(rest.begin(), rest.begin() + 8, datagram.begin());
  const auto frame = rest.subspan(8);
  const uint8_t nonce[12] = {rest[0], rest[1], rest[2], rest[3], 0, 0, 0, 0, rest[4], rest[5], rest[6], rest[7]};
  korvel::aead_seal(kKey, nonce, rest.first(8), frame, std::span(datagram).subspan(8, frame.size()),
                    std::span<uint8_t, 16>(datagram.data() + datagram.size() - 16, 16));
  std::vector<uint8_t> out(datagram.size());
  const auto opened = korvel::open_datagram(kKey, datagram, out);
  if (!opened || !std::equal(opened->begin(), opened->end(), frame.begin(), frame.end())) std::abort();
  (void)korvel::parse_frame(*opened);
  std::vector<uint8_t> flipped = datagram;
  flipped[data[0] % flipped.size()] ^= 0x01;  // one flipped bit anywhere must be refused
  if (korvel::open_datagram(kKey, flipped, out)) std::abort();

  // Opened in a batch, alternately itself and the forgery, each gives the same
  // answer as alone; five, enough for the tags to be worked out side by side.
  std::vector<uint8_t> copies[5] = {datagram, flipped, datagram, flipped, datagram};
  korvel::DatagramInPlace batch[5];
  for (int i = 0; i < 5; ++i) batch[i] = {copies[i], std::nullopt};
  korvel::open_datagrams(kKey, batch);
  for (int i = 0; i < 5; ++i) {
    const auto& p = batch[i].plaintext;
    if (i % 2 == 1 ? p.has_value() : !p || !std::equal(p->begin(), p->end(), frame.begin(), frame.end())) std::abort();
  }
  return 0;
}
