// The client's vendor messages: each writer's bytes against the layouts, and the proxy's
// reading of them back into fields.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesto/protocol/kesto_vendor_format.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/protocol/spdy_parser.h"
#include "kesto/protocol/testing/kesto_test_support.h"
#include "kesto/testing/test_proxy_messages.h"

namespace {

using kesto_test::Hex;
using kesto_test::RecordingSession;
using kesto_test::Unhex;

// Runs the client's vendor writers on a real parser, compares the payload bytes with hex spelled
// out by hand, and has the test proxy decode those same bytes. VendorPayload drains the parser's
// output and strips the checked frame header. Describe flattens a decoded message into one line,
// so a table row can hold the expected fields as text; its order is fixed (lists, strings,
// numbers, versions) whatever the wire order, so subtype 13 shows its string before its numbers.
// The remaining tests cover the handshake, an overlong list and payloads the proxy must refuse.
std::string Describe(const TestProxyMessage& m) {
  std::string out = "subtype " + std::to_string(m.subtype);
  for (const auto& list : m.lists) {
    // The word is put out for an empty list too, which tells "subtype 0 list" (a list with no
    // items) from "subtype 12" (no list at all).
    out += " list";
    for (uint32_t v : list) out += " " + std::to_string(v);
  }
  for (const std::string& s : m.strings) out += " str:" + s;
  for (uint32_t n : m.numbers) out += " n:" + std::to_string(n);
  for (const KestoDataFileVersion& v : m.versions)
    out += " file:" + std::to_string(v.fileId) + "@" + std::to_string(v.version);
  return out;
}

// The payload of the one vendor frame a writer queued, after checking its frame header.
std::string VendorPayload(const std::function<void(SpdyParser&)>& write) {
  RecordingSession session;
  std::unique_ptr<SpdyParser> parser = SpdyParser::create(2, &session);
  write(*parser);
  std::string bytes;
  // The callback takes all it is offered, so this one write drains the output. When nothing was
  // queued, write returns 0 without calling it and bytes stays empty.
  parser->write(
      [](void* user, const void* source, size_t length) -> ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(source), length);
        return ssize_t(length);
      },
      &bytes);
  // The smallest vendor frame is the 8-byte header and the subtype byte.
  EXPECT_GE(bytes.size(), 9u);
  // EXPECT_GE records a failure and carries on, so without this return the length bytes below
  // would be read past the end.
  if (bytes.size() < 8) return std::string();
  // The casts to uint8_t matter where char is signed: a byte 0xff would otherwise widen to
  // 0xffffffff and spoil the sum. A payload of 327678 bytes has the length bytes 04 ff fe.
  uint32_t length = uint32_t(uint8_t(bytes[5])) << 16 | uint32_t(uint8_t(bytes[6])) << 8 | uint8_t(bytes[7]);
  EXPECT_EQ(Hex(bytes.substr(0, 5)), "80 02 ff fe 00");  // version 2, type 0xFFFE, flags 0
  // This also catches a writer that queues two frames, since bytes holds the whole output and
  // length covers just the first frame.
  EXPECT_EQ(length, bytes.size() - 8);
  return bytes.substr(8);
}

TEST(KestoVendorTest, ClientMessagesMatchTheirLayouts) {
  static const uint32_t kAdded[] = {0xA, 0xB};
  // The full cache sync row passes this list as well, and its expected payload ends after the
  // added ids: a reset sends no removed list.
  static const uint32_t kRemoved[] = {0xC};
  static const int32_t kExpired[] = {2, 4};
  static const int32_t kRejected[] = {6};
  static const KestoDataFileVersion kVersions[] = {{kKestoDataFileRules, 7}, {kKestoDataFileProbeURL, 0}};
  static const std::string kList[] = {"a", "bc"};
  std::string answer;
  // The 32 bytes run from 0 to 31 and so begin with a NUL; a writer or reader that treated the
  // answer as a C string would lose all of it.
  for (int i = 0; i < 32; ++i) answer += char(i);
  struct Row {
    const char* name;
    std::function<void(SpdyParser&)> write;
    // A std::string rather than a literal, because the challenge row builds its hex from answer.
    std::string payload;  // hex, from the layout
    std::string fields;   // as the proxy reads them
  };
  // An empty string or list still sends its length or count, as in the rows for subtype 2 and the
  // empty full sync. Subtype 13 differs: a second number of 0 is left out altogether, so its
  // payload is four bytes shorter than the one with 9.
  const Row rows[] = {
      {"full cache sync", [](SpdyParser& p) { p.writeCacheSync(true, kAdded, 2, kRemoved, 1); },
       "00 00 00 00 02 00 00 00 0a 00 00 00 0b", "subtype 0 list 10 11"},
      {"empty full cache sync", [](SpdyParser& p) { p.writeCacheSync(true, nullptr, 0, nullptr, 0); }, "00 00 00 00 00",
       "subtype 0 list"},
      {"delta cache sync", [](SpdyParser& p) { p.writeCacheSync(false, kAdded, 2, kRemoved, 1); },
       "01 00 00 00 02 00 00 00 0a 00 00 00 0b 00 00 00 01 00 00 00 0c", "subtype 1 list 10 11 list 12"},
      {"subtype 2", [](SpdyParser& p) { p.writeSubtype2("ab", ""); }, "02 00 02 61 62 00 00", "subtype 2 str:ab str:"},
      {"expired pushes", [](SpdyParser& p) { p.writeExpiredPushes(kExpired, 2); },
       "03 00 00 00 02 00 00 00 02 00 00 00 04", "subtype 3 list 2 4"},
      {"challenge answer", [&](SpdyParser& p) { p.writeChallengeAnswer(answer.data(), 32); }, "05 00 20 " + Hex(answer),
       "subtype 5 str:" + answer},
      {"image quality", [](SpdyParser& p) { p.writeImageQuality(3); }, "09 03", "subtype 9 n:3"},
      {"rejected push", [](SpdyParser& p) { p.writeRejectedPushes(kRejected, 1); }, "0a 00 00 00 01 00 00 00 06",
       "subtype 10 list 6"},
      {"subtype 11", [](SpdyParser& p) { p.writeSubtype11("x", kList, 2); }, "0b 00 01 78 02 00 01 61 00 02 62 63",
       "subtype 11 str:x str:a str:bc"},
      {"clear cookies", [](SpdyParser& p) { p.writeClearCookies(); }, "0c", "subtype 12"},
      {"subtype 13 without its second number", [](SpdyParser& p) { p.writeSubtype13(1, "t", 5, 0); },
       "0d 01 00 01 74 00 00 00 05", "subtype 13 str:t n:1 n:5"},
      {"subtype 13 with its second number", [](SpdyParser& p) { p.writeSubtype13(1, "t", 5, 9); },
       "0d 01 00 01 74 00 00 00 05 00 00 00 09", "subtype 13 str:t n:1 n:5 n:9"},
      {"features", [](SpdyParser& p) { p.writeFeatures(2, 0, 6); }, "0e 00 02 00 00 00 00 00 06",
       "subtype 14 n:2 n:0 n:6"},
      {"data-file versions", [](SpdyParser& p) { p.writeDataFileVersions(kVersions, 2); },
       "11 00 02 00 00 00 00 07 01 00 00 00 00", "subtype 17 file:0@7 file:1@0"},
      {"cookies refused", [](SpdyParser& p) { p.writeCookieMode(1); }, "17 01", "subtype 23 n:1"},
      {"bare subtype", [](SpdyParser& p) { p.writeSubtypeOnly(42); }, "2a", "subtype 42"},
  };
  for (const Row& row : rows) {
    std::string payload = VendorPayload(row.write);
    // Bytes and fields are checked separately, so a mistake shared by writer and decoder still
    // shows against the hex.
    EXPECT_EQ(Hex(payload), row.payload) << row.name;
    TestProxyMessage m;
    EXPECT_TRUE(TestProxyDecodeClientMessage(payload, &m)) << row.name;
    EXPECT_EQ(Describe(m), row.fields) << row.name;
  }
}

TEST(KestoVendorTest, HandshakeLayout) {
  KestoHandshake h;
  h.clientId = "c";
  // The explicit length 2 keeps the leading NUL, which the plain literal constructor would take as
  // the end.
  h.userId = std::string("\x00\xff", 2);
  const char* strings[] = {"z", "i", "m", "a", "p"};
  for (int i = 0; i < kKestoClientStringCount; ++i) h.clientStrings[i] = strings[i];
  // With mcc left empty and mnc set, the two cannot change places unnoticed: the bytes must be 00
  // 00, then 00 02 30 35, then 00 00 for the empty dataKey.
  h.mnc = "05";
  std::string withoutPairs = VendorPayload([&](SpdyParser& p) { p.writeHandshake(h); });
  EXPECT_EQ(Hex(withoutPairs),
            "04 00 01 63 00 02 00 ff 00 01 7a 00 01 69 00 01 6d 00 01 61 00 01 70 "
            "00 00 00 02 30 35 00 00");

  // The pairs are a pure suffix: without them not even a zero count is sent, so the second payload
  // is the first one plus 00 02 and the two pairs.
  h.hasPairs = true;
  h.pairs = {{"language", "en"}, {"cookie", ""}};
  std::string withPairs = VendorPayload([&](SpdyParser& p) { p.writeHandshake(h); });
  EXPECT_EQ(Hex(withPairs),
            Hex(withoutPairs) + " 00 02 00 08 " + Hex("language") + " 00 02 65 6e 00 06 " + Hex("cookie") + " 00 00");

  TestProxyMessage m;
  ASSERT_TRUE(TestProxyDecodeClientMessage(withPairs, &m));
  EXPECT_EQ(m.handshake.clientId, "c");
  EXPECT_EQ(m.handshake.userId, h.userId);
  EXPECT_EQ(m.handshake.clientStrings[3], "a");
  EXPECT_EQ(m.handshake.mcc, "");
  EXPECT_EQ(m.handshake.mnc, "05");
  EXPECT_TRUE(m.handshake.hasPairs);
  EXPECT_EQ(m.handshake.pairs, h.pairs);
}

TEST(KestoVendorTest, ListsLongerThanTheirCountFieldAreCut) {
  std::vector<KestoDataFileVersion> versions(70000, {1, 2});
  std::string payload = VendorPayload([&](SpdyParser& p) { p.writeDataFileVersions(versions.data(), 70000); });
  // One subtype byte, a two-byte count and 65535 items of five bytes (u8 file id, u32 version)
  // make 327678. A count that wrapped instead of being capped would read 11 70, since 70000 -
  // 65536 = 4464.
  EXPECT_EQ(payload.size(), 3u + 65535u * 5u);
  EXPECT_EQ(Hex(payload.substr(0, 3)), "11 ff ff");
}

TEST(KestoVendorTest, TheProxyRefusesMalformedClientMessages) {
  const char* payloads[] = {
      "",                            // no subtype
      "00 00 00 00 02 00 00 00 0a",  // list of two with one value
      "00 ff ff ff ff",              // a count the payload cannot hold
      "01 00 00 00 00",              // delta without its removed list
      "09",                          // image quality without its level
      "0e 00 02 00 00 00 00",        // features cut short
      "11 00 02 00 00 00 00 07",     // one of two versions
      "0c 00",                       // clear cookies with a byte after it
      "04 00 01 63",                 // handshake cut short
      "0b 00 01 78 05 00 01 61",     // subtype 11: five strings announced, one there
  };
  // Both directions of mismatch are refused: payloads that end before their fields do, and one
  // with a byte left over.
  for (const char* hex : payloads) {
    TestProxyMessage m;
    EXPECT_FALSE(TestProxyDecodeClientMessage(Unhex(hex), &m)) << hex;
  }
}

}  // namespace
