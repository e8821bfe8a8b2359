/*
 * Checks resource lookup, the file fallback, whole-content reads and gzip streams against real
 * files in a temporary home. The fixture brings the global record up with the resource table
 * module before each test and takes it down afterwards, so entries added by one test don't reach
 * the next. Tests add entries straight to the table in NvxGlobals and then go through the public
 * open and read functions.
 */
#include "runtime/io/nvx_resource.h"

#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/testing/nvx_test_home.h"

namespace {

// 33 characters plus the terminator; registrations pass sizeof - 1 so that the terminator isn't
// part of the contents.
const char kHello[] = "hello from a registered resource\n";

class NvxResourceTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The module has to be registered before NvxGlobals_init, which runs its init function and so
    // creates the table.
    ASSERT_EQ(NvxGlobals_registerModule(&NvxResourceTable_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
    ASSERT_NE(NvxGlobals_get()->resources, nullptr);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: the table is destroyed while its module is still registered.
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&NvxResourceTable_globalsModule);
    TempHomeTest::TearDown();
  }
  // Collects pieces of up to 256 bytes until a read fails or gives no bytes, so it works for
  // streams that report no length.
  static std::string ReadStream(NvxStream* s) {
    std::string out;
    char buffer[256];
    int32_t got = 0;
    while (s->read(s, buffer, sizeof(buffer), &got) == NVX_OK && got > 0) out.append(buffer, size_t(got));
    return out;
  }
};

TEST_F(NvxResourceTest, RegisteredNamesOpenOverTheirBytesOthersAsFiles) {
  NvxResourceTable* table = NvxGlobals_get()->resources;
  ASSERT_EQ(NvxResourceTable_add(table, "res:hello", kHello, int32_t(sizeof(kHello) - 1)), NVX_OK);
  // Sorts before "res:hello" though added later, so this insert has to go in front of an existing
  // entry.
  ASSERT_EQ(NvxResourceTable_add(table, "res:b", "b", 1), NVX_OK);
  EXPECT_EQ(NvxResourceTable_add(table, "res:hello", "x", 1), NVX_FAILED);

  NvxStream* s = nullptr;
  ASSERT_EQ(NvxResource_open(&s, "res:hello", 0), NVX_OK);
  EXPECT_EQ(s->kind(s), NVX_STREAM_BUFFER);
  EXPECT_EQ(ReadStream(s), kHello);
  s->destroy(s, 1);

  // The whole name must match; anything else is a file.
  EXPECT_EQ(NvxResource_open(&s, "res:hell", 0), NVX_NOT_FOUND);
  // The same name now opens, since an unregistered "res:" path is looked up as a file in the
  // documents directory.
  WriteFile(documents() + "/res:hell", "from a file");
  ASSERT_EQ(NvxResource_open(&s, "res:hell", 0), NVX_OK);
  EXPECT_EQ(s->kind(s), NVX_STREAM_FILE);
  EXPECT_EQ(ReadStream(s), "from a file");
  s->destroy(s, 1);

  uint8_t* data = nullptr;
  int32_t length = 0;
  ASSERT_EQ(NvxResource_readAll("res:hello", 0, &data, &length), NVX_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size_t(length)), kHello);
  NvxMemory_free(data);
  ASSERT_EQ(NvxResource_readAll("~/Documents/res:hell", 0, &data, &length), NVX_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size_t(length)), "from a file");
  NvxMemory_free(data);

  // No room for a terminator: the read fills all 5 bytes, and the string is built from the
  // returned length.
  char buffer[5];
  length = sizeof(buffer);
  ASSERT_EQ(NvxResource_readInto("res:hello", buffer, &length), NVX_OK);
  EXPECT_EQ(std::string(buffer, size_t(length)), "hello");
  length = sizeof(buffer);
  EXPECT_EQ(NvxResource_readInto("nothing", buffer, &length), NVX_NOT_FOUND);
  EXPECT_EQ(length, 0);
}

TEST_F(NvxResourceTest, BuffersFromResourcesHoldTheWholeContents) {
  ASSERT_EQ(NvxResourceTable_add(NvxGlobals_get()->resources, "res:hello", kHello, int32_t(sizeof(kHello) - 1)),
            NVX_OK);
  WriteFile(documents() + "/empty", "");
  struct Case {
    const char* path;
    int status;
    std::string contents;
  } cases[] = {{"res:hello", NVX_OK, kHello}, {"~/Documents/empty", NVX_OK, ""}, {"res:none", NVX_NOT_FOUND, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A non-null start value shows that a failed call really sets the pointer to null.
    NvxBuffer* b = reinterpret_cast<NvxBuffer*>(1);
    ASSERT_EQ(NvxBuffer_createFromResource(&b, c.path), c.status);
    if (c.status != NVX_OK) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->length), c.contents);
    // No spare room, so the append below has to enlarge the storage.
    EXPECT_EQ(b->capacity, b->length);
    EXPECT_EQ(b->mark, 0u);
    // The buffer owns its storage like any other: it grows and is freed by destroy.
    ASSERT_EQ(NvxBuffer_append(b, reinterpret_cast<const uint8_t*>("!"), 1), NVX_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->length), c.contents + "!");
    NvxBuffer_destroy(b);
  }
}

TEST_F(NvxResourceTest, GzipFlagInflatesAndHasNoKnownLength) {
  std::string content;
  // 3890 bytes in total, which takes ReadStream at least 16 reads and so tests inflating across
  // calls.
  for (int i = 0; i < 500; ++i) content += "row " + std::to_string(i) + "\n";
  Gzip(content, bundle() + "/data.gz");

  NvxStream* s = nullptr;
  ASSERT_EQ(NvxResource_open(&s, "~/Zarvo Vesk.app/data.gz", NVX_RESOURCE_GZIP), NVX_OK);
  EXPECT_EQ(s->kind(s), NVX_STREAM_INFLATING);
  EXPECT_EQ(ReadStream(s), content);
  s->destroy(s, 1);

  uint8_t* data = nullptr;
  int32_t length = 0;
  EXPECT_EQ(NvxResource_readAll("~/Zarvo Vesk.app/data.gz", NVX_RESOURCE_GZIP, &data, &length), NVX_FAILED);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(NvxResource_open(&s, "~/Zarvo Vesk.app/none.gz", NVX_RESOURCE_GZIP), NVX_NOT_FOUND);
  // s still held the address of the destroyed stream, so null here proves that the failed open
  // cleared it.
  EXPECT_EQ(s, nullptr);
}

}  // namespace
