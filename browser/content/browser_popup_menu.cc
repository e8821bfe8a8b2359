/*
 * Offers the actions for the page's focus element in an action sheet or in the shared edit menu.
 * showForElement fills a sheet with the items that can act, then picks one of the two. The sheet's
 * way scrolls the element into view, shows the sheet, and after a tap scrolls back, runs the item
 * and lets the element go. The edit menu's way finds the receiver of an entry through
 * canPerformAction and targetForAction. A rotation closes the sheet but keeps it and the element,
 * with rotating_ telling the callbacks so; later callbacks hold the menu weakly.
 */
#include "browser/content/browser_popup_menu.h"

#include <set>

#include "browser/content/content_browser_view.h"
#include "browser/model/focus_element.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

// The menus alive now, by address, so that a sender can be told to be one. Never freed:
// hosts that outlive main() still take their menus out of it.
std::set<const void*>& LiveMenus() {
  static auto* menus = new std::set<const void*>();
  return *menus;
}

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// With no duration on the tablet the scroll still goes through animateTo, whose completion shows
// the sheet or runs the item.
double ScrollDuration() { return IsTablet() ? 0 : BrowserPopupMenu::kPhoneScrollDuration; }

}  // namespace

BrowserPopupMenu::BrowserPopupMenu(std::weak_ptr<ContentBrowserView> browser) : browser_(std::move(browser)) {
  LiveMenus().insert(this);
}

std::shared_ptr<BrowserPopupMenu> BrowserPopupMenu::initWithBrowser(
    const std::shared_ptr<ContentBrowserView>& browser) {
  std::shared_ptr<BrowserPopupMenu> menu(new BrowserPopupMenu(browser));
  BrowserPopupMenu* raw = menu.get();
  // A weak reference exists only once a shared_ptr owns the menu, so the observers are added here
  // and not in the constructor. Capturing the shared_ptr itself would keep the menu alive, and the
  // destructor that removes the observers would never run.
  std::weak_ptr<BrowserPopupMenu> weak = menu;
  // The edit menu also hides by itself (a touch beside it, a tapped entry).
  Notification::addObserver(
      raw,
      [weak](const sdk::Notification&) {
        if (auto self = weak.lock()) self->menuControllerWillHide();
      },
      sdk::kMenuControllerWillHideMenuNotification);
  Notification::addObserver(
      raw,
      [weak](const sdk::Notification&) {
        if (auto self = weak.lock()) self->orientationChanged();
      },
      ZARVO_kNotificationDidRotate);
  Notification::addObserver(
      raw,
      [weak](const sdk::Notification&) {
        if (auto self = weak.lock()) self->orientationWillChange();
      },
      ZARVO_kNotificationWillRotate);
  // Items come first, as setupMenuController hands over the entries as they stand at that moment.
  PopupMenuAction::addMenuItems(*menu);
  menu->setupMenuController();
  return menu;
}

BrowserPopupMenu::~BrowserPopupMenu() {
  Notification::removeObserver(this);
  LiveMenus().erase(this);
}

// Compares the address before casting, so a sender of another type is never dereferenced. Null and
// menus already destroyed give null.
BrowserPopupMenu* BrowserPopupMenu::fromSender(const void* sender) {
  if (!sender || !LiveMenus().count(sender)) return nullptr;
  return static_cast<BrowserPopupMenu*>(const_cast<void*>(sender));
}

void BrowserPopupMenu::addItem(std::shared_ptr<PopupMenuAction> item) {
  if (item) items_.push_back(std::move(item));
}

void BrowserPopupMenu::addItemOnTop(std::shared_ptr<PopupMenuAction> item) {
  if (item) items_.insert(items_.begin(), std::move(item));
}

// itemForSelector searches items_ alone, so an entry added only here is answered for by
// PopupMenuAction::shared(). The shared edit menu gets the change at the next setupMenuController.
void BrowserPopupMenu::addToContextMenu(std::shared_ptr<PopupMenuAction> item) {
  if (!item) return;
  contextItems_.push_back(std::move(item));
  updateContextMenuItems();
}

void BrowserPopupMenu::updateContextMenuItems() {
  contextMenuItems_.clear();
  for (const auto& item : contextItems_) contextMenuItems_.push_back({item->title(), item->selector()});
}

void BrowserPopupMenu::setupMenuController() {
  sdk::MenuController::sharedMenuController().setMenuItems(contextMenuItems_);
}

// With two items of one selector the first wins, so one put in by addItemOnTop hides an older one.
std::shared_ptr<PopupMenuAction> BrowserPopupMenu::itemForSelector(const std::string& selector) const {
  for (const auto& item : items_)
    if (item->selector() == selector) return item;
  return nullptr;
}

bool BrowserPopupMenu::hasSelector(const std::string& selector) const { return itemForSelector(selector) != nullptr; }

bool BrowserPopupMenu::canOpenURLInNewTab(const sdk::URL& url) const {
  std::shared_ptr<ContentBrowserView> host = browser();
  return isHypertext(url) && !(host && host->isSpecialURL(url));
}

sdk::CGRect BrowserPopupMenu::focusElementRectangle() const {
  std::shared_ptr<ContentBrowserView> host = browser();
  return host ? host->focusElementRectangle() : sdk::CGRectZero;
}

// Tests one bit of the type, so an element that has other bits as well still gets the edit menu.
bool BrowserPopupMenu::shouldShowContextMenu() const {
  std::shared_ptr<ContentBrowserView> host = browser();
  std::shared_ptr<FocusElement> element = host ? host->focusElement() : nullptr;
  return element && (element->type() & kFocusElementOther);
}

// Lengths count UTF-16 units. A longer title keeps kTitleEndLength units at each end around "...",
// one fewer at an end where the cut would leave half a pair. A text that cannot be unescaped gives
// an empty title.
std::string BrowserPopupMenu::sheetTitleForLink(const sdk::URL& link) const {
  std::string title = sdk::StringByRemovingPercentEncoding(link.absoluteString()).value_or(std::string());
  base::string16 wide = base::UTF8ToUTF16(title);
  if (wide.size() > kLongestTitleLength) {
    // Neither cut splits a character written as a surrogate pair.
    size_t headEnd = kTitleEndLength, tailStart = wide.size() - kTitleEndLength;
    if (wide[headEnd - 1] >= 0xD800 && wide[headEnd - 1] <= 0xDBFF) headEnd--;
    if (wide[tailStart] >= 0xDC00 && wide[tailStart] <= 0xDFFF) tailStart++;
    title = base::UTF16ToUTF8(wide.substr(0, headEnd)) + "..." + base::UTF16ToUTF8(wide.substr(tailStart));
  }
  if (title.rfind("javascript:", 0) == 0) return kJavaScriptTitle;
  return canOpenURLInNewTab(link) ? title : std::string();
}

void BrowserPopupMenu::showForElement(const std::shared_ptr<FocusElement>& element,
                                      const std::shared_ptr<ContentBrowserView>& browser) {
  const std::string title = element ? sheetTitleForLink(element->linkURL()) : std::string();
  browser_ = browser;
  actionSheet_ = std::make_shared<sdk::ActionSheet>(title, weak_from_this(), std::string(), std::string(),
                                                    std::vector<std::string>());
  setupMappedButtons();
  for (const auto& item : items_)
    if (item->canPerformAction(item->selector(), asSender())) addItemToActionSheet(item);

  // The edit menu goes first, even when the sheet has received buttons; that sheet is then not
  // shown.
  if (shouldShowContextMenu()) {
    showContextMenu();
    return;
  }
  // Cancel is not added yet, so the count is that of the usable items, and none means no sheet.
  if (actionSheet_->numberOfButtons() == 0) return;
  // Cancel comes last and stays out of mappedButtons_. With three items at 0 to 2 it gets index 3,
  // for which performActionForIndex finds no item and just scrolls back and dismisses.
  actionSheet_->setCancelButtonIndex(
      actionSheet_->addButtonWithTitle(NvxLocalization_getString("IDS_CANCEL_BUTTON", -1)));

  sdk::CGRect visible = sdk::CGRectZero;
  if (!IsTablet() && browser) {
    // The part of the page the sheet will not cover.
    visible = browser->bounds();
    // Measured after Cancel was added, so its button counts too: a page 480 high under a sheet of
    // 200 leaves 280.
    visible.size.height -= measureActualSizeInView(browser.get()).height;
  }
  showPopupWithAndScrollToVisibleRect(visible);
}

void BrowserPopupMenu::showContextMenu() {
  setupMenuController();
  std::shared_ptr<ContentBrowserView> host = browser();
  sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
  menu.setTargetRectInView(focusElementRectangle(), host.get());
  menu.setMenuVisible(true, true);
  // menuControllerWillHide acts only while this is set, so a hide of the shared edit menu that
  // this menu did not open is ignored.
  contextMenuVisible_ = true;
}

void BrowserPopupMenu::hideContextMenu() {
  if (!contextMenuVisible_) return;
  // Cleared first: a hide the browser view asks for is not the user closing the menu.
  contextMenuVisible_ = false;
  sdk::MenuController::sharedMenuController().setMenuVisible(false, true);
}

// Keeps the current offset for performActionForIndex to return to, then scrolls only as far as the
// element needs. Example in scroll coordinates, with kScrollMargin taken as 10 and no insets: at
// offset 100 the visible part is 100 to 400 and the element 350 to 450. It fits, so y is 100 + 50
// + 10 = 160, and its bottom lands at 290 of 300.
void BrowserPopupMenu::showPopupWithAndScrollToVisibleRect(const sdk::CGRect& visibleRect) {
  std::shared_ptr<ContentBrowserView> host = browser();
  originalContentOffset_ = host ? host->contentOffset() : sdk::CGPoint{0, 0};
  if (!host) return;
  double y = originalContentOffset_.y;
  if (!IsTablet()) {
    const sdk::EdgeInsets insets = host->contentInset();
    sdk::CGRect v = sdk::CGRectMake(visibleRect.origin.x, visibleRect.origin.y + insets.top, visibleRect.size.width,
                                    visibleRect.size.height - insets.top - insets.bottom);
    v = host->convertRectToScrollView(v);
    const sdk::CGRect e = host->convertRectToScrollView(host->focusElementRectangle());
    const double vTop = sdk::CGRectGetMinY(v), vBottom = sdk::CGRectGetMaxY(v);
    const double eTop = sdk::CGRectGetMinY(e), eBottom = sdk::CGRectGetMaxY(e);
    if (eTop < vTop) {
      y = eTop - kScrollMargin;
    } else if (eTop > vBottom || eBottom > vBottom) {
      // An element that fits ends kScrollMargin above the sheet; a taller one starts
      // kScrollMargin below the top.
      y = e.size.height < v.size.height - kScrollMargin ? originalContentOffset_.y + (eBottom - vBottom) + kScrollMargin
                                                        : eTop - kScrollMargin;
    }
  }
  std::weak_ptr<BrowserPopupMenu> weak = weak_from_this();
  host->animateTo(sdk::CGPoint{originalContentOffset_.x, y}, ScrollDuration(), [weak](bool finished) {
    // An interrupted scroll shows no sheet.
    auto self = weak.lock();
    if (self && finished) self->showActionSheet();
  });
}

void BrowserPopupMenu::showActionSheet() {
  std::shared_ptr<ContentBrowserView> host = browser();
  // The sheet may have been forgotten or the browser view gone while the page scrolled.
  if (!actionSheet_ || !host) return;
  actionSheet_->showFromRectInView(focusElementRectangle(), host.get(), true);
  changedPopupVisibility(true);
}

// Without a delegate the closing here cannot reach performActionForIndex, which would end in
// dismiss(true) and drop the sheet about to be shown. The delegate must be back before the real
// showing, or taps would go unheard.
sdk::CGSize BrowserPopupMenu::measureActualSizeInView(sdk::View* view) {
  if (!actionSheet_) return sdk::CGSizeZero;
  std::shared_ptr<sdk::ActionSheet> sheet = actionSheet_;
  // Shown and closed at once, telling nobody.
  sheet->setDelegate(std::weak_ptr<sdk::ActionSheetDelegate>());
  sheet->showFromRectInView(sdk::CGRectZero, view, false);
  const sdk::CGSize size = sheet->frame().size;
  sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
  sheet->setDelegate(weak_from_this());
  return size;
}

void BrowserPopupMenu::changedPopupVisibility(bool visible) {
  std::shared_ptr<ContentBrowserView> host = browser();
  if (!host) return;
  if (visible) {
    // Only a plain link is highlighted while its sheet is up.
    std::shared_ptr<FocusElement> element = host->focusElement();
    if (element && element->type() == kFocusElementLink) host->highlightFocusElement();
  } else if (!rotating_) {
    host->resetFocusElement();
  }
}

// The local pointer keeps the sheet alive until it is closed, even when `forget` has dropped the
// member. The focus element is let go even if no sheet was up, which the edit menu's way relies
// on.
void BrowserPopupMenu::dismiss(bool forget) {
  std::shared_ptr<sdk::ActionSheet> sheet = actionSheet_;
  if (forget) actionSheet_.reset();
  if (sheet && sheet->isVisible()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
  changedPopupVisibility(false);
}

// Running the cancel index here would end in dismiss(true) and lose the sheet that the rotation
// keeps.
void BrowserPopupMenu::actionSheetDidDismissWithButtonIndex(sdk::ActionSheet* sheet, int64_t index) {
  // A sheet closed by a rotation runs nothing; the tablet shows it again afterwards.
  if (rotating_ && sheet && index == sheet->cancelButtonIndex()) return;
  performActionForIndex(index);
}

void BrowserPopupMenu::performActionForIndex(int64_t index) {
  auto found = mappedButtons_.find(index);
  std::shared_ptr<PopupMenuAction> item = found == mappedButtons_.end() ? nullptr : found->second;
  std::shared_ptr<ContentBrowserView> host = browser();
  if (!host) return;
  std::weak_ptr<BrowserPopupMenu> weak = weak_from_this();
  // The page goes back where it was before the item acts on it.
  host->animateTo(originalContentOffset_, ScrollDuration(), [weak, item](bool) {
    // Whether the scroll finished does not matter: the chosen item runs even after an interrupted
    // one.
    auto self = weak.lock();
    if (!self) return;
    if (item) item->performActionWithObject(self->asSender());
    // Comes after the action, since it resets the focus element the item acts on.
    self->dismiss(true);
  });
}

void BrowserPopupMenu::menuControllerWillHide() {
  if (!contextMenuVisible_) return;
  contextMenuVisible_ = false;
  if (rotating_) return;
  // The edit menu hides before it sends a tapped entry's action: the element is let go on
  // the next turn, once that action has acted on it.
  std::weak_ptr<BrowserPopupMenu> weak = weak_from_this();
  sdk::DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock()) self->dismiss(true);
  });
}

void BrowserPopupMenu::orientationWillChange() {
  // Set before dismiss, because both the sheet's dismissal callback and changedPopupVisibility
  // read it.
  rotating_ = true;
  dismiss(false);
}

void BrowserPopupMenu::orientationChanged() {
  rotating_ = false;
  if (!IsTablet()) return;
  std::shared_ptr<ContentBrowserView> host = browser();
  // Without a focus element there is nothing to point a menu at.
  if (!host || !host->focusElement()) return;
  std::weak_ptr<BrowserPopupMenu> weak = weak_from_this();
  sdk::DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->shouldShowContextMenu())
      self->showContextMenu();
    else
      self->showPopupWithAndScrollToVisibleRect(self->focusElementRectangle());
  });
}

// An item's own target decides, with this menu as the sender; an item without a target refuses.
// Selectors of no item go to the shared action with the sender they came with.
bool BrowserPopupMenu::canPerformAction(const std::string& action, const void* sender) {
  if (std::shared_ptr<PopupMenuAction> item = itemForSelector(action)) {
    std::shared_ptr<sdk::Responder> target = item->target();
    return target && target->canPerformAction(action, asSender());
  }
  return PopupMenuAction::shared()->canPerformAction(action, sender);
}

// Uses the same test as canPerformAction, so both agree on an action. The returned pointer owns
// nothing: the target must be held elsewhere.
sdk::Responder* BrowserPopupMenu::targetForAction(const std::string& action, const void* sender) {
  if (std::shared_ptr<PopupMenuAction> item = itemForSelector(action)) {
    std::shared_ptr<sdk::Responder> target = item->target();
    return target && target->canPerformAction(action, asSender()) ? target.get() : nullptr;
  }
  return PopupMenuAction::shared()->targetForAction(action, sender);
}

void BrowserPopupMenu::addItemToActionSheet(const std::shared_ptr<PopupMenuAction>& item) {
  if (!actionSheet_ || !item) return;
  // Taps are matched by the index the sheet returns, so two items may share a title.
  mappedButtons_[actionSheet_->addButtonWithTitle(item->title())] = item;
}

}  // namespace zarvo
