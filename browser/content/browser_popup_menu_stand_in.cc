/*
 * Shows the application's shared edit menu over a text selection in a content host and answers for
 * its Copy. A long press reaches showForElement, which goes by the host's current focus element,
 * not by the element passed in, and opens the menu when that is a selection. Copy is checked and
 * performed against the focus element as it is at that moment, so nothing about the pressed
 * element is stored. The changing state is contextMenuVisible_, set on showing and cleared by
 * hideContextMenu or by the edit menu's own hide notification.
 */
#include "browser/content/browser_popup_menu_stand_in.h"

#include "browser/content/content_browser_view.h"
#include "browser/model/focus_element.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/pasteboard.h"

namespace zarvo {

namespace {

constexpr char kCopyAction[] = "copy:";

// The element's kind: its type without the four flag bits.
int32_t KindOf(const FocusElement& element) { return element.type() & ~0xF; }

}  // namespace

BrowserPopupMenuStandIn::BrowserPopupMenuStandIn(std::weak_ptr<ContentBrowserView> browser)
    : browser_(std::move(browser)) {
  // The edit menu also hides by itself (a touch beside it, a tapped item).
  sdk::NotificationCenter::defaultCenter().addObserver(
      this, sdk::kMenuControllerWillHideMenuNotification, nullptr,
      [this](const sdk::Notification&) { contextMenuVisible_ = false; });
}

// The observer's block captures this, so it must be gone before the object is.
BrowserPopupMenuStandIn::~BrowserPopupMenuStandIn() { sdk::NotificationCenter::defaultCenter().removeObserver(this); }

bool BrowserPopupMenuStandIn::shouldShowContextMenu() const {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  std::shared_ptr<FocusElement> element = browser ? browser->focusElement() : nullptr;
  return element && (element->type() & kFocusElementOther);
}

void BrowserPopupMenuStandIn::showForElement(const std::shared_ptr<FocusElement>& /*element*/) {
  if (shouldShowContextMenu()) showContextMenu();
}

void BrowserPopupMenuStandIn::showContextMenu() {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!browser) return;
  sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
  menu.setTargetRectInView(browser->focusElementRectangle(), browser.get());
  menu.setMenuVisible(true, true);
  contextMenuVisible_ = true;
}

void BrowserPopupMenuStandIn::hideContextMenu() {
  // The edit menu is shared by the whole application: without this check the call could close one
  // that another part had opened.
  if (!contextMenuVisible_) return;
  contextMenuVisible_ = false;
  sdk::MenuController::sharedMenuController().setMenuVisible(false, true);
}

bool BrowserPopupMenuStandIn::canPerformAction(const std::string& action) const {
  if (action != kCopyAction) return false;
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  std::shared_ptr<FocusElement> element = browser ? browser->focusElement() : nullptr;
  if (!element || element->value().empty()) return false;
  switch (KindOf(*element)) {
    case kFocusElementInput64:
    case kFocusElementInput128:
    case kFocusElementOther:
    case kFocusElementFormInput: return true;
    default: return false;
  }
}

bool BrowserPopupMenuStandIn::performAction(const std::string& action) {
  // A true answer also proves that the host and its focus element exist, which is why both are
  // used below without a null check.
  if (!canPerformAction(action)) return false;
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  std::shared_ptr<FocusElement> element = browser->focusElement();
  // A selection's element stands for the whole page: the words are the browser's.
  sdk::Pasteboard::general().setString(element->type() == kFocusElementOther ? browser->selectedText()
                                                                             : element->value());
  return true;
}

}  // namespace zarvo
