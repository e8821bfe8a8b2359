// The settings page and its rows. SettingsMenu holds the general settings: the theme,
// where new tabs open, the clearing of private data, the user agent, cookies, pop-up
// blocking, help and the about entries.
//
// List settings are 1-based: a stored value v shows the v-th entry; below 1 (an absent
// key too) shows the first, and a value past the list shows none. SettingsMenuCell shows
// the present entry and opens its SettingsOptionMenu (made on first use and kept), whose
// check mark sits on the present entry; choosing an entry stores its position and goes
// back.
//
// LinkMenuCell opens an address in a new foreground tab (closing the overlay) or, when it
// embeds, in a LinkView pushed on the overlay's stack: a browser view of its own, not a
// tab, in which internal pages load in place while web links leave for a new tab.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/common_web_browser.h"
#include "browser/model/web_browser.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_item.h"

namespace zarvo {

class SettingsOptionMenu;

class SettingsMenuCell : public MenuCell {
 public:
  // The present entry as the value; a disclosure arrow.
  SettingsMenuCell(const std::string& title, std::string key, std::vector<std::string> values);

  const char* className() const override { return "SettingsMenuCell"; }

  const std::string& key() const { return key_; }
  const std::vector<std::string>& values() const { return values_; }
  // The option page; null before the first selection.
  const std::shared_ptr<SettingsOptionMenu>& optionMenu() const { return optionMenu_; }
  // The entry the stored value stands for; null past the list.
  const std::string* storedEntry() const;

  void updateValue();
  // Pushes the option page with its check mark up to date.
  bool didSelect() override;

 private:
  std::string key_;
  std::vector<std::string> values_;
  std::shared_ptr<SettingsOptionMenu> optionMenu_;
};

class SettingsOptionMenu : public MenuView {
 public:
  // One row per entry, in the list's order; the cell owns the page (a back-pointer).
  explicit SettingsOptionMenu(SettingsMenuCell* cell);

  const char* className() const override { return "SettingsOptionMenu"; }

  SettingsMenuCell* cell() const { return cell_; }
  // The check mark on the stored entry's row alone (the first row for a value below 1).
  void updateCheckmark();
  // Stores the row's position (1-based), moves the mark, updates the settings row and
  // pops the page; the row's own selection is never asked.
  bool didSelectCell(MenuCell* cell) override;

 private:
  SettingsMenuCell* cell_;
};

class LinkMenuCell : public MenuCell {
 public:
  LinkMenuCell(const std::string& title, sdk::URL url, bool embed);

  const char* className() const override { return "LinkMenuCell"; }

  const sdk::URL& url() const { return url_; }
  bool embed() const { return embed_; }

  bool didSelect() override;

 private:
  sdk::URL url_;
  bool embed_;
};

class LinkView : public sdk::View, public ViewHooks, public StackItem, public WebBrowserNavigationDelegate {
 public:
  // The browser is made, loads the address and becomes a subview; the view is its
  // navigation delegate once it is owned (make).
  static std::shared_ptr<LinkView> make(const std::string& title, const sdk::URL& url);
  LinkView(const std::string& title, const sdk::URL& url);

  const char* className() const override { return "LinkView"; }

  // Null when no browser could be made.
  const std::shared_ptr<CommonWebBrowser>& browser() const { return browser_; }

  // --- StackItem: the page's title ---
  bool respondsTo(StackItemMember member) const override { return member == StackItemMember::NavItem; }
  std::shared_ptr<sdk::NavigationItem> navItem() const override { return navItem_; }

  // --- ViewHooks: the stack's insets go to the browser ---
  sdk::EdgeInsets contentInset() const override;
  void setContentInset(const sdk::EdgeInsets& inset) override;

  // --- WebBrowserNavigationDelegate: web links open in a new tab ---
  bool respondsTo(WebBrowserNavigationDelegate::Method method) const override {
    return method == Method::browserWillLoadRequest;
  }
  std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase* browser,
                                                        const sdk::URLRequest& request) override;

 private:
  std::shared_ptr<sdk::NavigationItem> navItem_;
  std::shared_ptr<CommonWebBrowser> browser_;
  sdk::URL url_;
};

class SettingsMenu : public MenuView {
 public:
  // The theme row closes the overlay and then calls `themeGalleryOpener`, which the shell
  // gives to open the root view's theme gallery; none: the row only closes the overlay.
  explicit SettingsMenu(std::function<void()> themeGalleryOpener);

  const char* className() const override { return "SettingsMenu"; }
};

}  // namespace zarvo
