/*
 * Builds the settings page and carries out taps on its rows, which push a further page on the
 * overlay's stack, open a foreground tab or run a callback. A list row and its option page keep no
 * copy of the choice: both read it from Settings through EntryIndex, so after a store each has to
 * be refreshed. Link rows decide between tab and embedded page by a flag fixed when they are made.
 * An embedded page sees its browser's requests as navigation delegate and hands web addresses over
 * to tabs.
 */
#include "app/settings/settings_menu.h"

#include <cstdio>

#include "app/settings/clear_menu.h"
#include "app/settings/settings_config.h"
#include "app/settings/settings_text.h"
#include "browser/model/browser_manager.h"
#include "sdk/uikit/device.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"
#include "tabs/tabs.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/menus/settings_cells.h"

namespace zarvo {

namespace {

constexpr char kAboutPage[] = "zarvo:about";

// Converts a row of any cell class to the plain view pointer that a section entry holds; the other
// kind of entry is a string, the heading.
std::shared_ptr<sdk::View> Row(std::shared_ptr<sdk::View> view) { return view; }

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The 0-based entry a stored list value stands for.
int64_t EntryIndex(const std::string& key) {
  // Stored 2 gives 1, while 0 and -3 give 0. There is no upper limit, so a stored 3 gives 2 even
  // for a list of two, and callers have to allow for that.
  const int64_t stored = Settings::getInteger(key);
  return stored < 1 ? 0 : stored - 1;
}

void OpenInNewTab(const sdk::URL& url) { Tabs::instance()->addNewForegroundTabWithURL(url, kPageLoadReasonLink); }

}  // namespace

// --- SettingsMenuCell ---

SettingsMenuCell::SettingsMenuCell(const std::string& title, std::string key, std::vector<std::string> values)
    : MenuCell(title, std::string()), key_(std::move(key)), values_(std::move(values)) {
  setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  updateValue();
}

const std::string* SettingsMenuCell::storedEntry() const {
  const int64_t index = EntryIndex(key_);
  // The index is never negative, so only the upper end needs a check.
  return index < int64_t(values_.size()) ? &values_[size_t(index)] : nullptr;
}

void SettingsMenuCell::updateValue() {
  if (values_.empty()) return;
  const std::string* entry = storedEntry();
  // A value past the list clears the text, so that an earlier entry does not stay on show.
  detailTextLabel()->setText(entry ? *entry : std::string());
  setNeedsLayout();
}

bool SettingsMenuCell::didSelect() {
  if (values_.empty()) return false;
  if (!optionMenu_) optionMenu_ = std::make_shared<SettingsOptionMenu>(this);
  // The page is kept between visits and may still carry an old mark, so it is refreshed before
  // every push.
  optionMenu_->updateCheckmark();
  ZarvoMenu::instance()->stackView()->pushView(optionMenu_, true);
  return false;
}

// --- SettingsOptionMenu ---

SettingsOptionMenu::SettingsOptionMenu(SettingsMenuCell* cell)
    : MenuView(cell->textLabel()->text(), sdk::TableViewStyle::Grouped), cell_(cell) {
  MenuSection rows;
  // The order of the rows gives the stored numbers their meaning: didSelectCell stores the row's
  // index plus 1. No mark is set here, so updateCheckmark has to run before the page is shown.
  for (const std::string& value : cell->values()) rows.push_back(Row(std::make_shared<MenuCell>(value)));
  setSections({rows});
}

void SettingsOptionMenu::updateCheckmark() {
  if (sections().empty()) return;
  const int64_t marked = EntryIndex(cell_->key());
  const MenuSection& rows = sections().front();
  for (size_t i = 0; i < rows.size(); i++) {
    // Every row is set, not just the marked one, which removes the old mark without having to
    // remember it. An index past the last row matches none and leaves the page unmarked.
    if (MenuCell* row = MenuCellOf(rows[i]))
      row->setAccessoryType(int64_t(i) == marked ? sdk::TableViewCellAccessoryType::Checkmark
                                                 : sdk::TableViewCellAccessoryType::None);
  }
}

bool SettingsOptionMenu::didSelectCell(MenuCell* cell) {
  if (sections().empty()) return false;
  const MenuSection& rows = sections().front();
  for (size_t i = 0; i < rows.size(); i++) {
    // Rows are matched by identity; a cell that is not on this page stores nothing and leaves the
    // page open.
    if (MenuCellOf(rows[i]) != cell) continue;
    // The store comes first because the two refreshes below read the value back from Settings. The
    // second row, i = 1, stores 2.
    Settings::setInteger(int64_t(i) + 1, cell_->key());
    updateCheckmark();
    cell_->updateValue();
    ZarvoMenu::instance()->stackView()->popView(this, true);
    break;
  }
  return false;
}

// --- LinkMenuCell ---

LinkMenuCell::LinkMenuCell(const std::string& title, sdk::URL url, bool embed)
    : MenuCell(title), url_(std::move(url)), embed_(embed) {
  if (embed_) setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
}

bool LinkMenuCell::didSelect() {
  if (embed_) {
    ZarvoMenu::instance()->stackView()->pushView(LinkView::make(textLabel()->text(), url_), true);
  } else {
    OpenInNewTab(url_);
    ZarvoMenu::instance()->closeAnimated(false);
  }
  return false;
}

// --- LinkView ---

std::shared_ptr<LinkView> LinkView::make(const std::string& title, const sdk::URL& url) {
  auto view = std::make_shared<LinkView>(title, url);
  if (view->browser_) {
    // The delegate is a weak pointer to the view, which needs a shared owner and so cannot be set
    // in the constructor. Being weak, it also avoids a cycle, since the view owns the browser. It
    // is set before the load, so the delegate is in place for the first request.
    view->browser_->setNavDelegate(std::weak_ptr<WebBrowserNavigationDelegate>(view));
    view->browser_->loadURL(url, kPageLoadReasonLink);
  }
  return view;
}

LinkView::LinkView(const std::string& title, const sdk::URL& url)
    : navItem_(std::make_shared<sdk::NavigationItem>(title)),
      browser_(BrowserManager::shared()->newBrowser()),
      url_(url) {
  if (!browser_) return;
  browser_->setFrame(bounds());
  // The frame above is only the size at construction; the flexible mask lets the browser follow
  // when the view is resized later.
  browser_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(browser_);
}

sdk::EdgeInsets LinkView::contentInset() const { return browser_ ? browser_->contentInset() : sdk::EdgeInsetsZero; }

void LinkView::setContentInset(const sdk::EdgeInsets& inset) {
  if (browser_) browser_->setContentInset(inset);
}

std::optional<sdk::URLRequest> LinkView::browserWillLoadRequest(WebBrowserBase* /*browser*/,
                                                                const sdk::URLRequest& request) {
  // Returning the request lets it load in place; the empty result at the end stops it here, after
  // the address has gone to a tab.
  if (!isHypertext(request.url())) return request;
  OpenInNewTab(request.url());
  ZarvoMenu::instance()->closeAnimated(true);
  return std::nullopt;
}

// --- SettingsMenu ---

SettingsMenu::SettingsMenu(std::function<void()> themeGalleryOpener)
    : MenuView(LocalizedText("IDS_SETTINGS_TITLE"), sdk::TableViewStyle::Grouped) {
  // The rows take their addresses and version text now, so changing the configuration later does
  // not alter a page already built.
  const SettingsConfig& config = SettingsConfig::current();
  // The opener is captured by value, because the constructor's parameter is gone by the time the
  // row is tapped.
  auto theme =
      std::make_shared<ActionMenuCell>(LocalizedText("IDS_MENU_CHANGE_THEME"), [themeGalleryOpener](ActionMenuCell*) {
        ZarvoMenu::instance()->closeAnimated(IsTablet());
        if (themeGalleryOpener) themeGalleryOpener();
        return false;
      });
  // The order fixes the stored values: 1 for foreground, 2 for background. An absent key reads as
  // foreground.
  auto tabs = std::make_shared<SettingsMenuCell>(
      LocalizedText("IDS_SETTINGS_TAB_DISPOSITION_BUTTON"), kSettingsNewTabsMode,
      std::vector<std::string>{LocalizedText("IDS_SETTINGS_TAB_DISPOSITION_FOREGROUND_BUTTON"),
                               LocalizedText("IDS_SETTINGS_TAB_DISPOSITION_BACKGROUND_BUTTON")});
  // Unlike an option page, the clear page is made anew for each tap.
  auto clear = std::make_shared<ActionMenuCell>(LocalizedText("IDS_SETTINGS_CLEAR_BUTTON"), [](ActionMenuCell*) {
    ZarvoMenu::instance()->stackView()->pushView(std::make_shared<ClearMenu>(), true);
    return false;
  });
  auto sync = std::make_shared<LinkMenuCell>(LocalizedText("IDS_SETTINGS_ACCESS_ZARVO_LINK_BUTTON"),
                                             sdk::URL::URLWithString(config.syncURL), false);
  // A link row gives itself the arrow only when it embeds; this one opens a tab, so the arrow is
  // added here.
  sync->setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  // Desktop is stored as 1 and mobile as 2, so desktop is also what an absent key shows.
  auto userAgent = std::make_shared<SettingsMenuCell>(
      LocalizedText("IDS_SETTINGS_USER_AGENT_BUTTON"), kSettingsUserAgent,
      std::vector<std::string>{LocalizedText("IDS_SETTINGS_USER_AGENT_DESKTOP_BUTTON"),
                               LocalizedText("IDS_SETTINGS_USER_AGENT_MOBILE_BUTTON")});
  auto cookies =
      SwitchMenuCell::initWithTitle(LocalizedText("IDS_SETTINGS_ACCEPT_COOKIES_BUTTON"), kSettingsAcceptCookies);
  auto popups = SwitchMenuCell::initWithTitle(LocalizedText("IDS_SETTINGS_BLOCK_POPUPS_BUTTON"), kSettingsBlockPopups);
  auto faq = std::make_shared<LinkMenuCell>("FAQ", sdk::URL::URLWithString(config.faqURL), false);
  auto version =
      std::make_shared<InfoMenuCell>(LocalizedText("IDS_SETTINGS_VERSION"), config.version + "." + config.buildNumber);
  // Embedded in the overlay except on a tablet, where it opens as a tab.
  auto about = std::make_shared<LinkMenuCell>(LocalizedText("IDS_SETTINGS_THIRD_PARTY_BUTTON"),
                                              sdk::URL::URLWithString(kAboutPage), !IsTablet());

  const std::string advanced = LocalizedText("IDS_SETTINGS_ADVANCED_HEADING");
  setSections({
      {Row(theme), Row(tabs), Row(clear), Row(sync)},
      {advanced, Row(userAgent), Row(cookies), Row(popups)},
      {LocalizedText("IDS_SETTINGS_HELP_HEADING"), Row(faq)},
      {LocalizedText("IDS_SETTINGS_ABOUT_HEADING"), Row(version), Row(about)},
  });
}

}  // namespace zarvo
