/*
 * Checks the digests of three known messages, each hashed once whole and once byte by byte.
 */
#include "sdk/security/digest.h"

#include <string>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// Lowercase hex, high four bits first: 0xba gives 11 and then 10, so "ba".
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

TEST(Sha256Test, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  // One object computes all six digests, so state left over from an earlier message would show up
  // as a wrong digest later. For the empty text, update gets length 0 and the byte loop makes no
  // call.
  Sha256 sha;
  for (const Case& c : cases) {
    uint8_t digest[kSha256DigestLength];
    sha.update(c.text.data(), c.text.size());
    ASSERT_TRUE(sha.finish(digest));
    EXPECT_EQ(Hex(digest, sizeof digest), c.digest) << c.text;

    // The same bytes given one at a time: finish started the object over.
    for (char ch : c.text) sha.update(&ch, 1);
    ASSERT_TRUE(sha.finish(digest));
    EXPECT_EQ(Hex(digest, sizeof digest), c.digest) << c.text;
  }
}

}  // namespace
}  // namespace sdk
