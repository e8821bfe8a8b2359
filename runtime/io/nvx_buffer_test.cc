/*
 * Tests the buffer and bit writer through their public functions, mostly as tables of inputs and
 * expected contents. Buffers come from Make and are freed by a smart pointer, and Bytes turns
 * their contents into a string for comparison. The stream helpers run against a scripted stream
 * whose steps fix how many bytes each call may move and which status it returns, which makes short
 * transfers and failures repeatable. Bit writer tests flush before comparing wherever bits may
 * still be pending.
 */
#include "runtime/io/nvx_buffer.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"

namespace {

// Built from the explicit length, so zero bytes inside the data take part in comparisons.
std::string Bytes(const NvxBuffer* b) {
  return std::string(reinterpret_cast<char*>(NvxBuffer_data(b)), NvxBuffer_length(b));
}

struct BufferDeleter {
  void operator()(NvxBuffer* b) const { NvxBuffer_destroy(b); }
};
using BufferPtr = std::unique_ptr<NvxBuffer, BufferDeleter>;

// Content longer than the capacity is allowed: the append grows the buffer, and as no growth step
// is set yet, to exactly the content's size. Make(4, "abcdef") has capacity 6.
BufferPtr Make(uint32_t capacity, const std::string& content = "") {
  NvxBuffer* b = nullptr;
  EXPECT_EQ(NvxBuffer_create(&b, capacity), NVX_OK);
  if (!content.empty()) {
    EXPECT_EQ(NvxBuffer_append(b, content.data(), content.size()), NVX_OK);
  }
  return BufferPtr(b);
}

TEST(NvxBufferTest, AppendGrowsByTheGrowthStep) {
  BufferPtr b = Make(4, "abcd");
  NvxBuffer_setGrowth(b.get(), 256);
  ASSERT_EQ(NvxBuffer_append(b.get(), "e", 1), NVX_OK);
  // The step is added to the size needed (5), not to the old capacity.
  EXPECT_EQ(NvxBuffer_capacity(b.get()), 4u + 1 + 256);
  EXPECT_EQ(Bytes(b.get()), "abcde");
  EXPECT_EQ(NvxBuffer_append(b.get(), nullptr, 1), NVX_INVALID_ARGUMENT);
  // Null is accepted as the source only when there is nothing to copy.
  EXPECT_EQ(NvxBuffer_append(b.get(), nullptr, 0), NVX_OK);
}

TEST(NvxBufferTest, FixedBufferRefusesToGrowAndStaysUnchanged) {
  BufferPtr b = Make(4, "abc");
  NvxBuffer_setFlags(b.get(), NVX_BUFFER_FIXED);
  // Needs 5 bytes where 4 exist; the refusal comes before any copying, so not even the "d" that
  // would fit is written.
  EXPECT_EQ(NvxBuffer_append(b.get(), "de", 2), NVX_FAILED);
  EXPECT_EQ(Bytes(b.get()), "abc");
  EXPECT_EQ(NvxBuffer_capacity(b.get()), 4u);
  EXPECT_EQ(NvxBuffer_reserve(b.get(), 5), NVX_FAILED);
  EXPECT_EQ(NvxBuffer_reserve(b.get(), 4), NVX_OK);
  EXPECT_EQ(NvxBuffer_resize(b.get(), 8), NVX_FAILED);
  // Shrinking a fixed buffer reports success but changes nothing, which is why "abc" survives and
  // a fourth byte still fits afterwards.
  EXPECT_EQ(NvxBuffer_resize(b.get(), 2), NVX_OK);
  EXPECT_EQ(Bytes(b.get()), "abc");
  EXPECT_EQ(NvxBuffer_append(b.get(), "d", 1), NVX_OK);
  EXPECT_EQ(Bytes(b.get()), "abcd");
}

TEST(NvxBufferTest, ReserveNeverShrinksOrTruncates) {
  BufferPtr b = Make(64, "0123456789");
  NvxBuffer_setGrowth(b.get(), 8);
  ASSERT_EQ(NvxBuffer_setMark(b.get(), 6), 1);
  // Covers sizes below the mark, between mark and length, and equal to the capacity; none may
  // touch the storage, the contents or the mark.
  for (uint32_t n : {0u, 3u, 9u, 64u}) {
    ASSERT_EQ(NvxBuffer_reserve(b.get(), n), NVX_OK);
    EXPECT_EQ(NvxBuffer_capacity(b.get()), 64u) << n;
    EXPECT_EQ(Bytes(b.get()), "0123456789") << n;
    EXPECT_EQ(NvxBuffer_mark(b.get()), 6u) << n;
  }
  ASSERT_EQ(NvxBuffer_reserve(b.get(), 65), NVX_OK);
  // One byte over the capacity triggers growth, and the step of 8 is added: 65 + 8 = 73.
  EXPECT_EQ(NvxBuffer_capacity(b.get()), 65u + 8);
  ASSERT_EQ(NvxBuffer_resize(b.get(), 4), NVX_OK);  // an explicit resize does cut
  EXPECT_EQ(Bytes(b.get()), "0123");
  // The mark was 6 and is cut to the new length of 4.
  EXPECT_EQ(NvxBuffer_mark(b.get()), 4u);
}

TEST(NvxBufferTest, ConsumeMarksAndLength) {
  BufferPtr b = Make(16, "hello world");
  // The mark may equal the length (11), meaning everything has been read, but may not pass it.
  // Success is 1 for the mark setters, whereas 1 from setLength and advanceLength below means
  // refusal.
  EXPECT_EQ(NvxBuffer_setMark(b.get(), 12), 0);
  EXPECT_EQ(NvxBuffer_setMark(b.get(), 11), 1);
  EXPECT_EQ(NvxBuffer_advanceMark(b.get(), 1), 0);
  EXPECT_EQ(NvxBuffer_consume(b.get(), 12), NVX_FAILED);
  // The mark stood at 11, beyond the 5 bytes that remain, so it has to be cleared along with the
  // move.
  ASSERT_EQ(NvxBuffer_consume(b.get(), 6), NVX_OK);
  EXPECT_EQ(Bytes(b.get()), "world");
  EXPECT_EQ(NvxBuffer_mark(b.get()), 0u);
  ASSERT_EQ(NvxBuffer_consume(b.get(), 5), NVX_OK);
  EXPECT_EQ(NvxBuffer_length(b.get()), 0u);
  EXPECT_EQ(NvxBuffer_mark(b.get()), 0u);
  EXPECT_EQ(NvxBuffer_setLength(b.get(), 17), 1);
  EXPECT_EQ(NvxBuffer_setLength(b.get(), 16), 0);
  EXPECT_EQ(NvxBuffer_advanceLength(b.get(), 1), 1);
  EXPECT_EQ(NvxBuffer_freeSpace(b.get()), 0u);
  // An offset is valid only if it names an existing byte, so the length itself, 16, is not.
  EXPECT_FALSE(NvxBuffer_isValidOffset(b.get(), 16));
  EXPECT_TRUE(NvxBuffer_isValidOffset(b.get(), 15));
}

TEST(NvxBufferTest, WriteAtAndAppendOnly) {
  BufferPtr b = Make(4, "abcdef");
  ASSERT_EQ(NvxBuffer_writeAt(b.get(), 1, "XY", 2), NVX_OK);
  EXPECT_EQ(Bytes(b.get()), "aXYdef");
  // The data ends at 6, so bytes 6 and 7 are zeroed and the length becomes 9.
  ASSERT_EQ(NvxBuffer_writeAt(b.get(), 8, "Z", 1), NVX_OK);
  EXPECT_EQ(Bytes(b.get()), std::string("aXYdef\0\0Z", 9));
  NvxBuffer_setFlags(b.get(), NVX_BUFFER_APPEND_ONLY);
  EXPECT_EQ(NvxBuffer_writeAt(b.get(), 0, "q", 1), NVX_FAILED);
  // An empty write is let through whatever its offset, even on an append-only buffer.
  EXPECT_EQ(NvxBuffer_writeAt(b.get(), 0, "q", 0), NVX_OK);
  EXPECT_EQ(NvxBuffer_writeAt(b.get(), 9, "q", 1), NVX_OK);
  EXPECT_EQ(NvxBuffer_move(b.get(), 0, 1, 3), NVX_FAILED);
  // Allowed because source and target are equal and 4 + 6 reaches the length of 10; the data stays
  // as it is.
  EXPECT_EQ(NvxBuffer_move(b.get(), 4, 4, 6), NVX_OK);
  EXPECT_EQ(Bytes(b.get()).size(), 10u);
}

// The rows separate the cases that decide the final length. In the second, bytes 0 and 1 keep
// their old values because the gap lies inside the old data. In the third, "234" overwrites "567"
// and the range neither starts at 0 nor ends at the length, so the length stays 10. In the last,
// the start is clamped to 10 and n to 0, leaving an empty tail moved to 0, so the length becomes
// 0.
TEST(NvxBufferTest, MoveTable) {
  struct Row {
    std::string before;
    uint32_t from, to, n;
    std::string after;
  };
  const Row rows[] = {
      {"0123456789", 4, 0, 6, "456789"},         // the tail to the front
      {"0123456789", 0, 2, 10, "010123456789"},  // from 0: a gap at the front
      {"0123456789", 2, 5, 3, "0123423489"},     // inside the data: length kept
      // clang-format off
      {"0123456789", 8, 12, 2, std::string("0123456789\0\0" "89", 14)},  // gap zeroed
      // clang-format on
      {"0123456789", 20, 0, 5, ""},  // from past the end: nothing moves
  };
  for (const Row& r : rows) {
    BufferPtr b = Make(4, r.before);
    // A nonzero mark to begin with, so that the check for 0 afterwards proves the move cleared it.
    ASSERT_EQ(NvxBuffer_setMark(b.get(), 3), 1);
    ASSERT_EQ(NvxBuffer_move(b.get(), r.from, r.to, r.n), NVX_OK) << r.before;
    EXPECT_EQ(Bytes(b.get()), r.after) << r.from << "->" << r.to;
    EXPECT_EQ(NvxBuffer_mark(b.get()), 0u);
  }
}

// A scripted stream: each read or write takes the next step's byte limit and status.
struct Step {
  // An upper limit; the call may move fewer if the caller asks for less or, on a read, the source
  // runs out.
  int32_t bytes;
  int status;
};
struct ScriptedStream {
  // Must remain the first member: the callbacks get a pointer to it and cast that back to the
  // whole ScriptedStream.
  NvxStream base;
  std::deque<Step> steps;
  std::string source;  // what reads deliver
  std::string sink;    // what writes took
};
int ScriptRead(NvxStream* s, void* buffer, int32_t n, int32_t* out) {
  auto* ss = reinterpret_cast<ScriptedStream*>(s);
  // An exhausted script acts as a 0-byte success, which ends the fill loop instead of running
  // forever.
  if (ss->steps.empty()) {
    *out = 0;
    return NVX_OK;
  }
  Step step = ss->steps.front();
  ss->steps.pop_front();
  int32_t take = std::min<int32_t>({n, step.bytes, int32_t(ss->source.size())});
  std::memcpy(buffer, ss->source.data(), take);
  ss->source.erase(0, take);
  *out = take;
  // The status is returned along with the bytes moved, so a step can deliver data and fail in the
  // same call.
  return step.status;
}
int ScriptWrite(NvxStream* s, const void* bytes, int32_t n, int32_t* out) {
  auto* ss = reinterpret_cast<ScriptedStream*>(s);
  if (ss->steps.empty()) {
    *out = 0;
    return NVX_OK;
  }
  Step step = ss->steps.front();
  ss->steps.pop_front();
  int32_t take = std::min(n, step.bytes);
  ss->sink.append(static_cast<const char*>(bytes), take);
  *out = take;
  return step.status;
}
ScriptedStream MakeStream(std::string source, std::deque<Step> steps) {
  ScriptedStream s{};
  s.base.read = ScriptRead;
  s.base.write = ScriptWrite;
  s.source = std::move(source);
  s.steps = std::move(steps);
  return s;
}

// Each row ends the fill loop in a different way. "until full" reads 3 + 3 + 2 bytes, the last
// request being cut to the free space, and its fourth step is not used. "max caps the total" reads
// 3 + 2. In the last row the byte that arrives with the error still counts, giving 3.
TEST(NvxBufferTest, FillFromStream) {
  struct Row {
    const char* name;
    uint32_t capacity, max;
    std::deque<Step> steps;
    int status;
    uint32_t count;
  };
  const Row rows[] = {
      {"until full", 8, 100, {{3, 0}, {3, 0}, {3, 0}, {3, 0}}, NVX_OK, 8},
      {"max caps the total", 8, 5, {{3, 0}, {3, 0}, {3, 0}}, NVX_OK, 5},
      {"zero-byte read ends", 8, 100, {{2, 0}, {0, 0}, {3, 0}}, NVX_OK, 2},
      {"would block after bytes is success", 8, 100, {{2, 0}, {0, NVX_WOULD_BLOCK}}, NVX_OK, 2},
      {"would block at once", 8, 100, {{0, NVX_WOULD_BLOCK}}, NVX_WOULD_BLOCK, 0},
      {"other failures are returned", 8, 100, {{2, 0}, {1, NVX_SOCKET_ERROR}}, NVX_SOCKET_ERROR, 3},
  };
  for (const Row& r : rows) {
    BufferPtr b = Make(r.capacity);
    ScriptedStream s = MakeStream("abcdefghijklmnop", r.steps);
    // Starts at a value that no row expects, so a count left unwritten would show up.
    uint32_t count = 99;
    EXPECT_EQ(NvxBuffer_fillFromStream(b.get(), &s.base, r.max, &count), r.status) << r.name;
    EXPECT_EQ(count, r.count) << r.name;
    EXPECT_EQ(Bytes(b.get()), std::string("abcdefghijklmnop", r.count)) << r.name;
  }
}

TEST(NvxBufferTest, FillIntoANonEmptyBufferReadsNothing) {
  BufferPtr b = Make(8, "x");
  ScriptedStream s = MakeStream("abc", {{3, 0}});
  uint32_t count = 99;
  EXPECT_EQ(NvxBuffer_fillFromStream(b.get(), &s.base, 100, &count), NVX_OK);
  EXPECT_EQ(count, 0u);
  // The single step is still queued, which shows that the stream's read was not called at all.
  EXPECT_EQ(s.steps.size(), 1u);
}

// Covers the same ways of ending for writes. With the mark at 2, two writes of 3 take "cdefgh" and
// the third step stays unused. With max 4 the second write is offered only 1 byte. The mark must
// advance by exactly the bytes taken, also when the drain ends in an error.
TEST(NvxBufferTest, DrainToStream) {
  struct Row {
    const char* name;
    uint32_t mark, max;
    std::deque<Step> steps;
    int status;
    const char* written;
  };
  const Row rows[] = {
      {"all from the mark", 2, 100, {{3, 0}, {3, 0}, {3, 0}}, NVX_OK, "cdefgh"},
      {"max caps", 0, 4, {{3, 0}, {3, 0}}, NVX_OK, "abcd"},
      {"zero-byte write stops", 0, 100, {{3, 0}, {0, 0}}, NVX_OK, "abc"},
      {"would block after bytes", 0, 100, {{3, 0}, {0, NVX_WOULD_BLOCK}}, NVX_OK, "abc"},
      {"would block at once", 0, 100, {{0, NVX_WOULD_BLOCK}}, NVX_WOULD_BLOCK, ""},
      {"closed", 0, 100, {{2, 0}, {0, NVX_CLOSED}}, NVX_CLOSED, "ab"},
  };
  for (const Row& r : rows) {
    BufferPtr b = Make(8, "abcdefgh");
    ASSERT_EQ(NvxBuffer_setMark(b.get(), r.mark), 1);
    ScriptedStream s = MakeStream("", r.steps);
    uint32_t count = 99;
    EXPECT_EQ(NvxBuffer_drainToStream(b.get(), &s.base, r.max, &count), r.status) << r.name;
    EXPECT_EQ(s.sink, r.written) << r.name;
    EXPECT_EQ(count, strlen(r.written)) << r.name;
    EXPECT_EQ(NvxBuffer_mark(b.get()), r.mark + strlen(r.written)) << r.name;
  }
}

struct BitWriterDeleter {
  void operator()(NvxBitWriter* w) const { NvxBitWriter_destroy(w); }
};

// Sees only bytes that have reached the buffer, so pending bits need a flush first.
std::vector<uint8_t> Written(NvxBitWriter* w) {
  return std::vector<uint8_t>(NvxBitWriter_data(w), NvxBitWriter_data(w) + NvxBitWriter_length(w));
}

// Rows run from single partial bytes to fields that cross the 32-bit word. The 4-bit then 32-bit
// row splits the second field into 28 and 4 bits. The 3 + 29 + 3 row fills the word exactly, so
// the last field first pushes out FF FF FF FF and its 101 is then padded to A0. The empty row
// checks that a flush with nothing pending adds no byte.
TEST(NvxBitWriterTest, WritesMostSignificantBitFirst) {
  struct Field {
    uint32_t value, bits;
  };
  struct Row {
    std::vector<Field> fields;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {{{0b101, 3}}, {0xA0}},
      {{{0xABC, 12}}, {0xAB, 0xC0}},
      {{{0xFFFFFFFF, 4}}, {0xF0}},  // only the low n bits count
      {{{1, 1}, {0, 1}, {0x3F, 6}}, {0xBF}},
      {{{0x12345678, 32}}, {0x12, 0x34, 0x56, 0x78}},
      {{{0x12345678, 32}, {0x9, 4}}, {0x12, 0x34, 0x56, 0x78, 0x90}},
      {{{0x1, 4}, {0x23456789, 32}}, {0x12, 0x34, 0x56, 0x78, 0x90}},
      {{{0x7, 3}, {0x1FFFFFFF, 29}, {0x5, 3}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xA0}},
      {{}, {}},
  };
  for (const Row& r : rows) {
    NvxBitWriter* raw = nullptr;
    // A capacity of 2 makes the longer rows grow the buffer while writing.
    ASSERT_EQ(NvxBitWriter_create(&raw, 2), NVX_OK);
    std::unique_ptr<NvxBitWriter, BitWriterDeleter> w(raw);
    for (const Field& f : r.fields) ASSERT_EQ(NvxBitWriter_writeBits(raw, f.value, f.bits), NVX_OK);
    ASSERT_EQ(NvxBitWriter_flush(raw), NVX_OK);
    EXPECT_EQ(Written(raw), r.bytes);
  }
}

TEST(NvxBitWriterTest, BytesAlignedAndUnaligned) {
  NvxBitWriter* w = nullptr;
  // Starts without storage, so the first bytes written also cover growth from nothing.
  ASSERT_EQ(NvxBitWriter_create(&w, 0), NVX_OK);
  EXPECT_EQ(NvxBitWriter_writeBits(w, 0, 33), NVX_FAILED);
  ASSERT_EQ(NvxBitWriter_writeBytes(w, "\x01\x02", 2), NVX_OK);
  // Aligned bytes go directly to the buffer and can be read without a flush.
  EXPECT_EQ(Written(w), (std::vector<uint8_t>{1, 2}));
  ASSERT_EQ(NvxBitWriter_writeBits(w, 0xF, 4), NVX_OK);
  // Four bits are pending, so each byte is split across a boundary: F AB CD becomes FA BC D, and
  // the flush pads the last one to D0.
  ASSERT_EQ(NvxBitWriter_writeBytes(w, "\xAB\xCD", 2), NVX_OK);
  ASSERT_EQ(NvxBitWriter_flush(w), NVX_OK);
  EXPECT_EQ(Written(w), (std::vector<uint8_t>{1, 2, 0xFA, 0xBC, 0xD0}));
  NvxBitWriter_reset(w);
  EXPECT_EQ(NvxBitWriter_length(w), 0u);
  // After the reset no bits are pending, so this flush must add nothing.
  ASSERT_EQ(NvxBitWriter_flush(w), NVX_OK);
  EXPECT_EQ(NvxBitWriter_length(w), 0u);
  NvxBitWriter_destroy(w);
}

}  // namespace
