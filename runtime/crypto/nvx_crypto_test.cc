// The runtime's primitives against outside references: the published FIPS 180-2, RFC 4231
// and RFC 6229 vectors, and OpenSSL's libcrypto (linked into this test only).
#define OPENSSL_SUPPRESS_DEPRECATED  // SHA256_CTX: to set a message length of 4 GB and more
#include "runtime/crypto/nvx_crypto.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "sdk/foundation/ascii_case.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time, so "0b" gives the byte 11; a last digit without a partner is
// dropped. std::stoi throws when a pair does not begin with a hex digit.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Lower case, two digits per byte with the high half first. Expected values are compared with this
// as text, so they must be lower case too.
std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- SHA-256 ----

// The three ways a message reaches the hash: one update, byte by byte, and the stream.
std::string DigestWhole(NvxSha256* ctx, const Bytes& m) {
  uint8_t d[32];
  // The length goes in as 32 bits, so a message has to stay below 4 GiB. The empty message arrives
  // with length 0, and its data pointer may be null.
  NvxSha256_update(ctx, m.data(), 0, uint32_t(m.size()));
  NvxSha256_final(ctx, d, 0);
  return ToHex(d, 32);
}
std::string DigestByteByByte(NvxSha256* ctx, const Bytes& m) {
  uint8_t d[32];
  // An empty message makes no update at all, so the digest is then taken straight from the state
  // that create or the previous final left.
  for (uint8_t b : m) NvxSha256_updateByte(ctx, b);
  NvxSha256_final(ctx, d, 0);
  return ToHex(d, 32);
}
std::string DigestThroughStream(NvxStream* s, const Bytes& m) {
  // Uneven pieces, so that writes straddle block boundaries.
  size_t pos = 0, piece = 1;
  while (pos < m.size()) {
    // Pieces grow 1, 4, 13, 40, 121, so the writes end at 1, 5, 18, 58 and 179; the fifth runs
    // across the block boundaries at 64 and 128. The minimum cuts the last piece to what is left.
    // The -1 in took makes a write that reports nothing fail the check below.
    int32_t n = int32_t(std::min(piece, m.size() - pos)), took = -1;
    EXPECT_EQ(s->write(s, m.data() + pos, n, &took), NVX_OK);
    EXPECT_EQ(took, n);
    pos += size_t(n);
    piece = piece * 3 + 1;
  }
  // Larger than a digest on purpose: the reported count must be the 32 bytes of the digest and not
  // the 40 of the buffer.
  uint8_t d[40];
  int32_t count = 0;
  EXPECT_EQ(NvxSha256Stream_digest(s, d, sizeof(d), &count), NVX_OK);
  EXPECT_EQ(count, 32);
  return ToHex(d, 32);
}

std::string OpenSslSha256(const Bytes& m) {
  uint8_t d[32];
  SHA256(m.data(), m.size(), d);
  return ToHex(d, 32);
}

TEST(NvxSha256Test, PublishedExamplesAndPaddingBoundariesEveryWayTheyArrive) {
  struct Case {
    const char* name;
    Bytes message;
    std::string digest;  // empty: OpenSSL's digest of the message
  };
  std::vector<Case> cases = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", Text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", Repeat('a', 1000000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // 55 bytes leave room for the length in one block; 56 to 63 need an extra padding block.
  for (size_t n : {1u, 3u, 4u, 5u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u}) {
    Bytes m(n);
    // The factor 7 is odd, so the byte values repeat only after 256 positions (3, 10, 17 and so
    // on, modulo 256). Within that distance, swapped, lost or repeated bytes change the message
    // and with it the digest.
    for (size_t i = 0; i < n; ++i) m[i] = uint8_t(i * 7 + 3);
    cases.push_back({"boundary", m, ""});
  }

  NvxSha256* ctx = nullptr;
  ASSERT_EQ(NvxSha256_create(&ctx), NVX_OK);
  NvxStream* stream = nullptr;
  ASSERT_EQ(NvxSha256Stream_create(&stream), NVX_OK);
  for (const Case& c : cases) {
    std::string want = c.digest.empty() ? OpenSslSha256(c.message) : c.digest;
    // The boundary cases share one name, so the length in the trace is what tells them apart when
    // a check fails.
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.message.size()) + " bytes");
    // The same context serves every message: each digest restarts it.
    EXPECT_EQ(DigestWhole(ctx, c.message), want);
    EXPECT_EQ(DigestByteByByte(ctx, c.message), want);
    EXPECT_EQ(DigestThroughStream(stream, c.message), want);
  }
  stream->destroy(stream, 1);
  NvxSha256_destroy(ctx);
}

TEST(NvxSha256Test, WordUpdatesAreBigEndianAndOffsetsAreHonoured) {
  NvxSha256* ctx = nullptr;
  ASSERT_EQ(NvxSha256_create(&ctx), NVX_OK);
  // Big-endian order feeds 61 62 63 00 to the hash; the opposite order would feed 00 63 62 61 and
  // give another digest.
  NvxSha256_updateU32(ctx, 0x61626300);  // "abc" and a zero byte
  // 8 bytes of lead plus 32 of digest fill the buffer exactly. The lead starts as zeros, which
  // shows below that final writes nothing before its offset.
  uint8_t out[40] = {};
  NvxSha256_final(ctx, out, 8);
  EXPECT_EQ(ToHex(out + 8, 32), OpenSslSha256({'a', 'b', 'c', 0}));
  EXPECT_EQ(ToHex(out, 8), "0000000000000000");

  const char* text = "xxabcyy";
  // Offset 2 and length 3 pick "abc" out of the text. The published digest comes out only if the
  // final above also cleared the word hashed before.
  NvxSha256_update(ctx, text, 2, 3);
  NvxSha256_final(ctx, out, 0);
  EXPECT_EQ(ToHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  NvxSha256_destroy(ctx);
}

TEST(NvxSha256Test, StreamRefusesWhatItCannotDo) {
  NvxStream* s = nullptr;
  ASSERT_EQ(NvxSha256Stream_create(&s), NVX_OK);
  uint8_t buffer[31];
  int32_t n = -1;
  // One byte short of a digest is the largest size that must be refused.
  EXPECT_EQ(NvxSha256Stream_digest(s, buffer, 31, &n), NVX_MORE_INPUT);
  EXPECT_EQ(s->read(s, buffer, 4, &n), NVX_UNSUPPORTED);
  // n began at -1, so a 0 here means that the refused calls set the count and did not leave it
  // alone.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s->available(s), -1);
  s->destroy(s, 1);
}

// ---- HMAC-SHA-256 ----

TEST(NvxHmacTest, Rfc4231Vectors) {
  struct Case {
    Bytes key, data;
    std::string mac;  // a shorter text checks a truncated MAC
  };
  const std::string longKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string longDataText =
      "This is a test using a larger than block-size key and a larger than block-size data. "
      "The key needs to be hashed before being used by the HMAC algorithm.";
  const Case cases[] = {
      {Repeat(0x0b, 20), Text("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Text("Jefe"), Text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Repeat(0xaa, 20), Repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Repeat(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Repeat(0x0c, 20), Text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {Repeat(0xaa, 131), Text(longKeyText), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Repeat(0xaa, 131), Text(longDataText), "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    NvxHmac* hmac = nullptr;
    ASSERT_EQ(NvxHmac_create(&hmac, c.key.data(), uint32_t(c.key.size())), NVX_OK);
    // Two hex digits make a byte: the truncated vector has 32 digits and asks for 16 bytes, the
    // others have 64 and ask for 32.
    uint32_t n = uint32_t(c.mac.size() / 2);
    // Twice: the object is ready for the next message under the same key.
    for (int round = 0; round < 2; ++round) {
      // Zeroed anew in each round, so that the loop below can tell whether final wrote past the n
      // bytes it was asked for.
      uint8_t out[32] = {};
      NvxHmac_update(hmac, c.data.data(), uint32_t(c.data.size()));
      NvxHmac_final(hmac, out, n);
      EXPECT_EQ(ToHex(out, n), c.mac);
      for (uint32_t i = n; i < 32; ++i) EXPECT_EQ(out[i], 0) << "byte " << i << " written";
    }
    NvxHmac_destroy(hmac);
  }
}

TEST(NvxHmacTest, LongKeyEqualsItsDigestAndRekeyingRestarts) {
  // 65 bytes is the shortest key that no longer fits the 64-byte block, so it is the first length
  // to be replaced by its digest.
  Bytes key(65);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i);
  uint8_t digest[32];
  SHA256(key.data(), key.size(), digest);

  NvxHmac *a = nullptr, *b = nullptr;
  ASSERT_EQ(NvxHmac_create(&a, key.data(), 65), NVX_OK);
  ASSERT_EQ(NvxHmac_create(&b, digest, 32), NVX_OK);
  uint8_t ma[32], mb[32];
  // Adds the bytes 01 02 03 04, the same message that the other object receives as a byte string.
  // The two MACs can agree only if the word is big-endian and the long key was hashed.
  NvxHmac_updateU32(a, 0x01020304);
  NvxHmac_update(b, "\x01\x02\x03\x04", 4);
  NvxHmac_final(a, ma, 32);
  NvxHmac_final(b, mb, 32);
  EXPECT_EQ(ToHex(ma, 32), ToHex(mb, 32));

  // Half a message under one key, then a new key: nothing of the first survives.
  NvxHmac_update(a, "stale", 5);
  NvxHmac_setKey(a, "Jefe", 4);
  NvxHmac_update(a, "what do ya want for nothing?", 28);
  NvxHmac_final(a, ma, 32);
  EXPECT_EQ(ToHex(ma, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  NvxHmac_destroy(a);
  NvxHmac_destroy(b);
}

// ---- The HMAC byte generator ----

// One block by the construction: out = HMAC(state || seed block), state = HMAC(state),
// with OpenSSL's HMAC-SHA256, so that a fault of our own HMAC cannot hide in the reference.
struct ReferenceGenerator {
  // The seed block is kept at 64 bytes and the state at the 32 bytes of a MAC, so a block is
  // computed over 96 bytes.
  Bytes key, seedBlock, state;
  static Bytes Mac(const Bytes& key, const Bytes& m) {
    Bytes out(32);
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), m.data(), m.size(), out.data(), &length);
    out.resize(length);
    return out;
  }
  ReferenceGenerator(Bytes k, Bytes seed) : key(std::move(k)), seedBlock(std::move(seed)) {
    // Pads a short seed with zeros and cuts a long one at 64 bytes: the two-byte seed of the test
    // below gains 62 zeros. This has to come before the first state, which is the MAC of the whole
    // padded block. The parameters have been moved from by now, so only the members may be used.
    seedBlock.resize(64);
    state = Mac(key, seedBlock);
  }
  Bytes Next() {
    Bytes m = state;
    m.insert(m.end(), seedBlock.begin(), seedBlock.end());
    // The output is taken from the old state before the next line replaces it; swapping the two
    // would put every block one state ahead.
    Bytes out = Mac(key, m);
    state = Mac(key, state);
    return out;
  }
};

TEST(NvxHmacRandomTest, BlocksFollowTheConstructionAndShortRequestsAreFilled) {
  NvxHmacRandom* gen = nullptr;
  ASSERT_EQ(NvxHmacRandom_create(&gen), NVX_OK);
  Bytes key = Text("shared secret"), seed = {0x00, 0x07};
  // The key goes in before the seed because seeding already computes the state with an HMAC, and
  // the reference uses this same key for that first state.
  NvxHmacRandom_setKey(gen, key.data(), uint32_t(key.size()));
  NvxHmacRandom_seed(gen, seed.data(), uint32_t(seed.size()));
  // The reference keeps no link to the generator: it stays in step only because one Next call is
  // made for each block the generator uses up, in the same order.
  ReferenceGenerator ref(key, seed);

  uint8_t a[32], b[32];
  ASSERT_EQ(NvxHmacRandom_generate(gen, a, 32), NVX_OK);
  ASSERT_EQ(NvxHmacRandom_generate(gen, b, 32), NVX_OK);
  // The first two blocks as Python's hmac module computes them.
  EXPECT_EQ(ToHex(a, 32), "852d0416048fa4fe98b99721d52e887c31a6a4a98879dbebe771b00b8b5d4f8d");
  EXPECT_EQ(ToHex(b, 32), "821fcace865a06067fac2ca2d8f9443f131736e62cdf5fe953e700cc59e6aa9e");
  EXPECT_EQ(ToHex(a, 32), ToHex(ref.Next()));
  EXPECT_EQ(ToHex(b, 32), ToHex(ref.Next()));

  // Fewer than 32 bytes: the head of the next block, every asked byte written.
  uint8_t shortOut[31];
  // A byte left unwritten would show up as "ee" in the comparison.
  memset(shortOut, 0xEE, sizeof(shortOut));
  ASSERT_EQ(NvxHmacRandom_generate(gen, shortOut, 31), NVX_OK);
  // 62 digits are 31 bytes. The 32nd byte of the block is dropped and not kept for later: the next
  // request starts with a fresh block.
  EXPECT_EQ(ToHex(shortOut, 31), ToHex(ref.Next()).substr(0, 62));

  // More than 32 bytes: consecutive blocks.
  uint8_t longOut[40];
  ASSERT_EQ(NvxHmacRandom_generate(gen, longOut, 40), NVX_OK);
  std::string first = ToHex(ref.Next()), second = ToHex(ref.Next());
  // 40 bytes are one whole block and the first 8 bytes, or 16 digits, of the second.
  EXPECT_EQ(ToHex(longOut, 40), first + second.substr(0, 16));

  EXPECT_EQ(NvxHmacRandom_generate(gen, nullptr, 1), NVX_INVALID_ARGUMENT);
  // A null buffer is accepted only when no bytes are asked for.
  EXPECT_EQ(NvxHmacRandom_generate(gen, nullptr, 0), NVX_OK);
  NvxHmacRandom_destroy(gen);
}

TEST(NvxHmacRandomTest, EmptyKeyIsSixtyFourZeroBytes) {
  NvxHmacRandom* gen = nullptr;
  ASSERT_EQ(NvxHmacRandom_create(&gen), NVX_OK);
  NvxHmacRandom_seed(gen, "seed", 4);
  // No key is set on the generator here. HMAC pads a short key with zeros to its 64-byte block, so
  // the empty key and 64 zero bytes give the same MACs.
  ReferenceGenerator ref(Repeat(0, 64), Text("seed"));
  uint8_t out[32];
  ASSERT_EQ(NvxHmacRandom_generate(gen, out, 32), NVX_OK);
  EXPECT_EQ(ToHex(out, 32), ToHex(ref.Next()));
  NvxHmacRandom_destroy(gen);
}

// ---- RC4 ----

TEST(NvxRc4Test, Rfc6229Vectors) {
  struct Case {
    std::string key;
    std::vector<std::pair<int, std::string>> keystream;  // offset, 16 bytes
  };
  const Case cases[] = {
      {"0102030405",
       {{0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {1520, "3294f744d8f9790507e70f62e5bbceea"},
        {4080, "068326a2118416d21f9d04b2cd1ca050"},
        {4096, "ff25b58995996707e51fbdf08b34d875"}}},
      {"0102030405060708090a0b0c0d0e0f10",
       {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {240, "065902e4b620f6cc36c8589f66432f2b"},
        {256, "d39d566bc6bce3010768151549f3873f"},
        {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
        {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bytes key = FromHex(c.key);
    NvxRc4* rc4 = nullptr;
    ASSERT_EQ(NvxRc4_create(&rc4, key.data(), uint32_t(key.size())), NVX_OK);
    // The keystream in pieces of odd sizes: the cipher state carries across calls.
    Bytes stream(4112, 0);
    // The piece sizes run 1, 8, 15 and on to 64, then 10, 17 and so on, at most 67. The position
    // moves by the old size before the new one is worked out. The buffer starts as zeros, so the
    // XOR leaves the bare keystream in it; its 4112 bytes end with the 16 at offset 4096.
    for (size_t pos = 0, piece = 1; pos < stream.size(); pos += piece, piece = piece % 61 + 7) {
      NvxRc4_process(rc4, stream.data() + pos, uint32_t(std::min(piece, stream.size() - pos)));
    }
    for (const auto& [offset, hex] : c.keystream) {
      EXPECT_EQ(ToHex(stream.data() + offset, 16), hex) << "offset " << offset;
    }
    // The same key again restores the plaintext.
    NvxRc4_setKey(rc4, key.data(), uint32_t(key.size()));
    // This time the whole buffer goes through in one call, so getting zeros back also shows that
    // the pieces above gave the same keystream as a single pass.
    NvxRc4_process(rc4, stream.data(), uint32_t(stream.size()));
    EXPECT_EQ(stream, Bytes(4112, 0));
    NvxRc4_destroy(rc4);
  }
}

TEST(NvxRc4Test, ContinuedScheduleStartsFromTheCurrentPermutation) {
  NvxRc4 *a = nullptr, *b = nullptr;
  ASSERT_EQ(NvxRc4_create(&a, "k1", 2), NVX_OK);
  ASSERT_EQ(NvxRc4_create(&b, "k1", 2), NVX_OK);
  // This schedule works on the permutation that "k1" left behind, while the one for b starts from
  // the identity, so the same key "k2" must lead to different keystreams.
  NvxRc4_keySchedule(a, "k2", 2, 1);
  NvxRc4_keySchedule(b, "k2", 2, 0);
  uint8_t x[16] = {}, y[16] = {};
  NvxRc4_process(a, x, 16);
  NvxRc4_process(b, y, 16);
  EXPECT_NE(ToHex(x, 16), ToHex(y, 16));
  NvxRc4_setKey(a, "k2", 2);
  // The cipher XORs in place, so the buffer must be zero again to receive the bare keystream that
  // y holds.
  memset(x, 0, sizeof(x));
  NvxRc4_process(a, x, 16);
  // Setting a key and running the schedule without the continue flag both start from the identity,
  // so the earlier keys of a leave no trace.
  EXPECT_EQ(ToHex(x, 16), ToHex(y, 16));
  NvxRc4_destroy(a);
  NvxRc4_destroy(b);
}

// ---- Multi-precision numbers ----

struct BigIntDeleter {
  // The numbers come from the runtime's allocator and must go back through its own free function,
  // not through delete.
  void operator()(NvxBigInt* x) const { NvxBigInt_free(x); }
};
using BigIntPtr = std::unique_ptr<NvxBigInt, BigIntDeleter>;

// Returns an owner, so a caller can pass the pointer from get() within one statement: the
// temporary lives until that statement ends. A failed conversion is recorded but does not stop the
// test, and the owner is then null. No bytes at all give the number zero.
BigIntPtr Big(const Bytes& b) {
  NvxBigInt* x = nullptr;
  EXPECT_EQ(NvxBigInt_fromBytes(&x, b.data(), uint32_t(b.size())), NVX_OK);
  return BigIntPtr(x);
}

// The value as minimal big-endian hex ("0" for zero), for comparison with OpenSSL.
std::string BigHex(const NvxBigInt* x) {
  // The first call, without a buffer, only measures; the second writes. The number 24 comes back
  // as 00 18 and is cut to "18", while zero comes back as 00 00 and has no digit to start from.
  Bytes b(NvxBigInt_toBytes(x, nullptr));
  NvxBigInt_toBytes(x, b.data());
  std::string hex = ToHex(b);
  size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

std::string BnHex(const BIGNUM* bn) {
  // Zero is handled first: with no non-zero digit to find, the substr at the end would throw.
  if (BN_is_zero(bn)) return "0";
  char* s = BN_bn2hex(bn);
  // Copied before the C string is released; libcrypto allocated it, so it goes back through
  // OPENSSL_free. The hex comes in upper case and in whole bytes, so 5 reads "05" until the last
  // line trims it.
  std::string hex(s);
  OPENSSL_free(s);
  hex = sdk::AsciiLowercase(hex);
  return hex.substr(hex.find_first_not_of('0'));
}

TEST(NvxBigIntTest, BytesLimbsAndSmallResults) {
  BigIntPtr one = Big({0x00, 0x00, 0x01});
  ASSERT_TRUE(one);
  // Three bytes first take two limbs, (3 + 1) / 2, and trimming drops the upper one because it is
  // zero.
  EXPECT_EQ(one.get()[0], 1);  // one limb
  EXPECT_EQ(one.get()[1], 1);
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(NvxBigInt_toBytes(one.get(), out), 2u);
  // The two bytes after the limb keep their EE, so no more was written than the returned length
  // says.
  EXPECT_EQ(ToHex(out, 4), "0001eeee");

  BigIntPtr odd = Big({0x01, 0x02, 0x03});  // 0x010203: limbs 0x0203, 0x0001
  EXPECT_EQ(odd.get()[0], 2);
  EXPECT_EQ(odd.get()[1], 0x0203);
  // The odd byte at the front is alone in the top limb: counted from the end it is byte 2, which
  // falls into limb 2 as the low half.
  EXPECT_EQ(odd.get()[2], 0x0001);

  NvxBigInt* r = nullptr;
  ASSERT_EQ(NvxBigInt_modExp(Big({2}).get(), Big({10}).get(), Big({0x03, 0xE8}).get(), &r), NVX_OK);
  EXPECT_EQ(BigHex(r), "18");  // 1024 mod 1000 = 24
  NvxBigInt_free(r);

  // The empty byte string is the exponent zero. r may still hold the freed pointer here, since
  // each call sets it anew before doing anything else.
  ASSERT_EQ(NvxBigInt_modExp(Big({7}).get(), Big({}).get(), Big({0x03, 0xE8}).get(), &r), NVX_OK);
  EXPECT_EQ(BigHex(r), "1");
  NvxBigInt_free(r);

  // mod keeps the modulus's limb count.
  ASSERT_EQ(NvxBigInt_mod(Big({0x12, 0x34, 0x56, 0x78, 0x9a}).get(), Big({0x01, 0x00, 0x00, 0x01}).get(), &r), NVX_OK);
  EXPECT_EQ(r[0], 2);
  // 2^24 is -1 modulo 0x01000001, so the upper part 0x1234 is subtracted from the lower part
  // 0x56789a, leaving 0x566666.
  EXPECT_EQ(BigHex(r), "566666");  // 0x123456789a mod 0x01000001
  NvxBigInt_free(r);

  uint16_t zeroTop[] = {2, 5, 0};  // untrimmed: its most significant limb is 0
  // The value is 5 and not zero, yet modExp looks only at the top limb that the count names. The
  // failed call leaves r null, so there is nothing to free.
  EXPECT_EQ(NvxBigInt_modExp(Big({3}).get(), Big({3}).get(), zeroTop, &r), NVX_FAILED);
  EXPECT_EQ(NvxBigInt_modExp(Big({3}).get(), Big({3}).get(), Big({5}).get(), nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxBigInt_mod(Big({3}).get(), Big({0}).get(), &r), NVX_FAILED);
}

// Random 1280-bit moduli, bases up to a little longer than the modulus, exponent 3 (the
// page server's public exponent) in half the cases and random exponents in the rest (up
// to 256 bits, and every 50th case a full 1280 bits, to keep the test fast); a run of
// shorter numbers covers one- and two-limb moduli.
TEST(NvxBigIntTest, ModExpMatchesOpenSsl) {
  // The fixed seed makes one build replay the same cases in each run, so a case number from a
  // failure can be found again.
  std::mt19937_64 rng(20240607);
  auto randomBytes = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
  };
  BN_CTX* bnCtx = BN_CTX_new();
  BIGNUM *bnBase = BN_new(), *bnExp = BN_new(), *bnMod = BN_new(), *bnOut = BN_new();

  // The ASSERT macros need a function that returns void, and a failed one leaves only this lambda;
  // the loops below therefore ask for a fatal failure themselves.
  auto check = [&](const Bytes& base, const Bytes& exp, const Bytes& mod, int i) {
    // Each conversion overwrites the number from the case before, so the same four numbers serve
    // all cases.
    BN_bin2bn(base.data(), int(base.size()), bnBase);
    BN_bin2bn(exp.data(), int(exp.size()), bnExp);
    BN_bin2bn(mod.data(), int(mod.size()), bnMod);
    ASSERT_EQ(BN_mod_exp(bnOut, bnBase, bnExp, bnMod, bnCtx), 1);
    NvxBigInt* r = nullptr;
    ASSERT_EQ(NvxBigInt_modExp(Big(base).get(), Big(exp).get(), Big(mod).get(), &r), NVX_OK);
    EXPECT_EQ(BigHex(r), BnHex(bnOut)) << "case " << i;
    // A single limb may be zero, since that is how zero is stored; with more limbs the top one
    // must not be.
    EXPECT_TRUE(r[0] == 1 || r[r[0]] != 0) << "untrimmed result, case " << i;
    NvxBigInt_free(r);

    // The plain remainder too.
    ASSERT_EQ(BN_mod(bnOut, bnBase, bnMod, bnCtx), 1);
    ASSERT_EQ(NvxBigInt_mod(Big(base).get(), Big(mod).get(), &r), NVX_OK);
    // Compared by value: BigHex drops the leading zeros that a remainder may carry because it
    // keeps the limb count of the modulus.
    EXPECT_EQ(BigHex(r), BnHex(bnOut)) << "remainder, case " << i;
    NvxBigInt_free(r);
  };

  for (int i = 0; i < 1000; ++i) {
    Bytes mod = randomBytes(160);
    mod[0] |= 0x80;  // a full 1280-bit modulus
    // In every tenth case the base is 4 bytes longer than the modulus, so it has to be reduced
    // first.
    Bytes base = randomBytes(i % 10 == 0 ? 164 : 160);
    // Even cases use 3. The full-length exponent falls on 1, 51, 101 and so on, which are odd and
    // so reach this branch: 20 cases in 1000. The others take 1 to 32 bytes.
    Bytes exp = i % 2 == 0 ? Bytes{3} : randomBytes(i % 50 == 1 ? 160 : 1 + rng() % 32);
    check(base, exp, mod, i);
    // Leaves the loop and not the test, so the numbers at the end are still freed.
    if (HasFatalFailure()) break;
  }
  for (int i = 0; i < 300; ++i) {
    Bytes mod = randomBytes(1 + rng() % 8);
    // Sets a bit in the most significant byte, so the modulus cannot be zero and its top limb is
    // not zero either. A modulus of several bytes may still be even, and a modulus of 1, where
    // each result is 0, is possible.
    mod[0] |= 1;  // never zero
    // The base may have no bytes at all, which makes it zero. Case numbers go on from 1000 so that
    // they do not repeat those of the first loop.
    check(randomBytes(rng() % 12), randomBytes(1 + rng() % 4), mod, 1000 + i);
    if (HasFatalFailure()) break;
  }

  BN_free(bnBase);
  BN_free(bnExp);
  BN_free(bnMod);
  BN_free(bnOut);
  BN_CTX_free(bnCtx);
}

}  // namespace
