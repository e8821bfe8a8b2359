/*
 * Builds the first page of the menu overlay and connects its rows to two handlers that are
 * installed from outside. The shared menu and both handlers sit in process-wide holders and are
 * looked up at the moment of a tap, so a handler can be installed or replaced after the menu is
 * built. The page-making handler is owned here, while the command handler is only borrowed.
 * Styling arrives by two routes: updateCells when the page appears or is refreshed, and
 * updateIcons on a skin notification.
 */
#include "toolkit/mainmenu/main_menu.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "themes/skin.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/root_view.h"

namespace zarvo {

namespace {

std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

constexpr int kSemibold = 1;
constexpr double kClosePortraitFontSize = 22;
constexpr double kCloseLandscapeFontSize = 18;

// The holder is allocated once and never destroyed, so pages still installed at process exit are
// not torn down during static destruction. The other two holders work the same way.
std::shared_ptr<MainMenuPages>& InstalledPages() {
  static auto* pages = new std::shared_ptr<MainMenuPages>;
  return *pages;
}

std::weak_ptr<MainMenuCommands>& InstalledCommands() {
  static auto* commands = new std::weak_ptr<MainMenuCommands>;
  return *commands;
}

std::shared_ptr<MainMenu>& SharedMenu() {
  static auto* menu = new std::shared_ptr<MainMenu>;
  return *menu;
}

// A null page pushes nothing, so a handler that returns no page leaves the overlay as it is.
void PushOnOverlay(std::shared_ptr<sdk::View> page) {
  if (page) ZarvoMenu::instance()->stackView()->pushView(std::move(page), true);
}

// The settings row: a new settings page on every selection.
class SettingsRow : public MenuCell {
 public:
  SettingsRow() : MenuCell(Text("IDS_MENU_SETTINGS")) {
    setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  }
  // The overlay stays open and the new page goes on top of this one. The false result means the
  // row is not kept selected.
  bool didSelect() override {
    if (MainMenuPages* pages = MainMenu::pages()) PushOnOverlay(pages->newSettingsPage());
    return false;
  }
};

}  // namespace

// The find-in-page row: the overlay closes before the search starts, so that the title
// bar's find row is what shows.
std::shared_ptr<MenuCell> NewFindRow() {
  auto row = std::make_shared<ActionMenuCell>(Text("IDS_MENU_FIND_IN_PAGE"), [](ActionMenuCell*) {
    ZarvoMenu::instance()->close();
    // Locked only after the close, and held for the whole call, so the command object cannot be
    // destroyed while it carries out the action.
    if (std::shared_ptr<MainMenuCommands> commands = MainMenu::commands()) commands->findInPageAction();
    return false;
  });
  row->setAccessibilityHint(Text("IDS_MENU_FIND_IN_PAGE_HINT"));
  return row;
}

// The add-to-Speed-Dial row: the overlay closes, then the page is added.
std::shared_ptr<MenuCell> NewSpeedDialRow() {
  return std::make_shared<ActionMenuCell>(Text("IDS_MENU_ADD_TO_SPEED_DIAL"), [](ActionMenuCell*) {
    ZarvoMenu::instance()->close();
    if (std::shared_ptr<MainMenuCommands> commands = MainMenu::commands()) commands->addToSpeedDialAction();
    return false;
  });
}

// --- MainMenu ---

const std::shared_ptr<MainMenu>& MainMenu::instance() {
  // The returned reference is to the holder itself: after resetForTesting it reads null until the
  // next call makes a new menu. A caller that must keep one particular menu has to copy the
  // pointer.
  std::shared_ptr<MainMenu>& menu = SharedMenu();
  if (!menu) menu = std::make_shared<MainMenu>();
  return menu;
}

void MainMenu::resetForTesting() { SharedMenu().reset(); }

void MainMenu::setPages(std::shared_ptr<MainMenuPages> pages) { InstalledPages() = std::move(pages); }

// The raw pointer is valid only until the next setPages, which may release the object behind it.
MainMenuPages* MainMenu::pages() { return InstalledPages().get(); }

void MainMenu::setCommands(std::weak_ptr<MainMenuCommands> commands) { InstalledCommands() = std::move(commands); }

std::shared_ptr<MainMenuCommands> MainMenu::commands() { return InstalledCommands().lock(); }

MainMenu::MainMenu()
    : navItem_(std::make_shared<sdk::NavigationItem>(Text("IDS_MENU_TITLE"))),
      menuView_(std::make_shared<MenuView>(Text("IDS_MENU_TITLE"), sdk::TableViewStyle::Grouped)),
      compressionCell_(std::make_shared<CompressionCell>()),
      findCell_(NewFindRow()),
      speedDialCell_(NewSpeedDialRow()),
      settingsCell_(std::make_shared<SettingsRow>()) {
  // The rows fit the sheet: a vertical drag on them is the overlay's swipe to close.
  menuView_->table()->setScrollEnabled(false);
  addSubview(menuView_);
  // Two sections: the compression row alone, then the other three. The members keep their own
  // references because updateCells and updateIcons reach the rows through them.
  menuView_->setSections({{compressionCell_}, {findCell_, speedDialCell_, settingsCell_}});
  if (IsPhone()) {
    // Made only on the phone; stackButtons reads a null closeButton_ as having no toolbar at all.
    closeButton_ =
        StackButton::stackButtonWithTitle(Text("IDS_CLOSE_BUTTON"), nullptr, [] { ZarvoMenu::instance()->close(); });
    closeButton_->setPortraitFont(FontZarvo::openSansWithSize(kClosePortraitFontSize, kSemibold));
    closeButton_->setLandscapeFont(FontZarvo::openSansWithSize(kCloseLandscapeFontSize, kSemibold));
    closeButton_->setAccessibilityIdentifier("close_menu");
  }
  updateIcons();
  // The observer captures a bare this, so it must not outlive the menu; the destructor removes it.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateIcons(); }, ZARVO_kNotificationSkinDidChange);
}

MainMenu::~MainMenu() { Notification::removeObserver(this); }

// The overlay asks this before it uses an optional member, so a new override needs its entry here.
// MaxHeight matters most: without it the overlay also ignores the page's buttons and its wish to
// hide the bar.
bool MainMenu::respondsTo(StackItemMember member) const {
  return member == StackItemMember::NavItem || member == StackItemMember::WillAppear ||
         member == StackItemMember::UpdateCells || member == StackItemMember::StackButtons ||
         member == StackItemMember::MaxHeight || member == StackItemMember::HidesNavBar ||
         member == StackItemMember::ScrollToTop;
}

std::optional<std::vector<std::shared_ptr<StackButton>>> MainMenu::stackButtons() const {
  if (!closeButton_) return std::nullopt;
  return std::vector<std::shared_ptr<StackButton>>{closeButton_};
}

double MainMenu::maxHeight() const {
  // Zero means no limit: menuHeightForItem then gives the page the full height of the overlay.
  if (!IsPhone()) return 0;
  RootView* root = RootView::instance();
  // Without a root view the portrait height is used.
  return root && root->isLandscape() ? kMainMenuPhoneHeightLandscape : kMainMenuPhoneHeight;
}

void MainMenu::updateCells() {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  // The cast gives the braced list a single element type; CompressionCell* and MenuCell* together
  // would not deduce one.
  for (MenuCell* cell : {static_cast<MenuCell*>(compressionCell_.get()), findCell_.get(), speedDialCell_.get(),
                         settingsCell_.get()})
    cell->setStyle(style);
  menuView_->setStyle(style);
  compressionCell_->update();
  std::shared_ptr<MainMenuCommands> commands = MainMenu::commands();
  // Without a command object both flags are false, which leaves the find and Speed Dial rows
  // enabled.
  const bool internal = commands && commands->isForegroundPageInternal();
  const bool loading = commands && commands->isForegroundPageLoading();
  findCell_->setDisabled(internal || loading);
  speedDialCell_->setDisabled(internal || loading);
}

void MainMenu::updateIcons() {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  findCell_->imageView()->setImage(style->findInPageIcon());
  speedDialCell_->imageView()->setImage(style->speedDialIcon());
  settingsCell_->imageView()->setImage(style->settingsIcon());
  menuView_->setStyle(style);
}

void MainMenu::layoutSubviews() {
  sdk::View::layoutSubviews();
  menuView_->setFrame(bounds());
}

}  // namespace zarvo
