/*
 * Checks the data helpers against standard vectors, round trips and malformed text, and drives the
 * SDK's Base64 encoder sink with writes of several sizes. The table cases name their input on
 * failure, so a failing row can be found.
 */
#include "net/loading/data_zarvo.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/byte_sink.h"

namespace zarvo {
namespace {

struct Base64Case {
  const char* bytes;
  const char* text;
};

// RFC 4648, section 10.
constexpr Base64Case kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(DataZarvoTest, Base64FollowsTheStandardVectorsBothWays) {
  for (const Base64Case& c : kRfc4648) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(base64EncodedString(c.bytes), c.text);
    EXPECT_EQ(dataFromBase64String(c.text), std::string(c.bytes));
  }
}

TEST(DataZarvoTest, Base64KeepsEveryByteValueThroughARoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Steps of 37 give the lengths 0, 37, 74 and so on up to 222, whose remainders by three run 0,
  // 1, 2 in turn, so endings with no "=", two and one all occur.
  for (size_t length = 0; length <= all.size(); length += 37) {
    std::string bytes = all.substr(0, length);
    std::string text = base64EncodedString(bytes);
    // Every started group of three bytes takes four characters: 37 bytes make 13 groups and 52
    // characters.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(dataFromBase64String(text), bytes) << length;
  }
}

// The encoder keeps a group that spans two writes.
TEST(DataZarvoTest, TheEncoderSinkJoinsGroupsSplitAcrossWrites) {
  const std::string bytes = "any carnal pleasure.";
  // None of these sizes is a multiple of three, so groups straddle the write boundaries.
  for (size_t pieceLength : {1u, 2u, 4u, 5u}) {
    ByteSink* out = ByteSink_newBuffer(nullptr, 0, 0);
    ByteSink* encoder = ByteSink_newBase64Encoder(out);
    for (size_t at = 0; at < bytes.size(); at += pieceLength)
      ByteSink_write(encoder, bytes.data() + at, std::min(pieceLength, bytes.size() - at));
    // The encoder is freed before the buffer is read, since the 20 bytes leave two over and their
    // padded group has to be in the buffer first.
    ByteSink_free(encoder);
    size_t length = 0;
    char* text = static_cast<char*>(ByteSink_getBuffer(out, &length, nullptr));
    ByteSink_free(out);
    EXPECT_EQ(std::string(text, length), base64EncodedString(bytes)) << pieceLength;
    free(text);
  }
  EXPECT_EQ(base64EncodedString(bytes), "YW55IGNhcm5hbCBwbGVhc3VyZS4=");
}

// What is outside the alphabet is skipped, the first group with "=" ends the text, and a
// partial group at the end is dropped: text that is not Base64 gives what could be read.
TEST(DataZarvoTest, TextThatIsNotBase64GivesWhatCanBeReadOfIt) {
  // In "Zm=9v" the first four characters form the group holding "=", which yields "f" and ends the
  // text, so the "v" is not read; in "Zm9vY" the lone "Y" is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v!", "foo"}, {"Zm 9v", "foo"}, {"Zm=9v", "f"}, {"ä", ""}, {"Zm9v\r\n", "foo"}, {"Zm9vY", "foo"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(dataFromBase64String(text), bytes) << text;
}

TEST(DataZarvoTest, MD5FollowsTheStandardVectors) {
  // RFC 1321, appendix A.5.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) EXPECT_EQ(MD5Hash(text), digest) << text;
  // A zero byte inside is hashed, not an end (Python's hashlib on b"a\x00b").
  EXPECT_EQ(MD5Hash(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
  // A hash that stopped at the zero byte would see only "a" and give equal digests.
  EXPECT_NE(MD5Hash(std::string("a\0b", 3)), MD5Hash("a"));
}

TEST(DataZarvoTest, RandomDataHasTheLengthAskedAndDiffersBetweenCalls) {
  EXPECT_EQ(randomDataOfLength(0), std::string());
  std::optional<std::string> first = randomDataOfLength(32);
  std::optional<std::string> second = randomDataOfLength(32);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32u);
  // Two independent random draws of 256 bits coincide with a chance of 2^-256, so equality points
  // to a broken source.
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace zarvo
