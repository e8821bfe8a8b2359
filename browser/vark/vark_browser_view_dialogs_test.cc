// The page's and the connection's dialogs of a Vark browser on the real VM: the alerts the
// program's natives bring up, their buttons pressed as a finger would, and the answers
// the program receives; the security levels, the select window and the navigation filter.
#include <cstdio>
#include <functional>

#include <gmock/gmock.h>

#include "browser/model/testing/test_browser.h"
#include "browser/select/pellix_select_view.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "runtime/core/nvx_globals.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/text_field.h"
#include "vesk/connection/quor_connection.h"

namespace {

using namespace vark_test;
using nvx_test::Echoes;
using nvx_test::gEchoes;
using zarvo::VarkBrowserListener;
using zarvo::VarkBrowserView;
using Method = zarvo::WebBrowserNavigationDelegate::Method;
using Titles = std::vector<std::string>;

sdk::LaunchOptions PhoneThatCalls() {
  sdk::LaunchOptions options;
  options.canOpenURLSchemes = {"tel"};
  return options;
}

class VarkBrowserViewDialogsTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    if (HasFatalFailure()) return;
    scene_ = std::make_unique<sdk_test::TestScene>(PhoneThatCalls());
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {320, 480}}, false);
    ASSERT_NE(view_, nullptr);
    scene_->window()->addSubview(view_);
    navigation_ = std::make_shared<zarvo_test::RecordingNavigationDelegate>(
        std::set<Method>{Method::didFinishLoading, Method::browserWillLoadRequest});
    view_->setNavDelegate(navigation_);
    sdk_test::runUntilIdle();
    gEchoes.clear();
  }
  void TearDown() override {
    if (view_) view_->shutdown();
    view_.reset();
    scene_.reset();
    // The runtime's shutdown leaves the shared page-server connection to whoever made it:
    // here the listener's question about the last failure, or the test itself did.
    if (NvxGlobals_get()->session) QuorConnection_release(QuorConnection_getShared());
    VarkProgramTest::TearDown();
  }
  VarkBrowserListener& listener() { return *view_->browserListener(); }
  sdk::AlertView* Alert() { return static_cast<sdk::AlertView*>(sdk_test::alerts().sheet()); }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<VarkBrowserView> view_;
  std::shared_ptr<zarvo_test::RecordingNavigationDelegate> navigation_;
};

// Each case brings a dialog up, checks its buttons, fills its fields, presses a button,
// and lists what the program heard.
TEST_F(VarkBrowserViewDialogsTest, DialogAnswersReachTheProgram) {
  struct Case {
    const char* name;
    std::function<void(VarkBrowserView&)> show;
    Titles buttons;
    std::function<void(sdk::AlertView*)> fill;
    int64_t press;
    Echoes echoes;
  } cases[] = {
      {"a script alert reports 0 with its only button's title",
       [](VarkBrowserView& v) { v.browserListener()->showJSDialog(0, "T", "M", "", ""); },
       {"IDS_OK_BUTTON"},
       nullptr,
       0,
       {"190: 0 \"IDS_OK_BUTTON\" object"}},
      {"a script confirmation's OK reports 1",
       [](VarkBrowserView& v) { v.browserListener()->showJSDialog(1, "T", "M", "", ""); },
       {"IDS_CANCEL_BUTTON", "IDS_OK_BUTTON"},
       nullptr,
       1,
       {"190: 1 \"IDS_OK_BUTTON\" object"}},
      {"a prompt reports the field's text with OK",
       [](VarkBrowserView& v) { v.browserListener()->showJSDialog(2, "T", "M", "", "pre"); },
       {"IDS_CANCEL_BUTTON", "IDS_OK_BUTTON"},
       [](sdk::AlertView* a) {
         EXPECT_EQ(a->textFieldAtIndex(0)->text(), "pre");
         a->textFieldAtIndex(0)->setText("typed");
       },
       1,
       {"190: 1 \"typed\" object"}},
      {"a prompt reports the field's text with Cancel too",
       [](VarkBrowserView& v) { v.browserListener()->showJSDialog(2, "T", "M", "", "pre"); },
       {"IDS_CANCEL_BUTTON", "IDS_OK_BUTTON"},
       nullptr,
       0,
       {"190: 0 \"pre\" object"}},
      {"a pending hook that answers NO turns an OK into 0",
       [](VarkBrowserView& v) {
         v.varkView()->setDialogHook([](bool) { return false; });
         v.browserListener()->showJSDialog(1, "T", "M", "", "");
       },
       {"IDS_CANCEL_BUTTON", "IDS_OK_BUTTON"},
       nullptr,
       1,
       {"190: 0 \"IDS_OK_BUTTON\" object"}},
      {"a connection alert is not reported, and clears a pending hook",
       [](VarkBrowserView& v) {
         v.varkView()->setDialogHook([](bool r) { return r; });
         v.browserListener()->showKeyExpiredMessage();
       },
       {"IDS_OK_BUTTON"},
       nullptr,
       0,
       {}},
      {"cancelling a connection confirmation goes back a page before the answer",
       [](VarkBrowserView& v) { v.browserListener()->showConnectionFailedRetryConfirmation(); },
       {"IDS_CANCEL_BUTTON", "IDS_RETRY_BUTTON"},
       nullptr,
       0,
       {"184: -1 object", "190: 0 \"IDS_CANCEL_BUTTON\" object"}},
      {"a confirmed connection question goes on",
       [](VarkBrowserView& v) { v.browserListener()->showUnknownDataContinueConfirmation(); },
       {"IDS_NO_BUTTON", "IDS_YES_BUTTON"},
       nullptr,
       1,
       {"190: 1 \"IDS_YES_BUTTON\" object"}},
      {"save password: never",
       [](VarkBrowserView& v) { v.browserListener()->showSavePasswordDialog(true); },
       {"IDS_REMEMBER_PASSWORD_DIALOG_NEVER_BUTTON", "IDS_REMEMBER_PASSWORD_DIALOG_SAVE_BUTTON", "IDS_NO_BUTTON"},
       nullptr,
       0,
       {"191: 1 object"}},
      {"save password: save",
       [](VarkBrowserView& v) { v.browserListener()->showSavePasswordDialog(false); },
       {"IDS_REMEMBER_PASSWORD_DIALOG_NEVER_BUTTON", "IDS_REMEMBER_PASSWORD_DIALOG_SAVE_BUTTON", "IDS_NO_BUTTON"},
       nullptr,
       1,
       {"191: 2 object"}},
      {"save password: no",
       [](VarkBrowserView& v) { v.browserListener()->showSavePasswordDialog(true); },
       {"IDS_REMEMBER_PASSWORD_DIALOG_NEVER_BUTTON", "IDS_REMEMBER_PASSWORD_DIALOG_SAVE_BUTTON", "IDS_NO_BUTTON"},
       nullptr,
       2,
       {"191: 0 object"}},
      {"a login reports the name and password",
       [](VarkBrowserView& v) { v.browserListener()->showAuthenticationDialog("host.example", "", "ann"); },
       {"IDS_CANCEL_BUTTON", "IDS_LOGIN_BUTTON"},
       [](sdk::AlertView* a) {
         EXPECT_EQ(a->message(), "host.example");
         EXPECT_EQ(a->textFieldAtIndex(0)->text(), "ann");
         a->textFieldAtIndex(1)->setText("secret");
       },
       1,
       {"192: \"ann\" \"secret\" object"}},
      {"a cancelled login reports nothing typed",
       [](VarkBrowserView& v) { v.browserListener()->showAuthenticationDialog("host.example", "", "ann"); },
       {"IDS_CANCEL_BUTTON", "IDS_LOGIN_BUTTON"},
       [](sdk::AlertView* a) { a->textFieldAtIndex(1)->setText("secret"); },
       0,
       {"192: null null object"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEchoes.clear();
    c.show(*view_);
    ASSERT_TRUE(sdk_test::alerts());
    EXPECT_EQ(sdk_test::alerts().buttonTitles(), c.buttons);
    if (c.fill) c.fill(Alert());
    ASSERT_TRUE(sdk_test::alerts().tapButton(c.press));
    sdk_test::runUntilIdle();
    EXPECT_FALSE(sdk_test::alerts()) << "dismissed";
    EXPECT_EQ(gEchoes, c.echoes);
    EXPECT_FALSE(view_->varkView()->hasDialogHook()) << "every answer clears the hook";
  }
}

// Keeps the error of each finished load.
class FinishRecorder : public zarvo_test::RecordingNavigationDelegate {
 public:
  FinishRecorder() : RecordingNavigationDelegate({Method::didFinishLoading}) {}
  void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override {
    RecordingNavigationDelegate::didFinishLoading(success, error);
    errors.push_back(error);
  }
  std::vector<std::optional<sdk::Error>> errors;
};

// A load the page server failed: the question names the server and what went wrong, and
// the load ends failed with an error that says the same, whether it ends by itself or by
// Cancel. Without a failure of the connection the question stands as it is.
TEST_F(VarkBrowserViewDialogsTest, AFailedPageServerIsNamedInTheQuestionAndTheFailedLoad) {
  auto finishes = std::make_shared<FinishRecorder>();
  view_->setNavDelegate(finishes);
  QuorConnection* shared = QuorConnection_getShared();
  ASSERT_NE(shared, nullptr);
  shared->failedStatus = 259;
  snprintf(shared->failedServer, sizeof shared->failedServer, "pages.example:1080");
  snprintf(shared->failedReason, sizeof shared->failedReason, "host-name lookup failed");
  const std::string named = "pages.example:1080: host-name lookup failed";

  for (int cancel = 0; cancel < 2; ++cancel) {
    SCOPED_TRACE(cancel ? "cancelled" : "ended by itself");
    finishes->errors.clear();
    listener().loadingStateChanged(true);
    listener().showConnectionFailedRetryConfirmation();
    ASSERT_TRUE(sdk_test::alerts());
    EXPECT_EQ(Alert()->message(), "IDS_DIALOG_MESSAGE_CONNECTION_FAILED\n" + named);
    if (cancel) {
      ASSERT_TRUE(sdk_test::alerts().tapButton(0));
    } else {
      listener().loadingStateChanged(false);
      ASSERT_TRUE(sdk_test::alerts().tapButton(1));
    }
    sdk_test::runUntilIdle();
    ASSERT_EQ(finishes->errors.size(), 1u);
    ASSERT_TRUE(finishes->errors[0]);
    EXPECT_EQ(finishes->errors[0]->domain(), VarkBrowserListener::kPageServerErrorDomain);
    EXPECT_EQ(finishes->errors[0]->code(), 259);
    EXPECT_EQ(finishes->errors[0]->localizedDescription(), named);
  }
  // The next load starts clean: it finishes as the program says.
  finishes->errors.clear();
  listener().loadingStateChanged(true);
  listener().setNavigated(true);
  listener().loadingStateChanged(false);
  ASSERT_EQ(finishes->errors.size(), 1u);
  EXPECT_FALSE(finishes->errors[0]);

  shared->failedStatus = 0;
  listener().showConnectionFailedRetryConfirmation();
  ASSERT_TRUE(sdk_test::alerts());
  EXPECT_EQ(Alert()->message(), "IDS_DIALOG_MESSAGE_CONNECTION_FAILED");
  ASSERT_TRUE(sdk_test::alerts().tapButton(1));
  sdk_test::runUntilIdle();
  QuorConnection_release(shared);
}

// The progress of a load shows from its start, before the page reports any, and the
// page's own figures never take it back below that.
TEST_F(VarkBrowserViewDialogsTest, ALoadShowsProgressFromItsStart) {
  EXPECT_EQ(view_->progress(), 0.0f);
  listener().loadingStateChanged(true);
  EXPECT_GT(view_->progress(), 0.0f);
  EXPECT_LT(view_->progress(), 1.0f);
  EXPECT_EQ(view_->progress(), VarkBrowserListener::kStartProgress);
  listener().loadingProgressChanged(0, 100);
  EXPECT_EQ(view_->progress(), VarkBrowserListener::kStartProgress);
  listener().loadingProgressChanged(60, 100);
  EXPECT_EQ(view_->progress(), 0.6f);
  listener().loadingStateChanged(false);
  EXPECT_EQ(view_->progress(), 1.0f);
}

// A load waiting for its page server with nothing to report (a slow server, or a failed
// attempt waiting to be tried again) shows its line creeping on, never back and never to
// the limit; the page's own progress takes over once it is further along, and the creep
// stops for good once the page passes the limit or the load ends.
TEST_F(VarkBrowserViewDialogsTest, AWaitingLoadsProgressCreepsOnUntilThePageReportsMore) {
  listener().loadingStateChanged(true);
  float last = view_->progress();
  ASSERT_EQ(last, VarkBrowserListener::kStartProgress);
  const double step = VarkBrowserListener::kCreepInterval;
  for (int tick = 1; tick * step <= 15; ++tick) {
    sdk_test::advance(step);
    EXPECT_GT(view_->progress(), last) << "still creeping after " << tick * step << " s";
    EXPECT_LT(view_->progress(), VarkBrowserListener::kWaitingProgressLimit);
    last = view_->progress();
  }
  EXPECT_GT(last, VarkBrowserListener::kStartProgress + 0.1f) << "moved visibly while waiting";
  // A report below the creep leaves the line where it is; the creep goes on from there.
  listener().loadingProgressChanged(1, 100);
  EXPECT_EQ(view_->progress(), last);
  sdk_test::advance(step);
  EXPECT_GT(view_->progress(), last);
  // The page's own progress past the limit ends the creep.
  listener().loadingProgressChanged(40, 100);
  EXPECT_EQ(view_->progress(), 0.4f);
  sdk_test::advance(3 * step);
  EXPECT_EQ(view_->progress(), 0.4f);
  listener().loadingStateChanged(false);
  EXPECT_EQ(view_->progress(), 1.0f);
  // A load that ends while creeping stops it too.
  listener().loadingStateChanged(true);
  sdk_test::advance(step);
  listener().loadingStateChanged(false);
  sdk_test::advance(2 * step);
  EXPECT_EQ(view_->progress(), 1.0f);
}

TEST_F(VarkBrowserViewDialogsTest, DialogsWithoutAnAlert) {
  // No file can be chosen: none was, said at once.
  listener().showFileChooserDialog();
  EXPECT_FALSE(sdk_test::alerts());
  EXPECT_EQ(gEchoes, (Echoes{"190: 0 \"\" object"}));
  gEchoes.clear();
  // A kind of script dialog the view does not know.
  listener().showJSDialog(3, "T", "M", "", "");
  EXPECT_FALSE(sdk_test::alerts());
  EXPECT_TRUE(gEchoes.empty());
}

TEST_F(VarkBrowserViewDialogsTest, SecurityLevels) {
  struct Case {
    int32_t level, state;
  } cases[] = {{3, 1}, {0, 2}, {1, 0}, {2, 2}, {4, 2}, {-1, 2}, {3, 1}, {7, 1}};
  for (const Case& c : cases) {
    listener().securityLevelChanged(c.level);
    EXPECT_EQ(view_->securityState(), c.state) << c.level;
  }
}

TEST_F(VarkBrowserViewDialogsTest, TheSelectWindowHandsTheChoiceToTheProgram) {
  listener().selectWindowRequest(std::vector<std::string>{"a", "b", "c"}, false, std::vector<int32_t>{2});
  std::shared_ptr<PellixSelectView> picker;
  for (const auto& subview : view_->subviews())
    if (auto p = std::dynamic_pointer_cast<PellixSelectView>(subview)) picker = p;
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->frame().origin.y, 480 - 216);
  EXPECT_EQ(picker->frame().size.height, 216);
  EXPECT_EQ(picker->frame().size.width, 320);
  EXPECT_TRUE(picker->isFirstResponder());
  picker->dismiss();
  sdk_test::runUntilIdle();
  EXPECT_THAT(gEchoes, ::testing::Contains("189: 1 i[2] object").Times(1));
  EXPECT_EQ(picker->superview(), nullptr);
}

TEST_F(VarkBrowserViewDialogsTest, TheNavigationFilter) {
  // A telephone link leaves the browser: dropped, called once the user confirms, and the
  // program's navigation flag stays as it was.
  listener().setNavigated(true);
  EXPECT_TRUE(listener().shouldIgnoreNavigation("tel:+1555123", 0));
  EXPECT_TRUE(listener().navigated());
  sdk_test::AlertProbe confirmation = sdk_test::alerts();
  ASSERT_TRUE(confirmation);
  EXPECT_EQ(confirmation.title(), "+1555123?");
  EXPECT_TRUE(confirmation.tapButton(1));
  EXPECT_EQ(scene_->app()->openedURLs(), (std::vector<std::string>{"tel:+1555123"}));
  // A page: the tab is asked, the program goes on and the flag is cleared.
  EXPECT_FALSE(listener().shouldIgnoreNavigation("http://a.example/b c", 0));
  EXPECT_FALSE(listener().navigated());
  EXPECT_THAT(navigation_->calls, ::testing::Contains("willLoadRequest http://a.example/b%20c"));
  // Without a browser view the program drops it.
  auto kept = view_->browserListener();
  view_->shutdown();
  EXPECT_TRUE(kept->shouldIgnoreNavigation("http://a.example/", 0));
}

}  // namespace
