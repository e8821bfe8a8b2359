// Sharing the page: what each activity gets for each kind of page, the snapshot, the QR
// code's activity, the phone's presented sheet and the tablet's popover, and the sheet's
// status bar.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/qr/qr_encoder_activity.h"
#include "app/sharing/activity_view_controller.h"
#include "app/sharing/sharing_controller.h"
#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/view_controller.h"
#include "services/url/url_zarvo.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using zarvo_test::FakeContentServices;
using zarvo_test::TestWebBrowser;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// The root controller as far as the sheet cares: the status bar it wants.
class Root : public ViewController {
 public:
  StatusBarStyle preferredStatusBarStyle() const override { return style; }
  // Public and read on each call, so a test can change the answer after the sheet was made.
  StatusBarStyle style = StatusBarStyle::Default;
};

// What an activity gets from the items, as one line: each value ("text: ...", "link: ...",
// "formatter", "print: <job> duplex <n>") and the subject.
std::string Given(const std::vector<sdk::Value>& values, const std::optional<std::string>& subject) {
  std::string line;
  // A value of an unforeseen kind comes out as "?" and so fails the comparison instead of passing
  // unseen.
  for (const sdk::Value& v : values) {
    if (!line.empty()) line += " | ";
    if (v.isString())
      line += "text: " + v.string();
    else if (auto url = v.object<sdk::URL>())
      line += "link: " + url->absoluteString();
    else if (v.object<sdk::ViewPrintFormatter>())
      line += "formatter";
    else if (auto info = v.object<sdk::PrintInfo>())
      line += "print: " + info->jobName + " duplex " + std::to_string(int(info->duplex));
    else
      line += "?";
  }
  // No values at all give " / subject: none", with the leading space, and an empty title gives
  // "text:  / subject: " with two spaces before the slash; the expectations for the host without a
  // page rely on both.
  return line + " / subject: " + (subject ? *subject : "none");
}

// Gives each test its own scene, root controller and sharing controller. A test calls Start()
// first, then Page() when it needs a host with a page, then shares it. End() takes this down and
// may run twice, as it does after the loop of the first test, where TearDown() calls it again;
// hence its null checks.
class SharingControllerTest : public ::testing::Test {
 protected:
  void TearDown() override { End(); }

  void Start(bool tablet) {
    sdk::LaunchOptions options;
    if (tablet) {
      options.idiom = sdk::UserInterfaceIdiom::Pad;
      options.screenSize = sdk::CGSizeMake(768, 1024);
    }
    scene_.emplace(options);
    root_ = std::make_shared<Root>();
    scene_->window()->setRootViewController(root_);
    sdk::AppHome::setupTemporary();
    services_ = std::make_shared<FakeContentServices>();
    // A controller of the fixture's own rather than instance(), whose owner and popover would live
    // on into later tests.
    sharing_ = std::make_shared<SharingController>();
    sharing_->setOwner(root_);
  }
  void End() {
    // The host is shut down while the scene still exists, and the root is let go only after its
    // presented sheet is dismissed and the animations are finished.
    if (host_) host_->shutdown();
    host_.reset();
    sharing_.reset();
    if (root_ && root_->presentedViewController()) root_->dismissViewControllerAnimated(false, nullptr);
    sdk_test::finishAllAnimations();
    root_.reset();
    scene_.reset();
    // These settings belong to the process and outlive the scene; left as they were, a tablet or
    // Vark case would change the tests that follow.
    sdk::Device::reset();
    zarvo::BrowserManager::shared()->setVarkMode(false);
    sdk::PrintInteractionController::setPrintingAvailable(false);
  }

  // A content host in the window showing the page; a print formatter when printable.
  zarvo::ContentBrowserView& Page(const std::string& url, const std::string& title, bool printable = true,
                                  bool vark = false, const std::string& original = "") {
    zarvo::BrowserManager::shared()->setVarkMode(vark);
    host_ = zarvo::ContentBrowserView::create(services_, false, vark);
    // The thumbnail test depends on this size and on the red below.
    host_->setFrame(sdk::CGRectMake(0, 0, 100, 80));
    host_->setBackgroundColor(sdk::Color::redColor());
    root_->view()->addSubview(host_);
    if (url.empty()) return *host_;
    host_->loadURL(U(url), kPageLoadReasonLink);
    auto browser = std::dynamic_pointer_cast<TestWebBrowser>(host_->browser());
    EXPECT_NE(browser, nullptr);
    // The test reports the steps of a load itself, in their order: the start, the history entry
    // that brings the title, then the end, with currentURL set before it.
    browser->delegateDidStartLoading(U(url), kPageLoadReasonLink);
    browser->delegateDidAddToHistory(U(url), title, 0);
    browser->currentURL = U(url);
    browser->delegateDidFinishLoading(true, std::nullopt);
    if (!original.empty() && host_->present()) host_->present()->setOriginalUrl(U(original));
    // Without a printer, the formatter and the print settings are left out of the items, as the
    // expectations of the unprintable cases show.
    if (printable) browser->printer = std::make_shared<sdk::ViewPrintFormatter>(std::weak_ptr<sdk::View>(host_));
    return *host_;
  }
  // The text with "{saved}" standing for the saved pages' folder as a file address (the
  // only local files a tab shows).
  static std::string Saved(std::string text) {
    const std::string token = "{saved}";
    for (size_t at; (at = text.find(token)) != std::string::npos;)
      text.replace(at, token.size(), "file://" + zarvo::ContentBrowserView::savePageDirectoryPath());
    return text;
  }
  // The sheet the last share showed (presented or in the popover).
  std::shared_ptr<ActivityViewController> Sheet() const {
    // A popover stays stored after it is dismissed, so on a tablet this returns the last sheet
    // even when it is off screen; on a phone no share stores one.
    if (sharing_->popover())
      return std::dynamic_pointer_cast<ActivityViewController>(sharing_->popover()->contentViewController());
    return std::dynamic_pointer_cast<ActivityViewController>(root_->presentedViewController());
  }

  std::optional<sdk_test::TestScene> scene_;
  std::shared_ptr<Root> root_;
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<zarvo::ContentBrowserView> host_;
  std::shared_ptr<SharingController> sharing_;
};

TEST_F(SharingControllerTest, EachActivityGetsItsValuesAndSubjectForEachKindOfPage) {
  const std::string qr = QREncoderActivity::kActivityType;
  const std::string copy = sdk::kActivityTypeCopyToPasteboard, mail = sdk::kActivityTypeMail,
                    message = sdk::kActivityTypeMessage, twitter = sdk::kActivityTypePostToTwitter,
                    facebook = sdk::kActivityTypePostToFacebook, airDrop = sdk::kActivityTypeAirDrop,
                    print = sdk::kActivityTypePrint;
  struct Case {
    const char* name;
    const char* url;
    const char* title;
    bool printable;
    bool vark;
    const char* original;
    std::map<std::string, std::string> given;
  };
  // In the first case copying gets nothing from the text, whose value for it is null, then the
  // link, then the formatter and the settings, which no provider filters. The QR code's type gets
  // both text and link, as the text's provider neither excludes it nor stores a null for it, and
  // the link's provider names it.
  const Case cases[] = {
      {"a web page",
       "http://a.example/p",
       "Page A",
       true,
       false,
       "",
       {{copy, "link: http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: none"},
        {mail, "text: Page A http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: Page A"},
        {message, "text: Page A http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: Page A"},
        {twitter, "link: http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: none"},
        {facebook, "link: http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: none"},
        {airDrop, "link: zarvo-http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: Page A"},
        {print, "text: Page A http://a.example/p | formatter | print: http://a.example/p duplex 1 / subject: Page A"},
        {qr, "text: Page A http://a.example/p | link: http://a.example/p | formatter | print: http://a.example/p "
             "duplex 1 / subject: Page A"}}},
      {"a local file saved from a web page",
       "{saved}/page.html",
       "Saved",
       false,
       false,
       "http://saved.example/",
       {{copy, "link: http://saved.example/ / subject: none"},
        {mail, "text: Saved http://saved.example/ | link: {saved}/page.html / subject: Saved"},
        {qr, "text: Saved http://saved.example/ | link: http://saved.example/ / subject: Saved"}}},
      {"a local file of no known address: the title alone, the file only to mail",
       "{saved}/page.html",
       "Saved",
       false,
       false,
       "",
       {{copy, "link: {saved}/page.html / subject: none"},
        {mail, "text: Saved | link: {saved}/page.html / subject: Saved"},
        {message, "text: Saved / subject: Saved"}}},
      {"a Vark page, which has no print formatter",
       "http://v.example/",
       "Vark",
       false,
       true,
       "",
       {{mail, "text: Vark http://v.example/ / subject: Vark"}, {copy, "link: http://v.example/ / subject: none"}}},
      {"a host without a page: the empty title alone, no link", "", "", false, false, "",
       {{mail, "text:  / subject: "}, {copy, " / subject: none"}, {airDrop, " / subject: none"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a full Start() and End(), because Page() sets the mode and makes the host for
    // one case, and neither may reach the next.
    Start(false);
    zarvo::ContentBrowserView& page = Page(Saved(c.url), c.title, c.printable, c.vark, c.original);
    sdk::ActivityViewController sheet(SharingController::activityItems(page), {});
    for (const auto& [type, expected] : c.given) {
      SCOPED_TRACE(type);
      sdk::ActivityViewController::ActivityItems got = sheet.itemsForActivityType(type);
      // The expected text goes through Saved() as well, so "{saved}" stands for the same folder on
      // both sides.
      EXPECT_EQ(Given(got.items, got.subject), Saved(expected));
    }
    End();
  }
}

TEST_F(SharingControllerTest, ThePhonesOwnerPresentsTheSheetWithTheQRCodeAndNeverTheReadingList) {
  Start(false);
  sdk::PrintInteractionController::setPrintingAvailable(true);
  // Static state that End() doesn't reset, so the test switches it off again itself right after
  // the share.
  sdk::ActivityViewController::setActivityTypeAvailable(sdk::kActivityTypeAddToReadingList, true);
  zarvo::ContentBrowserView& page = Page("http://a.example/", "A");
  sharing_->shareBrowserContent(&page, root_->view()->bounds());
  sdk::ActivityViewController::setActivityTypeAvailable(sdk::kActivityTypeAddToReadingList, false);
  sdk_test::advance(1);
  std::shared_ptr<ActivityViewController> sheet = Sheet();
  ASSERT_NE(sheet, nullptr) << "the owner presents the sheet";
  EXPECT_EQ(sharing_->popover(), nullptr);
  EXPECT_THAT(sheet->excludedActivityTypes(), ElementsAre(sdk::kActivityTypeAddToReadingList));
  EXPECT_THAT(sheet->activityTypes(),
              ElementsAre(sdk::kActivityTypeCopyToPasteboard, sdk::kActivityTypePrint, QREncoderActivity::kActivityType));
  ASSERT_EQ(sheet->applicationActivities().size(), 1u);
  // Held to the end of the test, so a later activity can't be placed at the same address and pass
  // for this one.
  std::shared_ptr<sdk::Activity> first = sheet->applicationActivities()[0];
  EXPECT_NE(std::dynamic_pointer_cast<QREncoderActivity>(first), nullptr);

  // A new QR activity for every share.
  root_->dismissViewControllerAnimated(false, nullptr);
  sdk_test::finishAllAnimations();
  sharing_->shareBrowserContent(&page, root_->view()->bounds());
  sdk_test::advance(1);
  ASSERT_NE(Sheet(), nullptr);
  EXPECT_NE(Sheet()->applicationActivities()[0], first);

  // The file's own address is no web address: no code for it.
  root_->dismissViewControllerAnimated(false, nullptr);
  sdk_test::finishAllAnimations();
  // Page() replaces the fixture's host, so `page` isn't used from here on. Printing is still
  // available, but this page has no formatter, so copying alone is left.
  sharing_->shareBrowserContent(&Page(Saved("{saved}/a.html"), "File", false), root_->view()->bounds());
  sdk_test::advance(1);
  ASSERT_NE(Sheet(), nullptr);
  EXPECT_THAT(Sheet()->activityTypes(), ElementsAre(sdk::kActivityTypeCopyToPasteboard));
}

TEST_F(SharingControllerTest, TheLinksThumbnailIsThePageAsItWasWhenTheShareStarted) {
  Start(false);
  zarvo::ContentBrowserView& page = Page("http://a.example/", "A");
  sharing_->shareBrowserContent(&page, root_->view()->bounds());
  page.setBackgroundColor(sdk::Color::blueColor());  // later changes are not shown
  std::shared_ptr<ActivityViewController> sheet = Sheet();
  ASSERT_NE(sheet, nullptr);
  // Asked only after the colour changed, so a thumbnail drawn on demand would come out blue.
  std::shared_ptr<sdk::Image> thumbnail = sheet->itemsForActivityType(sdk::kActivityTypeCopyToPasteboard).thumbnail;
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->size().width, 100);
  EXPECT_EQ(thumbnail->size().height, 80);
  // The centre of the 100 by 80 picture. The mask drops the highest byte, and 0xFF0000 is full red
  // with no green or blue.
  EXPECT_EQ(sdk_test::pixelAt(thumbnail.get(), 50, 40) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(SharingControllerTest, TheTabletsPopoverHasNoArrowStandsOverTheFramesMiddleAndMovesWithoutAnimation) {
  Start(true);
  zarvo::ContentBrowserView& page = Page("http://a.example/", "A");
  const sdk::CGRect frame = root_->view()->bounds();
  sharing_->shareBrowserContent(&page, frame);
  sdk_test::finishAllAnimations();
  ASSERT_NE(sharing_->popover(), nullptr);
  ASSERT_TRUE(sharing_->isPopoverVisible());
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(sharing_->popover()->popoverArrowDirection(), 0u);
  // Depends on a shared_ptr owning sharing_; weak_from_this() would be empty otherwise.
  EXPECT_NE(sharing_->popover()->delegate(), nullptr);
  sdk::CGRect box = sharing_->popover()->popoverFrame();
  EXPECT_DOUBLE_EQ(sdk::CGRectGetMidX(box), sdk::CGRectGetMidX(frame));

  // The bounds after a turn: the box moves at once to their middle.
  const sdk::CGRect turned = sdk::CGRectMake(0, 0, 1024, 768);
  sharing_->repositionPopoverInFrame(turned);
  box = sharing_->popover()->popoverFrame();
  // The middle is 1024 / 2 = 512. It is read without finishing animations first, so an animated
  // move could fail here.
  EXPECT_DOUBLE_EQ(sdk::CGRectGetMidX(box), sdk::CGRectGetMidX(turned));
  EXPECT_EQ(sharing_->popover()->popoverArrowDirection(), 0u);

  // Dismissed by a touch outside, it stays away after the next turn.
  std::shared_ptr<sdk::PopoverController> popover = sharing_->popover();
  // The touch is played in two steps: the delegate's consent is asked for directly, then the
  // popover is dismissed by code.
  EXPECT_TRUE(sharing_->popoverControllerShouldDismissPopover(popover.get()));
  popover->dismissPopoverAnimated(false);
  // Both ways of repositioning go through the same visibility check, so neither brings the popover
  // back.
  sharing_->repositionPopoverInFrame(frame);
  sharing_->repositionPopoverFromFrame(frame);
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(sharing_->popover(), popover) << "kept until the next share";
}

TEST_F(SharingControllerTest, TheSheetKeepsTheRootControllersStatusBarAndTheServicesAreAsked) {
  Start(false);
  // Never presented: the style comes from the key window's root, which Start() put there, not from
  // a presenter.
  ActivityViewController sheet({}, {});
  EXPECT_EQ(sheet.preferredStatusBarStyle(), StatusBarStyle::Default);
  // Changed after the sheet was made, so the second answer shows that the sheet asks again and
  // keeps no copy.
  root_->style = StatusBarStyle::LightContent;
  EXPECT_EQ(sheet.preferredStatusBarStyle(), StatusBarStyle::LightContent);

  EXPECT_FALSE(sharing_->isExportToPDFAvailable());
  EXPECT_FALSE(sharing_->isPrintingAvailable());
  // End() takes this setting back, but not the tweet setting further down, which the test
  // therefore resets itself.
  sdk::PrintInteractionController::setPrintingAvailable(true);
  EXPECT_TRUE(sharing_->isPrintingAvailable());
  EXPECT_FALSE(sharing_->isTwitterAvailable());
  sdk::TweetComposeViewController::setAvailable(true);
  EXPECT_TRUE(sharing_->isTwitterAvailable());
  sdk::TweetComposeViewController::setAvailable(false);
  EXPECT_EQ(SharingController::instance(), SharingController::instance());
}

}  // namespace
