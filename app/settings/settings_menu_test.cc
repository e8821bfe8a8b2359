// The settings and clear pages: list settings and their option page, the rows that clear
// only after yes and in their order, the link rows and the embedded page, the theme row,
// the about section.
#include "app/settings/settings_menu.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/clear_menu.h"
#include "app/settings/settings_config.h"
#include "app/settings/testing/settings_fixture.h"
#include "sdk/uikit/testing/alerts.h"
#include "services/shell/notification.h"
#include "toolkit/menus/menu_cell.h"

namespace zarvo_test {
namespace {

using sdk::TableViewCellAccessoryType;
using zarvo::MenuCell;
using zarvo::MenuCellOf;
using zarvo::SettingsMenuCell;
using zarvo::SettingsOptionMenu;

// Has to be the key that the page's own user agent row uses: the test that chooses an entry works
// on that row and reads the result back through this name.
constexpr char kKey[] = "Settings_UserAgent";

class SettingsMenuTest : public SettingsPageTest {
 protected:
  using SettingsPageTest::SettingsPageTest;

  // A row with two entries that stands alone, outside any page or overlay, for checks that need
  // only the stored value.
  std::shared_ptr<SettingsMenuCell> AgentCell() {
    return std::make_shared<SettingsMenuCell>("User agent", kKey, std::vector<std::string>{"Desktop", "Mobile"});
  }
  // The check marks of the option page's rows, as 'x' and '.'.
  static std::string Marks(const SettingsOptionMenu& page) {
    // With two entries, "x." means that the first is marked and ".." that none is. Every entry is
    // taken to be a row, which holds for an option page because it has no headings.
    std::string marks;
    for (const auto& object : page.sections().front())
      marks += MenuCellOf(object)->accessoryType() == TableViewCellAccessoryType::Checkmark ? 'x' : '.';
    return marks;
  }
  // The row of the settings page titled so.
  static MenuCell* RowTitled(const zarvo::MenuView& page, const std::string& title) {
    // Headings are skipped because they give no cell, and the first match wins. The pointer
    // belongs to the page and is valid only as long as the page lives. A missing title records a
    // failure and returns null, which a dynamic_cast passes on to the caller's own check.
    for (const auto& section : page.sections())
      for (const auto& object : section)
        if (MenuCell* cell = MenuCellOf(object); cell && cell->textLabel()->text() == title) return cell;
    ADD_FAILURE() << "no row " << title;
    return nullptr;
  }
};

TEST_F(SettingsMenuTest, ListSettingsAreOneBased) {
  struct Case {
    std::optional<int64_t> stored;
    const char* shown;
    const char* marks;
  };
  // Everything below 1 behaves like 1. The last case lies past the two entries: the text is empty
  // and no row is marked, rather than falling back to the first.
  const Case cases[] = {{std::nullopt, "Desktop", "x."},
                        {0, "Desktop", "x."},
                        {-3, "Desktop", "x."},
                        {1, "Desktop", "x."},
                        {2, "Mobile", ".x"},
                        {3, "", ".."}};
  for (const Case& c : cases) {
    // Clears what the previous round stored; the absent case depends on it if the order of the
    // table changes.
    sdk::UserDefaults::standard()->removeObjectForKey(kKey);
    if (c.stored) Settings::setInteger(*c.stored, kKey);
    auto cell = AgentCell();
    // The number -100 stands in the failure message for an absent key, as it is none of the stored
    // values in the table.
    EXPECT_EQ(cell->detailTextLabel()->text(), c.shown) << c.stored.value_or(-100);
    EXPECT_TRUE(cell->accessoryView());  // the menu's own arrow
    // The page is built directly on the cell, without a push, so the cell's own option page stays
    // null. The constructor sets no mark, hence the explicit update.
    SettingsOptionMenu page(cell.get());
    page.updateCheckmark();
    EXPECT_EQ(Marks(page), c.marks) << c.stored.value_or(-100);
  }
}

TEST_F(SettingsMenuTest, ChoosingAnEntryStoresMarksUpdatesAndGoesBack) {
  auto settings = Open(std::make_shared<zarvo::SettingsMenu>(nullptr));
  auto* row = dynamic_cast<SettingsMenuCell*>(RowTitled(*settings, "User agent"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->didSelect());
  // The push is animated, so it is run to its end before the stack is examined. The same is done
  // after each later push and pop.
  sdk_test::finishAllAnimations();
  std::shared_ptr<SettingsOptionMenu> options = row->optionMenu();
  ASSERT_TRUE(options);
  EXPECT_EQ(TopPage(), options.get());
  // The option page takes its title from the label of the row that opened it.
  EXPECT_EQ(options->navItem()->title(), "User agent");
  EXPECT_EQ(Marks(*options), "x.");

  // The page decides: the row's own selection is never asked.
  EXPECT_FALSE(options->didSelectCell(options->cellAt(sdk::IndexPath{0, 1})));
  sdk_test::finishAllAnimations();
  // Index path {0, 1} is the second row of the only section, "Mobile"; its index 1 is stored as 2.
  EXPECT_EQ(Settings::getInteger(kKey), 2);
  EXPECT_EQ(Marks(*options), ".x");
  EXPECT_EQ(row->detailTextLabel()->text(), "Mobile");
  EXPECT_EQ(Stack()->visibleView(), settings.get());

  // The page is kept; the entry already marked stores again and goes back too.
  row->didSelect();
  sdk_test::finishAllAnimations();
  // The same pointer as before: a second visit reuses the page instead of making another.
  EXPECT_EQ(row->optionMenu(), options);
  sdk::UserDefaults::standard()->removeObjectForKey(kKey);
  Settings::setInteger(2, kKey);
  options->didSelectCell(options->cellAt(sdk::IndexPath{0, 1}));
  sdk_test::finishAllAnimations();
  EXPECT_EQ(Settings::getInteger(kKey), 2);
  EXPECT_EQ(Stack()->visibleView(), settings.get());
}

TEST_F(SettingsMenuTest, PageRowsAndSections) {
  zarvo::SettingsConfig::set(
      {"http://127.0.0.1:1/sync", "http://127.0.0.1:1/faq", "http://127.0.0.1:1/help", "8.1", "4711"});
  auto settings = std::make_shared<zarvo::SettingsMenu>(nullptr);
  // Reset at once, on purpose before the checks: the page took its values while it was built, and
  // a check that ends the test early cannot leave the made-up configuration behind for other
  // tests.
  zarvo::SettingsConfig::reset();
  std::vector<std::vector<std::string>> titles;
  for (const auto& section : settings->sections()) {
    titles.emplace_back();
    for (const auto& object : section) {
      // An entry is either a heading or a row, so one of the two conditions applies. The "# "
      // keeps a heading apart from a row with the same text.
      if (const std::string* header = std::get_if<std::string>(&object)) titles.back().push_back("# " + *header);
      if (MenuCell* cell = MenuCellOf(object)) titles.back().push_back(cell->textLabel()->text());
    }
  }
  // The first section has no heading, so its list starts directly with a row.
  EXPECT_EQ(titles, (std::vector<std::vector<std::string>>{
                        {"Change theme", "Open new tabs", "Clear private data", "Zarvo Link"},
                        {"# Advanced", "User agent", "Accept cookies", "Block pop-up windows"},
                        {"# Help", "FAQ"},
                        {"# About", "Version", "Third-party software"}}));
  EXPECT_EQ(settings->navItem()->title(), "Settings");
  // Version "8.1" and build number "4711" are joined by a dot.
  EXPECT_EQ(RowTitled(*settings, "Version")->detailTextLabel()->text(), "8.1.4711");
  auto* sync = dynamic_cast<zarvo::LinkMenuCell*>(RowTitled(*settings, "Zarvo Link"));
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->url().absoluteString(), "http://127.0.0.1:1/sync");
  EXPECT_FALSE(sync->embed());
  auto* about = dynamic_cast<zarvo::LinkMenuCell*>(RowTitled(*settings, "Third-party software"));
  ASSERT_TRUE(about);
  EXPECT_TRUE(about->embed());  // the phone's
  EXPECT_EQ(about->url().absoluteString(), "zarvo:about");
}

TEST_F(SettingsMenuTest, ThemeRowClosesTheOverlayBeforeTheGalleryOpens) {
  // Collects the toolbar's state at each call of the opener. A list instead of a single flag also
  // shows how often the opener was called.
  std::vector<bool> openWhenAsked;
  // The sheet is still sliding out when the gallery is asked for; its close has given the
  // main toolbar back by then.
  auto settings =
      Open(std::make_shared<zarvo::SettingsMenu>([&] { openWhenAsked.push_back(root_->isToolbarDisabled()); }));
  EXPECT_FALSE(RowTitled(*settings, "Change theme")->didSelect());
  // Exactly one entry proves a single call, and false proves that the toolbar was already enabled
  // when it came. This is checked before the animations are finished, so the opener has to run
  // within the tap itself.
  EXPECT_EQ(openWhenAsked, std::vector<bool>{false});
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(zarvo::ZarvoMenu::instance()->isOpen());
}

TEST_F(SettingsMenuTest, AWebLinkOpensANewTabAndClosesTheOverlay) {
  auto settings = Open(std::make_shared<zarvo::SettingsMenu>(nullptr));
  // Made by hand rather than taken from the page, so that the address is a loopback one whatever
  // the build configures.
  auto faq = std::make_shared<zarvo::LinkMenuCell>("FAQ", sdk::URL::URLWithString("http://127.0.0.1:1/faq"), false);
  EXPECT_FALSE(faq->didSelect());
  EXPECT_EQ(OpenedTabs(), std::vector<std::string>{"http://127.0.0.1:1/faq 1"});
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(zarvo::ZarvoMenu::instance()->isOpen());
}

TEST_F(SettingsMenuTest, TheEmbeddedPageLoadsInternalLinksAndSendsWebLinksToATab) {
  auto settings = Open(std::make_shared<zarvo::SettingsMenu>(nullptr));
  RowTitled(*settings, "Third-party software")->didSelect();
  sdk_test::finishAllAnimations();
  auto* page = dynamic_cast<zarvo::LinkView*>(TopPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->navItem()->title(), "Third-party software");
  // Pushing the page makes one browser, which loads the address once and sits inside the page.
  // That no tab was opened is checked separately below.
  ASSERT_EQ(browsers_.size(), 1u);
  EXPECT_EQ(browsers_[0]->calls, std::vector<std::string>{"load zarvo:about 1"});
  EXPECT_EQ(browsers_[0]->superview(), page);
  EXPECT_TRUE(OpenedTabs().empty());

  // The stack's insets reach the browser.
  Stack()->setContentInset(sdk::EdgeInsetsMake(44, 0, 0, 0));
  EXPECT_EQ(browsers_[0]->contentInset(), sdk::EdgeInsetsMake(44, 0, 0, 0));

  // The browser's delegate is the page itself. Calling it directly tests the decision on a request
  // without a real navigation.
  std::shared_ptr<zarvo::WebBrowserNavigationDelegate> delegate = browsers_[0]->navDelegate();
  ASSERT_TRUE(delegate);
  // An internal address with a fragment is still not a web address, so the request comes back
  // unchanged and the overlay stays open.
  const sdk::URLRequest internal(sdk::URL::URLWithString("zarvo:about#licences"));
  std::optional<sdk::URLRequest> kept = delegate->browserWillLoadRequest(browsers_[0].get(), internal);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->url(), internal.url());
  EXPECT_TRUE(zarvo::ZarvoMenu::instance()->isOpen());

  // The page goes with the overlay; the test keeps the delegate for the second link.
  for (const char* web : {"https://127.0.0.1:1/licence", "http://127.0.0.1:1/other"}) {
    EXPECT_FALSE(delegate->browserWillLoadRequest(browsers_[0].get(), sdk::URLRequest(sdk::URL::URLWithString(web))))
        << web;
    sdk_test::finishAllAnimations();
    // In the second round the overlay is already closed, so this also covers a web link that
    // arrives after the page has left: the tab must open all the same.
    EXPECT_FALSE(zarvo::ZarvoMenu::instance()->isOpen()) << web;
  }
  EXPECT_EQ(OpenedTabs(), (std::vector<std::string>{"https://127.0.0.1:1/licence 1", "http://127.0.0.1:1/other 1"}));
}

class TabletSettingsMenuTest : public SettingsMenuTest {
 protected:
  // The device kind has to be set before the settings page is built, because the about row fixes
  // its choice between tab and embedded page at construction.
  TabletSettingsMenuTest() : SettingsMenuTest(TabletOptions()) {}
};

TEST_F(TabletSettingsMenuTest, AboutOpensInANewTabAtOnce) {
  auto settings = Open(std::make_shared<zarvo::SettingsMenu>(nullptr));
  auto* about = dynamic_cast<zarvo::LinkMenuCell*>(RowTitled(*settings, "Third-party software"));
  ASSERT_TRUE(about);
  EXPECT_FALSE(about->embed());
  about->didSelect();
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(zarvo::ZarvoMenu::instance()->isOpen());
  // No embedded page was made, so no browser was asked for; the address went to a tab only.
  EXPECT_TRUE(browsers_.empty());
  EXPECT_EQ(OpenedTabs(), std::vector<std::string>{"zarvo:about 1"});
}

// A clear page that notes what it clears.
class RecordingClearMenu : public zarvo::ClearMenu {
 public:
  // The overrides replace the real clearing, so nothing is deleted. They also show that "Clear
  // all" goes through the same three methods as the single rows.
  void clearPasswords() override { calls.push_back("passwords"); }
  void clearHistory() override { calls.push_back("history"); }
  void clearCookies() override { calls.push_back("cookies"); }
  std::vector<std::string> calls;
};

TEST_F(SettingsMenuTest, ClearRowsActOnlyAfterYes) {
  struct Case {
    size_t row;
    const char* title;
    const char* message;
    std::vector<std::string> calls;
  };
  // The position in the table is the row's index on the page. The last row expects all three calls
  // from a single confirmation, in this order.
  const Case cases[] = {
      {0, "Clear saved passwords", "Are you sure?", {"passwords"}},
      {1, "Clear history", "Remove every page from the history?", {"history"}},
      {2, "Clear cookies and data", "Remove every cookie and the data sites stored?", {"cookies"}},
      {3, "Clear all", "Are you sure?", {"passwords", "history", "cookies"}},
  };
  for (const Case& c : cases) {
    // A new page for every case, so its list of calls starts empty.
    auto page = Open(std::make_shared<RecordingClearMenu>());
    EXPECT_EQ(page->navItem()->title(), "Clear private data");
    auto* row = dynamic_cast<zarvo::ActionMenuCell*>(page->cellAt(sdk::IndexPath{0, int64_t(c.row)}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textLabel()->text(), c.title);

    // No: nothing cleared.
    row->didSelect();
    sdk_test::AlertProbe alert = sdk_test::alerts();
    ASSERT_TRUE(alert) << c.title;
    EXPECT_EQ(alert.title(), c.title);
    EXPECT_EQ(row->message(), std::optional<std::string>(c.message));
    // Button 1 declines and button 0, tapped further down, confirms.
    ASSERT_TRUE(alert.tapButton(1));
    sdk_test::finishAllAnimations();
    EXPECT_TRUE(page->calls.empty()) << c.title;

    // Yes: cleared, in order.
    row->didSelect();
    // The same row is asked a second time, so declining must not keep it from showing its alert
    // again.
    ASSERT_TRUE(sdk_test::alerts().tapButton(0));
    sdk_test::finishAllAnimations();
    EXPECT_EQ(page->calls, c.calls) << c.title;
    // Closes the overlay without animation, so that the next case opens its page on a closed one.
    zarvo::ZarvoMenu::instance()->closeAnimated(false);
  }
}

}  // namespace
}  // namespace zarvo_test
