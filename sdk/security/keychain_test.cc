/*
 * Exercises the keychain through its shared instance in a temporary home: how items are told
 * apart, what reaches the file, and what survives a failed write or a damaged file. Each test
 * starts with the shared instance dropped, and drops it again to compare what memory holds with
 * what the file holds.
 */
#include "sdk/security/keychain.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_rename_seam.h"
#include "sdk/foundation/log.h"

namespace sdk {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The service stays empty, so account and type alone tell these items apart within the class.
KeychainItem Internet(std::string account, uint32_t type, const std::string& data) {
  KeychainItem item;
  item.itemClass = KeychainClass::kInternetPassword;
  item.account = std::move(account);
  item.type = type;
  item.data = Bytes(data);
  return item;
}

// An account or type left as nullopt is not compared, so Query(std::nullopt) matches every
// internet password.
KeychainQuery Query(std::optional<std::string> account, std::optional<uint32_t> type = std::nullopt) {
  KeychainQuery q;
  q.itemClass = KeychainClass::kInternetPassword;
  q.account = std::move(account);
  q.type = type;
  return q;
}

class KeychainTest : public ::testing::Test {
 protected:
  // The home must be in place before the next shared(), which fixes the file path and loads the
  // items once; an instance kept from before would still point at the earlier home.
  void SetUp() override {
    AppHome::setupTemporary();
    Keychain::resetShared();
    path_ = AppHome::library() + "/Keychains/keychain.plist";
  }
  void TearDown() override { Keychain::resetShared(); }
  // Reads the file afresh. An instance the caller still holds lives on with its own copy of the
  // items.
  std::shared_ptr<Keychain> reopened() {
    Keychain::resetShared();
    return Keychain::shared();
  }
  std::string path_;
};

TEST_F(KeychainTest, ItemsAreNamedByClassServiceAccountAndType) {
  auto keychain = Keychain::shared();
  EXPECT_EQ(keychain->add(Internet("Cookies.Client", 0, "c1")), kKeychainSuccess);
  EXPECT_EQ(keychain->add(Internet("Cookies.Client", 0, "again")), kKeychainDuplicateItem);
  EXPECT_EQ(keychain->add(Internet("Cookies.Client", 12, "ns12")), kKeychainSuccess);  // another type
  KeychainItem generic = Internet("Cookies.Client", 0, "generic");
  generic.itemClass = KeychainClass::kGenericPassword;
  EXPECT_EQ(keychain->add(generic), kKeychainSuccess);  // another class
  EXPECT_EQ(keychain->add(Internet("other", 12, "o")), kKeychainSuccess);

  struct Row {
    KeychainQuery query;
    std::vector<std::string> data;  // in insertion order; empty: not found
  } rows[] = {
      {Query("Cookies.Client", 0), {"c1"}},
      {Query("Cookies.Client"), {"c1", "ns12"}},
      {Query(std::nullopt, 12), {"ns12", "o"}},
      {Query(std::nullopt), {"c1", "ns12", "o"}},
      {Query("missing"), {}},
  };
  for (const Row& r : rows) {
    std::vector<KeychainItem> found;
    int status = keychain->copyMatching(r.query, &found);
    EXPECT_EQ(status, r.data.empty() ? kKeychainItemNotFound : kKeychainSuccess);
    std::vector<std::string> data;
    for (const auto& item : found) data.emplace_back(item.data.begin(), item.data.end());
    EXPECT_EQ(data, r.data);
  }

  // Type 12 belongs to both "ns12" and "o", so this update rewrites two items and the remove below
  // takes both away; the second remove then finds nothing.
  EXPECT_EQ(keychain->update(Query(std::nullopt, 12), Bytes("new")), kKeychainSuccess);
  EXPECT_EQ(keychain->update(Query("missing"), Bytes("x")), kKeychainItemNotFound);
  EXPECT_EQ(keychain->remove(Query(std::nullopt, 12)), kKeychainSuccess);
  EXPECT_EQ(keychain->remove(Query(std::nullopt, 12)), kKeychainItemNotFound);
  // The byte 0xFF never occurs in UTF-8, so the account cannot be stored as a property-list string
  // and add refuses it before it looks for duplicates.
  EXPECT_EQ(keychain->add(Internet("bad\xFF", 0, "x")), kKeychainParamError);

  // What is left reached the file, readable by the owner alone.
  auto back = reopened();
  std::vector<KeychainItem> all;
  ASSERT_EQ(back->copyMatching(Query(std::nullopt), &all), kKeychainSuccess);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].data, Bytes("c1"));
  // A default query asks for the generic class, which the removal of internet passwords did not
  // touch.
  ASSERT_EQ(back->copyMatching(KeychainQuery{}, &all), kKeychainSuccess);
  EXPECT_EQ(all[0].data, Bytes("generic"));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((AppHome::library() + "/Keychains").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(KeychainTest, FailedWriteLosesNothing) {
  auto keychain = Keychain::shared();
  ASSERT_EQ(keychain->add(Internet("kept", 0, "secret")), kKeychainSuccess);

  // Files may not grow beyond 4 KiB for a moment: every rewrite with a large item fails
  // (with EFBIG instead of the signal) however privileged the test is.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> logged;
  Log::setSink([&](const std::string& line) { logged.push_back(line); });
  // 16384 bytes of data cannot fit under the 4096-byte limit, so both the add and the update fail
  // while the file is being written.
  std::string big(16384, 'x');
  int added = keychain->add(Internet("big", 0, big));
  int updated = keychain->update(Query("kept"), Bytes(big));
  // The limit is lifted before the removal, so that only the rename can make that one fail.
  setrlimit(RLIMIT_FSIZE, &old);
  // A rewrite whose last step, the rename over the file, fails.
  FailRenamesForTesting(path_, EIO);
  int removed = keychain->remove(Query("kept"));
  FailRenamesForTesting("", 0);
  Log::setSink(nullptr);

  EXPECT_EQ(added, kKeychainIoError);
  EXPECT_EQ(updated, kKeychainIoError);
  EXPECT_EQ(removed, kKeychainIoError);
  // Each refused change logs one line; the third ends with the text of EIO, the error given to the
  // rename.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2], "Keychain: the items could not be saved to " + path_ + " (Input/output error)");
  // The held instance shows that memory kept the old items, the reopened one that the file did.
  for (auto k : {keychain, reopened()}) {
    std::vector<KeychainItem> found;
    ASSERT_EQ(k->copyMatching(Query("kept"), &found), kKeychainSuccess);
    EXPECT_EQ(found[0].data, Bytes("secret"));
    EXPECT_EQ(k->copyMatching(Query("big"), nullptr), kKeychainItemNotFound);
  }
}

TEST_F(KeychainTest, DamagedFileStartsEmptyAndIsReplacedByTheNextChange) {
  ASSERT_EQ(Keychain::shared()->add(Internet("a", 0, "1")), kKeychainSuccess);
  // Writes over the file behind the keychain's back. Only a new instance reads it, hence the
  // reopening below.
  FILE* f = std::fopen(path_.c_str(), "w");
  std::fputs("damaged", f);
  std::fclose(f);
  auto keychain = reopened();
  EXPECT_EQ(keychain->copyMatching(Query(std::nullopt), nullptr), kKeychainItemNotFound);
  EXPECT_EQ(keychain->add(Internet("b", 0, "2")), kKeychainSuccess);
  EXPECT_EQ(reopened()->copyMatching(Query("b"), nullptr), kKeychainSuccess);
}

}  // namespace
}  // namespace sdk
