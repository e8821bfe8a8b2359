#include "sdk/network/content_decoder.h"

#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// The text coded with zlib in the given window form: 15 + 16 gzip, 15 zlib, -15 raw.
std::string Coded(const std::string& text, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Gzip(const std::string& text) { return Coded(text, 15 + 16); }

// Everything the decoder gives for the coded bytes written in pieces of `piece`, read at
// most `limit` at a time; false when it reports an error.
bool DecodeAll(ContentDecoder& decoder, const std::string& coded, size_t piece, size_t limit, std::string* out) {
  for (size_t at = 0; at <= coded.size(); at += piece) {
    if (at < coded.size()) decoder.write(std::string_view(coded).substr(at, piece));
    for (;;) {
      size_t before = out->size();
      ContentDecoder::Result result = decoder.read(*out, limit);
      if (result == ContentDecoder::Result::kError) return false;
      EXPECT_LE(out->size() - before, limit);
      if (result == ContentDecoder::Result::kNeedInput) break;
    }
    if (at >= coded.size()) break;
  }
  return true;
}

TEST(ContentDecoderTest, EachCodingOfTheFieldIsUndone) {
  const std::string text = "A page of text that repeats. " + std::string(5000, 'x') + " The end.";
  struct Case {
    const char* field;
    std::string coded;
  } cases[] = {
      {"gzip", Gzip(text)},
      {"X-GZIP", Gzip(text)},
      {"deflate", Coded(text, 15)},
      {"deflate", Coded(text, -15)},  // servers that leave out the zlib header
      {" identity , gzip", Gzip(text)},
      {"deflate, gzip", Gzip(Coded(text, 15))},  // deflate applied first, gzip last
      {"gzip", Gzip(text) + "trailing bytes after the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    bool unsupported = true;
    std::unique_ptr<ContentDecoder> decoder = ContentDecoder::create(c.field, &unsupported);
    ASSERT_TRUE(decoder);
    EXPECT_FALSE(unsupported);
    for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
      std::unique_ptr<ContentDecoder> fresh = ContentDecoder::create(c.field, nullptr);
      std::string out;
      ASSERT_TRUE(DecodeAll(*fresh, c.coded, piece, 300, &out)) << "pieces of " << piece;
      EXPECT_EQ(out, text) << "pieces of " << piece;
      EXPECT_EQ(fresh->codedBytes(), c.coded.size());
      EXPECT_EQ(fresh->decodedBytes(), text.size());
      EXPECT_FALSE(fresh->pending());
    }
  }
}

TEST(ContentDecoderTest, FieldsWithoutACodingOrWithAnUnknownOne) {
  struct Case {
    const char* field;
    bool decoder;
    bool unsupported;
  } cases[] = {
      {"", false, false},
      {"identity", false, false},
      {"br", false, true},
      {"gzip, compress", false, true},
      {"gzip,gzip,gzip,gzip,gzip", true, false},
      {"gzip,gzip,gzip,gzip,gzip,gzip", false, true},  // more layers than anyone sends
  };
  for (const Case& c : cases) {
    bool unsupported = !c.unsupported;
    EXPECT_EQ(ContentDecoder::create(c.field, &unsupported) != nullptr, c.decoder) << c.field;
    EXPECT_EQ(unsupported, c.unsupported) << c.field;
  }
}

TEST(ContentDecoderTest, DataNotOfItsCodingIsAnError) {
  for (const char* field : {"gzip", "deflate"}) {
    std::unique_ptr<ContentDecoder> decoder = ContentDecoder::create(field, nullptr);
    decoder->write("\xff\xff\xff\xff this is not coded at all");
    std::string out;
    EXPECT_EQ(decoder->read(out, 1000), ContentDecoder::Result::kError) << field;
  }
}

// A few kilobytes of a bomb give no more than the reader asks for, however much they
// stand for, and the rest comes with later reads without more input.
TEST(ContentDecoderTest, AReadGivesNoMoreThanItsLimit) {
  const std::string spaces(32 << 20, ' ');
  const std::string coded = Gzip(spaces);
  ASSERT_LT(coded.size(), 64u << 10);
  std::unique_ptr<ContentDecoder> decoder = ContentDecoder::create("gzip", nullptr);
  decoder->write(coded);
  std::string out;
  ASSERT_EQ(decoder->read(out, 64 << 10), ContentDecoder::Result::kOutput);
  EXPECT_EQ(out.size(), 64u << 10);
  EXPECT_TRUE(decoder->pending());
  size_t reads = 1;
  while (decoder->pending()) {
    std::string piece;
    ContentDecoder::Result result = decoder->read(piece, 64 << 10);
    ASSERT_NE(result, ContentDecoder::Result::kError);
    ASSERT_LE(piece.size(), 64u << 10);
    out += piece;
    if (++reads > 1000) break;
  }
  EXPECT_EQ(out.size(), spaces.size());
  EXPECT_EQ(decoder->codedBytes(), coded.size());
}

}  // namespace
}  // namespace sdk
