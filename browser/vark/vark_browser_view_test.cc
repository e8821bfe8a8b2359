// The Vark browser view and its listener on the real VM and runtime host: loading, the
// forced-HTTP switch, the load-reason and scheme tables, and the program's events as the
// content host's delegates hear them.
#include "browser/vark/vark_browser_view.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "browser/model/history.h"
#include "browser/model/testing/test_browser.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_browser_listener.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/connection/quor_network_probe.h"

namespace ini = nvx_settings_format;

namespace {

using namespace vark_test;
using nvx_test::Echoes;
using nvx_test::gEchoes;
using zarvo::VarkBrowserView;
using Method = zarvo::WebBrowserNavigationDelegate::Method;

// Also records the entries a browser adds to the tab's history.
class NavigationRecorder : public zarvo_test::RecordingNavigationDelegate {
 public:
  using zarvo_test::RecordingNavigationDelegate::RecordingNavigationDelegate;
  void didAddToHistory(const sdk::URL& url, const std::string& title, uint32_t position) override {
    calls.push_back("didAddToHistory " + url.absoluteString() + " " + title + " " + std::to_string(position));
  }
};

class VarkBrowserViewTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    if (HasFatalFailure()) return;
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {320, 480}}, false);
    ASSERT_NE(view_, nullptr);
    navigation_ = std::make_shared<NavigationRecorder>(
        std::set<Method>{Method::didStartLoading, Method::didFinishLoading, Method::didReceiveContent,
                         Method::didNavigateInHistory, Method::didAddToHistory});
    view_->setNavDelegate(navigation_);
    gEchoes.clear();
  }
  void TearDown() override {
    if (view_) view_->shutdown();
    view_.reset();
    VarkProgramTest::TearDown();
  }
  zarvo::VarkBrowserListener& listener() { return *view_->browserListener(); }

  std::shared_ptr<VarkBrowserView> view_;
  std::shared_ptr<NavigationRecorder> navigation_;
};

TEST_F(VarkBrowserViewTest, LoadReasonsOfRequestOrigins) {
  struct Case {
    int32_t origin, reason;
  } cases[] = {{0, 0},   {97, 0},  {'b', 1}, {'c', 1}, {'d', 1}, {'e', 1}, {'f', 6}, {'g', 1}, {'h', 4}, {'i', 0},
               {'j', 6}, {'k', 0}, {'q', 0}, {'r', 2}, {'s', 1}, {'t', 0}, {'w', 0}, {'x', 1}, {'y', 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(VarkBrowserView::loadReasonForOrigin(c.origin), c.reason) << c.origin;
  // No document: no origin.
  EXPECT_EQ(view_->loadReason(), 0);
}

TEST_F(VarkBrowserViewTest, InternalSchemesAreTheProgramsExactly) {
  struct Case {
    const char* url;
    bool internal;
  } cases[] = {{"b:anything", true},     {"zarvo:about", true},  {"server://x/", true},
               {"myzarvo://y", true},    {"Zarvo:about", false}, {"CONFIG:x", false},
               {"http://zarvo/", false}, {"dyncontent:a", true}, {"debug:1", true}};
  for (const Case& c : cases) EXPECT_EQ(view_->internalURL(sdk::URL::URLWithString(c.url)), c.internal) << c.url;
}

// The page-server connection's network test that a toggle starts: against a closed port
// of the loopback, run to its end.
void WaitForTheNetworkTest() {
  QuorConnection* c = QuorConnection_retainShared();
  if (!c) return;
  for (int i = 0; i < 5000 && c->networkTest && c->networkTest->running; i++) {
    sdk::RunLoop::main().advance(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(c->networkTest && c->networkTest->running);
  QuorConnection_release(c);
}

TEST_F(VarkBrowserViewTest, TypedVarkHttpTogglesTheSwitchAndLoadsNothing) {
  // Every server the network test may probe is the configured one, on a closed port of
  // the loopback: no probe waits on a name an outside resolver has to answer.
  NvxSettings* settings = NvxSettings_get();
  ASSERT_EQ(NvxSettings_setString(settings, ini::kVeskServerSection, ini::kSocketKey, "socket://127.0.0.1:1", -1), 0);
  ASSERT_EQ(NvxSettings_setString(settings, ini::kVeskServerSection, ini::kHttpKey, "http://127.0.0.1:1/", -1), 0);
  ASSERT_EQ(NvxSettings_setString(settings, ini::kEncryptionSection, ini::kMasterKeyKey, "AAAA", -1), 0);
  ASSERT_EQ(NvxSettings_setInt(settings, ini::kVeskServerSection, ini::kClusterKey, 0), 0);
  ASSERT_EQ(NvxSettings_setBool(settings, ini::kVeskServerSection, ini::kUseThumbnailsServerKey, false), 0);
  ASSERT_FALSE(VarkBrowserView::isHttpForced());
  sdk::URL toggle = sdk::URL::URLWithString("zarvo:varkhttp");
  view_->loadURL(toggle, 10);
  WaitForTheNetworkTest();
  EXPECT_TRUE(VarkBrowserView::isHttpForced());
  bool sockets = true;
  ASSERT_EQ(NvxSettings_getBool(NvxSettings_get(), ini::kVeskServerSection, ini::kEnableSocketsKey, &sockets), 0);
  EXPECT_FALSE(sockets);
  view_->loadURL(toggle, 10);
  WaitForTheNetworkTest();
  EXPECT_FALSE(VarkBrowserView::isHttpForced()) << "twice returns the switch to its first state";
  // A page's link to it (any other reason) changes nothing.
  view_->loadURL(toggle, 1);
  EXPECT_FALSE(VarkBrowserView::isHttpForced());
  EXPECT_TRUE(gEchoes.empty()) << "nothing reached the program";
  EXPECT_TRUE(view_->url().isNull());
  // Anything else is a page: it goes to the program, the visible area after it.
  view_->loadURL(sdk::URL::URLWithString("zarvo:varkhttp2"), 10);
  ASSERT_FALSE(gEchoes.empty());
  EXPECT_EQ(gEchoes[0], "157: 1 101 \"zarvo:varkhttp2\" null object");
  // The runtime's shutdown leaves the shared page-server connection to whoever made it:
  // here the toggle did.
  if (NvxGlobals_get()->session) QuorConnection_release(QuorConnection_getShared());
}

TEST_F(VarkBrowserViewTest, ProgressIsReportedOnlyWhileLoading) {
  listener().loadingStateChanged(true);
  struct Case {
    int32_t done, total;
    float want;
  } cases[] = {{3, 4, 0.75f}, {0, 0, 1.0f}, {5, -1, 1.0f}, {1, 2, 0.5f}};
  for (const Case& c : cases) {
    listener().loadingProgressChanged(c.done, c.total);
    EXPECT_EQ(view_->progress(), c.want) << c.done << "/" << c.total;
  }
  listener().loadingStateChanged(false);
  EXPECT_EQ(view_->progress(), 1.0f);
  listener().loadingProgressChanged(1, 4);
  EXPECT_EQ(view_->progress(), 1.0f) << "not loading: nothing reported";
}

TEST_F(VarkBrowserViewTest, ALoadWithoutNavigationFinishesFailedAndOneWithItSucceeds) {
  listener().loadingStateChanged(true);
  listener().loadingStateChanged(false);
  listener().loadingStateChanged(true);
  listener().navigated(7, 0, "http://a.example/", "", "", "A");
  listener().loadingStateChanged(false);
  EXPECT_THAT(navigation_->calls,
              ::testing::ElementsAre(::testing::StartsWith("didStartLoading"), "didFinishLoading false",
                                     ::testing::StartsWith("didStartLoading"), ::testing::StartsWith("didAddToHistory"),
                                     "didFinishLoading true"));
  // Each state change asks the program for its history again.
  EXPECT_EQ(std::count(gEchoes.begin(), gEchoes.end(), "155: object"), 4);
}

TEST_F(VarkBrowserViewTest, NavigationsToNewAndKnownEntries) {
  listener().addToNavigationHistory(5, "Zero", "http://z.example/", std::nullopt);
  // Index beyond the mirror: id 7 is new, id 0 counts as the entry there.
  listener().navigated(7, 3, "http://n.example/", "", "", "N");
  EXPECT_EQ(view_->currentHistoryIndex(), 3);
  EXPECT_EQ(view_->title(), "N");
  listener().navigated(0, 4, "http://o.example/", "", "", "O");
  // The known entry at index 0 with its id.
  listener().navigated(5, 0, "http://z.example/", "", "", "Zero");
  // The index already on screen: no navigation, only the finish of a navigation outside
  // a load.
  listener().navigated(9, 0, "http://q.example/", "", "", "Q");
  EXPECT_THAT(navigation_->calls,
              ::testing::ElementsAre("didAddToHistory http://n.example/ N 3", "didFinishLoading true",
                                     "didNavigateInHistory O", "didFinishLoading true", "didNavigateInHistory Zero",
                                     "didFinishLoading true", "didFinishLoading true"));
  EXPECT_EQ(view_->url().absoluteString(), "http://z.example/");
}

TEST_F(VarkBrowserViewTest, HistoryAdmissionAsksTheProgramFirst) {
  view_->setURLFromString("http://a.example/");
  Set(kSetHistory, {0, 4});
  EXPECT_FALSE(view_->isAllowedInHistory());
  Set(kSetHistory, {0, 3});
  EXPECT_TRUE(view_->isAllowedInHistory());
  view_->setURLFromString("zarvo:about");
  EXPECT_FALSE(view_->isAllowedInHistory());
}

TEST_F(VarkBrowserViewTest, StopAndCancel) {
  view_->stop();
  view_->cancelLoad();
  EXPECT_EQ(gEchoes, (Echoes{"186: object", "184: -1 object"}));
  EXPECT_THAT(navigation_->calls, ::testing::ElementsAre("didFinishLoading false"));
}

TEST_F(VarkBrowserViewTest, AfterShutdownTheListenerReachesNothing) {
  auto kept = view_->browserListener();
  view_->shutdown();
  kept->navigated(7, 0, "http://a.example/", "", "", "A");
  kept->loadingStateChanged(false);
  EXPECT_TRUE(navigation_->calls.empty());
  EXPECT_EQ(view_->currentHistoryIndex(), -1);
}

}  // namespace
