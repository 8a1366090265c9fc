#pragma once
// The Poly1305 one-time authenticator (RFC 8439), fed in pieces.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel {

// Ways to compute the authenticator; every one gives the same tag. Scalar
// takes one block at a time and is the reference for the others; Avx2 takes
// four blocks at a time wherever it has four, Avx512Ifma eight wherever it
// has eight. Fastest is the quickest one this processor has for each length:
// short messages stay scalar.
enum class Poly1305Kernel { Fastest, Scalar, Avx2, Avx512Ifma };

// The kernels this processor can run, Scalar first.
std::vector<Poly1305Kernel> poly1305_kernels();

class Poly1305 {
 public:
  explicit Poly1305(std::span<const uint8_t, 32> one_time_key, Poly1305Kernel kernel = Poly1305Kernel::Fastest);
  ~Poly1305();
  Poly1305(const Poly1305&) = delete;
  Poly1305& operator=(const Poly1305&) = delete;

  void update(std::span<const uint8_t> data);
  // The data followed by zeros up to a multiple of 16 bytes, as the AEAD lays
  // out its associated data and ciphertext; only between whole 16-byte pieces.
  void update_padded(std::span<const uint8_t> data);
  // Writes the tag; the object is not used afterwards, and its end wipes the state.
  void finish(std::span<uint8_t, 16> tag);

  // The tag of the AEAD's layout: first and second, each followed by zeros up
  // to a multiple of 16 bytes, then the block last. Short messages are laid
  // out whole and taken in one pass; long ones go to the vector loop whole,
  // the blocks around second included, where it can take them so.
  static void layout_tag(std::span<const uint8_t, 32> one_time_key, std::span<const uint8_t> first,
                         std::span<const uint8_t> second, std::span<const uint8_t, 16> last,
                         std::span<uint8_t, 16> tag, Poly1305Kernel kernel = Poly1305Kernel::Fastest);

  // One message of layout_tags, under its own 32-byte key.
  struct Layout {
    const uint8_t* one_time_key;
    std::span<const uint8_t> first, second;
    std::array<uint8_t, 16> last;
    std::array<uint8_t, 16> tag;  // written by layout_tags
  };
  // layout_tag for each of a group of messages. With AVX-512 IFMA they go
  // sixteen side by side, one block of each at a time, so that no powers of r
  // are worked out; Fastest does so for groups where that pays.
  static void layout_tags(std::span<Layout> messages, Poly1305Kernel kernel = Poly1305Kernel::Fastest);

 private:
  void prepare_powers();
  void blocks(const uint8_t* data, size_t size, uint64_t high_bit);

  // The accumulator h in two 64-bit limbs and a few bits above 2^128, the
  // clamped r in two limbs, and the pad s.
  uint64_t r_[2];
  uint64_t h_[3];
  uint64_t pad_[2];
  uint8_t buffer_[16];
  size_t buffered_ = 0;
  // Runs of at least this many bytes go to the vector loop; the powers of r
  // it needs, worked out on its first use.
  Poly1305Kernel vector_;
  size_t vector_from_;
  bool powers_ready_ = false;
  union {
    uint32_t narrow[5][5];  // Avx2: r, r^2, r^3, r^4 and r^8 in 26-bit limbs
    uint64_t wide[9][3];    // Avx512Ifma: r .. r^8 and r^16 in limbs of 44, 44 and 42 bits
  } powers_;
};

void poly1305(std::span<const uint8_t, 32> one_time_key, std::span<const uint8_t> message, std::span<uint8_t, 16> tag,
              Poly1305Kernel kernel = Poly1305Kernel::Fastest);

}  // namespace korvel
