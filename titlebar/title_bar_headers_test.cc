// The general rows: taps on the status and page-title rows, the padlock's pictures, the
// page-title row's layout and the tablet's tab-strip row.
#include "titlebar/rows/title_bar_headers.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/tabs.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

using titlebar_test::TitleBarScene;

// What a tap on the status row did.
struct TapCase {
  // Goes into SCOPED_TRACE, so a failure names the tap that caused it.
  const char* name;
  // Dragging counts only while the page is not decelerating: the second case sets both flags and
  // still expects a scroll, the fourth sets dragging alone and expects the tap to pass through.
  bool dragging;
  bool decelerating;
  bool minimized;
  // Brought about by setting the same layout again with animation just before the tap.
  bool animating;
  const char* url;
  // Expected: the tap passed on to the view under it; the bar restored; the page scrolled
  // to its top; the start page scrolled to its top.
  bool passedOn;
  bool restored;
  bool scrolled;
  bool startPageScrolled;
};

// The cases rank the conditions: a drag beats a minimized bar, and a minimized bar is restored
// without any scroll. An animating bar holds back the page's scroll but not the start page's own,
// as the sixth and seventh cases show.
const TapCase kStatusTaps[] = {
    {"full bar scrolls the page up", false, false, false, false, "https://a.example/", false, false, true, false},
    {"while decelerating too", true, true, false, false, "https://a.example/", false, false, true, false},
    {"minimized only restores", false, false, true, false, "https://a.example/", false, true, false, false},
    {"dragging passes through", true, false, false, false, "https://a.example/", true, false, false, false},
    {"dragging a minimized bar passes through", true, false, true, false, "https://a.example/", true, false, false,
     false},
    {"animating bar does not scroll", false, false, false, true, "https://a.example/", false, false, false, false},
    {"start page still scrolls up while animating", false, false, false, true, "zarvo:startpage", false, false, false,
     true},
    {"start page scrolls both", false, false, false, false, "zarvo:startpage", false, false, true, true},
};

TEST(StatusHeaderTest, Taps) {
  for (const TapCase& c : kStatusTaps) {
    SCOPED_TRACE(c.name);
    // A new scene for each case, so the root's counters of one tap do not run into the next.
    TitleBarScene scene;
    std::shared_ptr<TitleBar> bar = scene.makeBar();
    bar->setLayout(TitleBar::webPageLayout());
    bar->setMinimized(c.minimized);
    if (c.animating) bar->setLayout(TitleBar::webPageLayout(), true);
    ASSERT_EQ(bar->isAnimating(), c.animating);
    auto& root = scene.root();
    root.dragging = c.dragging;
    root.decelerating = c.decelerating;
    root.url = sdk::URL::URLWithString(c.url);
    // With a top inset of 59 the page's top lies at offset -59, so a scroll up must end at (5,
    // -59): y leaves 700 and x keeps its 5.
    root.offset = sdk::CGPointMake(5, 700);
    root.inset = sdk::EdgeInsets{59, 0, 44, 0};

    StatusHeader& status = *TitleBarLayout::statusHeader();
    // The hit test itself does the tap's work. Null means the row used the tap up; the row itself
    // comes back when the touch is to pass through.
    sdk::View* hit = status.hitTest(sdk::CGPointMake(100, 10), nullptr);
    EXPECT_EQ(hit != nullptr, c.passedOn);
    if (c.passedOn) {
      EXPECT_EQ(hit, &status);
    }
    // The second condition keeps a bar that was full from the start from counting as restored.
    EXPECT_EQ(!bar->isMinimized() && c.minimized, c.restored);
    EXPECT_EQ(root.insetUpdates, c.restored ? 1 : 0);
    EXPECT_EQ(root.stops, c.restored ? 1 : 0);
    EXPECT_EQ(root.startPageScrolls, c.startPageScrolled ? 1 : 0);
    // An assertion, since the next lines read the first element.
    ASSERT_EQ(root.scrolls.size(), c.scrolled ? 1u : 0u);
    if (c.scrolled) {
      EXPECT_TRUE(root.scrolls[0]) << "animated";
      EXPECT_EQ(root.offset, sdk::CGPointMake(5, -59));
    }
  }
}

// A y of 40 lies below the 20-point row. The bar is full and idle, the state in which a tap inside
// would scroll, so the position alone must have ruled this one out.
TEST(StatusHeaderTest, ATapOutsideTheRowIsNotItsBusiness) {
  TitleBarScene scene;
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  bar->setLayout(TitleBar::webPageLayout());
  EXPECT_EQ(TitleBarLayout::statusHeader()->hitTest(sdk::CGPointMake(100, 40), nullptr), nullptr);
  EXPECT_TRUE(scene.root().scrolls.empty());
}

TEST(StatusHeaderTest, TheTabletRowDarkensInPrivateMode) {
  TitleBarScene scene(true);
  StatusHeader& status = *TitleBarLayout::statusHeader();
  ASSERT_TRUE(status.gradient());
  // The negative inset enlarges the frame: the gradient reaches one point past the row at top and
  // bottom and keeps its width.
  EXPECT_EQ(status.gradient()->frame(), sdk::CGRectInset(status.bounds(), 0, -1));
  status.setIncognito(true);
  EXPECT_TRUE(status.gradient()->color1()->isEqual(*sdk::Color::blackColor()));
  // Leaving private mode must bring both usual colours back; their red parts are 0x22 / 255, about
  // 0.133, and 0x39 / 255, about 0.224.
  status.setIncognito(false);
  EXPECT_DOUBLE_EQ(status.gradient()->color1()->red(), 0x22 / 255.0);
  EXPECT_DOUBLE_EQ(status.gradient()->color2()->red(), 0x39 / 255.0);
}

TEST(WebpageTitleHeaderTest, TapsRestoreOnlyAMinimizedBar) {
  TitleBarScene scene;
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  bar->setLayout(TitleBar::webPageLayout());
  auto& row = *static_cast<TitleBarLayoutWebPage*>(TitleBar::webPageLayout())->webpageTitleHeader();
  const sdk::CGPoint inside = sdk::CGPointMake(50, 8);

  EXPECT_EQ(row.hitTest(inside, nullptr), nullptr) << "not in the stack: takes no touches";
  // Minimizing swaps the address field for this row, which from then on reacts to touches.
  bar->setMinimized(true);
  scene.root().dragging = true;
  EXPECT_EQ(row.hitTest(inside, nullptr), &row) << "a dragged page passes through";
  EXPECT_TRUE(bar->isMinimized());
  scene.root().dragging = false;
  // The same point now restores the bar, and the null result shows the tap was used up. The drag
  // before it left the bar minimized.
  EXPECT_EQ(row.hitTest(inside, nullptr), nullptr);
  EXPECT_FALSE(bar->isMinimized());
  EXPECT_EQ(scene.root().insetUpdates, 1);

  // Back in a full bar the row is left, without touches, and a touch passes by.
  bar->setMinimized(true);
  // Restored by a direct call this time, which does not ask the root for an inset update: the
  // count below stays at 1 from the tap.
  bar->setMinimized(false);
  EXPECT_EQ(row.hitTest(inside, nullptr), nullptr);
  EXPECT_EQ(scene.root().insetUpdates, 1);
}

TEST(WebpageTitleHeaderTest, TitleAndPadlockAreCentredTogether) {
  TitleBarScene scene;
  WebpageTitleHeader row;
  // The width of 302 puts the centre at 151 and the height of 16 puts it at 8, the values checked
  // below.
  row.setFrame(sdk::CGRectMake(0, 0, 302, 16));
  auto page = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
  page->pageTitle = "Example Domain";
  row.browserMetadataDidChange(page);
  zarvo::layoutNow(row);
  const sdk::CGRect title = row.titleLabel()->frame();
  EXPECT_NEAR(title.origin.x + title.size.width / 2, 151, 0.5) << "without a padlock the title is centred";

  // State 1 has a picture, so the padlock now takes room beside the title.
  row.padlockView()->setSecurityState(1);
  zarvo::layoutNow(row);
  const sdk::CGRect lock = row.padlockView()->frame();
  const sdk::CGRect with = row.titleLabel()->frame();
  ASSERT_GT(lock.size.width, 0);
  EXPECT_NEAR(with.origin.x - (lock.origin.x + lock.size.width), 5, 0.5) << "5 points apart";
  // The middle of the pair runs from the padlock's left edge to the title's right edge. A 10-point
  // lock and a 100-point title would span 115 points with the gap, from 93.5 to 208.5, whose
  // middle is 151.
  EXPECT_NEAR((lock.origin.x + with.origin.x + with.size.width) / 2, 151, 0.5) << "centred together";
  EXPECT_NEAR(lock.origin.y + lock.size.height / 2, 8, 0.5);
}

TEST(WebpageTitleHeaderTest, InsetsFollowTheRootsOrientation) {
  TitleBarScene scene;
  auto row = std::make_shared<WebpageTitleHeader>();
  // Landscape is set before the row has a bar, so the first check proves that a row without a root
  // falls back to the portrait insets.
  scene.root().landscape = true;
  EXPECT_EQ(row->headerInsets(), (sdk::EdgeInsets{2, 9, 0, 9})) << "in no bar the row has no root to ask";
  scene.makeBar()->addSubview(row);
  EXPECT_EQ(row->headerInsets(), (sdk::EdgeInsets{0, 9, 0, 9}));
  scene.root().landscape = false;
  EXPECT_EQ(row->headerInsets(), (sdk::EdgeInsets{2, 9, 0, 9}));
}

// A padlock that counts its picture refreshes.
class CountingPadlock : public PadlockView {
 public:
  explicit CountingPadlock(bool small) : PadlockView(small) {}
  // Counts, then lets the real refresh run, so the pictures stay those of a plain padlock.
  void updateImage() override {
    refreshes++;
    PadlockView::updateImage();
  }
  int refreshes = 0;
};

TEST(PadlockViewTest, PicturesBySecurityStateAndPrivacy) {
  TitleBarScene scene;
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "full");
    CountingPadlock padlock(small);
    auto picture = [&](bool invalid, bool incognito) {
      return sdk::Image::imageNamed(PadlockView::imageName(invalid, incognito, small));
    };
    ASSERT_TRUE(picture(true, true)) << "the build draws every padlock";
    // The frame has the size of the ordinary picture even while no picture is shown.
    EXPECT_EQ(padlock.frame().size, picture(false, false)->size());
    EXPECT_FALSE(padlock.image()) << "state 0 at first";

    struct Step {
      int state;
      bool incognito;
      bool invalid;  // the picture expected, unless none
      bool none;
    };
    // State 1 gives the valid picture and state 2 the invalid one, in either mode. State 5 gives
    // the valid picture in private mode but none outside it, and states 3 and 0 give none where
    // tried. The steps run on one padlock, so each also checks the change from the step before.
    const Step steps[] = {{1, false, false, false}, {2, false, true, false}, {2, true, true, false},
                          {1, true, false, false},  {5, true, false, false}, {3, true, false, true},
                          {5, false, false, true},  {0, false, false, true}};
    for (const Step& s : steps) {
      SCOPED_TRACE("state " + std::to_string(s.state) + (s.incognito ? " private" : ""));
      padlock.setIncognito(s.incognito);
      padlock.setSecurityState(s.state);
      if (s.none) {
        EXPECT_FALSE(padlock.image());
      } else {
        // Named pictures are kept for the process: the same name gives the same object.
        ASSERT_TRUE(padlock.image());
        EXPECT_EQ(padlock.image(), picture(s.invalid, s.incognito));
      }
    }
    // The last step left state 0 without privacy, so both setters below repeat the present values.
    const int refreshes = padlock.refreshes;
    padlock.setSecurityState(0);
    padlock.setIncognito(false);
    EXPECT_EQ(padlock.refreshes, refreshes) << "the same values again reload nothing";
  }
}

TEST(TabStripHeaderTest, TakesTheTabViewAndItsHeight) {
  TitleBarScene scene(true);
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  EXPECT_EQ(Tabs::instance()->superview(), bar.get()) << "the tablet bar holds the tab view until the row exists";
  // The first request makes the row, and making it moves the tab view out of the bar. The
  // superview check above therefore has to come before this line.
  std::shared_ptr<TabStripHeader> row = TitleBarLayout::tabsHeader();
  EXPECT_EQ(Tabs::instance()->superview(), row.get());
  EXPECT_DOUBLE_EQ(row->frame().size.height, titlebar_test::kTabStripHeight);
  EXPECT_EQ(row->headerInsets(), sdk::EdgeInsetsZero);
}

}  // namespace
