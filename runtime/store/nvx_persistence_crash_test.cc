// Kills a process at random points while it saves settings and data-store values, and
// checks after every kill that both stores load and hold a complete value: the old one
// or the new one, never a mixture and never none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/store/nvx_data_store.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/security/keychain.h"

namespace ini = nvx_settings_format;

namespace {

constexpr int kRuns = 200;

// Value number k: longer than a line buffer, with escapes and a line break inside.
std::string ValueOf(long k) {
  std::string v = "v" + std::to_string(k) + "|";
  for (int i = 0; i < 40; ++i) v += "chunk" + std::to_string((k * 31 + i) % 997) + "\\";
  return v + "\n[VeskServer]\nSocket=end" + std::to_string(k);
}

// k of a complete value, -1 for anything else.
long NumberOf(const std::string& v) {
  if (v.size() < 2 || v[0] != 'v') return -1;
  long k = std::strtol(v.c_str() + 1, nullptr, 10);
  return v == ValueOf(k) ? k : -1;
}

std::string SettingsValue(NvxSettings* store) {
  const char* value = nullptr;
  return NvxSettings_getString(store, "Crash", "Counter", &value) == NVX_OK ? value : "";
}

std::string RecordValue(NvxDataStore* store, const char* name) {
  std::string buffer(8192, '\0');
  int32_t length = int32_t(buffer.size());
  if (NvxDataStore_getRecord(store, 5, name, buffer.data(), &length) != NVX_OK) return "";
  buffer.resize(size_t(length));
  return buffer;
}

// The child: from the stored values on, saves ever newer ones until it is killed. It
// tells the parent through the pipe when it is ready and after every round of saves.
[[noreturn]] void SaveForever(int progress) {
  NvxSettings* settings = nullptr;
  NvxDataStore* data = nullptr;
  if (NvxSettings_create(&settings, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE) != NVX_OK ||
      NvxDataStore_create(&data, NVX_DATA_STORE_FOLDER, NVX_DATA_STORE_INDEX, nullptr) != NVX_OK) {
    _exit(3);
  }
  long k = std::max({NumberOf(SettingsValue(settings)), NumberOf(RecordValue(data, "set")),
                     NumberOf(RecordValue(data, "stream"))}) +
           1;
  NvxSettings_setString(settings, "Crash", "Fixed", "constant", -1);
  for (;; ++k) {
    if (write(progress, "r", 1) != 1) _exit(7);
    // The setter takes escaped text: "\\" for each backslash, "\n" for the line break.
    std::string escaped;
    for (char c : ValueOf(k)) escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    NvxSettings_setString(settings, "Crash", "Counter", escaped.c_str(), -1);
    if (NvxSettings_save(settings, NVX_SETTINGS_USER_FILE) != NVX_OK) _exit(4);
    std::string v = ValueOf(k);
    if (NvxDataStore_setRecord(data, 5, "set", v.data(), int32_t(v.size())) != NVX_OK) _exit(5);
    NvxStream* s = nullptr;
    if (NvxDataStore_getRecordOutputStream(data, 5, "stream", &s) != NVX_OK) _exit(6);
    NvxStream_writeAll(s, v.data(), int32_t(v.size() / 2));
    NvxStream_writeAll(s, v.data() + v.size() / 2, int32_t(v.size() - v.size() / 2));
    s->destroy(s, 0);
    s->destroy(s, 1);
  }
}

class PersistenceCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On a memory file system the saves' flushes cost nothing, so that 200 runs take
    // seconds; a kill leaves the same files on any file system.
    std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "zarvo-crash-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/bundle");
    ASSERT_TRUE(sdk::AppHome::setup(root_ + "/home", root_ + "/bundle"));
    sdk::Keychain::resetShared();
    ASSERT_EQ(NvxGlobals_registerModule(&NvxKeychain_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override {
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&NvxKeychain_globalsModule);
    sdk::Keychain::resetShared();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    sdk::AppHome::setupTemporary();
  }
  std::string root_;
};

TEST_F(PersistenceCrashTest, EveryKillLeavesTheOldOrTheNewValue) {
  std::mt19937 random(20260101);
  std::uniform_int_distribution<int> rounds(0, 2);
  std::uniform_int_distribution<int> delayUs(0, 1000);
  long lastSettings = -1, lastSet = -1, lastStream = -1;
  bool fixedSeen = false;
  int killedInside = 0;
  for (int run = 0; run < kRuns; ++run) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      SaveForever(progress[1]);
    }
    close(progress[1]);
    // However fast this machine is: the kill comes after a random number of completed
    // rounds, at a random moment of the next ones.
    char c;
    for (int n = rounds(random); n >= 0 && read(progress[0], &c, 1) == 1; --n) {
    }
    usleep(useconds_t(delayUs(random)));
    kill(child, SIGKILL);
    close(progress[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the child stopped by itself: " << WEXITSTATUS(wstatus);

    NvxSettings* settings = nullptr;
    ASSERT_EQ(NvxSettings_create(&settings, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK) << "run " << run;
    std::string value = SettingsValue(settings);
    long k = NumberOf(value);
    const char* fixed = nullptr;
    bool hasFixed = NvxSettings_getString(settings, "Crash", "Fixed", &fixed) == NVX_OK;
    if (lastSettings >= 0 || !value.empty()) {
      ASSERT_GE(k, lastSettings) << "run " << run << ": " << value.substr(0, 80);
      EXPECT_TRUE(hasFixed) << "run " << run;
    }
    if (fixedSeen) {
      ASSERT_TRUE(hasFixed) << "run " << run;
    }
    fixedSeen = fixedSeen || hasFixed;
    const char* socket = nullptr;
    ASSERT_EQ(NvxSettings_getString(settings, ini::kVeskServerSection, ini::kSocketKey, &socket), NVX_OK);
    EXPECT_EQ(std::string(socket).find("end"), std::string::npos) << "a value leaked into another key";
    NvxSettings_destroy(settings);

    NvxDataStore* data = nullptr;
    ASSERT_EQ(NvxDataStore_create(&data, NVX_DATA_STORE_FOLDER, NVX_DATA_STORE_INDEX, nullptr), NVX_OK)
        << "run " << run;
    for (auto [name, last] : {std::pair<const char*, long*>{"set", &lastSet}, {"stream", &lastStream}}) {
      std::string record = RecordValue(data, name);
      long r = NumberOf(record);
      if (*last >= 0 || !record.empty()) {
        ASSERT_GE(r, *last) << "run " << run << " " << name;
      }
      if (r >= 0 && r > *last && *last >= 0) killedInside++;
      *last = std::max(*last, r);
    }
    // Nothing left behind: every value file is one the index names.
    int files = 0;
    std::error_code ec;  // no folder before the first value
    for (auto it = std::filesystem::directory_iterator(sdk::AppHome::documents() + "/ds", ec);
         it != std::filesystem::directory_iterator(); ++it) {
      files++;
    }
    EXPECT_EQ(files, NvxVector_count(&data->entries)) << "run " << run;
    NvxDataStore_destroy(data);
    lastSettings = std::max(lastSettings, k);
  }
  // The kills landed while values were being saved, not only before the first save.
  EXPECT_GT(lastSettings, 10);
  EXPECT_GT(killedInside, 10);
}

}  // namespace
