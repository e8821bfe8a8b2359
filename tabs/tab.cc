#include "tabs/tab.h"

#include "sdk/base/guid.h"
#include "tabs/tab_file_format.h"
#include "tabs/tabs.h"

Tab::Tab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser)
    : sdk::View(frame), id_(base::GenerateGUID()), browser_(std::move(browser)) {}

Tab::Tab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser, std::shared_ptr<sdk::CALayer> layer)
    : sdk::View(frame, std::move(layer)), id_(base::GenerateGUID()), browser_(std::move(browser)) {}

void Tab::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  updateBrowserFrame();
  browser_->setActive(active);
}

void Tab::setSuspended(bool suspended) {
  setActive(!suspended);
  if (suspended) browser_->suspend();
}

void Tab::setBrowserFrame(const sdk::CGRect& frame) {
  browserFrame_ = frame;
  updateBrowserFrame();
}

void Tab::updateBrowserFrame() {
  if (active_) browser_->setFrame(browserFrame_);
}

void Tab::close() { Tabs::instance()->closeTab(sharedTab()); }

void Tab::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeObject(sdk::Value(id_), tab_file_format::kTabIDKey);
}

void Tab::decodeWithCoder(const sdk::KeyedUnarchiver& coder) {
  // A record without a usable identity keeps the one the tab was made with: its file
  // is named after an identity, never after an empty one.
  sdk::Value id = coder.decodeObjectForKey(tab_file_format::kTabIDKey);
  if (id.isString() && !id.string().empty()) id_ = id.string();
}

// ---- TabState ----

namespace {

// The content host as keyed decoding asks for it.
struct ArchivedContentHost {
  static std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder) {
    return TabHosts::initWithCoder(coder);
  }
};

}  // namespace

std::string TabState::className() const { return tab_file_format::kTabStateClassName; }

void TabState::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeObject(*tab_->browser());
  coder.encodeBool(closed_, tab_file_format::kTabWasClosedKey);
  coder.encodeInt64(index_, tab_file_format::kTabIndexKey);
  tab_->encodeWithCoder(coder);
}

std::shared_ptr<TabState> TabState::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  std::shared_ptr<TabContentHost> browser = coder.decodeObjectOfClass<ArchivedContentHost>();
  if (!browser) return nullptr;
  // A tab saved before its first page was recorded (the program ended while a new tab's
  // start page was still on its way) has nothing to show: it opens the start page, as a
  // new tab does, instead of coming back as an empty page.
  if (browser->url().isNull()) browser->openStartPage(StartPageSpeedDial);
  browser->setContentInset(TabHosts::contentInsetsFor(*browser));
  const bool closed = coder.decodeBoolForKey(tab_file_format::kTabWasClosedKey);
  const auto index = static_cast<int32_t>(coder.decodeInt64ForKey(tab_file_format::kTabIndexKey));
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  std::shared_ptr<TabState> state;
  if (closed) {
    state = std::make_shared<TabState>(tabs->newTabWithBrowser(browser), index, true);
    tabs->recentlyClosed()->addState(state);
  } else {
    std::shared_ptr<Tab> tab =
        tabs->addNewTabWithBrowserInBackgroundAtIndexRestoring(browser, true, tabs->tabs().size(), true);
    state = std::make_shared<TabState>(tab, index, false);
  }
  if (!state->tab()) return nullptr;
  state->tab()->decodeWithCoder(coder);
  return state;
}

std::shared_ptr<TabState> TabState::initWithDovra(std::shared_ptr<zarvo::History> recordHistory) {
  if (!recordHistory || !TabHosts::factory()) return nullptr;
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  const auto index = static_cast<int32_t>(tabs->tabs().size());
  std::shared_ptr<TabContentHost> browser = TabHosts::factory()->create(false, true, std::move(recordHistory));
  if (!browser) return nullptr;
  browser->setContentInset(TabHosts::contentInsetsFor(*browser));
  std::shared_ptr<Tab> tab = tabs->addNewTabWithBrowserInBackgroundAtIndexRestoring(browser, true, index, true);
  if (!tab) return nullptr;
  return std::make_shared<TabState>(tab, index, false);
}
