// The title bar over the foreground page: the active host and its notifications, the
// labels and metadata rows, the progress bar, the private look, the Ruvak indicator and
// what it passes on to the root view controller.
#include "titlebar/title_bar.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/testing/title_bar_scene.h"
#include "toolkit/categories/packed_color.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

using titlebar_test::TitleBarScene;

// A content host whose page facts the test sets.
class PageHost : public tabs_testing::RecordingContentHost {
 public:
  explicit PageHost(bool incognito = false) : RecordingContentHost(incognito, false) {}
  int securityState() const override { return security; }
  bool isLoading() const override { return loading; }
  float progress() const override { return loadProgress; }
  sdk::CGSize contentSize() const override { return size; }
  std::string title() const override {
    titleReads++;
    return pageTitle;
  }

  int security = 0;
  bool loading = false;
  float loadProgress = 0;
  sdk::CGSize size{};
  mutable int titleReads = 0;
};

std::shared_ptr<PageHost> Page(const std::string& url, const std::string& title, bool incognito = false) {
  auto host = std::make_shared<PageHost>(incognito);
  host->currentURL = sdk::URL::URLWithString(url);
  host->pageTitle = title;
  return host;
}

void Post(const char* name, const std::shared_ptr<TabContentHost>& host) {
  Notification::postNotification(name, sdk::Value::withObject<TabContentHost>(host));
}

// Metadata changes are taken at the next frame.
void PostMetadata(const std::shared_ptr<TabContentHost>& host) {
  Post(ZARVO_kNotificationBrowserMetadataChanged, host);
  sdk_test::advance(1.0 / 60);
}

class TitleBarTest : public ::testing::Test {
 protected:
  TitleBarTest() { bar_->setLayout(TitleBar::webPageLayout()); }
  WebpageTitleHeader& titleRow() {
    return *static_cast<TitleBarLayoutWebPage*>(TitleBar::webPageLayout())->webpageTitleHeader();
  }

  TitleBarScene scene_;
  std::shared_ptr<TitleBar> bar_ = scene_.makeBar();
};

TEST_F(TitleBarTest, AnActiveHostFillsTheLabelsTheRowsAndTheProgressAtOnce) {
  auto page = Page("https://example.com/a", "Example");
  page->security = 1;
  page->loadProgress = 0.5f;
  Post(ZARVO_kNotificationActiveBrowserChanged, page);
  EXPECT_EQ(bar_->activeBrowser(), page);
  EXPECT_EQ(bar_->urlLabel()->text(), "https://example.com/a");
  EXPECT_EQ(bar_->pageTitle()->text(), "Example");
  EXPECT_FLOAT_EQ(bar_->progressBar()->progress(), 0.5f);
  EXPECT_TRUE(bar_->progressBar()->layer()->animationKeys().empty());

  // The page-title row hears the page when it enters the bar.
  bar_->setMinimized(true);
  EXPECT_EQ(titleRow().titleLabel()->text(), "Example");
  EXPECT_EQ(titleRow().padlockView()->securityState(), 1);
}

TEST_F(TitleBarTest, NotificationsOfAnotherHostChangeNothing) {
  auto page = Page("https://example.com/a", "Example");
  auto other = Page("https://other.example/", "Other");
  Post(ZARVO_kNotificationActiveBrowserChanged, page);
  bar_->setMinimized(true);

  other->loadProgress = 0.7f;
  other->pageTitle = "Changed";
  Post(ZARVO_kNotificationPageLoadProgress, other);
  PostMetadata(other);
  Post(ZARVO_kNotificationPageDidLoad, other);
  EXPECT_FLOAT_EQ(bar_->progressBar()->progress(), 0);
  EXPECT_EQ(bar_->pageTitle()->text(), "Example");
  EXPECT_TRUE(bar_->isMinimized());

  page->loadProgress = 0.4f;
  Post(ZARVO_kNotificationPageLoadProgress, page);
  EXPECT_FLOAT_EQ(bar_->progressBar()->progress(), 0.4f);
}

TEST_F(TitleBarTest, AnInternalPageLoadingKeepsTheLabelsAndRows) {
  auto page = Page("zarvo:startpage", "Speed Dial");
  Post(ZARVO_kNotificationActiveBrowserChanged, page);
  bar_->setMinimized(true);
  page->loading = true;
  page->pageTitle = "Half loaded";
  PostMetadata(page);
  EXPECT_EQ(bar_->pageTitle()->text(), "Speed Dial");
  EXPECT_EQ(titleRow().titleLabel()->text(), "Speed Dial");

  // A web page loading does change them, and an internal page once loaded too.
  page->currentURL = sdk::URL::URLWithString("https://example.com/");
  PostMetadata(page);
  EXPECT_EQ(bar_->pageTitle()->text(), "Half loaded");
  page->currentURL = sdk::URL::URLWithString("zarvo:startpage");
  page->loading = false;
  page->pageTitle = "Loaded";
  PostMetadata(page);
  EXPECT_EQ(titleRow().titleLabel()->text(), "Loaded");
}

// A launch's first tab becomes active while the document behind its start page still
// loads (it waits for the web engine's process): the address field shows the start page's
// search icon at once, as it does for a tab switched to in that state (the gallery gives
// the bar its host before the notification comes), while a change during the load still
// waits for its end.
TEST_F(TitleBarTest, AHostThatBecomesActiveWhileItsInternalPageLoadsIsShownAtOnce) {
  OmniField& field = *static_cast<TitleBarLayoutWebPage*>(TitleBar::webPageLayout())->omniFieldHeader()->omniField();
  struct Row {
    const char* before;  // the active host's address before, none at launch
    bool loading;        // the new host's internal page still loads
    bool setFirst;       // the bar is given the host before the notification
  } rows[] = {{nullptr, true, false},
              {"https://example.com/", true, false},
              {"https://example.com/", true, true},
              {"https://example.com/", false, false}};
  for (const Row& row : rows) {
    const std::string what = std::string(row.before ? row.before : "launch") + (row.loading ? " loading" : "") +
                             (row.setFirst ? " set first" : "");
    if (row.before) Post(ZARVO_kNotificationActiveBrowserChanged, Page(row.before, "Before"));
    auto page = Page("zarvo:startpage?favorites", "Speed Dial");
    page->loading = row.loading;
    if (row.setFirst) bar_->setActiveBrowser(page);
    Post(ZARVO_kNotificationActiveBrowserChanged, page);
    EXPECT_EQ(field.leftIcon(), OmniField::kLeftIconSearch) << what;
    EXPECT_EQ(bar_->pageTitle()->text(), "Speed Dial") << what;

    page->pageTitle = "Half loaded";
    PostMetadata(page);
    EXPECT_EQ(bar_->pageTitle()->text(), row.loading ? "Speed Dial" : "Half loaded") << what;
    Post(ZARVO_kNotificationActiveBrowserChanged, nullptr);
  }
}

// A page may retitle itself every few milliseconds, with a title of megabytes: the
// changes of one frame make one update at that frame, and the labels get the start of the
// latest title or address alone.
TEST_F(TitleBarTest, MetadataChangesOfAFrameMakeOneUpdateOfBoundedLabels) {
  auto page = Page("https://example.com/", "Short");
  Post(ZARVO_kNotificationActiveBrowserChanged, page);
  bar_->setMinimized(true);  // the page-title row hears the changes too
  page->pageTitle = "One";
  int reads = page->titleReads;
  Post(ZARVO_kNotificationBrowserMetadataChanged, page);
  EXPECT_EQ(page->titleReads, reads) << "nothing before the frame";
  EXPECT_EQ(titleRow().titleLabel()->text(), "Short");
  sdk_test::advance(1.0 / 60);
  EXPECT_EQ(titleRow().titleLabel()->text(), "One");
  const int readsPerUpdate = page->titleReads - reads;
  ASSERT_GT(readsPerUpdate, 0);

  // A character of two UTF-16 units across the bound goes with the rest.
  const std::string start(kBarLabelTextLength - 1, 'a');
  reads = page->titleReads;
  for (char c = 'a'; c <= 'z'; c++) {
    page->pageTitle = start + "\U0001F600" + std::string(1 << 20, c);
    Post(ZARVO_kNotificationBrowserMetadataChanged, page);
  }
  sdk_test::advance(1.0 / 60);
  EXPECT_EQ(page->titleReads - reads, readsPerUpdate) << "one update for the frame's 26 changes";
  EXPECT_EQ(titleRow().titleLabel()->text(), start);
  EXPECT_EQ(bar_->pageTitle()->text(), start);

  page->currentURL = sdk::URL::URLWithString("https://example.com/?q=" + std::string(1 << 20, 'q'));
  PostMetadata(page);
  EXPECT_EQ(bar_->urlLabel()->text(), page->currentURL.absoluteString().substr(0, kBarLabelTextLength));
  reads = page->titleReads;
  sdk_test::advance(1);
  EXPECT_EQ(page->titleReads, reads) << "no update without a change";
}

TEST_F(TitleBarTest, APageTooShortToScrollRestoresTheBarWhenLoaded) {
  auto page = Page("https://example.com/", "Short");
  page->view()->setFrame(sdk::CGRectMake(0, 0, 320, 568));
  Post(ZARVO_kNotificationActiveBrowserChanged, page);

  page->size = sdk::CGSizeMake(320, 2000);
  bar_->setMinimized(true);
  Post(ZARVO_kNotificationPageDidLoad, page);
  EXPECT_TRUE(bar_->isMinimized());
  EXPECT_FLOAT_EQ(bar_->progressBar()->progress(), 1);

  page->size = sdk::CGSizeMake(320, 300);
  Post(ZARVO_kNotificationPageDidLoad, page);
  EXPECT_FALSE(bar_->isMinimized());
}

TEST_F(TitleBarTest, APrivateHostGivesTheBarAndItsRowsThePrivateLook) {
  bar_->setMinimized(true);
  Post(ZARVO_kNotificationActiveBrowserChanged, Page("https://example.com/", "Private", true));
  EXPECT_TRUE(bar_->isIncognito());
  EXPECT_TRUE(bar_->glass()->isDark());
  EXPECT_TRUE(titleRow().isIncognito());
  EXPECT_TRUE(TitleBarLayout::statusHeader()->isIncognito());
  EXPECT_TRUE(bar_->gradient()->color1()->isEqual(*PackedARGBColor(0xFF000610)));

  // A row arriving later takes the present look.
  auto* web = static_cast<TitleBarLayoutWebPage*>(TitleBar::webPageLayout());
  bar_->setMinimized(false);
  EXPECT_TRUE(dynamic_cast<zarvo::Incognito&>(*web->omniFieldHeader()).isIncognito());
}

TEST_F(TitleBarTest, RuvakModeFadesTheIndicatorOnlyOnAChange) {
  std::shared_ptr<sdk::View> indicator = bar_->ruvakIndicatorView();
  ASSERT_TRUE(indicator);
  bar_->setRuvakMode(false);
  EXPECT_TRUE(indicator->layer()->animationKeys().empty());
  bar_->setRuvakMode(true);
  EXPECT_FALSE(indicator->layer()->animationKeys().empty());
  EXPECT_DOUBLE_EQ(indicator->alpha(), 1);
}

TEST_F(TitleBarTest, TypedTextAndEditingPassThrough) {
  bar_->omnibarSearch("  two words ");
  bar_->omnibarOpenURL(sdk::URL::URLWithString("https://example.com/"));
  EXPECT_EQ(scene_.root().searches, std::vector<std::string>{"  two words "});
  EXPECT_EQ(scene_.root().opens, std::vector<std::string>{"https://example.com/"});
  bar_->didBeginEditing();
  EXPECT_TRUE(bar_->isEditMode());
  bar_->didEndEditing();
  EXPECT_FALSE(bar_->isEditMode());
}

TEST_F(TitleBarTest, ProgressBarAndDividerSitOnTheBottomEdge) {
  zarvo::layoutNow(*bar_);
  const double h = bar_->frame().size.height;
  EXPECT_DOUBLE_EQ(bar_->divider()->frame().origin.y + bar_->divider()->frame().size.height, h);
  EXPECT_DOUBLE_EQ(bar_->progressBar()->frame().origin.y + bar_->progressBar()->frame().size.height, h);
  // The bar is made before the rows give the title bar its height: it keeps a height of
  // its own to be seen.
  EXPECT_DOUBLE_EQ(bar_->progressBar()->frame().size.height, sdk::ProgressView::kBarHeight);
  bar_->setMinimized(true);
  zarvo::layoutNow(*bar_);
  EXPECT_DOUBLE_EQ(bar_->divider()->frame().origin.y + bar_->divider()->frame().size.height, bar_->frame().size.height);
}

TEST(TitleBarTabletTest, TheTabletBarIsItsOwnClassWithAPrivateTint) {
  TitleBarScene scene(true);
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  EXPECT_STREQ(bar->className(), "TitleBar_iPad");
  bar->setIncognito(true);
  ASSERT_TRUE(bar->glass()->tintColor());
  bar->setIncognito(false);
  EXPECT_FALSE(bar->glass()->tintColor());
}

TEST(TitleBarTabletTest, TheRuvakStripFadesInASecondAfterTheSwitch) {
  TitleBarScene scene(true);
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  bar->setLayout(TitleBar::webPageLayout());
  std::shared_ptr<sdk::View> strip = bar->ruvakIndicatorView();
  ASSERT_EQ(strip->superview(), bar.get());
  sdk_test::advance(1.0 / 60);
  bar->setRuvakMode(true);
  sdk_test::advance(0.9);
  ASSERT_TRUE(strip->layer()->presentationLayer());
  EXPECT_DOUBLE_EQ(strip->layer()->presentationLayer()->opacity(), 0);
  sdk_test::advance(0.4);
  EXPECT_DOUBLE_EQ(strip->layer()->presentationLayer()->opacity(), 1);
}

}  // namespace
