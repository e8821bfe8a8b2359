/*
 * Runs a SpdyParser against bytes held in memory. Input goes from a ChunkFeed through read into a
 * RecordingSession, whose log lines are compared as text; output the parser queues is drained by
 * write into a Sink and compared as hex. Header blocks come from ProxyFrames, whose compressor
 * carries its state from block to block, so those frames must reach the parser in the order they
 * were built. Failure tests also check that status turns from 0 to 255.
 */
#include "kesto/protocol/spdy_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesto/protocol/gz.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/protocol/testing/kesto_test_support.h"

namespace {

using kesto_test::ChunkFeed;
using kesto_test::Hex;
using kesto_test::RecordingSession;
using kesto_test::Unhex;
using kesto_test::Unread;

// Collects what the parser writes; each call may be cut to `limit` bytes or fail with
// the next queued errno.
struct Sink {
  std::string bytes;
  size_t limit = SIZE_MAX;
  std::deque<int> errors;
  int calls = 0;

  static ssize_t Write(void* user, const void* source, size_t length) {
    auto* sink = static_cast<Sink*>(user);
    ++sink->calls;
    // Errors come before the limit and take no bytes, so the caller can offer the same bytes
    // again.
    if (!sink->errors.empty()) {
      errno = sink->errors.front();
      sink->errors.pop_front();
      return -1;
    }
    size_t n = length < sink->limit ? length : sink->limit;
    sink->bytes.append(static_cast<const char*>(source), n);
    return ssize_t(n);
  }
};

// The proxy's end of the header stream, for frames that carry header blocks.
class ProxyFrames {
 public:
  // Compresses the pairs with the shared gz_, then wraps the block in a control frame. Each call
  // advances the compressor, so a frame built but not fed would leave the parser's inflater out of
  // step.
  std::string headerFrame(uint16_t type, int32_t id, uint8_t flags,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
    Headers h;
    for (const auto& [n, v] : pairs) h.append(n, v, '\0');
    BinaryBuffer block, out;
    EXPECT_EQ(SpdyCompressHeaderBlock(h, gz_.get(), &block), 0);
    SpdyFrameWriter frame = SpdyFrameWriter::control(&out, type, flags);
    frame.u32(uint32_t(id));
    // SYN_STREAM has a second stream id and a 16-bit priority field before the block; the other
    // types have just two unused bytes.
    if (type == kSpdySynStream)
      frame.u32(1).u16(0);
    else
      frame.u16(0);
    EXPECT_TRUE(frame.unread(block).finish());
    return Unread(out);
  }
  static std::string vendor(const std::string& payload) {
    BinaryBuffer out;
    SpdyFrameWriter::control(&out, kSpdyVendor, 0).bytes(payload.data(), uint32_t(payload.size())).finish();
    return Unread(out);
  }

 private:
  // One compressor for the fixture's whole life. gtest builds a new fixture for each test, so it
  // starts afresh together with parser_.
  std::unique_ptr<GZ> gz_ = GZ::create(kGZCompress, kSpdyDictionary, sizeof(kSpdyDictionary));
};

class SpdyParserTest : public ::testing::Test {
 protected:
  // Feeds the bytes as one read; returns the read's result.
  ssize_t feed(const std::string& bytes) {
    feed_.chunks.push_back(bytes);
    return parser_->read(ChunkFeed::Read, &feed_);
  }
  // Drains the output queue. It also stops when write returns 0 or -1, since the queue would then
  // not shrink. pending(0) counts output, pending(1) input still held.
  std::string written() {
    Sink sink;
    while (parser_->pending(0) && parser_->write(Sink::Write, &sink) > 0) {
    }
    return Hex(sink.bytes);
  }

  // Declared before parser_, which is given its address: members are destroyed in reverse order,
  // so the session outlives the parser.
  RecordingSession session_;
  std::unique_ptr<SpdyParser> parser_ = SpdyParser::create(2, &session_);
  ChunkFeed feed_;
  ProxyFrames proxy_;
};

TEST_F(SpdyParserTest, OnlyVersion2MakesAParser) {
  EXPECT_EQ(SpdyParser::create(3, &session_), nullptr);
  EXPECT_EQ(SpdyParser::create(1, &session_), nullptr);
  ASSERT_NE(parser_, nullptr);
  EXPECT_EQ(parser_->status(), 0);
}

TEST_F(SpdyParserTest, ControlFramesWithoutHeaderBlocks) {
  struct Case {
    const char* name;
    std::string frame;
    std::vector<std::string> log;
    std::string output;  // hex of what the parser answers
    std::string error;   // standard error
  };
  // A data frame starts with its stream id: 00 01 23 45 is 74565, and 7f ff ff ff is the highest,
  // as a set top bit marks a control frame. The RST id is read as signed with no bit masked off,
  // so 80 00 00 01 gives -2147483647. A payload too short for its id reports -1 without failing
  // the parser.
  const Case cases[] = {
      {"even ping is answered",
       Unhex("80 02 00 06 00 00 00 04 00 00 00 02"),
       {},
       "80 02 00 06 00 00 00 04 00 00 00 02",
       ""},
      {"odd ping is a reply", Unhex("80 02 00 06 00 00 00 04 00 00 00 01"), {"ping 1"}, "", ""},
      {"short ping", Unhex("80 02 00 06 00 00 00 02 00 00"), {"ping -1"}, "", ""},
      {"rst passes only the id", Unhex("80 02 00 03 00 00 00 08 00 00 00 05 00 00 00 09"), {"rst 5"}, "", ""},
      {"rst id taken whole", Unhex("80 02 00 03 00 00 00 08 80 00 00 01 00 00 00 05"), {"rst -2147483647"}, "", ""},
      {"short rst", Unhex("80 02 00 03 00 00 00 02 00 05"), {"rst -1"}, "", ""},
      {"noop", Unhex("80 02 00 05 00 00 00 00"), {}, "", ""},
      {"settings", Unhex("80 02 00 04 00 00 00 04 00 00 00 00"), {}, "", "Got unexpected 4 packet\n"},
      {"unknown type", Unhex("80 02 00 0a 00 00 00 00"), {}, "", "Got unexpected a packet\n"},
      {"data with fin", Unhex("00 01 23 45 01 00 00 03") + "abc", {"data 74565 fin [abc]"}, "", ""},
      {"data on the highest id", Unhex("7f ff ff ff 00 00 00 00"), {"data 2147483647 []"}, "", ""},
  };
  for (const Case& c : cases) {
    // A parser and session for each case, so no bytes, log lines or failure carry over.
    RecordingSession session;
    std::unique_ptr<SpdyParser> parser = SpdyParser::create(2, &session);
    ChunkFeed feed;
    feed.chunks.push_back(c.frame);
    testing::internal::CaptureStderr();
    EXPECT_EQ(parser->read(ChunkFeed::Read, &feed), ssize_t(c.frame.size())) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error) << c.name;
    EXPECT_EQ(session.log, c.log) << c.name;
    Sink sink;
    parser->write(Sink::Write, &sink);
    EXPECT_EQ(Hex(sink.bytes), c.output) << c.name;
    EXPECT_EQ(parser->status(), 0) << c.name;
  }
}

TEST_F(SpdyParserTest, VendorFramesFromTheProxy) {
  struct Case {
    const char* name;
    std::string payload;
    std::vector<std::string> log;
  };
  // The first payload byte picks the subtype. The challenge has a 16-bit length: 3 fits, while 9
  // with three bytes left gives an empty text. The first data file has the id 00, the version 00
  // 00 00 07 and the length 00 00 00 04. Missing numbers are reported as -1, and data cut short as
  // a null buffer.
  const Case cases[] = {
      {"challenge", Unhex("06 00 03") + "xyz", {"challenge xyz"}},
      {"challenge cut short", Unhex("06 00 09") + "xyz", {"challenge "}},
      {"counters", Unhex("07 00 00 01 00 00 00 10 00"), {"counters 256 4096"}},
      {"counters with one field", Unhex("07 00 00 00 07"), {"counters 7 -1"}},
      {"counters with none", Unhex("07"), {"counters -1 -1"}},
      {"client id", Unhex("08 00 03") + "abc", {"client-id abc"}},
      {"data file", Unhex("12 00 00 00 00 07 00 00 00 04") + "rule", {"data-file 0 7 [rule]"}},
      {"data file cut short", Unhex("12 01 00 00 00 00 00 00 00 09") + "short", {"data-file 1 0 none"}},
      {"data file without fields", Unhex("12"), {"data-file -1 -1 none"}},
      {"unknown subtype", Unhex("63 01 02 03"), {}},
      {"a client subtype", Unhex("04 00 00"), {}},
      {"empty payload", "", {}},
  };
  for (const Case& c : cases) {
    RecordingSession session;
    std::unique_ptr<SpdyParser> parser = SpdyParser::create(2, &session);
    ChunkFeed feed;
    feed.chunks.push_back(ProxyFrames::vendor(c.payload));
    parser->read(ChunkFeed::Read, &feed);
    EXPECT_EQ(session.log, c.log) << c.name;
    // The parser queues no answer of its own, not even to a challenge.
    EXPECT_EQ(parser->pending(0), 0u) << c.name;
  }
}

TEST_F(SpdyParserTest, HeaderFramesCarryTheirHeaders) {
  // One statement each: the blocks must be compressed in the order they travel.
  std::string frames = proxy_.headerFrame(kSpdySynReply, 1, kSpdyFlagFin,
                                          {{"status", "200 OK"}, {"set-cookie", "a=1"}, {"set-cookie", "b=2"}});
  frames += proxy_.headerFrame(kSpdyHeaders, 3, 0, {{"status", "304"}});
  frames += proxy_.headerFrame(kSpdySynStream, 2, 0, {{"url", "http://a.test/x.css"}});
  EXPECT_EQ(feed(frames), ssize_t(frames.size()));
  ASSERT_EQ(session_.log.size(), 3u);
  // Both cookie values come back, split by the iterator.
  EXPECT_EQ(session_.log[0], "syn-reply 1 fin status=200 OK set-cookie=a=1 set-cookie=b=2");
  EXPECT_EQ(session_.log[1], "syn-reply 3 status=304");  // HEADERS is delivered as SYN_REPLY
  EXPECT_EQ(session_.log[2], "syn-stream 2 url=http://a.test/x.css");
}

TEST_F(SpdyParserTest, AFrameSplitOverReadsIsParsedWhenItsLastByteArrives) {
  std::string ping = Unhex("80 02 00 06 00 00 00 04 00 00 00 03");
  std::string data = Unhex("00 00 00 07 00 00 00 02") + "hi";
  // The first cut falls inside the 8-byte frame header and the second one byte into the payload,
  // so neither read completes the frame.
  EXPECT_EQ(feed(ping.substr(0, 3)), 3);
  EXPECT_EQ(feed(ping.substr(3, 6)), 6);
  EXPECT_TRUE(session_.log.empty());
  EXPECT_EQ(parser_->pending(1), 9u);
  // The rest of the ping and the whole next frame in one read.
  EXPECT_EQ(feed(ping.substr(9) + data), ssize_t(3 + data.size()));
  EXPECT_EQ(session_.log, (std::vector<std::string>{"ping 3", "data 7 [hi]"}));
  EXPECT_EQ(parser_->pending(1), 0u);
}

TEST_F(SpdyParserTest, ALongFrameArrivesInManyReads) {
  std::string body(50000, 'b');
  // The length field 00 c3 50 is 50000, the size of the body. With its header the frame is 50008
  // bytes, which makes 72 chunks of at most 700.
  std::string frame = Unhex("00 00 00 09 01 00 c3 50") + body;
  for (size_t at = 0; at < frame.size(); at += 700) feed_.chunks.push_back(frame.substr(at, 700));
  while (!feed_.chunks.empty()) ASSERT_GE(parser_->read(ChunkFeed::Read, &feed_), 0);
  ASSERT_EQ(session_.log.size(), 1u);
  EXPECT_EQ(session_.log[0], "data 9 fin [" + body + "]");
}

TEST_F(SpdyParserTest, AnotherVersionFailsTheParserForGood) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(feed(Unhex("80 03 00 06 00 00 00 04 00 00 00 02")), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal packet\n");
  EXPECT_EQ(parser_->status(), 255);
  int reads = feed_.reads;
  EXPECT_EQ(feed(Unhex("80 02 00 06 00 00 00 04 00 00 00 01")), -1);
  EXPECT_EQ(feed_.reads, reads);  // not even read
  Sink sink;
  // Writing fails as well, though the fault was met on input: one status covers both directions.
  EXPECT_EQ(parser_->write(Sink::Write, &sink), -1);
  EXPECT_TRUE(session_.log.empty());
}

TEST_F(SpdyParserTest, GoAwayEndsTheConnectionAndWhatFollowsIsNotHandled) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(feed(Unhex("80 02 00 07 00 00 00 04 00 00 00 00") + Unhex("80 02 00 06 00 00 00 04 00 00 00 01")), -1);
  // Unlike an illegal packet, GOAWAY prints nothing, though read fails and status is 255 in both
  // cases.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(parser_->status(), 255);
  EXPECT_TRUE(session_.log.empty());
}

TEST_F(SpdyParserTest, ACorruptHeaderBlockFailsTheParser) {
  testing::internal::CaptureStderr();
  // The length 0e is 14: four bytes of id, two unused and eight of zlib data. The compressed part
  // begins with ff, whose low bits select deflate's reserved block type, so inflate reports an
  // error.
  std::string frame = Unhex("80 02 00 02 00 00 00 0e 00 00 00 01 00 00") + Unhex("78 bb df a2 51 b2 ff ff");
  EXPECT_EQ(feed(frame), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(parser_->status(), 255);
}

TEST_F(SpdyParserTest, FramesBeforeTheEndOfTheStreamAreStillHandled) {
  feed_.chunks.push_back(Unhex("80 02 00 06 00 00 00 04 00 00 00 05"));
  feed_.ended = true;
  EXPECT_EQ(parser_->read(ChunkFeed::Read, &feed_), 12);
  // The callback returns 0 at the end of the stream, and read turns that into -1.
  EXPECT_EQ(parser_->read(ChunkFeed::Read, &feed_), -1);
  EXPECT_EQ(session_.log, (std::vector<std::string>{"ping 5"}));
}

TEST_F(SpdyParserTest, WritersQueueWholeFrames) {
  parser_->writeRstStream(7, kSpdyRstCancel);
  parser_->writePing(9);
  parser_->writeData(0x12345, kSpdyFlagFin, "xy", 2);
  // A null source is accepted with length 0; the frame is then just its 8-byte header.
  parser_->writeData(3, 0, nullptr, 0);
  EXPECT_EQ(written(),
            "80 02 00 03 00 00 00 08 00 00 00 07 00 00 00 05 "
            "80 02 00 06 00 00 00 04 00 00 00 09 "
            "00 01 23 45 01 00 00 02 78 79 "
            "00 00 00 03 00 00 00 00");
}

TEST_F(SpdyParserTest, SynStreamCarriesPriorityAndACompressedBlock) {
  Headers h;
  h.append("method", "GET", '\0');
  h.append("url", "/", '\0');
  parser_->writeSynStream(5, 0, 3, h, kSpdyFlagFin);
  Sink sink;
  parser_->write(Sink::Write, &sink);
  BinaryBuffer wire;
  wire.writeBytes(sink.bytes.data(), uint32_t(sink.bytes.size()));
  SpdyFrameHeader header = SpdyReadFrameHeader(&wire);
  EXPECT_TRUE(header.control);
  EXPECT_EQ(header.version, 2);
  EXPECT_EQ(header.type, kSpdySynStream);
  EXPECT_EQ(header.flags, kSpdyFlagFin);
  EXPECT_EQ(header.length, wire.unread());
  EXPECT_EQ(wire.readInt(4), 5u);
  EXPECT_EQ(wire.readInt(4), 0u);
  EXPECT_EQ(wire.readInt(2), 0xC000u);  // priority 3 in the top two bits
  // A new inflater can read this block because it is the first one the parser has compressed; a
  // later block would depend on those before it.
  std::unique_ptr<GZ> inflater = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  Headers back;
  ASSERT_EQ(SpdyReadHeaderBlock(&wire, inflater.get(), &back), 0);
  EXPECT_EQ(*back.get("method"), "GET");
  EXPECT_EQ(*back.get("url"), "/");
}

TEST_F(SpdyParserTest, WriteFollowsTheSystemCallConvention) {
  EXPECT_EQ(parser_->write(Sink::Write, nullptr), 0);  // nothing queued: no call
  parser_->writePing(1);
  Sink sink;
  sink.errors = {EINTR, EINTR, EAGAIN};
  EXPECT_EQ(parser_->write(Sink::Write, &sink), 0);  // EINTR retried, then EAGAIN
  EXPECT_EQ(sink.calls, 3);
  sink.limit = 5;
  // A short write ends the call: 5 of the ping's 12 bytes go out, 7 stay queued, and the next
  // write goes on from there.
  EXPECT_EQ(parser_->write(Sink::Write, &sink), 5);
  EXPECT_EQ(parser_->pending(0), 7u);
  sink.limit = SIZE_MAX;
  EXPECT_EQ(parser_->write(Sink::Write, &sink), 7);
  EXPECT_EQ(Hex(sink.bytes), "80 02 00 06 00 00 00 04 00 00 00 01");
  parser_->writePing(3);
  sink.errors = {EPIPE};
  EXPECT_EQ(parser_->write(Sink::Write, &sink), -1);
}

TEST_F(SpdyParserTest, AFrameTooLongForItsLengthFieldIsNotQueuedAndFailsTheParser) {
  // Queued first to show that dropping the oversized frame leaves earlier output in place: 8
  // header bytes and a 4-byte id are the 12 still pending.
  parser_->writePing(1);
  std::string huge(kSpdyMaxPayloadLength + 1, 'h');
  parser_->writeData(1, 0, huge.data(), uint32_t(huge.size()));
  EXPECT_EQ(parser_->status(), 255);
  EXPECT_EQ(parser_->pending(0), 12u);  // the ping, and nothing of the data frame
}

}  // namespace
