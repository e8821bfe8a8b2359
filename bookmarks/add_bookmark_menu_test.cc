// The bookmark and folder sheets, the save-location list and the title field in the menu
// overlay over a real bookmark collection, driven by fingers and the keyboard: what Save
// and Return do with a blank title, editing and moving bookmarks and folders, a page load
// while a sheet is open, the folder list's rows, the field's landscape page, and what the
// sheets wrote once the file is opened again.
#include "bookmarks/add_bookmark_menu.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/add_bookmark_folder_menu.h"
#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmark_icon_list.h"
#include "bookmarks/bookmarks_browser_menu.h"
#include "bookmarks/bookmarks_manager.h"
#include "bookmarks/testing/bookmarks_testing.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/interface_orientation.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"
#include "toolkit/menus/single_text_field_menu.h"
#include "toolkit/themes/skin.h"

namespace {

using bookmarks_testing::Describe;

// The default address of the fake page. The expected trees spell the same address out, so a change
// here must be made there too.
constexpr char kPageURL[] = "http://sample.test/page";

// The page on screen as the test sets it; it counts its captures and icon-list questions.
class FakePage : public BookmarkPageSource {
 public:
  std::string pageTitle() const override { return title; }
  sdk::URL pageURL() const override { return sdk::URL::URLWithString(url); }
  bool isVarkMode() const override { return vark; }
  // The completion runs before the call returns, so a test can look at the icon as soon as the
  // sheet is pushed. An empty optional stands for a page that gave no list, which is not the same
  // as a list without a usable entry.
  void getStringifiedIconsList(std::function<void(std::optional<std::string>)> completion) override {
    ++listQuestions;
    completion(icons);
  }
  // Hands out the same image object on each call, so a test can tell by comparing pointers that
  // the capture is what the row shows.
  std::shared_ptr<sdk::Image> captureVisibleRect() override {
    ++captures;
    return capture;
  }

  std::string title = "Sample";
  std::string url = kPageURL;
  bool vark = false;
  std::optional<std::string> icons;
  int listQuestions = 0;
  int captures = 0;
  // A different picture from the "skin/favorites/bookmarks" one the row starts with; otherwise the
  // icon test could not tell a capture from the first picture.
  std::shared_ptr<sdk::Image> capture = sdk::Image::imageNamed("skin/favorites/placeholder");
};

// Taps the middle of the view, converted out of the view's own coordinates. A null view fails the
// test but returns from this helper alone: the calling test goes on to its next line, which is why
// the tests check what is shown afterwards.
void TapCentre(sdk::View* view) {
  ASSERT_NE(view, nullptr);
  const sdk::CGRect b = view->bounds();
  sdk_test::tap(view->convertPointToView(sdk::CGPointMake(b.size.width / 2, b.size.height / 2), nullptr));
  sdk_test::finishAllAnimations();
}

// The order matters: queued main-loop work runs first because it may start animations, and those
// are then run to their end.
void Settle() {
  sdk::RunLoop::main().runUntilIdle();
  sdk_test::finishAllAnimations();
}

// The scene is a parameter so that the same helpers serve the phone and the tablet overlay; the
// two aliases below the class are what the tests use.
template <class Scene>
class SheetTest : public Scene {
 protected:
  SheetTest() { page_ = std::make_shared<FakePage>(); }
  // Animations end first, then the overlay and the list let go of the collection, and the manager
  // is shut down last. The manager is null when a test never opened anything or has just reopened
  // the file.
  ~SheetTest() override {
    sdk_test::finishAllAnimations();
    zarvo::ZarvoMenu::resetForTesting();
    browser_.reset();
    if (manager_) manager_->shutdown();
  }

  // A new collection in a new folder with the items (a "/" at the end makes a folder;
  // "F/G/" is G inside F, made after F), and the overlay open on the bookmark list.
  void Open(const std::vector<std::string>& items) {
    // A test may call Open once for each of its cases. From the second call on, the overlay, list
    // and manager of the previous case go before their home is replaced; the first call uses the
    // home made with the fixture.
    if (opened_) {
      zarvo::ZarvoMenu::resetForTesting();
      browser_.reset();
      if (manager_) manager_->shutdown();
      manager_.reset();
      home_ = std::make_unique<bookmarks_testing::BookmarksHome>();
    }
    opened_ = true;
    ASSERT_TRUE(home_->Open());
    for (const std::string& item : items) {
      zarvo::BookmarkFolder* parent = nullptr;
      std::string title = item;
      const bool folder = !title.empty() && title.back() == '/';
      if (folder) title.pop_back();
      // Takes one leading folder off the path per turn. "F/F1/F2/" has lost its last slash by now:
      // the parent becomes F with "F1/F2" left, then F1 with "F2" left, and F2 is made inside F1.
      // Each parent is looked up by title in the whole tree, so it must come earlier in the items
      // and its title must be unique. Without a slash the parent stays null, which puts the item
      // in the root.
      for (size_t slash; (slash = title.find('/')) != std::string::npos;) {
        parent = FolderNamed(title.substr(0, slash));
        title = title.substr(slash + 1);
      }
      if (folder)
        home_->collection()->AddFolder(base::UTF8ToUTF16(title), parent, -1, "", 0);
      else
        home_->collection()->AddBookmark("http://" + title + ".test/", base::UTF8ToUTF16(title), parent, -1, "", 0);
    }
    // The manager is made after the items are in place, so the list opens on the finished
    // collection.
    manager_ = BookmarksManager::make(home_->collection());
    ASSERT_TRUE(Menu().openBookmarks(BookmarksBrowserMenu::makeWithFolder(manager_->rootFolder(), "Bookmarks")));
    sdk_test::finishAllAnimations();
    // The front of the stack is its bottom page, the bookmark list. Tests compare the visible page
    // with it to see that a sheet has gone.
    browser_ = std::dynamic_pointer_cast<BookmarksBrowserMenu>(Menu().stackView()->stack().front());
    ASSERT_NE(browser_, nullptr);
  }
  // The first folder of that title anywhere in the tree.
  zarvo::BookmarkFolder* FolderNamed(const std::string& title) {
    // A stack instead of recursion. A folder's direct children are all compared before any of them
    // is entered, and the folder pushed last is entered first; with two equal titles at different
    // depths the match need not be the first one in list order.
    std::vector<zarvo::BookmarkFolder*> pending{home_->collection()->Root()};
    while (!pending.empty()) {
      zarvo::BookmarkFolder* folder = pending.back();
      pending.pop_back();
      for (int i = 0; i < folder->GetChildCount(); ++i) {
        zarvo::Bookmark* item = folder->GetChild(i);
        // Type 1 is a folder, as in BookmarkEntity::wrap; the cast below depends on this check.
        if (item->GetType() != 1) continue;
        auto* sub = static_cast<zarvo::BookmarkFolder*>(item);
        if (base::UTF16ToUTF8(sub->title()) == title) return sub;
        pending.push_back(sub);
      }
    }
    return nullptr;
  }
  std::string Tree() { return Describe(home_->collection()->Root(), true); }
  // The collection closed and opened again from its file.
  std::string TreeAfterReopening() {
    // Whatever uses the collection goes before it is closed, so the text returned comes from the
    // file and not from memory. Afterwards there is no overlay, list or manager: a test must call
    // Open before it uses them again.
    zarvo::ZarvoMenu::resetForTesting();
    browser_.reset();
    manager_->shutdown();
    manager_.reset();
    home_->Close();
    EXPECT_TRUE(home_->Open());
    return Tree();
  }

  static zarvo::ZarvoMenu& Menu() { return *zarvo::ZarvoMenu::instance(); }
  static sdk::View* Shown() { return Menu().stackView()->visibleView(); }
  void Push(const std::shared_ptr<sdk::View>& sheet) {
    Menu().stackView()->pushView(sheet, true);
    Settle();
  }
  std::shared_ptr<AddBookmarkMenu> PushAddSheet() {
    // No bookmark means adding, and no folder leaves the choice to the manager's selected folder.
    // The fake page is passed in directly, so no installed source is needed.
    auto sheet = AddBookmarkMenu::make(nullptr, nullptr, manager_, page_);
    Push(sheet);
    return sheet;
  }
  // Edit mode, then a tap on the row: the item's sheet.
  template <class Sheet>
  Sheet* EditRow(int row) {
    // The first button is Edit only while the list is not in edit mode; in edit mode the same
    // place holds New folder. Call this on a list that is not being edited. The result is null
    // when the tap opened another kind of page than the one asked for.
    TapCentre(Menu().firstButton());  // Edit
    TapCentre(browser_->cellAt({0, row}));
    Settle();
    return dynamic_cast<Sheet*>(Shown());
  }
  // The location row's list, and a tap on the row of that title in it.
  std::vector<std::string> FolderRows(BookmarkSaveLocationCell* location) {
    // Leaves the folder list on screen: the caller either taps a row in it or pops it. An empty
    // result means that the list did not open.
    TapCentre(location);
    auto* list = dynamic_cast<BookmarksFolderList*>(Shown());
    std::vector<std::string> titles;
    if (!list) return titles;
    for (int row = 0; row < list->table()->numberOfRowsInSection(0); ++row)
      titles.push_back(list->cellAt({0, row})->textLabel()->text());
    return titles;
  }
  void PickFolder(BookmarkSaveLocationCell* location, const std::string& title) {
    const std::vector<std::string> rows = FolderRows(location);
    auto* list = dynamic_cast<BookmarksFolderList*>(Shown());
    ASSERT_NE(list, nullptr);
    // Row numbers in the titles match those of the table's only section, so the index found by
    // title can be tapped directly. The tap chooses the folder and brings the sheet back.
    for (size_t row = 0; row < rows.size(); ++row)
      if (rows[row] == title) {
        TapCentre(list->table()->cellForRowAtIndexPath({0, int64_t(row)}));
        Settle();
        return;
      }
    FAIL() << "no row " << title;
  }
  // The field emptied and the text typed into it, key by key.
  static bool Retype(sdk::TextField* field, const std::string& text) {
    // Setting the text needs no keyboard, but the typing names no field: the keys go to whichever
    // field has the keyboard. The field passed in must be that one, or the text ends up elsewhere.
    field->setText("");
    return sdk_test::typeText(text);
  }
  static void TapSave(AddBookmarkMenu* sheet) {
    // Calls the button's action directly, which would work on a disabled button too; hence the
    // check that it is enabled. The shared pointer keeps the button alive while its action takes
    // the sheet away, and the sheet is not touched after that.
    std::shared_ptr<sdk::BarButtonItem> save = sheet->navItem()->rightBarButtonItem();
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->action()(save.get());
    Settle();
  }
  static void Rotate(sdk::InterfaceOrientation orientation) {
    // Only the notification is sent, with the new orientation as its value; that is the signal the
    // title field follows.
    Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int64_t(orientation)));
    Settle();
  }

  // Declared first and so destroyed last, after the manager and the list that work on its
  // collection.
  std::unique_ptr<bookmarks_testing::BookmarksHome> home_ = std::make_unique<bookmarks_testing::BookmarksHome>();
  bool opened_ = false;
  std::shared_ptr<FakePage> page_;
  std::shared_ptr<BookmarksManager> manager_;
  std::shared_ptr<BookmarksBrowserMenu> browser_;
};

using PhoneSheetTest = SheetTest<zarvo::overlay_test::OverlayTest>;
using TabletSheetTest = SheetTest<zarvo::overlay_test::TabletOverlayTest>;

// ---- The bookmark sheet ----

TEST_F(PhoneSheetTest, ABlankTitleKeepsSaveOffAndReturnDoesNothingThenSaveAddsAndCloses) {
  Open({"a"});
  std::shared_ptr<AddBookmarkMenu> sheet = PushAddSheet();
  BookmarkTitleTextField* field = sheet->pageTitleCell()->titleTextField().get();
  EXPECT_EQ(field->text(), "Sample");
  EXPECT_EQ(sheet->pageTitleCell()->urlLabel()->text(), kPageURL);
  EXPECT_EQ(sheet->locationCell()->detailTextLabel()->text(), "Bookmarks");
  ASSERT_TRUE(field->isFirstResponder()) << "the sheet gives the title the keyboard";
  EXPECT_TRUE(sheet->navItem()->rightBarButtonItem()->isEnabled());

  // Blanks and a tab trim to nothing, so Save goes off. Return takes the same path as Save and
  // finds the blank title there, which is why the sheet and the overlay stay as they are.
  ASSERT_TRUE(Retype(field, " \t "));
  EXPECT_FALSE(sheet->navItem()->rightBarButtonItem()->isEnabled());
  ASSERT_TRUE(sdk_test::pressReturn());
  Settle();
  EXPECT_EQ(Shown(), sheet.get());
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(Tree(), "a <http://a.test/>");

  // Typed behind the blanks still in the field, so it now holds " \t Mine ". The saved title
  // "Mine" shows trimming at both ends.
  ASSERT_TRUE(sdk_test::typeText("Mine "));
  EXPECT_TRUE(sheet->navItem()->rightBarButtonItem()->isEnabled());
  TapSave(sheet.get());
  EXPECT_FALSE(Menu().isOpen()) << "adding closes the overlay";
  EXPECT_EQ(Tree(), "a <http://a.test/>, Mine <http://sample.test/page>") << "trimmed, at the end";
  EXPECT_EQ(TreeAfterReopening(), "a <http://a.test/>, Mine <http://sample.test/page>");
}

// The title's clear button, drawn in the menu's text colour, shows its cross: the cross is
// cut out of the disc, so its middle lets what lies under the field through while the disc
// around it has the colour.
TEST_F(PhoneSheetTest, TheTitlesClearButtonShowsItsCrossInTheMenusTextColour) {
  Open({"a"});
  std::shared_ptr<AddBookmarkMenu> sheet = PushAddSheet();
  BookmarkTitleTextField* field = sheet->pageTitleCell()->titleTextField().get();
  ASSERT_EQ(field->text(), "Sample");
  field->layoutIfNeeded();
  // The qualified call goes past the title field's own rightView, which is null in portrait, to
  // the view the base text field holds.
  sdk::View* button = field->sdk::TextField::rightView().get();
  ASSERT_NE(button, nullptr) << "a title shows the clear button";
  const double scale = 2;
  std::shared_ptr<sdk::Image> picture = sdk_test::renderImage(field, scale);
  ASSERT_NE(picture, nullptr);
  const sdk::CGRect frame = button->convertRectToView(button->bounds(), field);
  const double x = frame.origin.x + frame.size.width / 2, y = frame.origin.y + frame.size.height / 2;
  const uint32_t middle = sdk_test::pixelAt(picture.get(), int(x * scale), int(y * scale));
  // A point 4 below the centre, 8 pixels at this scale, lies between the arms of the cross and so
  // on the disc.
  const uint32_t disc = sdk_test::pixelAt(picture.get(), int(x * scale), int((y + 4) * scale));
  std::shared_ptr<sdk::Color> tint = Skin::current()->mainMenuStyle()->itemsTextColor();
  // Builds an opaque pixel with alpha on top, then red, green and blue. Components run from 0 to
  // 1, and adding 0.5 rounds them: 0.5 gives 127.5 + 0.5 = 128, or 0x80.
  const uint32_t colour = 0xFF000000u | uint32_t(tint->components()[0] * 255 + 0.5) << 16 |
                          uint32_t(tint->components()[1] * 255 + 0.5) << 8 | uint32_t(tint->components()[2] * 255 + 0.5);
  EXPECT_LE(sdk_test::channelDifference(disc, colour), 8) << std::hex << disc << " on the disc";
  // The top byte is alpha; below 0x40 the middle is less than a quarter opaque, so the cross is a
  // hole and not a lighter mark.
  EXPECT_LT(middle >> 24, 0x40u) << std::hex << middle << ": the cross lets the field's clear background through";
  EXPECT_EQ(sdk_test::writePNG(picture.get(), ::testing::TempDir() + "bookmark_title_clear.png"), "");
}

TEST_F(PhoneSheetTest, AnEditMovesOnlyToAnotherFolderAndWritesTheShownURLBack) {
  // Bookmark b lives in the root, so picking "Bookmarks" names the folder it is already in and
  // must leave it at its place between a and G. Picking G moves it behind g.
  struct Case {
    const char* pick;  // a folder chosen in the list, or none
    const char* tree;
  } cases[] = {
      {nullptr, "a <http://a.test/>, B2 <http://b.test/>, G[g <http://g.test/>]"},
      {"Bookmarks", "a <http://a.test/>, B2 <http://b.test/>, G[g <http://g.test/>]"},
      {"G", "a <http://a.test/>, G[g <http://g.test/>, B2 <http://b.test/>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick ? c.pick : "no pick");
    Open({"a", "b", "G/", "G/g"});
    auto* sheet = EditRow<AddBookmarkMenu>(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isEditing());
    EXPECT_EQ(sheet->navItem()->title(), NvxLocalization_getString("IDS_BOOKMARKS_EDIT_BOOKMARK_TITLE", -1));
    EXPECT_EQ(sheet->pageTitleCell()->urlLabel()->text(), "http://b.test/");
    EXPECT_EQ(page_->listQuestions, 0) << "an edited bookmark shows the placeholder";
    if (c.pick) PickFolder(sheet->locationCell(), c.pick);
    // Picking a folder only changes the sheet's choice. The bookmark is still the root's second
    // item, which the Child(1) below relies on.
    ASSERT_EQ(Shown(), sheet);
    // Meanwhile the bookmark's address changed elsewhere: the sheet writes its own back.
    home_->collection()->SetURL(home_->collection()->Child(1), "http://elsewhere.test/", 0);
    ASSERT_TRUE(Retype(sheet->pageTitleCell()->titleTextField().get(), "B2"));
    TapSave(sheet);
    EXPECT_EQ(Shown(), browser_.get()) << "an edit goes back to the list";
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_EQ(TreeAfterReopening(), c.tree);
  }
}

TEST_F(PhoneSheetTest, APageLoadWhileAddingTakesTheFinalTitleButAnEditKeepsItsOwn) {
  Open({"a"});
  std::shared_ptr<AddBookmarkMenu> adding = PushAddSheet();
  page_->title = "Final title";
  page_->url = "http://sample.test/final";
  // Stands in for the end of a page load: the overlay has its visible page update its cells, and a
  // sheet that is adding reads title and address from the page again.
  Menu().update();
  EXPECT_EQ(adding->pageTitleCell()->titleTextField()->text(), "Final title");
  EXPECT_EQ(adding->pageTitleCell()->urlLabel()->text(), "http://sample.test/final");
  Menu().stackView()->popTopView();
  Settle();

  auto* editing = EditRow<AddBookmarkMenu>(0);
  ASSERT_NE(editing, nullptr);
  page_->title = "Another";
  // The same update on an edit sheet must leave the row alone, or a page that finishes loading
  // would overwrite the bookmark being edited.
  Menu().update();
  EXPECT_EQ(editing->pageTitleCell()->titleTextField()->text(), "a");
  EXPECT_EQ(editing->pageTitleCell()->urlLabel()->text(), "http://a.test/");
}

TEST_F(PhoneSheetTest, CancelPopsWithoutSaving) {
  Open({"a"});
  auto* sheet = EditRow<AddBookmarkMenu>(0);
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(Retype(sheet->pageTitleCell()->titleTextField().get(), "changed"));
  std::shared_ptr<sdk::BarButtonItem> cancel = sheet->navItem()->leftBarButtonItem();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->title(), NvxLocalization_getString("IDS_CANCEL_BUTTON", -1));
  cancel->action()(cancel.get());
  Settle();
  EXPECT_EQ(Shown(), browser_.get());
  EXPECT_EQ(Tree(), "a <http://a.test/>");
}

TEST(TrimmedBookmarkTitleTest, WhiteSpaceAndLineBreaksGoFromBothEndsOnly) {
  // The Unicode cases cover the no-break, ideographic and em spaces and the line and paragraph
  // separators, which take two or three bytes in UTF-8. The last case is a lone lead byte: it is
  // no white space, so the text stays as it is, with the space inside. The accented letters show
  // that other multi-byte characters are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r a\n", "a"},
      {"\u00A0\u3000title\u2028\u2003", "title"},
      {"\u00A0 \u2029", ""},
      {"", ""},
      {"\u00E9t\u00E9", "\u00E9t\u00E9"},
      {"\xC2 x", "\xC2 x"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimmedBookmarkTitle(text), trimmed) << text;
}

// ---- The page's icon ----

TEST(BookmarkIconListTest, ChoosesTheFirstAppleTouchEntryElseTheLastAndOnlyWebAddresses) {
  // A well-formed list with a usable entry, padded with as many blanks as the limit has bytes. The
  // rest of the text puts it over the limit, so its length alone makes it give nothing.
  const std::string huge = "[\"http://i.test/apple-touch.png\"," + std::string(kMaxBookmarkIconListBytes, ' ') + "]";
  // Only strings directly in the array count: numbers, objects, null and nested arrays are passed
  // over. The entry is chosen first and its scheme judged afterwards, so an "apple-touch" entry
  // with a file address gives nothing even though a web address follows it.
  struct Case {
    std::string list;
    const char* chosen;  // "" for the capture
  } cases[] = {
      {R"(["http://i.test/a.ico", "http://i.test/apple-touch-1.png", "http://i.test/apple-touch-2.png"])",
       "http://i.test/apple-touch-1.png"},
      {R"(["http://i.test/a.ico", "https://i.test/b.png"])", "https://i.test/b.png"},
      {R"(["http://i.test/a.ico", 7, {"x": "apple-touch"}, null])", "http://i.test/a.ico"},
      {R"([["http://i.test/apple-touch.png"], "http://i.test/last.png"])", "http://i.test/last.png"},
      {R"(["HTTP://i.test/upper.png"])", "HTTP://i.test/upper.png"},
      {"[]", ""},
      {"", ""},
      {R"({"icon": "http://i.test/a.png"})", ""},
      {R"("http://i.test/a.png")", ""},
      {R"([1, 2, true])", ""},
      {R"(["http://i.test/a.png")", ""},
      {R"([""])", ""},
      {R"(["file:///etc/apple-touch.png", "http://i.test/last.png"])", ""},
      {R"(["data:image/png;base64,AAAA"])", ""},
      {R"(["zarvo:bookmarks"])", ""},
      {R"(["/relative/apple-touch.png"])", ""},
      {huge, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.substr(0, 80));
    const sdk::URL url = ChooseBookmarkIconURL(c.list);
    EXPECT_EQ(url ? url.absoluteString() : std::string(), c.chosen);
  }
}

TEST_F(PhoneSheetTest, TheIconIsTheCaptureWithoutAUsableEntryAndThePlaceholderWithoutAList) {
  // A server-rendered page is captured without being asked for its list, though it has one here. A
  // list without a usable entry is asked for once and then leads to a capture. With no list at
  // all, or while a web address is still loading, the bookmarks picture stays.
  struct Case {
    const char* name;
    bool vark;
    std::optional<std::string> icons;
    int listQuestions;
    bool capture;
  } cases[] = {
      {"a server-rendered page", true, R"(["http://127.0.0.1:1/apple-touch.png"])", 0, true},
      {"a local file", false, R"(["file:///tmp/apple-touch.png"])", 1, true},
      {"a data address", false, R"(["data:image/png;base64,AAAA"])", 1, true},
      {"no array", false, R"({"a": 1})", 1, true},
      {"too long", false, "[" + std::string(kMaxBookmarkIconListBytes, ' ') + "]", 1, true},
      {"no list", false, std::nullopt, 1, false},
      {"a web address", false, R"(["http://127.0.0.1:1/apple-touch.png"])", 1, false},
  };
  Open({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_->vark = c.vark;
    page_->icons = c.icons;
    // The page is shared by all cases, so both counters start again for each sheet.
    page_->listQuestions = page_->captures = 0;
    std::shared_ptr<AddBookmarkMenu> sheet = PushAddSheet();
    EXPECT_EQ(page_->listQuestions, c.listQuestions);
    EXPECT_EQ(page_->captures, c.capture ? 1 : 0);
    // Compares image pointers, so asking for the same named image twice has to yield the same
    // object.
    EXPECT_EQ(sheet->pageTitleCell()->imageView()->image(),
              c.capture ? page_->capture : sdk::Image::imageNamed("skin/favorites/bookmarks"));
    Menu().stackView()->popTopView();
    Settle();
  }
}

// ---- The folder sheet ----

TEST_F(PhoneSheetTest, ANewFolderNeedsATitleAndReturnMakesItAtOnce) {
  Open({"a"});
  // The first button changes its meaning: this tap starts edit mode, and the next one, at the same
  // place, opens the sheet for a new folder.
  TapCentre(Menu().firstButton());  // Edit
  TapCentre(Menu().firstButton());  // New folder
  auto* blank = dynamic_cast<AddBookmarkFolderMenu*>(Shown());
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->navItem()->title(), NvxLocalization_getString("IDS_BOOKMARKS_DEFAULT_FOLDER_TITLE", -1));
  ASSERT_TRUE(blank->titleTextField()->isFirstResponder());
  ASSERT_TRUE(sdk_test::typeText("   "));
  // The folder sheet has no Save button in these tests: leaving it is what commits. Going back
  // with a blank title must therefore make nothing. The list is still in edit mode afterwards, so
  // its first button is again New folder.
  Menu().stackView()->popTopView();  // back
  Settle();
  EXPECT_EQ(Tree(), "a <http://a.test/>") << "a blank title makes no folder";

  TapCentre(Menu().firstButton());  // New folder
  ASSERT_NE(dynamic_cast<AddBookmarkFolderMenu*>(Shown()), nullptr);
  ASSERT_TRUE(sdk_test::typeText(" News "));
  ASSERT_TRUE(sdk_test::pressReturn());
  Settle();
  EXPECT_EQ(Shown(), browser_.get());
  EXPECT_EQ(Tree(), "a <http://a.test/>, News[]");
  EXPECT_EQ(browser_->table()->numberOfRowsInSection(0), 2) << "the list below was refreshed";
  EXPECT_EQ(TreeAfterReopening(), "a <http://a.test/>, News[]");
}

TEST_F(PhoneSheetTest, ABlankRenameKeepsTitleAndPlaceEvenWithAnotherLocationPicked) {
  Open({"F/", "G/"});
  auto* sheet = EditRow<AddBookmarkFolderMenu>(0);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleTextField()->text(), "F");
  // The picked location is held by the sheet until it is left, so the tree is unchanged even after
  // the list has come and gone.
  PickFolder(sheet->locationCell(), "G");
  EXPECT_EQ(sheet->locationCell()->detailTextLabel()->text(), "G");
  EXPECT_EQ(Tree(), "F[], G[]") << "pushing and popping the list commits nothing";
  sheet->titleTextField()->setText("");
  ASSERT_TRUE(sdk_test::typeText(" "));
  // Leaving the sheet would now commit both the title and the move; the blank title cancels both,
  // so F stays in the root.
  Menu().stackView()->popTopView();
  Settle();
  EXPECT_EQ(Tree(), "F[], G[]");
}

TEST_F(PhoneSheetTest, AMovedFolderCannotGoBelowItselfAndTakesItsContents) {
  Open({"F/", "F/F1/", "F/F1/F2/", "F/x", "G/", "G/G1/"});
  auto* sheet = EditRow<AddBookmarkFolderMenu>(0);
  ASSERT_NE(sheet, nullptr);
  // F and everything below it, F1 and F2, are missing from the choices, since a folder moved into
  // its own subtree would cut that subtree off from the root.
  EXPECT_EQ(FolderRows(sheet->locationCell()), (std::vector<std::string>{"Bookmarks", "G", "G1"}));
  // Takes away the list that FolderRows left open, so that PickFolder can open it anew from the
  // sheet.
  Menu().stackView()->popTopView();
  Settle();
  PickFolder(sheet->locationCell(), "G1");
  ASSERT_TRUE(Retype(sheet->titleTextField(), "Moved"));
  ASSERT_TRUE(sdk_test::pressReturn());
  Settle();
  // The folder takes its new title and place in one step, and its subfolders and bookmark keep
  // their order inside it.
  EXPECT_EQ(Tree(), "G[G1[Moved[F1[F2[]], x <http://x.test/>]]]");
}

// ---- The folder list ----

TEST_F(PhoneSheetTest, TheListChecksTheSelectedFolderAndIndentsByDepth) {
  Open({});
  std::shared_ptr<AddBookmarkMenu> sheet = PushAddSheet();
  EXPECT_EQ(FolderRows(sheet->locationCell()), std::vector<std::string>{"Bookmarks"});
  auto* list = dynamic_cast<BookmarksFolderList*>(Shown());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->cellAt({0, 0})->accessoryType(), sdk::TableViewCellAccessoryType::Checkmark);
  // Two pops: the folder list first, then the sheet below it.
  Menu().stackView()->popTopView();
  Menu().stackView()->popTopView();
  Settle();

  home_->collection()->AddFolder(u"A", nullptr, -1, "", 0);
  home_->collection()->AddFolder(u"B", FolderNamed("A"), -1, "", 0);
  // The manager's selected folder is where the next new bookmark goes by default. The sheet pushed
  // next must name A, and its list must check A and no longer the root.
  manager_->changeSelectedFolder(
      std::dynamic_pointer_cast<BookmarkFolder>(BookmarkEntity::wrap(FolderNamed("A"), manager_)));
  sheet = PushAddSheet();
  EXPECT_EQ(sheet->locationCell()->detailTextLabel()->text(), "A");
  EXPECT_EQ(FolderRows(sheet->locationCell()), (std::vector<std::string>{"Bookmarks", "A", "B"}));
  list = dynamic_cast<BookmarksFolderList*>(Shown());
  ASSERT_NE(list, nullptr);
  std::vector<sdk::TableViewCellAccessoryType> checks;
  for (int row = 0; row < 3; ++row) checks.push_back(list->cellAt({0, row})->accessoryType());
  EXPECT_EQ(checks, (std::vector<sdk::TableViewCellAccessoryType>{sdk::TableViewCellAccessoryType::None,
                                                                  sdk::TableViewCellAccessoryType::Checkmark,
                                                                  sdk::TableViewCellAccessoryType::None}));
  // "Bookmarks" is at depth 0, A at 1 and B at 2. These are the two ends, which makes the indent
  // per level easy to work out.
  zarvo::MenuCell* top = list->cellAt({0, 0});
  zarvo::MenuCell* deep = list->cellAt({0, 2});
  top->layoutIfNeeded();
  deep->layoutIfNeeded();
  const double x = top->imageView()->frame().origin.x;
  ASSERT_GT(x, 0);
  // Each level adds the image's own offset: were x 10, the image of B would begin at 30 and its
  // label 20 further right than the top one.
  EXPECT_DOUBLE_EQ(deep->imageView()->frame().origin.x, 3 * x) << "two indents of the image's own offset";
  EXPECT_DOUBLE_EQ(deep->textLabel()->frame().origin.x - top->textLabel()->frame().origin.x, 2 * x);
  // The label's right edge stays 25 from the cell's edge, so a deeper row gets a narrower label
  // instead of one pushed out of the cell.
  EXPECT_DOUBLE_EQ(deep->textLabel()->frame().origin.x + deep->textLabel()->frame().size.width,
                   deep->bounds().size.width - 25);
}

// ---- The title field ----

TEST_F(PhoneSheetTest, InLandscapeTheFieldOpensItsOwnPageAndPortraitGivesTheKeyboardBack) {
  Open({});
  std::shared_ptr<AddBookmarkMenu> sheet = PushAddSheet();
  BookmarkTitleTextField* field = sheet->pageTitleCell()->titleTextField().get();
  ASSERT_TRUE(field->isFirstResponder());
  // In portrait the field's own rightView is null even though it has a title; the view is for the
  // landscape arrow.
  EXPECT_EQ(field->rightView(), nullptr);

  Rotate(sdk::InterfaceOrientation::LandscapeRight);
  EXPECT_TRUE(field->isLandscapeMode());
  EXPECT_FALSE(field->isFirstResponder()) << "the keyboard goes";
  auto* arrow = dynamic_cast<sdk::ImageView*>(field->rightView().get());
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->image(), Skin::current()->mainMenuStyle()->arrowIcon());

  // In landscape a tap does not bring the keyboard to this field but opens a page with a text
  // field of its own, which the typing below goes to.
  TapCentre(field);
  Settle();
  auto* separate = dynamic_cast<zarvo::SingleTextFieldMenu*>(Shown());
  ASSERT_NE(separate, nullptr);
  EXPECT_EQ(separate->navItem()->title(), NvxLocalization_getString("IDS_BOOKMARKS_EDIT_BOOKMARK_TITLE_TITLE", -1));
  EXPECT_FALSE(field->isFirstResponder());
  ASSERT_TRUE(Retype(separate->textField(), "Typed aside"));
  ASSERT_TRUE(sdk_test::pressReturn());
  Settle();
  EXPECT_EQ(Shown(), sheet.get());
  EXPECT_EQ(field->text(), "Typed aside");
  // The text is back, but the keyboard is not: the field regains it only on the turn to portrait.
  EXPECT_FALSE(field->isFirstResponder()) << "still landscape";

  Rotate(sdk::InterfaceOrientation::Portrait);
  EXPECT_FALSE(field->isLandscapeMode());
  EXPECT_TRUE(field->isFirstResponder()) << "portrait gives the visible field the keyboard";
  EXPECT_EQ(field->rightView(), nullptr);
}

TEST_F(TabletSheetTest, OnATabletTheFieldNeverTurnsToLandscape) {
  Open({});
  std::shared_ptr<AddBookmarkMenu> sheet = PushAddSheet();
  BookmarkTitleTextField* field = sheet->pageTitleCell()->titleTextField().get();
  ASSERT_TRUE(field->isFirstResponder());
  // The same notification that switches the phone's field must change nothing here: the keyboard
  // stays, no arrow appears and a tap opens no page.
  Rotate(sdk::InterfaceOrientation::LandscapeLeft);
  EXPECT_FALSE(field->isLandscapeMode());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(field->rightView(), nullptr);
  TapCentre(field);
  EXPECT_EQ(Shown(), sheet.get()) << "no separate page";
}

}  // namespace
