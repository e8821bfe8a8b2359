#include "sdk/foundation/byte_sink.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A buffer sink's contents, then the sink freed and its data released.
std::string TakeBuffer(ByteSink* buffer) {
  size_t length = 0;
  char* data = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
  std::string bytes(data, length);
  free(data);
  ByteSink_free(buffer);
  return bytes;
}

// Writes `input` through a codec made by `make` in pieces of random length (up to
// maxPiece; 0 writes it whole) and returns what reached the buffer behind it.
std::string Through(ByteSink* (*make)(ByteSink*), const std::string& input, size_t maxPiece = 0, unsigned seed = 1) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* codec = make(buffer);
  std::mt19937 random(seed);
  for (size_t at = 0; at < input.size() || (at == 0 && input.empty());) {
    size_t piece = maxPiece ? 1 + random() % maxPiece : input.size();
    piece = std::min(piece, input.size() - at);
    ByteSink_write(codec, input.data() + at, piece);
    at += piece;
    if (input.empty()) break;
  }
  ByteSink_free(codec);
  return TakeBuffer(buffer);
}

std::string RandomBytes(size_t length, std::mt19937& random) {
  std::string bytes(length, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// A temporary folder for files handed to command-line tools, removed with the fixture.
class ToolFolder {
 public:
  ToolFolder() {
    char pattern[] = "/tmp/byte_sink_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ToolFolder() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::string path_;
};

// The standard output of a shell command; fails the test on a non-zero status.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (!pipe) {
    ADD_FAILURE() << command;
    return out;
  }
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

struct Base64Vector {
  const char* bytes;
  const char* text;
};

// RFC 4648, section 10.
constexpr Base64Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(ByteSinkBase64Test, FollowsTheStandardVectorsBothWaysWholeAndByteByByte) {
  for (const Base64Vector& v : kRfc4648) {
    SCOPED_TRACE(v.bytes);
    EXPECT_EQ(Through(ByteSink_newBase64Encoder, v.bytes), v.text);
    EXPECT_EQ(Through(ByteSink_newBase64Encoder, v.bytes, 1), v.text);
    EXPECT_EQ(Through(ByteSink_newBase64Decoder, v.text), v.bytes);
    EXPECT_EQ(Through(ByteSink_newBase64Decoder, v.text, 1), v.bytes);
  }
}

TEST(ByteSinkBase64Test, AgreesWithTheBase64ToolOnRandomDataInRandomPieces) {
  ToolFolder folder;
  std::mt19937 random(138);
  for (int round = 0; round < 12; ++round) {
    size_t length = round < 3 ? size_t(round) : random() % 200000;
    std::string bytes = RandomBytes(length, random);
    std::string file = folder.write("data", bytes);
    std::string tool = RunCommand("base64 -w0 '" + file + "'");
    size_t maxPiece = 1 + random() % 7000;
    EXPECT_EQ(Through(ByteSink_newBase64Encoder, bytes, maxPiece, round), tool) << length;
    // The tool's own output breaks lines at 76 characters: the decoder reads it whole.
    std::string wrapped = RunCommand("base64 '" + file + "'");
    EXPECT_EQ(Through(ByteSink_newBase64Decoder, wrapped, maxPiece, round), bytes) << length;
    // And the tool decodes what the encoder wrote.
    std::string ours = folder.write("text", Through(ByteSink_newBase64Encoder, bytes));
    EXPECT_EQ(RunCommand("base64 -d '" + ours + "'"), bytes) << length;
  }
}

TEST(ByteSinkBase64Test, TheDecoderSkipsWhatIsOutsideTheAlphabetAndStopsForGoodAtPadding) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"Zm 9v", "foo"},         // a blank inside a group
      {"Z\r\nm9\tv\n", "foo"},  // line breaks and tabs anywhere
      {"Zm9v!Zm9v", "foofoo"},  // any other character is skipped too
      {"\xc3\xa4Zm9v", "foo"},  // bytes above 0x7F as well
      {"Zm8=Zm9v", "fo"},       // a padded group ends the decoding...
      {"Zg==Zm9v", "f"},
      {"Zm 8=\nZm9v", "fo"},  // ...also when blanks stand inside it
      {"Zm=9v", "f"},         // "=" third: one byte, whatever follows
      {"=Zm9", ""},           // "=" first or second: nothing
      {"Z=m9Zm9v", ""},
      {"Zm9vZm", "foo"},  // a partial group at the end is dropped
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Through(ByteSink_newBase64Decoder, c.text), c.bytes);
    EXPECT_EQ(Through(ByteSink_newBase64Decoder, c.text, 1), c.bytes);
  }
  // Finished stays finished across writes.
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* decoder = ByteSink_newBase64Decoder(buffer);
  ByteSink_write(decoder, "Zm8=", 4);
  ByteSink_write(decoder, "Zm9vYmFy", 8);
  ByteSink_free(decoder);
  EXPECT_EQ(TakeBuffer(buffer), "fo");
}

TEST(ByteSinkCrc32Test, EqualsZlibsCrc32AndPassesTheBytesOn) {
  std::mt19937 random(7);
  std::string bytes = RandomBytes(100000, random);
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* crc = ByteSink_newCrc32(buffer);
  EXPECT_EQ(ByteSink_getCrc32(crc), 0u);
  for (size_t at = 0; at < bytes.size();) {
    size_t piece = std::min<size_t>(1 + random() % 5000, bytes.size() - at);
    ByteSink_write(crc, bytes.data() + at, piece);
    at += piece;
  }
  EXPECT_EQ(ByteSink_getCrc32(crc), crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
  // The PNG chunk type alone has the well-known CRC.
  ByteSink_resetCrc32(crc);
  ByteSink_write(crc, "IEND", 4);
  EXPECT_EQ(ByteSink_getCrc32(crc), 0xAE426082u);
  ByteSink_free(crc);
  EXPECT_EQ(TakeBuffer(buffer), bytes + "IEND");
}

TEST(ByteSinkPercentTest, DecodesEscapesAndPassesEverythingElse) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"a%2Fb%2fc", "a/b/c"},                                                     // either case
      {"%41%42", "AB"},       {"%00x", std::string("\0x", 2)}, {"100%", "100%"},  // "%" at the end of the text
      {"%4", "%4"},           {"%zz%4g%", "%zz%4g%"},                             // not hexadecimal: unchanged
      {"%%41", "%A"},                                                             // the second "%" starts the escape
      {"a+b", "a+b"},                                                             // "+" stays "+"
      {"%FF", "\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Through(ByteSink_newPercentDecoder, c.text), c.bytes);
    // Byte by byte, every escape is split across writes and still decodes.
    EXPECT_EQ(Through(ByteSink_newPercentDecoder, c.text, 1), c.bytes);
    EXPECT_EQ(Through(ByteSink_newPercentDecoder, c.text, 2, 5), c.bytes);
  }
}

TEST(ByteSinkPercentTest, AnEscapeSplitAcrossWritesIsDecoded) {
  const std::vector<std::vector<const char*>> writes = {{"a%", "41b"}, {"a%4", "1b"},  {"a%", "4", "1b"},
                                                        {"a%", "%41"}, {"a%4", "%41"}, {"a%", ""}};
  const char* expected[] = {"aAb", "aAb", "aAb", "a%A", "a%4A", "a%"};
  for (size_t i = 0; i < writes.size(); ++i) {
    ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
    ByteSink* decoder = ByteSink_newPercentDecoder(buffer);
    for (const char* w : writes[i]) ByteSink_write(decoder, w, strlen(w));
    ByteSink_free(decoder);
    EXPECT_EQ(TakeBuffer(buffer), expected[i]) << i;
  }
}

TEST(ByteSinkBufferTest, GrowsFromCapacityOneAndHoldsExactlyWhatWasWritten) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  size_t length = 99, capacity = 0;
  ByteSink_getBuffer(buffer, &length, &capacity);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(capacity, 1u);
  std::string expected;
  const size_t capacities[] = {1, 2, 4, 4, 8};
  for (size_t step = 0; step < 5; ++step) {
    ByteSink_write(buffer, "x", 1);
    expected += "x";
    ByteSink_getBuffer(buffer, &length, &capacity);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(capacity, capacities[step]);
  }
  // A write larger than twice the capacity grows to exactly what is needed.
  std::string big(100, 'y');
  ByteSink_write(buffer, big.data(), big.size());
  expected += big;
  ByteSink_getBuffer(buffer, &length, &capacity);
  EXPECT_EQ(capacity, 105u);
  ByteSink_resetBuffer(buffer);
  ByteSink_write(buffer, "z", 1);
  EXPECT_EQ(TakeBuffer(buffer), "z");

  // Start data are taken over and appended to.
  char* start = static_cast<char*>(malloc(8));
  memcpy(start, "abc", 3);
  ByteSink* owned = ByteSink_newBuffer(start, 3, 8);
  ByteSink_write(owned, "def", 3);
  EXPECT_EQ(ByteSink_getBuffer(owned, nullptr, nullptr), start);
  EXPECT_EQ(TakeBuffer(owned), "abcdef");
}

// Writes of every length up to well past the short copies, each of distinct bytes, land
// whole and in order, whether they fit or make the buffer grow.
TEST(ByteSinkBufferTest, WritesOfEveryLengthArriveWhole) {
  std::string source;
  for (int i = 0; i < 256; ++i) source += char(i);
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  std::string expected;
  for (size_t length = 0; length <= 70; ++length) {
    for (size_t offset : {size_t(0), size_t(3), size_t(101)}) {
      ByteSink_write(buffer, source.data() + offset + length, length);
      expected.append(source, offset + length, length);
    }
  }
  EXPECT_EQ(TakeBuffer(buffer), expected);
}

void IgnoreSignal(int) {}

// A pipe's writer blocks once the pipe is full and is interrupted by signals while the
// reader drains it slowly: every byte still arrives once and in order.
TEST(ByteSinkFileTest, WritesTheWholeSpanThroughPartialWritesAndInterruptions) {
  struct sigaction action = {}, old = {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: blocked writes return EINTR or short
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::mt19937 random(3);
  std::string bytes = RandomBytes(4 << 20, random);

  std::string received;
  std::thread reader([&] {
    char block[4096];
    for (ssize_t n; (n = read(fds[0], block, sizeof block)) != 0;) {
      if (n < 0) continue;
      received.append(block, size_t(n));
      if (received.size() % 64 == 0) std::this_thread::yield();
    }
  });
  std::atomic<bool> done{false};
  pthread_t writerThread = pthread_self();
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(writerThread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ByteSink* file = ByteSink_newFile(fds[1]);
  ByteSink_write(file, bytes.data(), bytes.size());
  ByteSink_free(file);
  done = true;
  interrupter.join();
  // Freeing the sink left the descriptor open: it is still ours to close.
  EXPECT_EQ(close(fds[1]), 0);
  reader.join();
  close(fds[0]);
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(received == bytes) << received.size();
}

}  // namespace
