/*
 * Exercises the settings store through its public calls, and through the user file, the bundle
 * file and the keychain items behind it. A test stages files or items in its temporary home, calls
 * Load to build a store from them, then compares what Get, the files and the keychain show. A
 * second Load in a test acts as a restart: the store in memory is dropped and only what was saved
 * or kept in the keychain comes back. Get turns a failed lookup into its status number in angle
 * brackets, so "<531>" in the expectations means the key is absent.
 */
#include "runtime/store/nvx_settings.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/security/keychain.h"

namespace ini = nvx_settings_format;

namespace {

// A master key of the size the page server's keys have (162 bytes, 216 Base64 characters),
// made up for the test.
std::string RandomBase64Key() {
  // 162 is a multiple of three, so the Base64 text is 162 / 3 * 4 = 216 characters with no
  // padding.
  uint8_t bytes[162];
  EXPECT_EQ(NvxRandom_fill(bytes, sizeof(bytes)), 0);
  // The first call has no buffer and only yields the length; the second fills the string sized
  // from it.
  std::string text(NvxBase64_encode(bytes, sizeof(bytes), nullptr, 0), '\0');
  NvxBase64_encode(bytes, sizeof(bytes), text.data(), text.size());
  return text;
}

// Holds one store at a time on top of the base fixture, which supplies the temporary home and the
// started keychain handle.
class SettingsTest : public nvx_test::RuntimeHomeTest {
 protected:
  // The store goes first, while the globals and the keychain it was created with are still up; the
  // base teardown shuts those down.
  void TearDown() override {
    NvxSettings_destroy(store_);
    RuntimeHomeTest::TearDown();
  }

  // This path and the next must be the places the two NVX_SETTINGS file constants lead to, or the
  // tests would write files the store does not look at.
  std::string UserFile() const { return documents() + "/pellix.ini"; }
  std::string BundleFile() const { return bundle() + "/prepellix.ini"; }

  // The ASSERT leaves only this helper, not the calling test; after a failed create the test body
  // goes on with a null store_.
  void Load() {
    // On the first Load of a test store_ is still null, so this relies on destroy taking null.
    NvxSettings_destroy(store_);
    // Cleared before the create, so that a failed create cannot leave TearDown destroying the old
    // store a second time.
    store_ = nullptr;
    ASSERT_EQ(NvxSettings_create(&store_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
  }
  // Folds value and status into one string, so one table of expected strings can cover both
  // present and absent keys. The text is copied, so it stays usable after the store changes or is
  // replaced.
  std::string Get(const char* section, const char* key) {
    const char* value = nullptr;
    int status = NvxSettings_getString(store_, section, key, &value);
    return status == NVX_OK ? std::string(value) : "<" + std::to_string(status) + ">";
  }
  // Passes the length explicitly, while other calls in the tests pass -1 with a terminated string.
  // Escapes in the text are undone by the store, not here.
  int Set(const char* section, const char* key, const std::string& text) {
    return NvxSettings_setString(store_, section, key, text.c_str(), int32_t(text.size()));
  }
  // Writes past the store, straight to the keychain; tests do this before Load to stage what an
  // earlier run left.
  void PutItem(const char* name, const std::string& value) {
    ASSERT_EQ(NvxKeychain_writeItem(keychain_, 0, name, value.data(), uint32_t(value.size())), NVX_OK);
  }
  // Reads the keychain directly, so a test sees what was really stored there and not what the
  // store has in memory.
  std::string Item(const char* name) {
    NvxKeychain* k = keychain_;
    uint32_t size = NvxKeychain_itemSize(k, 0, name);
    // Size zero is taken as absence, so an empty item would read the same as none.
    if (size == 0) return "<none>";
    std::string value(size, '\0');
    uint32_t length = 0;
    EXPECT_EQ(NvxKeychain_readItem(k, 0, name, value.data(), size, &length), NVX_OK);
    return value;
  }

  // Null until the first Load; Load and TearDown are the places that destroy it.
  NvxSettings* store_ = nullptr;
};

// With neither file present the built-in values answer, and they do not count as changes.
TEST_F(SettingsTest, DefaultsStandWithoutFilesAndNothingIsSaved) {
  Load();
  struct Row {
    const char* section;
    const char* key;
    std::string value;
  } rows[] = {
      {ini::kGeneralSection, ini::kImagesKey, "2"},
      {ini::kGeneralSection, ini::kImagesOnKey, "1"},
      {ini::kGeneralSection, ini::kBuildVersionKey, "79435"},
      {ini::kGeneralSection, ini::kRenderModeKey, "100"},
      {ini::kGeneralSection, ini::kDefaultFontKey, "0"},
      {ini::kGeneralSection, ini::kCampaignKey, "<531>"},
      {ini::kVeskServerSection, ini::kClusterKey, "1"},
      {ini::kVeskServerSection, ini::kBrandServerKey, "zarvo"},
      {ini::kVeskServerSection, ini::kDefaultServerTypeKey, "Socket"},
      {ini::kVeskServerSection, ini::kEnableSocketsKey, "TRUE"},
      {ini::kVeskServerSection, ini::kSocketLingerKey, "-1"},
      {ini::kVeskServerSection, ini::kUseThumbnailsServerKey, "((signed char)1)"},
      {ini::kVeskServerSection, ini::kUseEncryptionKey, "TRUE"},
      {ini::kCookiesSection, ini::kClientKey, "<531>"},
      {ini::kCookiesSection, ini::kHostKey, "<531>"},
      {ini::kEncryptionSection, ini::kSaltKey, "<531>"},
      {"Nothing", "Here", "<531>"},
  };
  for (const Row& r : rows) EXPECT_EQ(Get(r.section, r.key), r.value) << r.section << "/" << r.key;
  // Only the scheme and the port of the default addresses are checked, so the host between them
  // can change without breaking the test.
  EXPECT_EQ(Get(ini::kVeskServerSection, ini::kSocketKey).rfind("socket://", 0), 0u);
  EXPECT_EQ(
      Get(ini::kVeskServerSection, ini::kSocketKey).substr(Get(ini::kVeskServerSection, ini::kSocketKey).size() - 5),
      ":1080");
  EXPECT_EQ(Get(ini::kVeskServerSection, ini::kHttpKey).rfind("http://", 0), 0u);
  // Starts false so that a getter that wrote nothing would be caught. The default text "((signed
  // char)1)" counts as true because it is not one of the false words that BooleanForms lists.
  bool thumbnails = false;
  ASSERT_EQ(NvxSettings_getBool(store_, ini::kVeskServerSection, ini::kUseThumbnailsServerKey, &thumbnails), NVX_OK);
  EXPECT_TRUE(thumbnails);

  EXPECT_FALSE(store_->dirty);
  // Saving a store without changes succeeds and does not create the file.
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  EXPECT_FALSE(Exists(UserFile()));
}

// The two files are alternatives, not layers. Images=5 stands only in the bundle file, so reading
// 2, the built-in default, proves that the bundle file was not merged in.
TEST_F(SettingsTest, UserFileWinsAndTheBundleFileIsThenNotRead) {
  WriteFile(BundleFile(), "[General]\nImages=5\n[VeskServer]\nUseEncryption=TRUE\n");
  WriteFile(UserFile(), "[VeskServer]\nUseEncryption=FALSE\n");
  Load();
  // Starts as the opposite of the expected value, so the FALSE must really come from the user
  // file.
  bool on = true;
  ASSERT_EQ(NvxSettings_getBool(store_, ini::kVeskServerSection, ini::kUseEncryptionKey, &on), NVX_OK);
  EXPECT_FALSE(on);
  EXPECT_EQ(Get(ini::kGeneralSection, ini::kImagesKey), "2");
  EXPECT_FALSE(store_->dirty);  // the user file already holds what it set
}

// Covers the reader's tolerance too: a comment line, blanks around the key and the value, a quoted
// value, and a key with nothing after the equals sign, which counts as absent.
TEST_F(SettingsTest, BundleFileValuesAreWrittenToTheUserFile) {
  WriteFile(BundleFile(), "  ; operator defaults\n[General]\n  Images =   5\nName = \"quoted\"\nEmpty=\n");
  Load();
  EXPECT_EQ(Get(ini::kGeneralSection, ini::kImagesKey), "5");
  EXPECT_EQ(Get(ini::kGeneralSection, "Name"), "quoted");
  EXPECT_EQ(Get(ini::kGeneralSection, "Empty"), "<531>");
  // Dirty straight after loading, because the user file does not hold these values yet.
  EXPECT_TRUE(store_->dirty);
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  // The file is written in one plain form: no comment, no blanks or quotes around these values, no
  // line for the empty key, and a blank line after the section.
  EXPECT_EQ(ReadFile(UserFile()), "[General]\nImages=5\nName=quoted\n\n");
  EXPECT_FALSE(store_->dirty);
}

// The false words are matched exactly and in capitals. "FALSE" and "NO" are false, while "false"
// and "no" are true like other text, such as "x".
TEST_F(SettingsTest, BooleanForms) {
  Load();
  struct Row {
    const char* value;
    bool flag;
  } rows[] = {{"0", false},
              {"F", false},
              {"FALSE", false},
              {"N", false},
              {"NO", false},
              {"false", true},
              {"no", true},
              {"f", true},
              {"TRUE", true},
              {"1", true},
              {"((signed char)1)", true},
              {"x", true}};
  for (const Row& r : rows) {
    ASSERT_EQ(Set(ini::kGeneralSection, "Flag", r.value), NVX_OK);
    // Preset to the wrong answer, so an output left unwritten fails the comparison.
    bool flag = !r.flag;
    ASSERT_EQ(NvxSettings_getBool(store_, ini::kGeneralSection, "Flag", &flag), NVX_OK);
    EXPECT_EQ(flag, r.flag) << r.value;
  }
  // A missing key leaves the caller's variable as it was, so callers can preset their own default.
  bool untouched = true;
  EXPECT_EQ(NvxSettings_getBool(store_, ini::kGeneralSection, "Missing", &untouched), NVX_NO_SUCH_ITEM);
  EXPECT_TRUE(untouched);
  // A false is stored as one of the words that read back as false.
  ASSERT_EQ(NvxSettings_setBool(store_, ini::kGeneralSection, "Flag", false), NVX_OK);
  EXPECT_EQ(Get(ini::kGeneralSection, "Flag"), "FALSE");
}

// Only the changed key is written: the other General keys that stand at their defaults stay out of
// the file as well.
TEST_F(SettingsTest, SaveAfterOneChangeWritesExactlyThatSection) {
  Load();
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "3"), NVX_OK);
  EXPECT_TRUE(store_->dirty);
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  EXPECT_EQ(ReadFile(UserFile()), "[General]\nImages=3\n\n");
  // No tmp.ini may be left beside the finished file.
  EXPECT_FALSE(Exists(documents() + "/tmp.ini"));
}

// Set undoes escapes, the save puts them back and the next Load undoes them again. The values here
// are those most likely to break that circle: line breaks, backslashes, outer blanks, quotes and
// great length.
TEST_F(SettingsTest, EscapesAreUndoneOnSetAndWrittenBackSoValuesRoundTrip) {
  Load();
  // The C++ literal holds a backslash and an n, two characters, which the store turns into one
  // line break.
  ASSERT_EQ(Set(ini::kGeneralSection, "Newline", "a\\nb"), NVX_OK);
  EXPECT_EQ(Get(ini::kGeneralSection, "Newline"), "a\nb");
  // Backslash and t is not an escape the store knows, so it stays two characters.
  ASSERT_EQ(Set(ini::kGeneralSection, "Tab", "a\\tb"), NVX_OK);
  EXPECT_EQ(Get(ini::kGeneralSection, "Tab"), "a\\tb");
  // A value that tries to start a section of its own and replace the server address.
  ASSERT_EQ(Set(ini::kGeneralSection, "Evil", "x\\n[VeskServer]\\nSocket=socket://evil.example:1\\r\\n"), NVX_OK);
  std::string evil = Get(ini::kGeneralSection, "Evil");
  EXPECT_EQ(evil, "x\n[VeskServer]\nSocket=socket://evil.example:1\r\n");
  std::string longValue(20000, 'v');
  ASSERT_EQ(Set(ini::kGeneralSection, "Long", longValue), NVX_OK);
  // The reader trims blanks and strips quotes around a value, so the writer has to protect both
  // here and in the next value.
  ASSERT_EQ(Set(ini::kGeneralSection, "Blanks", "  padded  "), NVX_OK);
  ASSERT_EQ(Set(ini::kGeneralSection, "Quoted", "\"q\""), NVX_OK);
  // Taken before the save, to show after the reload that the value above did not replace the
  // server address.
  std::string socket = Get(ini::kVeskServerSection, ini::kSocketKey);

  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  std::string file = ReadFile(UserFile());
  // No key of that section was changed, so a line starting with its header could only come from
  // the value that carries one.
  EXPECT_EQ(file.find("\n[VeskServer]"), std::string::npos) << file.substr(0, 300);
  Load();
  EXPECT_EQ(Get(ini::kGeneralSection, "Newline"), "a\nb");
  EXPECT_EQ(Get(ini::kGeneralSection, "Tab"), "a\\tb");
  EXPECT_EQ(Get(ini::kGeneralSection, "Evil"), evil);
  EXPECT_EQ(Get(ini::kGeneralSection, "Long"), longValue);
  EXPECT_EQ(Get(ini::kGeneralSection, "Blanks"), "  padded  ");
  EXPECT_EQ(Get(ini::kGeneralSection, "Quoted"), "\"q\"");
  EXPECT_EQ(Get(ini::kVeskServerSection, ini::kSocketKey), socket);
}

// Each name holds something the file syntax would read differently: a line break, a carriage
// return, an equals sign, a closing bracket, a leading bracket or a leading blank.
TEST_F(SettingsTest, NamesThatCouldNotBeWrittenBackAreRefused) {
  Load();
  struct Row {
    const char* section;
    const char* key;
  } rows[] = {{"General\n[VeskServer", "Socket"},       {ini::kGeneralSection, "A\rB"},
              {ini::kEncryptionSection, "MasterKey=x"}, {"VeskServer]", "x"},
              {ini::kGeneralSection, "[VeskServer]"},   {ini::kGeneralSection, " Images"}};
  for (const Row& r : rows) EXPECT_EQ(Set(r.section, r.key, "v"), NVX_INVALID_ARGUMENT) << r.section << "/" << r.key;
  // A refused set leaves no trace that a later save would write.
  EXPECT_FALSE(store_->dirty);
  EXPECT_EQ(NvxSettings_setString(store_, nullptr, "k", "v", -1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxSettings_setString(store_, "s", "k", nullptr, -1), NVX_INVALID_ARGUMENT);
}

// For these keys the keychain is the only source. Host keeps its item's value, Client and Salt
// have no item and so stay absent despite their lines, and nothing from the file is copied into
// the keychain.
TEST_F(SettingsTest, AFileLineCannotChangeAKeychainBackedKey) {
  PutItem("Cookies.Host", "from-keychain");
  WriteFile(UserFile(), "[Cookies]\nHost=from-file\nClient=forged\n[Encryption]\nSalt=forged\n");
  Load();
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kHostKey), "from-keychain");
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kClientKey), "<531>");
  EXPECT_EQ(Get(ini::kEncryptionSection, ini::kSaltKey), "<531>");
  EXPECT_EQ(Item("Cookies.Client"), "<none>");
}

TEST_F(SettingsTest, KeychainBackedKeysLiveInTheKeychainOnly) {
  PutItem("VeskServer.BrandServer", "partner");
  Load();
  // The item takes precedence over the built-in default, "zarvo".
  EXPECT_EQ(Get(ini::kVeskServerSection, ini::kBrandServerKey), "partner");
  ASSERT_EQ(Set(ini::kCookiesSection, ini::kClientKey, "client-id"), NVX_OK);
  // The escape is undone before the item is written, so the keychain holds a real line break.
  ASSERT_EQ(Set(ini::kEncryptionSection, ini::kPublicKeyKey, "key\\nbytes"), NVX_OK);
  // The item is there right after the set; no save was needed.
  EXPECT_EQ(Item("Cookies.Client"), "client-id");
  EXPECT_EQ(Item("Encryption.PublicKey"), "key\nbytes");
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "4"), NVX_OK);
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  // Images is the only ordinary key that changed, so the keychain-backed values must not show up
  // in the file.
  EXPECT_EQ(ReadFile(UserFile()), "[General]\nImages=4\n\n");

  Load();
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kClientKey), "client-id");
  EXPECT_EQ(Get(ini::kEncryptionSection, ini::kPublicKeyKey), "key\nbytes");

  // Deleting the key deletes its item: the identity does not come back at the next start.
  ASSERT_EQ(NvxSettings_deleteKey(store_, ini::kCookiesSection, ini::kClientKey), NVX_OK);
  EXPECT_EQ(Item("Cookies.Client"), "<none>");
  // A second delete reports the key as missing.
  EXPECT_EQ(NvxSettings_deleteKey(store_, ini::kCookiesSection, ini::kClientKey), NVX_NO_SUCH_ITEM);
  Load();
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kClientKey), "<531>");
}

// The old item name has no dot between section and key. Loading copies its value to the dotted
// name and removes the old item, and since none of this concerns the user file, the store stays
// clean.
TEST_F(SettingsTest, AnOlderReleasesClientIdentityMovesToItsOwnItem) {
  PutItem("CookiesClient", "legacy-id");
  Load();
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kClientKey), "legacy-id");
  EXPECT_EQ(Item("Cookies.Client"), "legacy-id");
  EXPECT_EQ(Item("CookiesClient"), "<none>");
  EXPECT_FALSE(store_->dirty);
}

// What one listener heard, handed to Listen through userData. The test arms setInside to make that
// listener perform a single set of its own.
struct Heard {
  std::vector<std::string> changes;
  NvxSettings* store = nullptr;
  bool setInside = false;
  // Stays -1 until the nested set has run.
  int insideStatus = -1;
};

// Turns the change record into text before any nested set, because that set replaces the value the
// record points to. A change of Images from 2 to 7 is noted as "0:General/Images:2->7".
void Listen(void* userData, int32_t event, void* data) {
  auto* h = static_cast<Heard*>(userData);
  auto* c = static_cast<NvxSettingsChange*>(data);
  // A null oldValue is noted as "(none)" instead of being added to the string.
  h->changes.push_back(std::to_string(event) + ":" + c->section + "/" + c->key + ":" +
                       (c->oldValue ? c->oldValue : "(none)") + "->" + c->newValue);
  if (h->setInside) {
    // Cleared first, so the nested set could not start another one even if it reached this
    // listener again.
    h->setInside = false;
    // Replaces the very value this change record points to.
    h->insideStatus = NvxSettings_setString(h->store, c->section, c->key, "from-listener", -1);
  }
}

// Hearing a set and becoming dirty are separate: setting the value a key already has is announced
// each time but leaves nothing to save.
TEST_F(SettingsTest, ListenersHearEverySetAndOnlyChangesMakeTheStoreDirty) {
  Load();
  Heard first, second;
  first.store = second.store = store_;
  ASSERT_EQ(NvxSettings_addListener(store_, Listen, &first), NVX_OK);
  ASSERT_EQ(NvxSettings_addListener(store_, Listen, &second), NVX_OK);
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "2"), NVX_OK);  // the value it has
  EXPECT_FALSE(store_->dirty);
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "2"), NVX_OK);
  EXPECT_FALSE(store_->dirty);
  EXPECT_EQ(first.changes, (std::vector<std::string>{"0:General/Images:2->2", "0:General/Images:2->2"}));

  // A set made from inside a listener is stored, saved and reported as done; nobody is
  // told about it, and the second listener still gets an intact record.
  first.changes.clear();
  second.changes.clear();
  first.setInside = true;
  // The first listener replaces 7 with its own text during this call, so the later value wins in
  // the store while both listeners have noted 2->7.
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "7"), NVX_OK);
  EXPECT_EQ(first.insideStatus, NVX_OK);
  EXPECT_EQ(Get(ini::kGeneralSection, ini::kImagesKey), "from-listener");
  EXPECT_EQ(first.changes, (std::vector<std::string>{"0:General/Images:2->7"}));
  EXPECT_EQ(second.changes, (std::vector<std::string>{"0:General/Images:2->7"}));
  EXPECT_TRUE(store_->dirty);
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  EXPECT_EQ(ReadFile(UserFile()), "[General]\nImages=from-listener\n\n");

  ASSERT_EQ(NvxSettings_removeListener(store_, Listen, &first), NVX_OK);
  // The pair of function and userData was removed above, so removing it again fails.
  EXPECT_EQ(NvxSettings_removeListener(store_, Listen, &first), NVX_FAILED);
  ASSERT_EQ(NvxSettings_deleteKey(store_, ini::kGeneralSection, ini::kImagesKey), NVX_OK);  // no listener call
  // The one record is that of the set to 7; the delete added none.
  EXPECT_EQ(second.changes.size(), 1u);
}

// The keychain is written before the store's own value changes, as far as a caller can tell: after
// a failure both still agree on the old value.
TEST_F(SettingsTest, AFailedKeychainWriteKeepsTheOldValue) {
  Load();
  ASSERT_EQ(Set(ini::kCookiesSection, ini::kClientKey, "first"), NVX_OK);
  // Four times the 4096-byte limit set below, so the keychain's file cannot take it.
  std::string big(16384, 'x');
  {
    // Lasts only for this block, so the checks after it run without the limit.
    nvx_test::FileSizeLimit limit(4096);
    EXPECT_EQ(Set(ini::kCookiesSection, ini::kClientKey, big), NVX_FAILED);
    EXPECT_EQ(Set(ini::kCookiesSection, ini::kAuthKey, big), NVX_FAILED);  // a new item fails alike
  }
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kClientKey), "first");
  EXPECT_EQ(Get(ini::kCookiesSection, ini::kAuthKey), "<531>");
  sdk::Keychain::resetShared();  // what reached the keychain's file
  EXPECT_EQ(Item("Cookies.Client"), "first");
  EXPECT_EQ(Item("Cookies.Auth"), "<none>");
}

// Numbers are kept as signed decimal text and binary values as Base64.
TEST_F(SettingsTest, NumbersAndBinaryValues) {
  Load();
  ASSERT_EQ(NvxSettings_setUInt(store_, "N", "big", 0xFFFFFFF0u), NVX_OK);
  // 0xFFFFFFF0 is 4294967280; as a signed 32-bit number that is 4294967280 - 4294967296 = -16, and
  // reading it back as unsigned restores the bits.
  EXPECT_EQ(Get("N", "big"), "-16");
  uint32_t u = 0;
  ASSERT_EQ(NvxSettings_getUInt(store_, "N", "big", &u), NVX_OK);
  EXPECT_EQ(u, 0xFFFFFFF0u);
  // Larger than 4294967295, the greatest 32-bit value, so the getter reports overflow rather than
  // a shortened number.
  ASSERT_EQ(Set("N", "huge", "99999999999"), NVX_OK);
  EXPECT_EQ(NvxSettings_getUInt(store_, "N", "huge", &u), NVX_OVERFLOW);
  ASSERT_EQ(NvxSettings_setInt(store_, "N", "neg", -42), NVX_OK);
  int32_t i = 0;
  ASSERT_EQ(NvxSettings_getInt(store_, "N", "neg", &i), NVX_OK);
  EXPECT_EQ(i, -42);

  std::vector<uint8_t> bytes(300);
  // Steps of seven, wrapping at 256, put zero bytes and high bytes into the data, which text
  // handling would damage.
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 7);
  ASSERT_EQ(NvxSettings_setBinary(store_, "B", "blob", bytes.data(), uint32_t(bytes.size())), NVX_OK);
  std::vector<uint8_t> back(300);
  uint32_t length = 0;
  ASSERT_EQ(NvxSettings_getBinary(store_, "B", "blob", back.data(), 300, &length), NVX_OK);
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(back, bytes);
  // One byte short of the need: the call fails but still reports the full length, so a caller can
  // retry with enough room.
  EXPECT_EQ(NvxSettings_getBinary(store_, "B", "blob", back.data(), 299, &length), NVX_FAILED);
  EXPECT_EQ(length, 300u);
  ASSERT_EQ(NvxSettings_setBinary(store_, "B", "small", bytes.data(), 3), NVX_OK);
  // The bytes are 0, 7 and 14; as four groups of six bits they are 0, 0, 28 and 14, which Base64
  // writes as A, A, c, O.
  EXPECT_EQ(Get("B", "small"), "AAcO");
}

// Id 0 is the server described by the settings, so its address and master key come from the user
// file; the other ids do not use that address.
TEST_F(SettingsTest, ServerDescriptors) {
  Load();
  std::string key = RandomBase64Key();  // made here, never a built-in secret
  WriteFile(UserFile(), "[Encryption]\nMasterKey=" + key + "\n[VeskServer]\nSocket=socket://127.0.0.1:9\n");
  Load();
  VeskServerDescriptor d{};
  ASSERT_EQ(NvxSettings_getServerDescriptorById(store_, 0, &d), NVX_OK);
  EXPECT_EQ(d.id, 0);
  EXPECT_STREQ(d.socketUrl, "socket://127.0.0.1:9");
  EXPECT_STREQ(d.masterKey, key.c_str());
  ASSERT_EQ(NvxSettings_getServerDescriptorById(store_, 2, &d), NVX_OK);
  EXPECT_EQ(d.id, NVX_SERVER_CHINA);
  EXPECT_EQ(std::string(d.socketUrl).rfind("socket://", 0), 0u);
  EXPECT_NE(std::string(d.socketUrl).find(":1080"), std::string::npos);
  EXPECT_NE(std::string(d.httpUrl).find(":80"), std::string::npos);
  EXPECT_EQ(NvxSettings_getServerDescriptorById(store_, 3, &d), NVX_FAILED);
  EXPECT_EQ(NvxSettings_getServerDescriptorById(store_, 128, &d), NVX_OK);

  uint8_t ids[3] = {};
  int32_t count = 0;
  // There are three ids to list but room for two, which gives status 11.
  EXPECT_EQ(NvxSettings_getServerDescriptor(store_, 0, nullptr, ids, 2, &count), 11);
  ASSERT_EQ(NvxSettings_getServerDescriptor(store_, 0, nullptr, ids, 3, &count), NVX_OK);
  EXPECT_EQ(count, 3);
  // The list holds the built-in ids; the configured server, id 0, is not in it.
  EXPECT_EQ(std::vector<uint8_t>(ids, ids + 3), (std::vector<uint8_t>{1, 2, 128}));

  // Without a master key the configured server is not usable.
  WriteFile(UserFile(), "[General]\nImages=2\n");
  Load();
  EXPECT_EQ(NvxSettings_getServerDescriptorById(store_, 0, &d), NVX_NO_SUCH_ITEM);
}

// Adds differences, not the counter itself. With the counter at 1000 and then 1500 the total goes
// to 1000 and then 1500; adding the whole counter each time would give 2500.
TEST_F(SettingsTest, DataTrafficAddsTheGrowthSinceTheLastFlush) {
  Load();
  int64_t* counters = NvxGlobals_get()->dataTraffic;
  ASSERT_EQ(NvxSettings_flushDataTraffic(store_), NVX_OK);
  EXPECT_EQ(Get(ini::kDataTrafficSection, ini::kDataTrafficTotalKey), "<531>");  // nothing moved: nothing stored
  // A stored total that is not a number counts as zero at the next flush.
  ASSERT_EQ(Set(ini::kDataTrafficSection, ini::kDataTrafficTotalKey, "not a number"), NVX_OK);
  counters[0] = 1000;
  ASSERT_EQ(NvxSettings_flushDataTraffic(store_), NVX_OK);
  EXPECT_EQ(Get(ini::kDataTrafficSection, ini::kDataTrafficTotalKey), "1000");
  counters[0] = 1500;
  ASSERT_EQ(NvxSettings_flushDataTraffic(store_), NVX_OK);
  // The counter has not moved since the flush before, so this one must add nothing.
  ASSERT_EQ(NvxSettings_flushDataTraffic(store_), NVX_OK);
  EXPECT_EQ(Get(ini::kDataTrafficSection, ini::kDataTrafficTotalKey), "1500");
}

// A failed save must lose neither side: the old file stays whole, and the store stays dirty so
// that a later save tries again.
TEST_F(SettingsTest, AFailedSaveKeepsTheOldFileAndTheStoreDirty) {
  WriteFile(UserFile(), "[General]\nImages=3\n");
  Load();
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "4"), NVX_OK);
  {
    // Four bytes are less than the section header alone, so no complete file can be written.
    nvx_test::FileSizeLimit full(4);  // as a full disk
    EXPECT_NE(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  }
  EXPECT_TRUE(store_->dirty);
  EXPECT_EQ(ReadFile(UserFile()), "[General]\nImages=3\n");
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  EXPECT_EQ(ReadFile(UserFile()), "[General]\nImages=4\n\n");
}

// A file of tens of thousands of keys, in more sections than a vector holds, loads,
// takes a change and saves whole: nothing is capped.
TEST_F(SettingsTest, EightyThousandKeysLoadAndSaveWhole) {
  std::string file;
  // Every section has a k and every seventh an m as well: 70000 + 10000 = 80000 keys.
  for (int section = 0; section < 70000; ++section) {
    file += "[S" + std::to_string(section) + "]\nk=" + std::to_string(section) + "\n";
    if (section % 7 == 0) file += "m=" + std::to_string(section) + "\n";
  }
  WriteFile(UserFile(), file);
  Load();
  EXPECT_EQ(Get("S0", "k"), "0");
  EXPECT_EQ(Get("S69999", "k"), "69999");
  // 69993 is 7 * 9999 and so has an m; its neighbour 69994 has none.
  EXPECT_EQ(Get("S69993", "m"), "69993");
  EXPECT_EQ(Get("S69994", "m"), "<531>");
  ASSERT_EQ(Set("S12345", "k", "changed"), NVX_OK);
  ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
  Load();
  // A sample of every 997th section keeps the check short. 12345 is not a multiple of 997, so the
  // changed section is checked after the loop.
  for (int section = 0; section < 70000; section += 997) {
    const std::string name = "S" + std::to_string(section);
    EXPECT_EQ(Get(name.c_str(), "k"), section == 12345 ? "changed" : std::to_string(section));
  }
  EXPECT_EQ(Get("S12345", "k"), "changed");
  EXPECT_EQ(Get("S69993", "m"), "69993");
}

// A user file the writer cannot have left is kept aside, and the bundle's values stand
// in for it; the next save writes a new file beside the kept one.
TEST_F(SettingsTest, ADamagedUserFileIsKeptAsideAndTheBundlesValuesStand) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first text ends in the middle of a line, with no line break. The second is given its
  // length, 21, because a plain literal would end at the NUL; the third holds bytes that cannot
  // occur in UTF-8.
  const Case cases[] = {
      {"cut short", "[General]\nImages=3\nRenderMo"},
      {"a NUL byte", std::string("[General]\nImages=3\n\0\n", 21)},
      {"not UTF-8", "[General]\nImages=\xff\xfe\n"},
  };
  WriteFile(BundleFile(), "[General]\nImages=1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the copy of the previous round, so that this round's copy can take the plain name
    // the checks below read.
    std::filesystem::remove(UserFile() + ".damaged");
    WriteFile(UserFile(), c.bytes);
    // Must exist before Load, which is where the message is logged.
    nvx_test::LogCapture log;
    Load();
    EXPECT_EQ(Get(ini::kGeneralSection, ini::kImagesKey), "1");
    EXPECT_FALSE(Exists(UserFile()));
    EXPECT_EQ(ReadFile(UserFile() + ".damaged"), c.bytes);
    EXPECT_TRUE(log.Has({UserFile(), "kept aside"})) << log.All();
    ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "5"), NVX_OK);
    ASSERT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_OK);
    // The save wrote a new user file and left the kept copy alone.
    EXPECT_EQ(ReadFile(UserFile() + ".damaged"), c.bytes);
  }
  // A value the file could not hold is refused rather than written.
  EXPECT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "\xff"), NVX_INVALID_ARGUMENT);
}

// What stands at the user file's place and cannot be moved aside (here a folder, with as
// many damaged copies beside it as are ever kept) is never saved over; every save fails,
// and the log says so once, naming the file, however often the store is saved.
TEST_F(SettingsTest, WhatCannotBeKeptAsideIsNeverSavedOverAndSaidOnce) {
  // The folder has something inside, so a file cannot simply be renamed over it.
  std::filesystem::create_directories(UserFile() + "/inside");
  WriteFile(UserFile() + ".damaged", "earlier");
  // With the plain ".damaged" this makes one hundred copies, numbered 2 to 100 after the first.
  for (int copy = 2; copy <= 100; ++copy) WriteFile(UserFile() + ".damaged-" + std::to_string(copy), "earlier");
  nvx_test::LogCapture log;
  Load();
  ASSERT_EQ(Set(ini::kGeneralSection, ini::kImagesKey, "4"), NVX_OK);
  EXPECT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_WRITE_FAILED);
  EXPECT_EQ(NvxSettings_save(store_, NVX_SETTINGS_USER_FILE), NVX_WRITE_FAILED);
  EXPECT_TRUE(store_->dirty);
  EXPECT_TRUE(std::filesystem::is_directory(UserFile() + "/inside"));
  int said = 0;
  // Each line that holds the phrase adds one, so two failed saves that both logged it would give
  // 2.
  for (const std::string& line : log.lines()) said += line.find("could not be saved") != std::string::npos;
  EXPECT_EQ(said, 1) << log.All();
  EXPECT_TRUE(log.Has({UserFile() + " could not be saved: ", "could not be kept aside"})) << log.All();
}

}  // namespace
