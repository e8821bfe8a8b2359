// SessionRestore over recording content hosts: starts of one home simulated in one
// process (the session object, the crash counter and the tab model dropped in between).
#include "tabs/session/session_restore.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "services/shell/utility.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/session/session_format.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/popups/testing/popup_root.h"
#include "toolkit/popups/toast.h"

namespace {

namespace format = session_format;
using tabs_testing::HostOf;
using Strings = std::vector<std::string>;

// A header written as another program (or a damaged disk) might have.
struct RawHeader {
  std::string name = format::kSessionStateClassName;
  sdk::Value version = sdk::Value(int64_t(1));
  int64_t active = 0;
  Strings ids;
  std::string className() const { return name; }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const {
    coder.encodeObject(version, format::kSessionVersionKey);
    coder.encodeInt64(active, format::kSessionActiveKey);
    sdk::Value list = sdk::Value::emptyArray();
    for (const std::string& id : ids) list.append(sdk::Value(id));
    coder.encodeObject(list, format::kSessionTabIDsKey);
  }
};

// What the session's writer did, in order, with the moments the test marks between. It can
// hold the writer before one step until a wait for the writer begins: a save that must wait
// for earlier writes and does not then finds them unwritten every time.
class WriteLog : public SessionWriteObserver {
 public:
  // Runs on the writer after each file written, before the step is logged.
  std::function<void(const std::string& name)> onWrite;

  void willWrite(const std::string& name) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (name != held_) return;
    held_.clear();
    if (!waited_.wait_for(lock, std::chrono::seconds(60), [this] { return waits_ > armedAt_; })) heldTooLong_ = true;
  }
  void didWrite(const std::string& name) override {
    if (onWrite) onWrite(name);
    add("wrote " + name);
  }
  void didRemove(const std::string& name) override { add("removed " + name); }
  void willWaitForWriter() override {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_++;
    waited_.notify_all();
  }
  // The writer stops before writing the file until a wait for it has begun since this call.
  void holdBefore(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = name;
    armedAt_ = waits_;
  }
  Strings steps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }
  bool wrote(const std::string& name) const {
    const Strings all = steps();
    return std::find(all.begin(), all.end(), "wrote " + name) != all.end();
  }
  bool heldTooLong() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldTooLong_;
  }

 private:
  void add(const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(step);
  }
  mutable std::mutex mutex_;
  std::condition_variable waited_;
  std::string held_;
  int waits_ = 0;
  int armedAt_ = 0;
  bool heldTooLong_ = false;
  Strings steps_;
};

// The texts of the toasts shown now.
Strings ToastTexts() {
  Strings texts;
  for (const std::shared_ptr<zarvo::Toast>& toast : zarvo::Toast::liveToasts()) texts.push_back(toast->text());
  return texts;
}


// Counts the files renamed into place at a path from its making on: each atomic write of
// the file is one. The renames' sources are watched too: the kernel folds an event into the
// one before it when the two are alike, and a source's event stands between two arrivals.
class WritesOf {
 public:
  explicit WritesOf(const std::string& path)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::filesystem::path(path).filename()) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, std::filesystem::path(path).parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO),
              0);
  }
  ~WritesOf() { close(fd_); }
  // The writes the kernel has told of so far (it tells a rename as it is made).
  int count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_MOVED_TO) && event->len && name_ == event->name) count_++;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

class SessionRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(""));
    scene_ = std::make_unique<sdk_test::TestScene>();
    popupRoot_ = std::make_unique<zarvo_test::ScopedPopupRoot>(scene_->window()->bounds());
    scene_->window()->addSubview(popupRoot_->view());
    start();
  }
  void TearDown() override {
    sdk::Log::setSink(nullptr);
    SessionRestore::resetInstance();
    Tabs::resetInstance();
    CookieStorageManager::resetShared();
    sdk_test::advance(zarvo::kToastDuration + 1);  // the toasts go
    popupRoot_->view()->removeFromSuperview();
    popupRoot_.reset();
    scene_.reset();
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
    sdk::UserDefaults::resetStandard();
  }

  // A new process on the same home: nothing of the last one's objects is left.
  void start() {
    SessionRestore::resetInstance();
    hosts_ = tabs_testing::InstallRecordingHosts();
    session = SessionRestore::instance();
  }
  // A start that restores.
  void restart() {
    start();
    session->restoreState();
  }
  // A new home, as another person's: nothing of this one's files is left.
  void freshHome() {
    SessionRestore::resetInstance();
    Tabs::resetInstance();
    sdk::AppHome::setupTemporary();
    start();
  }
  std::shared_ptr<Tab> open(const std::string& url) {
    return Tabs::instance()->normalTabs()->addNewForegroundTabWithURL(sdk::URL::URLWithString(url), 10);
  }
  Strings openURLs() const {
    Strings urls;
    for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs())
      urls.push_back(HostOf(*tab).currentURL.absoluteString());
    return urls;
  }
  std::string foregroundURL() const {
    std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
    return tab ? HostOf(*tab).currentURL.absoluteString() : "(none)";
  }
  std::set<std::string> tabFiles() const {
    session->waitForWrites();
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(session->statePath()))
      names.insert(entry.path().filename());
    return names;
  }
  bool exists(const std::string& path) const {
    session->waitForWrites();
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // The header as written: "active" and the ids.
  std::pair<int64_t, Strings> header() const {
    session->waitForWrites();
    std::string bytes;
    EXPECT_TRUE(sdk::FileData::read(session->sessionHeaderPath(), &bytes));
    sdk::Value root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
    Strings ids;
    for (const sdk::Value& id : root[format::kSessionTabIDsKey].array()) ids.push_back(id.string());
    return {root[format::kSessionActiveKey].integerValue(), ids};
  }
  int64_t watchdogFile() const {
    session->waitForWrites();
    std::string bytes;
    if (!sdk::FileData::read(session->sessionWatchPath(), &bytes)) return -1;
    return sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes)[format::kWatchdogCrashKey].integerValue();
  }
  void writeHeader(const RawHeader& raw) {
    std::string bytes;
    ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(raw, &bytes));
    ASSERT_TRUE(sdk::FileData::writeAtomically(session->sessionHeaderPath(), bytes.data(), bytes.size(), 0600));
  }
  // Five tabs a..e saved with their files and the header, the last in front; their ids.
  Strings fiveSavedTabs() {
    Strings ids;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      std::shared_ptr<Tab> tab = open(std::string("http://") + name + "/");
      EXPECT_TRUE(session->saveTab(tab));
      ids.push_back(tab->id());
    }
    EXPECT_TRUE(session->saveSessionHeader());
    EXPECT_TRUE(session->waitForWrites());
    return ids;
  }

  SessionRestore* session = nullptr;
  tabs_testing::RecordingHosts hosts_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::unique_ptr<zarvo_test::ScopedPopupRoot> popupRoot_;
};

TEST_F(SessionRestoreTest, AFirstStartOpensOneTabCountsTheStartAndListsTheTab) {
  session->restoreState();
  ASSERT_EQ(Tabs::instance()->tabs().size(), 1u);
  EXPECT_TRUE(HostOf(*Tabs::instance()->tabs()[0]).startPage);
  EXPECT_EQ(watchdogFile(), 1);
  EXPECT_EQ(header(), (std::pair<int64_t, Strings>{0, {Tabs::instance()->tabs()[0]->id()}}));
  EXPECT_TRUE(exists(session->versionPath()));
  // Once per process.
  session->restoreState();
  EXPECT_EQ(Tabs::instance()->tabs().size(), 1u);
  EXPECT_EQ(watchdogFile(), 1);
}

// A new tab brought forward (a tap on "+") changes the count of tabs and the foreground tab
// at once: the header is written once for both, as the turn ends, listing the new tab in
// front. Whoever waits for the session's writes finds it written.
TEST_F(SessionRestoreTest, ANewTabInFrontWritesTheHeaderOnce) {
  session->restoreState();
  ASSERT_TRUE(session->waitForWrites());
  WritesOf headers(session->sessionHeaderPath());
  std::shared_ptr<Tab> added = open("http://new/");
  sdk_test::runUntilIdle();
  ASSERT_TRUE(session->waitForWrites());
  EXPECT_EQ(headers.count(), 1);
  EXPECT_EQ(header(), (std::pair<int64_t, Strings>{1, {Tabs::instance()->tabs()[0]->id(), added->id()}}));

  std::shared_ptr<Tab> next = open("http://next/");
  EXPECT_EQ(header().second.back(), next->id()) << "a wait saves the header the turn has not saved yet";
  sdk_test::runUntilIdle();
  EXPECT_EQ(headers.count(), 2);
}

TEST_F(SessionRestoreTest, TheWatchdogGivesUpTheThirdStartWithoutASave) {
  Strings ids = fiveSavedTabs();
  restart();
  session->saveState();  // a clean end
  EXPECT_EQ(watchdogFile(), 0);
  restart();  // reads 0, writes 1, restores
  EXPECT_EQ(watchdogFile(), 1);
  EXPECT_EQ(openURLs().size(), 5u);
  restart();  // an unclean end: reads 1, writes 2, restores
  EXPECT_EQ(watchdogFile(), 2);
  EXPECT_EQ(openURLs().size(), 5u);
  EXPECT_EQ(ToastTexts(), Strings{});
  restart();  // reads 2: gives up
  EXPECT_EQ(watchdogFile(), 0);
  EXPECT_EQ(openURLs().size(), 1u);  // the one new tab, on the Speed Dial
  EXPECT_EQ(HostOf(*Tabs::instance()->tabs()[0]).callsStartingWith("openStartPage"), Strings{"openStartPage 1"});
  // The person is told, once.
  EXPECT_EQ(ToastTexts(), Strings{Localized("IDS_SESSION_GIVEN_UP_MESSAGE")});
  // The given-up tabs' files are gone; the new tab's is written before a header lists it.
  EXPECT_EQ(tabFiles(), std::set<std::string>{Tabs::instance()->tabs()[0]->id()});
  sdk_test::advance(SessionRestore::kCleanStartAfter + 1);
  EXPECT_EQ(ToastTexts(), Strings{}) << "gone by itself";
  restart();  // and counts from the start again
  EXPECT_EQ(watchdogFile(), 1);
}

// The watchdog gives up a session that keeps the application from starting: a start that
// has run on past its first screen counts as a clean one, however it ends later, so that
// kills of launches that ran a while never give the tabs up.
TEST_F(SessionRestoreTest, AStartThatRunsOnPastItsFirstScreenCountsAsClean) {
  fiveSavedTabs();
  for (int kill = 1; kill <= 3; ++kill) {
    SCOPED_TRACE("start " + std::to_string(kill));
    restart();
    EXPECT_EQ(openURLs().size(), 5u);
    EXPECT_EQ(watchdogFile(), 1);
    sdk_test::advance(SessionRestore::kCleanStartAfter - 1);
    EXPECT_EQ(watchdogFile(), 1) << "not yet run on";
    sdk_test::advance(2);
    EXPECT_EQ(watchdogFile(), 0);
    EXPECT_EQ(SessionRestore::crashCounter(), 0);
    // Ends here without a save, as a kill ends it.
  }

  // The time counts from the first screen: one that is awaited holds it back (here until
  // the longest wait for it is over).
  sdk::ExpectFirstScreen();
  restart();
  sdk_test::advance(SessionRestore::kCleanStartAfter + 1);
  EXPECT_EQ(watchdogFile(), 1);
  sdk_test::advance(sdk::kFirstScreenLongestWait);
  EXPECT_EQ(watchdogFile(), 0);
  sdk::ForgetFirstScreen();

  // Starts that end sooner count, and the third one in a row gives up.
  restart();
  restart();
  EXPECT_EQ(watchdogFile(), 2);
  restart();
  EXPECT_EQ(openURLs().size(), 1u);
}

// The application ended before its session was back (a stop during the launch): the
// save writes nothing, so the saved tabs all come back at the next start, and the start
// that was cut short is not counted.
TEST_F(SessionRestoreTest, ASaveBeforeTheRestoreKeepsTheSavedSession) {
  Strings ids = fiveSavedTabs();
  restart();
  session->saveState();
  const std::pair<int64_t, Strings> saved = header();
  start();
  session->saveState();
  EXPECT_EQ(header(), saved);
  EXPECT_EQ(tabFiles(), std::set<std::string>(ids.begin(), ids.end()));
  EXPECT_EQ(watchdogFile(), 0);
  restart();
  EXPECT_EQ(openURLs(), (Strings{"http://a/", "http://b/", "http://c/", "http://d/", "http://e/"}));
  EXPECT_EQ(watchdogFile(), 1);
}

TEST_F(SessionRestoreTest, MissingTabFilesAreSkippedAndTheForegroundClampsToTheLastOpenTab) {
  Strings ids = fiveSavedTabs();
  EXPECT_EQ(header(), (std::pair<int64_t, Strings>{4, ids}));
  unlink(session->pathForTabID(ids[3]).c_str());
  unlink(session->pathForTabID(ids[4]).c_str());
  restart();
  EXPECT_EQ(openURLs(), (Strings{"http://a/", "http://b/", "http://c/"}));
  EXPECT_EQ(foregroundURL(), "http://c/");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Tabs::instance()->tabs()[i]->id(), ids[i]);
  // The header now lists the three; the files follow it.
  EXPECT_EQ(header().second, (Strings{ids[0], ids[1], ids[2]}));
}

// The tab that was in front comes to the foreground, and so asks for its page, before the
// tabs after it are read; it stays in front once all are back.
TEST_F(SessionRestoreTest, TheFrontTabComesForwardBeforeTheTabsAfterItAreRead) {
  Strings ids = fiveSavedTabs();
  Tabs::instance()->setForegroundTab(Tabs::instance()->tabs()[2]);
  ASSERT_TRUE(session->saveSessionHeader());
  ASSERT_EQ(header().first, 2);
  start();
  std::vector<size_t> madeWhenForward;
  auto* observer = &madeWhenForward;
  Notification::addObserver(
      observer, [this, observer](const sdk::Notification&) { observer->push_back(hosts_.factory->made.size()); },
      ZARVO_kNotificationForegroundTabDidChange);
  session->restoreState();
  Notification::removeObserver(observer);
  ASSERT_FALSE(madeWhenForward.empty());
  EXPECT_EQ(madeWhenForward.front(), 3u) << "d and e were read before c came forward";
  EXPECT_EQ(openURLs(), (Strings{"http://a/", "http://b/", "http://c/", "http://d/", "http://e/"}));
  EXPECT_EQ(foregroundURL(), "http://c/");
  EXPECT_EQ(HostOf(*Tabs::instance()->foregroundTab()).callsStartingWith("setActive").back(), "setActive 1");
}

// Only the session's own names leave the tabs folder: tab files that no header lists (the
// ids it makes have one form) and the temporaries of tab files' writes. Anything else is
// someone else's and stays, said once.
TEST_F(SessionRestoreTest, OnlyTheSessionsOwnFilesLeaveTheTabsFolder) {
  const Strings ids = fiveSavedTabs();
  const std::string folder = session->statePath() + "/";
  const std::string unlisted = "0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21";
  const Strings foreign = {"letter.txt", "letter.txt.saving-Ab12Cd", "0e2a61c4-3b9f-4d7a-8c55-1f0d9e6b7a21",
                           "0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21.bak"};
  for (const std::string& name : foreign) std::ofstream(folder + name) << "a person's own";
  std::ofstream(folder + unlisted) << "a tab file of an earlier session";
  std::ofstream(folder + ids[0] + ".saving-abcdef") << "half a tab file";
  std::vector<std::string> log;
  sdk::Log::setSink([&log](const std::string& line) { log.push_back(line); });

  EXPECT_TRUE(session->saveSessionHeader());
  std::set<std::string> expected(ids.begin(), ids.end());
  expected.insert(foreign.begin(), foreign.end());
  EXPECT_EQ(tabFiles(), expected);
  // Said once however often the folder is swept.
  expected.insert(open("http://f/")->id());
  EXPECT_TRUE(session->saveSessionHeader());
  EXPECT_EQ(tabFiles(), expected);
  for (const std::string& name : foreign)
    EXPECT_EQ(std::count(log.begin(), log.end(), "session: " + folder + name + " is no tab file; it is left alone"), 1)
        << name;

  // What a kill in the middle of a tab file's write leaves goes at the next start; the
  // temporary of someone else's file stays.
  std::ofstream(folder + ids[1] + ".saving-Zz09aB") << "half";
  restart();
  EXPECT_FALSE(exists(folder + ids[1] + ".saving-Zz09aB"));
  for (const std::string& name : foreign) EXPECT_TRUE(exists(folder + name)) << name;
}

// A session that could not be read at one start comes back at a later one: nothing is
// written over it and none of its tab files goes, during that start or the starts after
// it, and each start that could not open it tells the person once. A header or tabs folder
// that could not be read at all is left where it is and read once what was in the way is
// gone; a header read whole but damaged is kept aside, and its tab files wait beside the
// new session's for the header to be put back.
TEST_F(SessionRestoreTest, ASessionThatCouldNotBeReadLosesNoTabFile) {
  struct Case {
    const char* what;
    bool leftInPlace;
    std::function<void(const std::string& path)> damage;
  };
  auto aside = [](const std::string& path, const std::function<void(const std::string&)>& put) {
    std::filesystem::rename(path, path + ".away");
    put(path);
  };
  auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
  auto file = [](const std::string& path) { std::ofstream(path) << "in the way"; };
  auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
  auto bytes = [](std::string text) {
    return [text](const std::string& path) { std::ofstream(path, std::ios::trunc | std::ios::binary) << text; };
  };
  const Case cases[] = {
      {"a FIFO in the place of the tabs folder", true, [&](const std::string&) { aside(session->statePath(), fifo); }},
      {"a file in the place of the tabs folder", true, [&](const std::string&) { aside(session->statePath(), file); }},
      {"a FIFO in the place of the header", true, [&](const std::string& h) { aside(h, fifo); }},
      {"a folder in the place of the header", true, [&](const std::string& h) { aside(h, folder); }},
      {"random bytes in the header", false, bytes(std::string("\x8f\x01zq\0\xff garbled", 14))},
      {"a header larger than any session", false, bytes(std::string(format::kSessionFileMaxBytes + 1, 'x'))},
      {"a header of a later version", false,
       [&](const std::string& h) {
         std::string archive;
         ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(
             RawHeader{.version = sdk::Value(int64_t(2)), .active = 0, .ids = {"0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21"}},
             &archive));
         bytes(archive)(h);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshHome();
    const Strings ids = fiveSavedTabs();
    restart();
    session->saveState();
    const std::string header = session->sessionHeaderPath();
    std::string saved;
    ASSERT_TRUE(sdk::FileData::read(header, &saved));
    std::vector<std::string> log;
    sdk::Log::setSink([&log](const std::string& line) { log.push_back(line); });
    c.damage(header);

    // Two starts before the repair, each browsing a little and ending cleanly. The start
    // that kept a header aside says so; one that found a session it cannot read says so
    // every time.
    for (const char* url : {"http://f/", "http://g/"}) {
      const bool first = url == std::string("http://f/");
      restart();
      EXPECT_EQ(session->isSessionUnread(), c.leftInPlace);
      const Strings urls = openURLs();
      EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://a/"), 0);
      const Strings toasts = first || c.leftInPlace ? Strings{Localized("IDS_SESSION_NOT_OPENED_MESSAGE")} : Strings{};
      EXPECT_EQ(ToastTexts(), toasts);
      open(url);
      session->saveState();
      EXPECT_EQ(ToastTexts(), toasts) << "told once";
      sdk_test::advance(zarvo::kToastDuration + 1);
      EXPECT_EQ(ToastTexts(), Strings{});
    }
    sdk::Log::setSink(nullptr);
    const std::string named =
        c.leftInPlace && std::string(c.what).find("tabs folder") != std::string::npos ? session->statePath() : header;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [&](const std::string& line) {
                              return line.find("session: the person is told") == std::string::npos &&
                                     line.find(named) != std::string::npos;
                            }))
        << "a log line names " << named;

    // The repair: what was in the way goes, or the header is put back.
    if (c.leftInPlace) {
      const std::string damaged =
          std::filesystem::exists(session->statePath() + ".away") ? session->statePath() : header;
      std::filesystem::remove(damaged);
      std::filesystem::rename(damaged + ".away", damaged);
    } else {
      EXPECT_TRUE(exists(header + ".damaged"));
      ASSERT_TRUE(sdk::FileData::writeAtomically(header, saved.data(), saved.size(), 0600));
    }
    restart();
    EXPECT_EQ(openURLs(), (Strings{"http://a/", "http://b/", "http://c/", "http://d/", "http://e/"}));
    session->saveState();
    for (const std::string& id : ids) EXPECT_TRUE(exists(session->pathForTabID(id))) << id;
  }
}

// A tab file that cannot be read or decoded is kept aside for a later look; the header
// that no longer lists it does not sweep it away.
TEST_F(SessionRestoreTest, ATabFileThatCannotBeReadIsKeptAside) {
  const Strings ids = fiveSavedTabs();
  std::ofstream(session->pathForTabID(ids[1]), std::ios::trunc) << "garbled";
  std::filesystem::remove(session->pathForTabID(ids[3]));
  ASSERT_EQ(mkfifo(session->pathForTabID(ids[3]).c_str(), 0600), 0);
  restart();
  EXPECT_EQ(openURLs(), (Strings{"http://a/", "http://c/", "http://e/"}));
  session->saveState();
  for (size_t i : {1, 3}) {
    EXPECT_FALSE(exists(session->pathForTabID(ids[i])));
    EXPECT_TRUE(exists(session->pathForTabID(ids[i]) + ".damaged")) << i;
  }
}

// Only tab files go: a folder or a link in the tabs folder was not made by the session, and
// stays with all it holds or leads to, said once.
TEST_F(SessionRestoreTest, AStrayFolderOrLinkInTheTabsFolderIsLeftAndSaidOnce) {
  const std::string outside = sdk::AppHome::home() + "-outside";
  sdk_test::MakeForeignFolder(outside);
  const std::string before = sdk_test::TreeOf(outside);
  std::filesystem::create_directories(session->statePath() + "/photos");
  std::ofstream(session->statePath() + "/photos/beach.jpg") << "a picture";
  std::filesystem::create_directory_symlink(outside, session->statePath() + "/elsewhere");
  std::vector<std::string> log;
  sdk::Log::setSink([&log](const std::string& line) { log.push_back(line); });
  Strings ids = fiveSavedTabs();
  EXPECT_TRUE(session->saveSessionHeader());
  sdk::Log::setSink(nullptr);
  std::set<std::string> expected(ids.begin(), ids.end());
  expected.insert({"photos", "elsewhere"});
  EXPECT_EQ(tabFiles(), expected);
  EXPECT_TRUE(exists(session->statePath() + "/photos/beach.jpg"));
  EXPECT_EQ(sdk_test::TreeOf(outside), before);
  for (const char* name : {"photos", "elsewhere"})
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "session: " + session->statePath() + "/" + name + " is no tab file; it is left alone"),
              1)
        << name;
  std::filesystem::remove_all(outside);
}

// A person's link in the place of the tabs folder leads to their own files: the session
// moves it aside and keeps its tabs in a folder of its own, and nothing the link leads to
// is read, written, removed or changed in mode, a file named like a tab included.
TEST_F(SessionRestoreTest, ATabsFolderThatIsALinkLeavesWhereItLeadsAsItWas) {
  const std::string target = sdk::AppHome::home() + "-elsewhere";
  const std::string likeATab = "0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21";
  sdk_test::MakeForeignFolder(target, {likeATab});
  const std::string before = sdk_test::TreeOf(target);
  RawHeader raw;
  raw.ids = {likeATab};
  writeHeader(raw);
  std::filesystem::remove_all(session->statePath());
  sdk_test::LinkFolder(session->statePath(), target);

  restart();
  EXPECT_FALSE(std::filesystem::is_symlink(session->statePath()));
  EXPECT_EQ(std::filesystem::read_symlink(session->statePath() + ".link").string(), target);
  EXPECT_EQ(openURLs().size(), 1u) << "no tab came from the target";
  open("http://a/");
  open("http://b/");
  session->saveState();
  EXPECT_EQ(sdk_test::TreeOf(target), before);
  EXPECT_EQ(tabFiles().size(), 3u);

  restart();
  EXPECT_EQ(openURLs().size(), 3u) << "the session works over its own folder";
  EXPECT_EQ(foregroundURL(), "http://b/");
  session->saveState();
  EXPECT_EQ(sdk_test::TreeOf(target), before);
  std::filesystem::remove_all(target);
}

TEST_F(SessionRestoreTest, HeadersThatGiveNoSession) {
  struct Case {
    const char* what;
    RawHeader raw;
    bool keptAside;
  };
  const Strings ids = fiveSavedTabs();
  std::vector<std::string> files;
  for (const std::string& id : ids) {
    files.emplace_back();
    ASSERT_TRUE(sdk::FileData::read(session->pathForTabID(id), &files.back()));
  }
  const Case cases[] = {
      {"a later version", RawHeader{.version = sdk::Value(int64_t(2)), .active = 0, .ids = ids}, true},
      {"no version", RawHeader{.version = sdk::Value(), .active = 0, .ids = ids}, true},
      {"another class", RawHeader{.name = "Other", .active = 0, .ids = ids}, true},
      {"no ids", RawHeader{.active = 0, .ids = {}}, false},
      {"active past the ids", RawHeader{.active = 5, .ids = ids}, false},
      {"active negative", RawHeader{.active = -1, .ids = ids}, false},
      {"ids that leave the folder", RawHeader{.active = 0, .ids = {"../session", "/etc/passwd", ".."}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(session->sessionHeaderPath() + ".damaged");
    for (size_t i = 0; i < ids.size(); ++i)
      ASSERT_TRUE(
          sdk::FileData::writeAtomically(session->pathForTabID(ids[i]), files[i].data(), files[i].size(), 0600));
    writeHeader(c.raw);
    restart();
    EXPECT_EQ(openURLs().size(), 1u);  // the one new tab
    EXPECT_TRUE(HostOf(*Tabs::instance()->tabs()[0]).startPage);
    EXPECT_EQ(exists(session->sessionHeaderPath() + ".damaged"), c.keptAside);
    // A header kept aside leaves every tab file for a later look; a sound one that lists
    // none of them lets the new header sweep them.
    for (const std::string& id : ids) EXPECT_EQ(exists(session->pathForTabID(id)), c.keptAside);
    EXPECT_TRUE(exists(session->statePath() + "/../session"));
    session->saveState();  // a clean end: the watchdog never gives these starts up
  }
}

TEST_F(SessionRestoreTest, AHeaderOfOnlyClosedTabsCountsAsNoSession) {
  session->restoreState();
  std::shared_ptr<Tab> page = open("http://closed/");
  std::shared_ptr<Tab> first = Tabs::instance()->tabs().front();
  Tabs::instance()->closeTab(page);  // its closed state is written by the observer
  ASSERT_EQ(Tabs::instance()->recentlyClosed()->tabStates().size(), 1u);
  writeHeader(RawHeader{.active = 0, .ids = {page->id()}});
  restart();
  ASSERT_EQ(Tabs::instance()->recentlyClosed()->tabStates().size(), 1u);
  EXPECT_EQ(HostOf(*Tabs::instance()->recentlyClosed()->tabStates()[0]->tab()).currentURL.absoluteString(),
            "http://closed/");
  ASSERT_EQ(openURLs().size(), 1u);  // the new tab the import's absence opened
  EXPECT_TRUE(HostOf(*Tabs::instance()->tabs()[0]).startPage);
  // The closed tab stays listed after the open one.
  EXPECT_EQ(header().second, (Strings{Tabs::instance()->tabs()[0]->id(), page->id()}));
}

TEST_F(SessionRestoreTest, PrivateTabsAreNeverWrittenAndAPrivateForegroundSavesActiveZero) {
  session->restoreState();
  open("http://a/");
  open("http://b/");
  std::shared_ptr<Tab> incognito = Tabs::instance()->addNewIncognitoTab();
  sdk_test::advance(1);
  EXPECT_TRUE(session->saveTab(incognito));
  EXPECT_FALSE(exists(session->pathForTabID(incognito->id())));
  ASSERT_TRUE(session->saveSessionHeader());
  EXPECT_EQ(header().first, 0);
  EXPECT_EQ(header().second.size(), 3u);
  for (const std::string& id : header().second) EXPECT_NE(id, incognito->id());

  // A tab the model does not hold is not written.
  auto stranger = std::make_shared<Tab>(sdk::CGRectZero, hosts_.factory->create(false, false));
  EXPECT_FALSE(session->saveTab(stranger));
  EXPECT_FALSE(exists(session->pathForTabID(stranger->id())));
}

TEST_F(SessionRestoreTest, SavingFollowsTheTabNotificationsAndEveryFileIsTheOwnersAlone) {
  session->restoreState();
  std::shared_ptr<Tab> a = open("http://a/");
  std::shared_ptr<Tab> b = open("http://b/");  // a lost the foreground: its file is written
  EXPECT_TRUE(exists(session->pathForTabID(a->id())));
  // No header lists a tab before its file exists, or a kill in between would lose it.
  EXPECT_EQ(header().second.size(), 3u);
  for (const std::string& id : header().second) EXPECT_TRUE(exists(session->pathForTabID(id))) << id;
  // A page load writes the tab again.
  session->waitForWrites();
  std::filesystem::remove(session->pathForTabID(b->id()));
  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject<TabContentHost>(b->browser()));
  EXPECT_TRUE(exists(session->pathForTabID(b->id())));
  Tabs::instance()->closeTab(a);
  EXPECT_EQ(header().second.back(), a->id());  // listed as recently closed
  for (const std::string& path :
       {session->pathForTabID(b->id()), session->sessionHeaderPath(), session->sessionWatchPath()}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }

  // saveState once per foreground period; the next one writes again after invalidation.
  session->saveState();
  EXPECT_TRUE(session->saveUptodate());
  std::filesystem::remove(session->sessionWatchPath());
  session->saveState();
  EXPECT_FALSE(exists(session->sessionWatchPath()));
  session->invalidateState();
  session->saveState();
  EXPECT_EQ(watchdogFile(), 0);
}

TEST_F(SessionRestoreTest, TheCookieBackupIsReadOnceAndPrivateCookiesNeverComeBack) {
  sdk::URL site = sdk::URL::URLWithString("https://site.example/");
  auto receive = [&site](const std::string& setCookie) {
    sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(
        sdk::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", setCookie}}, site), site, sdk::URL());
  };
  sdk::UserDefaults::standard()->setBool(true, "Settings_AcceptCookies");
  session->restoreState();
  receive("normal=1; Max-Age=1000");
  CookieStorageManager::shared()->setIncognito(true);
  receive("private=1; Max-Age=1000");
  session->enterBackground();  // backup of the normal set, normal set active
  EXPECT_FALSE(CookieStorageManager::shared()->isIncognito());
  ASSERT_TRUE(exists(session->cookiePath()));

  // The next start's storage lost everything (a storage in memory): the backup brings
  // the normal cookies back and is deleted.
  sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(""));
  CookieStorageManager::resetShared();
  restart();
  std::string names;
  for (const auto& cookie : sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) names += cookie->name();
  EXPECT_EQ(names, "normal");
  EXPECT_FALSE(exists(session->cookiePath()));
}

// The files are written by the session's writer: a save answers once its record is made,
// and a write that fails there is logged, naming the file, and answered by the next wait (and
// only by it). A header that could not be written deletes no tab file.
TEST_F(SessionRestoreTest, AWriteThatFailsOnTheWriterIsAnsweredByTheNextWaitAndDeletesNothing) {
  std::vector<std::string> logged;
  sdk::Log::setSink([&logged](const std::string& line) { logged.push_back(line); });
  Strings ids = fiveSavedTabs();
  // Something the files cannot be renamed over: a folder at the tab's and the header's path.
  std::shared_ptr<Tab> blocked = open("http://blocked/");
  session->waitForWrites();
  std::filesystem::remove(session->pathForTabID(blocked->id()));
  std::filesystem::create_directory(session->pathForTabID(blocked->id()));
  EXPECT_TRUE(session->saveTab(blocked));
  EXPECT_FALSE(session->waitForWrites());
  EXPECT_TRUE(session->waitForWrites()) << "answered once";
  std::filesystem::remove(session->pathForTabID(blocked->id()));

  const std::string unlisted = "0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21";
  std::ofstream(session->statePath() + "/" + unlisted) << "a tab file no header lists";
  std::filesystem::rename(session->sessionHeaderPath(), session->sessionHeaderPath() + ".kept");
  std::filesystem::create_directory(session->sessionHeaderPath());
  EXPECT_TRUE(session->saveSessionHeader());
  EXPECT_FALSE(session->waitForWrites());
  sdk::Log::setSink(nullptr);
  for (const std::string& id : ids) EXPECT_TRUE(tabFiles().count(id)) << id;
  EXPECT_TRUE(tabFiles().count(unlisted)) << "the old header still stands: nothing it might list goes";
  const std::string named = "could not write the tab file " + blocked->id();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                          [&named](const std::string& line) { return line.find(named) != std::string::npos; }));
  std::filesystem::remove(session->sessionHeaderPath());
  std::filesystem::rename(session->sessionHeaderPath() + ".kept", session->sessionHeaderPath());
}

// The order of the writer's steps, seen as they happen. A header is renamed into place
// only once every tab it names has its file: a kill between the two would lose the tab.
TEST_F(SessionRestoreTest, EachHeaderIsRenamedIntoPlaceAfterTheFilesOfTheTabsItNames) {
  auto log = std::make_shared<WriteLog>();
  const std::string headerPath = session->sessionHeaderPath(), folder = session->statePath() + "/";
  std::mutex mutex;
  Strings unwritten;
  int headers = 0;
  // On the writer, right after the header's rename: what it names is on disk already.
  log->onWrite = [&](const std::string& name) {
    if (name != format::kSessionFile) return;
    std::string bytes;
    SessionState::Header header;
    std::lock_guard<std::mutex> lock(mutex);
    headers++;
    if (!sdk::FileData::read(headerPath, &bytes) ||
        SessionState::parseArchive(bytes, &header) == SessionState::Parsed::kDamaged) {
      unwritten.push_back("(the header itself)");
      return;
    }
    for (const std::string& id : header.tabIDs) {
      struct stat st;
      if (lstat((folder + id).c_str(), &st) != 0) unwritten.push_back(id);
    }
  };
  session->setWriteObserver(log);
  session->restoreState();
  // Each change in a turn of its own, so that each saves a header of its own at the turn's
  // end.
  std::shared_ptr<Tab> a = open("http://a/");
  sdk_test::runUntilIdle();
  open("http://b/");
  sdk_test::runUntilIdle();
  Tabs::instance()->addNewIncognitoTab();
  sdk_test::runUntilIdle();
  Tabs::instance()->closeTab(a);
  sdk_test::runUntilIdle();
  open("http://c/");
  ASSERT_TRUE(session->waitForWrites());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GE(headers, 4);
  EXPECT_EQ(unwritten, Strings{}) << "headers named tabs whose files came after them";
}

// A save of a session already saved writes nothing new, but what earlier saves queued is
// on disk when it returns: the application may be suspended or end right after it.
TEST_F(SessionRestoreTest, ASaveOfASavedSessionReturnsOnceEarlierWritesAreOnDisk) {
  session->restoreState();
  std::shared_ptr<Tab> tab = open("http://a/");
  session->saveState();
  ASSERT_TRUE(session->saveUptodate());
  auto log = std::make_shared<WriteLog>();
  session->setWriteObserver(log);
  // The writer is held before the tab's write until the save waits for it, so that the
  // write cannot be over by chance before that.
  const std::string tabFile = std::string(format::kTabsFolder) + "/" + tab->id();
  log->holdBefore(tabFile);
  ASSERT_TRUE(session->saveTab(tab));
  session->saveState();
  EXPECT_TRUE(log->wrote(tabFile)) << "saveState returned before the write";
  session->waitForWrites();
  EXPECT_FALSE(log->heldTooLong());
}

// The line that says a start counts as clean comes once the count is on disk: a kill right
// after it (as the window runs do) must find the start counted as clean.
TEST_F(SessionRestoreTest, AStartIsToldCleanOnlyOnceItsCountIsOnDisk) {
  fiveSavedTabs();
  restart();
  std::mutex mutex;
  std::vector<std::string> told;
  sdk::Log::setSink([&](const std::string& line) {
    if (line.find("counts as a clean one") == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mutex);
    told.push_back(line);
  });
  auto log = std::make_shared<WriteLog>();
  session->setWriteObserver(log);
  log->holdBefore(format::kWatchdogFile);
  sdk_test::advance(SessionRestore::kCleanStartAfter + 1);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(told.empty()) << "told before the count was written";
  }
  session->waitForWrites();
  sdk::Log::setSink(nullptr);
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(watchdogFile(), 0);
  EXPECT_FALSE(log->heldTooLong());
}

// A start has its count on disk before any tab comes back: a start that dies while its
// tabs come back counts as one that did not start.
TEST_F(SessionRestoreTest, TheWatchdogIsOnDiskBeforeAnyTabComesBack) {
  fiveSavedTabs();
  start();
  auto log = std::make_shared<WriteLog>();
  session->setWriteObserver(log);
  // Held before the watchdog's write until the start waits for the writer.
  log->holdBefore(format::kWatchdogFile);
  const std::string watchdog = session->sessionWatchPath();
  std::vector<int64_t> countWhenBack;
  Notification::addObserver(
      log.get(),
      [&](const sdk::Notification&) {
        std::string bytes;
        std::optional<int64_t> count;
        if (sdk::FileData::read(watchdog, &bytes)) count = SessionWatchdog::countInArchive(bytes);
        countWhenBack.push_back(count.value_or(-1));
      },
      ZARVO_kNotificationForegroundTabDidChange);
  session->restoreState();
  Notification::removeObserver(log.get());
  session->waitForWrites();
  EXPECT_FALSE(log->heldTooLong());
  ASSERT_FALSE(countWhenBack.empty());
  EXPECT_EQ(countWhenBack.front(), 1) << "the first tab came back before the start's count was on disk";
  EXPECT_EQ(openURLs().size(), 5u);
}

}  // namespace
