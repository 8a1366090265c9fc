// Every AEAD entry point refuses an output shorter than its input: nothing is
// written past the output (the asan build catches a byte too far) or into it,
// and a message of a batch with a short output does not count as opened.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "proto/aead.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xEE;

// An output of exactly `size` bytes on the heap, where a write past its end is caught.
struct Output {
  explicit Output(size_t size) : size(size), bytes(std::make_unique<uint8_t[]>(size)) {
    std::fill_n(bytes.get(), size, kUntouched);
  }
  std::span<uint8_t> span() { return {bytes.get(), size}; }
  bool untouched(size_t from = 0) const {
    return std::all_of(bytes.get() + from, bytes.get() + size, [](uint8_t b) { return b == kUntouched; });
  }
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

enum class EntryPoint { Seal, Open, OpenEachAlone, OpenEachInAGroup };

struct Sealed {
  Bytes key, nonce, ad, plaintext, ciphertext;
  std::array<uint8_t, kTagSize> tag;
};

Sealed sealed(std::mt19937_64& random, size_t size) {
  const auto fill = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(random());
    return b;
  };
  Sealed s{fill(32), fill(12), fill(8), fill(size), Bytes(size), {}};
  EXPECT_TRUE(aead_seal(ChaChaKey(s.key.data(), 32), ChaChaNonce(s.nonce.data(), 12), s.ad, s.plaintext,
                        s.ciphertext, s.tag));
  return s;
}

AeadOpening opening(const Sealed& s, std::span<uint8_t> out) {
  AeadOpening o;
  std::copy(s.nonce.begin(), s.nonce.end(), o.nonce.begin());
  o.associated_data = s.ad;
  o.ciphertext = s.ciphertext;
  o.tag = s.tag;
  o.plaintext = out;
  return o;
}

// Whether the entry point took the message; for a group, its neighbours (with
// outputs of the right size) must open whatever happens to it.
bool run(EntryPoint entry, const Sealed& s, Output& out) {
  const ChaChaKey key(s.key.data(), 32);
  const ChaChaNonce nonce(s.nonce.data(), 12);
  switch (entry) {
    case EntryPoint::Seal: {
      std::array<uint8_t, kTagSize> tag;
      tag.fill(kUntouched);
      const bool sealed = aead_seal(key, nonce, s.ad, s.plaintext, out.span(), tag);
      EXPECT_EQ(sealed, tag == s.tag);
      return sealed;
    }
    case EntryPoint::Open: return aead_open(key, nonce, s.ad, s.ciphertext, s.tag, out.span());
    case EntryPoint::OpenEachAlone: {
      AeadOpening one = opening(s, out.span());
      aead_open_each(key, std::span(&one, 1));
      return one.opened;
    }
    case EntryPoint::OpenEachInAGroup: {
      Bytes before(s.plaintext.size()), after(s.plaintext.size());
      std::array<AeadOpening, 3> group{opening(s, before), opening(s, out.span()), opening(s, after)};
      aead_open_each(key, group);
      EXPECT_TRUE(group[0].opened && group[2].opened);
      EXPECT_EQ(before, s.plaintext);
      EXPECT_EQ(after, s.plaintext);
      return group[1].opened;
    }
  }
  return false;
}

TEST(AeadOutput, ShortOutputsAreRefusedAndLongOnesKeepTheirTail) {
  std::mt19937_64 random(3);
  for (EntryPoint entry :
       {EntryPoint::Seal, EntryPoint::Open, EntryPoint::OpenEachAlone, EntryPoint::OpenEachInAGroup}) {
    // Sizes inside the first pass of the key stream, at its end, and past it.
    for (size_t size : {1, 7, 63, 64, 65, 127, 128, 129, 300, 2048}) {
      const Sealed s = sealed(random, size);
      const Bytes& expected = entry == EntryPoint::Seal ? s.ciphertext : s.plaintext;
      for (size_t out_size : {size_t(0), size / 2, size - 1}) {
        Output out(out_size);
        EXPECT_FALSE(run(entry, s, out)) << "entry " << int(entry) << ", size " << size << ", output " << out_size;
        EXPECT_TRUE(out.untouched()) << "entry " << int(entry) << ", size " << size << ", output " << out_size;
      }
      Output longer(size + 5);
      EXPECT_TRUE(run(entry, s, longer)) << "entry " << int(entry) << ", size " << size;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), longer.bytes.get())) << "size " << size;
      EXPECT_TRUE(longer.untouched(size)) << "entry " << int(entry) << ", size " << size;
    }
  }
}

}  // namespace
}  // namespace korvel
