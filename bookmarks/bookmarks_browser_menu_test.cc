// The bookmark browser in the menu overlay over a real bookmark collection, driven by
// fingers on the screen: the empty view, the stack buttons and Done in and out of edit
// mode on the phone and the tablet, reordering and deleting through the table's controls,
// a folder's page, a bookmark opened in the foreground tab.
#include "bookmarks/bookmarks_browser_menu.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/add_bookmark_folder_menu.h"
#include "bookmarks/add_bookmark_menu.h"
#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmarks_manager.h"
#include "bookmarks/testing/bookmarks_testing.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/page_load_reason.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"

namespace {

using bookmarks_testing::Describe;
using zarvo::overlay_test::OverlayTest;

// Writes down the collection's moves and removals.
class Changes : public zarvo::BookmarkCollectionObserver {
 public:
  // Adds and changes are not logged, so a test may add items while this observes and still compare
  // the log with the moves and removals alone.
  void BookmarkAdded(zarvo::Bookmark*, int, int) override {}
  void BookmarkRemoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, int) override { log.push_back("removed"); }
  void BookmarkMoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, zarvo::BookmarkFolder*, int, int) override {
    log.push_back("moved");
  }
  void BookmarkChanged(zarvo::Bookmark*, int) override {}
  std::vector<std::string> log;
};

// Converting to a null view gives the point in the coordinates the simulated finger uses. The
// animations are run out before returning, so the next step sees the settled screen. A null view
// fails the assertion and returns from this helper only; the calling test runs on.
void TapCentre(sdk::View* view) {
  ASSERT_NE(view, nullptr);
  const sdk::CGRect b = view->bounds();
  sdk_test::tap(view->convertPointToView(sdk::CGPointMake(b.size.width / 2, b.size.height / 2), nullptr));
  sdk_test::finishAllAnimations();
}

template <class Scene>
class BrowserTest : public Scene {
 protected:
  // The recording hosts go in before a test adds its first tab, so each tab made later gets a host
  // whose calls can be read back.
  BrowserTest() { hosts_ = tabs_testing::InstallRecordingHosts(); }
  // The order matters: the overlay and page_ let go of the folders before the manager shuts down,
  // and both observers leave the collection while home_ still holds it. The reorder test has
  // already shut its manager down; a second shutdown finds a null collection and an empty map and
  // changes nothing.
  ~BrowserTest() override {
    sdk_test::finishAllAnimations();
    zarvo::ZarvoMenu::resetForTesting();
    page_.reset();
    if (manager_) manager_->shutdown();
    if (home_.collection()) home_.collection()->RemoveObserver(&changes_);
    Tabs::resetInstance();
    TabHosts::install(nullptr, nullptr);
  }

  // Opens the collection with the top-level bookmarks (a title ending in "/" is a folder)
  // and the overlay on the top page.
  void Open(const std::vector<std::string>& titles) {
    ASSERT_TRUE(home_.Open());
    for (const std::string& title : titles) {
      if (!title.empty() && title.back() == '/')
        home_.collection()->AddFolder(base::UTF8ToUTF16(title.substr(0, title.size() - 1)), nullptr, -1, "", 0);
      else
        home_.collection()->AddBookmark("http://" + title + ".test/", base::UTF8ToUTF16(title), nullptr, -1, "", 0);
    }
    home_.collection()->AddObserver(&changes_);
    // The manager is built over this test's own collection, and the page gets its root folder
    // directly. BookmarksBrowserMenu::make() would use the process's manager instead.
    manager_ = BookmarksManager::make(home_.collection());
    ASSERT_TRUE(Menu().openBookmarks(BookmarksBrowserMenu::makeWithFolder(manager_->rootFolder(), "Bookmarks")));
    sdk_test::finishAllAnimations();
    // page_ shares ownership of the top page, so a test can still query it while another page or
    // sheet covers it.
    page_ = std::dynamic_pointer_cast<BookmarksBrowserMenu>(Menu().stackView()->stack().front());
    ASSERT_NE(page_, nullptr);
  }
  static zarvo::ZarvoMenu& Menu() { return *zarvo::ZarvoMenu::instance(); }
  // Null when the visible view is something other than a browser page, such as a sheet.
  BookmarksBrowserMenu* Shown() { return dynamic_cast<BookmarksBrowserMenu*>(Menu().stackView()->visibleView()); }
  BookmarkCell* Row(BookmarksBrowserMenu* page, int row) {
    return dynamic_cast<BookmarkCell*>(page->table()->cellForRowAtIndexPath({0, row}));
  }
  // The row count comes from the table and the titles from the page's cells, so a comparison with
  // the expected list checks both.
  std::vector<std::string> Rows(BookmarksBrowserMenu* page) {
    std::vector<std::string> titles;
    for (int row = 0; row < page->table()->numberOfRowsInSection(0); ++row)
      titles.push_back(page->cellAt({0, row})->textLabel()->text());
    return titles;
  }
  // The titles of the overlay's two toolbar buttons ("-" for an empty one).
  std::vector<std::string> Toolbar() {
    std::vector<std::string> titles;
    for (zarvo::ZarvoMenuButton* button : {Menu().firstButton(), Menu().secondButton()})
      titles.push_back(button->stackButton() ? button->stackButton()->title() : "-");
    return titles;
  }
  void TapFirstButton() { TapCentre(Menu().firstButton()); }
  void TapSecondButton() { TapCentre(Menu().secondButton()); }
  // The cast also gives null when the table has no background view, which is how the tests tell
  // that a folder has items.
  BookmarksBackgroundView* EmptyView(BookmarksBrowserMenu* page) {
    return dynamic_cast<BookmarksBackgroundView*>(page->table()->backgroundView().get());
  }

  // Members are destroyed in reverse order, so home_, declared first, outlives the observer, the
  // manager and the page that refer to its collection.
  bookmarks_testing::BookmarksHome home_;
  Changes changes_;
  tabs_testing::RecordingHosts hosts_;
  std::shared_ptr<BookmarksManager> manager_;
  std::shared_ptr<BookmarksBrowserMenu> page_;
};

using PhoneBrowserTest = BrowserTest<OverlayTest>;
using TabletBrowserTest = BrowserTest<zarvo::overlay_test::TabletOverlayTest>;

TEST_F(PhoneBrowserTest, AnEmptyFolderShowsTheEmptyViewUntilItHasItems) {
  Open({});
  BookmarksBackgroundView* empty = EmptyView(page_.get());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->headerLabel()->text(), NvxLocalization_getString("IDS_EMPTY_TITLE", -1));
  EXPECT_EQ(empty->descriptionLabel()->text(), NvxLocalization_getString("IDS_NO_BOOKMARKS_TITLE", -1));
  EXPECT_NE(empty->backgroundImage()->image(), nullptr);
  // Without this check the next comparison could pass with two rectangles of zero height.
  EXPECT_GT(page_->table()->bounds().size.height, 0);
  EXPECT_EQ(empty->frame(), page_->table()->bounds());
  // Picture, header and description one below the other on the centre line.
  empty->layoutIfNeeded();
  const sdk::CGRect image = empty->backgroundImage()->frame(), header = empty->headerLabel()->frame(),
                    text = empty->descriptionLabel()->frame();
  // The picture's lower edge is the header's upper edge, and the header's lower edge is the
  // description's upper edge, with no gap between them.
  EXPECT_DOUBLE_EQ(image.origin.y + image.size.height, header.origin.y);
  EXPECT_DOUBLE_EQ(header.origin.y + header.size.height, text.origin.y);
  EXPECT_DOUBLE_EQ(image.origin.x + image.size.width / 2, empty->bounds().size.width / 2);

  // The bookmark goes straight into the collection, behind the page's back. The page reads its
  // folder again in willAppear, so the test calls that by hand in place of a real return to the
  // page.
  home_.collection()->AddBookmark("http://a.test/", u"a", nullptr, -1, "", 0);
  page_->willAppear();
  EXPECT_EQ(EmptyView(page_.get()), nullptr);
  EXPECT_EQ(Rows(page_.get()), std::vector<std::string>{"a"});
}

TEST_F(PhoneBrowserTest, DeletingTheLastItemShowsTheEmptyViewAtOnce) {
  Open({"a", "F/"});
  // F gets a bookmark of its own so that the deletion has to take a folder that is not empty.
  home_.collection()->AddBookmark("http://in.test/", u"in",
                                  static_cast<zarvo::BookmarkFolder*>(home_.collection()->Child(1)), -1, "", 0);
  TapFirstButton();  // Edit
  ASSERT_TRUE(page_->table()->isEditing());
  // Rows go from the bottom up: left = 2 deletes row 1, the folder F, and left = 1 deletes row 0,
  // the bookmark a. The empty view must appear only in the second round.
  for (int left = 2; left > 0; --left) {
    BookmarkCell* last = Row(page_.get(), left - 1);
    ASSERT_NE(last, nullptr);
    ASSERT_NE(last->deleteControl(), nullptr);
    TapCentre(last->deleteControl());
    ASSERT_TRUE(last->showingDeleteConfirmation());
    // This tap does not use TapCentre, which would finish the animations. The check after it has
    // to run while the row is still moving.
    const sdk::CGRect b = last->deleteConfirmationButton()->bounds();
    sdk_test::tap(last->deleteConfirmationButton()->convertPointToView(
        sdk::CGPointMake(b.size.width / 2, b.size.height / 2), nullptr));
    // At once, while the row still slides away.
    EXPECT_EQ(EmptyView(page_.get()) != nullptr, left == 1);
    sdk_test::finishAllAnimations();
  }
  EXPECT_EQ(home_.collection()->ChildCount(), 0) << "the folder went with its contents";
  // Three nodes went but two notices came: removing F reports the folder alone and not the
  // bookmark inside it.
  EXPECT_EQ(changes_.log, (std::vector<std::string>{"removed", "removed"}));
  EXPECT_TRUE(Rows(page_.get()).empty());
}

TEST_F(PhoneBrowserTest, DoneLeavesEditModeFirstAndThenClosesTheOverlay) {
  Open({"a"});
  EXPECT_EQ(Toolbar(), (std::vector<std::string>{"Edit", "Done"}));
  // The first button changes its meaning with the mode: it is Edit here, and a second tap on it
  // would open the New folder sheet.
  TapFirstButton();
  EXPECT_TRUE(page_->isEditing());
  EXPECT_TRUE(page_->table()->isEditing());
  EXPECT_EQ(Toolbar(), (std::vector<std::string>{"New folder", "Done"}));
  EXPECT_TRUE(page_->navItem()->hidesBackButton());

  TapSecondButton();  // Done
  EXPECT_FALSE(page_->isEditing());
  EXPECT_FALSE(page_->table()->isEditing());
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(Toolbar(), (std::vector<std::string>{"Edit", "Done"}));
  EXPECT_TRUE(page_->navItem()->hidesBackButton()) << "the first page shows no back button";

  TapSecondButton();  // Done again
  EXPECT_FALSE(Menu().isOpen());
}

TEST_F(PhoneBrowserTest, AFoldersPageIsPushedKeptAndGetsItsBackButtonAfterDone) {
  Open({"F/", "a"});
  // The cast holds because Open made the first item, "F/", with AddFolder.
  auto* folderNode = static_cast<zarvo::BookmarkFolder*>(home_.collection()->Child(0));
  home_.collection()->AddBookmark("http://in.test/", u"in", folderNode, -1, "", 0);
  BookmarkCell* folderCell = Row(page_.get(), 0);
  ASSERT_TRUE(folderCell->isFolder());
  EXPECT_NE(folderCell->accessoryView(), nullptr) << "the menu's arrow";
  EXPECT_EQ(Row(page_.get(), 1)->accessoryView(), nullptr);
  EXPECT_NE(folderCell->imageView()->image(), Row(page_.get(), 1)->imageView()->image()) << "folder and bookmark icons";
  TapCentre(folderCell);
  // The raw pointer stays good after the page is popped, because the folder's cell keeps the page
  // it pushed. The last check of this test relies on that.
  BookmarksBrowserMenu* inner = Shown();
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner, page_.get());
  EXPECT_EQ(inner->navItem()->title(), "F");
  EXPECT_EQ(Rows(inner), std::vector<std::string>{"in"});
  // Both sides are shared pointers, so this asks for the very same folder object and not just one
  // of the same title.
  EXPECT_EQ(manager_->selectedFolder(), inner->rootFolder()) << "the page shown is where the sheets save";
  EXPECT_EQ(inner->rootFolder()->entity(), folderNode);

  TapFirstButton();  // Edit
  EXPECT_TRUE(inner->navItem()->hidesBackButton());
  TapSecondButton();  // Done
  EXPECT_FALSE(inner->navItem()->hidesBackButton()) << "off the first page the back button comes back";
  EXPECT_TRUE(Menu().isOpen());

  // Popping makes the top page appear again. Its willAppear selects its own folder and rebuilds
  // the rows, yet the item keeps its cell and so the pushed page.
  Menu().stackView()->popTopView();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(Shown(), page_.get());
  EXPECT_EQ(manager_->selectedFolder(), page_->rootFolder());
  TapCentre(Row(page_.get(), 0));
  EXPECT_EQ(Shown(), inner) << "the cell pushes the page it made before";
}

TEST_F(PhoneBrowserTest, ATapInEditModeOpensTheItemsSheetAndNewFolderTheFolderSheet) {
  Open({"a", "F/"});
  TapFirstButton();  // Edit
  TapCentre(Row(page_.get(), 0));
  auto* bookmarkSheet = dynamic_cast<AddBookmarkMenu*>(Menu().stackView()->visibleView());
  ASSERT_NE(bookmarkSheet, nullptr);
  EXPECT_TRUE(bookmarkSheet->isEditing());
  EXPECT_EQ(bookmarkSheet->pageTitleCell()->titleTextField()->text(), "a");
  Menu().stackView()->popTopView();
  sdk_test::finishAllAnimations();

  // Edit was tapped once, at the start. The mode outlasts the popped sheet, so this tap opens a
  // sheet too instead of pushing the folder's page.
  TapCentre(Row(page_.get(), 1));
  auto* folderSheet = dynamic_cast<AddBookmarkFolderMenu*>(Menu().stackView()->visibleView());
  ASSERT_NE(folderSheet, nullptr);
  EXPECT_EQ(folderSheet->titleTextField()->text(), "F");
  Menu().stackView()->popTopView();
  sdk_test::finishAllAnimations();

  TapFirstButton();  // New folder
  folderSheet = dynamic_cast<AddBookmarkFolderMenu*>(Menu().stackView()->visibleView());
  ASSERT_NE(folderSheet, nullptr);
  // The same class serves for editing a folder and for a new one; the empty title, where F stood
  // before, tells that this is the new one.
  EXPECT_EQ(folderSheet->titleTextField()->text(), "");
  EXPECT_TRUE(Menu().isOpen());
}

TEST_F(PhoneBrowserTest, AReorderByTheControlReachesTheFileAndAMoveOntoItsOwnRowNothing) {
  Open({"a", "b", "c"});
  TapFirstButton();  // Edit
  BookmarkCell* a = Row(page_.get(), 0);
  ASSERT_NE(a->reorderControl(), nullptr);
  // The start point is worked out once for both drags. It still fits the second because the first
  // leaves row a where it was.
  const sdk::CGRect grip = a->reorderControl()->bounds();
  const sdk::CGPoint start =
      a->reorderControl()->convertPointToView(sdk::CGPointMake(grip.size.width / 2, grip.size.height / 2), nullptr);

  // Down a little and back: the row stays where it was.
  sdk_test::drag({start, sdk::CGPointMake(start.x, start.y + 10), start}, 0.3);
  sdk_test::finishAllAnimations();
  // A drop on the row's own place must not reach the collection at all, so the log is empty and
  // not merely the order unchanged.
  EXPECT_TRUE(changes_.log.empty());
  EXPECT_EQ(Describe(home_.collection()->Root()), "a, b, c");

  // Past b and onto c: a ends last.
  const double rowHeight = a->frame().size.height;
  // With rows 50 high the finger would travel 105 points, from the grip in row 0 to a little past
  // the same spot in row 2, which puts a last.
  sdk_test::drag({start, sdk::CGPointMake(start.x, start.y + 2 * rowHeight + 5)}, 0.4);
  sdk_test::finishAllAnimations();
  // The collection hears of one move for the whole drag, although the row passed two others on its
  // way.
  EXPECT_EQ(changes_.log, std::vector<std::string>{"moved"});
  EXPECT_EQ(Rows(page_.get()), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Describe(home_.collection()->Root()), "b, c, a");

  // The order is the file's after the collection is opened again.
  zarvo::ZarvoMenu::resetForTesting();
  // The overlay, the page, the manager and the observer all let go of the collection before Close
  // ends it. The order read after the second Open can then come only from what was stored.
  page_.reset();
  manager_->shutdown();
  home_.collection()->RemoveObserver(&changes_);
  home_.Close();
  ASSERT_TRUE(home_.Open());
  EXPECT_EQ(Describe(home_.collection()->Root()), "b, c, a");
}

TEST_F(PhoneBrowserTest, ABookmarkTapLoadsItInTheForegroundTabAndCloses) {
  // The tab is added before the overlay opens, so there is a foreground tab for the bookmark to
  // load in.
  std::shared_ptr<Tab> tab = Tabs::instance()->addNewTab();
  ASSERT_NE(tab, nullptr);
  Open({"F/", "a"});
  TapCentre(Row(page_.get(), 1));
  // Only the loadURL calls are compared, and the list must match as a whole, so a second load
  // would fail the test as well.
  EXPECT_EQ(tabs_testing::HostOf(*Tabs::instance()->foregroundTab()).callsStartingWith("loadURL"),
            std::vector<std::string>{"loadURL http://a.test/ " + std::to_string(kPageLoadReasonBookmarkMenu)});
  EXPECT_FALSE(Menu().isOpen());
}

TEST_F(TabletBrowserTest, TheTabletsLeftSlotStaysEmptyOutsideEditMode) {
  Open({"a"});
  EXPECT_EQ(Toolbar(), (std::vector<std::string>{"-", "Edit"}));
  TapSecondButton();  // Edit
  EXPECT_TRUE(page_->isEditing());
  EXPECT_EQ(Toolbar(), (std::vector<std::string>{"New folder", "Done"}));
  // On the tablet the second slot holds Edit once Done has left edit mode, so a further tap there
  // would start editing again. On the phone the same tap closes the overlay.
  TapSecondButton();  // Done
  EXPECT_FALSE(page_->isEditing());
  EXPECT_EQ(Toolbar(), (std::vector<std::string>{"-", "Edit"}));
  EXPECT_TRUE(Menu().isOpen());
}

}  // namespace
