/*
 * Checks the keychain layer from the outside: items told apart by namespace and name, a
 * replacement that keeps the old item when it fails, and streams that carry whole items. The
 * fixture borrows the handle that the runtime home holds and adds a write and a read helper, so
 * that stored bytes can be compared as strings. Where a test must see what was really stored, it
 * drops the shared keychain instance first, so that the next read cannot be answered from that
 * instance's memory.
 */
#include "runtime/store/nvx_keychain.h"

#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"

namespace {

class KeychainLayerTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    RuntimeHomeTest::SetUp();
    k_ = keychain_;
  }
  int Write(uint32_t ns, const char* name, const std::string& v) {
    return NvxKeychain_writeItem(k_, ns, name, v.data(), uint32_t(v.size()));
  }
  // A failed read comes back as its status in angle brackets, so "<1>" stands for a missing item.
  // An item longer than the 256 bytes here would give the same text, since nothing is copied when
  // the data does not fit.
  std::string Read(uint32_t ns, const char* name) {
    char buffer[256];
    uint32_t length = 0;
    int status = NvxKeychain_readItem(k_, ns, name, buffer, sizeof(buffer), &length);
    return status == NVX_OK ? std::string(buffer, length) : "<" + std::to_string(status) + ">";
  }
  NvxKeychain* k_ = nullptr;
};

TEST_F(KeychainLayerTest, ItemsByNamespaceAndName) {
  EXPECT_EQ(NvxKeychain_get(), k_);  // one handle per runtime
  ASSERT_EQ(Write(0, "Cookies.Client", "id"), NVX_OK);
  ASSERT_EQ(Write(12, "Cookies.Client", "other namespace"), NVX_OK);
  ASSERT_EQ(Write(12, "b", "bee"), NVX_OK);
  ASSERT_EQ(Write(0, "Cookies.Client", "id2"), NVX_OK);  // replaces
  EXPECT_EQ(Read(0, "Cookies.Client"), "id2");
  EXPECT_EQ(Read(12, "Cookies.Client"), "other namespace");
  EXPECT_EQ(NvxKeychain_itemSize(k_, 12, "b"), 3u);
  EXPECT_EQ(NvxKeychain_itemSize(k_, 13, "b"), 0u);
  EXPECT_EQ(Read(13, "b"), "<1>");

  char small[2];
  uint32_t length = 0;
  EXPECT_EQ(NvxKeychain_readItem(k_, 12, "b", small, sizeof(small), &length), NVX_FAILED);
  EXPECT_EQ(length, 3u);  // the size needed, nothing cut

  // Kept in the platform keychain: another instance reads the file.
  sdk::Keychain::resetShared();
  EXPECT_EQ(Read(12, "b"), "bee");

  ASSERT_EQ(NvxKeychain_deleteItem(k_, 12, "b"), NVX_OK);
  EXPECT_EQ(NvxKeychain_deleteItem(k_, 12, "b"), NVX_OK);  // nothing there is no error
  ASSERT_EQ(Write(12, "c", "c"), NVX_OK);
  ASSERT_EQ(NvxKeychain_deleteNamespace(k_, 12), NVX_OK);
  EXPECT_EQ(Read(12, "c"), "<1>");
  // The same name was written in both namespaces, so this shows that deleting namespace 12 left
  // namespace 0 alone.
  EXPECT_EQ(Read(0, "Cookies.Client"), "id2");
  ASSERT_EQ(NvxKeychain_deleteAll(k_), NVX_OK);
  EXPECT_EQ(Read(0, "Cookies.Client"), "<1>");
}

TEST_F(KeychainLayerTest, AFailedWriteKeepsTheOldItem) {
  ASSERT_EQ(Write(0, "key", "old"), NVX_OK);
  NvxStream* s = nullptr;
  ASSERT_EQ(NvxKeychain_openOutputStream(k_, 0, "key", &s), NVX_OK);
  std::string big(16384, 'x');
  ASSERT_EQ(NvxStream_writeAll(s, big.data(), int32_t(big.size())), NVX_OK);
  int direct;
  {
    // Both ways of storing run under the limit: the direct write, and the store that destroying
    // the stream brings about. The value of 16384 bytes is four times the limit, and the old item
    // must outlive both attempts.
    nvx_test::FileSizeLimit limit(4096);
    direct = Write(0, "key", big);
    s->destroy(s, 1);
  }
  EXPECT_EQ(direct, NVX_FAILED);
  sdk::Keychain::resetShared();
  EXPECT_EQ(Read(0, "key"), "old");
}

TEST_F(KeychainLayerTest, StreamsReadAndWriteWholeItems) {
  NvxStream* s = nullptr;
  EXPECT_EQ(NvxKeychain_openInputStream(k_, 0, "absent", &s), NVX_NO_SUCH_ITEM);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(Write(0, "empty", ""), NVX_OK);
  EXPECT_EQ(NvxKeychain_openInputStream(k_, 0, "empty", &s), NVX_NO_SUCH_ITEM);

  ASSERT_EQ(Write(0, "key", "old"), NVX_OK);
  ASSERT_EQ(NvxKeychain_openOutputStream(k_, 0, "key", &s), NVX_OK);
  EXPECT_EQ(s->kind(s), NVX_STREAM_KEYCHAIN_WRITE);
  std::string value(200, 'v');  // beyond the initial capacity
  ASSERT_EQ(NvxStream_writeAll(s, value.data(), 100), NVX_OK);
  ASSERT_EQ(NvxStream_writeAll(s, value.data() + 100, 100), NVX_OK);
  EXPECT_EQ(Read(0, "key"), "old");  // stored when the stream is first destroyed
  s->destroy(s, 0);
  EXPECT_EQ(NvxKeychain_itemSize(k_, 0, "key"), 200u);
  // The first destroy did not free the stream, so it can still be called, but it takes no more
  // bytes. The second destroy frees it and must not store anything again: the size stays 200.
  EXPECT_EQ(NvxStream_writeAll(s, "late", 4), NVX_FAILED);
  s->destroy(s, 1);
  EXPECT_EQ(NvxKeychain_itemSize(k_, 0, "key"), 200u);

  ASSERT_EQ(NvxKeychain_openInputStream(k_, 0, "key", &s), NVX_OK);
  EXPECT_EQ(s->kind(s), NVX_STREAM_MEMORY);
  char buffer[300];
  int32_t got = 0;
  ASSERT_EQ(s->read(s, buffer, sizeof(buffer), &got), NVX_OK);
  EXPECT_EQ(std::string(buffer, size_t(got)), value);
  s->destroy(s, 1);

  // A stream that wrote nothing leaves no item.
  ASSERT_EQ(NvxKeychain_openOutputStream(k_, 0, "key", &s), NVX_OK);
  s->destroy(s, 1);
  EXPECT_EQ(NvxKeychain_itemSize(k_, 0, "key"), 0u);
}

}  // namespace
