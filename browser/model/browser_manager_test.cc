/*
 * Checks how a BrowserManager numbers, groups and walks browsers, and in what order it announces a
 * change of mode. The fixture gives the mode observer and the logging owners one shared log, so a
 * test compares the whole sequence of calls across them as a list of strings. Adding, shutting
 * down or activating a browser drives the registry, and the log shows who was told what. The first
 * browser added makes an entry of its own, so several tests clear the log before the step they
 * examine.
 */
#include "browser/model/browser_manager.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/testing/test_browser.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/web_view.h"

namespace zarvo {
namespace {

using zarvo_test::RecordingBrowserDelegate;
using zarvo_test::TestBrowser;
using Del = WebBrowserDelegate::Method;
using Calls = std::vector<std::string>;

// Writes what the registry's model tells it, and the flag at that moment, into a log it
// shares with the browsers' owners.
class RecordingManagerDelegate : public BrowsingModesObserver {
 public:
  explicit RecordingManagerDelegate(std::shared_ptr<Calls> log) : log_(std::move(log)) {}
  // Reads the flag inside the callback, so the entry shows the mode before the switch. Going
  // private must log "willSwitchIncognito true while normal"; "while private" would mean the flag
  // moved before the observer was told.
  void browserManagerWillSwitchIncognito(BrowsingModes& modes, bool incognito) override {
    log_->push_back(std::string("willSwitchIncognito ") + (incognito ? "true" : "false") + " while " +
                    (modes.incognito() ? "private" : "normal"));
  }
  void browserManagerWillDeleteIncognitoData(BrowsingModes&) override { log_->push_back("willDeleteIncognitoData"); }
  void browserManagerRequestsToClearAllData(BrowsingModes&) override { log_->push_back("clearAllData"); }
  void browserManagerWillSwitchToVARK(BrowsingModes& modes, bool varkMode) override {
    log_->push_back(std::string("willSwitchToVARK ") + (varkMode ? "true" : "false") + " while " +
                    (modes.varkMode() ? "vark" : "web"));
  }

 private:
  std::shared_ptr<Calls> log_;
};

// A browser owner that writes into the same log.
class LoggingOwner : public RecordingBrowserDelegate {
 public:
  LoggingOwner(std::shared_ptr<Calls> log, bool suspend)
      : RecordingBrowserDelegate({Del::requestToSuspendBrowser, Del::requestToResumeBrowser}), log_(std::move(log)) {
    suspendWhenAsked = suspend;
  }
  // Logs before handing on to the base class, so whatever the base sets off is logged after the
  // request that caused it.
  void requestToSuspendBrowser(WebBrowserBase* browser) override {
    log_->push_back("suspend " + std::to_string(browser->uniqueId()));
    RecordingBrowserDelegate::requestToSuspendBrowser(browser);
  }
  void requestToResumeBrowser(WebBrowserBase* browser) override {
    log_->push_back("resume " + std::to_string(browser->uniqueId()));
    RecordingBrowserDelegate::requestToResumeBrowser(browser);
  }

 private:
  std::shared_ptr<Calls> log_;
};

class BrowserManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_->browsingModes()->addObserver(delegate_);
    // Adds the browser to the test's own registry, not to the shared one that
    // CommonWebBrowser::create() uses. addBrowser gets a raw pointer, so the returned shared_ptr
    // is what keeps the browser alive.
    auto factory = [this](sdk::CGRect frame, bool incognito) {
      auto browser = std::make_shared<TestBrowser>(frame, incognito);
      manager_->addBrowser(browser.get());
      return std::static_pointer_cast<CommonWebBrowser>(browser);
    };
    BrowserManager::setWebViewBrowserFactory(factory);
  }
  // The factory is static and captures the fixture; left installed, it would point to a destroyed
  // object after the test.
  void TearDown() override { BrowserManager::setWebViewBrowserFactory(nullptr); }

  // The caller must keep the returned pointer: dropping it destroys the browser, and the
  // destructor takes it out of the registry.
  std::shared_ptr<TestBrowser> add(bool incognito, std::shared_ptr<WebBrowserDelegate> owner = nullptr) {
    auto browser = std::make_shared<TestBrowser>(sdk::CGRectZero, incognito);
    if (owner) browser->setDelegate(owner);
    // Browsers hold their delegate weakly, so this strong reference is what keeps the owner
    // answering until the test ends.
    owners_.push_back(owner);
    manager_->addBrowser(browser.get());
    return browser;
  }

  std::shared_ptr<BrowserManager> manager_ = std::make_shared<BrowserManager>(std::make_shared<BrowsingModes>());
  // Must stay declared before delegate_, whose initializer passes log_ on: members are initialized
  // in order of declaration.
  std::shared_ptr<Calls> log_ = std::make_shared<Calls>();
  std::shared_ptr<RecordingManagerDelegate> delegate_ = std::make_shared<RecordingManagerDelegate>(log_);
  std::vector<std::shared_ptr<WebBrowserDelegate>> owners_;
};

TEST_F(BrowserManagerTest, IdsCountFromOneAndAreNeverGivenAgain) {
  auto first = add(false);
  auto second = add(false);
  EXPECT_EQ(first->uniqueId(), 1u);
  EXPECT_EQ(second->uniqueId(), 2u);
  second->shutdown();
  EXPECT_EQ(manager_->publicBrowsers().size(), 1u);
  // One browser is registered and id 2 has been given up, yet the next id is 3: ids come from a
  // running counter, not from the number of browsers present.
  auto third = add(false);
  EXPECT_EQ(third->uniqueId(), 3u);
  EXPECT_EQ(manager_->nextId(), 4u);

  // A browser released without shutdown leaves the registry too.
  third.reset();
  EXPECT_EQ(manager_->publicBrowsers().count(3), 0u);
}

TEST_F(BrowserManagerTest, APrivateBrowserSuspendsTheNormalOnesThenSwitches) {
  auto normal = add(false, std::make_shared<LoggingOwner>(log_, false));
  auto unasked = add(false, std::make_shared<RecordingBrowserDelegate>(std::set<Del>{}));  // cannot suspend
  log_->clear();
  auto incognito = add(true);
  // Owner 1 is asked before the observer hears of the switch. The second browser's owner answers
  // no method, so no "suspend 2" is expected.
  EXPECT_EQ(*log_, (Calls{"suspend 1", "willSwitchIncognito true while normal"}));
  EXPECT_TRUE(manager_->isIncognito());
  EXPECT_EQ(manager_->inconitoBrowsers().size(), 1u);

  log_->clear();
  auto another = add(true);
  EXPECT_TRUE(log_->empty()) << "a browser of the present mode changes nothing";

  // Restoring a normal browser switches back, suspending the private ones' owners.
  manager_->browserWillBecomeActive(normal.get());
  // Both private browsers were added without an owner, so the switch back logs no suspend entry.
  EXPECT_EQ(*log_, (Calls{"willSwitchIncognito false while private"}));
  EXPECT_FALSE(manager_->isIncognito());
}

TEST_F(BrowserManagerTest, PrivateDataIsDeletedAtLaunchAndWithTheLastPrivateBrowserOnly) {
  auto normal = add(false);
  EXPECT_EQ(*log_, (Calls{"willDeleteIncognitoData"})) << "once, before the first browser";
  log_->clear();
  auto other = add(false);
  auto first = add(true);
  auto second = add(true);
  log_->clear();

  normal->shutdown();
  other->shutdown();
  EXPECT_TRUE(log_->empty()) << "the last normal browser going leaves the private tabs' data alone";
  first->shutdown();
  EXPECT_TRUE(log_->empty()) << "a private browser remains";

  // The registry went back to normal mode before the last private tab closed: its data
  // goes all the same.
  auto back = add(false);
  log_->clear();
  // The registry is in normal mode here and a normal browser is still open, so the deletion must
  // follow from the private list becoming empty, not from the present mode.
  second->shutdown();
  EXPECT_EQ(*log_, (Calls{"willDeleteIncognitoData"}));
  second->shutdown();
  EXPECT_EQ(log_->size(), 1u) << "a second shutdown is no second removal";
}

// A new registry starts in web mode, so setting false is no change. The "while web" entry shows
// that observers are told before the flag moves.
TEST_F(BrowserManagerTest, VarkModeSwitchesOnlyOnAChange) {
  manager_->setVarkMode(false);
  EXPECT_TRUE(log_->empty());
  manager_->setVarkMode(true);
  EXPECT_EQ(*log_, (Calls{"willSwitchToVARK true while web"}));
  EXPECT_TRUE(manager_->isVarkMode());
}

// The engine's agent and language come from the installed engine itself: no browser is
// made or registered to ask a page for them.
TEST_F(BrowserManagerTest, UserAgentAndLanguageComeFromTheEngineWithoutABrowser) {
  const uint32_t next = manager_->nextId();
  sdk::WebView::setEngineFactory([](sdk::WebView*) { return std::unique_ptr<sdk::WebEngine>(); },
                                 {"Engine/1.0 Mobile", "nb-NO"});
  EXPECT_EQ(manager_->browserUserAgent(), "Engine/1.0 Mobile");
  EXPECT_EQ(manager_->browserAcceptLanguage(), "nb-NO");
  EXPECT_EQ(manager_->nextId(), next) << "a browser was made";
  EXPECT_TRUE(manager_->publicBrowsers().empty());

  // The same two strings are given again, so the empty answers below can come only from the
  // missing factory.
  sdk::WebView::setEngineFactory(nullptr, {"Engine/1.0 Mobile", "nb-NO"});
  EXPECT_EQ(manager_->browserUserAgent(), "") << "no engine, no agent";
  EXPECT_EQ(manager_->browserAcceptLanguage(), "");

  BrowserManager::setWebViewBrowserFactory(nullptr);
  // The browser factory belongs to the class, so a new registry has none either once it is
  // removed.
  auto registry = std::make_shared<BrowserManager>(std::make_shared<BrowsingModes>());
  EXPECT_EQ(registry->newBrowser(), nullptr);
}

// The present mode's browsers are suspended around the clearing and their owners asked to
// bring them back after it; the other mode's are left alone.
TEST_F(BrowserManagerTest, DeletingDataSuspendsThePresentModeFirstAndAsksForItBackAfter) {
  auto normal = add(false, std::make_shared<LoggingOwner>(log_, true));
  auto incognito = add(true, std::make_shared<LoggingOwner>(log_, true));
  // Drops the "suspend 1" and switch entries made when the private browser, id 2, was added and
  // its mode became the present one.
  log_->clear();
  manager_->deleteBrowserRelatedData();
  EXPECT_EQ(*log_, (Calls{"suspend 2", "clearAllData", "resume 2"}));
}

TEST_F(BrowserManagerTest, WalksSurviveBrowsersLeavingDuringThem) {
  std::vector<std::shared_ptr<TestBrowser>> browsers;
  for (int i = 0; i < 3; ++i)
    browsers.push_back(add(false, std::make_shared<RecordingBrowserDelegate>(std::set<Del>{Del::showContextMenu})));
  auto unowned = add(false);  // no owner: not walked
  std::vector<uint32_t> walked;
  manager_->callBrowserDelegateWithBlock(
      [&](CommonWebBrowser& browser) {
        walked.push_back(browser.uniqueId());
        // Shutting all three down in the first call also clears their delegates, so browsers 2 and
        // 3 have no owner left to answer showContextMenu and the block must not run for them. The
        // vector still keeps the objects alive.
        for (auto& b : browsers) b->shutdown();
      },
      Del::showContextMenu, false);
  EXPECT_EQ(walked, (std::vector<uint32_t>{1})) << "the others left, and lost their owners, during the walk";
  EXPECT_EQ(manager_->publicBrowsers().size(), 1u);

  manager_->browsingModes()->removeObserver(delegate_.get());
  log_->clear();
  manager_->setVarkMode(true);
  EXPECT_TRUE(log_->empty());
}

}  // namespace
}  // namespace zarvo
