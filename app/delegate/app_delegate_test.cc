// The application delegate over recording areas and a recording runtime: the launch
// order, the clean launch, the settings migration, URLs from other applications, leaving
// and returning.
#include "app/delegate/app_delegate.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/delegate/clean_app.h"
#include "app/delegate/pushed_content_listener.h"
#include "app/delegate/testing/recording_launch.h"
#include "sdk/base/at_exit.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/reporting/install_attribution.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/first_startup.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A bundle folder with the given Info.plist entries and, when given, "DefaultSettings".
std::string MakeBundle(const sdk::Value& info, const sdk::Value* defaults) {
  // A new folder each time: the main bundle keeps what it read of a folder it knows.
  // All of them live in one folder of this run, removed when the test program ends.
  static struct Folder {
    // The process id in the name keeps two test programs running at once out of each other's
    // bundles. The object is a function-local static, so it is made by the first call and
    // destroyed when the program exits.
    fs::path path = fs::temp_directory_path() / ("zarvo-delegate-test-bundles-" + std::to_string(getpid()));
    // Removal takes an error code because a throwing destructor at program exit would end the
    // process through std::terminate. A folder that cannot be removed is left behind silently.
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } folder;
  // The counter makes the folder names 1, 2, 3 and so on for the whole run, across all tests, so
  // no bundle path is used twice by one process.
  static int made = 0;
  fs::path bundle = folder.path / std::to_string(++made);
  // An earlier process with the same id may have ended without reaching the static's destructor,
  // so whatever lies at this path is removed before the new bundle is written.
  fs::remove_all(bundle);
  fs::create_directories(bundle);
  EXPECT_TRUE(sdk::PropertyList::writeFile(bundle / "Info.plist", info, sdk::PropertyList::Format::kXml));
  // With a null `defaults` the bundle has no DefaultSettings.plist at all, which is the case for
  // every test that does not pass one.
  if (defaults) {
    EXPECT_TRUE(
        sdk::PropertyList::writeFile(bundle / "DefaultSettings.plist", *defaults, sdk::PropertyList::Format::kXml));
  }
  return bundle;
}

// The smallest Info.plist with which the attribution recorder records events. The second entry
// names the query parameter that carries the click, so "clickid=c42" in a URL gives the click
// "c42"; a test that wants the recorder off starts with an empty dictionary instead.
sdk::Value AttributionInfo() {
  sdk::Value info = sdk::Value::emptyDictionary();
  info.set(sdk::kAttributionClientIDKey, "client");
  info.set(sdk::kAttributionClickIDQueryKey, "clickid");
  return info;
}

// Gives each test a temporary home, a bundle of its own and a delegate whose areas and runtime
// write to one shared log. Because both write to the same list, a test can check the order of
// calls across them. SetUp makes a delegate that is not launched; a test either launches it
// through a TestScene or calls its methods directly, and calls start() again when it needs another
// bundle or a private browser in front.
class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    // The delegate goes first, while the settings and hooks it was made under are still there. The
    // rest is state of the whole process, which the next test would otherwise inherit: the
    // first-run flow and its hooks, the clean-launch mark and the standard defaults.
    delegate_.reset();
    FirstStartup::resetForTesting();
    FirstStartup::setCounterHooks({});
    ResetCleanAppLaunchForTesting();
    sdk::UserDefaults::resetStandard();
  }
  // A fresh home and bundle, and a delegate over fresh doubles (not launched).
  void start(const sdk::Value& info = AttributionInfo(), const sdk::Value* defaults = nullptr,
             bool foregroundIncognito = false) {
    // The old delegate is destroyed before the new one is built. Assigning over it would construct
    // the second while the first still lived, and the first's destructor would then run last,
    // although instance() speaks of a single delegate.
    delegate_.reset();
    home_ = sdk::AppHome::setupTemporary(MakeBundle(info, defaults));
    // Must follow the change of home: the defaults held in memory belong to the previous home, and
    // after the reset they are read from the new one.
    sdk::UserDefaults::resetStandard();
    // A new list rather than a cleared one, so that anything still holding the previous doubles
    // writes to the old list and not into this test's.
    log_ = std::make_shared<std::vector<std::string>>();
    runtime_ = std::make_shared<app_test::RecordingRuntime>(log_);
    delegate_ = std::make_shared<AppDelegate>(app_test::RecordingAreas(log_, foregroundIncognito), runtime_);
  }
  // Hands a URL over with no application, source or annotation, so the URL tests need neither a
  // scene nor a launch. The result is the delegate's own answer: whether it took the URL.
  bool open(const std::string& url) {
    return delegate_->applicationOpenURLSourceApplicationAnnotation(nullptr, url, "", sdk::Value());
  }
  // Returns the lines since the last call. The list is emptied in place because the areas and the
  // runtime share it; replacing log_ would leave them writing to a list no test reads.
  std::vector<std::string> takeLog() {
    std::vector<std::string> lines = *log_;
    log_->clear();
    return lines;
  }

  std::string home_;
  app_test::CallLog log_;
  std::shared_ptr<app_test::RecordingRuntime> runtime_;
  std::shared_ptr<AppDelegate> delegate_;
};

// Only an argument equal to "-cleanapp" counts: other letter case, a second dash or a "=1" behind
// it leaves the argument in place and the launch an ordinary one. In the first case four arguments
// become two, both occurrences having gone. The process-wide mark is reset before each case, since
// one clean case would make the following ones read as clean too.
TEST(CleanAppArgumentTest, EveryExactOccurrenceGoesAndIsRemembered) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> left;
    int clean;
  } cases[] = {
      {{"zarvo", "-cleanapp", "-cleanapp", "--headless"}, {"zarvo", "--headless"}, 1},
      {{"zarvo", "--headless", "-cleanapp"}, {"zarvo", "--headless"}, 1},
      {{"zarvo", "-CLEANAPP", "--cleanapp", "-cleanapp=1"}, {"zarvo", "-CLEANAPP", "--cleanapp", "-cleanapp=1"}, 0},
      {{"-cleanapp"}, {"-cleanapp"}, 0},  // the program's own path is never looked at
  };
  for (const Case& c : cases) {
    ResetCleanAppLaunchForTesting();
    std::vector<std::string> storage = c.arguments;
    std::vector<char*> argv;
    // The pointers lead into `storage`, which must therefore keep its size and outlive the call.
    // The strings are copies because argv needs writable characters and the case table is const.
    for (std::string& a : storage) argv.push_back(a.data());
    // A program's argv ends with a null pointer that argc does not count. The check of args[argc]
    // below proves that the terminator moved down with the arguments that stayed.
    argv.push_back(nullptr);
    int argc = int(storage.size());
    char** args = argv.data();
    StripCleanAppArgument(&argc, &args);
    std::vector<std::string> left(args, args + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(args[argc], nullptr);
    EXPECT_EQ(IsCleanAppLaunch(), c.clean);
  }
  // A plain TEST has no fixture to tidy up after it, and the mark left by the last case would
  // otherwise reach the tests that follow.
  ResetCleanAppLaunchForTesting();
}

TEST_F(AppDelegateTest, LaunchBringsEveryPartUpInOrder) {
  sdk::Value defaults = sdk::Value::emptyDictionary();
  defaults.set(kSettingsCompressionMode, 2);
  start(AttributionInfo(), &defaults);
  // Marked as migrated so that the migration's calls into the program stay out of the log, which
  // is compared line by line below.
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  // Monitoring belongs to the process and an earlier test's launch may have left it on. Stopped
  // here, it can be on afterwards only because this launch started it.
  sdk::ReachabilityMonitor::stopMonitoring();
  {
    sdk_test::TestScene scene({}, delegate_);
    ASSERT_TRUE(scene.app()->launch());
    EXPECT_TRUE(sdk::ReachabilityMonitor::isMonitoring()) << "the launch watches the network";
    // The first three lines come from the will-finish stage and the others from did-finish.
    // ElementsAre also fails on an additional line, so a new launch step that logs has to be added
    // here at its place.
    EXPECT_THAT(takeLog(), ElementsAre("ui thread", "runtime setup", "history setup", "statistics start",
                                       "program checkForActiveTessup", "root controller for phone", "analytics setup"));
    EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), 2) << "the bundle's defaults are registered";
    ASSERT_NE(delegate_->window(), nullptr);
    EXPECT_TRUE(delegate_->window()->isKeyWindow());
    EXPECT_EQ(EventWindow::instance(), delegate_->window().get());
    EXPECT_EQ(delegate_->window()->rootViewController(), delegate_->viewController());
    EXPECT_THAT(delegate_->tracker()->events(), ElementsAre(sdk::InstallAttribution::Event{"open", ""}));
    EXPECT_EQ(AppDelegate::instance(), delegate_.get());
  }
  // The first scene has ended with its block, so the delegate it ran can be replaced. The new home
  // is empty, which is why the migration mark has to be set again.
  start();
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  sdk::LaunchOptions pad;
  pad.idiom = sdk::UserInterfaceIdiom::Pad;
  sdk_test::TestScene scene(pad, delegate_);
  scene.app()->launch();
  // Only the choice of the root controller depends on the idiom here, so the rest of the log is
  // not compared a second time.
  EXPECT_THAT(*log_, ::testing::Contains("root controller for pad"));
}

TEST_F(AppDelegateTest, AFailingProgramCallIsLoggedAndTheLaunchGoesOn) {
  // Makes the runtime's calls into the program throw. The migration mark is deliberately not set,
  // so the launch meets such failures both in the migration and in the data-pass check, and has to
  // get past each of them.
  runtime_->programFails = true;
  sdk_test::TestScene scene({}, delegate_);
  EXPECT_TRUE(scene.app()->launch());
  EXPECT_NE(delegate_->window(), nullptr);
  EXPECT_TRUE(Settings::getBool(kSettingsDovraSettingsMigrated)) << "the migration finished without the program";
}

TEST_F(AppDelegateTest, ARuntimeThatDoesNotStartEndsTheProcessWithItsStatusAndStage) {
  runtime_->setupStatus = 1;
  // EXPECT_EXIT runs the call in a child process, so the test program survives the exit. The two
  // ones are different things: the 1 in the message is the runtime's status set above, while the
  // exit code 1 is the delegate's for any failed start. The pattern is matched against the child's
  // standard error.
  EXPECT_EXIT(delegate_->applicationWillFinishLaunchingWithOptions(nullptr, sdk::Value()), ::testing::ExitedWithCode(1),
              "runtime did not start: status 1 .*boot stage: last 3, failed 4");
}

TEST_F(AppDelegateTest, ACleanLaunchEmptiesTheFoldersAndDropsTheDefaults) {
  const std::string library = home_ + "/Library";
  const std::string base = library + "/Application Support/com.zarvo.browser";
  const std::vector<std::string> folders = {base,
                                            home_ + "/Documents/tmp_downloads",
                                            home_ + "/Documents",
                                            library + "/Caches/com.zarvo.browser",
                                            library + "/ZIncognitoLocalStorage",
                                            library + "/ZPublicLocalStorage",
                                            library + "/Cookies"};
  // Each folder gets a file inside a subfolder, so emptying it takes a recursive removal and not
  // just a pass over its direct files.
  for (const std::string& folder : folders) {
    fs::create_directories(folder + "/inner");
    std::ofstream(folder + "/inner/file") << "x";
  }
  // A neighbour of the bundle's cache folder, to show that Caches itself is not emptied.
  std::ofstream(library + "/Caches/kept") << "x";
  Settings::setBool(true, kSettingsBlockPopups);
  // Makes sure that the setting has reached the disk. Without this the check at the end that the
  // file is gone would also pass if it had never been written.
  ASSERT_TRUE(fs::exists(library + "/Preferences/com.zarvo.browser.plist"));

  const char* argvText[] = {"zarvo", "-cleanapp"};
  char* argv[] = {const_cast<char*>(argvText[0]), const_cast<char*>(argvText[1]), nullptr};
  int argc = 2;
  char** args = argv;
  // Sets the clean-launch mark the same way a real command line does; the will-finish stage reads
  // it from there and is not told through its options.
  StripCleanAppArgument(&argc, &args);
  ASSERT_TRUE(delegate_->applicationWillFinishLaunchingWithOptions(nullptr, sdk::Value()));
  for (const std::string& folder : folders) {
    // The downloads folder lies in Documents, whose emptying takes it too.
    if (folder.ends_with("tmp_downloads")) {
      // This folder is expected to be gone, not just empty, unlike the others, which must exist
      // again as empty folders after the launch.
      EXPECT_FALSE(fs::exists(folder));
      continue;
    }
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_TRUE(fs::is_empty(folder)) << folder;
  }
  EXPECT_TRUE(fs::exists(library + "/Caches/kept")) << "only the bundle's own caches go";
  EXPECT_FALSE(Settings::getBool(kSettingsBlockPopups));
  EXPECT_FALSE(fs::exists(library + "/Preferences/com.zarvo.browser.plist"));
}

// Each folder the clean launch empties, made a link to a folder of someone else's: the
// launch empties the folder by putting the link aside, and changes nothing it leads to.
TEST_F(AppDelegateTest, ACleanLaunchNeverEmptiesWhereALinkLeads) {
  for (const char* folder : {"Library/Application Support/com.zarvo.browser", "Documents/tmp_downloads", "Documents",
                             "Library/Caches/com.zarvo.browser", "Library/ZIncognitoLocalStorage",
                             "Library/ZPublicLocalStorage", "Library/Cookies"}) {
    SCOPED_TRACE(folder);
    // One folder is tried per round, each in a new home, so a failure points to the one link that
    // was followed.
    start();
    // The target lies beside the home and not in it, so emptying the home's folders can reach it
    // only through the link.
    const std::string target = home_ + "-target", path = home_ + "/" + folder;
    fs::remove_all(target);
    sdk_test::MakeForeignFolder(target, {"session", "pellix.ini", "news"});
    // Taken before the launch and compared after it, so a changed, added or missing entry under
    // the target fails the test.
    const std::string before = sdk_test::TreeOf(target);
    // The place has to be free before the link can be made there.
    fs::remove_all(path);
    sdk_test::LinkFolder(path, target);
    // The previous round left the clean-launch mark set. Resetting it makes each round depend on
    // its own argument.
    ResetCleanAppLaunchForTesting();
    const char* argvText[] = {"zarvo", "-cleanapp"};
    char* argv[] = {const_cast<char*>(argvText[0]), const_cast<char*>(argvText[1]), nullptr};
    int argc = 2;
    char** args = argv;
    StripCleanAppArgument(&argc, &args);
    ASSERT_TRUE(delegate_->applicationWillFinishLaunchingWithOptions(nullptr, sdk::Value()));
    EXPECT_EQ(sdk_test::TreeOf(target), before);
    // The downloads folder lies in Documents, whose emptying takes it too.
    if (!std::string(folder).ends_with("tmp_downloads")) {
      // symlink_status looks at the entry itself and does not follow it. A plain
      // is_directory(path) would also be true for a link that was left in place, since its target
      // is a folder.
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
      EXPECT_TRUE(fs::is_empty(path));
    }
    delegate_.reset();
    // The target is outside the temporary home, so the test has to remove it itself.
    fs::remove_all(target);
  }
}

TEST_F(AppDelegateTest, TheOlderClientsSettingsMoveOnce) {
  // `images` and `eula` are entries of the older ini file, with nullopt for an entry that is
  // absent; `loadImages` is what the program answers. The last three are the settings expected
  // afterwards. An absent "General/Images" gives the same as 1: quality 4 and no image loading,
  // even though the program says images load. The values 2, 3 and 7 are kept as the quality, and
  // image loading then follows the program. Only an accepted "General/Eula" stores a compression
  // mode, 3.
  struct Case {
    const char* name;
    bool pad;
    std::optional<int32_t> images;
    bool loadImages;
    std::optional<bool> eula;
    bool storedLoadImages;
    int64_t quality;
    int64_t mode;  // 0: not stored
  } cases[] = {
      {"images 1", false, 1, true, std::nullopt, false, 4, 0},
      {"images absent", false, std::nullopt, true, std::nullopt, false, 4, 0},
      {"images 3", false, 3, true, false, true, 3, 0},
      {"images 3, no images", true, 3, false, std::nullopt, false, 3, 0},
      {"images 7 kept", false, 7, true, std::nullopt, true, 7, 0},
      {"eula", false, 2, true, true, true, 2, 3},
  };
  for (const Case& c : cases) {
    // A new home for each case also clears the migration mark, without which every case after the
    // first would move nothing.
    start();
    if (c.images) runtime_->iniInts["General/Images"] = *c.images;
    if (c.eula) runtime_->iniBools["General/Eula"] = *c.eula;
    runtime_->programBooleans["load images"] = c.loadImages;
    sdk::LaunchOptions options;
    if (c.pad) options.idiom = sdk::UserInterfaceIdiom::Pad;
    sdk_test::TestScene scene(options, delegate_);
    scene.app()->launch();
    std::vector<std::string> expected = {"program set textwrap 0", "ini VeskServer/EnableSockets=TRUE",
                                         "ini VeskServer/DefaultServerType=Socket", "program get load images"};
    // A pad makes one more call, before the others, so the expected part of the log is five lines
    // long there and four on a phone.
    if (c.pad) expected.insert(expected.begin(), "program set ssr 0");
    // Skips the four lines logged before the migration begins: "ui thread", "runtime setup",
    // "history setup" and "statistics start". A launch step that logs ahead of the migration
    // shifts this offset.
    std::vector<std::string> migration(log_->begin() + 4, log_->begin() + 4 + long(expected.size()));
    EXPECT_EQ(migration, expected) << c.name;
    EXPECT_EQ(Settings::getBool(kSettingsVeskLoadImages), c.storedLoadImages) << c.name;
    EXPECT_EQ(Settings::getInteger(kSettingsVeskImageQuality), c.quality) << c.name;
    EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), c.mode) << c.name;
    EXPECT_TRUE(Settings::getBool(kSettingsDovraSettingsMigrated));
    bool upgrade = c.mode == 3;
    // Every launch records the "open" event. The case that stores mode 3 records one more, so two
    // events are expected there and one elsewhere.
    EXPECT_EQ(delegate_->tracker()->events().size(), upgrade ? 2u : 1u) << c.name;

    // A second launch moves nothing.
    log_->clear();
    // Calls the did-finish stage again on the same delegate and home, where the mark is now
    // stored. The program's "load images" is read only by the migration, so its absence shows that
    // the migration was passed over.
    delegate_->applicationDidFinishLaunchingWithOptions(scene.app(), sdk::Value());
    EXPECT_THAT(*log_, ::testing::Not(::testing::Contains("program get load images")));
  }
}

TEST_F(AppDelegateTest, URLsFromOtherApplications) {
  struct Case {
    const char* url;
    bool foregroundIncognito;
    // The expected answer of the delegate. It is true for refused addresses as well, since the
    // person was told; only the empty text gives false.
    bool taken;
    std::vector<std::string> calls;
  } cases[] = {
      {"zarvo-https://Example.com/Path?q=1", false, true, {"tabs new 'https://Example.com/Path?q=1' reason 11"}},
      {"ZARVO-HTTP://example.com/", false, true, {"tabs new 'http://example.com/' reason 11"}},
      {"zarvo://open?url=http%3A%2F%2Fa.com%2F", false, true, {"tabs load 'http://a.com/' reason 11"}},
      {"zarvo://open?url=http://a.com/&private-mode=", false, true, {"tabs new private 'http://a.com/' reason 11"}},
      {"zarvo://open?url=http://a.com/&private-mode=0", false, true, {"tabs new private 'http://a.com/' reason 11"}},
      {"zarvo://open?url=http://a.com/&new-tab", false, true, {"tabs new 'http://a.com/' reason 11"}},
      {"zarvo://open?url=http://a.com/", true, true, {"tabs new 'http://a.com/' reason 11"}},
      {"zarvo://open?url=http://a.com/&private-mode", true, true, {"tabs load 'http://a.com/' reason 11"}},
      {"zarvo://open?url=http://a.com/&x-success=app%3A%2F%2Fback&x-source=App",
       false,
       true,
       {"tabs new 'http://a.com/' reason 11 callback app://back name App"}},
      {"zarvo://open?new-tab", false, true, {"tabs new '' reason 11"}},
      {"zarvo://open?url=http://a.com/&x-success=", false, true, {"tabs load 'http://a.com/' reason 11"}},
      // A web address handed over as it is opens like its wrapped form.
      {"http://example.com/a?b=1", false, true, {"tabs new 'http://example.com/a?b=1' reason 11"}},
      {"HTTPS://Example.com/", false, true, {"tabs new 'https://Example.com/' reason 11"}},
      {"file:///tmp/dark.theme", false, true, {"themes install file:///tmp/dark.theme"}},
      // Read as the same text typed: a host in any script, a space, a line break and a
      // host and port without a scheme, as it came or wrapped.
      {"http://b\xC3\xBC" "cher.invalid/", false, true, {"tabs new 'http://xn--bcher-kva.invalid/' reason 11"}},
      {"zarvo-http://b\xC3\xBC" "cher.invalid/", false, true, {"tabs new 'http://xn--bcher-kva.invalid/' reason 11"}},
      {"zarvo://open?url=http://b\xC3\xBC" "cher.invalid/&new-tab", false, true,
       {"tabs new 'http://xn--bcher-kva.invalid/' reason 11"}},
      {"http://a.example/a b", false, true, {"tabs new 'http://a.example/a%20b' reason 11"}},
      {"zarvo://open?url=http://a.example/a b&new-tab", false, true, {"tabs new 'http://a.example/a%20b' reason 11"}},
      {"zarvo://open?url=http://a.example/%0D%0Ab&new-tab", false, true,
       {"tabs new 'http://a.example/%0D%0Ab' reason 11"}},
      {"example.com", false, true, {"tabs new 'http://example.com' reason 11"}},
      {"localhost:8080/x", false, true, {"tabs new 'http://localhost:8080/x' reason 11"}},
      // Every other address is refused, and the person is told why as for a typed one:
      // whatever form it came in, and whatever its letter case.
      {"http:///no-host", false, true, {"root tells IDS_ADDRESS_NO_HOST_REFUSED 'http:///no-host'"}},
      {"http://xn--zz/", false, true, {"root tells IDS_ADDRESS_HOST_REFUSED 'xn--zz'"}},
      {"zarvo-http://exa%00mple.com/", false, true, {"root tells IDS_ADDRESS_NULL_REFUSED"}},
      // A null character the query's escape spells is refused as such, never cut at.
      {"zarvo://open?url=http%3A%2F%2Fa.example%2F%00x", false, true, {"root tells IDS_ADDRESS_NULL_REFUSED"}},
      // Nothing here loads ftp: the wrapped form is taken off as for the others, and the
      // ftp address is told as one nothing opens.
      {"zarvo-ftp://files.example.com/a", false, true,
       {"root tells IDS_SCHEME_NOT_SUPPORTED 'ftp://files.example.com/a'"}},
      {"ZARVO-FTP://files.example.com/a", false, true,
       {"root tells IDS_SCHEME_NOT_SUPPORTED 'FTP://files.example.com/a'"}},
      {"ftp://files.example.com/a", false, true, {"root tells IDS_SCHEME_NOT_SUPPORTED 'ftp://files.example.com/a'"}},
      {"zarvo://open?url=http://xn--zz/&new-tab", false, true, {"root tells IDS_ADDRESS_HOST_REFUSED 'xn--zz'"}},
      {"javascript:alert(1)", false, true, {"root tells IDS_ADDRESS_SCRIPT_REFUSED"}},
      {"JaVaScRiPt:alert(1)", false, true, {"root tells IDS_ADDRESS_SCRIPT_REFUSED"}},
      {"zarvo://open?url=javascript:alert(1)", false, true, {"root tells IDS_ADDRESS_SCRIPT_REFUSED"}},
      {"zarvo-http:javascript:alert(1)",
       false,
       true,
       {"root tells IDS_ADDRESS_NO_HOST_REFUSED 'http:javascript:alert(1)'"}},
      {"file:///etc/passwd", false, true, {"root tells IDS_ADDRESS_FILE_REFUSED"}},
      {"file:///tmp/dark.THEME", false, true, {"root tells IDS_ADDRESS_FILE_REFUSED"}},
      {"zarvo://open?url=file:///etc/passwd", false, true, {"root tells IDS_ADDRESS_FILE_REFUSED"}},
      {"mailto:a@example.com", false, true, {"root tells IDS_SCHEME_NOT_SUPPORTED 'mailto:a@example.com'"}},
      {"zarvo://open?url=data:text/html,x", false, true, {"root tells IDS_SCHEME_NOT_SUPPORTED 'data:text/html,x'"}},
      // The browser's own pages are not another application's to open.
      {"zarvo://open?url=zarvo:about", false, true, {"root tells IDS_SCHEME_NOT_SUPPORTED 'zarvo:about'"}},
      {"zarvo://open?url=nuvex:x", false, true, {"root tells IDS_SCHEME_NOT_SUPPORTED 'nuvex:x'"}},
      {"nuvex:x", false, true, {"root tells IDS_SCHEME_NOT_SUPPORTED 'nuvex:x'"}},
      // A text that is no address is told so too.
      {"not a url", false, true, {"root tells IDS_ADDRESS_NOT_AN_ADDRESS 'not a url'"}},
      {"zarvo://open?url=%ZZ", false, true, {"root tells IDS_ADDRESS_NOT_AN_ADDRESS '%ZZ'"}},
      {"zarvo://open?url=two%0D%0Alines&new-tab", false, true,
       {"root tells IDS_ADDRESS_NOT_AN_ADDRESS 'two%0D%0Alines'"}},
      // Nothing handed over: nothing to take.
      {"", false, false, {}},
  };
  for (const Case& c : cases) {
    // Which browser is in front is fixed when the areas are made, so each case needs a delegate of
    // its own. That also keeps one case's tabs from affecting the next.
    start(AttributionInfo(), nullptr, c.foregroundIncognito);
    EXPECT_EQ(open(c.url), c.taken) << c.url;
    // Compares the whole log, so a refused address must give its toast and nothing else: a call to
    // the tabs beside it would fail the case.
    EXPECT_EQ(takeLog(), c.calls) << c.url;
  }
}

TEST_F(AppDelegateTest, TheAttributionRecorderHearsOnlyTheClickOfANormalHandOver) {
  open("zarvo://open?url=http://a.com/&clickid=c42");
  open("zarvo://open?url=http://b.com/&clickid=c43&private-mode");
  open("zarvo-https://c.com/?clickid=c44");
  EXPECT_THAT(delegate_->tracker()->events(), ElementsAre(sdk::InstallAttribution::Event{"deep-link", "c42"},
                                                          sdk::InstallAttribution::Event{"deep-link", "c44"}));
  // Off without configuration.
  start(sdk::Value::emptyDictionary());
  open("zarvo://open?url=http://a.com/&clickid=c42");
  EXPECT_THAT(delegate_->tracker()->events(), IsEmpty());
}

// A theme package that does not install is told in a toast naming the file and why, as a
// refused address is; one that installs is not told of.
TEST_F(AppDelegateTest, AThemePackageThatDoesNotInstallIsToldWithTheFileAndWhy) {
  sdk::Value strings = sdk::Value::emptyDictionary();
  strings.set("IDS_THEME_PACKAGE_REFUSED", "The theme package %@ is not installed: it %@.");
  // Written before anything looks up a string, because the main bundle keeps what it has read of a
  // folder. The %@ places are filled in order: first the file's name, then the reason.
  ASSERT_TRUE(sdk::PropertyList::writeFile(sdk::AppHome::bundle() + "/Localizable.strings", strings,
                                           sdk::PropertyList::Format::kXml));
  // The package is refused and the URL still counts as taken. The themes area receives the URL as
  // it came, with "%20", while the toast shows the decoded file name "broken one.theme".
  EXPECT_TRUE(open("file:///tmp/broken%20one.theme"));
  EXPECT_THAT(takeLog(), ElementsAre("themes install file:///tmp/broken%20one.theme",
                                     "root tells 'The theme package broken one.theme is not installed: it is no zip "
                                     "archive.'"));
  EXPECT_TRUE(open("file:///tmp/dark.theme"));
  EXPECT_THAT(takeLog(), ElementsAre("themes install file:///tmp/dark.theme"));
}

// The less obvious rows: in "a=1=2&b" the 2 is dropped and "b" gets its own name as value. A "+"
// stays a plus sign and is not a space. "%ZZ" and a lone "%" are no escapes and "%FF" is no UTF-8,
// so of that row only "good" remains. The empty query is one empty piece that names itself, and in
// "&=v" that same empty name is then replaced by the value "v".
TEST(ParseQueryStringTest, PairsAsTheOtherApplicationsWriteThem) {
  struct Case {
    const char* query;
    sdk::Value::Dictionary pairs;
  } cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"new-tab", {{"new-tab", "new-tab"}}},
      {"a=1=2&b", {{"a", "1"}, {"b", "b"}}},
      {"n%C3%A4me=v%20w+x", {{"n\xC3\xA4me", "v w+x"}}},
      {"bad=%ZZ&good=1&%FF=x&%=y", {{"good", "1"}}},
      {"", {{"", ""}}},
      {"&=v", {{"", "v"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(AppDelegate::parseQueryString(c.query), c.pairs) << c.query;
}

TEST_F(AppDelegateTest, LeavingSavesInBackgroundTasksThatEndAlsoOnExpiry) {
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  sdk_test::TestScene scene({}, delegate_);
  scene.app()->launch();
  std::vector<std::string> posted;
  // The callback writes to the local `posted`, so the observer, registered under `this`, must be
  // removed before the test returns. It goes right after the first leaving, which is the only one
  // whose notifications are checked.
  Notification::addObserver(
      this, [&posted](const sdk::Notification& n) { posted.push_back(n.name()); },
      ZARVO_kNotificationPrepareToSaveSession);
  log_->clear();
  scene.app()->enterBackground();
  Notification::removeObserver(this);
  // No save is in the log yet. Leaving only begins the two tasks and queues their blocks, so until
  // the main queue runs both identifiers are valid.
  EXPECT_THAT(takeLog(), ElementsAre("session enterBackground", "video didEnterBackground", "news enterBackground"));
  EXPECT_THAT(posted, ElementsAre(ZARVO_kNotificationPrepareToSaveSession));
  EXPECT_NE(delegate_->sessionSaveTask(), sdk::kBackgroundTaskInvalid);
  EXPECT_NE(delegate_->favoritesSaveTask(), sdk::kBackgroundTaskInvalid);
  // Runs the queued blocks. Each does its save and then ends its task, which sets the delegate's
  // identifier back to invalid.
  sdk_test::runUntilIdle();
  EXPECT_THAT(takeLog(), ElementsAre("session saveState", "speed dial flush"));
  EXPECT_EQ(delegate_->sessionSaveTask(), sdk::kBackgroundTaskInvalid);
  EXPECT_EQ(delegate_->favoritesSaveTask(), sdk::kBackgroundTaskInvalid);

  scene.app()->enterForeground();
  // The foreground browser's cookies come back exactly once on a return from the background; a
  // second "session enterForeground" line from becoming active would fail this.
  EXPECT_THAT(takeLog(),
              ElementsAre("video willEnterForeground", "session invalidateState", "session enterForeground normal",
                          "news enterForeground", "program checkForActiveTessup"));

  // Out of time before the saves ran: each task's expiry ends it; the late saves still run.
  scene.app()->enterBackground();
  takeLog();
  // Goes one past the time a background task is given while both save blocks are still waiting in
  // the queue, so the expiry handlers have tasks to end.
  sdk::Clock::advance(sdk::Application::kBackgroundTaskTime + 1);
  sdk_test::runUntilIdle();
  EXPECT_EQ(delegate_->sessionSaveTask(), sdk::kBackgroundTaskInvalid);
  EXPECT_EQ(delegate_->favoritesSaveTask(), sdk::kBackgroundTaskInvalid);
  // Expiry ends the tasks but does not cancel the blocks, so what was to be saved is still
  // written.
  EXPECT_THAT(takeLog(), ElementsAre("session saveState", "speed dial flush"));
}

// A resign that never reaches the background (the desktop window's focus went to another
// window and came back): the browser in front has its own cookies again, private ones when
// it is private, rather than the normal ones the resign made active.
TEST_F(AppDelegateTest, BecomingActiveAgainGivesTheForegroundBrowserItsCookies) {
  for (bool incognito : {false, true}) {
    SCOPED_TRACE(incognito ? "private" : "normal");
    start(AttributionInfo(), nullptr, incognito);
    Settings::setBool(true, kSettingsDovraSettingsMigrated);
    sdk_test::TestScene scene({}, delegate_);
    scene.app()->launch();
    log_->clear();
    scene.app()->resignActive();
    scene.app()->becomeActive();
    // The first line comes from the resign, the second from becoming active. No save lines appear
    // between them, as the application did not go to the background.
    EXPECT_THAT(takeLog(), ElementsAre("session enterBackground", incognito ? "session enterForeground private"
                                                                            : "session enterForeground normal"));
  }
}

TEST_F(AppDelegateTest, TerminationSavesShutsTheRuntimeDownAndRunsTheExitCallbacks) {
  base::AtExitManager exitManager;
  int exitCallbacks = 0;
  // The callback type takes a void pointer, so the counter's address travels as the argument; the
  // lambda captures nothing and can therefore serve as a plain function pointer.
  base::AtExitManager::RegisterCallback([](void* count) { ++*static_cast<int*>(count); }, &exitCallbacks);
  delegate_->applicationWillTerminate(nullptr);
  // The lines are there without running the main queue: at termination the saves happen inside the
  // call, since no later turn of the queue can be counted on. The runtime is shut down last, after
  // everything that is saved.
  EXPECT_THAT(takeLog(), ElementsAre("session saveState", "speed dial saveBeforeExit", "news saveState", "history flush",
                                     "runtime shutdown"));
  // Checked while `exitManager` is still in scope, so the callback was run by the termination and
  // not by the manager's destructor.
  EXPECT_EQ(exitCallbacks, 1);
  EXPECT_EQ(delegate_->terminationFailure(), "");
}

TEST_F(AppDelegateTest, SettingsThatCannotBeKeptAtTerminationAreReportedAndTheExitCallbacksStillRun) {
  base::AtExitManager exitManager;
  int exitCallbacks = 0;
  base::AtExitManager::RegisterCallback([](void* count) { ++*static_cast<int*>(count); }, &exitCallbacks);
  // The double reports this text from its shutdown. The delegate has to pass it on unchanged, and
  // must still run the exit callbacks afterwards.
  runtime_->shutdownFailure = "home/Documents/pellix.ini: the settings could not be saved: Is a directory";
  delegate_->applicationWillTerminate(nullptr);
  EXPECT_EQ(delegate_->terminationFailure(), runtime_->shutdownFailure);
  EXPECT_EQ(exitCallbacks, 1);
}

// A folder of the home that takes no file (here one whose place a file took after the
// home was set up; for a user, one without write permission): one alert at launch names
// it and the reason, and the run ends as failed, naming it too.
TEST_F(AppDelegateTest, AHomeFolderThatCannotBeWrittenIsToldOnceAndFailsTheRun) {
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  sdk::Value strings = sdk::Value::emptyDictionary();
  strings.set("IDS_HOME_NOT_WRITABLE_MESSAGE", "%@ cannot be written (%@).");
  ASSERT_TRUE(sdk::PropertyList::writeFile(sdk::AppHome::bundle() + "/Localizable.strings", strings,
                                           sdk::PropertyList::Format::kXml));
  const std::string folder = Utility::appBasePath();
  std::filesystem::remove_all(folder);
  // With a file where the folder was, creating anything below that path fails with "Not a
  // directory", the reason expected in the alert. This works for any user, whereas removed write
  // permission would not stop root.
  std::ofstream(folder) << "not a folder";
  sdk_test::TestScene scene({}, delegate_);
  ASSERT_TRUE(scene.app()->launch());
  sdk_test::AlertProbe alert = sdk_test::alerts();
  ASSERT_TRUE(alert) << "no alert";
  // The probe hands out the sheet by its base type; the message is read through AlertView.
  auto* shown = dynamic_cast<sdk::AlertView*>(alert.sheet());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->message(), folder + " cannot be written (Not a directory).");
  EXPECT_EQ(sdk::ButtonSheetView::visibleSheets().size(), 1u) << "one alert for the home";
  // Visible sheets are kept for the whole process, so the alert is closed here and not left on
  // screen for a later test.
  shown->dismissWithClickedButtonIndex(0, false);

  base::AtExitManager exitManager;
  delegate_->applicationWillTerminate(nullptr);
  // The same folder and reason as in the alert, but without the final full stop, which belongs to
  // the localized message written above.
  EXPECT_EQ(delegate_->terminationFailure(), folder + " cannot be written (Not a directory)");
}

TEST_F(AppDelegateTest, AWritableHomeShowsNoAlert) {
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  sdk_test::TestScene scene({}, delegate_);
  ASSERT_TRUE(scene.app()->launch());
  EXPECT_FALSE(sdk_test::alerts());
  // rfind with position 0 matches only at the start of the name, so it returns 0 for a leftover
  // ".writable-" file and npos for every other entry.
  for (const std::string& folder : {Utility::appBasePath(), sdk::AppHome::documents(), sdk::AppHome::preferences()})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().rfind(".writable-", 0), std::string::npos)
          << "the check left " << entry.path();
}

TEST_F(AppDelegateTest, ANetworkThatComesBackChecksTheDataPass) {
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  sdk_test::TestScene scene({}, delegate_);
  scene.app()->launch();
  // The launch itself makes the same data-pass check. Its line is cleared so that the one expected
  // below can only come from the network change.
  log_->clear();
  sdk::ReachabilityMonitor::setAccessType(0);
  // Reachable but still needing a connection to be made does not count as a network that is back,
  // so neither of these two changes may cause a check.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityConnectionRequired);
  EXPECT_THAT(takeLog(), IsEmpty());
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  EXPECT_THAT(takeLog(), ElementsAre("program checkForActiveTessup"));
  // The monitor is shared by the whole process. This ends the simulated state so that later tests
  // see the system's own.
  sdk::ReachabilityMonitor::useSystemState();
}

TEST_F(AppDelegateTest, TheFirstRunEndClearsBothCountersThroughTheLaunchHooks) {
  // The launch installs the hooks; the delegate's launch leaves them as they are.
  FirstStartup::setCounterHooks(AppDelegate::firstRunCounterHooks(app_test::RecordingAreas(log_).reports, runtime_));
  // Runs after the hooks are installed, to show that launching does not replace them. TearDown
  // takes them out again, and with them their hold on this test's runtime and reports area.
  delegate_->applicationWillFinishLaunchingWithOptions(nullptr, sdk::Value());
  takeLog();
  Settings::setBool(true, kSettingsPushContentSucceeded);
  ASSERT_NE(FirstStartup::instance(), nullptr);
  FirstStartup::instance()->done(FirstStartup::kNewsRequestsFinished);
  // The reports area comes from a separate set of areas made over the same log, which is why both
  // clearings appear in one list and their order can be checked.
  EXPECT_THAT(takeLog(), ElementsAre("proxy counters cleared", "program resetDataUsage"));
}

// A program that cannot clear its data usage is logged; the proxy's counters are cleared
// all the same, and no part given clears nothing.
TEST_F(AppDelegateTest, TheFirstRunHooksGoOnWhenTheProgramFails) {
  FirstStartup::CounterHooks hooks =
      AppDelegate::firstRunCounterHooks(app_test::RecordingAreas(log_).reports, runtime_);
  ASSERT_TRUE(hooks.clearProxyCounters && hooks.clearVeskDataUsage);
  // Set after the hooks were made: they share the runtime and do not copy it, so they meet the
  // failure when they run.
  runtime_->programFails = true;
  hooks.clearProxyCounters();
  EXPECT_NO_THROW(hooks.clearVeskDataUsage());
  // The double logs a call before it fails, so "program resetDataUsage" shows that the program was
  // asked even though the failure did not come out of the hook.
  EXPECT_THAT(takeLog(), ElementsAre("proxy counters cleared", "program resetDataUsage"));
  // Without a part the matching hook is an empty function, which a caller must test before calling
  // it.
  FirstStartup::CounterHooks none = AppDelegate::firstRunCounterHooks(nullptr, nullptr);
  EXPECT_FALSE(none.clearProxyCounters);
  EXPECT_FALSE(none.clearVeskDataUsage);
}

TEST_F(AppDelegateTest, APushedContentCheckIsStoredAndTold) {
  std::vector<int64_t> told;
  Notification::addObserver(
      this, [&told](const sdk::Notification& n) { told.push_back(n.object().integerValue()); },
      ZARVO_kNotificationPushedContentChecked);
  auto listener = std::make_shared<PushedContentListener>();
  listener->finished(true);
  EXPECT_TRUE(Settings::getBool(kSettingsPushContentSucceeded));
  listener->finished(false);
  Notification::removeObserver(this);
  // Drops the values held in memory so that the next read comes from the file. True was stored
  // just before, so if only the later false had failed to reach the file, this would read true.
  sdk::UserDefaults::resetStandard();
  EXPECT_FALSE(Settings::getBool(kSettingsPushContentSucceeded)) << "written through to the file";
  EXPECT_THAT(told, ElementsAre(1, 0));
}

}  // namespace
