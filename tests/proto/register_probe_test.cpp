// After sealing, opening and authenticating, no vector register the processor
// has may still hold a word of the session key, of a one-time key, or a limb
// of r or of the powers of r the vector loops use.
#if defined(__x86_64__)
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "proto/aead.h"
#include "proto/chacha20.h"
#include "proto/cpu_features.h"
#include "proto/kernels.h"
#include "proto/poly1305.h"
#include "proto/secure_zero.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8_t>;
// __extension__ keeps pedantic builds from warning about the compiler's 128-bit integer type.
__extension__ typedef unsigned __int128 u128;

// Every vector register, 64 bytes apiece whatever its width.
struct Registers {
  // One 64-byte row per register; xmm and ymm stores fill only the first 16 or 32 bytes, and the
  // rest stays zero.
  alignas(64) uint8_t bytes[32][64];
};

// Emits 16 stores, registers 0 to 15 of the named kind, each into its own 64-byte row at %0; %%
// marks a register name inside extended asm.
#define KORVEL_STORE16(op, reg)                                                                                     \
  op " %%" reg "0, 0*64(%0)\n\t" op " %%" reg "1, 1*64(%0)\n\t" op " %%" reg "2, 2*64(%0)\n\t" op " %%" reg          \
     "3, 3*64(%0)\n\t" op " %%" reg "4, 4*64(%0)\n\t" op " %%" reg "5, 5*64(%0)\n\t" op " %%" reg                    \
     "6, 6*64(%0)\n\t" op " %%" reg "7, 7*64(%0)\n\t" op " %%" reg "8, 8*64(%0)\n\t" op " %%" reg                    \
     "9, 9*64(%0)\n\t" op " %%" reg "10, 10*64(%0)\n\t" op " %%" reg "11, 11*64(%0)\n\t" op " %%" reg                \
     "12, 12*64(%0)\n\t" op " %%" reg "13, 13*64(%0)\n\t" op " %%" reg "14, 14*64(%0)\n\t" op " %%" reg              \
     "15, 15*64(%0)\n\t"
// Registers 16 to 31 exist only with AVX-512, so only the zmm reader stores them, into rows 16 to
// 31.
#define KORVEL_STORE_HIGH16                                                                                          \
  "vmovdqu64 %%zmm16, 16*64(%0)\n\tvmovdqu64 %%zmm17, 17*64(%0)\n\tvmovdqu64 %%zmm18, 18*64(%0)\n\t"                 \
  "vmovdqu64 %%zmm19, 19*64(%0)\n\tvmovdqu64 %%zmm20, 20*64(%0)\n\tvmovdqu64 %%zmm21, 21*64(%0)\n\t"                 \
  "vmovdqu64 %%zmm22, 22*64(%0)\n\tvmovdqu64 %%zmm23, 23*64(%0)\n\tvmovdqu64 %%zmm24, 24*64(%0)\n\t"                 \
  "vmovdqu64 %%zmm25, 25*64(%0)\n\tvmovdqu64 %%zmm26, 26*64(%0)\n\tvmovdqu64 %%zmm27, 27*64(%0)\n\t"                 \
  "vmovdqu64 %%zmm28, 28*64(%0)\n\tvmovdqu64 %%zmm29, 29*64(%0)\n\tvmovdqu64 %%zmm30, 30*64(%0)\n\t"                 \
  "vmovdqu64 %%zmm31, 31*64(%0)\n\t"

// Each zeros every register first, so that what the test itself left there is
// not taken for the operation's, then runs the operation and stores every
// register right after it returns.
__attribute__((noinline, target("avx512f"))) void run_and_read_zmm(void (*operation)(void*), void* context,
                                                                    Registers& out) {
  wipe_avx512_registers();
  operation(context);
  // The memory clobber tells the compiler the asm wrote out.bytes, so later reads of registers are
  // not optimized away.
  __asm__ volatile(KORVEL_STORE16("vmovdqu64", "zmm") KORVEL_STORE_HIGH16 : : "r"(out.bytes) : "memory");
}

__attribute__((noinline, target("avx"))) void run_and_read_ymm(void (*operation)(void*), void* context,
                                                                Registers& out) {
  wipe_vector_registers();
  operation(context);
  __asm__ volatile(KORVEL_STORE16("vmovdqu", "ymm") : : "r"(out.bytes) : "memory");
}

// Needs no target attribute: SSE2 is part of every x86-64 processor.
__attribute__((noinline)) void run_and_read_xmm(void (*operation)(void*), void* context, Registers& out) {
  wipe_vector_registers();
  operation(context);
  __asm__ volatile(KORVEL_STORE16("movdqu", "xmm") : : "r"(out.bytes) : "memory");
}

// Arithmetic modulo p = 2^130 - 5 on values below 2^130, for the powers of r.
struct Element {
  // The two fields together hold a 130-bit value, low 128 bits and top 2 bits.
  u128 low;       // bits 0 to 127
  uint64_t high;  // bits 128 and 129
};

Element multiply(Element a, Element b) {
  // Schoolbook product in 26-bit limbs, folded through 2^130 = 5.
  const auto limbs = [](Element v) {
    std::array<uint64_t, 5> l;
    // Limbs 0 to 3 are 26-bit slices of low; limb 4 joins bits 104 to 127 of low with the 2 bits
    // of high.
    for (int i = 0; i < 5; ++i) l[i] = uint64_t((i < 4 ? v.low >> (26 * i) : (v.low >> 104) | (u128(v.high) << 24))) & 0x3ffffff;
    return l;
  };
  const auto x = limbs(a), y = limbs(b);
  std::array<u128, 5> d{};
  for (int i = 0; i < 5; ++i) {
    // A product landing at limb position 5 or above wraps to position (i + j) % 5 times 5, since
    // 2^130 ≡ 5 mod p.
    for (int j = 0; j < 5; ++j) d[(i + j) % 5] += u128(x[i]) * y[j] * (i + j >= 5 ? 5 : 1);
  }
  // Three rounds of carrying, each 26 bits up; the carry out of limb 4 comes back into limb 0
  // times 5.
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 5; ++i) {
      const u128 carry = d[i] >> 26;
      d[i] &= 0x3ffffff;
      d[(i + 1) % 5] += i == 4 ? carry * 5 : carry;
    }
  }
  Element out{0, 0};
  for (int i = 0; i < 5; ++i) {
    if (i < 4) out.low |= d[i] << (26 * i);
    else out.low |= d[i] << 104;
  }
  // Limb 4's low 24 bits went into low at bit 104; its top 2 bits become high.
  out.high = uint64_t(d[4] >> 24);
  // Once below 2^130 the value is below 2p: subtract p when it is not below it.
  const bool at_least_p = out.high == 3 && out.low >= ~u128(0) - 4;
  if (at_least_p) {
    out.low += 5;
    out.high = 0;
  }
  return out;
}

// The 32-bit and 64-bit values that give a secret away, each big enough not
// to turn up by chance.
struct Needles {
  std::vector<uint32_t> words;
  std::vector<uint64_t> limbs;

  void add_word(uint32_t w) {
    // Small values are dropped so zeroed or sparse register bytes give no false matches; 0 never
    // becomes a needle.
    if (w >= (1u << 16)) words.push_back(w);
  }
  void add_limb(uint64_t l) {
    // A limb below 2^32 is searched as a 32-bit word, which also finds it in the low half of a
    // 64-bit slot.
    if (l >= (uint64_t(1) << 32)) limbs.push_back(l);
    else add_word(uint32_t(l));
  }
  void add_key(const uint8_t* key) {
    // Eight little-endian 32-bit words, the form in which ChaCha20 loads its key.
    for (int i = 0; i < 8; ++i) add_word(uint32_t(key[4 * i]) | uint32_t(key[4 * i + 1]) << 8 | uint32_t(key[4 * i + 2]) << 16 | uint32_t(key[4 * i + 3]) << 24);
  }
  // A Poly1305 key: its words, r in two 64-bit limbs, and r to r^16 in limbs of 26 and of 44, 44 and 42 bits.
  void add_one_time_key(const uint8_t* key) {
    add_key(key);
    uint64_t r0, r1;
    std::memcpy(&r0, key, 8);
    std::memcpy(&r1, key + 8, 8);
    // The standard Poly1305 clamp of r, applied to both 64-bit halves.
    r0 &= 0x0ffffffc0fffffff;
    r1 &= 0x0ffffffc0ffffffc;
    add_limb(r0);
    add_limb(r1);
    // The 32-bit halves of r are searched too, as a 32-bit kernel would hold them.
    add_word(uint32_t(r0));
    add_word(uint32_t(r0 >> 32));
    add_word(uint32_t(r1));
    add_word(uint32_t(r1 >> 32));
    // After clamping r is below 2^124, so its high bits are 0.
    const Element r{u128(r1) << 64 | r0, 0};
    Element power = r;
    for (int k = 1; k <= 16; ++k) {
      for (int i = 0; i < 5; ++i) {
        // The five 26-bit limbs of r^k, built as multiply builds them.
        add_word(uint32_t(i < 4 ? power.low >> (26 * i) : (power.low >> 104) | (u128(power.high) << 24)) & 0x3ffffff);
      }
      // The same power in 44-, 44- and 42-bit limbs; the third is bits 88 to 129, from low >> 88
      // and high shifted up 40.
      add_limb(uint64_t(power.low) & 0xfffffffffff);
      add_limb(uint64_t(power.low >> 44) & 0xfffffffffff);
      add_limb(uint64_t(power.low >> 88) | power.high << 40);
      // r^(k+1) for the next round, so r to r^16 are all covered.
      power = multiply(power, r);
    }
  }

  // Where a needle lies in the registers, "" when none does.
  std::string found_in(const Registers& registers, int count) const {
    // Words are compared at every 4-byte step and limbs at every 8-byte step, across count
    // registers.
    for (int reg = 0; reg < count; ++reg) {
      for (int at = 0; at < 64; at += 4) {
        uint32_t w;
        std::memcpy(&w, registers.bytes[reg] + at, 4);
        for (uint32_t n : words) {
          if (w == n) return "a 32-bit secret in vector register " + std::to_string(reg) + " at byte " + std::to_string(at);
        }
        if (at % 8 != 0) continue;
        uint64_t l;
        std::memcpy(&l, registers.bytes[reg] + at, 8);
        for (uint64_t n : limbs) {
          if (l == n) return "a 64-bit secret in vector register " + std::to_string(reg) + " at byte " + std::to_string(at);
        }
      }
    }
    // The empty string is what every test expects when nothing is found.
    return "";
  }
};

Bytes random_bytes(std::mt19937_64& random, size_t size) {
  Bytes b(size);
  for (auto& x : b) x = uint8_t(random());
  return b;
}

// Block 0 of ChaCha20 for this key and nonce; its first 32 bytes are the Poly1305 one-time key the
// AEAD uses.
std::array<uint8_t, 64> block_zero(const Bytes& key, const Bytes& nonce) {
  std::array<uint8_t, 64> block;
  chacha20_block(ChaChaKey(key.data(), 32), 0, ChaChaNonce(nonce.data(), 12), block);
  return block;
}

// Runs an operation and reports which secret, if any, it left behind.
std::string left_behind(const Needles& needles, const std::function<void()>& operation) {
  // Reads the widest register set the processor reports, so upper halves left by wider
  // instructions are caught.
  const VectorRegisters width = cpu_vector_registers();
  Registers registers{};
  // A capture-free lambda converts to the plain function pointer the readers take, and calls the
  // std::function passed as context.
  const auto call = [](void* op) { (*static_cast<const std::function<void()>*>(op))(); };
  // The const is removed only to pass through void*; call restores it before use.
  void* context = const_cast<std::function<void()>*>(&operation);
  switch (width) {
    case VectorRegisters::Avx512: run_and_read_zmm(call, context, registers); break;
    case VectorRegisters::Avx: run_and_read_ymm(call, context, registers); break;
    case VectorRegisters::Sse: run_and_read_xmm(call, context, registers); break;
  }
  // 32 registers under AVX-512, 16 otherwise.
  return needles.found_in(registers, width == VectorRegisters::Avx512 ? 32 : 16);
}

// From empty up to 2048 bytes, mostly not multiples of 16 or 64, so partial blocks get probed too.
constexpr size_t kSizes[] = {0, 7, 60, 200, 300, 700, 2048};

using RegisterProbe = test::EveryChaChaKernel;

TEST_P(RegisterProbe, SealAndOpenLeaveNoKeyInVectorRegisters) {
  std::mt19937_64 random(26);
  for (size_t size : kSizes) {
    const Bytes key = random_bytes(random, 32), nonce = random_bytes(random, 12), ad = random_bytes(random, 8);
    const Bytes plaintext = random_bytes(random, size);
    Needles needles;
    needles.add_key(key.data());
    // Derives the one-time key from key and nonce, as sealing will, so traces of either are found.
    needles.add_one_time_key(block_zero(key, nonce).data());
    Bytes ciphertext(size), opened(size);
    std::array<uint8_t, 16> tag;
    const ChaChaKey k(key.data(), 32);
    const ChaChaNonce n(nonce.data(), 12);
    EXPECT_EQ(left_behind(needles, [&] { aead_seal(k, n, ad, plaintext, ciphertext, tag, GetParam()); }), "")
        << "seal, size " << size;
    bool genuine = false;
    EXPECT_EQ(left_behind(needles, [&] { genuine = aead_open(k, n, ad, ciphertext, tag, opened, GetParam()); }), "")
        << "open, size " << size;
    EXPECT_TRUE(genuine);
    // Breaks the tag, so the rejection path is probed as well.
    tag[3] ^= 1;
    EXPECT_EQ(left_behind(needles, [&] { genuine = aead_open(k, n, ad, ciphertext, tag, opened, GetParam()); }), "")
        << "forged, size " << size;
    EXPECT_FALSE(genuine);
  }
}

INSTANTIATE_TEST_SUITE_P(ChaCha20, RegisterProbe, test::chacha_kernels(), test::kernel_name);

// One key, fourteen messages (every size twice), with odd ones forged; aead_open_each runs on them
// under the probe.
TEST(RegisterProbe, BatchOpeningLeavesNoKeyInVectorRegisters) {
  std::mt19937_64 random(27);
  const Bytes key = random_bytes(random, 32);
  const ChaChaKey k(key.data(), 32);
  Needles needles;
  needles.add_key(key.data());
  // Genuine and forged messages of every size, mixed, as a receive batch has them.
  std::vector<Bytes> nonces, ads, texts, plaintexts;
  std::vector<AeadOpening> batch;
  for (int copy = 0; copy < 2; ++copy) {
    for (size_t size : kSizes) {
      nonces.push_back(random_bytes(random, 12));
      ads.push_back(random_bytes(random, 8));
      texts.push_back(random_bytes(random, size));
      plaintexts.emplace_back(size);
      needles.add_one_time_key(block_zero(key, nonces.back()).data());
    }
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    AeadOpening o;
    std::copy(nonces[i].begin(), nonces[i].end(), o.nonce.begin());
    o.associated_data = ads[i];
    // Seals in place, so texts[i] then holds ciphertext.
    aead_seal(k, ChaChaNonce(nonces[i].data(), 12), ads[i], texts[i], texts[i], o.tag);
    if (i % 2) o.tag[0] ^= 1;
    o.ciphertext = texts[i];
    o.plaintext = plaintexts[i];
    batch.push_back(o);
  }
  EXPECT_EQ(left_behind(needles, [&] { aead_open_each(k, batch); }), "");
  for (size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i].opened, i % 2 == 0) << i;
}

using PolyRegisterProbe = test::EveryPoly1305Kernel;

TEST_P(PolyRegisterProbe, AuthenticatorLeavesNoLimbOfRInVectorRegisters) {
  std::mt19937_64 random(28);
  // Sizes from one 16-byte block to 2064 bytes, to reach longer loops in the vector kernels.
  for (size_t size : {16, 80, 300, 512, 2064}) {
    const Bytes key = random_bytes(random, 32), message = random_bytes(random, size);
    Needles needles;
    needles.add_one_time_key(key.data());
    std::array<uint8_t, 16> tag;
    EXPECT_EQ(left_behind(needles, [&] { poly1305(std::span<const uint8_t, 32>(key.data(), 32), message, tag, GetParam()); }), "")
        << "size " << size;
  }
}

// Seventeen messages side by side: all sixteen lanes and one more, each under its own key.
TEST_P(PolyRegisterProbe, GroupOfLayoutsLeavesNoLimbOfRInVectorRegisters) {
  std::mt19937_64 random(29);
  std::vector<Bytes> keys, messages;
  // Seventeen layouts, each under its own key, with messages of 60 to 2140 bytes (60 + 130 · i).
  std::vector<Poly1305::Layout> layouts(17);
  Needles needles;
  for (size_t i = 0; i < layouts.size(); ++i) {
    keys.push_back(random_bytes(random, 32));
    messages.push_back(random_bytes(random, 60 + 130 * i));
    needles.add_one_time_key(keys.back().data());
  }
  for (size_t i = 0; i < layouts.size(); ++i) {
    layouts[i].one_time_key = keys[i].data();
    // Each message is split into an 8-byte first part and the rest as second, which layout_tags
    // takes together.
    layouts[i].first = std::span(messages[i]).first(8);
    layouts[i].second = std::span(messages[i]).subspan(8);
  }
  EXPECT_EQ(left_behind(needles, [&] { Poly1305::layout_tags(layouts, GetParam()); }), "");
}

// Every Poly1305 kernel the processor has, plus Fastest, as poly1305_kernels in kernels.h adds it.
INSTANTIATE_TEST_SUITE_P(Poly1305, PolyRegisterProbe, test::poly1305_kernels(), test::poly1305_kernel_name);

}  // namespace
}  // namespace korvel
#endif
