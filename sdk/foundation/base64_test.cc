/*
 * Checks the encoder against known texts and the four decoding rules against one shared table, in
 * which a row gives the result expected under each rule. The same table then drives the piecewise
 * decoder, whose joined output must equal the kSkipOthers column. A last test holds the rules to
 * the contract of the buffer form: measure on null, and leave a buffer that is too short
 * untouched.
 */
#include "sdk/foundation/base64.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// Kept by hand: a rule added to the enum is missed by the loops over this array until it is listed
// here too.
constexpr Base64Rule kRules[] = {Base64Rule::kStrict, Base64Rule::kLenient, Base64Rule::kUpToPadding,
                                 Base64Rule::kSkipOthers};

// The texts are fully padded with their unused bits zero, the one form on which the four rules
// agree.
TEST(Base64Test, EncodesWithPaddingAndRoundTripsEveryRule) {
  struct Row {
    std::string bytes, text;
  } rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"\xFB\xFF", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Base64Encode(r.bytes), r.text) << r.text;
    EXPECT_EQ(Base64EncodedLength(r.bytes.size()), r.text.size());
    for (Base64Rule rule : kRules) EXPECT_EQ(Base64Decode(rule, r.text), r.bytes) << r.text << " " << int(rule);
  }
}

// The decoded bytes of each text under each rule; nullopt where the rule refuses it.
struct DecodeRow {
  const char* why;
  // A std::string rather than a pointer, so that a row can hold a NUL by giving its length.
  std::string text;
  std::optional<std::string> strict, lenient, upToPadding, skipOthers;
};

// Take "TW=u": the last character is no "=", so kStrict and kLenient strip nothing and refuse the
// "=" left inside. kUpToPadding reads "TW", 12 bits, and gives the one whole byte "M". kSkipOthers
// gives the same byte, since the "=" stands third in its group.
const DecodeRow kDecodeRows[] = {
    {"empty", "", "", "", "", ""},
    {"missing padding", "Zg", std::nullopt, "f", "f", ""},
    {"one padding of two", "Zg=", std::nullopt, "f", "f", ""},
    {"extra padding", "Zg===", std::nullopt, "f", "f", "f"},
    {"padding only", "====", std::nullopt, "", "", ""},
    {"a lone character", "Z", std::nullopt, "", "", ""},
    {"a partial group after whole ones", "Zm9vY", std::nullopt, "foo", "foo", "foo"},
    {"text after the padding", "TW=u", std::nullopt, std::nullopt, "M", "M"},
    {"padding inside a group", "Zm=v", std::nullopt, std::nullopt, "f", "f"},
    {"padding first in a group", "Zm9v=Zm9", std::nullopt, std::nullopt, "foo", "foo"},
    {"padding before the last group", "Zg==Zm9v", std::nullopt, std::nullopt, "f", "f"},
    {"trailing white space", "Zm9v \r\n\t\v", std::nullopt, "foo", std::nullopt, "foo"},
    {"white space after the padding", "Zg==\n", std::nullopt, "f", "f", "f"},
    {"a trailing 0xFF byte", "Zm9v\xFF", std::nullopt, "foo", std::nullopt, "foo"},
    {"a trailing form feed", "Zm9v\f", std::nullopt, std::nullopt, std::nullopt, "foo"},
    {"leading white space", " Zm9v", std::nullopt, std::nullopt, std::nullopt, "foo"},
    {"white space inside a group", "Zm 9v", std::nullopt, std::nullopt, std::nullopt, "foo"},
    {"lines broken inside groups", "Zm9vY\r\nmFy", std::nullopt, std::nullopt, std::nullopt, "foobar"},
    {"the URL-safe alphabet", "-_8=", std::nullopt, std::nullopt, std::nullopt, ""},
    {"URL-safe characters among standard ones", "Zm-9v_", std::nullopt, std::nullopt, std::nullopt, "foo"},
    {"a character outside the alphabet", "Zm9*", std::nullopt, std::nullopt, std::nullopt, ""},
    {"trailing garbage", "Zm9v!?", std::nullopt, std::nullopt, std::nullopt, "foo"},
    {"unused bits set before \"==\"", "Zh==", std::nullopt, "f", "f", "f"},
    {"unused bits set before \"=\"", "Zm9=", std::nullopt, "fo", "fo", "fo"},
    {"a NUL byte", std::string("Zm9v\0", 5), std::nullopt, std::nullopt, std::nullopt, "foo"},
    {"a non-ASCII character", "Zm9v\xC3\xA4", std::nullopt, std::nullopt, std::nullopt, "foo"},
};

TEST(Base64Test, EachRuleTakesTheTextsItNames) {
  for (const DecodeRow& r : kDecodeRows) {
    EXPECT_EQ(Base64Decode(Base64Rule::kStrict, r.text), r.strict) << r.why;
    EXPECT_EQ(Base64Decode(Base64Rule::kLenient, r.text), r.lenient) << r.why;
    EXPECT_EQ(Base64Decode(Base64Rule::kUpToPadding, r.text), r.upToPadding) << r.why;
    EXPECT_EQ(Base64Decode(Base64Rule::kSkipOthers, r.text), r.skipOthers) << r.why;
  }
}

// Text that arrives in pieces decodes as it would whole, however it is cut, and nothing
// after the group that ended it counts.
TEST(Base64Test, SkipOthersInPiecesDecodesAsTheWholeText) {
  for (const DecodeRow& r : kDecodeRows) {
    // Lengths below 4 make groups span calls; 4 and 5 also let four characters be taken at once,
    // and 5 leaves one over for the next call.
    for (size_t pieceLength = 1; pieceLength <= 5; ++pieceLength) {
      Base64SkipOthersState state{};
      std::string decoded;
      for (size_t at = 0; at < r.text.size(); at += pieceLength) {
        size_t n = std::min(pieceLength, r.text.size() - at);
        // Sized for the longest piece, as the decoder is given no capacity to check.
        uint8_t out[Base64SkipOthersMaxDecoded(5)];
        size_t written = Base64DecodeSkipOthers(&state, reinterpret_cast<const uint8_t*>(r.text.data()) + at, n, out);
        // Holds the bound for the actual piece: one character may complete a group and give 3
        // bytes, and the bound for n = 1 is 0 + 3.
        ASSERT_LE(written, Base64SkipOthersMaxDecoded(n));
        decoded.append(reinterpret_cast<char*>(out), written);
      }
      EXPECT_EQ(decoded, r.skipOthers) << r.why << " in pieces of " << pieceLength;
    }
  }
  Base64SkipOthersState state{};
  uint8_t out[Base64SkipOthersMaxDecoded(8)];
  // "Zm8=" gives two bytes and ends the text, so the "Zm9v" behind it in the same piece adds
  // nothing.
  EXPECT_EQ(Base64DecodeSkipOthers(&state, reinterpret_cast<const uint8_t*>("Zm8=Zm9v"), 8, out), 2u);
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(Base64DecodeSkipOthers(&state, reinterpret_cast<const uint8_t*>("Zm9v"), 4, out), 0u);
}

TEST(Base64Test, DecodersMeasureWithoutOutAndWriteNothingWithoutRoom) {
  for (Base64Rule rule : kRules) {
    EXPECT_EQ(Base64Decode(rule, "Zm9vYg==", nullptr, 0), 4);
    // One byte short of the four needed; the 0xAA fill would show a write.
    uint8_t small[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(Base64Decode(rule, "Zm9vYg==", small, sizeof small), 4);
    EXPECT_EQ(small[0], 0xAA);
    // Skipping "*" leaves a partial group of three, which is dropped, hence length 0 and not a
    // refusal.
    EXPECT_EQ(Base64Decode(rule, "Zm9*", small, sizeof small), rule == Base64Rule::kSkipOthers ? 0 : -1);
    EXPECT_EQ(small[0], 0xAA);
  }
}

}  // namespace
}  // namespace sdk
