// Published RFC 8439 test vectors for ChaCha20, Poly1305 and their AEAD.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "proto/aead.h"
#include "proto/chacha20.h"
#include "proto/poly1305.h"
#include "proto/hex.h"
#include "proto/kernels.h"
#include "proto/support/poly1305_reference.h"

namespace korvel {
namespace {

using test::bytes;
using test::hex;
using Bytes = std::vector<uint8_t>;

// Each key decodes to exactly 32 bytes, which key_of and mac rely on, since they take 32 bytes
// from data() without checking the vector's size.
const Bytes kCountingKey = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kKey80 = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const Bytes kJabberwockKey = hex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");

// Texts are turned into byte vectors with test::bytes. Their lengths are not multiples of 16 or
// 64: the sunscreen ciphertext below is 114 bytes, so one 64-byte block plus a 50-byte tail.
const std::string_view kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
    "it.";
// The expected ciphertext for this text is 375 bytes: five 64-byte blocks and a 55-byte tail. The
// Poly1305 split test also needs this length, since its largest split of 374 leaves exactly one
// byte and then nothing.
const std::string_view kIetf =
    "Any submission to the IETF intended by the Contributor for publication as all or part of an IETF Internet-Draft "
    "or RFC and any statement made within the context of an IETF activity is considered an \"IETF Contribution\". "
    "Such statements include oral statements in IETF sessions, as well as written and electronic communications "
    "made at any time or place, which are addressed to";
// The expected ciphertext for this text is 127 bytes: one full block and a 63-byte tail, one short
// of a second block.
const std::string_view kJabberwock =
    "'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy were the borogoves,\nAnd the "
    "mome raths outgrabe.";

// Both wrap a fixed count of bytes from the vector's start: 32 for the key, 12 for the nonce. A
// shorter vector would be read past its end, so callers pass vectors of at least these sizes.
ChaChaKey key_of(const Bytes& b) { return ChaChaKey(b.data(), 32); }
ChaChaNonce nonce_of(const Bytes& b) { return ChaChaNonce(b.data(), 12); }

// Calls the one-block function, which takes no kernel. Its 64 bytes serve both as the expected
// output for the kernels' stream and as the source of Poly1305 one-time keys.
Bytes block(const Bytes& key, uint32_t counter, const Bytes& nonce) {
  Bytes out(64);
  chacha20_block(key_of(key), counter, nonce_of(nonce), std::span<uint8_t, 64>(out.data(), 64));
  return out;
}

// Keystream under the chosen kernel, written into a fresh buffer of size bytes with no input to
// XOR.
Bytes stream(ChaChaKernel kernel, const Bytes& key, uint32_t counter, const Bytes& nonce, size_t size) {
  Bytes out(size);
  chacha20_stream(key_of(key), counter, nonce_of(nonce), out, kernel);
  return out;
}

// Output goes to a separate buffer of the input's size, which is the copying path that
// ChaCha20InPlaceMatchesCopy compares against.
Bytes encrypt(ChaChaKernel kernel, const Bytes& key, uint32_t counter, const Bytes& nonce, const Bytes& in) {
  Bytes out(in.size());
  chacha20_xor(key_of(key), counter, nonce_of(nonce), in, out, kernel);
  return out;
}

// The 32-byte key is r in its first 16 bytes and s in its last 16. The kernel defaults to Fastest
// for callers that do not pick one.
Bytes mac(const Bytes& key, const Bytes& message, Poly1305Kernel kernel = Poly1305Kernel::Fastest) {
  Bytes tag(16);
  poly1305(std::span<const uint8_t, 32>(key.data(), 32), message, std::span<uint8_t, 16>(tag.data(), 16), kernel);
  return tag;
}

// The reference returns a std::array, copied into a vector so it compares directly with mac's
// result.
Bytes reference_mac(const Bytes& key, const Bytes& message) {
  const auto tag = test::reference_poly1305(std::span<const uint8_t, 32>(key.data(), 32), message);
  return Bytes(tag.begin(), tag.end());
}

// The published vectors run against every ChaCha20 kernel this processor has.
using EveryKernel = test::EveryChaChaKernel;

// Not parameterized: the quarter round is one plain function, so it runs once. All four words are
// updated in place and each is checked.
TEST(ChaCha20, QuarterRound) {
  uint32_t a = 0x11111111, b = 0x01020304, c = 0x9b8d6f43, d = 0x01234567;
  chacha20_quarter_round(a, b, c, d);
  EXPECT_EQ(a, 0xea2a92f4u);
  EXPECT_EQ(b, 0xcb1cf8ceu);
  EXPECT_EQ(c, 0x4581472eu);
  EXPECT_EQ(d, 0x5881c4bbu);
}

// Each case is checked twice: through chacha20_block, and through 64 bytes of chacha20_stream
// under the kernel being tested. A kernel's first block must therefore equal the one-block
// function's output for the same key, counter and nonce.
TEST_P(EveryKernel, ChaCha20BlockFunction) {
  struct Case {
    Bytes key;
    uint32_t counter;
    Bytes nonce;
    Bytes expected;
  };
  // The cases change one input at a time against this all-zero key: the counter, the key's last
  // byte, its second byte, or the nonce's last byte.
  const Bytes zero_key(32, 0);
  Bytes key_last_one(32, 0);
  key_last_one[31] = 1;
  Bytes key_ff(32, 0);
  key_ff[1] = 0xff;
  const Case cases[] = {
      {kCountingKey, 1, hex("000000090000004a00000000"),
       hex("10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
           "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e")},
      {zero_key, 0, Bytes(12, 0),
       hex("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
           "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586")},
      {zero_key, 1, Bytes(12, 0),
       hex("9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
           "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f")},
      {key_last_one, 1, Bytes(12, 0),
       hex("3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
           "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0")},
      {key_ff, 2, Bytes(12, 0),
       hex("72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
           "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096")},
      {zero_key, 0, hex("000000000000000000000002"),
       hex("c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c7"
           "8a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d")},
  };
  // EXPECT rather than ASSERT, so one failing case still lets the later cases report.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(block(cases[i].key, cases[i].counter, cases[i].nonce), cases[i].expected) << "case " << i;
    EXPECT_EQ(stream(GetParam(), cases[i].key, cases[i].counter, cases[i].nonce, 64), cases[i].expected)
        << "case " << i;
  }
}

TEST_P(EveryKernel, ChaCha20Encryption) {
  Bytes key_last_one(32, 0);
  key_last_one[31] = 1;
  // Counter 1 with a partial final block: a kernel that handles only whole blocks, or miscounts
  // the tail, fails here.
  EXPECT_EQ(encrypt(GetParam(), kCountingKey, 1, hex("000000000000004a00000000"), bytes(kSunscreen)),
            hex("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
                "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
                "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                "5af90bbf74a35be6b40b8eedf2785e42874d"));
  // Encrypting 64 zero bytes yields the keystream itself, so the expected value repeats the block
  // function's zero-key, counter-0 case.
  EXPECT_EQ(encrypt(GetParam(), Bytes(32, 0), 0, Bytes(12, 0), Bytes(64, 0)),
            hex("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
                "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"));
  // Starts at counter 1 and runs through five full blocks plus a 55-byte tail, enough to cross the
  // widths at which a vector kernel groups its blocks.
  EXPECT_EQ(encrypt(GetParam(), key_last_one, 1, hex("000000000000000000000002"), bytes(kIetf)),
            hex("a3fbf07df3fa2fde4f376ca23e82737041605d9f4f4f57bd8cff2c1d4b7955ec"
                "2a97948bd3722915c8f3d337f7d370050e9e96d647b7c39f56e031ca5eb6250d"
                "4042e02785ececfa4b4bb5e8ead0440e20b6e8db09d881a7c6132f420e527950"
                "42bdfa7773d8a9051447b3291ce1411c680465552aa6c405b7764d5e87bea85a"
                "d00f8449ed8f72d0d662ab052691ca66424bc86d2df80ea41f43abf937d3259d"
                "c4b2d0dfb48a6c9139ddd7f76966e928e635553ba76c5c879d7b35d49eb2e62b"
                "0871cdac638939e25e8a1e0ef9d5280fa8ca328b351c3c765989cbcf3daa8b6c"
                "cc3aaf9f3979c92b3720fc88dc95ed84a1be059c6499b9fda236e7e818b04b0b"
                "c39c1e876b193bfe5569753f88128cc08aaa9b63d1a16f80ef2554d7189c411f"
                "5869ca52c5b83fa36ff216b9c1d30062bebcfd2dc5bce0911934fda79a86f6e6"
                "98ced759c3ff9b6477338f3da4f9cd8514ea9982ccafb341b2384dd902f3d1ab"
                "7ac61dd29c6f21ba5b862f3730e37cfdc4fd806c22f221"));
  // Counter 42 checks that the starting counter is applied rather than assumed to be 0 or 1.
  EXPECT_EQ(encrypt(GetParam(), kJabberwockKey, 42, hex("000000000000000000000002"), bytes(kJabberwock)),
            hex("62e6347f95ed87a45ffae7426f27a1df5fb69110044c0d73118effa95b01e5cf"
                "166d3df2d721caf9b21e5fb14c616871fd84c54f9d65b283196c7fe4f60553eb"
                "f39c6402c42234e32a356b3e764312a61a5532055716ead6962568f87d3f3f77"
                "04c6a8d1bcd1bf4d50d6154b6da731b187b58dfd728afa36757a797ac188d1"));
}

// The same buffer is passed as input and output; the result must equal encrypting into a separate
// buffer.
TEST_P(EveryKernel, ChaCha20InPlaceMatchesCopy) {
  Bytes data = bytes(kIetf);
  chacha20_xor(key_of(kCountingKey), 1, nonce_of(hex("000000000000004a00000000")), data, data, GetParam());
  EXPECT_EQ(data, encrypt(GetParam(), kCountingKey, 1, hex("000000000000004a00000000"), bytes(kIetf)));
}

// The published vectors run against every Poly1305 kernel too.
using EveryPoly1305Kernel = test::EveryPoly1305Kernel;

// Every case is checked against the kernel and also against the reference, so a fault in the
// reference shows up here too, not only as a disagreement in the equality tests.
TEST_P(EveryPoly1305Kernel, Vectors) {
  struct Case {
    Bytes key;
    Bytes message;
    Bytes tag;
  };
  // 16-byte r halves read little-endian: r2 holds 2, r1 holds 1, and r1_4 sets byte 0 to 1 and
  // byte 8 to 4. Each is joined with an s half to make a 32-byte key.
  const Bytes r2 = hex("02000000000000000000000000000000");
  const Bytes r1 = hex("01000000000000000000000000000000");
  const Bytes r1_4 = hex("01000000000000000400000000000000");
  const Bytes s0(16, 0);
  // Takes a by value, so each call returns a new vector and leaves its arguments unchanged.
  const auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"), bytes("Cryptographic Forum Research Group"),
       hex("a8061dc1305136c6c22b8baf0c0127a9")},
      {Bytes(32, 0), Bytes(64, 0), Bytes(16, 0)},
      {hex("0000000000000000000000000000000036e5f6b5c5e06070f0efca96227a863e"), bytes(kIetf),
       hex("36e5f6b5c5e06070f0efca96227a863e")},
      {hex("36e5f6b5c5e06070f0efca96227a863e00000000000000000000000000000000"), bytes(kIetf),
       hex("f3477e7cd95417af89a6b8794c310cf0")},
      {kJabberwockKey, bytes(kJabberwock), hex("4541669a7eaaee61e708dc7cbcc5eb62")},
      // Partial reduction corner cases (vectors 5 to 11).
      {join(r2, s0), hex("ffffffffffffffffffffffffffffffff"), hex("03000000000000000000000000000000")},
      {join(r2, hex("ffffffffffffffffffffffffffffffff")), hex("02000000000000000000000000000000"),
       hex("03000000000000000000000000000000")},
      {join(r1, s0),
       hex("ffffffffffffffffffffffffffffffff f0ffffffffffffffffffffffffffffff 11000000000000000000000000000000"),
       hex("05000000000000000000000000000000")},
      {join(r1, s0),
       hex("ffffffffffffffffffffffffffffffff fbfefefefefefefefefefefefefefefe 01010101010101010101010101010101"),
       hex("00000000000000000000000000000000")},
      {join(r2, s0), hex("fdffffffffffffffffffffffffffffff"), hex("faffffffffffffffffffffffffffffff")},
      {join(r1_4, s0),
       hex("e33594d7505e43b90000000000000000 3394d7505e4379cd0100000000000000 00000000000000000000000000000000"
           "01000000000000000000000000000000"),
       hex("14000000000000005500000000000000")},
      {join(r1_4, s0),
       hex("e33594d7505e43b90000000000000000 3394d7505e4379cd0100000000000000 00000000000000000000000000000000"),
       hex("13000000000000000000000000000000")},
  };
  // With r = 1 the blocks 2^128 - 5, 0, 0 (each with its 2^128) add up to p,
  // so three such triples in front leave the tag unchanged and move the
  // corner cases into groups of four blocks.
  Bytes multiple_of_p;
  // Three triples of 48 bytes, so 144 bytes or nine blocks, go in front.
  for (int i = 0; i < 3; ++i) multiple_of_p = join(multiple_of_p, join(hex("fbffffffffffffffffffffffffffffff"), Bytes(32, 0)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(mac(cases[i].key, cases[i].message, GetParam()), cases[i].tag) << "case " << i;
    EXPECT_EQ(reference_mac(cases[i].key, cases[i].message), cases[i].tag) << "reference, case " << i;
    // Only keys whose r half is exactly r1 are lengthened, because the prefix sums to a multiple
    // of p only when r = 1. Among these cases that selects the two keys built from join(r1, s0);
    // the r1_4 keys differ at byte 8.
    if (std::equal(r1.begin(), r1.end(), cases[i].key.begin())) {
      EXPECT_EQ(mac(cases[i].key, join(multiple_of_p, cases[i].message), GetParam()), cases[i].tag)
          << "lengthened case " << i;
    }
  }
  // The cases of whole blocks as one group of layouts (the last block apart),
  // side by side where the kernel takes groups so: each lane's tag finished
  // through the same corner cases.
  std::vector<Poly1305::Layout> layouts;
  // Holds a pointer to the case behind each layout, so index i matches layouts[i] after cases are
  // skipped. The pointers stay valid because cases outlives the loop.
  std::vector<const Case*> laid_out;
  for (const Case& c : cases) {
    // Only nonempty whole-block messages are used. With first left empty and second a multiple of
    // 16, the layout adds no padding, so the written-out layout equals the message itself and the
    // published tag still applies.
    if (c.message.empty() || c.message.size() % 16 != 0) continue;
    Poly1305::Layout& layout = layouts.emplace_back();
    layout.one_time_key = c.key.data();
    // second is a span over the case's own bytes, not a copy, so cases must stay alive until
    // layout_tags returns.
    layout.second = std::span(c.message).first(c.message.size() - 16);
    std::copy(c.message.end() - 16, c.message.end(), layout.last.begin());
    laid_out.push_back(&c);
  }
  // All qualifying cases go in one call, so a kernel that handles several lanes at once meets the
  // corner cases side by side.
  Poly1305::layout_tags(layouts, GetParam());
  for (size_t i = 0; i < layouts.size(); ++i) {
    EXPECT_EQ(Bytes(layouts[i].tag.begin(), layouts[i].tag.end()), laid_out[i]->tag) << "layout " << i;
  }
}

// The whole-message tag comes from the Scalar kernel, so each kernel's piecewise result is
// compared against a fixed baseline rather than against itself.
TEST_P(EveryPoly1305Kernel, PiecesGiveTheSameTagAsOneMessage) {
  const Bytes key = kJabberwockKey;
  const Bytes message = bytes(kIetf);
  const Bytes whole = mac(key, message, Poly1305Kernel::Scalar);
  // Splits just below, at and above 16 bytes stress the partial-block buffer. At 374 the one-byte
  // piece is the message's last byte and the third update is empty.
  for (size_t split : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{100}, size_t{374}}) {
    Poly1305 m(std::span<const uint8_t, 32>(key.data(), 32), GetParam());
    m.update(std::span(message).first(split));
    m.update(std::span(message).subspan(split, 1));
    m.update(std::span(message).subspan(split + 1));
    Bytes tag(16);
    m.finish(std::span<uint8_t, 16>(tag.data(), 16));
    EXPECT_EQ(tag, whole) << split;
  }
}

// Not parameterized: the one-time key comes from chacha20_block, which takes no kernel.
TEST(Poly1305, KeyGeneration) {
  const std::pair<Bytes, Bytes> one_time_keys[] = {
      {block(kKey80, 0, hex("000000000001020304050607")),
       hex("8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646")},
      {block(Bytes(32, 0), 0, Bytes(12, 0)), hex("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7")},
      {block(hex("0000000000000000000000000000000000000000000000000000000000000001"), 0,
             hex("000000000000000000000002")),
       hex("ecfa254f845f647473d3cb140da9e87606cb33066c447b87bc2666dde3fbb739")},
      {block(kJabberwockKey, 0, hex("000000000000000000000002")),
       hex("965e3bc6f9ec7ed9560808f4d229f94b137ff275ca9b3fcbdd59deaad23310ae")},
  };
  for (const auto& [generated, expected] : one_time_keys) {
    // The one-time key is the first 32 bytes of the block made with counter 0; the other 32 bytes
    // are not compared.
    EXPECT_EQ(Bytes(generated.begin(), generated.begin() + 32), expected);
  }
}

// Seals and then opens under the same kernel, so both directions are checked against one published
// ciphertext and tag.
TEST_P(EveryKernel, AeadSealsTheSunscreenExample) {
  const Bytes nonce = hex("070000004041424344454647");
  const Bytes ad = hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes plaintext = bytes(kSunscreen);
  Bytes ciphertext(plaintext.size());
  std::array<uint8_t, 16> tag;
  aead_seal(key_of(kKey80), nonce_of(nonce), ad, plaintext, ciphertext, tag, GetParam());
  EXPECT_EQ(ciphertext, hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
                            "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
                            "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                            "3ff4def08e4b7a9de576d26586cec64b6116"));
  EXPECT_EQ(Bytes(tag.begin(), tag.end()), hex("1ae10b594f09e26a7e902ecbd0600691"));

  Bytes opened(ciphertext.size());
  // out is sized to the ciphertext, and open must return true and reproduce the plaintext.
  EXPECT_TRUE(aead_open(key_of(kKey80), nonce_of(nonce), ad, ciphertext, tag, opened, GetParam()));
  EXPECT_EQ(opened, plaintext);
}

TEST_P(EveryKernel, AeadOpensTheInternetDraftsExample) {
  const Bytes nonce = hex("000000000102030405060708");
  const Bytes ad = hex("f33388860000000000004e91");
  const Bytes ciphertext = hex(
      "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e382d26b0"
      "bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c855"
      "9797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c767b804d46a59b5216cde7a4e9"
      "9040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a"
      "0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a1049e617d91d361094fa68f0ff77987130"
      "305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b02709b");
  const Bytes tag = hex("eead9d67890cbb22392336fea1851f38");
  Bytes plaintext(ciphertext.size());
  // ASSERT stops the test on failure, so the plaintext comparison below never runs against a
  // buffer that was not written.
  ASSERT_TRUE(aead_open(key_of(kJabberwockKey), nonce_of(nonce), ad, ciphertext,
                        std::span<const uint8_t, 16>(tag.data(), 16), plaintext, GetParam()));
  EXPECT_EQ(plaintext,
            bytes("Internet-Drafts are draft documents valid for a maximum of six months and may be updated, replaced, "
                  "or obsoleted by other documents at any time. It is inappropriate to use Internet-Drafts as "
                  "reference material or to cite them other than as /\xE2\x80\x9Cwork in progress.\x2F\xE2\x80\x9D"));
}

// Only the sealed sunscreen message is used; each check below changes a single input and expects
// open to fail.
TEST_P(EveryKernel, AeadAnyChangedBitFailsAndLeavesThePlaintextAlone) {
  const Bytes nonce = hex("070000004041424344454647");
  const Bytes ad = hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes plaintext = bytes(kSunscreen);
  Bytes ciphertext(plaintext.size());
  std::array<uint8_t, 16> tag;
  aead_seal(key_of(kKey80), nonce_of(nonce), ad, plaintext, ciphertext, tag, GetParam());

  // The output starts as 0xAA bytes. When open fails, every byte must still be 0xAA, so a rejected
  // message writes no plaintext into the caller's buffer.
  const auto opens = [&](const Bytes& k, const Bytes& n, const Bytes& a, const Bytes& c,
                         const std::array<uint8_t, 16>& t) {
    Bytes out(c.size(), 0xAA);
    const bool ok = aead_open(key_of(k), nonce_of(n), a, c, t, out, GetParam());
    if (!ok) {
      EXPECT_EQ(out, Bytes(c.size(), 0xAA));
    }
    return ok;
  };
  // The unchanged inputs must open first, or every failure below would prove nothing.
  ASSERT_TRUE(opens(kKey80, nonce, ad, ciphertext, tag));
  // Each of the 128 tag bits is flipped alone, from a fresh copy of the tag.
  for (size_t bit = 0; bit < 128; ++bit) {
    auto t = tag;
    t[bit / 8] ^= uint8_t(1 << (bit % 8));
    EXPECT_FALSE(opens(kKey80, nonce, ad, ciphertext, t)) << "tag bit " << bit;
  }
  // Byte 0, byte 63 at the end of the first keystream block, and byte 113, the last byte in the
  // partial second block.
  for (size_t i : {size_t{0}, size_t{63}, ciphertext.size() - 1}) {
    Bytes c = ciphertext;
    c[i] ^= 0x80;
    EXPECT_FALSE(opens(kKey80, nonce, ad, c, tag)) << "ciphertext byte " << i;
  }
  Bytes a = ad;
  // Flips a bit in the last byte of the 12-byte associated data.
  a[11] ^= 1;
  EXPECT_FALSE(opens(kKey80, nonce, a, ciphertext, tag));
  // The same bytes with the last one dropped: the tagged length changes, so the tag must not
  // match.
  EXPECT_FALSE(opens(kKey80, nonce, Bytes(ad.begin(), ad.end() - 1), ciphertext, tag));
  Bytes n = nonce;
  n[4] ^= 1;
  EXPECT_FALSE(opens(kKey80, n, ad, ciphertext, tag));
  Bytes k = kKey80;
  k[31] ^= 1;
  EXPECT_FALSE(opens(k, nonce, ad, ciphertext, tag));
  // A ciphertext one byte short gives a 113-byte output buffer; the lambda checks that all of it
  // is left untouched.
  EXPECT_FALSE(opens(kKey80, nonce, ad, Bytes(ciphertext.begin(), ciphertext.end() - 1), tag));
}

// Both suites run once per kernel from the test helpers' lists and name each run with the helpers'
// name functions.
INSTANTIATE_TEST_SUITE_P(ChaCha20, EveryKernel, test::chacha_kernels(), test::kernel_name);
INSTANTIATE_TEST_SUITE_P(Poly1305, EveryPoly1305Kernel, test::poly1305_kernels(), test::poly1305_kernel_name);

}  // namespace
}  // namespace korvel
