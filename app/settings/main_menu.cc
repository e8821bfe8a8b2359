/*
 * Builds the main menu page of the overlay and keeps its rows in step with the skin and the
 * foreground page. The base class makes the rows that phone and tablet share; the tablet class
 * lists them in one menu, while the phone class adds a second menu that swaps between two sets of
 * rows. Rows either close the overlay and send a command to the root controller, held weakly, or
 * push another page onto the overlay. updateCells() sets styles and disabled states, updateIcons()
 * sets images, and each subclass extends both for the rows it adds.
 */
#include "app/settings/main_menu.h"

#include <algorithm>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

namespace {

std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

constexpr int kSemibold = 1;
constexpr double kClosePortraitFontSize = 22;
constexpr double kCloseLandscapeFontSize = 18;
constexpr double kSectionSwapDuration = 0.2;

// A null page is dropped, so a page factory may decline to supply one.
void PushOnOverlay(std::shared_ptr<sdk::View> page) {
  if (page) ZarvoMenu::instance()->stackView()->pushView(std::move(page), true);
}

// A row that closes the overlay and then has the root controller act: the overlay slides
// out over what the action shows.
std::shared_ptr<MenuCell> CommandRow(const char* title, const char* hint, std::weak_ptr<MainMenuCommands> commands,
                                     void (*act)(MainMenuCommands&)) {
  // The row holds the root controller weakly and so does not keep it alive. If the controller is
  // gone by the time of the tap, the overlay still closes and nothing else happens.
  auto row = std::make_shared<ActionMenuCell>(Text(title), std::nullopt, [commands, act](ActionMenuCell*) {
    ZarvoMenu::instance()->close();
    if (std::shared_ptr<MainMenuCommands> root = commands.lock()) act(*root);
    return false;
  });
  row->setAccessibilityHint(Text(hint));
  return row;
}

// A row that pushes the shell's page onto the open overlay.
std::shared_ptr<MenuCell> PageRow(const char* title, const char* hint, std::shared_ptr<MainMenuPages> pages,
                                  std::shared_ptr<sdk::View> (MainMenuPages::*page)()) {
  // The row shares ownership of the page factory, which therefore lives as long as the row can be
  // tapped. The page is made anew at each tap, through the member pointer, and the overlay stays
  // open.
  auto row = std::make_shared<ActionMenuCell>(Text(title), std::nullopt, [pages, page](ActionMenuCell*) {
    if (pages) PushOnOverlay((pages.get()->*page)());
    return false;
  });
  row->setAccessibilityHint(Text(hint));
  return row;
}

// A phone row that switches the second page's rows; it stays selected until the swap
// sweeps it away.
std::shared_ptr<MenuCell> SwitchRow(const char* title, MainMenu_iPhone* menu, bool open) {
  // The menu is captured as a plain pointer because it owns these rows: a shared pointer here
  // would form a cycle and neither would be freed.
  return std::make_shared<ActionMenuCell>(Text(title), std::nullopt, [menu, open](ActionMenuCell*) {
    menu->setAddToOpen(open, true);
    return true;
  });
}

}  // namespace

// --- MainMenu ---

std::shared_ptr<MainMenu> MainMenu::create(std::shared_ptr<MainMenuPages> pages,
                                           std::weak_ptr<MainMenuCommands> commands) {
  // The idiom is read once, here; the object made keeps its layout for life.
  if (IsPhone()) return std::make_shared<MainMenu_iPhone>(std::move(pages), std::move(commands));
  return std::make_shared<MainMenu_iPad>(std::move(pages), std::move(commands));
}

// The rows are built from pages_ and commands_, not from the parameters, which have been moved
// from by then. Members are initialised in the order of their declaration, so these two have to be
// declared before the rows.
MainMenu::MainMenu(std::shared_ptr<MainMenuPages> pages, std::weak_ptr<MainMenuCommands> commands)
    : pages_(std::move(pages)),
      commands_(std::move(commands)),
      navItem_(std::make_shared<sdk::NavigationItem>(Text("IDS_MENU_TITLE"))),
      menuView_(std::make_shared<MenuView>(std::string(), sdk::TableViewStyle::Grouped)),
      compressionCell_(std::make_shared<CompressionCell>(pages_)),
      shareCell_(CommandRow("IDS_ACTIONBAR_SHARE_BUTTON", "IDS_ACTIONBAR_SHARE_HINT", commands_,
                            [](MainMenuCommands& c) { c.sharePageAction(); })),
      findCell_(CommandRow("IDS_MENU_FIND_IN_PAGE", "IDS_MENU_FIND_IN_PAGE_HINT", commands_,
                           [](MainMenuCommands& c) { c.findInPageAction(); })),
      speedDialCell_(CommandRow("IDS_PLUS_MENU_ADD_TO_SPEEDDIAL", "IDS_TOOLTIP_HINT_PLUS_MENU_ADD_TO_SPEEDDIAL",
                                commands_, [](MainMenuCommands& c) { c.addToSpeedDialAction(); })),
      bookmarkCell_(PageRow("IDS_MENU_ADD_TO_BOOKMARKS", "IDS_TOOLTIP_HINT_PLUS_MENU_ADD_TO_BOOKMARKS", pages_,
                            &MainMenuPages::newAddBookmarkPage)),
      saveCell_(CommandRow("IDS_PLUS_MENU_SAVE_FOR_OFFLINE", "IDS_TOOLTIP_HINT_PLUS_MENU_SAVE_FOR_OFFLINE", commands_,
                           [](MainMenuCommands& c) { c.savePageAction(); })),
      settingsCell_(PageRow("IDS_MENU_SETTINGS", "IDS_MENU_SETTINGS_HINT", pages_, &MainMenuPages::newSettingsPage)) {
  settingsCell_->setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  // The rows fit the sheet: a vertical drag on them is the overlay's swipe to close.
  menuView_->table()->setScrollEnabled(false);
  // On a phone in landscape the menu's content can be shifted sideways within its frame; clipping
  // keeps the shifted part from being drawn outside it.
  menuView_->setClipsToBounds(true);
  addSubview(menuView_);
  // During this constructor the call reaches MainMenu's own version, as C++ does not dispatch to a
  // subclass not yet built. Each subclass constructor therefore calls updateIcons() again once its
  // rows exist.
  updateIcons();
  // Runs after construction, so here the call does reach the subclass's version and its extra rows
  // get the new skin's images too.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateIcons(); }, ZARVO_kNotificationSkinDidChange);
}

// The callback holds a plain pointer to this menu, so it must be gone before the menu is.
MainMenu::~MainMenu() { Notification::removeObserver(this); }

// The list is kept by hand: a member left out is reported as not supported even when the class
// overrides it.
bool MainMenu::respondsTo(StackItemMember member) const {
  return member == StackItemMember::NavItem || member == StackItemMember::WillAppear ||
         member == StackItemMember::UpdateCells || member == StackItemMember::StackButtons ||
         member == StackItemMember::MaxHeight || member == StackItemMember::HidesNavBar ||
         member == StackItemMember::ScrollToTop;
}

std::optional<std::vector<std::shared_ptr<StackButton>>> MainMenu::stackButtons() const {
  // The close button is created by the phone's constructor alone, so a tablet menu answers with no
  // value, which is distinct from an empty list of buttons.
  if (!closeButton_) return std::nullopt;
  return std::vector<std::shared_ptr<StackButton>>{closeButton_};
}

double MainMenu::maxHeight() const {
  // The tablet gives 0 in place of a height. A phone with no root view yet gets the portrait
  // height.
  if (!IsPhone()) return 0;
  RootView* root = RootView::instance();
  return root && root->isLandscape() ? kMainMenuPhoneHeightLandscape : kMainMenuPhoneHeight;
}

void MainMenu::updateCells() {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  for (MenuCell* cell : {static_cast<MenuCell*>(compressionCell_.get()), shareCell_.get(), findCell_.get(),
                         speedDialCell_.get(), bookmarkCell_.get(), settingsCell_.get(), saveCell_.get()}) {
    cell->setStyle(style);
    menuView_->setStyle(style);
  }
  compressionCell_->update();
  // Locked once so that the three answers below come from the same controller. Without a
  // controller all three are false and the rows stay enabled.
  std::shared_ptr<MainMenuCommands> commands = commands_.lock();
  const bool internal = commands && commands->isForegroundPageInternal();
  const bool loading = commands && commands->isForegroundPageLoading();
  const bool file = commands && commands->isForegroundPageFile();
  shareCell_->setDisabled(internal);
  // A web page still loading can be shared and bookmarked but not searched or saved. A local file
  // can be shared and searched but not bookmarked, put on the speed dial or saved. An internal
  // page disables all five rows.
  findCell_->setDisabled(internal || loading);
  bookmarkCell_->setDisabled(internal || file);
  speedDialCell_->setDisabled(internal || file);
  saveCell_->setDisabled(internal || file || loading);
}

void MainMenu::updateIcons() {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  shareCell_->imageView()->setImage(style->shareIcon());
  findCell_->imageView()->setImage(style->findInPageIcon());
  speedDialCell_->imageView()->setImage(style->speedDialIcon());
  bookmarkCell_->imageView()->setImage(style->bookmarksIcon());
  settingsCell_->imageView()->setImage(style->settingsIcon());
  saveCell_->imageView()->setImage(style->saveForOfflineIcon());
  menuView_->setStyle(style);
}

void MainMenu::layoutSubviews() { sdk::View::layoutSubviews(); }

// --- MainMenu_iPad ---

MainMenu_iPad::MainMenu_iPad(std::shared_ptr<MainMenuPages> pages, std::weak_ptr<MainMenuCommands> commands)
    : MainMenu(std::move(pages), std::move(commands)) {
  menuView()->setFrame(bounds());
  // The bounds may still be empty at this point; the mask makes the menu follow each later change
  // of the page's size.
  menuView()->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  privateCell_ = CommandRow("IDS_ADD_PRIVATE_TAB_MENU", "IDS_ADD_PRIVATE_TAB_HINT", commands_,
                            [](MainMenuCommands& c) { c.addNewIncognitoTab(); });
  // The private tab row stands among the shared ones, so the list is put together here, after that
  // row has been created.
  menuView_->setSections(
      {{compressionCell_},
       {shareCell_, findCell_, privateCell_, speedDialCell_, bookmarkCell_, saveCell_, settingsCell_}});
  updateIcons();
}

void MainMenu_iPad::updateCells() {
  MainMenu::updateCells();
  // The base class goes through a fixed list of its own rows, which does not include this one. The
  // row depends on no page state, so its disabled flag is left alone.
  privateCell_->setStyle(Skin::current()->mainMenuStyle());
}

void MainMenu_iPad::updateIcons() {
  MainMenu::updateIcons();
  if (privateCell_) privateCell_->imageView()->setImage(Skin::current()->mainMenuStyle()->addIcon());
}

// --- MainMenu_iPhone ---

MainMenu_iPhone::MainMenu_iPhone(std::shared_ptr<MainMenuPages> pages, std::weak_ptr<MainMenuCommands> commands)
    : MainMenu(std::move(pages), std::move(commands)) {
  closeButton_ =
      StackButton::stackButtonWithTitle(Text("IDS_CLOSE_BUTTON"), nullptr, [] { ZarvoMenu::instance()->close(); });
  closeButton_->setPortraitFont(FontZarvo::openSansWithSize(kClosePortraitFontSize, kSemibold));
  closeButton_->setLandscapeFont(FontZarvo::openSansWithSize(kCloseLandscapeFontSize, kSemibold));
  closeButton_->setAccessibilityIdentifier("close_menu");
  mainSections_ = {{compressionCell_}};
  menuView()->setSections(mainSections_);
  secondaryMenu_ = std::make_shared<MenuView>(std::string(), sdk::TableViewStyle::Grouped);
  secondaryMenu_->table()->setScrollEnabled(false);
  addSubview(secondaryMenu_);
  // Both switching rows have to exist before the section lists below are filled, because the lists
  // copy the pointers as they are at that moment.
  addToCell_ = SwitchRow("IDS_MENU_ADD_TO", this, true);
  backCell_ = SwitchRow("IDS_MENU_BACK", this, false);
  // The three rows that store the page somewhere are not in the normal set; they are reached
  // through the add row, which swaps in the second set, and its back row returns to this one.
  secondarySectionsNormal_ = {{addToCell_, shareCell_, findCell_, settingsCell_}};
  secondarySectionsAddTo_ = {{speedDialCell_, bookmarkCell_, saveCell_, backCell_}};
  secondaryMenu_->setSections(secondarySectionsNormal_);
  leftShade_ = std::make_shared<MenuShadeView>();
  centerShade_ = std::make_shared<MenuShadeView>();
  rightShade_ = std::make_shared<MenuShadeView>();
  for (const auto& shade : {leftShade_, centerShade_, rightShade_}) addSubview(shade);
  addSubview(secondaryMenu_);  // above the shades
  updateIcons();
}

void MainMenu_iPhone::updateIcons() {
  MainMenu::updateIcons();
  if (!secondaryMenu_) return;  // the base's constructor, before the phone's rows exist
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  addToCell_->imageView()->setImage(style->addIcon());
  backCell_->imageView()->setImage(style->backIcon());
  secondaryMenu_->setStyle(style);
  for (const auto& shade : {rightShade_, centerShade_, leftShade_}) shade->setStyle(style);
}

void MainMenu_iPhone::updateCells() {
  // Goes first because the line after it copies the speed dial row's state, which the base class
  // has just worked out. That row is disabled for internal pages and files, when the bookmark and
  // save rows are disabled too, so the add row never leads to a set with nothing to choose.
  MainMenu::updateCells();
  addToCell_->setDisabled(speedDialCell()->isDisabled());
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  addToCell_->setStyle(style);
  backCell_->setStyle(style);
}

void MainMenu_iPhone::willAppear() {
  MainMenu::willAppear();
  // The menu opens on its normal rows each time, even if it was closed while the add rows were
  // showing. The sections are then set without animation in both menus, whether or not the flag
  // had to change.
  setAddToOpen(false);
  menuView()->setSections(mainSections_, false);
  secondaryMenu_->setSections(secondarySectionsNormal_, false);
}

void MainMenu_iPhone::setAddToOpen(bool open, bool animated) {
  if (addToOpen_ == open) return;
  // The new rows go in before the layout, because overflowFromMenuWidth() measures the rows the
  // second menu holds at that time and files the result under the set named by the flag.
  secondaryMenu_->setSections(open ? secondarySectionsAddTo_ : secondarySectionsNormal_, animated);
  if (animated) {
    sdk::View::animateWithDuration(kSectionSwapDuration, [this, open] {
      // The flag changes inside the animation block together with a forced layout. The frames
      // depend on it through the overflow, so the menus glide to their new places while the rows
      // are swapped.
      addToOpen_ = open;
      layoutNow(*this);
    });
  } else {
    addToOpen_ = open;
    setNeedsLayout();
  }
}

double MainMenu_iPhone::overflowFromMenuWidth(double width) {
  // The two cached overflows hold for one width. A new width, as after a rotation, marks both as
  // unknown with -1, which no computed overflow can be.
  if (width != overflowWidth_) {
    overflowWidth_ = width;
    overflowNormal_ = overflowAddTo_ = -1;
  }
  double& cached = addToOpen_ ? overflowAddTo_ : overflowNormal_;
  if (cached >= 0) return cached;
  const double d = secondaryMenu_->widthThatFits() - width;
  // Rows that fit need no overflow. Any shortfall, however small, is raised to at least the
  // minimum, so the second menu either keeps its place or moves by a visible step.
  cached = d <= 0 ? 0 : std::max(d, kMainMenuMinimumOverflow);
  return cached;
}

void MainMenu_iPhone::layoutSubviews() {
  MainMenu::layoutSubviews();
  // The right shade is the last view the constructor creates, so once it is set the second menu
  // and the other two shades can be used below.
  if (!rightShade_) return;  // a layout pass while the constructor builds the pages
  const sdk::CGRect b = bounds();
  const double w = b.size.width, h = b.size.height;
  if (w > h) {
    compressionCell()->setHeight(kCompressionCellHeightLandscape);
    // Three shades of 8 take 24 and the two menus share the rest. For a width of 568 and no
    // overflow, d is 272: the first menu spans 8 to 280, the centre shade 280 to 288, the second
    // menu 288 to 560 and the right shade 560 to 568.
    const double d = (w - 24) * 0.5;
    const double e = overflowFromMenuWidth(d);
    leftShade_->setFrame(sdk::CGRectMake(0, 0, 8, h));
    menuView()->setFrame(sdk::CGRectMake(8, 0, d, h));
    // The first menu keeps its frame and its content slides left by e, in step with the centre
    // shade and the second menu. With d = 272 and e = 40, the second menu starts at 248 and is 312
    // wide, so it covers the first menu's end and still stops at 560.
    setBoundsX(*menuView(), e);
    centerShade_->setFrame(sdk::CGRectMake(d + 8 - e, 0, 8, h));
    secondaryMenu_->setFrame(sdk::CGRectMake(d + 16 - e, 0, d + e, h));
    rightShade_->setFrame(sdk::CGRectMake(2 * d + 16, 0, 8, h));
    for (const auto& shade : {leftShade_, centerShade_, rightShade_}) shade->setAlpha(1);
  } else {
    compressionCell()->setHeight(kCompressionCellHeight);
    // Read after the height is set, since the portrait height decides where the second menu
    // starts: it begins 8 below the compression row and takes what is left of the page.
    const double row = compressionCell()->height();
    menuView()->setFrame(sdk::CGRectMake(0, 0, w, row + 8));
    // Undoes the sideways shift that a landscape layout may have left behind.
    setBoundsX(*menuView(), 0);
    secondaryMenu_->setFrame(sdk::CGRectMake(0, row + 8, w, h - (row + 8)));
    // The shades are made transparent instead of being removed; the landscape branch gives them
    // frames and full alpha again.
    for (const auto& shade : {leftShade_, centerShade_, rightShade_}) shade->setAlpha(0);
  }
}

}  // namespace zarvo
