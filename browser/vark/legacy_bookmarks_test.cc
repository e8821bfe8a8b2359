// The legacy bookmarks screens over a program playing the older client's bookmarks: the
// top holds the folder "Work" (1) with "Docs" (4), the bookmarks "Zarvo" (2) and "News"
// (3), and the empty folder "Empty" (5). Converting "News" takes it out of the top.
#include "browser/vark/legacy_bookmarks.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/vark/vark_shell_services.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace {

using nvx_test::gEchoes;
using ::testing::ElementsAre;
using zarvo::BookmarkViewController;
using zarvo::LegacyBookmarkCell;

// The counts leave out the export number that each echoing function pushes first. The term (ints +
// 1) * 16 picks a block of sixteen and refs the place in it: EchoCall(2, 0) names kEchoBase + 47,
// EchoCall(1, 1) names kEchoBase + 32.
std::string EchoCall(int32_t ints, int32_t refs) {
  return "call_native16 " + std::to_string(nvx_test::kEchoBase - 1 + (ints + 1) * 16 + refs);
}

// The functions answer by comparing ids, and the one state they change is NEWS_CONVERTED:
// import_one sets it for id 3, so the next folder(-1) leaves "News" out. Both imports echo their
// arguments, which lets gEchoes show the export that a button reached and what it was given.
std::string Program() {
  std::string s;
  // The host sets the first 14 int statics.
  for (int i = 0; i < 14; i++) s += ".intstatic HOST" + std::to_string(i) + "\n";
  // NEWS_CONVERTED has to come after the host's statics, or the host would write over it. In
  // folder the last push before the native call is the count: the top pushes 1, 2, 3, 5 and then
  // 4, and after the conversion 1, 2, 5 and then 3. Id 1 gives the single item 4; the remaining
  // ids push a count of 0 and give an empty array.
  s += R"(
.intstatic NEWS_CONVERTED
.string WORK "Work"
.string ZARVO "Zarvo"
.string NEWS "News"
.string DOCS "Docs"
.string EMPTY_FOLDER "Empty"
.string ZARVO_URL "http://zarvo.test/"
.string NEWS_URL "http://news.test/"
.string DOCS_URL "http://docs.test/"
; native -164 makes an int[] of the ints pushed, their count on top.
.func folder ints=1 export=141
    load_int_local_0 push_m1 if_ne8 not_top
    load_int_static NEWS_CONVERTED if_nonzero8 top_without_news
    push_1 push_2 push_s16 3 push_s16 5 push_4 call_native16 163 return_ref
top_without_news:
    push_1 push_2 push_s16 5 push_s16 3 call_native16 163 return_ref
not_top:
    load_int_local_0 push_1 if_ne8 no_items
    push_s16 4 push_1 call_native16 163 return_ref
no_items:
    push_0 call_native16 163 return_ref
.func is_folder ints=1 export=142
    load_int_local_0 push_1 if_eq8 a_folder
    load_int_local_0 push_s16 5 if_eq8 a_folder
    push_0 return_int
a_folder:
    push_1 return_int
.func title ints=1 export=143
    load_int_local_0 push_1 if_ne8 t2
    load_string WORK return_ref
t2: load_int_local_0 push_2 if_ne8 t3
    load_string ZARVO return_ref
t3: load_int_local_0 push_s16 3 if_ne8 t4
    load_string NEWS return_ref
t4: load_int_local_0 push_s16 4 if_ne8 t5
    load_string DOCS return_ref
t5: load_string EMPTY_FOLDER return_ref
.func url ints=1 export=144
    load_int_local_0 push_2 if_ne8 u3
    load_string ZARVO_URL return_ref
u3: load_int_local_0 push_s16 3 if_ne8 u4
    load_string NEWS_URL return_ref
u4: load_string DOCS_URL return_ref
.func import_one ints=2 export=145
    load_int_local_0 push_s16 3 if_ne8 import_echo
    push_1 store_int_static NEWS_CONVERTED
import_echo:
    push_s16 145 load_int_local_0 load_int_local_1 )" +
       EchoCall(2, 0) + R"(
    push_0 return_int
.func import_all ints=1 refs=1 export=146
    push_s16 146 load_int_local_0 load_ref_local_0 )" +
       EchoCall(1, 1) + R"(
    push_0 return_int
)";
  return s;
}

// Records the page loads asked of the shell instead of performing them.
class RecordingShell : public zarvo::VarkShellServices {
 public:
  void loadInForegroundTab(const sdk::URL& url, PageLoadReason reason) override {
    // The reason is stored as its number, so one string comparison checks both address and reason.
    loads.push_back(url.absoluteString() + " " + std::to_string(reason));
  }
  std::vector<std::string> loads;
};

// Presents the top screen inside a navigation controller over a plain root. A test can then tell
// going back (the navigation's top changes) from closing (the root presents nothing).
class LegacyBookmarksTest : public nvx_test::EchoHostTest {
 protected:
  void SetUp() override {
    EchoHostTest::SetUp();
    Boot(Program());
    // A fatal assertion inside Boot returns from Boot alone, so SetUp must stop by itself;
    // TearDown then finds the members still null.
    if (HasFatalFailure()) return;
    sdk::RunLoop::main().runUntilIdle();
    // Echoes from the start of the program are dropped, because the tests compare the whole list.
    gEchoes.clear();
    shell_ = std::make_shared<RecordingShell>();
    sdk::LaunchOptions options;
    options.screenScale = 1;
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<sdk::ViewController>();
    scene_->window()->setRootViewController(root_);
    top_ = BookmarkViewController::create(shell_);
    navigation_ = std::make_shared<sdk::NavigationController>(top_);
    root_->presentViewController(navigation_, false, nullptr);
    sdk_test::finishAllAnimations();
  }
  void TearDown() override {
    // Tests that close the screens leave nothing to dismiss, and after a failed boot there is no
    // root.
    if (root_ && root_->presentedViewController()) root_->dismissViewControllerAnimated(false, nullptr);
    if (scene_) sdk_test::finishAllAnimations();
    // The screens are released before the scene, and both before the base class tears down.
    navigation_.reset();
    top_.reset();
    scene_.reset();
    EchoHostTest::TearDown();
  }

  // Asks the screen for a cell for each row the table counts, rather than reading the cells on
  // display, so the titles do not depend on how many rows fit.
  static std::vector<std::string> Titles(BookmarkViewController& screen) {
    std::vector<std::string> titles;
    for (int64_t row = 0; row < screen.tableView()->numberOfRowsInSection(0); row++) {
      auto cell = screen.tableViewCellForRowAtIndexPath(screen.tableView().get(), {0, row});
      titles.push_back(cell->textLabel()->text());
    }
    return titles;
  }
  // Null when the controller on top is not a bookmarks screen.
  BookmarkViewController* Top() const {
    return dynamic_cast<BookmarkViewController*>(navigation_->topViewController());
  }

  std::shared_ptr<RecordingShell> shell_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<sdk::ViewController> root_;
  std::shared_ptr<BookmarkViewController> top_;
  std::shared_ptr<sdk::NavigationController> navigation_;
};

TEST_F(LegacyBookmarksTest, TheTopListsTheProgramsEntriesAndConvertsOneRow) {
  EXPECT_EQ(top_->title(), NvxLocalization_getString("IDS_LEGACY_BOOKMARKS_CONVERT_ALL_FOLDER_NAME", -1));
  EXPECT_THAT(top_->items(), ElementsAre(1, 2, 3, 5));
  EXPECT_THAT(Titles(*top_), ElementsAre("Work", "Zarvo", "News", "Empty"));
  // The convert button stands in the lowest sixth of the view.
  top_->view()->layoutIfNeeded();
  const sdk::CGRect view = top_->view()->frame();
  // The button's centre is half of a sixth above the bottom edge: in a view 480 high at origin 0,
  // the table takes 400 and the centre lies at 440.
  EXPECT_EQ(top_->convertButton()->center().y, view.origin.y + view.size.height - view.size.height / 12);
  EXPECT_EQ(top_->tableView()->frame().size.height, view.size.height - view.size.height / 6);

  // The import button of "News" converts that entry and takes exactly its row.
  top_->tableView()->layoutIfNeeded();
  // Row 2 is the third id of 1, 2, 3, 5, hence "News" with id 3.
  auto* news = dynamic_cast<LegacyBookmarkCell*>(top_->tableView()->cellForRowAtIndexPath({0, 2}));
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(news->id(), 3);
  news->importButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  // The echo reads as export 145, the entry's id 3 and a second argument of 1.
  EXPECT_THAT(gEchoes, ElementsAre("145: 3 1"));
  // The ids change at once, before the row's animation has ended; the table's own count is checked
  // after it.
  EXPECT_THAT(top_->items(), ElementsAre(1, 2, 5));
  sdk_test::finishAllAnimations();
  EXPECT_EQ(top_->tableView()->numberOfRowsInSection(0), 3);
  EXPECT_THAT(Titles(*top_), ElementsAre("Work", "Zarvo", "Empty"));
}

TEST_F(LegacyBookmarksTest, AFolderRowOpensItsScreenWhoseButtonConvertsItAndGoesBack) {
  // Row 0 is "Work", for which is_folder returns 1, so selecting it pushes a screen instead of
  // loading a page.
  top_->tableViewDidSelectRowAtIndexPath(top_->tableView().get(), {0, 0});
  sdk_test::finishAllAnimations();
  ASSERT_NE(Top(), top_.get());
  EXPECT_EQ(Top()->title(), "Work");
  EXPECT_THAT(Top()->items(), ElementsAre(4));
  Top()->convertButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  sdk_test::finishAllAnimations();
  // The folder's button uses the same export as a row's import button, with the folder's own id 1.
  EXPECT_THAT(gEchoes, ElementsAre("145: 1 1"));
  EXPECT_EQ(Top(), top_.get());
  // Going back pops the folder's screen alone; the navigation controller stays presented.
  EXPECT_EQ(root_->presentedViewController(), navigation_) << "still shown";

  // An empty folder shows its empty table and the button.
  top_->tableViewDidSelectRowAtIndexPath(top_->tableView().get(), {0, 3});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(Top()->title(), "Empty");
  EXPECT_EQ(Top()->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(Top()->convertButton()->superview(), Top()->view().get());
}

TEST_F(LegacyBookmarksTest, ABookmarkRowClosesTheScreensAndLoadsItInTheTabInFront) {
  // Row 1 is "Zarvo", id 2, which is no folder: its address comes from export 144.
  top_->tableViewDidSelectRowAtIndexPath(top_->tableView().get(), {0, 1});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_THAT(shell_->loads, ElementsAre("http://zarvo.test/ 8"));
}

TEST_F(LegacyBookmarksTest, TheTopButtonConvertsEverythingAndCloses) {
  top_->convertButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  sdk_test::finishAllAnimations();
  ASSERT_EQ(gEchoes.size(), 1u);
  // The top screen makes one call to export 146 rather than one to 145 per entry. Its text
  // argument is the same localized name that serves as the screen's title.
  EXPECT_EQ(gEchoes[0],
            "146: 1 \"" + NvxLocalization_getString("IDS_LEGACY_BOOKMARKS_CONVERT_ALL_FOLDER_NAME", -1) + "\"");
  EXPECT_EQ(root_->presentedViewController(), nullptr);
}

}  // namespace
