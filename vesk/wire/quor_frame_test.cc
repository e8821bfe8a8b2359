/*
 * Checks both directions of the page-server framing. FrameWriterTest plays the writer's owner: its
 * listener answers the writer's requests from queue_, Drain pulls out the resulting bytes, and
 * Parse splits them back into frames. FrameReaderTest feeds encoded frames through an in-memory
 * transport, reads the payload in pieces of a chosen size and records the headers its listener
 * hears. Both listeners are static, so the fixtures pass themselves as user data.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "vesk/testing/page_server_wire.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/quor_frame_reader.h"
#include "vesk/wire/quor_frame_writer.h"
#include "vesk/wire/testing/vesk_test_transport.h"

namespace {

using test_page_server::Deflater;
using test_page_server::EncodeFrame;
using test_page_server::EncodeMessage;

struct ParsedFrame {
  uint32_t lengthField;
  uint8_t type;
  uint8_t channel;
  std::string payload;
};

// Steps from header to header by the length field: a field of 5 takes 4 header bytes and 3 of
// payload. A last frame cut short pushes the position past the end, so the closing comparison
// catches missing bytes as well as surplus ones.
std::vector<ParsedFrame> Parse(const std::string& bytes) {
  std::vector<ParsedFrame> frames;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    uint32_t field = QuorFrame_lengthField(h);
    EXPECT_GE(field, 2u);
    frames.push_back({field, h[2], h[3], bytes.substr(at + 4, field - 2)});
    at += 4 + field - 2;
  }
  EXPECT_EQ(at, bytes.size()) << "trailing bytes";
  return frames;
}

// The i / 13 term shifts the letters every 13 bytes, so the text repeats after 169 bytes rather
// than 26. Byte 0 is 'a' while byte 26 is 'c', which lets a comparison notice pieces that were
// swapped or repeated.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 7 + i / 13) % 26);
  return s;
}

// A writer whose owner hands out a queue of messages, each either whole at once or, when
// `pieces` is set, through the write slot in pieces and a source stream.
class FrameWriterTest : public ::testing::Test {
 protected:
  struct Message {
    uint8_t type;
    uint8_t channel;
    std::string payload;
    bool viaSource = false;
  };

  void SetUp() override {
    ASSERT_EQ(QuorFrameWriter_create(&writer_), NVX_OK);
    writer_->setListener(writer_, Listener, this);
  }
  void TearDown() override {
    QuorFrameWriter_destroy(writer_);
    for (NvxStream* s : sources_) s->destroy(s, 1);
  }

  // Answers the writer's two questions. For the next message it fills in type, channel and total,
  // with either the whole payload or a length of 0; in the second case the payload follows when
  // the writer asks for a source.
  static void Listener(void*, int32_t event, int32_t, intptr_t argument, void* userData) {
    auto* self = static_cast<FrameWriterTest*>(userData);
    if (event == QUOR_WRITER_NEXT_MESSAGE) {
      auto* m = reinterpret_cast<QuorFrameMessage*>(argument);
      // Null data tells the writer that no message is waiting, which is how Drain comes to an end.
      if (self->queue_.empty()) {
        m->data = nullptr;
        return;
      }
      self->current_ = self->queue_.front();
      self->queue_.pop_front();
      m->type = self->current_.type;
      m->channel = self->current_.channel;
      m->total = uint32_t(self->current_.payload.size());
      if (self->current_.viaSource) {
        m->length = 0;  // all of it comes later
        return;
      }
      // At least one byte is allocated, so a message without payload does not depend on what a
      // zero-size allocation returns. The copy is not freed in this file; own hands it to the
      // writer.
      auto* copy = static_cast<uint8_t*>(NvxMemory_alloc(m->total ? m->total : 1));
      memcpy(copy, self->current_.payload.data(), m->total);
      m->data = copy;
      m->length = m->total;
      m->own = 1;
    } else if (event == QUOR_WRITER_NEXT_SOURCE) {
      auto* source = reinterpret_cast<QuorFrameSource*>(argument);
      std::string& rest = self->current_.payload;
      // The payload is emptied once it was handed over, so a repeated request leaves the source
      // unset.
      if (rest.empty()) return;
      // Ten bytes through the write slot, then the rest from a source stream.
      size_t direct = std::min<size_t>(10, rest.size());
      int32_t took = 0;
      ASSERT_EQ(source->writer->stream.write(&source->writer->stream, rest.data(), int32_t(direct), &took), NVX_OK);
      // Kept in a member so that the bytes outlive this call, as the stream made over them is read
      // later. Of 10000 bytes, 10 go through the write slot and 9990 through the stream; a payload
      // of 10 or fewer needs no stream.
      self->sourceBytes_ = rest.substr(direct);
      rest.clear();
      if (!self->sourceBytes_.empty()) {
        NvxStream* s = nullptr;
        ASSERT_EQ(NvxStream_createOnBuffer(&s, self->sourceBytes_.data(), int32_t(self->sourceBytes_.size())), NVX_OK);
        source->source = s;
        source->ownsSource = 1;
      }
    }
  }

  // Reads everything the writer gives, in reads of `piece` bytes.
  std::string Drain(int32_t piece = 2048) {
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
      int32_t got = 0;
      EXPECT_EQ(writer_->stream.read(&writer_->stream, buffer.data(), piece, &got), NVX_OK);
      // A successful read of zero bytes is the writer's sign that it has nothing more, and it must
      // then also report itself idle.
      if (got == 0) break;
      out.append(buffer.data(), size_t(got));
    }
    EXPECT_TRUE(QuorFrameWriter_isIdle(writer_));
    return out;
  }

  QuorFrameWriter* writer_ = nullptr;
  std::deque<Message> queue_;
  // The message being written; with viaSource its payload is what has not been handed over yet.
  Message current_;
  std::string sourceBytes_;
  std::vector<NvxStream*> sources_;
};

// The expected fields are piece sizes plus 2. With the plain chunk, 10000 bytes split into 4092,
// 4092 and 1816, giving 4094, 4094 and 1818; the encrypted chunk leaves 1828 for the last piece.
// The rows at 4092 and 4093 sit on both sides of the boundary: one full frame, then a second one
// for a single byte.
TEST_F(FrameWriterTest, MessagesAreCutAtTheChunkSizeEachPieceWithItsOwnHeader) {
  struct Row {
    uint32_t chunk;
    size_t size;
    std::vector<uint32_t> lengthFields;
  } rows[] = {
      {QUOR_FRAME_CHUNK_PLAIN, 10000, {4094, 4094, 1818}},
      {QUOR_FRAME_CHUNK_ENCRYPTED, 10000, {4088, 4088, 1830}},
      {QUOR_FRAME_CHUNK_PLAIN, 4092, {4094}},
      {QUOR_FRAME_CHUNK_PLAIN, 4093, {4094, 3}},
      {QUOR_FRAME_CHUNK_PLAIN, 0, {2}},
  };
  for (const Row& row : rows) {
    for (bool viaSource : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.chunk << "/" << row.size << (viaSource ? " via source" : ""));
      QuorFrameWriter_setChunkSize(writer_, row.chunk);
      std::string payload = Pattern(row.size);
      queue_.push_back({QUOR_CLIENT_PARAMETERS, 7, payload, viaSource});
      // Both read sizes are smaller than a full chunk, so large frames are spread over several
      // reads and the writer has to resume inside them.
      std::string bytes = Drain(viaSource ? 700 : 2048);
      std::vector<ParsedFrame> frames = Parse(bytes);
      std::vector<uint32_t> fields;
      std::string joined;
      for (const ParsedFrame& f : frames) {
        fields.push_back(f.lengthField);
        EXPECT_EQ(f.type, QUOR_CLIENT_PARAMETERS);
        EXPECT_EQ(f.channel, 7);
        joined += f.payload;
      }
      EXPECT_EQ(fields, row.lengthFields);
      EXPECT_EQ(joined, payload);
    }
  }
}

TEST_F(FrameWriterTest, AMessageWithoutPayloadIsExactlyOneHeader) {
  queue_.push_back({QUOR_CLIENT_OPEN, 1, ""});
  queue_.push_back({QUOR_CLIENT_START, 1, std::string(1, '\0')});
  // The lengths 4 and 5 are spelled out because the strings contain NUL bytes, which would
  // otherwise end them. The first header reads as length 2, type 16, channel 1; the second as
  // length 3, type 5, channel 1, followed by its one payload byte.
  EXPECT_EQ(Drain(), std::string("\x00\x02\x10\x01", 4) + std::string("\x00\x03\x05\x01\x00", 5));
}

TEST_F(FrameWriterTest, ThePreambleGoesOutBeforeTheFirstFrameAndIdleMeansNothingLeft) {
  EXPECT_TRUE(QuorFrameWriter_isIdle(writer_));
  // Raw bytes alone make the writer busy, before any message is queued.
  ASSERT_EQ(QuorFrameWriter_writeRaw(writer_, QUOR_PREAMBLE_PLAIN, 2), NVX_OK);
  EXPECT_FALSE(QuorFrameWriter_isIdle(writer_));
  queue_.push_back({QUOR_CLIENT_IDENTIFY, 3, std::string("v\0brand\0", 8)});
  std::string bytes = Drain();
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x02\x00", 2));
  // Parsing starts after the two preamble bytes, as they belong to no frame.
  std::vector<ParsedFrame> frames = Parse(bytes.substr(2));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].channel, QUOR_IDENTIFY_CHANNEL);
}

TEST_F(FrameWriterTest, FramingBeyondTheAnnouncedTotalFails) {
  queue_.push_back({QUOR_CLIENT_PARAMETERS, 2, "abc", true});
  uint8_t byte;
  int32_t got = 0;
  // The message opens with nothing framed; its source gives 3 bytes... then 2 too many.
  EXPECT_EQ(writer_->stream.read(&writer_->stream, &byte, 1, &got), NVX_OK);
  int32_t took = 0;
  // "abc" is shorter than ten bytes, so the listener wrote all of it during the first read. Two
  // more would make 5 against an announced total of 3, and the write is refused whole: took stays
  // 0.
  EXPECT_EQ(writer_->stream.write(&writer_->stream, "xy", 2, &took), NVX_FAILED);
  EXPECT_EQ(took, 0);
}

// The 100 bytes read are a small part of a 5000-byte message, so the reset happens in the middle
// of a frame. The next output has to start with the cancel message's own header, with nothing left
// over from the old payload.
TEST_F(FrameWriterTest, ResetAbandonsTheMessageAndItsOutput) {
  queue_.push_back({QUOR_CLIENT_PARAMETERS, 2, Pattern(5000), true});
  char buffer[100];
  int32_t got = 0;
  ASSERT_EQ(writer_->stream.read(&writer_->stream, buffer, sizeof(buffer), &got), NVX_OK);
  EXPECT_FALSE(QuorFrameWriter_isIdle(writer_));
  QuorFrameWriter_reset(writer_);
  EXPECT_TRUE(QuorFrameWriter_isIdle(writer_));
  queue_.push_back({QUOR_CLIENT_CANCEL, 2, ""});
  EXPECT_EQ(Drain(), std::string("\x00\x02\x06\x02", 4));
}

// ---- Reader ----

class FrameReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QuorFrameReader_create(&reader_, transport_.transport()), NVX_OK);
    reader_->setListener(reader_, Listener, this);
  }
  void TearDown() override { QuorFrameReader_destroy(reader_); }
  // A new reader over a transport holding only these bytes.
  void Restart(const std::string& wire) {
    // A new reader is needed rather than a reset, which would keep the inflater's stream from the
    // previous row. The transport's readLimit and the recorded headers are left as they are.
    QuorFrameReader_destroy(reader_);
    transport_.input = wire;
    transport_.position = 0;
    ASSERT_EQ(QuorFrameReader_create(&reader_, transport_.transport()), NVX_OK);
    reader_->setListener(reader_, Listener, this);
  }

  static void Listener(void*, int32_t event, int32_t type, intptr_t channel, void* userData) {
    auto* self = static_cast<FrameReaderTest*>(userData);
    EXPECT_EQ(event, QUOR_READER_HEADER_EVENT);
    self->headers_.push_back({uint8_t(type), uint8_t(channel)});
  }

  int Read(std::string* out, int32_t n) {
    std::string buffer(size_t(n), '\0');
    // Starting from -1 shows that the reader sets the count on every path, failures included.
    int32_t got = -1;
    int status = reader_->stream.read(&reader_->stream, buffer.data(), n, &got);
    EXPECT_GE(got, 0);
    out->append(buffer.data(), size_t(got));
    return status;
  }

  // Reads until the reader would block or ends, `piece` bytes at a time.
  std::string ReadAll(int32_t piece) {
    std::string out;
    for (int guard = 0; guard < 100000; guard++) {
      int status = Read(&out, piece);
      // A would-block alone does not end the loop, because the reader also returns it after a
      // frame that gave nothing. It counts as the end once the transport's input is used up; the
      // guard bounds the loop if that point is not reached.
      if (status == NVX_WOULD_BLOCK && transport_.position == transport_.input.size()) break;
      if ((status != NVX_OK && status != NVX_WOULD_BLOCK) || QuorFrameReader_atEnd(reader_)) break;
    }
    return out;
  }

  vesk_test::MemoryTransport transport_;
  QuorFrameReader* reader_ = nullptr;
  std::vector<std::pair<uint8_t, uint8_t>> headers_;
};

TEST_F(FrameReaderTest, AReadOfDocumentDataStopsAtTheEndOfItsFrame) {
  transport_.feed(EncodeFrame(QUOR_SERVER_DATA, 1, "first") + EncodeFrame(QUOR_SERVER_DATA, 1, "second"));
  std::string out;
  EXPECT_EQ(Read(&out, 100), NVX_OK);
  EXPECT_EQ(out, "first");
  // The frame still answers as complete, since the reader clears it at the start of the next read.
  EXPECT_TRUE(QuorFrameReader_frameComplete(reader_));
  out.clear();
  EXPECT_EQ(Read(&out, 100), NVX_OK);
  EXPECT_EQ(out, "second");
}

TEST_F(FrameReaderTest, OtherPayloadsRunOnIntoTheNextFrames) {
  // The 18 characters travel as pieces of 5, 5, 5 and 3, and one read joins them. Running out of
  // input after the last piece is no failure, because bytes were already delivered.
  transport_.feed(EncodeMessage(QUOR_SERVER_FETCH, 2, "http://a.example/x", 5));
  std::string out;
  EXPECT_EQ(Read(&out, 100), NVX_OK);
  EXPECT_EQ(out, "http://a.example/x");
}

TEST_F(FrameReaderTest, AReadWithNothingThereWouldBlockAndTheEndOfTheStreamIsZero) {
  std::string out;
  EXPECT_EQ(Read(&out, 10), NVX_WOULD_BLOCK);
  transport_.feed(EncodeFrame(QUOR_SERVER_DATA, 0, "x"));
  transport_.ended = true;
  EXPECT_EQ(Read(&out, 10), NVX_OK);
  EXPECT_EQ(out, "x");
  // The first read past the data passes on the transport's closed status; the one after it reports
  // the end with NVX_OK and no bytes.
  EXPECT_EQ(Read(&out, 10), NVX_CLOSED);
  EXPECT_EQ(Read(&out, 10), NVX_OK);
  EXPECT_TRUE(QuorFrameReader_atEnd(reader_)) << "a closed transport ends the data";
}

TEST_F(FrameReaderTest, HeadersWithoutPayloadAreConsumedAndReportedOnTheWayToTheNextData) {
  transport_.feed(EncodeFrame(QUOR_SERVER_RESPONSE, 4, "") + EncodeFrame(8, 4, "") +
                  EncodeFrame(QUOR_SERVER_DATA, 4, "doc") + EncodeFrame(QUOR_SERVER_END, 4, ""));
  EXPECT_EQ(QuorFrameReader_readNextHeader(reader_), NVX_OK);
  ASSERT_TRUE(QuorFrameReader_headerComplete(reader_));
  EXPECT_EQ(QuorFrameReader_type(reader_), QUOR_SERVER_DATA);
  EXPECT_EQ(QuorFrameReader_payloadLength(reader_), 3u);
  // The two empty frames were consumed on the way, yet the listener heard both in wire order
  // before the data header.
  std::vector<std::pair<uint8_t, uint8_t>> expected = {{9, 4}, {8, 4}, {10, 4}};
  EXPECT_EQ(headers_, expected);
  std::string out;
  EXPECT_EQ(Read(&out, 3), NVX_OK);
  EXPECT_EQ(out, "doc");
  // The end frame has no payload, so it is consumed like the others and the search goes on until
  // the transport has nothing left. The status is therefore a would-block although the end was
  // reported.
  EXPECT_EQ(QuorFrameReader_readNextHeader(reader_), NVX_WOULD_BLOCK);
  EXPECT_EQ(headers_.back(), std::make_pair(uint8_t(QUOR_SERVER_END), uint8_t(4)));
}

TEST_F(FrameReaderTest, DocumentsArriveWholeHoweverTheBytesAndReadsAreCut) {
  std::string document = Pattern(9000);
  // One deflater compresses all nine pieces, so later frames continue the stream of the earlier
  // ones and must be inflated in order.
  Deflater deflater;
  std::string deflated;
  for (size_t at = 0; at < document.size(); at += 1000)
    deflated += EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, deflater.compress(document.substr(at, 1000)));
  // A readLimit of 1 splits headers and payloads at every byte. Pieces of 7 do not divide the
  // 300-byte frames (42 reads and 6 bytes left), and pieces of 33 make each 1000-byte deflated
  // frame span many reads.
  struct Row {
    const char* name;
    std::string wire;
    size_t readLimit;
    int32_t piece;
  } rows[] = {
      {"plain", EncodeMessage(QUOR_SERVER_DATA, 1, document, 4092), SIZE_MAX, 1024},
      {"plain, one byte at a time", EncodeMessage(QUOR_SERVER_DATA, 1, document, 4092), 1, 1024},
      {"type 15", EncodeMessage(QUOR_SERVER_DATA_OTHER, 1, document, 300), SIZE_MAX, 7},
      {"deflated", deflated, SIZE_MAX, 1024},
      {"deflated, one byte at a time", deflated, 1, 1024},
      {"deflated, small reads", deflated, SIZE_MAX, 33},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart(row.wire);
    transport_.readLimit = row.readLimit;
    EXPECT_EQ(ReadAll(row.piece), document);
  }
}

TEST_F(FrameReaderTest, AResetFrameStartsANewDeflateStream) {
  // Two deflaters give two independent streams, as a server would send after a type 17 frame.
  Deflater first, second;
  transport_.feed(EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, first.compress("one document")) +
                  EncodeFrame(QUOR_SERVER_INFLATE_RESET, 1, "") +
                  EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, second.compress("another one")));
  std::string out;
  EXPECT_EQ(Read(&out, 100), NVX_OK);
  EXPECT_EQ(out, "one document");
  out.clear();
  // As the connection reads: past frames without payload to the next data header first.
  EXPECT_EQ(QuorFrameReader_readNextHeader(reader_), NVX_OK);
  EXPECT_EQ(QuorFrameReader_type(reader_), QUOR_SERVER_DATA_DEFLATED);
  EXPECT_EQ(Read(&out, 100), NVX_OK);
  EXPECT_EQ(out, "another one") << "inflated without the first stream's history";
}

TEST_F(FrameReaderTest, ADeflatedFrameLargerThanTheReadIsCompleteOnlyOnceAllOfItWasDelivered) {
  Deflater deflater;
  std::string document(1000, 'z');
  transport_.feed(EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, deflater.compress(document)) +
                  EncodeFrame(QUOR_SERVER_DATA, 1, "tail"));
  std::string out;
  while (out.size() < document.size()) {
    // While part of the document is still missing, the frame must not count as complete, although
    // its few compressed bytes have all arrived by the first read.
    EXPECT_FALSE(QuorFrameReader_frameComplete(reader_) && !out.empty());
    ASSERT_EQ(Read(&out, 300), NVX_OK);
  }
  EXPECT_EQ(out, document);
  // The last piece may have filled the read exactly; the frame then ends with a read
  // that finds the inflater empty.
  std::string tail;
  while (tail.empty()) {
    int status = Read(&tail, 300);
    ASSERT_TRUE(status == NVX_OK || status == NVX_WOULD_BLOCK);
  }
  EXPECT_EQ(tail, "tail");
}

// Each row must fail on the first read with nothing delivered. The first payload is one byte over
// the limit, the second header has a length field of 1, and the third starts with 0xff, whose low
// bits select deflate's reserved block type.
TEST_F(FrameReaderTest, MalformedFramesFailTheReadInsteadOfStallingTheChannel) {
  struct Row {
    const char* name;
    std::string wire;
  } rows[] = {
      {"compressed payload beyond the input buffer",
       EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, std::string(QUOR_COMPRESSED_PAYLOAD_MAX + 1, 'x'))},
      {"length field below 2", std::string("\x00\x01\x0a\x01", 4)},
      {"corrupt deflate data", EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, std::string("\xff\xff\xff\xff", 4))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart(row.wire);
    std::string out;
    EXPECT_EQ(Read(&out, 100), NVX_FAILED);
    EXPECT_EQ(out, "");
  }
  // The largest allowed compressed payload is read.
  std::string stored;  // a stored block: header, length, its complement, the bytes
  // The stored block spends 5 bytes on its header, length and complement, so 1019 bytes of content
  // make a payload of exactly 1024. The length 0x03FB is written low byte first as FB 03, its
  // complement as 04 FC.
  uint16_t n = QUOR_COMPRESSED_PAYLOAD_MAX - 5;
  stored += char(0x00);
  stored += char(n & 0xFF);
  stored += char(n >> 8);
  stored += char(~n & 0xFF);
  stored += char((~n >> 8) & 0xFF);
  stored += std::string(n, 'q');
  Restart(EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, stored));
  EXPECT_EQ(ReadAll(4096), std::string(n, 'q'));
}

}  // namespace
