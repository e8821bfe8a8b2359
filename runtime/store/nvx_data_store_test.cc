/*
 * Exercises the data store through its C interface and checks the result twice: by what the calls
 * answer and by what lies in the index file and the value folder. The fixture holds a single
 * store_, and its helpers set, read back and list values. Calling Open again stands for a restart
 * of the application, since the new store knows only what the old one left on disk and in the
 * keychain. Several tests write an index by hand before Open to reach states that are hard to
 * produce through the calls alone.
 */
#include "runtime/store/nvx_data_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/foundation/clock.h"

namespace {

class DataStoreTest : public nvx_test::RuntimeHomeTest {
 protected:
  // The store goes first, because it was created with the keychain and folders that the base
  // fixture provides and takes down.
  void TearDown() override {
    NvxDataStore_destroy(store_);
    RuntimeHomeTest::TearDown();
  }

  // Destroys the current store before creating the next, so two stores do not work on the same
  // index at once. A null keychain makes a store that has only files. An ASSERT in here leaves
  // Open but not the calling test.
  void Open(bool withKeychain = true) {
    NvxDataStore_destroy(store_);
    // Cleared so that a failed create cannot leave TearDown a pointer to the store already
    // destroyed.
    store_ = nullptr;
    ASSERT_EQ(
        NvxDataStore_create(&store_, NVX_DATA_STORE_FOLDER, NVX_DATA_STORE_INDEX, withKeychain ? keychain_ : nullptr),
        NVX_OK);
  }
  // Passes the length explicitly, so an empty value goes in as length 0, and hands back the raw
  // status for the test to judge.
  int Set(uint8_t ns, const char* name, const std::string& value) {
    return NvxDataStore_setRecord(store_, ns, name, value.data(), int32_t(value.size()));
  }
  // Folds a failure into the returned text, so one comparison covers status, length and value:
  // status 1 with length 0 reads "<1:0>". A value over 4096 bytes would come back in that form
  // too.
  std::string Get(uint8_t ns, const char* name) {
    char buffer[4096];
    // In: the room in the buffer. Out: the size of the value, also when it did not fit.
    int32_t length = sizeof(buffer);
    int status = NvxDataStore_getRecord(store_, ns, name, buffer, &length);
    if (status != NVX_OK) return "<" + std::to_string(status) + ":" + std::to_string(length) + ">";
    return std::string(buffer, size_t(length));
  }
  std::string IndexFile() const { return documents() + "/datastore.ini"; }
  // An index of n values of namespace 7 named "name10000" on, whose files do not exist.
  void WriteIndexOf(int n) {
    std::string index = "#v1\n";
    for (int i = 0; i < n; ++i) {
      // An entry takes three lines: namespace, name, path. Counting from 10000 gives every name
      // five digits for the sizes used here, so text order and number order agree.
      index += "7\nname" + std::to_string(10000 + i) + "\n~/Documents/ds/file" + std::to_string(i) + "\n";
    }
    WriteFile(IndexFile(), index);
  }
  std::string Folder() const { return documents() + "/ds"; }
  std::set<std::string> ValueFiles() const {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code overload a missing folder gives an empty set instead of an exception.
    for (const auto& f : std::filesystem::directory_iterator(Folder(), ec)) names.insert(f.path().filename());
    return names;
  }

  NvxDataStore* store_ = nullptr;
};

// The index file marks an installation as already started. With no index the wipe empties the
// keychain; once Open has written even an empty index, the same call leaves the items alone.
TEST_F(DataStoreTest, FirstStartWritesAnEmptyIndexSoTheKeychainIsWipedOnlyOnce) {
  ASSERT_EQ(NvxKeychain_writeItem(keychain_, 0, "Cookies.Client", "id", 2), NVX_OK);
  ASSERT_EQ(NvxDataStore_wipeKeychainOfNewInstallation(NVX_DATA_STORE_INDEX, keychain_), NVX_OK);
  EXPECT_EQ(NvxKeychain_itemSize(keychain_, 0, "Cookies.Client"), 0u);  // a new installation
  Open();
  EXPECT_EQ(ReadFile(IndexFile()), "#v1\n");
  ASSERT_EQ(NvxKeychain_writeItem(keychain_, 0, "Cookies.Client", "id", 2), NVX_OK);
  ASSERT_EQ(NvxDataStore_wipeKeychainOfNewInstallation(NVX_DATA_STORE_INDEX, keychain_), NVX_OK);
  EXPECT_EQ(NvxKeychain_itemSize(keychain_, 0, "Cookies.Client"), 2u);  // the next start keeps it
}

// Values are set out of order, in two namespaces and with one empty value, to show that sorting,
// lookup and removal go by the pair of namespace and name.
TEST_F(DataStoreTest, ValuesRoundTripThroughFilesAndTheIndex) {
  Open();
  ASSERT_EQ(Set(5, "b", "second"), NVX_OK);
  ASSERT_EQ(Set(5, "a", "first"), NVX_OK);
  // An empty value is still a value: it gets an entry and a file, unlike a name that was not set.
  ASSERT_EQ(Set(1, "z", ""), NVX_OK);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 5, "a"), 1);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 6, "a"), 0);
  EXPECT_EQ(NvxDataStore_getRecordSize(store_, 5, "b"), 6);
  EXPECT_EQ(NvxDataStore_getRecordSize(store_, 5, "nope"), 0);
  EXPECT_EQ(Get(1, "z"), "");

  // The index lists the entries sorted by namespace, then name.
  std::string index = ReadFile(IndexFile());
  std::vector<std::string> lines;
  // Collects only lines ended by LF, so a last line without one would be missing from the count
  // below.
  for (size_t at = 0, lf; (lf = index.find('\n', at)) != std::string::npos; at = lf + 1) {
    lines.push_back(index.substr(at, lf - at));
  }
  // One header line and three entries of three lines each: 1 + 3 * 3 = 10.
  ASSERT_EQ(lines.size(), 10u) << index;
  EXPECT_EQ(lines[0], "#v1");
  EXPECT_EQ(std::vector<std::string>({lines[1], lines[2], lines[4], lines[5], lines[7], lines[8]}),
            (std::vector<std::string>{"1", "z", "5", "a", "5", "b"}));
  // The number in a file name is not known in advance, so only the start of the path is compared.
  for (int i : {3, 6, 9}) EXPECT_EQ(lines[size_t(i)].rfind("~/Documents/ds/file", 0), 0u) << lines[size_t(i)];

  Open();
  EXPECT_EQ(Get(5, "a"), "first");
  EXPECT_EQ(Get(5, "b"), "second");
  EXPECT_EQ(NvxDataStore_removeRecord(store_, 5, "a"), NVX_OK);
  // Removing what is no longer there answers -1, which callers can tell from a removal that
  // worked.
  EXPECT_EQ(NvxDataStore_removeRecord(store_, 5, "a"), -1);
  // Left are the files of "b" in namespace 5 and of the empty "z" in namespace 1.
  EXPECT_EQ(ValueFiles().size(), 2u);
  EXPECT_EQ(NvxDataStore_removeAll(store_, 5), NVX_OK);
  EXPECT_EQ(NvxDataStore_removeAll(store_, 5), -1);
  EXPECT_EQ(ValueFiles().size(), 1u);
}

// File and keychain namespaces must answer alike here, so the same steps run against 5, kept in
// files, and 12, made keychain-backed.
TEST_F(DataStoreTest, ATooSmallBufferGetsTheNeededSizeAndNoCutValue) {
  Open();
  ASSERT_EQ(Set(5, "file", "0123456789"), NVX_OK);
  ASSERT_EQ(NvxDataStore_useKeychainForNamespace(store_, 12), NVX_OK);
  ASSERT_EQ(Set(12, "secret", "0123456789"), NVX_OK);
  for (uint8_t ns : {uint8_t(5), uint8_t(12)}) {
    const char* name = ns == 5 ? "file" : "secret";
    char buffer[16] = "untouched";
    // Room for 4 of 10 bytes: the call fails, reports 10 and leaves the buffer as it was, so a
    // caller can allocate and ask again.
    int32_t length = 4;
    EXPECT_EQ(NvxDataStore_getRecord(store_, ns, name, buffer, &length), NVX_FAILED) << int(ns);
    EXPECT_EQ(length, 10) << int(ns);
    EXPECT_STREQ(buffer, "untouched") << int(ns);
    // Exactly the size of the value is enough; no room for a terminator is asked for.
    length = 10;
    EXPECT_EQ(NvxDataStore_getRecord(store_, ns, name, buffer, &length), NVX_OK) << int(ns);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    length = 10;
    EXPECT_EQ(NvxDataStore_getRecord(store_, ns, "absent", buffer, &length), NVX_FAILED) << int(ns);
    // Length 0 with a failure tells an absent name from a buffer that was too small.
    EXPECT_EQ(length, 0) << int(ns);
  }
}

// A rewrite goes to a new file and the old one is deleted afterwards, rather than being
// overwritten in place. The two listings therefore hold one file each, under different names.
TEST_F(DataStoreTest, WritingANameTwiceKeepsOnlyTheSecondFile) {
  Open();
  ASSERT_EQ(Set(3, "n", "one"), NVX_OK);
  std::set<std::string> first = ValueFiles();
  ASSERT_EQ(Set(3, "n", "two"), NVX_OK);
  std::set<std::string> second = ValueFiles();
  // Both sizes are asserted first because the comparison below dereferences begin(), which an
  // empty set does not allow.
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(*first.begin(), *second.begin());
  EXPECT_EQ(Get(3, "n"), "two");
  EXPECT_EQ(NvxVector_count(&store_->entries), 1);
}

// Replacing, adding and removing each need a saved index. When the save fails, the entries in
// memory, the files and the index on disk must all stay as they were.
TEST_F(DataStoreTest, AFailedIndexSaveKeepsTheOldValueAndLeavesNoNewFile) {
  Open();
  ASSERT_EQ(Set(3, "n", "old"), NVX_OK);
  std::set<std::string> before = ValueFiles();
  {
    nvx_test::FileSizeLimit full(1);  // as a full disk: no index can be written
    EXPECT_NE(Set(3, "n", "new"), NVX_OK);
    EXPECT_NE(Set(3, "other", "x"), NVX_OK);
    EXPECT_NE(NvxDataStore_removeRecord(store_, 3, "n"), NVX_OK);
  }
  EXPECT_EQ(Get(3, "n"), "old");
  EXPECT_EQ(NvxDataStore_recordExists(store_, 3, "other"), 0);
  EXPECT_EQ(ValueFiles(), before);
  // The checks above saw the entries in memory; a new store shows that the index on disk also
  // survived the failed saves.
  Open();
  EXPECT_EQ(Get(3, "n"), "old");
}

TEST_F(DataStoreTest, AnIndexOf1030EntriesLoadsTheFirst1024) {
  WriteIndexOf(1030);
  Open();
  EXPECT_EQ(NvxVector_count(&store_->entries), 1024);
  // Names count from 10000, so the 1024th entry is 10000 + 1023 = "name11023" and the next one is
  // the first left out.
  EXPECT_EQ(NvxDataStore_recordExists(store_, 7, "name11023"), 1);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 7, "name11024"), 0);
}

// A value beyond the 1,024 a load takes back would be gone after the next start: a full
// store refuses new names, at once or, for a stream, when it is closed.
TEST_F(DataStoreTest, AFullStoreRefusesNewNames) {
  WriteIndexOf(1024);
  Open();
  ASSERT_EQ(NvxVector_count(&store_->entries), 1024);
  EXPECT_EQ(Set(7, "one more", "v"), NVX_OVERFLOW);
  NvxStream* s = nullptr;
  EXPECT_EQ(NvxDataStore_getRecordOutputStream(store_, 7, "one more", &s), NVX_OVERFLOW);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Set(7, "name10000", "new"), NVX_OK);  // a name it holds takes new values

  // Room for one: a stream opened for a new name, then the room taken by a set.
  ASSERT_EQ(NvxDataStore_removeRecord(store_, 7, "name10001"), NVX_OK);
  ASSERT_EQ(NvxDataStore_getRecordOutputStream(store_, 7, "streamed", &s), NVX_OK);
  ASSERT_EQ(NvxStream_writeAll(s, "late", 4), NVX_OK);
  EXPECT_EQ(Set(7, "one more", "v"), NVX_OK);
  // The first destroy, with 0, closes the stream and would commit it; the second, with 1, frees
  // the record.
  s->destroy(s, 0);  // the close finds the store full: discarded
  s->destroy(s, 1);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 7, "streamed"), 0);
  // The other entries come from the handwritten index and have no files.
  EXPECT_EQ(ValueFiles().size(), 2u);  // "name10000" and "one more"

  Open();
  // One entry was removed and one added, so the count is back at the limit and the new name
  // survives the load.
  EXPECT_EQ(NvxVector_count(&store_->entries), 1024);
  EXPECT_EQ(Get(7, "one more"), "v");
  EXPECT_EQ(Get(7, "name10000"), "new");
}

// An entry whose file has vanished still names it. New values never take such a name:
// replacing or removing one value must not delete another (or itself).
TEST_F(DataStoreTest, ANewValueNeverTakesAFileAnEntryNames) {
  struct VirtualTime {  // the tick count stands: the next unique name is known
    VirtualTime() { sdk::Clock::useVirtualTime(); }
    ~VirtualTime() { sdk::Clock::useRealTime(); }
  } time;
  // Asks for a unique name only to learn its number, from which the names that follow can be
  // foretold while the clock stands still.
  char* probe = nullptr;
  int32_t number = 0;
  ASSERT_EQ(NvxFile_makeUniqueNameEx(NVX_DATA_STORE_FOLDER, &probe, &number), NVX_OK);
  NvxMemory_free(probe);
  auto file = [&](int k) { return "~/Documents/ds/file" + std::to_string(number + k); };
  // Entries a and b claim the next two names, so a check that looked only for existing files would
  // hand these names out again.
  WriteFile(IndexFile(), "#v1\n7\na\n" + file(0) + "\n7\nb\n" + file(1) + "\n");  // neither file exists
  Open();
  ASSERT_EQ(NvxVector_count(&store_->entries), 2);

  ASSERT_EQ(Set(7, "a", "value a"), NVX_OK);  // the next unique name is a's own
  ASSERT_EQ(Set(7, "c", "value c"), NVX_OK);
  ASSERT_EQ(Set(7, "b", "value b"), NVX_OK);
  EXPECT_EQ(Get(7, "a"), "value a");
  EXPECT_EQ(Get(7, "b"), "value b");
  EXPECT_EQ(Get(7, "c"), "value c");
  // Had a shared a file with b or c, this removal would take that value along, which the reads
  // after the reopen would show.
  ASSERT_EQ(NvxDataStore_removeRecord(store_, 7, "a"), NVX_OK);
  Open();
  EXPECT_EQ(Get(7, "b"), "value b");
  EXPECT_EQ(Get(7, "c"), "value c");
  EXPECT_EQ(ValueFiles().size(), 2u);
}

// Index lines are input to be checked: a path counts only if it names a numbered file directly in
// the store's folder, and a namespace only if it is a number that fits uint8_t. Anything else is
// skipped without giving up the entries after it.
TEST_F(DataStoreTest, ACraftedIndexCannotPointAtOtherFiles) {
  WriteFile(documents() + "/pellix.ini", "[General]\nImages=3\n");
  WriteFile(Folder() + "/file1", "one");
  WriteFile(Folder() + "/file2", "two");
  // The first six entries fail on path or namespace; 300, for one, is above 255. "kept" then takes
  // file1, "same-file" is refused because file1 is taken, and the second "kept" because its name
  // is. That refused entry does not claim file2, so "also" may have it.
  WriteFile(IndexFile(),
            "#v1\n"
            "9\nsettings\n~/Documents/pellix.ini\n"
            "9\nescape\n~/Documents/ds/../pellix.ini\n"
            "9\nnested\n~/Documents/ds/file1/../../pellix.ini\n"
            "9\nletters\n~/Documents/ds/filex\n"
            "x9\nbadns\n~/Documents/ds/file1\n"
            "300\nbigns\n~/Documents/ds/file1\n"
            "9\nkept\n~/Documents/ds/file1\n"
            "9\nsame-file\n~/Documents/ds/file1\n"
            "9\nkept\n~/Documents/ds/file2\n"
            "9\nalso\n~/Documents/ds/file2\n");
  Open();
  EXPECT_EQ(NvxVector_count(&store_->entries), 2);
  EXPECT_EQ(Get(9, "kept"), "one");
  EXPECT_EQ(Get(9, "also"), "two");
  // Removing the namespace deletes the files its entries name, so a wrongly accepted path would
  // cost pellix.ini here.
  EXPECT_EQ(NvxDataStore_removeAll(store_, 9), NVX_OK);
  EXPECT_TRUE(Exists(documents() + "/pellix.ini"));
  EXPECT_TRUE(ValueFiles().empty());
}

// Open clears the folder of files that look like the store's own, "file" and a number with or
// without a minus sign, but have no entry. Other names stay, so notes.txt is expected beside the
// kept value.
TEST_F(DataStoreTest, ValueFilesNoEntryNamesAreDeletedAtOpen) {
  Open();
  ASSERT_EQ(Set(1, "kept", "v"), NVX_OK);
  std::set<std::string> kept = ValueFiles();
  WriteFile(Folder() + "/file77", "left by a crash");
  WriteFile(Folder() + "/file-12", "left by a crash");
  WriteFile(Folder() + "/notes.txt", "not the store's");
  Open();
  kept.insert("notes.txt");
  EXPECT_EQ(ValueFiles(), kept);
  EXPECT_EQ(Get(1, "kept"), "v");
}

// The index is made of lines, so a line break in a name would shift everything after it. Length is
// limited too: 255 bytes pass and survive a reload, 256 are refused. Set and the output stream
// must refuse the same names.
TEST_F(DataStoreTest, NamesTheIndexCannotHoldAreRefused) {
  Open();
  std::string longName(256, 'n');
  for (const std::string& name : {std::string("a\nb"), std::string("a\rb"), longName, std::string("bad\xff")}) {
    EXPECT_EQ(Set(4, name.c_str(), "v"), NVX_INVALID_ARGUMENT);
    NvxStream* s = nullptr;
    EXPECT_EQ(NvxDataStore_getRecordOutputStream(store_, 4, name.c_str(), &s), NVX_INVALID_ARGUMENT);
  }
  EXPECT_EQ(Set(4, std::string(255, 'n').c_str(), "v"), NVX_OK);
  Open();
  EXPECT_EQ(NvxDataStore_recordExists(store_, 4, std::string(255, 'n').c_str()), 1);
}

TEST_F(DataStoreTest, WriteStreamsCommitOnCloseAndLeaveNoTraceWhenDiscarded) {
  Open();
  ASSERT_EQ(Set(2, "kept", "old"), NVX_OK);
  std::string indexBefore = ReadFile(IndexFile());
  std::set<std::string> filesBefore = ValueFiles();

  NvxStream* s = nullptr;
  ASSERT_EQ(NvxDataStore_getRecordOutputStream(store_, 2, "kept", &s), NVX_OK);
  EXPECT_EQ(s->kind(s), NVX_STREAM_FILE);
  ASSERT_EQ(NvxStream_writeAll(s, "discarded", 9), NVX_OK);
  // Destroyed with 1 without a close before it: the bytes are dropped, and value, index and files
  // stay as they were.
  s->destroy(s, 1);
  EXPECT_EQ(Get(2, "kept"), "old");
  EXPECT_EQ(ReadFile(IndexFile()), indexBefore);
  EXPECT_EQ(ValueFiles(), filesBefore);

  ASSERT_EQ(NvxDataStore_getRecordOutputStream(store_, 2, "kept", &s), NVX_OK);
  ASSERT_EQ(NvxStream_writeAll(s, "new ", 4), NVX_OK);
  ASSERT_EQ(NvxStream_writeAll(s, "value", 5), NVX_OK);
  char c;
  int32_t got = 0;
  // The stream is write-only: read is refused and available answers -1.
  EXPECT_EQ(s->read(s, &c, 1, &got), NVX_UNSUPPORTED);
  EXPECT_EQ(s->available(s), -1);
  EXPECT_EQ(Get(2, "kept"), "old");  // nothing changes before the close
  s->destroy(s, 0);                  // close: commit
  EXPECT_EQ(Get(2, "kept"), "new value");
  s->destroy(s, 1);  // then only freed
  // The commit replaced the file of the old value, so the folder still holds one.
  EXPECT_EQ(ValueFiles().size(), 1u);

  ASSERT_EQ(NvxDataStore_getRecordOutputStream(store_, 2, "fresh", &s), NVX_OK);
  ASSERT_EQ(NvxStream_writeAll(s, "x", 1), NVX_OK);
  s->destroy(s, 0);
  s->destroy(s, 1);
  Open();
  EXPECT_EQ(Get(2, "fresh"), "x");
  EXPECT_EQ(Get(2, "kept"), "new value");
}

// A missing file is noticed when the value is asked for, not at load. The call then removes the
// entry and saves the index, so later lookups agree with the disk.
TEST_F(DataStoreTest, AVanishedValueFileIsDroppedWhenAReadStreamIsAskedFor) {
  Open();
  ASSERT_EQ(Set(2, "gone", "v"), NVX_OK);
  NvxStream* s = nullptr;
  ASSERT_EQ(NvxDataStore_getRecordInputStream(store_, 2, "gone", &s), NVX_OK);
  char buffer[4];
  int32_t got = 0;
  ASSERT_EQ(s->read(s, buffer, 4, &got), NVX_OK);
  EXPECT_EQ(std::string(buffer, size_t(got)), "v");
  s->destroy(s, 1);

  for (const std::string& f : ValueFiles()) std::filesystem::remove(Folder() + "/" + f);
  EXPECT_EQ(NvxDataStore_getRecordInputStream(store_, 2, "gone", &s), NVX_NO_SUCH_ITEM);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 2, "gone"), 0);
  EXPECT_EQ(ReadFile(IndexFile()), "#v1\n");
  EXPECT_EQ(NvxDataStore_getRecordInputStream(store_, 2, "absent", &s), NVX_NO_SUCH_ITEM);
}

// Switching a namespace to the keychain moves its file values there and deletes the files. An item
// already in the keychain wins over a file value of the same name, and other namespaces are not
// touched.
TEST_F(DataStoreTest, AKeychainNamespaceTakesOverItsFileValues) {
  Open();
  ASSERT_EQ(Set(12, "a", "file-a"), NVX_OK);
  ASSERT_EQ(Set(12, "b", "file-b"), NVX_OK);
  ASSERT_EQ(Set(13, "c", "stays"), NVX_OK);
  ASSERT_EQ(NvxKeychain_writeItem(keychain_, 12, "b", "item-b", 6), NVX_OK);  // already there: wins
  ASSERT_EQ(NvxDataStore_useKeychainForNamespace(store_, 12), NVX_OK);
  EXPECT_EQ(Get(12, "a"), "file-a");
  EXPECT_EQ(Get(12, "b"), "item-b");
  EXPECT_EQ(NvxKeychain_itemSize(keychain_, 12, "a"), 6u);
  EXPECT_EQ(ValueFiles().size(), 1u);  // only namespace 13's
  Open();
  // The moved values have left the index, so only "c" of namespace 13 is loaded.
  EXPECT_EQ(NvxVector_count(&store_->entries), 1);
  // The switch is not remembered on disk: each new store must be told again before it looks in the
  // keychain.
  EXPECT_EQ(Get(12, "a"), "<1:0>");  // this store has not made 12 keychain-backed
  ASSERT_EQ(NvxDataStore_useKeychainForNamespace(store_, 12), NVX_OK);
  EXPECT_EQ(Get(12, "a"), "file-a");

  ASSERT_EQ(Set(12, "d", "item-d"), NVX_OK);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 12, "d"), 1);
  EXPECT_EQ(NvxDataStore_getRecordSize(store_, 12, "d"), 6);
  EXPECT_EQ(NvxDataStore_removeRecord(store_, 12, "d"), NVX_OK);
  EXPECT_EQ(NvxDataStore_recordExists(store_, 12, "d"), 0);
  EXPECT_EQ(NvxDataStore_removeAll(store_, 12), NVX_OK);
  EXPECT_EQ(NvxKeychain_itemSize(keychain_, 12, "a"), 0u);

  // Without a keychain every namespace stays in files.
  Open(false);
  // Answers NVX_OK although nothing is moved, so callers need no separate path for a store without
  // a keychain.
  ASSERT_EQ(NvxDataStore_useKeychainForNamespace(store_, 13), NVX_OK);
  EXPECT_EQ(Get(13, "c"), "stays");
  EXPECT_EQ(ValueFiles().size(), 1u);
}

}  // namespace
