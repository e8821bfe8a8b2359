/*
 * Pins down the observable rules of the byte buffer: when its storage grows or is compacted, how
 * reads behave once too few bytes are left, and what a view may touch. The cases write some bytes,
 * move the read position, then compare the unread rest with what is expected. The storage cases
 * also look at allocated, offset and len, so another growth formula or compaction threshold fails
 * them. Each test builds its own buffers and shares no state with the others.
 */
#include "kesto/protocol/binary_buffer.h"

#include <string>

#include <gtest/gtest.h>

#include "kesto/protocol/testing/kesto_test_support.h"

namespace {

using kesto_test::ChunkFeed;
using kesto_test::Hex;
using kesto_test::Unread;

TEST(BinaryBufferTest, GrowsFrom48BytesBySizeTimesTwoPlus16) {
  BinaryBuffer b;
  EXPECT_EQ(b.allocated, 48u);
  EXPECT_TRUE(b.malloced);
  std::string bytes(200, 'x');
  ASSERT_TRUE(b.writeBytes(bytes.data(), 200));
  EXPECT_EQ(b.allocated, 240u);  // 48, 112, 240: one reallocation
  EXPECT_EQ(Unread(b), bytes);
}

TEST(BinaryBufferTest, CompactsOnlyWhenMoreThanHalfIsConsumed) {
  BinaryBuffer b;
  std::string bytes;
  for (int i = 0; i < 48; ++i) bytes += char(i);
  ASSERT_TRUE(b.writeBytes(bytes.data(), 48));

  // The buffer is full, so the append needs a 49th byte; as nothing is compacted, the storage
  // grows to 48 * 2 + 16 = 112.
  b.skip(24);  // exactly half: left in place
  ASSERT_TRUE(b.writeU8(0xAA));
  EXPECT_EQ(b.offset, 24u);
  EXPECT_EQ(b.allocated, 112u);

  BinaryBuffer c;
  ASSERT_TRUE(c.writeBytes(bytes.data(), 48));
  c.skip(30);
  ASSERT_TRUE(c.writeU8(0xAA));  // the 18 unread bytes move to the start first
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(c.len, 19u);
  EXPECT_EQ(c.allocated, 48u);
  EXPECT_EQ(Unread(c), bytes.substr(30) + "\xAA");
}

TEST(BinaryBufferTest, ReadsBigEndianAndNeverPastTheEnd) {
  BinaryBuffer b;
  ASSERT_TRUE(b.writeU16(0x0102));
  ASSERT_TRUE(b.writeU32(0xA1B2C3D4));
  ASSERT_TRUE(b.writeInt(0x00FFEEDD, 3));
  EXPECT_EQ(Hex(Unread(b)), "01 02 a1 b2 c3 d4 ff ee dd");

  EXPECT_EQ(b.readInt(2), 0x0102u);
  EXPECT_EQ(b.readInt(4), 0xA1B2C3D4u);
  // Counts outside 1 to 4 give 0, just as a short read does. The checks of the last three bytes
  // below prove that none of these calls moved the read position.
  EXPECT_EQ(b.readInt(0), 0u);
  EXPECT_EQ(b.readInt(5), 0u);
  EXPECT_EQ(b.readInt(4), 0u);  // only 3 left: nothing consumed
  EXPECT_EQ(b.unread(), 3u);
  EXPECT_EQ(b.readInt(3), 0xFFEEDDu);
  EXPECT_FALSE(b.readSubBuffer(1).has_value());
}

TEST(BinaryBufferTest, StringsAndViews) {
  BinaryBuffer b;
  ASSERT_TRUE(b.writeCString("abc", 2));
  ASSERT_TRUE(b.writeCString(nullptr, 2));
  // The explicit count keeps the NUL inside the text; a plain literal would end at it.
  ASSERT_TRUE(b.writeString(std::string("v\0w", 3), 1));
  ASSERT_TRUE(b.writeU16(10));  // claims 10 bytes, 4 follow
  ASSERT_TRUE(b.writeBytes("wxyz", 4));
  EXPECT_EQ(Hex(Unread(b)), "00 03 61 62 63 00 00 03 76 00 77 00 0a 77 78 79 7a");

  // Five bytes are the first string whole: 2 of length and 3 of text. Taking them also moves b on
  // to the empty string.
  std::optional<BinaryBuffer> view = b.readSubBuffer(5);
  ASSERT_TRUE(view.has_value());
  EXPECT_FALSE(view->malloced);
  EXPECT_EQ(view->readString(2), "abc");
  EXPECT_EQ(b.readString(2), "");
  EXPECT_EQ(b.readString(1), std::string("v\0w", 3));
  EXPECT_EQ(b.readString(2), "");  // 10 claimed, 4 present: empty, offset after the length
  EXPECT_EQ(Unread(b), "wxyz");
}

TEST(BinaryBufferTest, StringsLongerThanTheirLengthFieldAreCutToFit) {
  BinaryBuffer b;
  std::string text(70000, 'q');
  ASSERT_TRUE(b.writeString(text, 2));
  EXPECT_EQ(b.unread(), 2u + 65535u);
  EXPECT_EQ(b.readString(2), text.substr(0, 65535));
  EXPECT_EQ(b.unread(), 0u);
}

TEST(BinaryBufferTest, AViewNeverWritesIntoTheBufferItBorrows) {
  BinaryBuffer owner;
  ASSERT_TRUE(owner.writeBytes("header-payload", 14));
  owner.skip(7);
  BinaryBuffer view = BinaryBuffer::initView(owner);
  EXPECT_EQ(Unread(view), "payload");

  ASSERT_TRUE(view.assign("replaced", 8));
  EXPECT_TRUE(view.malloced);
  EXPECT_EQ(view.allocated, 8u);
  EXPECT_EQ(Unread(view), "replaced");
  EXPECT_EQ(Unread(owner), "payload");

  // A second view is needed because the first has storage of its own by now. Here the borrowed
  // bytes must be carried over before the new one is added.
  BinaryBuffer view2 = BinaryBuffer::initView(owner);
  ASSERT_TRUE(view2.writeBytes("!", 1));
  EXPECT_EQ(Unread(view2), "payload!");
  EXPECT_EQ(Unread(owner), "payload");
}

TEST(BinaryBufferTest, AppendUnreadAndAssign) {
  BinaryBuffer a, b;
  ASSERT_TRUE(a.writeBytes("xxhello", 7));
  a.skip(2);
  ASSERT_TRUE(b.writeBytes(">", 1));
  ASSERT_TRUE(b.appendUnread(a));
  EXPECT_EQ(Unread(b), ">hello");
  ASSERT_TRUE(b.assign("new", 3));
  EXPECT_EQ(b.offset, 0u);
  EXPECT_EQ(Unread(b), "new");
}

TEST(BinaryBufferTest, GrowthBeyondFourGibibytesFailsAndKeepsTheContent) {
  BinaryBuffer b;
  ASSERT_TRUE(b.writeBytes("keep", 4));
  // In 32 bits 4 + 0xFFFFFFFF wraps to 3, which would seem to fit the 48 bytes, so the sum has to
  // be checked without wrapping.
  EXPECT_FALSE(b.ensure(0xFFFFFFFFu));
  // The source holds far less than the length claims: the call must fail before it reads from it.
  EXPECT_FALSE(b.writeBytes("x", 0xFFFFFFFFu));
  EXPECT_EQ(Unread(b), "keep");
}

TEST(BinaryBufferTest, FillFollowsTheSystemCallConvention) {
  ChunkFeed feed;
  feed.chunks = {"abc"};
  BinaryBuffer b;
  EXPECT_EQ(b.fill(ChunkFeed::Read, &feed), 3);
  EXPECT_GE(b.allocated - 3, 1024u - 3);         // room for 1024 was made before reading
  EXPECT_EQ(b.fill(ChunkFeed::Read, &feed), 0);  // EAGAIN
  feed.ended = true;
  EXPECT_EQ(b.fill(ChunkFeed::Read, &feed), -1);  // end of stream
  // Captures nothing, so it converts to the plain function pointer that fill takes.
  auto failing = [](void*, void*, size_t) -> ssize_t {
    errno = ECONNRESET;
    return -1;
  };
  EXPECT_EQ(b.fill(failing, nullptr), -1);
  EXPECT_EQ(Unread(b), "abc");
}

}  // namespace
