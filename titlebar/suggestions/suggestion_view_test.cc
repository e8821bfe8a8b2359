// The suggestion list against a program playing the program's list: batches of row
// changes mirrored in the table, the fades, choosing a row and its arrow, the cells, the
// program's actions and the glass over a loading page.
#include "titlebar/suggestions/suggestion_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/label.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/addressfield/search_engine.h"
#include "titlebar/addressfield/testing/search_program.h"
#include "titlebar/rows/testing/fake_title_bar_root.h"

namespace {

using search_test::gEchoes;
using search_test::gRows;
using search_test::Row;
using testing::ElementsAre;
using E = SuggestionRowModel::Event;

// The address field: each call becomes an echo line, so that its order among the
// program's calls shows.
class RecordingDelegate : public SuggestionDelegate {
 public:
  void showCompletion(const std::string& completion, bool endEditing) override {
    gEchoes.push_back("show " + completion + " " + std::to_string(endEditing));
  }
  void suggestionCancelAreaTapped() override { gEchoes.push_back("cancel"); }
  void openSuggestionURL(const sdk::URL& url) override {
    gEchoes.push_back("open " + url.absoluteString() + " " + zarvo::postData(url).value_or("-"));
  }
  void hideKeyboard() override { gEchoes.push_back("hide"); }
};

class ProgressHost : public tabs_testing::RecordingContentHost {
 public:
  ProgressHost() : RecordingContentHost(false, false) {}
  float progress() const override { return value; }
  float value = 0;
};

class SuggestionViewTest : public search_test::SearchProgramTest {
 protected:
  void SetUp() override {
    SearchProgramTest::SetUp();
    if (HasFatalFailure()) return;
    SearchEngineProvider::resetForTesting();
    scene_ = std::make_unique<sdk_test::TestScene>();
    root_ = std::make_shared<titlebar_test::FakeTitleBarRoot>();
    root_->bounds = scene_->window()->bounds();
    host_ = std::make_shared<ProgressHost>();
    root_->foreground = host_;
    view_ = SuggestionView::create(root_);
    delegate_ = std::make_shared<RecordingDelegate>();
    view_->setSuggestionDelegate(delegate_);
    // The program reports to the listener of the last request.
    view_->updateWith("q");
    gEchoes.clear();
  }
  void TearDown() override {
    sdk_test::finishAllAnimations();
    view_.reset();
    root_.reset();
    scene_.reset();
    SearchEngineProvider::resetForTesting();
    SearchProgramTest::TearDown();
  }

  // Opens the list in the window, as the root view does with its overlay.
  void OpenInWindow() {
    view_->open();
    ASSERT_EQ(root_->overlay, view_);
    scene_->window()->addSubview(view_);
    view_->layoutIfNeeded();
  }
  // One batch of the program: the rows it then has, and the changes it reports.
  void Batch(std::vector<Row> rows, const std::vector<std::tuple<E, int, int>>& changes) {
    gRows = std::move(rows);
    Run(search_test::kBeginUpdates);
    for (const auto& [event, first, last] : changes) Run(search_test::kRows, {int32_t(event), first, last});
    Run(search_test::kEndUpdates);
  }
  // The titles the table shows, top to bottom.
  std::vector<std::string> Titles() {
    view_->tableView()->layoutIfNeeded();
    std::vector<std::string> titles;
    for (sdk::TableViewCell* cell : view_->tableView()->visibleCells()) {
      auto* row = static_cast<SuggestionCell*>(cell);
      std::string title;
      for (const std::string& part : row->titleFragments()) title += part;
      titles.push_back(title);
    }
    return titles;
  }
  static Row R(const std::string& title, int source = 6) { return {source, {"", title}, {}, "c-" + title}; }
  double ShownAlpha() const { return view_->resultsView()->layer()->presentationLayer()->opacity(); }
  void Progress(float value, const char* name = ZARVO_kNotificationPageLoadProgress) {
    host_->value = value;
    Notification::postNotification(name, sdk::Value::withObject<TabContentHost>(host_));
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<titlebar_test::FakeTitleBarRoot> root_;
  std::shared_ptr<ProgressHost> host_;
  std::shared_ptr<SuggestionView> view_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(SuggestionViewTest, BatchesOfTheProgramAreMirroredRowForRow) {
  OpenInWindow();
  Batch({R("a"), R("b"), R("c")}, {{E::kInserted, 0, 2}});
  EXPECT_EQ(view_->suggestionCount(), 3u);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c"}));

  // A removal of rows 0-1 before an update of row 0: the update is of the third row.
  gRows = {R("a"), R("b"), R("c"), R("d")};
  Batch({R("a"), R("b"), R("c"), R("d")}, {{E::kInserted, 3, 3}});
  Batch({R("c2"), R("d")}, {{E::kRemoved, 0, 1}, {E::kUpdated, 0, 0}});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"c2", "d"}));
  // An insertion before a removal of a later row, then of an earlier one.
  Batch({R("n"), R("c2"), R("d"), R("e")}, {{E::kInserted, 3, 3}, {E::kInserted, 0, 0}});
  Batch({R("c2"), R("x"), R("e")}, {{E::kInserted, 2, 2}, {E::kRemoved, 0, 0}, {E::kRemoved, 2, 2}});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"c2", "x", "e"}));
  EXPECT_EQ(view_->tableView()->numberOfRowsInSection(0), 3);
  // A program that removes more than there is: the table is made anew from its rows.
  Batch({R("e")}, {{E::kRemoved, 0, 1}, {E::kRemoved, 1, 5}});
  EXPECT_EQ(view_->suggestionCount(), 1u);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"e"}));
  // A change outside a batch is a batch of its own.
  gRows = {R("e"), R("f")};
  Run(search_test::kRows, {int32_t(E::kInserted), 1, 1});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"e", "f"}));
}

// The list lies under the title bar and over the keyboard: its first row shows right
// below the bar, however the bar's height and the keyboard's change while the list rests
// at its top; a list the user scrolled keeps the offset the user gave it.
TEST_F(SuggestionViewTest, TheFirstRowShowsBelowTheTitleBar) {
  root_->suggestionInsets = {52, 0, 216, 0};
  OpenInWindow();
  Batch({R("history"), R("search", 5)}, {{E::kInserted, 0, 1}});
  auto firstRowTop = [&] {
    view_->layoutIfNeeded();
    view_->tableView()->layoutIfNeeded();
    sdk::CGRect row = view_->tableView()->rectForRowAtIndexPath(sdk::IndexPath(0, 0));
    return view_->tableView()->convertRectToView(row, view_.get()).origin.y;
  };
  EXPECT_EQ(firstRowTop(), 52);

  struct Case {
    const char* change;
    sdk::EdgeInsets insets;
    double top;
  };
  const Case cases[] = {
      {"the keyboard goes", {52, 0, 0, 0}, 52},
      {"the bar grows", {96, 0, 0, 0}, 96},
      {"the bar shrinks", {20, 0, 216, 0}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    root_->suggestionInsets = c.insets;
    view_->setNeedsLayout();
    EXPECT_EQ(firstRowTop(), c.top);
  }

  // Scrolled by the user: a row's height into the list.
  view_->tableView()->setContentOffset({0, -20 + SuggestionView::rowHeight()});
  root_->suggestionInsets = {52, 0, 216, 0};
  view_->setNeedsLayout();
  EXPECT_EQ(firstRowTop(), 20 - SuggestionView::rowHeight());
}

TEST_F(SuggestionViewTest, ResultsFadeInAndOutOnTheClock) {
  OpenInWindow();
  EXPECT_EQ(view_->resultsView()->alpha(), 0);
  Batch({R("a"), R("b"), R("c")}, {{E::kInserted, 0, 2}});
  EXPECT_EQ(view_->resultsView()->alpha(), 1);
  sdk_test::advance(0.15);
  EXPECT_NEAR(ShownAlpha(), 0.5, 0.05);
  sdk_test::advance(0.2);
  EXPECT_EQ(ShownAlpha(), 1);
  // A batch that ends with no rows fades the results out over a second.
  Batch({}, {{E::kRemoved, 0, 2}});
  sdk_test::advance(0.5);
  EXPECT_NEAR(ShownAlpha(), 0.5, 0.05);
  sdk_test::advance(0.6);
  EXPECT_EQ(ShownAlpha(), 0);
  // Clearing with no rows asks the program for nothing.
  gEchoes.clear();
  view_->clearSuggestions();
  EXPECT_TRUE(gEchoes.empty());
}

TEST_F(SuggestionViewTest, ARequestNamesTheDefaultEngineAndTheBarsPrivateState) {
  search_test::gEngines = {{4, {"Finder", "https://f.test/?q=%s", ""}}};
  search_test::gDefault = 4;
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
  Run(search_test::kLoaded, {1});
  Run(search_test::kAdded, {4, -1});
  Run(search_test::kChangedDefault, {-1, 4});
  gEchoes.clear();
  view_->updateWith("fin");
  EXPECT_EQ(view_->usedEngineID(), 4);
  EXPECT_EQ(view_->usedEngineName(), "Finder");
  // A search row shows the engine's name after its title.
  OpenInWindow();
  Batch({R("fin", SuggestionCell::kSearchEngine)}, {{E::kInserted, 0, 0}});
  view_->tableView()->layoutIfNeeded();
  auto* cell = static_cast<SuggestionCell*>(view_->tableView()->visibleCells().at(0));
  EXPECT_EQ(cell->searchEngineName(), "Finder");
  // Closing empties the program's list too.
  view_->close();
  EXPECT_THAT(gEchoes, ElementsAre("105: 4 0 \"fin\"", "105: -1 0 null"));
  EXPECT_EQ(root_->overlayCloses, (std::vector<bool>{true}));
  EXPECT_EQ(view_->suggestionCount(), 0u);
}

TEST_F(SuggestionViewTest, AChosenRowFillsTheFieldBeforeTheProgramActs) {
  OpenInWindow();
  sdk_test::finishAllAnimations();
  Batch({R("a"), R("b")}, {{E::kInserted, 0, 1}});
  sdk_test::finishAllAnimations();
  gEchoes.clear();
  const double top = root_->suggestionInsets.top;
  sdk_test::tap(sdk::CGPointMake(100, top + SuggestionView::rowHeight() * 1.5));
  sdk_test::runUntilIdle();
  EXPECT_THAT(gEchoes, ElementsAre("show c-b 1", "111: 1", "105: -1 0 null"));
}

TEST_F(SuggestionViewTest, TheArrowCopiesTheCompletionWithoutChoosingTheRow) {
  OpenInWindow();
  Batch({R("a")}, {{E::kInserted, 0, 0}});
  sdk_test::finishAllAnimations();
  view_->tableView()->layoutIfNeeded();
  auto* cell = static_cast<SuggestionCell*>(view_->tableView()->visibleCells().at(0));
  cell->layoutIfNeeded();
  gEchoes.clear();
  sdk::CGRect arrow = cell->rightButton()->frame();
  sdk::CGPoint centre = cell->convertPointToView(
      sdk::CGPointMake(arrow.origin.x + arrow.size.width / 2, arrow.origin.y + arrow.size.height / 2), nullptr);
  sdk_test::tap(centre);
  sdk_test::runUntilIdle();
  EXPECT_THAT(gEchoes, ElementsAre("show c-a 0"));
  EXPECT_FALSE(view_->tableView()->indexPathForSelectedRow().has_value());
}

TEST_F(SuggestionViewTest, ATapWhileNoResultsShowCancels) {
  OpenInWindow();
  sdk_test::tap(sdk::CGPointMake(100, 100));
  sdk_test::runUntilIdle();
  EXPECT_THAT(gEchoes, ElementsAre("cancel"));
  // The rows take the taps once they show.
  Batch({R("a"), R("b"), R("c")}, {{E::kInserted, 0, 2}});
  sdk_test::finishAllAnimations();
  gEchoes.clear();
  sdk_test::tap(sdk::CGPointMake(100, SuggestionView::rowHeight() / 2));
  sdk_test::runUntilIdle();
  EXPECT_THAT(gEchoes, ElementsAre("show c-a 1", "111: 0", "105: -1 0 null"));
}

TEST_F(SuggestionViewTest, TheProgramsActionsOpenTheirAddresses) {
  search_test::gSearch = [](int32_t, const std::string&) {
    return search_test::Search{2, "https://s.test/post", "q=1&r=2"};
  };
  gEchoes.clear();
  Run(search_test::kActionGET);
  Run(search_test::kActionPOST);
  // A POST opens its own address with its body.
  EXPECT_THAT(gEchoes, ElementsAre("open https://s.test/post -", "open https://s.test/post q=1&r=2"));
  // Once the view is gone the program's reports reach nothing.
  std::shared_ptr<SuggestionListener> listener = view_->listener();
  view_->removeFromSuperview();
  view_.reset();
  EXPECT_EQ(listener->owner(), nullptr);
  gEchoes.clear();
  Run(search_test::kActionGET);
  EXPECT_TRUE(gEchoes.empty());
}

TEST_F(SuggestionViewTest, TheGlassFollowsTheForegroundPagesLoad) {
  OpenInWindow();
  view_->showGlass(true, false);
  ASSERT_TRUE(view_->isGlassShown());
  EXPECT_EQ(view_->glassView()->backgroundView(), host_->view());
  // Once more: no second transition.
  view_->showGlass(true, true);
  EXPECT_EQ(view_->cancelArea()->subviews().size(), 1u);

  struct Step {
    float progress;
    float glass;  // glassProgress afterwards: the progress of the last refresh
  } steps[] = {
      {0.25f, 0},                 // below 0.3: no refresh
      {0.3f, 0.3f},               // from 0.3 on
      {0.35f, 0.3f},              // less than 0.1 gained
      {0.5f, 0.5f},   {0.2f, 0},  // a new load
      {0.31f, 0.31f},
  };
  for (const Step& s : steps) {
    Progress(s.progress);
    EXPECT_FLOAT_EQ(view_->glassProgress(), s.glass) << s.progress;
  }
  // Another tab's page does not count.
  auto other = std::make_shared<ProgressHost>();
  other->value = 0.9f;
  Notification::postNotification(ZARVO_kNotificationPageLoadProgress, sdk::Value::withObject<TabContentHost>(other));
  EXPECT_FLOAT_EQ(view_->lastProgress(), 0.31f);

  // The end of a load: at once when the last refresh was 0.1 or more short of the end,
  // and again a second later.
  Progress(0.95f);
  Progress(1.0f);
  EXPECT_FLOAT_EQ(view_->glassProgress(), 0.95f);
  Progress(1.0f, ZARVO_kNotificationPageDidLoad);
  EXPECT_FLOAT_EQ(view_->glassProgress(), 0.95f);
  sdk_test::advance(1.1);
  EXPECT_FLOAT_EQ(view_->glassProgress(), 1.0f);

  // Hidden: the veil again, and no refreshes.
  view_->showGlass(false, false);
  EXPECT_FALSE(view_->isGlassShown());
  view_->showGlass(false, false);
  Progress(0.2f);
  Progress(0.6f);
  EXPECT_FLOAT_EQ(view_->glassProgress(), 0);
}

// --- Cells ---

class SuggestionCellTest : public SuggestionViewTest {
 protected:
  SuggestionCell* Shown(const Row& row) {
    OpenInWindow();
    Batch({row}, {{E::kInserted, 0, 0}});
    view_->tableView()->layoutIfNeeded();
    auto* cell = static_cast<SuggestionCell*>(view_->tableView()->visibleCells().at(0));
    cell->layoutIfNeeded();
    return cell;
  }
  static const sdk::Label* LabelIn(const sdk::View& view, size_t index = 0) {
    return static_cast<const sdk::Label*>(view.subviews().at(index).get());
  }
};

TEST_F(SuggestionCellTest, FragmentsAlternateBoldAndLight) {
  SuggestionCell* cell = Shown({2, {"", "exa", "mple"}, {"ex", "ample.test"}, "example"});
  const std::vector<sdk::TextRun>& runs = LabelIn(*cell->titleView())->attributedText();
  ASSERT_EQ(runs.size(), 3u);
  std::string text;
  for (const sdk::TextRun& run : runs) text += run.text;
  EXPECT_EQ(text, "example");
  EXPECT_EQ(runs[0].font, runs[2].font);
  EXPECT_NE(runs[1].font, runs[0].font);
  EXPECT_EQ(runs[0].font->fontName(), sdk::Font::fontWithName("HelveticaNeue-Bold", 16)->fontName());
  // The row's accessibility label is its title, whatever its address.
  EXPECT_EQ(cell->accessibilityLabel(), "example");
  EXPECT_EQ(LabelIn(*cell->urlView())->text(), "example.test");
  // Read out as a button that uses the suggestion; the arrow as an element of its own
  // (the tests' bundle has no strings, so the keys stand for the texts).
  EXPECT_EQ(cell->accessibilityHint(), "IDS_TOOLTIP_HINT_SUGGESTION");
  EXPECT_EQ(cell->accessibilityTraits(), uint64_t(sdk::AccessibilityTraitButton));
  EXPECT_TRUE(cell->rightButton()->isAccessibilityElement());
  EXPECT_EQ(cell->rightButton()->accessibilityLabel(), "IDS_TOOLTIP_USE_SUGGESTION");
  EXPECT_EQ(cell->rightButton()->accessibilityHint(), "IDS_TOOLTIP_HINT_USE_SUGGESTION");
  EXPECT_EQ(cell->rightButton()->accessibilityValue(), "example");
}

TEST_F(SuggestionCellTest, TheAddressLineAndTheMarkGoByTheRowsSource) {
  struct Case {
    int source;
    const char* image;  // null: none
    bool urlLine;
  } cases[] = {{0, "skin/omnibar/results/speeddial", true},
               {1, "skin/omnibar/results/bookmarks", false},
               {2, "skin/omnibar/results/history", true},
               {3, "skin/omnibar/results/search", false},
               {4, "skin/omnibar/results/search", false},
               {5, "skin/omnibar/results/search", false},
               {6, "skin/omnibar/results/web", false},
               {7, nullptr, false},
               {-1, nullptr, false}};
  OpenInWindow();
  for (const Case& c : cases) {
    Batch({{c.source, {"t", "itle"}, {"u", "rl"}, "x"}}, {{E::kUpdated, 0, 0}});
    if (view_->suggestionCount() == 0) Batch({{c.source, {"t", "itle"}, {"u", "rl"}, "x"}}, {{E::kInserted, 0, 0}});
    view_->tableView()->layoutIfNeeded();
    auto* cell = static_cast<SuggestionCell*>(view_->tableView()->visibleCells().at(0));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->sourceIcon()->image(), c.image ? sdk::Image::imageNamed(c.image) : nullptr) << c.source;
    if (c.image) {
      EXPECT_NE(cell->sourceIcon()->image(), nullptr);
    }
    EXPECT_EQ(cell->urlFragments().has_value(), c.urlLine) << c.source;
    const double H = cell->bounds().size.height, titleH = cell->titleView()->frame().size.height;
    if (c.urlLine) {
      // Title and address share the height.
      const double urlH = cell->urlView()->frame().size.height;
      EXPECT_DOUBLE_EQ(cell->titleView()->frame().origin.y, (H - titleH - urlH + 2) / 2) << c.source;
    } else {
      EXPECT_DOUBLE_EQ(cell->titleView()->frame().origin.y, std::round((H - titleH) / 2)) << c.source;
    }
  }
}

TEST_F(SuggestionCellTest, TheEngineNameFollowsTheTitleOnlyWhenItHasOne) {
  auto cell = std::make_shared<SuggestionCell>(sdk::TableViewCellStyle::Default, "x");
  cell->setFrame(sdk::CGRectMake(0, 0, 320, 45));
  cell->setTitleFragments({"", "cats"});
  cell->setSearchEngineName("");
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->titleView()->subviews().size(), 1u);
  cell->setSearchEngineName("Finder");
  EXPECT_TRUE(cell->needsRebuild());
  cell->layoutIfNeeded();
  EXPECT_FALSE(cell->needsRebuild());
  ASSERT_EQ(cell->titleView()->subviews().size(), 2u);
  const sdk::Label* name = LabelIn(*cell->titleView(), 1);
  EXPECT_EQ(name->text(), " - Finder");
  EXPECT_DOUBLE_EQ(name->frame().origin.x, LabelIn(*cell->titleView())->frame().size.width);
}

}  // namespace
