/*
 * Tests the stream interface through memory, caller-buffer and file streams, and through two
 * hand-made records that offer only some of the operations. The factories return a StreamPtr that
 * owns the stream; the checks then call its slots directly or go through the NvxStream_ functions
 * built on them, comparing status, count and bytes. A stream keeps its position from one check to
 * the next, so many expected values depend on the calls before them, and inserting or reordering a
 * read changes what follows. The file tests run in a temporary home.
 */
#include "runtime/io/nvx_stream.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream_impl.h"
#include "runtime/io/testing/nvx_test_home.h"

namespace {

// Destroys with freeRecord 1, so a StreamPtr may only hold a record that its own destroy slot can
// free. The hand-made records below live on the stack and are used through plain pointers instead.
struct StreamDeleter {
  void operator()(NvxStream* s) const {
    if (s) s->destroy(s, 1);
  }
};
using StreamPtr = std::unique_ptr<NvxStream, StreamDeleter>;

// A caller-buffer stream over a copy of the bytes that outlives the stream.
StreamPtr OnBytes(const std::string& bytes) {
  // A list never moves its elements, so the data pointer handed to an earlier stream stays valid
  // as more copies are added. In a vector, growth would move the strings, and short ones keep
  // their bytes inside the string object.
  static std::list<std::string> kept;
  const std::string& copy = kept.emplace_back(bytes);
  NvxStream* s = nullptr;
  EXPECT_EQ(NvxStream_createOnBuffer(&s, copy.data(), int32_t(copy.size())), NVX_OK);
  return StreamPtr(s);
}

StreamPtr Memory(int32_t capacity = 0, int32_t growth = 16) {
  NvxStream* s = nullptr;
  EXPECT_EQ(NvxStream_createMemory(&s, capacity, growth), NVX_OK);
  return StreamPtr(s);
}

// Copies the unread bytes without moving the read position, so a test can check the raw bytes and
// then still read them. Only for memory streams: another kind gives a null pointer.
std::string Unread(NvxStream* s) {
  int32_t n = 0;
  uint8_t* p = NvxMemoryStream_data(s, &n);
  return std::string(reinterpret_cast<char*>(p), size_t(n));
}

// The byte literals are split after \x03 because a, b and c are hex digits and would otherwise be
// taken into the escape. Their sizes are given explicitly since the first byte is NUL.
TEST(NvxStreamTest, ReadUtf8) {
  // Well-formed, into the caller's buffer.
  // clang-format off
  const std::string abc("\x00\x03" "abc", 5);
  // clang-format on
  StreamPtr s = OnBytes(abc + abc);
  char buffer[8];
  char* text = nullptr;
  int32_t length = -1;
  ASSERT_EQ(NvxStream_readUTF8(s.get(), &text, &length, buffer, sizeof(buffer)), NVX_OK);
  EXPECT_EQ(text, buffer);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(length, 3);
  // A buffer of exactly length bytes has no room for the terminator: an allocation.
  ASSERT_EQ(NvxStream_readUTF8(s.get(), &text, &length, buffer, 3), NVX_OK);
  EXPECT_NE(text, buffer);
  EXPECT_STREQ(text, "abc");
  // The text did not fit the caller's buffer, so it is the caller's to free.
  NvxMemory_free(text);
  // Nothing left before the length.
  EXPECT_EQ(NvxStream_readUTF8(s.get(), &text, &length, buffer, sizeof(buffer)), NVX_END_OF_STREAM);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0);

  // Short: announced 3, one byte there.
  // clang-format off
  s = OnBytes(std::string("\x00\x03" "a", 3));
  // clang-format on
  EXPECT_EQ(NvxStream_readUTF8(s.get(), &text, &length, buffer, sizeof(buffer)), NVX_FAILED);
  EXPECT_EQ(text, nullptr);
  EXPECT_STREQ(buffer, "a");
  // clang-format off
  s = OnBytes(std::string("\x00\x03" "a", 3));
  // clang-format on
  EXPECT_EQ(NvxStream_readUTF8(s.get(), &text, &length, nullptr, 0), NVX_FAILED);  // allocation freed
  EXPECT_EQ(text, nullptr);

  // The count 0x8001 is read as signed, which makes it -32767, and a negative count is refused.
  s = OnBytes("\x80\x01x");
  EXPECT_EQ(NvxStream_readUTF8(s.get(), &text, &length, buffer, sizeof(buffer)), NVX_OVERFLOW);
  EXPECT_EQ(NvxStream_readUTF8(s.get(), nullptr, &length, buffer, sizeof(buffer)), NVX_INVALID_ARGUMENT);
  // A null buffer is accepted only with size 0, as in the call above that asks for an allocation.
  EXPECT_EQ(NvxStream_readUTF8(s.get(), &text, &length, nullptr, 4), NVX_INVALID_ARGUMENT);
}

TEST(NvxStreamTest, TypedValuesRoundTripBigEndian) {
  StreamPtr m = Memory();
  ASSERT_EQ(NvxStream_writeByte(m.get(), 0xAB), NVX_OK);
  ASSERT_EQ(NvxStream_writeShort(m.get(), -2), NVX_OK);
  ASSERT_EQ(NvxStream_writeInt(m.get(), 0x01020304), NVX_OK);
  ASSERT_EQ(NvxStream_writeLong(m.get(), int64_t(0x1122334455667788)), NVX_OK);
  ASSERT_EQ(NvxStream_writeUTF8(m.get(), "hi", 2), NVX_OK);
  // 1 + 2 + 4 + 8 bytes for the numbers, then a 2-byte count and "hi": 19. The explicit size keeps
  // the NUL inside the count from ending the string.
  EXPECT_EQ(Unread(m.get()), std::string("\xAB\xFF\xFE\x01\x02\x03\x04\x11\x22\x33\x44\x55\x66\x77\x88\x00\x02hi", 19));

  uint8_t b;
  int16_t sh;
  int32_t i;
  int64_t l;
  EXPECT_EQ(NvxStream_readByte(m.get(), &b), NVX_OK);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(NvxStream_readShort(m.get(), &sh), NVX_OK);
  EXPECT_EQ(sh, -2);
  EXPECT_EQ(NvxStream_readInt(m.get(), &i), NVX_OK);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(NvxStream_readLong(m.get(), &l), NVX_OK);
  EXPECT_EQ(l, int64_t(0x1122334455667788));
  // Reads the count written by writeUTF8 as a plain short, which leaves just "hi" in the stream.
  EXPECT_EQ(NvxStream_readShort(m.get(), &sh), NVX_OK);
  EXPECT_EQ(sh, 2);
  // Two bytes left: an int does not fit.
  EXPECT_EQ(NvxStream_readInt(m.get(), &i), NVX_END_OF_STREAM);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(NvxStream_readLong(m.get(), &l), NVX_END_OF_STREAM);
  EXPECT_EQ(l, -1);
  // The reads that came up short used up the two remaining bytes; otherwise this would deliver
  // 'h'.
  EXPECT_EQ(NvxStream_readByte(m.get(), &b), NVX_END_OF_STREAM);
  EXPECT_EQ(b, 0xFF);

  // 0x8000 is one more than the largest signed 16-bit count; 0x7FFF still passes.
  std::string big(0x8000, 'x');
  EXPECT_EQ(NvxStream_writeUTF8(m.get(), big.data(), 0x8000), NVX_OVERFLOW);
  EXPECT_EQ(NvxStream_writeUTF8(m.get(), big.data(), 0x7FFF), NVX_OK);
  EXPECT_EQ(NvxStream_writeUTF8(nullptr, "x", 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxStream_writeUTF8(m.get(), nullptr, 1), NVX_INVALID_ARGUMENT);

  // A read-only stream takes nothing.
  StreamPtr ro = OnBytes("abc");
  EXPECT_EQ(NvxStream_writeInt(ro.get(), 1), NVX_UNSUPPORTED);
}

TEST(NvxStreamTest, MemoryStreamGrowsByItsStepAndKeepsTwoPositions) {
  StreamPtr m = Memory(0, 1);
  // The cast works because base is the first member of NvxMemoryStream.
  auto* ms = reinterpret_cast<NvxMemoryStream*>(m.get());
  EXPECT_EQ(ms->data, nullptr);  // nothing allocated for capacity 0
  ASSERT_EQ(NvxStream_writeAll(m.get(), "0123456789", 10), NVX_OK);
  // With a step of 1 the capacity is exactly the size needed: 10, then 11.
  EXPECT_EQ(ms->capacity, 10);
  ASSERT_EQ(NvxStream_writeAll(m.get(), "A", 1), NVX_OK);
  EXPECT_EQ(ms->capacity, 11);
  EXPECT_EQ(m->available(m.get()), 11);

  char buf[4];
  int32_t n = 0;
  ASSERT_EQ(m->read(m.get(), buf, 4, &n), NVX_OK);
  ASSERT_EQ(m->read(m.get(), buf, 4, &n), NVX_OK);
  EXPECT_EQ(std::string(buf, 4), "4567");
  // Two reads of 4 moved the read position to 8, leaving 3 of the 11 bytes.
  EXPECT_EQ(Unread(m.get()), "89A");
  EXPECT_EQ(m->available(m.get()), 11);  // the length written, not what is left
  EXPECT_EQ(m->kind(m.get()), NVX_STREAM_MEMORY);
  EXPECT_EQ(m->readLine(m.get(), buf, 4, &n), NVX_UNSUPPORTED);

  // A larger step rounds the storage up to a multiple of it.
  StreamPtr g = Memory(0, 8);
  ASSERT_EQ(NvxStream_writeAll(g.get(), "0123456789", 10), NVX_OK);
  EXPECT_EQ(reinterpret_cast<NvxMemoryStream*>(g.get())->capacity, 16);

  // Reset drops what was written; a skip past the end stops there.
  NvxMemoryStream_reset(g.get());
  ASSERT_EQ(NvxStream_writeAll(g.get(), "xyz", 3), NVX_OK);
  // Nothing was read from this stream before the reset, so its read position is still 0 and all of
  // "xyz" is unread. Skipping 2 leaves one byte, and the skip of 5 stops at the end.
  EXPECT_EQ(g->skip(g.get(), 2), NVX_OK);
  EXPECT_EQ(g->skip(g.get(), 5), NVX_END_OF_STREAM);
  EXPECT_EQ(Unread(g.get()), "");
  EXPECT_EQ(NvxMemoryStream_data(OnBytes("x").get(), &n), nullptr);  // not a memory stream
}

// A stream that cannot skip: it counts the reads the generic skip makes.
struct NoSkipStream {
  NvxStream base;
  int32_t left;
  int failAfter;  // fail with this status once fewer bytes remain (0: never)
  // The size each read was asked for, in order.
  std::vector<int32_t> asks;
};

// Delivers the smaller of n and what is left, and leaves the buffer untouched because a skip
// discards the bytes anyway. With failAfter set, a short read reports its count and the failure
// together.
int NoSkipRead(NvxStream* s, void*, int32_t n, int32_t* out) {
  auto* ns = reinterpret_cast<NoSkipStream*>(s);
  ns->asks.push_back(n);
  int32_t give = n < ns->left ? n : ns->left;
  ns->left -= give;
  *out = give;
  if (ns->failAfter && give < n) return ns->failAfter;
  return NVX_OK;
}
// This answer is what makes the generic skip fall back to reading.
int NoSkip(NvxStream*, int32_t) { return NVX_UNSUPPORTED; }

TEST(NvxStreamTest, SkipAsksTheStreamThenReadsInPiecesOf64) {
  StreamPtr m = Memory();
  ASSERT_EQ(NvxStream_writeAll(m.get(), "0123456789", 10), NVX_OK);
  int32_t skipped = -1;
  EXPECT_EQ(NvxStream_skip(m.get(), 7, &skipped), NVX_OK);
  EXPECT_EQ(skipped, 7);
  EXPECT_EQ(Unread(m.get()), "789");
  EXPECT_EQ(NvxStream_skip(m.get(), -1, &skipped), NVX_FAILED);
  EXPECT_EQ(NvxStream_skip(m.get(), 1, nullptr), NVX_INVALID_ARGUMENT);

  // Only skip and read are filled and the other slots stay null, so nothing but the generic skip
  // may use this record.
  NoSkipStream ns{};
  ns.base.skip = NoSkip;
  ns.base.read = NoSkipRead;
  ns.left = 1000;
  EXPECT_EQ(NvxStream_skip(&ns.base, 150, &skipped), NVX_OK);
  EXPECT_EQ(skipped, 150);
  // 150 = 64 + 64 + 22: the last piece asks only for the remainder.
  EXPECT_EQ(ns.asks, (std::vector<int32_t>{64, 64, 22}));

  // The data ends first: the read that gives nothing ends the skip (1 for its status 0).
  ns.asks.clear();
  // The reads deliver 64, 6 and then 0 bytes; the 70 skipped are still reported beside the
  // failure.
  ns.left = 70;
  EXPECT_EQ(NvxStream_skip(&ns.base, 150, &skipped), NVX_FAILED);
  EXPECT_EQ(skipped, 70);
  // A failing read that still delivered bytes: they count, its status is the answer.
  ns.left = 10;
  ns.failAfter = NVX_SOCKET_ERROR;
  EXPECT_EQ(NvxStream_skip(&ns.base, 100, &skipped), NVX_SOCKET_ERROR);
  EXPECT_EQ(skipped, 10);
}

struct LineCase {
  std::string data;
  // The size passed to readLine; a piece holds at most size - 1 bytes.
  int32_t size;
  std::vector<std::string> lines;  // then the end (7)
};

TEST(NvxStreamTest, ReadExactlyTakesAllOrReportsTheShortfall) {
  StreamPtr s = OnBytes("abcde");
  char buffer[8] = {};
  EXPECT_EQ(NvxStream_readExactly(s.get(), buffer, 3), NVX_OK);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(NvxStream_readExactly(s.get(), buffer, 0), NVX_OK);
  EXPECT_EQ(NvxStream_readExactly(s.get(), buffer, 3), NVX_FAILED);  // only "de" is left
  EXPECT_EQ(NvxStream_readExactly(s.get(), buffer, -1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxStream_readExactly(s.get(), nullptr, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxStream_readExactly(nullptr, buffer, 1), NVX_INVALID_ARGUMENT);
}

// A sink that keeps what is written, through the write-only record.
struct Sink {
  NvxStream base;
  char taken[16];
  int32_t length;
  int destroyed;
};

TEST(NvxStreamTest, AWriteOnlyStreamTakesWritesAndRefusesEveryRead) {
  Sink sink{};
  // The lambdas capture nothing, which lets them convert to the plain function pointers of the
  // slots.
  NvxStreamImpl_initWriteOnly(
      &sink.base, [](NvxStream* s, int) { reinterpret_cast<Sink*>(s)->destroyed = 1; },
      [](NvxStream*) { return int32_t(42); },
      [](NvxStream* s, const void* bytes, int32_t n, int32_t* outCount) -> int {
        auto* sink = reinterpret_cast<Sink*>(s);
        memcpy(sink->taken + sink->length, bytes, size_t(n));
        sink->length += n;
        if (outCount) *outCount = n;
        return NVX_OK;
      });
  NvxStream* s = &sink.base;
  int32_t count = -1;
  EXPECT_EQ(s->write(s, "abc", 3, &count), NVX_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(sink.taken, size_t(sink.length)), "abc");
  EXPECT_EQ(s->kind(s), 42);
  char buffer[8];
  // The count is set to -1 before each refused call, so the 0 afterwards shows that the slot wrote
  // it.
  count = -1;
  EXPECT_EQ(s->read(s, buffer, sizeof buffer, &count), NVX_UNSUPPORTED);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(s->readLine(s, buffer, sizeof buffer, &count), NVX_UNSUPPORTED);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(s->readLine2(s, buffer, sizeof buffer, &count), NVX_UNSUPPORTED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s->skip(s, 1), NVX_UNSUPPORTED);
  EXPECT_EQ(s->available(s), -1);
  // The record is on the stack, so this destroy only sets a flag and ignores freeRecord.
  s->destroy(s, 1);
  EXPECT_EQ(sink.destroyed, 1);
}

TEST(NvxStreamTest, BufferStreamFollowsTheLineContract) {
  const LineCase cases[] = {
      {"abcdef\n", 4, {"abc", "def", ""}},  // a full piece leaves the LF for the next call
      {"ab\r\ncd\n\nlast", 16, {"ab", "cd", "", "last"}},
      {"a\rb\r\n", 16, {"a\rb"}},   // only a CR just before the LF goes
      {"abc\r\n", 4, {"abc", ""}},  // the CR fell in the piece; the LF ends an empty line
      {"", 8, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.data);
    StreamPtr s = OnBytes(c.data);
    char buffer[32];
    for (const std::string& want : c.lines) {
      int32_t length = -1;
      ASSERT_EQ(s->readLine(s.get(), buffer, c.size, &length), NVX_OK);
      EXPECT_EQ(std::string(buffer), want);
      // The reported length leaves out the terminator and the dropped CR and LF. strlen can check
      // it because no case contains a NUL.
      EXPECT_EQ(length, int32_t(strlen(buffer)));
    }
    int32_t length = -1;
    EXPECT_EQ(s->readLine(s.get(), buffer, c.size, &length), NVX_END_OF_STREAM);
    EXPECT_EQ(length, 0);
  }
  StreamPtr s = OnBytes("x\n");
  int32_t length = -1;
  // Size 0 with a null buffer is accepted and gives an empty line.
  EXPECT_EQ(s->readLine(s.get(), nullptr, 0, &length), NVX_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(s->readLine2(s.get(), nullptr, 0, &length), NVX_UNSUPPORTED);
  EXPECT_EQ(s->kind(s.get()), NVX_STREAM_BUFFER);
  EXPECT_EQ(s->available(s.get()), 2);
  int32_t n = 0;
  EXPECT_NE(NvxBufferStream_data(s.get(), &n), nullptr);
  EXPECT_EQ(n, 2);
}

class NvxFileStreamTest : public nvx_test::TempHomeTest {};

TEST_F(NvxFileStreamTest, WritesReadsSkipsAndReadsLines) {
  NvxStream* s = nullptr;
  ASSERT_EQ(NvxStream_openFileWrite(&s, "notes.txt"), NVX_OK);
  StreamPtr w(s);
  ASSERT_EQ(NvxStream_writeAll(w.get(), "abcdef\nline two\r\n", 17), NVX_OK);
  EXPECT_EQ(w->kind(w.get()), NVX_STREAM_FILE);
  // Destroys the stream, which closes the file, before its content is checked on disk.
  w.reset();
  EXPECT_EQ(ReadFile(documents() + "/notes.txt"), "abcdef\nline two\r\n");

  // The plain name used for writing and this ~/Documents path lead to the same file.
  ASSERT_EQ(NvxStream_openFileRead(&s, "~/Documents/notes.txt"), NVX_OK);
  StreamPtr r(s);
  EXPECT_EQ(r->available(r.get()), 17);
  char buffer[16];
  int32_t length = -1;
  for (const char* want : {"abc", "def", ""}) {
    ASSERT_EQ(r->readLine(r.get(), buffer, 4, &length), NVX_OK);
    EXPECT_STREQ(buffer, want);
  }
  // A file stream counts what is left, unlike memory and buffer streams: 17 minus the 7 bytes of
  // the first line.
  EXPECT_EQ(r->available(r.get()), 10);
  int32_t skipped = 0;
  // Skips "line ", so that the next line read starts at "two".
  ASSERT_EQ(NvxStream_skip(r.get(), 5, &skipped), NVX_OK);
  ASSERT_EQ(r->readLine2(r.get(), buffer, 16, &length), NVX_OK);
  EXPECT_STREQ(buffer, "two");
  EXPECT_EQ(r->readLine(r.get(), buffer, 16, &length), NVX_END_OF_STREAM);
  // At the end of the file read answers NVX_OK with count 0, where readLine answers
  // NVX_END_OF_STREAM.
  int32_t n = -1;
  EXPECT_EQ(r->read(r.get(), buffer, 4, &n), NVX_OK);
  EXPECT_EQ(n, 0);

  // Destroying without freeing closes and keeps the record.
  r->destroy(r.get(), 0);
  // The emptied record still answers calls. Its StreamPtr destroys it again at the end of the
  // test, this time freeing it, so destroy has to cope with a stream that is already closed.
  EXPECT_EQ(r->read(r.get(), buffer, 4, &n), NVX_OK);
  EXPECT_EQ(n, 0);

  EXPECT_EQ(NvxStream_openFileRead(&s, "missing.txt"), NVX_NOT_FOUND);
  // s still held the reader's address, so the failed open itself must have cleared it.
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(NvxStream_openFile(&s, "notes.txt", 5), NVX_NOT_FOUND);  // no such mode
}

}  // namespace
