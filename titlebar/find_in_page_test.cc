// Find in page: the search delays on the virtual clock, the counter, Return, stepping and
// closing over a recording page, the phone's accessory bar and the tablet's row; and the
// keyboard accessory bar's arithmetic, its following of the field's keyboard and its
// hiding.
#include "titlebar/addressfield/find_in_page.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/addressfield/input_accessory_view.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Runs the find row inside a real title bar over a recording page, and then the keyboard accessory
// bar by itself. Typing in the field schedules a search on the virtual clock; when it fires, the
// header calls the page, and the page's count and index come back into the field's counter and the
// step buttons. The tests therefore type, advance the clock, and compare the recorded page calls
// and the counter. The accessory bar is a shared instance, so the fixture resets it before and
// after each test to keep one test's field and delegate out of the next.
class PageHost : public tabs_testing::RecordingContentHost {
 public:
  PageHost() : RecordingContentHost(false, false) { currentURL = sdk::URL::URLWithString("http://example.com/"); }
};

// A missing colour gives false instead of a crash, so the expectation fails with a message.
bool SameColor(const std::shared_ptr<sdk::Color>& color, uint32_t rgb) {
  return color && color->isEqual(*zarvo::colorWithRGB(rgb));
}

// A title bar showing a page, switched to find in page with its real row.
class FindInPageTest : public testing::Test {
 protected:
  // Takes the device form as a parameter so that the tablet fixture can reuse the whole setup
  // through its own SetUp.
  void SetUpScene(bool tablet) {
    FindInPageInputAccessoryView::resetForTesting();
    scene_ = std::make_unique<titlebar_test::TitleBarScene>(tablet);
    bar_ = scene_->makeBar();
    host_ = std::make_shared<PageHost>();
    bar_->setActiveBrowser(host_);
    // The page's layout is set before the find layout because the closing tests expect the bar to
    // show it again.
    bar_->setLayout(TitleBar::webPageLayout(), false);
    bar_->setLayout(TitleBar::findInPageLayout(), false);
    header_ = std::dynamic_pointer_cast<FindInPageHeader>(bar_->textFieldHeader());
    // On failure this returns with field_ still null, and the test body is skipped because the
    // failure happened in SetUp.
    ASSERT_TRUE(header_) << "the bar holds the real row";
    header_->browserMetadataDidChange(host_);
    field_ = header_->findInPageField();
    bar_->layoutIfNeeded();
  }
  void SetUp() override { SetUpScene(false); }
  void TearDown() override {
    // TearDown also runs after a failed setup, when there may be no field.
    if (field_) field_->resignFirstResponder();
    sdk_test::finishAllAnimations();
    field_.reset();
    header_.reset();
    bar_.reset();
    // The scene goes after the field, header and bar that were built on it, and the shared
    // accessory bar is reset once the fixture's own references are gone.
    scene_.reset();
    FindInPageInputAccessoryView::resetForTesting();
  }

  void BeginEditing() {
    bar_->beginEditing();
    ASSERT_TRUE(field_->isFirstResponder());
    // Starting to edit may itself call the page; clearing here lets the tests expect exact lists
    // of later calls.
    host_->calls.clear();
  }
  // The page's find calls since the last clear.
  std::vector<std::string> Finds() const { return host_->callsStartingWith("find"); }
  FindInPageToolbar* Toolbar() const { return header_->findInPageToolbar(); }
  // Returns an empty string unless the label is really the field's right view, so an expected text
  // also proves that the counter is on show.
  std::string Counter() const { return field_->rightView() == field_->hitsLabel() ? field_->hitsLabel()->text() : ""; }

  std::unique_ptr<titlebar_test::TitleBarScene> scene_;
  std::shared_ptr<TitleBar> bar_;
  std::shared_ptr<PageHost> host_;
  std::shared_ptr<FindInPageHeader> header_;
  std::shared_ptr<FindInPageField> field_;
};

// Brackets each due time from both sides. For "a", nothing may be sent at 0.662 s and the search
// must have gone out by 0.672 s. The last query is one character in two bytes and waits 0.667 s
// like "a", so the length is counted in characters and not in bytes.
TEST_F(FindInPageTest, TheDelayFollowsTheQueryLengthAndRestartsOnEveryChange) {
  BeginEditing();
  const struct {
    const char* query;
    double delay;
  } cases[] = {{"a", 0.667}, {"ab", 0.5}, {"abc", 0.45}, {"abcd", 0.4}, {"abcdefgh", 0.4}, {"\xc3\xa9", 0.667}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Emptying the field makes every case a fresh query of its own length instead of an addition
    // to the last one.
    field_->setText("");
    ASSERT_TRUE(sdk_test::typeText(c.query));
    // Typing over an emptied field may already have called the page; only what the clock brings is
    // of interest.
    host_->calls.clear();
    sdk_test::advance(c.delay - 0.005);
    EXPECT_THAT(Finds(), IsEmpty());
    sdk_test::advance(0.01);
    EXPECT_THAT(Finds(), ElementsAre(std::string("findInPage ") + c.query + " 50", "findInPageCount"));
    EXPECT_FALSE(header_->hasPendingSearch());
  }

  // One character, then a second 0.3 s later: the wait starts again with the two-character
  // delay, and one search of both follows.
  field_->setText("");
  ASSERT_TRUE(sdk_test::typeText("x"));
  sdk_test::advance(0.3);
  ASSERT_TRUE(sdk_test::typeText("y"));
  host_->calls.clear();
  // 0.3 + 0.495 is 0.795 s after the first character, so a search still timed from it would
  // already have fired. The new wait ends 0.5 s after the second one.
  sdk_test::advance(0.495);
  EXPECT_THAT(Finds(), IsEmpty()) << "0.667 s after the first character is past: restarted";
  sdk_test::advance(0.01);
  EXPECT_THAT(Finds(), ElementsAre("findInPage xy 50", "findInPageCount"));
}

TEST_F(FindInPageTest, DeletingToEmptyClearsAtOnce) {
  host_->findCount = 3;
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("ab"));
  // Past the 0.5 s of a two-character query, so the count has arrived and the step buttons are
  // enabled before anything is deleted.
  sdk_test::advance(0.6);
  ASSERT_EQ(field_->totalHits(), 3);
  host_->calls.clear();
  ASSERT_TRUE(Toolbar()->findInPageNextButton()->isEnabled());
  // The first deletion leaves "a", a query with its own delay; the second must drop any search
  // waiting for it.
  ASSERT_TRUE(sdk_test::deleteBackward());
  ASSERT_TRUE(sdk_test::deleteBackward());
  EXPECT_THAT(Finds(), ElementsAre("findInPageClear")) << "at once, no search";
  EXPECT_FALSE(header_->hasPendingSearch());
  EXPECT_EQ(field_->totalHits(), 0);
  EXPECT_FALSE(Toolbar()->findInPagePreviousButton()->isEnabled());
  EXPECT_FALSE(Toolbar()->findInPageNextButton()->isEnabled());
  EXPECT_EQ(field_->rightView(), nullptr) << "the counter is gone";
  // Longer than the longest delay, 0.667 s, so a search still waiting would show up in the list.
  sdk_test::advance(1.0);
  EXPECT_THAT(Finds(), ElementsAre("findInPageClear"));
}

TEST_F(FindInPageTest, TheCounterShowsWhatThePageReports) {
  // The page's count is not shown as it comes. -1 becomes a total of -50, whose sign adds the plus
  // in "1/50+", and -7 is treated like no match. A single match leaves the step buttons off, since
  // there is nowhere to step to.
  const struct {
    int count;
    int total;
    const char* text;
    uint32_t color;
    bool steps;
  } cases[] = {
      {1, 1, "1/1", 0x999999, false}, {2, 2, "1/2", 0x999999, true},   {-1, -50, "1/50+", 0x999999, true},
      {0, 0, "0/0", 0xFF4343, false}, {-7, 0, "0/0", 0xFF4343, false},
  };
  BeginEditing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    host_->findCount = c.count;
    field_->setText("");
    ASSERT_TRUE(sdk_test::typeText("word"));
    // Just past the 0.4 s of a four-character query.
    sdk_test::advance(0.41);
    EXPECT_EQ(field_->totalHits(), c.total);
    EXPECT_EQ(Counter(), c.text);
    EXPECT_TRUE(SameColor(field_->hitsLabel()->textColor(), c.color));
    EXPECT_EQ(Toolbar()->findInPagePreviousButton()->isEnabled(), c.steps);
    EXPECT_EQ(Toolbar()->findInPageNextButton()->isEnabled(), c.steps);
    EXPECT_EQ(field_->accessibilityLabel(), std::string("word\n") + c.text);
  }

  // The current match is kept between 0 and the total.
  field_->setTotalHits(3);
  field_->setCurrentHit(7);
  EXPECT_EQ(Counter(), "3/3");
  field_->setCurrentHit(-2);
  EXPECT_EQ(Counter(), "0/3");
  field_->setTotalHits(-50);
  field_->setCurrentHit(60);
  EXPECT_EQ(Counter(), "50/50+");
}

// Two numbers are put in, in order or by position, whatever integer or object specifier asks for
// them. A specifier with no number left stays as text: after 2 and 9 are used, "%d %s %n" comes
// out unchanged. "%3$d" names a third number that does not exist, so it is kept and uses up
// neither of the two.
TEST_F(FindInPageTest, TheCountFormatTakesOnlyTwoIntegers) {
  const struct {
    const char* format;
    const char* text;
  } cases[] = {
      {"%d of %d", "2 of 9"},       {"%2$d: %1$d", "9: 2"},      {"%@/%@", "2/9"},
      {"%ld of %ld", "2 of 9"},     {"100%% %d %d", "100% 2 9"}, {"%d %d %d %s %n", "2 9 %d %s %n"},
      {"trailing %", "trailing %"}, {"%3$d %d", "%3$d 2"},       {"no numbers", "no numbers"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindInPageField::formatCount(c.format, 2, 9), c.text) << c.format;
}

TEST_F(FindInPageTest, ReturnMinimizesTheKeyboardOnlyWithMatches) {
  BeginEditing();
  sdk_test::pressReturn();
  EXPECT_FALSE(field_->isKeyboardMinimized()) << "nothing pending, no matches: the keyboard stays";
  EXPECT_TRUE(field_->isFirstResponder());

  // -1 belongs with the matches: only a count of 0 keeps the full keyboard up.
  for (int count : {0, -1, 4}) {
    SCOPED_TRACE(count);
    host_->findCount = count;
    // An earlier round may have left the keyboard minimized, which would hide a Return that did
    // nothing.
    field_->setKeyboardMinimized(false);
    field_->setText("");
    ASSERT_TRUE(sdk_test::typeText("abc"));
    host_->calls.clear();
    // No time has passed since typing, so the search below can only come from Return, not from the
    // 0.45 s delay.
    sdk_test::pressReturn();
    EXPECT_THAT(Finds(), ElementsAre("findInPage abc 50", "findInPageCount")) << "searched at once";
    EXPECT_FALSE(header_->hasPendingSearch());
    EXPECT_EQ(field_->isKeyboardMinimized(), count != 0);
    EXPECT_TRUE(field_->isFirstResponder()) << "Return never ends the editing";
    // Return has to use up the pending search; otherwise it would run again within this second.
    sdk_test::advance(1.0);
    EXPECT_THAT(Finds(), ElementsAre("findInPage abc 50", "findInPageCount")) << "no second search";
  }
}

// The page answers later: the counter and the steps follow the page's answers when they
// come, and an answer to a search the user has since cleared changes nothing.
TEST_F(FindInPageTest, TheCounterFollowsThePagesAnswersWhenTheyCome) {
  host_->findCount = 4;
  // The page records the calls but keeps its answers until answerHeldFinds, so the state between
  // question and answer can be checked.
  host_->holdFindAnswers = true;
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("ab"));
  sdk_test::advance(0.6);
  EXPECT_THAT(Finds(), ElementsAre("findInPage ab 50", "findInPageCount"));
  EXPECT_EQ(field_->totalHits(), 0) << "nothing counted before the page answers";
  host_->answerHeldFinds();
  EXPECT_EQ(field_->totalHits(), 4);
  EXPECT_TRUE(Toolbar()->findInPageNextButton()->isEnabled());

  // The page's index counts from 0 and the counter from 1, so 2 is shown as "3/4" once the answer
  // is in.
  host_->findIndex = 2;
  header_->toolbarDidTapButton(Toolbar(), Toolbar()->findInPageNextButton());
  EXPECT_EQ(Counter(), "1/4") << "the step shows once the page has focused the match";
  host_->answerHeldFinds();
  EXPECT_EQ(Counter(), "3/4");

  // A search answered after the field was emptied: the cleared counter stays.
  host_->findCount = 9;
  // Makes the query "abc", whose search is due after 0.45 s; the 0.5 s below are enough to send
  // it, but its answer is still held.
  ASSERT_TRUE(sdk_test::typeText("c"));
  sdk_test::advance(0.5);
  EXPECT_THAT(Finds(), testing::Contains("findInPage abc 50"));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(sdk_test::deleteBackward());
  // The held answer would report 9 matches for a query that is no longer in the field. Taking it
  // over would bring back a count and the step buttons for an empty search.
  host_->answerHeldFinds();
  EXPECT_EQ(field_->totalHits(), 0) << "the late answer of a cleared search";
  EXPECT_FALSE(Toolbar()->findInPageNextButton()->isEnabled());
}

TEST_F(FindInPageTest, StepsCloseAndANewSearchOfTheOldQuery) {
  host_->findCount = 5;
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("needle"));
  sdk_test::advance(0.41);
  host_->findIndex = 2;
  host_->calls.clear();
  // Calls the header's delegate method directly, so what is tested is its answer to a tap and not
  // the way the touch reaches the button.
  header_->toolbarDidTapButton(Toolbar(), Toolbar()->findInPageNextButton());
  EXPECT_THAT(Finds(), ElementsAre("findInPageNext", "findInPageCount"));
  EXPECT_EQ(Counter(), "3/5");
  EXPECT_TRUE(field_->isKeyboardMinimized()) << "the page shows";
  host_->findIndex = 1;
  header_->toolbarDidTapButton(Toolbar(), Toolbar()->findInPagePreviousButton());
  EXPECT_EQ(Counter(), "2/5");

  // Done: editing ends, the highlights go, the bar shows the page's layout again.
  host_->calls.clear();
  header_->toolbarDidTapButton(Toolbar(), Toolbar()->findInPageStopButton());
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_FALSE(field_->isSearchMode());
  EXPECT_THAT(Finds(), ElementsAre("findInPageClear"));
  EXPECT_EQ(bar_->layout(), TitleBar::webPageLayout());
  EXPECT_EQ(field_->rightViewMode(), sdk::TextFieldViewMode::Never) << "no counter out of search mode";

  // The find command again: the old query is offered as one marked block.
  bar_->setLayout(TitleBar::findInPageLayout(), false);
  bar_->beginEditing();
  ASSERT_TRUE(field_->isFirstResponder());
  EXPECT_EQ(field_->text(), "needle");
  ASSERT_TRUE(field_->markedTextRange());
  // "needle" has six characters, so the marked block covers the whole old query.
  EXPECT_EQ(field_->markedTextRange()->length, 6u);
  EXPECT_TRUE(field_->isCaretHidden()) << "hidden while the block is offered";
  EXPECT_FALSE(field_->isKeyboardMinimized());
  EXPECT_FALSE(field_->isSearchMode());

  // Next before typing: search mode again, the old query scheduled, the keyboard down.
  host_->calls.clear();
  // The step goes to the page at once, and the old query is also scheduled as a new search. That
  // is why the list below has the step and its count first, then the search and its count after
  // 0.4 s.
  header_->toolbarDidTapButton(Toolbar(), Toolbar()->findInPageNextButton());
  EXPECT_TRUE(field_->isSearchMode());
  EXPECT_TRUE(header_->hasPendingSearch());
  EXPECT_TRUE(field_->isKeyboardMinimized());
  sdk_test::advance(0.41);
  EXPECT_THAT(Finds(), ElementsAre("findInPageNext", "findInPageCount", "findInPage needle 50", "findInPageCount"));
}

TEST_F(FindInPageTest, TypingReplacesTheOfferedQuery) {
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("old"));
  // No time has passed since "old" was typed, so the query is kept for the next opening even
  // though its search never ran.
  header_->findInPageStop();
  bar_->setLayout(TitleBar::findInPageLayout(), false);
  bar_->beginEditing();
  host_->calls.clear();
  ASSERT_TRUE(sdk_test::typeText("n"));
  // The marked block is replaced as a whole; "oldn" would mean that the letter was merely added to
  // it.
  EXPECT_EQ(field_->text(), "n");
  EXPECT_TRUE(field_->isSearchMode());
  EXPECT_FALSE(field_->isCaretHidden());
  sdk_test::advance(0.7);
  EXPECT_THAT(Finds(), ElementsAre("findInPage n 50", "findInPageCount"));
}

TEST_F(FindInPageTest, WithoutAPageNothingIsSearched) {
  // Takes the page from the header only; the bar still has its host, so a call that slipped
  // through would be recorded.
  header_->browserMetadataDidChange(nullptr);
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("abc"));
  EXPECT_FALSE(header_->hasPendingSearch());
  // A step without a page must still be harmless and leave the counter at zero.
  header_->findInPageShowNext();
  EXPECT_EQ(Counter(), "0/0");
  sdk_test::advance(1.0);
  // Looks at the whole record, not just the find calls.
  EXPECT_THAT(host_->calls, IsEmpty());
}

TEST_F(FindInPageTest, ThePhoneFieldCarriesTheSharedBar) {
  // The links run both ways: the field carries the bar as its accessory, while the bar follows the
  // field as its target and reports its buttons to the header.
  auto bar = FindInPageInputAccessoryView::instance();
  EXPECT_EQ(field_->inputAccessoryView(), bar);
  EXPECT_EQ(bar->target(), field_);
  EXPECT_EQ(bar->toolbarDelegate(), header_);
  EXPECT_EQ(bar->frame().size.height, 45);
  EXPECT_EQ(bar->buttonSize(), sdk::CGSizeMake(56, 35));
  EXPECT_FALSE(bar->autohideButtons());
  BeginEditing();
  EXPECT_EQ(sdk::Keyboard::shared().shownAccessoryView(), bar.get());
  EXPECT_EQ(header_->headerInsets(), (sdk::EdgeInsets{4, 9, 3, 9}));
  EXPECT_EQ(header_->frame().size.height, 28);
}

// Inherits the tests' helpers and TearDown and changes only the scene's form; the phone tests are
// not run again for it.
class FindInPageTabletTest : public FindInPageTest {
 protected:
  void SetUp() override { SetUpScene(true); }
};

TEST_F(FindInPageTabletTest, TheRowCarriesItsButtons) {
  auto* row = dynamic_cast<FindInPageHeader_iPad*>(header_.get());
  ASSERT_TRUE(row);
  // On the tablet the row itself plays the toolbar's part, so there is no accessory bar above the
  // keyboard.
  EXPECT_EQ(header_->findInPageToolbar(), row);
  EXPECT_EQ(field_->inputAccessoryView(), nullptr);
  EXPECT_EQ(header_->headerInsets(), (sdk::EdgeInsets{9, 9, 9, 9}));
  row->layoutIfNeeded();
  const sdk::CGRect field = field_->frame();
  EXPECT_LT(row->findInPageNextButton()->frame().origin.x, field.origin.x) << "previous and next on the left";
  // The one point taken off allows the button to start right at the field's edge.
  EXPECT_GT(row->findInPageStopButton()->frame().origin.x, field.origin.x + field.size.width - 1) << "Done right";

  host_->findCount = 4;
  host_->findIndex = 3;
  BeginEditing();
  ASSERT_TRUE(sdk_test::typeText("word"));
  sdk_test::advance(0.41);
  // Sends the event through the button itself, which also covers its connection to the row; the
  // phone tests call the header's method directly.
  row->findInPageNextButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(Counter(), "4/4");
  row->findInPageStopButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_EQ(bar_->layout(), TitleBar::webPageLayout());
}

// --- The keyboard accessory bar ---

class Bar : public InputAccessoryView {
 public:
  // The height of 45 matters to the positions below: with buttons 35 high, 10 points remain, so
  // centred means y = 5.
  explicit Bar(sdk::CGFloat width) : InputAccessoryView(sdk::CGRectMake(0, 0, width, 45)) {}
  void didTapButton(sdk::Button* button) override { taps.push_back(button); }
  std::vector<sdk::Button*> taps;
};

class InputAccessoryViewTest : public testing::Test {
 protected:
  titlebar_test::TitleBarScene scene_;
};

// Builds a bar with the wanted number of equal buttons and lays it out at once, so the tests can
// read frames straight away.
std::shared_ptr<Bar> MakeBar(sdk::CGFloat width, size_t buttons, bool autohide = false) {
  auto bar = std::make_shared<Bar>(width);
  std::vector<std::shared_ptr<sdk::Button>> row;
  for (size_t i = 0; i < buttons; i++) row.push_back(bar->buttonWithTitle("b", nullptr, false));
  bar->setButtons(row, autohide);
  bar->layoutIfNeeded();
  return bar;
}

TEST_F(InputAccessoryViewTest, TheRowFitsTheBar) {
  // Two buttons on a phone: the most spacing (2) and the full button size.
  auto bar = MakeBar(320, 2);
  // Measured rather than written down, because the width comes from the button's title; the other
  // expectations are built on it.
  const sdk::CGFloat dismiss = bar->dismissButton()->frame().size.width;
  ASSERT_GT(320 - dismiss - 1, 2 * 40 + 3 * 2) << "the fixture leaves room for both";
  // Centred would be (45 - 35) / 2 = 5, and 3 more gives 8. The row starts 1 point in, and the
  // second button follows at 1 + 40 + 2 = 43.
  EXPECT_EQ(bar->buttons()[0]->frame(), sdk::CGRectMake(1, 8, 40, 35)) << "centred, 3 lower while the keyboard shows";
  EXPECT_EQ(bar->buttons()[1]->frame(), sdk::CGRectMake(43, 8, 40, 35));
  EXPECT_EQ(bar->dismissButton()->frame().origin, sdk::CGPointMake(320 - dismiss - 1, 8));

  // More buttons than fit: no spacing, and each narrower than the button size.
  const size_t n = 12;
  bar = MakeBar(320, n);
  // The space left of the dismiss button is shared evenly and put on whole pixels. Even without a
  // dismiss button, 319 / 12 is under 27 points, well below the full 40.
  const sdk::CGFloat width = zarvo::alignToPixels((320 - dismiss - 1) / n);
  ASSERT_LT(width, 40);
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(bar->buttons()[i]->frame(), sdk::CGRectMake(1 + i * width, 8, width, 35)) << i;
}

TEST_F(InputAccessoryViewTest, TheBarFollowsItsFieldsKeyboard) {
  auto field = std::make_shared<TextField>(sdk::CGRectMake(0, 0, 200, 30));
  auto bar = MakeBar(320, 2, true);
  bar->setTarget(field);
  // The bar is told nothing directly; it has to notice the change on its target.
  field->setKeyboardMinimized(true);
  bar->layoutIfNeeded();
  EXPECT_EQ(bar->buttons()[0]->frame().origin.y, 5) << "3 points up";
  EXPECT_EQ(bar->dismissButton()->frame().origin.y, 5);
  EXPECT_TRUE(bar->buttonsHidden()) << "autohide";
  EXPECT_TRUE(bar->buttons()[1]->isHidden()) << "without animation";
  field->setKeyboardMinimized(false);
  bar->layoutIfNeeded();
  EXPECT_FALSE(bar->buttonsHidden());
  EXPECT_FALSE(bar->buttons()[1]->isHidden());
  EXPECT_EQ(bar->buttons()[0]->frame().origin.y, 8);

  // Another target: the old one is no longer followed.
  auto other = std::make_shared<TextField>(sdk::CGRectMake(0, 0, 200, 30));
  bar->setTarget(other);
  // The field that was let go is minimized while the new target is not, so buttons still on show
  // prove that the bar stopped listening to the old one.
  field->setKeyboardMinimized(true);
  EXPECT_FALSE(bar->buttonsHidden());
  other->setKeyboardMinimized(true);
  EXPECT_TRUE(bar->buttonsHidden());
  bar.reset();
  other->setKeyboardMinimized(false);  // a released bar is no longer called
}

TEST_F(InputAccessoryViewTest, HidingAnimatedSlidesTheRowOut) {
  auto bar = MakeBar(320, 2);
  bar->setButtonsHidden(true, true);
  EXPECT_TRUE(bar->buttonsHidden());
  EXPECT_FALSE(bar->buttons()[0]->isHidden()) << "visible while sliding out";
  // The frames take their final values at once and only the hidden flag waits for the slide. The
  // row, which ended at 83, has moved left by 83, so the second button sits at -40.
  EXPECT_EQ(bar->buttons()[1]->frame().origin.x + 40, 0) << "the row ends at the bar's left edge";
  sdk_test::advance(0.1);
  EXPECT_FALSE(bar->buttons()[0]->isHidden());
  // Together with the 0.1 s above this makes 0.25 s, by which time the slide is over and the
  // buttons may be hidden.
  sdk_test::advance(0.15);
  EXPECT_TRUE(bar->buttons()[0]->isHidden()) << "hidden once out";

  bar->setButtonsHidden(false, true);
  EXPECT_FALSE(bar->buttons()[0]->isHidden()) << "visible before sliding in";
  EXPECT_EQ(bar->buttons()[0]->frame().origin.x, 1);
  bar->setButtonsHidden(true, true);
  bar->setButtonsHidden(false, true);  // shown again during the slide
  // Runs past the end of the first slide, whose completion would hide the buttons if it did not
  // look at the current state.
  sdk_test::advance(0.3);
  EXPECT_FALSE(bar->buttons()[0]->isHidden()) << "the late completion leaves shown buttons alone";

  // Hidden behind the bar's back as a probe: if the call below did any work, it would show this
  // button again.
  bar->buttons()[0]->setHidden(true);
  bar->setButtonsHidden(false);
  EXPECT_TRUE(bar->buttons()[0]->isHidden()) << "the same value again does nothing";

  bar->setDismissButtonHidden(true);
  bar->layoutIfNeeded();
  // The bar is 320 wide, so x = 320 puts the dismiss button wholly outside it, ready to slide
  // back.
  EXPECT_EQ(bar->dismissButton()->frame().origin.x, 320) << "just off the right edge";
  EXPECT_TRUE(bar->dismissButton()->isHidden());
}

TEST_F(InputAccessoryViewTest, EveryButtonReportsItsTap) {
  auto bar = MakeBar(320, 2);
  bar->buttons()[1]->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  bar->dismissButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  // The dismiss button goes through the same didTapButton as the row, and the list keeps the order
  // of the taps.
  EXPECT_THAT(bar->taps, ElementsAre(bar->buttons()[1].get(), bar->dismissButton().get()));
  bar->setDismissTitle("A longer title");
  // A longer title must not change the height, on which the row's vertical centring depends.
  EXPECT_EQ(bar->dismissButton()->frame().size.height, 35);
  EXPECT_EQ(bar->dismissTitle(), "A longer title");
}

}  // namespace
