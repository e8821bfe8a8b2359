/*
 * Compares the GZ streams with zlib used directly and drives them through the header block
 * functions, with valid, truncated, corrupt and oversized input. ZlibPeer plays the other end: it
 * deflates the input for GZ to inflate, or gives the bytes that GZ's own output must equal. Since
 * blocks depend on those before them, a test that sends several keeps one object per direction
 * throughout. Failure cases capture standard error, where GZ reports, and some then send a further
 * block to see whether the stream stays failed.
 */
#include "kesto/protocol/gz.h"

#include <sys/resource.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/protocol/testing/kesto_test_support.h"

namespace {

using kesto_test::Hex;
using kesto_test::Unhex;
using kesto_test::Unread;

// zlib itself, as a peer would use it.
class ZlibPeer {
 public:
  explicit ZlibPeer(bool deflating, const char* dictionary = kSpdyDictionary, uInt length = sizeof(kSpdyDictionary))
      : deflating_(deflating), dictionary_(dictionary), length_(length) {
    if (deflating_) {
      deflateInit(&z_, 6);
      // When deflating, the dictionary must be in place before the first block, since the stream's
      // header carries its checksum.
      deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary_), length_);
    } else {
      inflateInit(&z_);
    }
  }
  ~ZlibPeer() { deflating_ ? deflateEnd(&z_) : inflateEnd(&z_); }

  // Each call continues the stream held in z_, so the order of calls matters as it does for GZ.
  std::string run(const std::string& in, int flush = Z_SYNC_FLUSH) {
    // One call has to take all the output. Deflating can enlarge data only slightly, so four times
    // the input plus 4096 is ample: 4116 bytes for an input of 5.
    std::string out(in.size() * 4 + 4096, '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = uInt(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = uInt(out.size());
    if (deflating_) {
      deflate(&z_, flush);
    } else if (inflate(&z_, Z_SYNC_FLUSH) == Z_NEED_DICT) {
      inflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary_), length_);
      inflate(&z_, Z_SYNC_FLUSH);
    }
    out.resize(out.size() - z_.avail_out);
    return out;
  }

 private:
  bool deflating_;
  const char* dictionary_;
  uInt length_;
  z_stream z_{};
};

std::string Block(const Headers& headers) {
  BinaryBuffer b;
  EXPECT_TRUE(SpdyWriteHeaderBlock(&b, headers));
  return Unread(b);
}

// Fills the caller's table and hands it back, so that the call can be nested in another. The
// separator plays no part here, as no name occurs twice.
Headers& Request(Headers& h) {
  h.append("method", "GET", '\0');
  h.append("url", "/index.html", '\0');
  h.append("host", "www.example.test", '\0');
  h.append("scheme", "http", '\0');
  h.append("version", "HTTP/1.1", '\0');
  h.append("accept-encoding", "gzip, deflate", '\0');
  return h;
}

// Works on a copy, because compress overwrites the buffer it is given, while the callers use the
// same plain block again.
std::string Compress(GZ* gz, const std::string& bytes) {
  BinaryBuffer b;
  b.writeBytes(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(gz->compress(&b), 0);
  return Unread(b);
}

TEST(HeaderBlockTest, CompressedBlocksAreWhatZlibMakesWithTheDictionary) {
  Headers h;
  std::string block = Block(Request(h));
  std::unique_ptr<GZ> gz = GZ::create(kGZCompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  // Equal bytes need equal settings: this peer uses level 6, sync flushes and the same dictionary,
  // as GZ does.
  ZlibPeer zlib(true);
  std::string first = Compress(gz.get(), block);
  // A zlib header that announces a preset dictionary, then the dictionary's Adler-32.
  EXPECT_EQ(Hex(first.substr(0, 6)), "78 bb df a2 51 b2");
  EXPECT_EQ(Hex(first), Hex(zlib.run(block)));
  // The second block continues the same stream, so it also matches and comes out smaller.
  std::string second = Compress(gz.get(), block);
  EXPECT_EQ(Hex(second), Hex(zlib.run(block)));
  EXPECT_LT(second.size(), first.size());
}

TEST(HeaderBlockTest, BlocksRoundTripThroughOneStreamPerDirection) {
  std::unique_ptr<GZ> out = GZ::create(kGZCompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  const std::string bigValue(5000, 'v');  // inflates in several 1024-byte steps
  // Both streams outlive the rounds, so rounds two and three succeed only if each side kept the
  // history of the earlier blocks.
  for (int round = 0; round < 3; ++round) {
    Headers sent;
    Request(sent);
    sent.append("set-cookie", "a=1", '\0');
    // Joins the first cookie as "a=1\0b=2" in one entry, so the table counts 9 entries: six from
    // Request and these three names.
    sent.append("set-cookie", "b=2", '\0');
    sent.append("x-big", bigValue, '\0');
    // Makes the block of each round different, so the result of an earlier round could not pass
    // for this one.
    sent.append("x-round", std::to_string(round), '\0');
    BinaryBuffer wire;
    ASSERT_EQ(SpdyCompressHeaderBlock(sent, out.get(), &wire), 0);

    Headers received;
    ASSERT_EQ(SpdyReadHeaderBlock(&wire, in.get(), &received), 0);
    EXPECT_EQ(received.count(), sent.count());
    sent.forEach([&](const Headers::Entry& e) {
      const std::string* v = received.get(e.name);
      ASSERT_NE(v, nullptr) << e.name;
      EXPECT_EQ(*v, e.value) << e.name;
    });
  }
}

TEST(HeaderBlockTest, DecompressesWhatZlibMakes) {
  ZlibPeer zlib(true);
  std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  // The texts cover the ways through decompress: one short step, several steps (3004 bytes come as
  // 1024, 1024 and 956), and no output at all. They share one stream, so each also shows that the
  // text before it left the stream intact.
  for (const std::string& text : {std::string("short"), std::string(3000, 'z') + "tail", std::string()}) {
    std::string wire = zlib.run(text);
    BinaryBuffer b;
    b.writeBytes(wire.data(), uint32_t(wire.size()));
    ASSERT_EQ(in->decompress(&b), 0);
    EXPECT_EQ(Unread(b), text);
  }
}

TEST(HeaderBlockTest, CutShortFieldsReadAsEmpty) {
  // Two pairs announced; the second value claims 10 bytes and has 4.
  std::string block =
      Unhex("00 02 00 01") + "a" + Unhex("00 01") + "1" + Unhex("00 01") + "b" + Unhex("00 0a") + "wxyz";
  BinaryBuffer b;
  b.writeBytes(block.data(), uint32_t(block.size()));
  Headers h;
  // Without a GZ the block is read as it stands, uncompressed. A value cut short is not an error,
  // so the status is still 0.
  ASSERT_EQ(SpdyReadHeaderBlock(&b, nullptr, &h), 0);
  EXPECT_EQ(*h.get("a"), "1");
  EXPECT_EQ(*h.get("b"), "");
}

TEST(HeaderBlockTest, CorruptDataFailsTheDecompressorWithoutLooping) {
  std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  // The first six bytes are the valid header and dictionary checksum seen in the first test. The
  // dictionary is therefore accepted, and the failure comes from the compressed data after it.
  std::string garbage = Unhex("78 bb df a2 51 b2 ff ff ff ff ff ff 00 11 22 33");
  BinaryBuffer b;
  b.writeBytes(garbage.data(), uint32_t(garbage.size()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(in->decompress(&b), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "inflate(&gz, Z_SYNC_FLUSH) failed\n");
  // Failed for good: later blocks fail and stay as they are.
  BinaryBuffer later;
  later.writeBytes("abc", 3);
  EXPECT_EQ(in->decompress(&later), -1);
  EXPECT_EQ(Unread(later), "abc");
}

// A block of exactly the limit inflates; one byte more fails the stream for good.
TEST(HeaderBlockTest, ABlockInflatesUpToTheLimitAndNoFurther) {
  // The limit is 262144 bytes, or 256 full steps of 1024, and the check is "greater than", so that
  // size passes. With 262145 a further step brings one byte more and trips it.
  for (uint32_t size : {kGZMaxInflatedBlock, kGZMaxInflatedBlock + 1}) {
    SCOPED_TRACE(size);
    ZlibPeer zlib(true);
    std::string text(size, 'z');
    std::string wire = zlib.run(text);
    std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
    BinaryBuffer b;
    b.writeBytes(wire.data(), uint32_t(wire.size()));
    testing::internal::CaptureStderr();
    int status = in->decompress(&b);
    // Taken before the assertions: ASSERT_EQ leaves the function when it fails, and the capture
    // would then stay active.
    std::string said = testing::internal::GetCapturedStderr();
    if (size <= kGZMaxInflatedBlock) {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(Unread(b).size(), size);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(said, "header block inflates past its limit\n");
      BinaryBuffer later;
      later.writeBytes("abc", 3);
      EXPECT_EQ(in->decompress(&later), -1) << "the stream is lost";
    }
  }
}

// Kilobytes the process has held at its peak.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux this is in kilobytes. The peak never falls, so the difference of two calls shows only
  // growth beyond the earlier peak.
  return usage.ru_maxrss;
}

// A block of 64 KiB that would inflate to 64 MiB fails once it passes the limit: the
// process's peak memory grows by far less than what the block would have inflated to.
TEST(HeaderBlockTest, ADecompressionBombCostsNoMoreThanTheLimit) {
  constexpr uint32_t kInflated = 64u << 20;
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kSpdyDictionary), sizeof(kSpdyDictionary));
  // The input is one MiB of zeros used 64 times over. Holding all 64 MiB at once would raise the
  // peak before the measurement and hide what decompress adds. The output has room for 128 KiB.
  std::vector<Bytef> zeros(1u << 20), out(kInflated / 512);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  for (uint32_t fed = 0; fed < kInflated; fed += uint32_t(zeros.size())) {
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    // Only the last piece is flushed, at fed = 63 MiB, so the whole input forms a single block
    // that ends on a byte boundary.
    ASSERT_EQ(deflate(&z, fed + zeros.size() < kInflated ? Z_NO_FLUSH : Z_SYNC_FLUSH), Z_OK);
    ASSERT_EQ(z.avail_in, 0u);
  }
  BinaryBuffer b;
  b.writeBytes(out.data(), uint32_t(out.size() - z.avail_out));
  deflateEnd(&z);

  std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  // Read after the block and the decompressor exist, so that their own memory does not count.
  long before = PeakKilobytes();
  testing::internal::CaptureStderr();
  EXPECT_EQ(in->decompress(&b), -1);
  testing::internal::GetCapturedStderr();
  // 8 MiB leaves ample room above the 256 KiB limit, yet stays far below the 64 MiB of a full
  // inflation.
  EXPECT_LT(PeakKilobytes() - before, 8 * 1024) << "kilobytes";
}

// The count of a header block announces only pairs the block holds.
TEST(HeaderBlockTest, ACountPastTheBlocksEndReadsOnlyThePairsThere) {
  // The count says 65535, but one pair follows. A reader that went on past the end would add an
  // entry with an empty name, and the count would be 2.
  std::string block = Unhex("ff ff 00 01") + "a" + Unhex("00 01") + "1";
  BinaryBuffer b;
  b.writeBytes(block.data(), uint32_t(block.size()));
  Headers h;
  ASSERT_EQ(SpdyReadHeaderBlock(&b, nullptr, &h), 0);
  EXPECT_EQ(h.count(), 1);
  EXPECT_EQ(*h.get("a"), "1");
}

TEST(HeaderBlockTest, AnotherDictionaryIsRefused) {
  static const char kOther[] = "not the dictionary";
  ZlibPeer zlib(true, kOther, sizeof kOther);
  // The header of this stream carries the checksum of the other dictionary, so zlib rejects the
  // one GZ offers and no data is inflated.
  std::string wire = zlib.run("payload");
  std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  BinaryBuffer b;
  b.writeBytes(wire.data(), uint32_t(wire.size()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(in->decompress(&b), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("inflateSetDictionary"), std::string::npos);
  EXPECT_EQ(Unread(b), wire);  // left as received
}

TEST(HeaderBlockTest, AStreamThatEndsBeforeItsInputStops) {
  ZlibPeer zlib(true);
  // Z_FINISH closes the stream, so zlib leaves the trailing bytes unread.
  std::string wire = zlib.run("ended", Z_FINISH) + "trailing bytes after the end";
  std::unique_ptr<GZ> in = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  BinaryBuffer b;
  b.writeBytes(wire.data(), uint32_t(wire.size()));
  // The first output step yields the 5 bytes with input left over; the next one moves nothing,
  // which ends the loop. The trailing bytes are dropped when the result replaces the block.
  EXPECT_EQ(in->decompress(&b), 0);
  EXPECT_EQ(Unread(b), "ended");
  // Every later block of the ended stream yields nothing, and returns.
  BinaryBuffer later;
  later.writeBytes("more", 4);
  EXPECT_EQ(in->decompress(&later), 0);
  EXPECT_EQ(Unread(later), "");
}

}  // namespace
