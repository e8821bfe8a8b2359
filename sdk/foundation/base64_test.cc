#include "sdk/foundation/base64.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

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
    EXPECT_EQ(Base64DecodeStrict(r.text), r.bytes) << r.text;
    EXPECT_EQ(Base64DecodeLenient(r.text), r.bytes) << r.text;
    uint8_t out[8];
    ASSERT_EQ(Base64DecodeUpToPadding(r.text, out, sizeof out), int64_t(r.bytes.size())) << r.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), r.bytes.size()), r.bytes);
  }
}

// The decoded bytes of each text under each rule; nullopt where the rule refuses it.
struct DecodeRow {
  const char* why;
  std::string text;
  std::optional<std::string> strict, lenient, upToPadding;
};

const DecodeRow kDecodeRows[] = {
    {"missing padding", "Zg", std::nullopt, "f", "f"},
    {"one padding of two", "Zg=", std::nullopt, "f", "f"},
    {"extra padding", "Zg===", std::nullopt, "f", "f"},
    {"padding only", "====", std::nullopt, "", ""},
    {"a lone character", "Z", std::nullopt, "", ""},
    {"text after the padding", "TW=u", std::nullopt, std::nullopt, "M"},
    {"padding inside a group", "Zm=v", std::nullopt, std::nullopt, "f"},
    {"padding before the last group", "Zg==Zm9v", std::nullopt, std::nullopt, "f"},
    {"trailing white space", "Zm9v \r\n\t\v", std::nullopt, "foo", std::nullopt},
    {"white space after the padding", "Zg==\n", std::nullopt, "f", "f"},
    {"a trailing 0xFF byte", "Zm9v\xFF", std::nullopt, "foo", std::nullopt},
    {"a trailing form feed", "Zm9v\f", std::nullopt, std::nullopt, std::nullopt},
    {"leading white space", " Zm9v", std::nullopt, std::nullopt, std::nullopt},
    {"white space inside", "Zm 9v", std::nullopt, std::nullopt, std::nullopt},
    {"the URL-safe alphabet", "-_8=", std::nullopt, std::nullopt, std::nullopt},
    {"a character outside the alphabet", "Zm9*", std::nullopt, std::nullopt, std::nullopt},
    {"unused bits set before \"==\"", "Zh==", std::nullopt, "f", "f"},
    {"unused bits set before \"=\"", "Zm9=", std::nullopt, "fo", "fo"},
    {"a NUL byte", std::string("Zm9v\0", 5), std::nullopt, std::nullopt, std::nullopt},
};

TEST(Base64Test, EachRuleTakesTheTextsItNames) {
  for (const DecodeRow& r : kDecodeRows) {
    EXPECT_EQ(Base64DecodeStrict(r.text), r.strict) << r.why;
    EXPECT_EQ(Base64DecodeLenient(r.text), r.lenient) << r.why;
    uint8_t out[8];
    int64_t n = Base64DecodeUpToPadding(r.text, out, sizeof out);
    std::optional<std::string> upToPadding;
    if (n >= 0) upToPadding = std::string(reinterpret_cast<char*>(out), size_t(n));
    EXPECT_EQ(upToPadding, r.upToPadding) << r.why;
  }
}

TEST(Base64Test, DecodersMeasureWithoutOutAndWriteNothingWithoutRoom) {
  using Decoder = int64_t (*)(std::string_view, uint8_t*, size_t);
  for (Decoder decode : {static_cast<Decoder>(Base64DecodeStrict), static_cast<Decoder>(Base64DecodeLenient),
                         static_cast<Decoder>(Base64DecodeUpToPadding)}) {
    EXPECT_EQ(decode("Zm9vYg==", nullptr, 0), 4);
    uint8_t small[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(decode("Zm9vYg==", small, sizeof small), 4);
    EXPECT_EQ(small[0], 0xAA);
    EXPECT_EQ(decode("Zm9*", small, sizeof small), -1);
    EXPECT_EQ(small[0], 0xAA);
  }
}

}  // namespace
}  // namespace sdk
