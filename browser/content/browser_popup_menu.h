// BrowserPopupMenu: the context menu of one content host. A long press on a link, an
// image, a linked image or a field gets an action sheet of the items (PopupMenuAction)
// enabled for it, titled with the link when there is one; a text selection gets the
// application's edit menu at the selection, with the menu's own entries (Search) added.
// On the phone the page is scrolled so that the element stays visible above the sheet,
// and scrolled back before the chosen item runs; the tablet shows the sheet at once.
//
// It also answers for its content host which responder performs an edit or menu action:
// the host asks it first.
//
// The host is held weakly; the host keeps its menu for its whole life. A menu is the
// sender of the actions its items perform; fromSender() recognises one. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/content/popup_menu_action.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/responder.h"

namespace zarvo {

class ContentBrowserView;
class FocusElement;

class BrowserPopupMenu : public sdk::Responder,
                         public sdk::ActionSheetDelegate,
                         public std::enable_shared_from_this<BrowserPopupMenu> {
 public:
  // A sheet title longer than this keeps its first and last kTitleEndLength characters
  // (UTF-16 units) around "...".
  static constexpr size_t kLongestTitleLength = 200;
  static constexpr size_t kTitleEndLength = 100;
  static constexpr char kJavaScriptTitle[] = "JavaScript";
  // Room kept between the element and the edge of the part of the page left visible.
  static constexpr double kScrollMargin = 80;
  // The page's scroll to the element and back: on the phone; the tablet does not animate.
  static constexpr double kPhoneScrollDuration = 0.2;

  // initWithBrowser: the built-in items, the edit menu's entries, the observers of the
  // edit menu's hiding and of rotations.
  static std::shared_ptr<BrowserPopupMenu> initWithBrowser(const std::shared_ptr<ContentBrowserView>& browser);
  ~BrowserPopupMenu() override;

  // The menu the sender is, or null when the sender is no live menu.
  static BrowserPopupMenu* fromSender(const void* sender);
  const void* asSender() const { return this; }

  bool rotating() const { return rotating_; }
  // From showContextMenu until hideContextMenu or the edit menu's own hiding.
  bool contextMenuVisible() const { return contextMenuVisible_; }
  std::shared_ptr<ContentBrowserView> browser() const { return browser_.lock(); }
  // Items that also go into the edit menu, and the edit menu's entries made of them.
  const std::vector<std::shared_ptr<PopupMenuAction>>& contextItems() const { return contextItems_; }
  const std::vector<sdk::MenuItem>& contextMenuItems() const { return contextMenuItems_; }
  // Every item, in the order of the sheet's buttons.
  const std::vector<std::shared_ptr<PopupMenuAction>>& items() const { return items_; }
  // The sheet shown or prepared last; null once forgotten.
  const std::shared_ptr<sdk::ActionSheet>& actionSheet() const { return actionSheet_; }
  // The sheet's button indices and the items they run (the cancel button is not there).
  const std::map<int64_t, std::shared_ptr<PopupMenuAction>>& mappedButtons() const { return mappedButtons_; }
  // The page's scroll offset before the menu scrolled it.
  sdk::CGPoint originalContentOffset() const { return originalContentOffset_; }

  void addItem(std::shared_ptr<PopupMenuAction> item);
  void addItemOnTop(std::shared_ptr<PopupMenuAction> item);
  void addToContextMenu(std::shared_ptr<PopupMenuAction> item);
  void updateContextMenuItems();
  // The edit menu's custom entries become this menu's.
  void setupMenuController();
  bool hasSelector(const std::string& selector) const;
  // An http or https URL the host does not call internal or external.
  bool canOpenURLInNewTab(const sdk::URL& url) const;
  // The host's; zero without a host.
  sdk::CGRect focusElementRectangle() const;
  // The host's focus element is a text selection.
  bool shouldShowContextMenu() const;

  // The long press: the sheet of the enabled items, or the edit menu for a selection.
  void showForElement(const std::shared_ptr<FocusElement>& element, const std::shared_ptr<ContentBrowserView>& browser);
  void showContextMenu();
  void hideContextMenu();
  // Records the page's offset, scrolls the element into the visible rectangle (the host's
  // coordinates; the phone only) and then shows the sheet.
  void showPopupWithAndScrollToVisibleRect(const sdk::CGRect& visibleRect);
  void showActionSheet();
  // The size the sheet takes when shown in the view.
  sdk::CGSize measureActualSizeInView(sdk::View* view);
  void changedPopupVisibility(bool visible);
  // Closes the sheet without running an item; `forget` also lets it go.
  void dismiss(bool forget);
  void performActionForIndex(int64_t index);

  void actionSheetDidDismissWithButtonIndex(sdk::ActionSheet* sheet, int64_t index) override;
  void menuControllerWillHide();
  void orientationWillChange();
  void orientationChanged();

  // For an action one of the items carries: what the first such item's target answers
  // with the menu as sender. Any other action: the shared item's answer.
  bool canPerformAction(const std::string& action, const void* sender) override;
  sdk::Responder* targetForAction(const std::string& action, const void* sender) override;

  void setupMappedButtons() { mappedButtons_.clear(); }
  void addItemToActionSheet(const std::shared_ptr<PopupMenuAction>& item);

  // The sheet's title for a link: its decoded text, shortened in the middle when long;
  // "JavaScript" for a script link; empty unless the link could open in a new tab.
  std::string sheetTitleForLink(const sdk::URL& link) const;

 private:
  explicit BrowserPopupMenu(std::weak_ptr<ContentBrowserView> browser);
  // The first item carrying the action; null when none does.
  std::shared_ptr<PopupMenuAction> itemForSelector(const std::string& selector) const;

  bool rotating_ = false;
  bool contextMenuVisible_ = false;
  std::weak_ptr<ContentBrowserView> browser_;
  std::vector<std::shared_ptr<PopupMenuAction>> contextItems_;
  std::vector<sdk::MenuItem> contextMenuItems_;
  std::vector<std::shared_ptr<PopupMenuAction>> items_;
  std::shared_ptr<sdk::ActionSheet> actionSheet_;
  std::map<int64_t, std::shared_ptr<PopupMenuAction>> mappedButtons_;
  sdk::CGPoint originalContentOffset_{0, 0};
};

}  // namespace zarvo
