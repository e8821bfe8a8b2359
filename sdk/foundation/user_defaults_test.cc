/*
 * Exercises the standard user defaults against a real property-list file in a temporary home:
 * values are set in memory, saved by synchronize, and read again through a fresh instance or
 * straight from the file. The fixture resets the shared instance around each test, so a test
 * starts from its own home and reopened() gives what a new start would find. Failures come from a
 * folder in the file's place, garbage bytes, permissions taken away and renames made to fail; a
 * log sink gathers the lines that some tests count.
 */
#include "sdk/foundation/user_defaults.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_rename_seam.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/testing/unreadable_file.h"

namespace sdk {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home is set up before the reset, so the instance made by the next standard() call works
    // on this home's file.
    home_ = AppHome::setupTemporary("", "com.example.defaults");
    UserDefaults::resetStandard();
    file_ = AppHome::preferences() + "/com.example.defaults.plist";
  }
  void TearDown() override {
    // Undone here as well as in the test, since a failed assertion could leave a test before its
    // own undoing.
    FailRenamesForTesting("", 0);
    // The sink holds a pointer to this fixture and must be gone before the fixture is destroyed.
    Log::setSink(nullptr);
    UserDefaults::resetStandard();
    Locale::reset();
  }
  void RecordLog() {
    Log::setSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(logLock_);
      log_.push_back(line);
    });
  }
  int Logged(const std::string& words) {
    std::lock_guard<std::mutex> hold(logLock_);
    // Counts lines, not occurrences: a line holding the words twice counts once.
    return int(std::count_if(log_.begin(), log_.end(),
                             [&](const std::string& line) { return line.find(words) != std::string::npos; }));
  }
  // The standard defaults once `key` was set to `value` and saved.
  std::shared_ptr<UserDefaults> Saved(const char* key, int64_t value) {
    auto defaults = UserDefaults::standard();
    defaults->setInteger(value, key);
    // ASSERT_TRUE cannot be used here, because it returns without a value and this function has
    // one to return.
    EXPECT_TRUE(defaults->synchronize());
    return defaults;
  }
  // What the file holds, read apart from the defaults.
  Value Stored() {
    Value stored;
    // kRead means that the bytes were read and also parsed; a damaged file would give kFailed.
    EXPECT_EQ(PropertyList::load(file_, 1 << 20, &stored, nullptr), FileData::Status::kRead);
    return stored;
  }
  // The standard defaults as a new process would see them: from the file alone.
  std::shared_ptr<UserDefaults> reopened() {
    // Only the shared instance is replaced; one that a test still holds stays alive beside the new
    // one.
    UserDefaults::resetStandard();
    return UserDefaults::standard();
  }

  std::string home_, file_;
  std::mutex logLock_;
  std::vector<std::string> log_;
};

TEST_F(UserDefaultsTest, EveryValueKindRoundTripsThroughTheFile) {
  Value array = Value::emptyArray();
  array.append("a");
  array.append(2);
  Value dict = Value::emptyDictionary();
  dict.set("nested", array);
  // The values sit at the edges of what the file can hold: an integer beyond 32 bits, bytes 0 and
  // 255, text outside ASCII. The fractions are exact in binary, so comparing with == is sound. The
  // date is stored from 2001 on: 1767225600.5 - 978307200 is 788918400.5, written as 788918400
  // seconds and 500000 microseconds.
  struct Row {
    const char* key;
    Value value;
  } rows[] = {
      {"bool", Value(true)},
      {"integer", Value(int64_t(-1234567890123))},
      {"real", Value(0.25)},
      {"string", Value("Zarvo \xE2\x9C\x93")},
      {"data", Value::withData({0, 1, 2, 255})},
      {"date", Value::withDate(1767225600.5)},
      {"array", array},
      {"dictionary", dict},
  };
  auto defaults = UserDefaults::standard();
  for (const Row& r : rows) EXPECT_TRUE(defaults->setObject(r.value, r.key));
  defaults->setBool(false, "typed-bool");
  defaults->setInteger(7, "typed-int");
  defaults->setDouble(1.5, "typed-double");
  defaults->setString("s", "typed-string");
  ASSERT_TRUE(defaults->synchronize());
  // Owner read and write alone, mode 0600: settings are not for other users of the system.
  EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto back = reopened();
  // A different instance shows that the values below came through the file and not from memory.
  ASSERT_NE(back, defaults);
  // Value equality compares the type first, so an integer that came back as a real would fail.
  for (const Row& r : rows) EXPECT_EQ(back->objectForKey(r.key), r.value) << r.key;
  EXPECT_FALSE(back->boolForKey("typed-bool"));
  // An absent key also reads as false, so the stored type is what proves that the value was saved.
  EXPECT_TRUE(back->objectForKey("typed-bool").type() == Value::Type::kBool);
  EXPECT_EQ(back->integerForKey("typed-int"), 7);
  EXPECT_EQ(back->doubleForKey("typed-double"), 1.5);
  EXPECT_EQ(back->stringForKey("typed-string"), "s");
  EXPECT_EQ(back->arrayForKey("array").size(), 2u);
  EXPECT_EQ(back->dataForKey("data").size(), 4u);
}

TEST_F(UserDefaultsTest, TypedGettersOfAbsentOrOtherKindsGiveThePlatformsFallbacks) {
  auto defaults = UserDefaults::standard();
  EXPECT_FALSE(defaults->boolForKey("absent"));
  EXPECT_EQ(defaults->integerForKey("absent"), 0);
  EXPECT_EQ(defaults->stringForKey("absent"), "");
  defaults->setString("12", "numeric-text");
  // Text converts to a number and to a bool, here through its leading digit 1.
  EXPECT_EQ(defaults->integerForKey("numeric-text"), 12);
  EXPECT_TRUE(defaults->boolForKey("numeric-text"));
  defaults->setInteger(3, "number");
  // The conversion does not go the other way: a number asked for as text gives the empty string.
  EXPECT_EQ(defaults->stringForKey("number"), "");
  // Objects and text that is not UTF-8 cannot be stored (the file could not hold them).
  EXPECT_FALSE(defaults->setObject(Value::withObject(std::make_shared<int>(1)), "object"));
  EXPECT_FALSE(defaults->setObject(Value("\xFF"), "bad-text"));
  // The malformed text is a key inside the dictionary, so the check has to look into containers.
  EXPECT_FALSE(defaults->setObject(Value(Value::Dictionary{{"\xFF", Value(1)}}), "bad-key"));
  EXPECT_TRUE(defaults->objectForKey("bad-text").isNull());
  EXPECT_TRUE(defaults->objectForKey("object").isNull());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerButAreNeverPersisted) {
  auto defaults = UserDefaults::standard();
  Value::Dictionary registered{{"Settings_AcceptCookies", Value(true)}, {"Settings_CompressionMode", Value(3)}};
  defaults->registerDefaults(registered);
  EXPECT_TRUE(defaults->boolForKey("Settings_AcceptCookies"));
  // persistentObjectForKey passes over the registered values, which tells the two domains apart.
  EXPECT_TRUE(defaults->persistentObjectForKey("Settings_CompressionMode").isNull()) << "only registered";
  defaults->setInteger(1, "Settings_CompressionMode");  // persistent values win
  EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 1);
  EXPECT_EQ(defaults->persistentObjectForKey("Settings_CompressionMode"), Value(1));
  // The union of both domains: the compression mode is in each of them but counts once.
  EXPECT_EQ(defaults->dictionaryRepresentation().size(), 2u);
  defaults->removeObjectForKey("Settings_CompressionMode");
  // Removing the persistent 1 uncovers the registered 3 again.
  EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 3);
  defaults->setString("x", "other");
  ASSERT_TRUE(defaults->synchronize());

  Value stored;
  ASSERT_TRUE(PropertyList::readFile(file_, &stored));
  // Comparing the whole dictionary fails if any registered key was written beside "other".
  EXPECT_EQ(stored, Value(Value::Dictionary{{"other", Value("x")}}));
  auto back = reopened();
  // Registrations live in the instance, so a new one knows none until they are registered again.
  EXPECT_TRUE(back->objectForKey("Settings_AcceptCookies").isNull());
}

TEST_F(UserDefaultsTest, ChangesPostTheDidChangeNotificationWithTheDefaults) {
  auto defaults = UserDefaults::standard();
  // Only its address is used, as the observer's identity; the value is never read.
  int observer;
  std::vector<std::shared_ptr<UserDefaults>> seen;
  NotificationCenter::defaultCenter().addObserver(
      &observer, kUserDefaultsDidChangeNotification, nullptr,
      [&](const Notification& n) { seen.push_back(n.object().object<UserDefaults>()); });
  defaults->registerDefaults({{"a", Value(1)}});  // not a change of the persistent domain
  defaults->setBool(true, "a");
  defaults->removeObjectForKey("a");
  // The callback refers to locals of this test, so it must be removed before they go.
  NotificationCenter::defaultCenter().removeObserver(&observer);
  // One post for setBool and one for the removal; registering adds none.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], defaults);
}

TEST_F(UserDefaultsTest, RemovingThePersistentDomainDropsValuesAndFile) {
  auto defaults = UserDefaults::standard();
  defaults->registerDefaults({{"registered", Value(1)}});
  defaults->setBool(true, "Settings_FirstStartup");
  ASSERT_TRUE(defaults->synchronize());
  ASSERT_TRUE(std::filesystem::exists(file_));
  int posted = 0, observer;
  NotificationCenter::defaultCenter().addObserver(&observer, kUserDefaultsDidChangeNotification, nullptr,
                                                  [&](const Notification&) { posted++; });
  defaults->removePersistentDomainForName("com.example.defaults");
  NotificationCenter::defaultCenter().removeObserver(&observer);
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_FALSE(defaults->boolForKey("Settings_FirstStartup"));
  EXPECT_EQ(defaults->integerForKey("registered"), 1);  // the registration domain stays
  // With the domain gone there is nothing left to save, which still counts as success and must not
  // bring the old value back.
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_TRUE(reopened()->objectForKey("Settings_FirstStartup").isNull());

  // Another domain's file goes; ours is untouched.
  std::string other = AppHome::preferences() + "/com.example.other.plist";
  ASSERT_TRUE(PropertyList::writeFile(other, Value::emptyDictionary(), PropertyList::Format::kBinary));
  // Asks for the instance anew, because reopened() above replaced the one in defaults.
  UserDefaults::standard()->removePersistentDomainForName("com.example.other");
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(UserDefaultsTest, FailedSynchronizeKeepsChangesPending) {
  auto defaults = UserDefaults::standard();
  // A non-empty folder where the file must go makes every write fail.
  std::filesystem::create_directories(file_ + "/x");
  defaults->setBool(true, "k");
  EXPECT_FALSE(defaults->synchronize());
  EXPECT_TRUE(defaults->boolForKey("k"));
  std::filesystem::remove_all(file_);
  // Nothing was set since the failure, so the value reaches the file only if the failed save left
  // it pending.
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_TRUE(reopened()->boolForKey("k"));
}

TEST_F(UserDefaultsTest, UnreadableFileStartsEmpty) {
  ASSERT_TRUE(FileData::writeAtomically(file_, "garbage", 7));
  auto defaults = reopened();
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  defaults->setInteger(1, "k");
  // A damaged file does not block later saves: it is replaced by the new settings.
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(reopened()->integerForKey("k"), 1);
}

// A file that cannot be read for now (its permissions taken away for one start) is not a
// damaged one: that start goes on with the defaults in memory and one line naming the
// file and why, and writes nothing over it, so the settings are all there once it reads
// again.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadForOneStartIsNeitherMovedNorWrittenOver) {
  Saved("Settings_CompressionMode", 3);
  RecordLog();
  {
    // The file is unreadable only inside this block; the last check needs it readable again.
    sdk_test::UnreadableFile unreadable(file_);
    ASSERT_TRUE(unreadable.unreadable());
    auto defaults = reopened();
    EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 0) << "the start goes on with the defaults";
    defaults->setInteger(1, "Settings_CompressionMode");
    EXPECT_FALSE(defaults->synchronize()) << "nothing may be written over the file";
    EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 1) << "the change lives in memory";
  }
  // One line in all: the refused synchronize does not name the file a second time.
  EXPECT_EQ(Logged(file_), 1);
  EXPECT_EQ(Logged(file_ + " cannot be opened (Permission denied)"), 1);
  EXPECT_FALSE(FileData::hasKeptAside(file_));
  // The saved 3 is back, while the 1 set meanwhile went with its instance.
  EXPECT_EQ(reopened()->integerForKey("Settings_CompressionMode"), 3);
}

// A save whose rename fails is reported and logged, the file keeps what it held, and the
// change is kept for the next save.
TEST_F(UserDefaultsTest, ASaveThatFailsIsLoggedAndItsChangesWaitForTheNextSave) {
  auto defaults = Saved("k", 1);
  RecordLog();
  // EIO is the error whose text, "Input/output error", the log line below must carry.
  FailRenamesForTesting(file_, EIO);
  defaults->setInteger(2, "k");
  EXPECT_FALSE(defaults->synchronize());
  // The rename is the step that puts new contents in place, so its failure leaves the old 1
  // readable.
  EXPECT_EQ(Stored()["k"].integerValue(), 1);
  FailRenamesForTesting("", 0);
  EXPECT_GE(Logged("UserDefaults: the settings could not be saved to " + file_ + " (Input/output error)"), 1);
  EXPECT_EQ(defaults->integerForKey("k"), 2);
  // No setter runs in between: the 2 is still pending from the failed save.
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(Stored()["k"].integerValue(), 2);
}

TEST_F(UserDefaultsTest, TheLanguageListComesFromTheGlobalDomainUnlessTheAppOverridesIt) {
  auto defaults = UserDefaults::standard();
  Locale::setPreferredLanguages({"pt-PT", "en"});
  EXPECT_EQ(defaults->objectForKey(kAppleLanguagesKey), Value(Value::Array{Value("pt-PT"), Value("en")}));
  // A value set by the app covers the global list until it is removed.
  defaults->setObject(Value(Value::Array{Value("de")}), kAppleLanguagesKey);
  EXPECT_EQ(defaults->arrayForKey(kAppleLanguagesKey), (Value::Array{Value("de")}));
  defaults->removeObjectForKey(kAppleLanguagesKey);
  EXPECT_EQ(defaults->arrayForKey(kAppleLanguagesKey).front(), Value("pt-PT"));
  // The global domain is not the application's: it is neither listed nor written.
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  ASSERT_TRUE(defaults->synchronize());
  Value stored;
  ASSERT_TRUE(PropertyList::readFile(file_, &stored));
  // The save writes a file even with nothing to store, and the languages are not in it.
  EXPECT_EQ(stored, Value::emptyDictionary());
}

}  // namespace
}  // namespace sdk
