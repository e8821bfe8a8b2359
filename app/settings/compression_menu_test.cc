// The data-savings page: the totals, the reset row, switching modes, the sections each
// mode and idiom offers, the advanced part and the images switch, the mode row's layout.
#include "app/settings/compression_menu.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/browser_mode.h"
#include "app/settings/quality_slider_cell.h"
#include "app/settings/settings_pages.h"
#include "app/settings/testing/settings_fixture.h"
#include "sdk/uikit/testing/pixels.h"
#include "services/shell/notification.h"
#include "toolkit/menus/settings_cells.h"
#include "toolkit/themes/skin.h"

namespace zarvo_test {
namespace {

using zarvo::BrowserModeCell;
using zarvo::CompressionMenu;
using zarvo::MenuCellOf;
using zarvo::MenuSections;

// The posts of the mode notification, with their objects.
class ModePosts {
 public:
  // The subscription is keyed by this object's address and its callback writes into modes through
  // the same pointer, so the object has to stay where it was built for as long as it listens.
  ModePosts() {
    Notification::addObserver(
        this, [this](const sdk::Notification& n) { modes.push_back(n.object().integerValue()); },
        ZARVO_kNotificationBrowserModeDidChange);
  }
  // Ends the subscription before modes is destroyed; a later post would otherwise run the callback
  // on a dead object.
  ~ModePosts() { Notification::removeObserver(this); }
  std::vector<int64_t> modes;
};

// Shared steps for the page tests: a page is opened over the fixture's fake counters, so totals
// are set by plain assignment and clears can be read back from counters_.calls. The inherited
// constructors let a derived fixture pass options for another device idiom.
class CompressionMenuTest : public SettingsPageTest {
 protected:
  using SettingsPageTest::SettingsPageTest;

  // Stores the mode before building the page, so the page starts in that mode and no switch takes
  // place. Tests that look at the reset row fill the counters before calling this, because the
  // row's state is derived from them.
  std::shared_ptr<CompressionMenu> Page(int64_t mode) {
    Settings::setInteger(mode, kSettingsCompressionMode);
    return Open(std::make_shared<CompressionMenu>(counters_.sources()));
  }
  // Finds a mode by its number, not by its place in the row. A miss records a failure and still
  // returns the first mode, since a reference must refer to something; the row therefore needs at
  // least one mode.
  static zarvo::BrowserMode& Mode(CompressionMenu& page, int64_t mode) {
    for (const auto& m : page.modeCell()->modes())
      if (m->mode() == mode) return *m;
    ADD_FAILURE() << "no mode " << mode;
    return *page.modeCell()->modes().front();
  }
  // The titles of the sections' headers ("-" for a view or none).
  static std::vector<std::string> Headers(const MenuSections& sections) {
    std::vector<std::string> headers;
    for (const auto& section : sections) {
      // A section's title, when it has one, is its first item and a string. get_if gives null when
      // the first item is something else, and the empty check keeps front() from being called on a
      // section with no items.
      const std::string* title = section.empty() ? nullptr : std::get_if<std::string>(&section.front());
      headers.push_back(title ? *title : "-");
    }
    return headers;
  }
};

// Checks the order of the steps: the two sources are summed first, then the sums are brought into
// 0 <= compressed <= uncompressed.
TEST_F(CompressionMenuTest, TotalsAddBothSourcesAndStayOrdered) {
  struct Case {
    int64_t pc, pu, vc, vu;
    int64_t compressed, uncompressed;
  };
  // The second case shows that the sum is clamped and not each source: -500 + 20 is -480, which
  // reads 0, where clamping each one first would give 20. Its uncompressed total is still 100 + 30
  // = 130. In the third, 300 compressed against 100 uncompressed lifts the latter to 300.
  const Case cases[] = {
      {100, 400, 50, 600, 150, 1000},  // plain sums
      {-500, 100, 20, 30, 0, 130},     // a negative compressed total reads 0
      {300, 100, 0, 0, 300, 300},      // uncompressed raised to compressed
      {0, 0, 0, 0, 0, 0},
      {INT64_MAX, INT64_MAX, 1, 1, 0, 0},  // a sum past the range wraps negative: 0, and 0 above it
  };
  for (const Case& c : cases) {
    counters_.proxyCompressed = c.pc;
    counters_.proxyUncompressed = c.pu;
    counters_.veskCompressed = c.vc;
    counters_.veskUncompressed = c.vu;
    // Both start at -1, a value the totals can never have, so a call that left an output unwritten
    // would fail the checks.
    int64_t compressed = -1, uncompressed = -1;
    CompressionMenu::getTotalCompressedBytes(counters_.sources(), &compressed, &uncompressed);
    EXPECT_EQ(compressed, c.compressed) << c.pc << " " << c.vc;
    EXPECT_EQ(uncompressed, c.uncompressed) << c.pu << " " << c.vu;
  }
}

TEST_F(CompressionMenuTest, FirstRunFlowReadsZerosAndDisablesReset) {
  counters_.proxyCompressed = 10;
  counters_.proxyUncompressed = 90;
  // Puts the program back into its first-run state. The assertion after the reset makes sure the
  // counters really are being ignored; the zeros below then come from that and not from empty
  // counters, which hold 10 and 90.
  sdk::UserDefaults::standard()->removeObjectForKey(kSettingsFirstStartup);
  FirstStartup::resetForTesting();
  ASSERT_TRUE(FirstStartup::instance() && FirstStartup::instance()->isCompressionCountersIgnored());
  int64_t compressed = -1, uncompressed = -1;
  CompressionMenu::getTotalCompressedBytes(counters_.sources(), &compressed, &uncompressed);
  EXPECT_EQ(compressed, 0);
  EXPECT_EQ(uncompressed, 0);
  auto page = Page(CompressionModeKesto);
  // The 90 uncompressed bytes would otherwise enable the row, as the 520 bytes in the reset test
  // do.
  EXPECT_TRUE(page->resetCell()->isDisabled());
  // The main menu's row reads the same totals.
  std::shared_ptr<zarvo::MainMenu> menu =
      zarvo::MainMenu::create(zarvo::NewSettingsPages(nullptr, nullptr, counters_.sources()), {});
  // Building the menu does not bring its rows up to date; updateCells() is what makes the
  // compression row read the totals.
  menu->updateCells();
  EXPECT_EQ(menu->compressionCell()->value(), 0.0f);
}

TEST_F(CompressionMenuTest, ResetClearsBothSourcesAndDisablesItsRow) {
  // Only uncompressed bytes are set, one amount per source, so the total of 520 shows that both
  // were added. With 0 compressed bytes the saved share is 1 - 0 / 520 = 1.
  counters_.proxyUncompressed = 500;
  counters_.veskUncompressed = 20;
  auto page = Page(CompressionModeKesto);
  ASSERT_FALSE(page->resetCell()->isDisabled());
  std::shared_ptr<zarvo::MainMenu> menu =
      zarvo::MainMenu::create(zarvo::NewSettingsPages(nullptr, nullptr, counters_.sources()), {});
  menu->updateCells();
  EXPECT_FLOAT_EQ(menu->compressionCell()->value(), 1.0f - 0.0f / 520.0f);
  page->resetCell()->didSelect();  // no confirmation
  // Pins the order as well as the calls: the proxy's counters are cleared first, then the Vesk
  // mode's, once each.
  EXPECT_EQ(counters_.calls, (std::vector<std::string>{"clear proxy", "clear vesk"}));
  // The row is disabled by the reset itself; the page is neither reopened nor updated by the test
  // in between.
  EXPECT_TRUE(page->resetCell()->isDisabled());
}

TEST_F(CompressionMenuTest, AModeTapStoresAndPostsOnceTheActiveModeNothing) {
  auto page = Page(CompressionModeVesk);
  // Created after the page is open, so that posts made while opening it cannot be mistaken for the
  // tap's single post.
  ModePosts posts;
  // A tap on the Kesto button (the fake root's popup layer covers the overlay, so the
  // button's tap events are sent to it directly).
  zarvo::BrowserMode& kesto = Mode(*page, CompressionModeKesto);
  kesto.button()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), CompressionModeKesto);
  EXPECT_EQ(posts.modes, (std::vector<int64_t>{CompressionModeKesto}));
  // The tap has to move the whole row to the new mode: the selected button, the description text
  // and the title's strength, where the active title has the enabled alpha and the others the
  // disabled one.
  EXPECT_TRUE(kesto.button()->isSelected());
  EXPECT_FALSE(Mode(*page, CompressionModeVesk).button()->isSelected());
  EXPECT_EQ(page->modeCell()->descriptionLabel()->text(), kesto.description());
  EXPECT_FLOAT_EQ(kesto.titleLabel()->alpha(), Skin::current()->alphaForEnabled(true));
  EXPECT_FLOAT_EQ(Mode(*page, CompressionModeVesk).titleLabel()->alpha(), Skin::current()->alphaForEnabled(false));

  // The active mode's button again: nothing stored, nothing posted.
  int writes = 0;
  // Counts writes to the defaults instead of comparing the stored mode, since storing the same
  // number again would leave the value looking untouched. The address of writes serves as the
  // observer's key.
  sdk::NotificationCenter::defaultCenter().addObserver(&writes, sdk::kUserDefaultsDidChangeNotification, nullptr,
                                                       [&](const sdk::Notification&) { writes++; });
  page->modeCell()->modeButtonTapped(kesto.button().get());
  // Removed before the checks because the callback holds a reference to a local variable, which
  // must not be reached after the test returns.
  sdk::NotificationCenter::defaultCenter().removeObserver(&writes);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(posts.modes.size(), 1u);
  EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), CompressionModeKesto);
}

TEST_F(CompressionMenuTest, AdvancedExpandsAndAModeSwitchCollapsesOrRemovesIt) {
  auto page = Page(CompressionModeKesto);
  ASSERT_EQ(page->sections().size(), 3u);  // modes, reset, the advanced button
  EXPECT_EQ(MenuCellOf(page->sections()[0][0]), page->modeCell());
  EXPECT_FALSE(page->settingsExpanded());

  // The advanced button's tap opens the images section.
  page->advancedButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  // The expansion is animated; running the animations to their end leaves the page in its final
  // state before its sections are read.
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(page->settingsExpanded());
  // The images section takes the place of the advanced button, so the count stays at three. Its
  // own three items are the title, the load switch and the quality slider.
  EXPECT_EQ(Headers(page->sections()), (std::vector<std::string>{"-", "-", "Images"}));
  EXPECT_EQ(page->sections()[2].size(), 3u);

  // To Vesk: collapsed again behind the button.
  page->modeCell()->modeButtonTapped(Mode(*page, CompressionModeVesk).button().get());
  // The flag is needed here: three sections is the count both for the collapsed page and for the
  // expanded Kesto one, so the count alone would not show that the page collapsed.
  EXPECT_FALSE(page->settingsExpanded());
  EXPECT_EQ(page->sections().size(), 3u);
  // To Normal: no settings, no button.
  page->modeCell()->modeButtonTapped(Mode(*page, CompressionModeNormal).button().get());
  EXPECT_EQ(page->sections().size(), 2u);
  EXPECT_FALSE(page->hasSettings());
}

// The Advanced link, drawn, stands in a band of the rows' own colour under the reset row,
// not alone on the page's shade.
TEST_F(CompressionMenuTest, TheAdvancedLinkStandsInABandOfTheRowsColour) {
  auto page = Page(CompressionModeVesk);
  sdk::View* screen = page->window();
  ASSERT_NE(screen, nullptr);
  std::shared_ptr<sdk::Image> picture = sdk_test::renderImage(screen);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(sdk_test::writePNG(picture.get(), ::testing::TempDir() + "data_savings_advanced.png"), "");
  // Frames are converted to the window's coordinates because the picture is of the whole window,
  // and the sample points are taken from it.
  auto frameOf = [&](sdk::View* view) { return view->convertRectToView(view->bounds(), screen); };
  const sdk::CGRect link = frameOf(page->advancedButton());
  const sdk::CGRect reset = frameOf(page->resetCell());
  ASSERT_GT(link.origin.y, reset.origin.y) << "the link is under the reset row";
  // The three samples share x 250, well to the right of the link's start at x 10, so they read
  // background colour instead of text. The first two are taken at the vertical middle of the link
  // and of the reset row, the third 40 below the link's bottom edge.
  const uint32_t band = sdk_test::pixelAt(picture.get(), 250, int(link.origin.y + link.size.height / 2));
  const uint32_t row = sdk_test::pixelAt(picture.get(), 250, int(reset.origin.y + reset.size.height / 2));
  const uint32_t below = sdk_test::pixelAt(picture.get(), 250, int(link.origin.y + link.size.height + 40));
  // One threshold serves both ways: a channel difference of up to 3 counts as the same colour,
  // which absorbs rounding in the drawing, and the shade must differ from the row by more than
  // that.
  EXPECT_LE(sdk_test::channelDifference(band, row), 3) << std::hex << band << " beside the link, " << row << " in the row";
  EXPECT_GT(sdk_test::channelDifference(row, below), 3) << "the rows stand out from the shade below them";
}

TEST_F(CompressionMenuTest, AModeOutsideTheThreeSelectsNone) {
  // Takes a number just below the modes, one just above them and a negative one. With no active
  // mode there is no description and there are no settings, so the page has the mode and reset
  // sections and no advanced button.
  for (int64_t stored : {0, 4, -1}) {
    auto page = Page(stored);
    EXPECT_EQ(page->modeCell()->activeMode(), nullptr) << stored;
    for (const auto& mode : page->modeCell()->modes()) EXPECT_FALSE(mode->button()->isSelected()) << stored;
    EXPECT_EQ(page->modeCell()->descriptionLabel()->text(), "") << stored;
    EXPECT_EQ(page->sections().size(), 2u) << stored;
    // Closes the overlay without animation so that the next round opens its page on an empty one.
    zarvo::ZarvoMenu::instance()->closeAnimated(false);
  }
}

TEST_F(CompressionMenuTest, LoadImagesSwitchEnablesTheSliderAndLightsThePreview) {
  // Turned off before the page exists, so the slider and preview are seen in their disabled state
  // first and the change below is the switch's doing.
  Settings::setBool(false, kSettingsKestoLoadImages);
  auto page = Page(CompressionModeKesto);
  page->expandSettings();
  sdk_test::finishAllAnimations();
  // Item 0 of the section is its title string, so the rows start at 1. The casts give null if a
  // row is of another type, which the assertion catches before either is used.
  auto* loadImages = dynamic_cast<zarvo::SwitchMenuCell*>(MenuCellOf(page->sections()[2][1]));
  auto* quality = dynamic_cast<zarvo::ImageSliderCell*>(MenuCellOf(page->sections()[2][2]));
  ASSERT_TRUE(loadImages && quality);
  EXPECT_EQ(loadImages->key(), std::optional<std::string>(kSettingsKestoLoadImages));
  EXPECT_FALSE(quality->slider()->isEnabled());
  EXPECT_FLOAT_EQ(quality->preview()->alpha(), Skin::current()->alphaForEnabled(false));

  // Moving the switch and reporting the move are separate steps: the handler called next is what
  // stores the setting and updates the slider row.
  loadImages->onOff()->setOn(true);
  loadImages->switchToggled();
  EXPECT_TRUE(Settings::getBool(kSettingsKestoLoadImages));
  EXPECT_TRUE(quality->slider()->isEnabled());
  EXPECT_FLOAT_EQ(quality->preview()->alpha(), Skin::current()->alphaForEnabled(true));
}

TEST_F(CompressionMenuTest, PhoneVeskOffersTheSingleColumnSwitchFirst) {
  auto page = Page(CompressionModeVesk);
  page->expandSettings();
  EXPECT_EQ(Headers(page->sections()), (std::vector<std::string>{"-", "-", "SETTINGS", "Images"}));
  auto* single = dynamic_cast<zarvo::SwitchMenuCell*>(MenuCellOf(page->sections()[2][1]));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->textLabel()->text(), "Single Column View");
  EXPECT_EQ(single->key(), std::optional<std::string>(kSettingsVeskSingleColumnMode));
  auto* quality = dynamic_cast<zarvo::ImageSliderCell*>(MenuCellOf(page->sections()[3][2]));
  ASSERT_TRUE(quality);
  // The Vesk mode's quality keeps its key's old spelling.
  Settings::setInteger(4, kSettingsVeskImageQuality);
  // The stored quality starts at 4 and slider position 1 stands for 3, so the value read back can
  // only come from this call.
  quality->setPosition(1);
  // The key is spelled out instead of using the constant, so that correcting the constant's
  // spelling fails here; qualities already stored under the old key would no longer be found.
  EXPECT_EQ(Settings::getInteger("Settigns_VeskImageQuality"), 3);
}

class TabletCompressionMenuTest : public CompressionMenuTest {
 protected:
  // Runs the same fixture with the tablet idiom. The difference in the test below is that the
  // single column section is absent and the images come directly after the reset row.
  TabletCompressionMenuTest() : CompressionMenuTest(TabletOptions()) {}
};

TEST_F(TabletCompressionMenuTest, VeskOffersOnlyTheImages) {
  auto page = Page(CompressionModeVesk);
  page->expandSettings();
  EXPECT_EQ(Headers(page->sections()), (std::vector<std::string>{"-", "-", "Images"}));
}

TEST_F(CompressionMenuTest, ModeRowLayout) {
  auto cell = std::make_shared<BrowserModeCell>();
  cell->setFrame(sdk::CGRectMake(0, 0, 320, 220));
  zarvo::layoutNow(*cell);
  // The row keeps 10 free at each side and splits the rest into three: (320 - 20) / 3 = 100, which
  // puts the column centres at x 60, 160 and 260.
  const double column = (320 - 20) / 3.0;
  for (size_t i = 0; i < 3; i++) {
    const zarvo::BrowserMode& mode = *cell->modes()[i];
    const double x = 10 + column * (double(i) + 0.5);
    // Buttons are checked by their bottom edge, so their height may vary while they all stand on y
    // 95. The titles are centred at y 115 and may be as wide as a third of the full row, about
    // 106.7, slightly more than a column.
    EXPECT_NEAR(sdk::CGRectGetMaxY(mode.button()->frame()), 95, 0.5) << i;
    EXPECT_NEAR(sdk::CGRectGetMidX(mode.button()->frame()), x, 0.5) << i;
    EXPECT_NEAR(sdk::CGRectGetMidY(mode.titleLabel()->frame()), 115, 0.5) << i;
    EXPECT_NEAR(sdk::CGRectGetMidX(mode.titleLabel()->frame()), x, 0.5) << i;
    EXPECT_LE(mode.titleLabel()->frame().size.width, 320 / 3.0 + 0.5) << i;
  }
  EXPECT_EQ(cell->modes()[0]->mode(), CompressionModeVesk);
  EXPECT_EQ(cell->modes()[2]->mode(), CompressionModeNormal);
  // The description is inset by 15 at each side, 320 - 30 = 290, and runs from y 135 to 10 above
  // the row's bottom: 220 - 145 = 75 high.
  const sdk::CGRect description = cell->descriptionLabel()->frame();
  EXPECT_EQ(description.origin.x, 15);
  EXPECT_EQ(description.origin.y, 135);
  EXPECT_EQ(description.size.width, 290);
  EXPECT_EQ(description.size.height, 220 - 145);
}

TEST_F(CompressionMenuTest, RowHeightMakesRoomForTheDescription) {
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
  auto cell = std::make_shared<BrowserModeCell>();
  // The height of 44 is deliberately too small, since rowHeight() must come from the text and not
  // from the present frame. The width does matter: 320 gives the 290 the text is measured at.
  cell->setFrame(sdk::CGRectMake(0, 0, 320, 44));
  const double needed = cell->descriptionLabel()->sizeThatFits(sdk::CGSizeMake(290, 1e6)).height;
  // An empty description would need no height, and the check below would then pass without
  // measuring anything.
  ASSERT_GT(needed, 0);
  // The layout gives the label the row's height less 145, so a row of 150 + needed leaves it 5
  // more than the text takes. A text 40 high gives a row of 190 and a label of 45.
  EXPECT_DOUBLE_EQ(cell->rowHeight(), 150 + needed);
}

}  // namespace
}  // namespace zarvo_test
