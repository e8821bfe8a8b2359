/*
 * Runs the inflating stream over gzip files and the bare inflater over zlib data built in memory,
 * checking bytes and status codes together. The stream tests write a known text, open it as a file
 * stream wrapped in an inflating stream, and compare what reads, skips and line reads give with
 * that text. Zlib data has its header checked and stepped over first, then goes through a raw-mode
 * inflater.
 */
#include "runtime/io/nvx_inflater.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/testing/nvx_test_home.h"

namespace {

// The argument 1 makes destroy free the record too; with 0 InflatingDestroy releases only what the
// record holds.
struct StreamDeleter {
  void operator()(NvxStream* s) const {
    if (s) s->destroy(s, 1);
  }
};
using StreamPtr = std::unique_ptr<NvxStream, StreamDeleter>;

std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + " of the fixture\r\n";
  return text;
}

// Text that compresses poorly, so that a cut in the compressed file loses real data.
std::string Noise(size_t n) {
  // The fixed seed gives the same text on each run. The letter comes from bit 16 upwards because
  // the low bits of such a generator repeat quickly. First step: x wraps to 3429651764, x >> 16 is
  // 52332, 52332 % 26 is 20, so 'u'.
  std::string s(n, 0);
  uint32_t x = 7;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = char('a' + (x >> 16) % 26);
  }
  return s;
}

class NvxInflatingStreamTest : public nvx_test::TempHomeTest {
 protected:
  // A gzip file made by the gzip tool, as a runtime path under Documents.
  std::string MakeGzip(const std::string& name, const std::string& content) {
    Gzip(content, documents() + "/" + name);
    return name;
  }
  StreamPtr Open(const std::string& name) {
    NvxStream* file = nullptr;
    EXPECT_EQ(NvxStream_openFileRead(&file, name.c_str()), NVX_OK);
    NvxStream* s = nullptr;
    // The inflating stream owns the file from here, even when creation fails, so it must not be
    // destroyed separately.
    EXPECT_EQ(NvxStream_createInflating(&s, file), NVX_OK);
    return StreamPtr(s);
  }
  static std::string ReadAll(NvxStream* s, int32_t piece, int* lastStatus = nullptr) {
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
      int32_t got = 0;
      int status = s->read(s, buffer.data(), piece, &got);
      // Appended before the status is looked at, since a read that fails or meets a cut still
      // delivers the good bytes before it.
      out.append(buffer.data(), size_t(got));
      if (status != NVX_OK || got == 0) {
        if (lastStatus) *lastStatus = status;
        return out;
      }
    }
  }
};

TEST_F(NvxInflatingStreamTest, InflatesAGzipFileInAnyPieceSize) {
  const std::string content = Lines(3000);
  std::string name = MakeGzip("lines.gz", content);
  // The text is 76890 bytes, so the largest piece takes it in one read and a second read reports
  // the end.
  for (int32_t piece : {1, 7, 512, 4096, 1 << 20}) {
    SCOPED_TRACE(piece);
    StreamPtr s = Open(name);
    int status = -1;
    EXPECT_EQ(ReadAll(s.get(), piece, &status), content);
    EXPECT_EQ(status, NVX_OK);  // the end of the data: 0 bytes, status 0
    EXPECT_EQ(s->kind(s.get()), NVX_STREAM_INFLATING);
    EXPECT_EQ(s->available(s.get()), -1);
  }
}

TEST_F(NvxInflatingStreamTest, CutShortGivesMoreInputThenEnd) {
  const std::string content = Noise(20000);
  std::string full = documents() + "/cut.gz";
  Gzip(content, full);
  std::string bytes = ReadFile(full);
  WriteFile(full, bytes.substr(0, bytes.size() / 2));

  StreamPtr s = Open("cut.gz");
  std::vector<char> buffer(content.size());
  int32_t got = 0;
  // The source runs dry after some bytes came out, so the status is NVX_MORE_INPUT. The next read
  // starts with nothing produced, and the same dry source then means NVX_END_OF_STREAM.
  EXPECT_EQ(s->read(s.get(), buffer.data(), int32_t(buffer.size()), &got), NVX_MORE_INPUT);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, int32_t(content.size()));
  EXPECT_EQ(std::string(buffer.data(), size_t(got)), content.substr(0, size_t(got)));
  EXPECT_EQ(s->read(s.get(), buffer.data(), int32_t(buffer.size()), &got), NVX_END_OF_STREAM);
  EXPECT_EQ(got, 0);

  // A typed read across the cut hands the status on.
  StreamPtr t = Open("cut.gz");
  int32_t skipped = 0;
  EXPECT_EQ(NvxStream_skip(t.get(), int32_t(content.size()), &skipped), NVX_END_OF_STREAM);
}

TEST_F(NvxInflatingStreamTest, CorruptDataFails) {
  std::string full = documents() + "/bad.gz";
  Gzip(Noise(5000), full);
  std::string bytes = ReadFile(full);
  // Offset 20 lies past gzip's fixed 10-byte header, so the magic and method stay intact and the
  // failure comes from what follows them.
  for (size_t i = 20; i < 60; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
  WriteFile(full, bytes);
  StreamPtr s = Open("bad.gz");
  int status = 0;
  ReadAll(s.get(), 4096, &status);
  EXPECT_EQ(status, NVX_FAILED);
}

TEST_F(NvxInflatingStreamTest, SkipAndLinesAndReadsShareTheInflatedBytes) {
  const std::string content = Lines(200);
  std::string name = MakeGzip("mixed.gz", content);
  StreamPtr s = Open(name);
  int32_t skipped = 0;
  const std::string first = "line 0 of the fixture\r\n";
  ASSERT_EQ(NvxStream_skip(s.get(), int32_t(first.size()), &skipped), NVX_OK);
  EXPECT_EQ(skipped, int32_t(first.size()));

  char buffer[64];
  int32_t length = 0;
  ASSERT_EQ(s->readLine(s.get(), buffer, sizeof(buffer), &length), NVX_OK);
  EXPECT_EQ(std::string(buffer, size_t(length)), "line 1 of the fixture");  // CR dropped
  ASSERT_EQ(s->readLine2(s.get(), buffer, 4, &length), NVX_OK);
  EXPECT_EQ(std::string(buffer, size_t(length)), "line");  // the whole size, no terminator

  // A read after line reads continues exactly where they stopped.
  std::string rest = ReadAll(s.get(), 100);
  // The offset is 23 + 27 = 50. The line buffer was filled with 1024 bytes and 27 are used, so 997
  // remain: the tenth read of 100 joins its last 97 to 3 newly inflated ones.
  EXPECT_EQ(rest, content.substr(first.size() + std::string("line 1 of the fixture\r\nline").size()));
  EXPECT_EQ(s->readLine(s.get(), buffer, sizeof(buffer), &length), NVX_END_OF_STREAM);
}

TEST(NvxInflatingStreamFailures, SourceIsOwnedEvenWhenCreationFails) {
  NvxStream* s = nullptr;
  EXPECT_EQ(NvxStream_createInflating(&s, nullptr), NVX_INVALID_ARGUMENT);
  // With a null out the source is still destroyed (LeakSanitizer would see it otherwise).
  NvxStream* source = nullptr;
  ASSERT_EQ(NvxStream_createMemory(&source, 16, 1), NVX_OK);
  // The failed call has already destroyed the source; destroying it here would free it twice.
  EXPECT_EQ(NvxStream_createInflating(nullptr, source), NVX_INVALID_ARGUMENT);
}

// ---- The inflater and zlib headers ----

std::string Deflate(const std::string& in, int level) {
  uLongf size = compressBound(uLong(in.size()));
  std::string out(size, 0);
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                      uLong(in.size()), level),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(NvxInflaterTest, ZlibHeaderChecks) {
  struct Case {
    std::string bytes;
    int status;
  };
  // The explicit length keeps the zero bytes, at which a plain C string would end. With its header
  // a case is 8 bytes long, so an accepted one leaves length 2.
  const std::string body("\x03\x00\x00\x00\x00\x01", 6);  // any 4 more bytes
  // The multiple-of-31 check comes first, so the unsupported headers must pass it: 0x78BB is 31 *
  // 997, 0x8898 is 31 * 1128 and 0x7918 is 31 * 1000. 0x789D leaves 1 and fails there.
  const Case cases[] = {
      {std::string("\x78\x9C", 2) + body, NVX_OK},
      {std::string("\x78\x01", 2) + body, NVX_OK},
      {std::string("\x78\xDA", 2) + body, NVX_OK},
      {std::string("\x78\xBB", 2) + body, NVX_UNSUPPORTED},  // preset dictionary
      {std::string("\x88\x98", 2) + body, NVX_UNSUPPORTED},  // window above 32 KB
      {std::string("\x79\x18", 2) + body, NVX_UNSUPPORTED},  // method 9
      {std::string("\x78\x9D", 2) + body, NVX_FAILED},       // not a multiple of 31
      {std::string("\x78\x9C\x00\x00\x00", 5), NVX_FAILED},  // fewer than 6 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(c.bytes.data());
    int32_t length = int32_t(c.bytes.size());
    EXPECT_EQ(NvxInflater_checkZlibHeader(&cursor, &length), c.status);
    if (c.status == NVX_OK) {
      EXPECT_EQ(cursor, reinterpret_cast<const uint8_t*>(c.bytes.data()) + 2);
      EXPECT_EQ(length, int32_t(c.bytes.size()) - 6);
    } else {
      EXPECT_EQ(cursor, reinterpret_cast<const uint8_t*>(c.bytes.data()));
    }
  }
}

TEST(NvxInflaterTest, ZlibDataInflatesRawAfterItsHeader) {
  const std::string content = Noise(3000) + std::string(3000, 'z');
  for (int level : {0, 1, 9}) {
    SCOPED_TRACE(level);
    std::string z = Deflate(content, level);
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(z.data());
    int32_t length = int32_t(z.size());
    ASSERT_EQ(NvxInflater_checkZlibHeader(&cursor, &length), NVX_OK);

    // The length leaves out the 4-byte Adler-32 trailer, which raw mode does not check.
    NvxInflater* inf = NvxPlatformOps_inflateCreate(cursor, length);
    ASSERT_NE(inf, nullptr);
    std::string out;
    char buffer[1000];
    for (;;) {
      int32_t n = sizeof(buffer);
      if (!NvxPlatformOps_inflateStep(inf, buffer, &n)) break;
      out.append(buffer, size_t(n));
      // Needed to leave the loop: steps after the end still return true, with 0 bytes.
      if (NvxInflater_isFinished(inf)) break;
    }
    EXPECT_EQ(out, content);
    // Past the end of the data a call succeeds and produces nothing.
    int32_t produced = -1;
    EXPECT_EQ(NvxInflater_inflate(inf, buffer, sizeof(buffer), &produced), NVX_OK);
    EXPECT_EQ(produced, 0);

    // Reset and feed the raw data again in two halves: 11 between them.
    ASSERT_EQ(NvxInflater_reset(inf), NVX_OK);
    EXPECT_FALSE(NvxInflater_isFinished(inf));
    NvxInflater_setInput(inf, cursor, length / 2);
    out.clear();
    int status;
    while ((status = NvxInflater_inflate(inf, buffer, sizeof(buffer), &produced)) == NVX_OK && produced > 0)
      out.append(buffer, size_t(produced));
    EXPECT_EQ(status, NVX_MORE_INPUT);
    EXPECT_EQ(produced, 0);
    // The second half continues from the state zlib kept at the cut, so out is not cleared.
    NvxInflater_setInput(inf, cursor + length / 2, length - length / 2);
    // This loop ends on NVX_OK with 0 bytes, which is why isFinished is checked and not the
    // status.
    while ((status = NvxInflater_inflate(inf, buffer, sizeof(buffer), &produced)) == NVX_OK && produced > 0)
      out.append(buffer, size_t(produced));
    EXPECT_EQ(out, content);
    EXPECT_TRUE(NvxInflater_isFinished(inf));
    NvxPlatformOps_inflateDestroy(inf);
  }
}

TEST(NvxInflaterTest, CreateAndBadInput) {
  EXPECT_EQ(NvxInflater_create(nullptr, true), NVX_INVALID_ARGUMENT);
  NvxInflater* inf = nullptr;
  ASSERT_EQ(NvxInflater_create(&inf, true), NVX_OK);
  const char notGzip[] = "this is not gzip data at all";
  NvxInflater_setInput(inf, notGzip, sizeof(notGzip));
  char buffer[64];
  int32_t produced = -1;
  // Window bits 31 accept only gzip, so the wrong magic fails before any output; produced goes
  // from -1 to 0.
  EXPECT_EQ(NvxInflater_inflate(inf, buffer, sizeof(buffer), &produced), NVX_FAILED);
  EXPECT_EQ(produced, 0);
  NvxInflater_destroy(inf);
}

}  // namespace
