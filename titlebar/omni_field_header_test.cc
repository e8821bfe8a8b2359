// The address field's row: a typed search from the tap on the bar to Return, the 0.4-second
// wait before the list is asked, the icon rules, Return's hand-over to the root, events
// during the edit animation, completions, and the tablet's buttons and height.
#include "titlebar/addressheader/omni_field_header.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/addressfield/search_engine.h"
#include "titlebar/addressfield/testing/search_program.h"
#include "titlebar/rows/testing/fake_title_bar_root.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"

namespace {

using search_test::gEchoes;
using testing::ElementsAre;
using testing::IsEmpty;

// Plays the page behind the row. Tests set loading and security directly and then tell the row,
// and stopLoading and reload leave their names in calls, so a test can tell which of the two the
// right icon chose.
class PageHost : public tabs_testing::RecordingContentHost {
 public:
  explicit PageHost(const char* url) : RecordingContentHost(false, false) { currentURL = sdk::URL::URLWithString(url); }
  int securityState() const override { return security; }
  bool isLoading() const override { return loading; }
  void stopLoading() override { calls.push_back("stop"); }
  void reload() override { calls.push_back("reload"); }
  int security = 0;
  bool loading = false;
};

// Without the tablet flag the default launch options come back untouched, and the fixture treats
// that device as the phone.
sdk::LaunchOptions Device(bool tablet) {
  sdk::LaunchOptions options;
  if (tablet) {
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = sdk::CGSizeMake(768, 1024);
  }
  return options;
}

// The row in a title bar across the window's top, over a program that plays the
// suggestion list (its requests are echo lines "105: engine incognito query").
class OmniFieldHeaderTest : public search_test::SearchProgramTest {
 protected:
  // Builds the scene in the order its parts need: the device before anything that depends on its
  // idiom, the root before the bar that is created with it, and the page and layout before the row
  // is fetched. The row comes from OmniFieldHeader::instance(), so a test works on the same object
  // as the bar, which the first test checks.
  void SetUpScene(bool tablet) {
    SearchProgramTest::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so it has to be looked
    // for here before the scene is built on top of it.
    if (HasFatalFailure()) return;
    SearchEngineProvider::resetForTesting();
    scene_ = std::make_unique<sdk_test::TestScene>(Device(tablet));
    root_ = std::make_shared<titlebar_test::FakeTitleBarRoot>();
    root_->bounds = scene_->window()->bounds();
    root_->phoneRootView = !tablet;
    if (tablet) Tabs::instance()->setFrame(sdk::CGRectMake(0, 0, 768, 39));
    // Done before the bar is created and again in TearDown, so that no test starts with layouts
    // left by the one before.
    ResetTitleBarLayoutsForTesting();
    bar_ = TitleBar::create(sdk::CGRectMake(0, 0, scene_->window()->bounds().size.width, 0), root_);
    scene_->window()->addSubview(bar_);
    root_->bar = bar_;
    host_ = std::make_shared<PageHost>("http://www.example.com/path");
    bar_->setActiveBrowser(host_);
    bar_->setLayout(TitleBar::webPageLayout(), false);
    header_ = OmniFieldHeader::instance();
    field_ = header_->omniField();
    // Lays the bar out now, because tests read frames and compute tap points straight away.
    bar_->layoutIfNeeded();
    // Comes last, so that echoes made while the scene was built don't count in the tests' exact
    // lists of requests.
    gEchoes.clear();
  }
  void SetUp() override { SetUpScene(false); }
  // Animations are finished twice: first whatever the test left running, then the end animation
  // that resigning may start. The references go before the scene and the shared state is reset, so
  // the next test begins afresh. The field is null if SetUpScene returned early, hence the check.
  void TearDown() override {
    sdk_test::finishAllAnimations();
    if (field_) field_->resignFirstResponder();
    sdk_test::finishAllAnimations();
    field_.reset();
    header_.reset();
    bar_.reset();
    ResetTitleBarLayoutsForTesting();
    Tabs::resetInstance();
    root_.reset();
    scene_.reset();
    SearchEngineProvider::resetForTesting();
    SearchProgramTest::TearDown();
  }

  // Gives a point in window coordinates, which is what the null view stands for and what the touch
  // helpers take. The height is a fixed 14 points below the field's top, while the horizontal
  // middle follows the field's width.
  sdk::CGPoint FieldCentre() const {
    return field_->convertPointToView(sdk::CGPointMake(field_->bounds().size.width / 2, 14), nullptr);
  }
  // Keeps only the echoes that start with "105:", in their order, so that a test can compare the
  // whole list without other traffic from the program getting in the way.
  std::vector<std::string> Requests() const {
    std::vector<std::string> requests;
    for (const auto& echo : gEchoes)
      if (echo.rfind("105:", 0) == 0) requests.push_back(echo);
    return requests;
  }
  // Begins editing as a tap does and lets the animation end.
  void BeginEditing() {
    // The 0.35 seconds outlast the 0.3-second begin animation. Tests that type need that, because
    // the row ignores editing changes while the field animates. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    ASSERT_TRUE(field_->becomeFirstResponder());
    sdk_test::advance(0.35);
    ASSERT_FALSE(field_->isAnimating());
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<titlebar_test::FakeTitleBarRoot> root_;
  std::shared_ptr<TitleBar> bar_;
  std::shared_ptr<PageHost> host_;
  std::shared_ptr<OmniFieldHeader> header_;
  std::shared_ptr<OmniField> field_;
};

// Follows one edit in a single timeline, each step starting from the state the last one left: tap,
// begin animation, three spaced keystrokes, the request, one more key and Return.
TEST_F(OmniFieldHeaderTest, ATypedSearchFromTheTapToReturn) {
  ASSERT_EQ(bar_->textFieldHeader(), header_) << "the bar holds the real row";
  EXPECT_EQ(header_->delegate(), bar_);
  EXPECT_EQ(field_->text(), "example.com") << "the short form at rest";

  sdk_test::tap(FieldCentre());
  ASSERT_TRUE(field_->isFirstResponder());
  EXPECT_TRUE(bar_->isEditMode());
  EXPECT_EQ(root_->overlay, header_->suggestionView()) << "the list opens over the root of the row's bar";
  // 0.25 seconds is still inside the 0.3-second animation; the further 0.1 below brings the clock
  // to 0.35, just past its end.
  sdk_test::advance(0.25);
  EXPECT_TRUE(field_->isAnimating()) << "the begin animation takes 0.3 s";
  EXPECT_TRUE(field_->textAnimation());
  sdk_test::advance(0.1);
  EXPECT_FALSE(field_->isAnimating());
  EXPECT_FALSE(field_->textAnimation()) << "the animation view is gone";
  EXPECT_EQ(field_->text(), "www.example.com/path") << "the full address";
  // The whole address is one marked range with the caret hidden, which is why the single "e" typed
  // next replaces all of it instead of being added to it.
  ASSERT_TRUE(field_->markedTextRange());
  EXPECT_EQ(field_->markedTextRange()->length, std::string("www.example.com/path").size()) << "one marked block";
  EXPECT_TRUE(field_->isCaretHidden());
  EXPECT_EQ(field_->leftIcon(), OmniField::kLeftIconGlobe);
  EXPECT_EQ(field_->rightIcon(), OmniField::kRightIconNone);

  ASSERT_TRUE(sdk_test::typeText("e"));
  EXPECT_EQ(field_->text(), "e") << "the first character replaces the block";
  EXPECT_FALSE(field_->isCaretHidden());
  // The keys come at 0, 0.3 and 0.6 seconds. Had the first key's 0.4-second wait kept running, a
  // request would have gone out at 0.4. At 0.99 the list has still not been asked, and at 1.01 the
  // wait begun by the last key is over.
  sdk_test::advance(0.3);
  ASSERT_TRUE(sdk_test::typeText("x"));
  sdk_test::advance(0.3);
  ASSERT_TRUE(sdk_test::typeText("a"));
  sdk_test::advance(0.39);
  EXPECT_THAT(Requests(), IsEmpty()) << "each keystroke restarts the wait";
  EXPECT_EQ(field_->leftIcon(), OmniField::kLeftIconSearch) << "a word reads as a search";
  sdk_test::advance(0.02);
  EXPECT_THAT(Requests(), ElementsAre("105: -1 0 \"exa\"")) << "one request, with all three letters";

  // The space starts a new wait, so Return comes while a request is pending and has to drop it.
  ASSERT_TRUE(sdk_test::typeText(" "));
  ASSERT_TRUE(header_->hasPendingQuery());
  ASSERT_TRUE(sdk_test::pressReturn());
  EXPECT_THAT(root_->searches, ElementsAre("exa ")) << "the untrimmed text reaches the root";
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_FALSE(bar_->isEditMode());
  EXPECT_EQ(field_->query(), "exa ");
  EXPECT_TRUE(field_->isAnimating()) << "the end animation";
  // One second is longer than both the 0.4-second wait and the end animation, so a request that
  // survived Return would show up in the list by now.
  sdk_test::advance(1.0);
  EXPECT_THAT(Requests(), ElementsAre("105: -1 0 \"exa\"")) << "no request follows Return";
  EXPECT_FALSE(field_->isAnimating());
  EXPECT_EQ(field_->text(), "exa ");
}

// The replaced gSearch gives the same address and body to both actions, so the only difference the
// root can see is the method: the GET is recorded with "-" in place of a body, the POST with the
// body itself.
TEST_F(OmniFieldHeaderTest, TheSuggestionTheProgramOpensReachesTheRootWithItsBody) {
  search_test::gSearch = [](int32_t, const std::string&) {
    return search_test::Search{2, "https://s.test/post", "q=1&r=2"};
  };
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("exa"));
  sdk_test::advance(0.45);
  ASSERT_THAT(Requests(), ElementsAre("105: -1 0 \"exa\""));
  Run(search_test::kActionGET);
  Run(search_test::kActionPOST);
  EXPECT_THAT(root_->opens, ElementsAre("https://s.test/post", "https://s.test/post"));
  EXPECT_THAT(root_->openBodies, ElementsAre("-", "q=1&r=2")) << "a POST keeps its body";
}

// Typed without a scheme, the text becomes an http address. At rest the field then shows the host
// alone, and the path stays in url().
TEST_F(OmniFieldHeaderTest, AnAddressEndsInItsShortForm) {
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("news.example.org/today"));
  ASSERT_TRUE(sdk_test::pressReturn());
  sdk_test::advance(0.35);
  EXPECT_EQ(field_->url().absoluteString(), "http://news.example.org/today");
  EXPECT_EQ(field_->text(), "news.example.org");
  EXPECT_EQ(field_->textAlignment(), sdk::TextAlignment::Center) << "centred at rest on the phone";
}

// The row hands over words, a bare scheme, an address and a script alike as plain text and sorts
// none of them out itself; even the outer spaces stay.
TEST_F(OmniFieldHeaderTest, ReturnHandsAnyTextUntrimmedToTheRoot) {
  const char* texts[] = {"word", "tel:", "example.com", "javascript:alert(1)", "  spaced  "};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    BeginEditing();
    field_->setText(text);
    ASSERT_TRUE(sdk_test::pressReturn());
    // The end animation must be over before the next pass, since the field refuses to become first
    // responder while it animates.
    sdk_test::advance(0.35);
  }
  EXPECT_THAT(root_->searches, ElementsAre("word", "tel:", "example.com", "javascript:alert(1)", "  spaced  "));
}

// Typing "ab" starts a wait. When the text turns into spaces, that wait must be cancelled and not
// merely left to run, or the list would be asked although nothing is left to look up.
TEST_F(OmniFieldHeaderTest, SpacesOnlyDropTheWaitingRequest) {
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("ab"));
  EXPECT_TRUE(header_->hasPendingQuery());
  field_->setText("   ");
  // Setting the text from code sends no editing event, as in UIKit, so the test sends the one that
  // typing would have caused.
  field_->sendActionsForControlEvents(sdk::ControlEventEditingChanged);
  EXPECT_FALSE(header_->hasPendingQuery()) << "spaces only: nothing to wait for";
  sdk_test::advance(1.0);
  EXPECT_THAT(Requests(), IsEmpty());
}

TEST_F(OmniFieldHeaderTest, ALongPasteAsksTheListAboutItsBeginningOnly) {
  BeginEditing();
  // A character of two UTF-16 units across the cut goes with the rest.
  const std::string kept(OmniFieldHeader::kMaxQueryLength - 1, 'a');
  // The letters fill all but one of the allowed units, and the next character needs two. A cut
  // exactly at the limit would split that pair in half, so the query ends one unit short, with the
  // letters alone.
  const std::string text = kept + "\U0001F600" + std::string(400000, 'b');
  sdk::Pasteboard::general().setString(text);
  ASSERT_TRUE(field_->performAction("paste:", nullptr));
  EXPECT_EQ(field_->text(), text) << "the field keeps the whole text";
  sdk_test::advance(OmniFieldHeader::kQueryDelay + 0.01);
  EXPECT_THAT(Requests(), ElementsAre("105: -1 0 \"" + kept + "\""));
  ASSERT_TRUE(sdk_test::pressReturn());
  EXPECT_THAT(root_->searches, ElementsAre(text)) << "Return hands over the whole text";
}

// The text does change in the field, but the row neither starts a wait nor picks a new icon.
TEST_F(OmniFieldHeaderTest, EditingChangesDuringTheAnimationChangeNothing) {
  ASSERT_TRUE(field_->becomeFirstResponder());
  ASSERT_TRUE(field_->isAnimating());
  const int left = field_->leftIcon();
  field_->setText("typed during the animation");
  field_->sendActionsForControlEvents(sdk::ControlEventEditingChanged);
  EXPECT_FALSE(header_->hasPendingQuery());
  EXPECT_EQ(field_->leftIcon(), left);
  // Long enough for the animation and a full wait, which shows that the ignored change is not kept
  // and acted on later.
  sdk_test::advance(1.0);
  EXPECT_THAT(Requests(), IsEmpty());
}

TEST_F(OmniFieldHeaderTest, IconRules) {
  // Icons and padlock are compared as plain numbers. In these cases a page at rest gives right
  // icon 1, a loading one 2 and the start page 0, while the left icon is 0 on pages and 2 on the
  // start page.
  const struct {
    const char* url;
    bool loading;
    int security;
    int left, right, padlock;
    const char* text;
  } cases[] = {
      {"http://www.example.com/path", false, 0, 0, 1, 0, "example.com"},
      {"https://example.com/", true, 1, 0, 2, 1, "example.com"},
      {"https://example.com/", false, 3, 0, 1, 0, "example.com"},  // 3 is no padlock
      {"https://example.com/", false, 2, 0, 1, 2, "example.com"},
      {"zarvo:startpage", false, 1, 2, 0, 0, ""},  // the start page: empty, search icon only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto host = std::make_shared<PageHost>(c.url);
    host->loading = c.loading;
    host->security = c.security;
    // Empties the field first, so that the text checked below comes from this case's page and not
    // from the one before.
    field_->setQuery("");
    header_->browserMetadataDidChange(host);
    EXPECT_EQ(field_->leftIcon(), c.left);
    EXPECT_EQ(field_->rightIcon(), c.right);
    EXPECT_EQ(field_->securityState(), c.padlock);
    EXPECT_EQ(field_->text(), c.text);
  }
  header_->browserMetadataDidChange(nullptr);
  EXPECT_EQ(field_->rightIcon(), OmniField::kRightIconNone) << "no page, no reload";
}

TEST_F(OmniFieldHeaderTest, TheRightIconStopsOrReloadsThePage) {
  host_->loading = true;
  // The row is told again after each change of loading, so that it can pick up the page's new
  // state before the icon is tapped.
  header_->browserMetadataDidChange(host_);
  field_->onRightIconTapped();
  host_->loading = false;
  header_->browserMetadataDidChange(host_);
  field_->onRightIconTapped();
  EXPECT_THAT(host_->callsStartingWith("stop"), ElementsAre("stop"));
  EXPECT_THAT(host_->callsStartingWith("reload"), ElementsAre("reload"));
  field_->onLeftIconTapped();
  EXPECT_FALSE(field_->isFirstResponder()) << "no left icon on the phone's page: no editing";
}

// The row is the process's and outlives the tabs: the page it shows is not kept alive by
// it, and once the page is gone its right icon does nothing.
TEST_F(OmniFieldHeaderTest, TheRowDoesNotKeepThePageItShows) {
  // This local pointer is the only owner the test knows of, so once it is reset the weak pointer
  // can stay alive only if the row keeps the page.
  auto host = std::make_shared<PageHost>("http://gone.example/");
  header_->browserMetadataDidChange(host);
  ASSERT_EQ(header_->activeBrowser(), host);
  std::weak_ptr<PageHost> weak = host;
  host.reset();
  EXPECT_TRUE(weak.expired()) << "the row holds the page's host";
  EXPECT_EQ(header_->activeBrowser(), nullptr);
  // There is no result to check: the call itself must get through with no page behind the icon.
  field_->onRightIconTapped();
}

// The new page's address would otherwise replace what the user is typing. The left icon goes on
// following the typed words and not the page.
TEST_F(OmniFieldHeaderTest, MetadataWhileEditingKeepsTheTypedText) {
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("my words"));
  header_->browserMetadataDidChange(std::make_shared<PageHost>("http://other.example/"));
  EXPECT_EQ(field_->text(), "my words");
  EXPECT_EQ(field_->leftIcon(), OmniField::kLeftIconSearch);
}

// The flag decides how a completion ends. With false the text goes into the field and editing
// continues, with the same 0.4-second wait as after a keystroke; with true the address is taken
// over and editing ends.
TEST_F(OmniFieldHeaderTest, Completions) {
  BeginEditing();
  header_->hideKeyboard();
  EXPECT_TRUE(field_->isKeyboardMinimized());
  header_->showCompletion("example.org/more", false);
  EXPECT_EQ(field_->text(), "example.org/more");
  EXPECT_FALSE(field_->isKeyboardMinimized()) << "the keyboard comes back for more typing";
  EXPECT_TRUE(header_->hasPendingQuery());
  sdk_test::advance(0.41);
  EXPECT_THAT(Requests(), ElementsAre("105: -1 0 \"example.org/more\""));

  header_->showCompletion("https://chosen.example/", true);
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_EQ(field_->url().absoluteString(), "https://chosen.example/");
  EXPECT_FALSE(bar_->isEditMode());
  // Opening is a separate step. The root has exactly one open after this call, so showCompletion
  // with true did not open the page by itself.
  header_->openSuggestionURL(sdk::URL::URLWithString("https://chosen.example/"));
  EXPECT_THAT(root_->opens, ElementsAre("https://chosen.example/"));
}

TEST_F(OmniFieldHeaderTest, ACancelTapEndsEditing) {
  BeginEditing();
  header_->suggestionCancelAreaTapped();
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_FALSE(bar_->isEditMode());
  EXPECT_FALSE(field_->isCaretHidden());
  header_->forceEndEditing();  // not editing: nothing
  EXPECT_FALSE(bar_->isEditMode());
}

TEST_F(OmniFieldHeaderTest, TheBarReachesItsField) {
  EXPECT_TRUE(bar_->isOmniFieldActive());
  EXPECT_FALSE(bar_->isEditing());
  bar_->beginEditing();
  EXPECT_TRUE(bar_->isEditing());
  EXPECT_TRUE(bar_->isEditMode());
  // Lets the begin animation end before editing is broken off; the same wait further down does so
  // for the end animation, before the field is hit-tested.
  sdk_test::advance(0.35);
  bar_->forceEndEditing();
  EXPECT_FALSE(bar_->isEditing());
  EXPECT_FALSE(bar_->isEditMode());
  sdk_test::advance(0.35);
  // A tap on the field, given first to the field by the bar.
  sdk::View* hit = bar_->hitTest(bar_->convertPointFromView(FieldCentre(), nullptr), nullptr);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->isDescendantOfView(field_.get()));
}

// Keeps bare pointers for comparison only; the buttons belong to the row.
class RecordingToolbarDelegate : public ToolbarDelegate {
 public:
  void toolbarDidTapButton(Toolbar*, sdk::Button* button) override { taps.push_back(button); }
  void toolbarDidLongPressButton(Toolbar*, sdk::View* button) override { presses.push_back(button); }
  std::vector<sdk::View*> taps, presses;
};

// Replaces SetUp without calling the phone's, which would build a second scene. Everything else,
// TearDown included, is shared.
class OmniFieldHeaderTabletTest : public OmniFieldHeaderTest {
 protected:
  void SetUp() override { SetUpScene(true); }
};

TEST_F(OmniFieldHeaderTabletTest, TheRowGrowsWhileEditingAndItsButtonsStepAside) {
  // The cast succeeds only if instance() made the tablet's row, which is why the fixture sets up
  // the device before it fetches the row.
  auto* tablet = dynamic_cast<OmniFieldHeader_iPad*>(header_.get());
  ASSERT_TRUE(tablet);
  EXPECT_EQ(header_->frame().size.height, 34);
  // Remembered before editing, because the field has to return to exactly this place afterwards.
  const sdk::CGFloat restingX = field_->frame().origin.x;
  EXPECT_GT(restingX, 0) << "back and forward on the left";
  EXPECT_EQ(field_->leftIcon(), OmniField::kLeftIconGlobe) << "the tablet shows the globe on a page";

  ASSERT_TRUE(field_->becomeFirstResponder());
  sdk_test::advance(0.45);
  EXPECT_EQ(header_->bounds().size.height, 40);
  EXPECT_EQ(field_->frame().size.height, 40);
  EXPECT_EQ(field_->frame().origin.x, 0) << "the buttons lie outside the row";
  // A right edge at or below 0 means that the whole button lies to the left of the row, not just
  // part of it.
  for (const auto& button : tablet->leftButtons()) EXPECT_LE(sdk::CGRectGetMaxX(button->frame()), 0);

  header_->forceEndEditing();
  sdk_test::advance(0.45);
  EXPECT_EQ(header_->bounds().size.height, 34);
  EXPECT_EQ(field_->frame().origin.x, restingX);
  EXPECT_FALSE(bar_->isEditMode());
}

TEST_F(OmniFieldHeaderTabletTest, ButtonsReportTapsAndALongPressOnce) {
  auto* tablet = dynamic_cast<OmniFieldHeader_iPad*>(header_.get());
  ASSERT_TRUE(tablet);
  auto delegate = std::make_shared<RecordingToolbarDelegate>();
  tablet->setToolbarDelegate(delegate);
  auto back = tablet->buttons()[0];
  const sdk::CGPoint centre = back->convertPointToView(
      sdk::CGPointMake(back->bounds().size.width / 2, back->bounds().size.height / 2), nullptr);
  // Held for two seconds, the press must still be reported only once. The tap list checked below
  // holds a single entry, so letting go after the long press did not count as a tap as well.
  sdk_test::longPress(centre, 2.0);
  EXPECT_THAT(delegate->presses, ElementsAre(back.get())) << "once, when the press begins";
  sdk_test::tap(centre);
  EXPECT_THAT(delegate->taps, ElementsAre(back.get()));
}

}  // namespace
