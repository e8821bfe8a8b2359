// The title bar's layouts: which rows each shows in every minimized, landscape and
// edit-mode state on the phone and the tablet, the bar's height then, whether the status
// bar and the phone's bottom bar show, and the layout a page's URL gets.
#include "titlebar/title_bar_layout.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/url.h"
#include "sdk/uikit/testing/time.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar.h"

namespace {

using titlebar_test::kTabStripHeight;
using titlebar_test::TitleBarScene;

// Rows by short name.
std::string RowName(const sdk::View& view) {
  // The phone and tablet variants of a row share one short name, so the expected strings read
  // alike for both devices. A class not listed keeps its full name and so shows up in the
  // mismatch.
  static const std::map<std::string, std::string> names = {{"StatusHeader", "status"},
                                                           {"TabStripHeader", "tabs"},
                                                           {"OmniFieldHeader", "omni"},
                                                           {"OmniFieldHeader_iPad", "omni"},
                                                           {"WebpageTitleHeader", "title"},
                                                           {"StartPageButtons_iPhone", "buttons"},
                                                           {"NewsHeader", "news"},
                                                           {"NewsArticleHeader", "article"},
                                                           {"FindInPageHeader", "find"},
                                                           {"FindInPageHeader_iPad", "find"}};
  auto it = names.find(view.className());
  return it == names.end() ? view.className() : it->second;
}

// Joins the names with single spaces in the order of the list, the form of the expected strings;
// an empty list gives an empty string.
std::string Names(const HeaderList& rows) {
  std::string out;
  for (const auto& row : rows) out += (out.empty() ? "" : " ") + RowName(*row);
  return out;
}

// The room each row takes in the bar (its height and its top and bottom insets), by
// device; the page-title row loses its top inset in landscape.
double RowRoom(const std::string& name, bool tablet, bool landscape) {
  if (name == "status") return 20;
  if (name == "tabs") return kTabStripHeight;
  // The address field and find in page take the same room: 34 + 18 = 52 on the tablet, 28 + 7 = 35
  // on the phone.
  if (name == "omni" || name == "find") return tablet ? 34 + 18 : 28 + 7;
  if (name == "title") return landscape ? 16 : 18;
  if (name == "buttons") return 18 + 2;
  // The insets here add up to -5, so the row takes 27 points, less than its own height.
  if (name == "news") return 32 - 5;
  if (name == "article") return 32 + 4;
  // An unknown name fails the test instead of quietly adding nothing to the expected height.
  ADD_FAILURE() << "no room for " << name;
  return 0;
}

struct LayoutCase {
  const char* layout;
  // A function and not a layout: the table is set up before any scene chooses the device, and the
  // layouts make their rows for the device of the moment.
  TitleBarLayout* (*get)();
  bool tablet;
  // The rows of the eight states, indexed by minimized × 4 + landscape × 2 + edit mode.
  const char* rows[8];
  // The phone's bottom bar, indexed by minimized × 2 + landscape.
  bool bottomBar[4];
};

// In the phone's web page, index 6 (4 + 2 + 0: minimized, landscape, not editing) is "title"
// alone, and bottom-bar index 3 (minimized and landscape) is the one state that hides the bar. The
// tablet's bottomBar values are compared with the layout's answer only, since the root is asked
// about its bottom bar on the phone alone.
const LayoutCase kCases[] = {
    {"web page",
     TitleBar::webPageLayout,
     false,
     {"status omni", "status omni", "status omni", "status omni", "status title", "status title", "title", "title"},
     {true, true, true, false}},
    {"start page",
     TitleBar::startPageLayout,
     false,
     {"status omni buttons", "status omni", "status omni buttons", "status omni", "status buttons", "status", "buttons",
      ""},
     {true, true, true, true}},
    {"news overview",
     TitleBar::nuvexOverviewLayout,
     false,
     {"status buttons news", "status buttons news", "status buttons news", "status buttons news", "status buttons",
      "status buttons", "status buttons", "status buttons"},
     {true, true, true, false}},
    {"news article",
     TitleBar::nuvexArticleLayout,
     false,
     {"status article", "status article", "status article", "status article", "status article", "status article",
      "status article", "status article"},
     {false, false, false, false}},
    {"find in page",
     TitleBar::findInPageLayout,
     false,
     {"status find", "status find", "status find", "status find", "status find", "status find", "status find",
      "status find"},
     {true, true, true, true}},
    {"web page",
     TitleBar::webPageLayout,
     true,
     {"status tabs omni", "omni", "status tabs omni", "omni", "status tabs omni", "omni", "status tabs omni", "omni"},
     {true, true, true, false}},
    {"start page",
     TitleBar::startPageLayout,
     true,
     {"status tabs omni", "omni", "status tabs omni", "omni", "status tabs omni", "omni", "status tabs omni", "omni"},
     {true, true, true, true}},
    {"news overview",
     TitleBar::nuvexOverviewLayout,
     true,
     {"status tabs omni", "omni", "status tabs omni", "omni", "status tabs omni", "omni", "status tabs omni", "omni"},
     {true, true, true, false}},
    {"news article",
     TitleBar::nuvexArticleLayout,
     true,
     {"status article", "status article", "status article", "status article", "status article", "status article",
      "status article", "status article"},
     {false, false, false, false}},
    {"find in page",
     TitleBar::findInPageLayout,
     true,
     {"status tabs find", "status tabs find", "status tabs find", "status tabs find", "status tabs find",
      "status tabs find", "status tabs find", "status tabs find"},
     {true, true, true, true}},
};

TEST(TitleBarLayoutTest, RowsHeightsStatusBarAndBottomBarInEveryState) {
  for (bool tablet : {false, true}) {
    // One scene per device, made before any layout is asked for, so that the layouts and rows
    // belong to that device.
    TitleBarScene scene(tablet);
    std::shared_ptr<TitleBar> bar = scene.makeBar();
    for (const LayoutCase& c : kCases) {
      if (c.tablet != tablet) continue;
      TitleBarLayout* layout = c.get();
      for (int state = 0; state < 8; state++) {
        // Takes the index apart bit by bit: state 5 is binary 101, so minimized, portrait and
        // editing.
        const bool minimized = state & 4, landscape = state & 2, editMode = state & 1;
        SCOPED_TRACE(std::string(c.layout) + (tablet ? " tablet" : " phone") +
                     " minimized=" + std::to_string(minimized) + " landscape=" + std::to_string(landscape) +
                     " edit=" + std::to_string(editMode));
        // The page-title row takes its insets from the root, not from the layout's arguments, so
        // the root has to agree with the state under test before any height is asked for.
        scene.root().landscape = landscape;
        // The phone's bar is 4 points taller than its rows together; the tablet's adds nothing.
        double height = tablet ? 0 : 4;
        std::string expected = c.rows[state];
        // Walks the names between the spaces. "status omni" gives 0 to 6, then 7 to 11, and stops
        // at 12, for 4 + 20 + 35 = 59 on the phone. An empty string skips the loop and leaves the
        // bare 4, as for the minimized start page in landscape while editing.
        for (size_t at = 0; at < expected.size();) {
          size_t end = expected.find(' ', at);
          if (end == std::string::npos) end = expected.size();
          height += RowRoom(expected.substr(at, end - at), tablet, landscape);
          at = end + 1;
        }
        // The layout is asked directly first, then the bar is put in the same state below, so a
        // failure tells a wrong layout from a bar that does not follow it.
        EXPECT_EQ(Names(layout->headersWhenMinimized(minimized, landscape, editMode)), expected);
        EXPECT_DOUBLE_EQ(layout->heightWhenMinimized(minimized, landscape, editMode), height);

        bar->setMinimized(minimized);
        bar->setLandscape(landscape);
        bar->setEditMode(editMode);
        bar->setLayout(layout);
        // Lets running animations end, so the rows and the frame are read in their final state.
        sdk_test::finishAllAnimations();
        EXPECT_EQ(Names(bar->currentHeaders()), expected);
        EXPECT_DOUBLE_EQ(bar->frame().size.height, height);
        // Searching backwards from position 0 can match only there, which makes this a test for
        // "status" as the first row. "title" and the tablet's "omni" alone thus expect no status
        // bar.
        EXPECT_EQ(bar->isStatusBarVisible(), expected.rfind("status", 0) == 0);
        // The shift drops the edit-mode bit: states 6 and 7 both become 3, minimized and
        // landscape.
        EXPECT_EQ(layout->bottomBarVisibleWhenMinimized(minimized, landscape), c.bottomBar[state >> 1]);
        if (!tablet) {
          // Must hold before back() is read, which is undefined on an empty vector. The newest
          // entry is the one that matters, as the list grows over the states.
          ASSERT_FALSE(scene.root().bottomBarHidden.empty());
          EXPECT_EQ(scene.root().bottomBarHidden.back(), !c.bottomBar[state >> 1]);
        }
      }
    }
  }
}

// Each height is the 4 points of the phone's bar plus its rows: 4 + 20 + 35 = 59 in full, 4 + 20 +
// 18 = 42 minimized, 4 + 16 = 20 minimized in landscape. The deltas are therefore 17 and 39.
TEST(TitleBarLayoutTest, HeightDeltaIsFullMinusMinimizedWithoutEditMode) {
  TitleBarScene scene;
  // The page-title row asks the root for the orientation: the bar that takes the layout
  // hands it the root before the row has ever lain in the bar.
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  bar->setLayout(TitleBar::webPageLayout());
  // Guards the premise: the row must still be outside the bar, or the deltas below would not show
  // that it reaches the root without a superview.
  ASSERT_EQ(static_cast<TitleBarLayoutWebPage*>(TitleBar::webPageLayout())->webpageTitleHeader()->superview(), nullptr);
  // Status and address field (59) against status and page title (42); in landscape the
  // page title alone (20).
  EXPECT_DOUBLE_EQ(TitleBar::webPageLayout()->heightDeltaWhenLandscape(false), 59 - 42);
  // Set together with the argument below: the argument picks the rows, while the root decides the
  // page-title row's top inset.
  scene.root().landscape = true;
  EXPECT_DOUBLE_EQ(TitleBar::webPageLayout()->heightDeltaWhenLandscape(true), 59 - 20);
  // The article shows the same two rows minimized or not, so nothing is gained by minimizing.
  EXPECT_DOUBLE_EQ(TitleBar::nuvexArticleLayout()->heightDeltaWhenLandscape(true), 0);
}

TEST(TitleBarLayoutTest, LayoutsAndSharedRowsAreMadeOnce) {
  TitleBarScene scene;
  EXPECT_EQ(TitleBar::webPageLayout(), TitleBar::webPageLayout());
  EXPECT_EQ(TitleBar::startPageLayout(), TitleBar::startPageLayout());
  EXPECT_NE(TitleBar::startPageLayout(), TitleBar::webPageLayout());
  auto* web = static_cast<TitleBarLayoutWebPage*>(TitleBar::webPageLayout());
  // The start page derives from the web page, so the cast holds and both rows can be compared
  // through one type.
  auto* start = static_cast<TitleBarLayoutWebPage*>(TitleBar::startPageLayout());
  // The address field and the status row are shared; each owns its page-title row.
  EXPECT_EQ(web->omniFieldHeader(), start->omniFieldHeader());
  EXPECT_NE(web->webpageTitleHeader(), start->webpageTitleHeader());
  // Index 0 is the status row in both lists. Comparing the pointers proves that an unrelated
  // layout hands out the same object, not an equal one.
  EXPECT_EQ(web->headersWhenMinimized(false, false, false)[0],
            TitleBar::findInPageLayout()->headersWhenMinimized(false, false, false)[0]);
  // The phone has no tab-strip row, so a layout that lists it must cope with null.
  EXPECT_EQ(TitleBarLayout::tabsHeader(), nullptr);
}

TEST(TitleBarLayoutTest, ProgressBarOnlyInTheWebPageLayout) {
  TitleBarScene scene;
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  // The web page comes first and again last, so the bar is seen hiding its progress bar and
  // showing it once more.
  const std::pair<TitleBarLayout*, bool> cases[] = {
      {TitleBar::webPageLayout(), true},        {TitleBar::startPageLayout(), false},
      {TitleBar::nuvexOverviewLayout(), false}, {TitleBar::nuvexArticleLayout(), false},
      {TitleBar::findInPageLayout(), false},    {TitleBar::webPageLayout(), true}};
  for (const auto& [layout, visible] : cases) {
    bar->setLayout(layout, false);
    EXPECT_EQ(!bar->progressBar()->isHidden(), visible);
  }
}

// Since each layout is made once, comparing pointers is enough to tell which was chosen. The
// address with "zarvo:startpage" in its path must still be a web page: the words count as a start
// page only where the URL begins with them.
TEST(TitleBarLayoutTest, LayoutForURL) {
  TitleBarScene scene;
  const std::pair<const char*, TitleBarLayout* (*)()> cases[] = {
      {"zarvo:startpage?news", TitleBar::nuvexOverviewLayout},
      {"zarvo:startpage?favorites", TitleBar::startPageLayout},
      {"zarvo:startpage", TitleBar::startPageLayout},
      {"nuvex://feed/view/12345", TitleBar::nuvexArticleLayout},
      {"nuvex://feed/overview", TitleBar::nuvexOverviewLayout},
      {"http://example.com/zarvo:startpage", TitleBar::webPageLayout},
      {"https://example.com/", TitleBar::webPageLayout},
  };
  for (const auto& [url, layout] : cases) {
    SCOPED_TRACE(url);
    // The expected layout is fetched by calling the function here, within the scene, as in the
    // table of rows above.
    EXPECT_EQ(TitleBar::layoutForURL(sdk::URL::URLWithString(url)), layout());
  }
  EXPECT_EQ(TitleBar::layoutForURL(sdk::URL()), TitleBar::webPageLayout());
}

}  // namespace
