/*
 * Checks the frame reader and writers, the header-block codec and the cookie normalizer against
 * bytes spelled out in hex. Unhex turns the spelled bytes into strings, and ClientBlock compresses
 * header blocks with zlib directly, so the decoder is tested against something other than its own
 * encoder. Malformed blocks each meet a new codec, while the context test keeps its codecs from
 * block to block, because there the order of blocks matters.
 */
#include "kesto/testing/test_proxy_frames.h"

#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Spaces are skipped wherever a pair could start, so "80 02" gives two bytes. A lone digit at the
// end is dropped, because a pair needs i + 1 to be inside the string.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A header block as a client compresses it: the plain block deflated by a fresh zlib
// stream primed with the dictionary, flushed to a byte boundary.
std::string ClientBlock(const std::string& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kSpdyDictionary), sizeof kSpdyDictionary), Z_OK);
  // The 64 spare bytes cover the zlib header, the dictionary id and the flush marker, so one
  // deflate call is enough for the short blocks used here.
  std::string out(plain.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  // A sync flush and not Z_FINISH: all the input comes out, but the stream gets no end marker,
  // just as a connection's stream stays open for its next block.
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

TEST(TestProxyFramesTest, FramesAreReadWhenWholeAndWrittenBigEndian) {
  struct Row {
    const char* name;
    const char* hex;
    size_t used;  // 0: not whole yet
    bool control;
    uint16_t version, type;
    uint32_t streamId;
    uint8_t flags;
    const char* payload;
  } rows[] = {
      {"control frame", "80 02 00 01 01 00 00 02 aa bb", 10, true, 2, 1, 0, 1, "aa bb"},
      {"vendor frame with a frame after it", "80 02 ff fe 00 00 00 01 07 00 00", 9, true, 2, 0xfffe, 0, 0, "07"},
      {"other version", "80 03 00 06 00 00 00 00", 8, true, 3, 6, 0, 0, ""},
      {"data frame, 31-bit id", "7f ff 00 01 01 00 00 01 5a", 9, false, 0, 0, 0x7fff0001, 1, "5a"},
      {"header cut short", "80 02 00 01 01 00 00", 0, false, 0, 0, 0, 0, ""},
      {"payload cut short", "00 00 00 01 00 00 01 00 ff", 0, false, 0, 0, 0, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = Unhex(row.hex);
    TestProxyFrame frame;
    // The size covers header and payload but not what follows. The vendor row has 11 bytes and
    // declares a payload of one, so 8 + 1 = 9 are used and the last two stay for the next frame.
    ASSERT_EQ(TestProxyReadFrame(bytes, &frame), row.used);
    if (!row.used) continue;
    EXPECT_EQ(frame.control, row.control);
    EXPECT_EQ(frame.version, row.version);
    EXPECT_EQ(frame.type, row.type);
    EXPECT_EQ(frame.streamId, row.streamId);
    EXPECT_EQ(frame.flags, row.flags);
    EXPECT_EQ(std::string(frame.payload), Unhex(row.payload));
  }

  // After version 2 and type 3 come a flags byte of 00 and the 24-bit length 00 00 08, the size of
  // the two u32 values of the payload.
  EXPECT_EQ(TestProxyControlFrame(kSpdyRstStream, 0, Unhex("00 00 00 05 00 00 00 03")).value_or(""),
            Unhex("80 02 00 03 00 00 00 08 00 00 00 05 00 00 00 03"));
  EXPECT_EQ(TestProxyDataFrame(0x10203, kSpdyFlagFin, "ab").value_or(""), Unhex("00 01 02 03 01 00 00 02 61 62"));
  EXPECT_FALSE(TestProxyDataFrame(0x80000001u, 0, ""));  // no room for the top bit
  // One byte over the limit is refused, not cut short.
  EXPECT_FALSE(TestProxyControlFrame(kSpdyVendor, 0, std::string(kSpdyMaxPayloadLength + 1, 'x')));
}

// The cookie value is built with an explicit length because a plain literal would end at its NUL:
// 3 + 1 + 3 = 7 bytes, which matches the 00 07 before it.
TEST(TestProxyFramesTest, HeaderBlocksFollowTheDictionaryAndTheConnectionsContext) {
  // Two names, the second carrying two values joined by NUL.
  std::string plain = Unhex("00 02 00 03") + "url" + Unhex("00 02") + "/a" + Unhex("00 06") + "cookie" +
                      Unhex("00 07") + std::string("a=1\0b=2", 7);
  TestProxyHeaderCodec proxy;
  ASSERT_TRUE(proxy.ok());
  std::optional<TestProxyHeaderList> got = proxy.decode(ClientBlock(plain));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (TestProxyHeaderList{{"url", "/a"}, {"cookie", "a=1"}, {"cookie", "b=2"}}));

  // What the proxy writes, another connection end reads back, repeated names joined again;
  // the second block needs the first one's context.
  TestProxyHeaderCodec writer, reader, stranger;
  TestProxyHeaderList reply = {
      {"status", "200 OK"}, {"set-cookie", "x=1"}, {"version", "HTTP/1.1"}, {"set-cookie", "y=2"}};
  std::optional<std::string> first = writer.encode(reply);
  std::optional<std::string> second = writer.encode(reply);
  ASSERT_TRUE(first && second);
  // The joined name keeps its first place, so y=2 moves up beside x=1 and version comes last,
  // although the list given to encode had version between them.
  EXPECT_EQ(reader.decode(*first).value_or(TestProxyHeaderList()),
            (TestProxyHeaderList{
                {"status", "200 OK"}, {"set-cookie", "x=1"}, {"set-cookie", "y=2"}, {"version", "HTTP/1.1"}}));
  EXPECT_TRUE(reader.decode(*second));
  EXPECT_FALSE(stranger.decode(*second));
}

TEST(TestProxyFramesTest, MalformedHeaderBlocksAreRefused) {
  struct Row {
    const char* name;
    std::string block;
  } rows[] = {
      {"count beyond the pairs", ClientBlock(Unhex("00 02 00 01 61 00 01 62"))},
      {"value longer than the block", ClientBlock(Unhex("00 01 00 01 61 00 0a 62 63 64 65"))},
      {"bytes after the last pair", ClientBlock(Unhex("00 01 00 01 61 00 01 62 ff"))},
      {"not zlib", Unhex("01 02 03 04 05 06")},
      {"empty", ""},
  };
  // A new codec for each row, so that a refusal cannot come from what an earlier row left in the
  // zlib stream.
  for (const Row& row : rows) {
    TestProxyHeaderCodec codec;
    EXPECT_FALSE(codec.decode(row.block)) << row.name;
  }
  TestProxyHeaderCodec codec;
  // 0x10000 bytes are one more than a u16 length can express.
  EXPECT_FALSE(codec.encode({{"x", std::string(0x10000, 'v')}}));
}

TEST(TestProxyFramesTest, CookiesAreNormalizedForThePushStamp) {
  struct Row {
    const char* text;
    const char* normalized;
  } rows[] = {
      {"b=2; a=1", "a=1;b=2"},
      {"a = 1;b=2", "a=1;b=2"},
      {" a=1 ;\tflag ; a=3", "a=3;flag="},
      {"a=x=y;;  ;", "a=x=y"},
      {"", ""},
  };
  // The third row shows several rules at once: blanks around a pair go, the later a=3 replaces
  // a=1, and the bare name flag gains an equals sign.
  for (const Row& row : rows) EXPECT_EQ(TestProxyNormalizeCookies(row.text), row.normalized) << row.text;
}

}  // namespace
