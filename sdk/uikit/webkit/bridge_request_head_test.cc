/*
 * Checks the request head parser and the two questions asked of a parsed head. One test runs a
 * table of whole, partial and malformed heads through the parser; the other builds inputs around
 * the size bounds, then checks field lookup, body length and connection reuse. The parser's `why`
 * is used to tell which bound was hit, since both give kTooLong.
 */
#include "sdk/uikit/webkit/bridge_request_head.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

TEST(BridgeRequestHeadTest, Heads) {
  // The first case takes 30 + 14 + 10 + 2 = 56 bytes, so "BODY" must stay unconsumed. One entry is
  // replaced by its index after the table, so a case inserted before it means changing that index
  // too.
  struct Case {
    std::string bytes;
    BridgeHeadStatus status;
    size_t consumed;  // kComplete only
    std::string method, target;
    size_t fields;
  } cases[] = {
      {"GET http://a.test/x HTTP/1.1\r\nHost: a.test\r\nX-A:  b \r\n\r\nBODY", BridgeHeadStatus::kComplete, 56, "GET",
       "http://a.test/x", 2},
      {"CONNECT a.test:443 HTTP/1.1\n\n", BridgeHeadStatus::kComplete, 29, "CONNECT", "a.test:443", 0},
      {"GET http://a.test/ HTTP/1.1\r\nHost: a", BridgeHeadStatus::kIncomplete, 0, "", "", 0},
      {"", BridgeHeadStatus::kIncomplete, 0, "", "", 0},
      {"GET http://a.test/ HTTP/2\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"GET  http://a.test/ HTTP/1.1\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"G(T http://a.test/ HTTP/1.1\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"GET http://a.test/ HTTP/1.1\r\nHost : a\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"GET http://a.test/ HTTP/1.1\r\nA: b\r\n c\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"GET http://a.test/ HTTP/1.1\r\nNo colon\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"GET http://a.test/ HTTP/1.1\r\nA: b\0c\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
      {"\r\n\r\n", BridgeHeadStatus::kBad, 0, "", "", 0},
  };
  // A NUL inside a field: the literal above stops at it, so build that one by hand.
  cases[10].bytes = std::string("GET http://a.test/ HTTP/1.1\r\nA: b\0c\r\n\r\n", 39);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    BridgeRequestHead head;
    size_t consumed = 0;
    std::string why;
    ASSERT_EQ(ParseBridgeRequestHead(c.bytes, &head, &consumed, &why), c.status) << why;
    // A refusal has to come with a reason.
    if (c.status == BridgeHeadStatus::kBad) {
      EXPECT_FALSE(why.empty());
    }
    // The parser writes `head` and `consumed` only for a complete head, so there is nothing to
    // compare otherwise.
    if (c.status != BridgeHeadStatus::kComplete) continue;
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(head.method, c.method);
    EXPECT_EQ(head.target, c.target);
    EXPECT_EQ(head.fields.size(), c.fields);
  }
}

TEST(BridgeRequestHeadTest, LimitsAndFields) {
  std::string many = "GET http://a.test/ HTTP/1.1\r\n";
  // The loop includes kMaxFields itself, which makes 129 fields, one more than the parser takes.
  for (size_t i = 0; i <= BridgeRequestHead::kMaxFields; i++) many += "A" + std::to_string(i) + ": v\r\n";
  BridgeRequestHead head;
  size_t consumed;
  std::string why;
  EXPECT_EQ(ParseBridgeRequestHead(many + "\r\n", &head, &consumed, &why), BridgeHeadStatus::kBad);
  // The request line is short and complete here, so only the bound on the whole head can stop this
  // one.
  std::string endless = "GET http://a.test/ HTTP/1.1\r\nA: " + std::string(BridgeRequestHead::kMaxHeadBytes, 'x');
  EXPECT_EQ(ParseBridgeRequestHead(endless, &head, &consumed, &why), BridgeHeadStatus::kTooLong);
  EXPECT_EQ(why, "request head too long");

  // A head with an address far longer than any that loads is read whole (so that its
  // address can be named); a request line past its own bound is not.
  std::string target = "http://a.test/?q=" + std::string(70 * 1024, 'a');
  // The address appears twice, at about 70 KiB each, which is well within both bounds.
  std::string longLine =
      "GET " + target + " HTTP/1.1\r\nX-Zarvo-Page: 4\r\nX-Zarvo-Main-Document: " + target + "\r\n\r\n";
  ASSERT_EQ(ParseBridgeRequestHead(longLine, &head, &consumed, &why), BridgeHeadStatus::kComplete) << why;
  EXPECT_EQ(head.target, target);
  EXPECT_EQ(head.field("X-Zarvo-Page"), "4");
  EXPECT_EQ(consumed, longLine.size());
  // The cut at 60 KiB falls inside the request line, before any LF and under the line's bound, so
  // the parser must ask for more.
  EXPECT_EQ(ParseBridgeRequestHead(longLine.substr(0, 60 * 1024), &head, &consumed, &why),
            BridgeHeadStatus::kIncomplete);
  // The first kMaxRequestLineBytes hold no LF, so this fails on the line's bound before the head's
  // is considered.
  std::string endlessLine = "GET http://a.test/?q=" + std::string(BridgeRequestHead::kMaxRequestLineBytes, 'a');
  EXPECT_EQ(ParseBridgeRequestHead(endlessLine, &head, &consumed, &why), BridgeHeadStatus::kTooLong);
  EXPECT_EQ(why, "request line too long");

  // HTTP/1.0 closes by default, so keepsAlive() can be true only through the Connection field. The
  // two Content-Length fields agree and differ in case, so they count as one length.
  ASSERT_EQ(ParseBridgeRequestHead("POST http://a.test/ HTTP/1.0\r\ncontent-length: 5\r\nConnection: Keep-Alive\r\n"
                                   "Content-Length: 5\r\n\r\n",
                                   &head, &consumed, &why),
            BridgeHeadStatus::kComplete);
  EXPECT_EQ(head.field("CONTENT-LENGTH"), "5");
  EXPECT_FALSE(head.field("Cookie"));
  EXPECT_TRUE(head.keepsAlive());
  EXPECT_EQ(BridgeRequestBodyLength(head, 100), 5u);
  // The announced 5 bytes exceed a limit of 4.
  EXPECT_FALSE(BridgeRequestBodyLength(head, 4));

  // The lengths cover none, valid, conflicting, non-digit, oversized and encoded bodies. The
  // 20-digit value is refused by its digit count before any arithmetic. Only the last row closes
  // the connection, as HTTP/1.1 stays open by default.
  struct {
    std::string fields;
    std::optional<size_t> length;
    bool keepsAlive;
  } bodies[] = {
      {"", 0, true},
      {"Content-Length: 12\r\n", 12, true},
      {"Content-Length: 1\r\nContent-Length: 2\r\n", std::nullopt, true},
      {"Content-Length: -1\r\n", std::nullopt, true},
      {"Content-Length: 99999999999999999999\r\n", std::nullopt, true},
      {"Transfer-Encoding: chunked\r\n", std::nullopt, true},
      {"Connection: upgrade, close\r\n", 0, false},
  };
  // Every row must parse as a complete head, even those with an unusable length: the parser does
  // not judge Content-Length, BridgeRequestBodyLength does.
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.fields);
    ASSERT_EQ(ParseBridgeRequestHead("PUT http://a.test/ HTTP/1.1\r\n" + b.fields + "\r\n", &head, &consumed, &why),
              BridgeHeadStatus::kComplete);
    EXPECT_EQ(BridgeRequestBodyLength(head, 1000), b.length);
    EXPECT_EQ(head.keepsAlive(), b.keepsAlive);
  }
}

}  // namespace
}  // namespace sdk
