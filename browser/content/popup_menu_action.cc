/*
 * Decides which context menu commands apply to the element under the finger and carries them out
 * on the page's host and the pasteboard. addMenuItems turns a fixed table into items that are
 * their own targets. canPerformAction holds the rules, performAction maps a selector string to a
 * handler, and the handlers find the host again from the sender, since an item stores neither host
 * nor element. performAction does not check the rules, so canPerformAction has to be asked first.
 * Adding a search engine takes two steps: a prompt opens with the form's templates kept in
 * members, and the click on OK passes them on.
 */
#include "browser/content/popup_menu_action.h"

#include "browser/content/browser_popup_menu.h"
#include "browser/content/content_browser_view.h"
#include "browser/content/content_host_services.h"
#include "browser/model/focus_element.h"
#include "runtime/device/nvx_device.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/text_field.h"

namespace zarvo {

namespace {

// The element's kind: its type without the four flag bits.
int32_t KindOf(const FocusElement& element) { return element.type() & ~0xF; }
// Bit 0: the field cannot be edited.
bool IsReadOnly(const FocusElement& element) { return (element.type() & 1) != 0; }

bool IsOneOf(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds)
    if (kind == k) return true;
  return false;
}

// The prompt's buttons.
constexpr int64_t kPromptOKIndex = 1;

}  // namespace

PopupMenuAction::PopupMenuAction(const std::string& title, const std::string& selector)
    : title_(title), selector_(selector) {}

PopupMenuAction::~PopupMenuAction() = default;

std::shared_ptr<PopupMenuAction> PopupMenuAction::itemWithTitle(const std::string& title,
                                                                std::weak_ptr<sdk::Responder> target,
                                                                const std::string& selector) {
  std::shared_ptr<PopupMenuAction> item(new PopupMenuAction(title, selector));
  item->target_ = std::move(target);
  return item;
}

// The target can only be set once a shared pointer owns the item, so it is done here and not in
// the constructor. It is a weak reference to the item itself, which makes no ownership cycle: the
// item still dies with its last outside owner.
std::shared_ptr<PopupMenuAction> PopupMenuAction::itemWithTitle(const std::string& title, const std::string& selector) {
  std::shared_ptr<PopupMenuAction> item(new PopupMenuAction(title, selector));
  item->target_ = std::static_pointer_cast<sdk::Responder>(item);
  return item;
}

// With no target set, targetForAction falls through to the rules in canPerformAction and gives
// this item itself when they allow the action.
const std::shared_ptr<PopupMenuAction>& PopupMenuAction::shared() {
  // A function-local static is made once, also under concurrent first calls.
  static const std::shared_ptr<PopupMenuAction> item(new PopupMenuAction(std::string(), std::string()));
  return item;
}

// The menu must already be owned by a shared pointer: weak_from_this would otherwise give an empty
// reference, and the items could then find their menu only through a sender.
void PopupMenuAction::addMenuItems(BrowserPopupMenu& menu) {
  static constexpr struct {
    const char* key;
    const char* action;
  } kBuiltIn[] = {
      {"IDS_CTX_MENU_COPY_URL", kActionCopyURL},
      {"IDS_CTX_MENU_COPY_LINK_TEXT", kActionCopyElementText},
      {"IDS_CTX_MENU_OPEN_IMAGE", kActionOpenImage},
      {"IDS_CTX_MENU_SAVE_IMAGE", kActionSaveImage},
      {"IDS_CTX_MENU_COPY", kActionCopy},
      {"IDS_CTX_MENU_CUT", kActionCut},
      {"IDS_CTX_MENU_PASTE", kActionPaste},
      {"IDS_CTX_MENU_ADD_SEARCH_ENGINE", kActionAddSearchEngine},
      {"IDS_CTX_MENU_SEARCH", kActionSearch},
  };
  // Filled in when the loop reaches the Search row; without that row addToContextMenu would be
  // given null.
  std::shared_ptr<PopupMenuAction> search;
  for (const auto& builtIn : kBuiltIn) {
    std::shared_ptr<PopupMenuAction> item = itemWithTitle(Localized(builtIn.key), builtIn.action);
    item->setCustomObject(menu.weak_from_this());
    menu.addItem(item);
    if (item->selector() == kActionSearch) search = item;
  }
  menu.addToContextMenu(search);
}

// The locked pointer keeps the target alive until the action returns, even if the action drops its
// last other owner.
void PopupMenuAction::performActionWithObject(const void* object) {
  if (std::shared_ptr<sdk::Responder> target = target_.lock()) target->performAction(selector_, object);
}

BrowserPopupMenu* PopupMenuAction::getBrowserPopupMenu(const void* sender) const {
  if (BrowserPopupMenu* menu = BrowserPopupMenu::fromSender(sender)) return menu;
  return customObject_.lock().get();
}

std::shared_ptr<ContentBrowserView> PopupMenuAction::hostFor(const void* sender) const {
  BrowserPopupMenu* menu = getBrowserPopupMenu(sender);
  return menu ? menu->browser() : nullptr;
}

std::shared_ptr<FocusElement> PopupMenuAction::getFocusElement(const void* sender) const {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  return host ? host->focusElement() : nullptr;
}

// The kind is 0 without an element. A type of 0x41, for example, has the kind 0x40 and is
// read-only because bit 0 is set, so Cut and Paste are refused whatever the kind, while Copy looks
// only at the kind and the value.
bool PopupMenuAction::canPerformAction(const std::string& action, const void* sender) {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  std::shared_ptr<FocusElement> e = host ? host->focusElement() : nullptr;
  const int32_t k = e ? KindOf(*e) : 0;
  const bool hasValue = e && !e->value().empty();
  const bool hasLink = e && !e->linkURL().absoluteString().empty();

  // hasLink implies an element, and an element implies a host, so host is not null by the time the
  // last test uses it.
  if (action == kActionCopyURL)
    return hasLink && k != kFocusElementInput64 && k != kFocusElementFormInput && !host->isInternalURL(e->linkURL());
  if (action == kActionCopyElementText) return k == kFocusElementLink && hasValue;
  if (action == kActionOpenImage || action == kActionSaveImage)
    return e && (k == kFocusElementImage || k == kFocusElementLinkImage);
  if (action == kActionCopy)
    return hasValue &&
           IsOneOf(k, {kFocusElementInput64, kFocusElementInput128, kFocusElementOther, kFocusElementFormInput});
  // Cut needs an editable field because it empties it, and it leaves out the selection kind that
  // Copy accepts.
  if (action == kActionCut)
    return hasValue && !IsReadOnly(*e) &&
           IsOneOf(k, {kFocusElementInput64, kFocusElementInput128, kFocusElementFormInput});
  // No value is needed here, so an empty field can be pasted into. One more kind,
  // kFocusElementInput256, is accepted than for Cut.
  if (action == kActionPaste)
    return e && sdk::Pasteboard::general().hasStrings() && !IsReadOnly(*e) &&
           IsOneOf(k, {kFocusElementInput64, kFocusElementInput128, kFocusElementInput256, kFocusElementFormInput});
  if (action == kActionAddSearchEngine) return e && k == kFocusElementFormInput && hasLink;
  // The only rule that can hold without an element: selected words in the host are enough.
  if (action == kActionSearch) return (e && k == kFocusElementOther) || (host && !host->menuSelectedText().empty());

  // An item that is its own target must stop here, since asking the target would call this method
  // again without end.
  std::shared_ptr<sdk::Responder> target = target_.lock();
  if (!target || target.get() == this) return false;
  return target->canPerformAction(action, sender);
}

// A live target is returned without asking whether it can perform the action. For a built-in item
// that is the item itself, so the rules are consulted here only when the target is unset or gone.
sdk::Responder* PopupMenuAction::targetForAction(const std::string& action, const void* sender) {
  if (std::shared_ptr<sdk::Responder> target = target_.lock()) return target.get();
  return canPerformAction(action, sender) ? this : nullptr;
}

bool PopupMenuAction::performAction(const std::string& action, const void* sender) {
  // performAddSearchEngine has two overloads; the type of the perform field selects the one that
  // takes only a sender.
  static const struct {
    const char* action;
    void (PopupMenuAction::*perform)(const void*);
  } kActions[] = {
      {kActionCopyURL, &PopupMenuAction::performCopyURL},
      {kActionCopyElementText, &PopupMenuAction::performCopyElementText},
      {kActionOpenImage, &PopupMenuAction::performOpenImage},
      {kActionSaveImage, &PopupMenuAction::performSaveImage},
      {kActionCopy, &PopupMenuAction::copy},
      {kActionCut, &PopupMenuAction::cut},
      {kActionPaste, &PopupMenuAction::paste},
      {kActionAddSearchEngine, &PopupMenuAction::performAddSearchEngine},
      {kActionSearch, &PopupMenuAction::performSearch},
  };
  for (const auto& entry : kActions) {
    if (action != entry.action) continue;
    (this->*entry.perform)(sender);
    return true;
  }
  return false;
}

void PopupMenuAction::performCopyURL(const void* sender) {
  if (std::shared_ptr<FocusElement> e = getFocusElement(sender))
    sdk::Pasteboard::general().setString(e->linkURL().absoluteString());
}

void PopupMenuAction::performCopyElementText(const void* sender) {
  if (std::shared_ptr<FocusElement> e = getFocusElement(sender)) sdk::Pasteboard::general().setString(e->value());
}

// Loads the element's own URL, not linkURL, in the host that shows the menu.
void PopupMenuAction::performOpenImage(const void* sender) {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  std::shared_ptr<FocusElement> e = host ? host->focusElement() : nullptr;
  if (e) host->loadURL(e->elementURL(), kPageLoadReasonLink);
}

void PopupMenuAction::performSaveImage(const void* sender) {
  std::shared_ptr<FocusElement> e = getFocusElement(sender);
  if (!e) return;
  // The application's image saver, which tells nobody of the outcome.
  const std::string url = e->elementURL().absoluteString();
  // The URL goes over as a pointer and a length in bytes, so the named local string must live
  // until the call returns.
  NvxImage_saveFromURL(url.data(), int32_t(url.size()));
}

void PopupMenuAction::copy(const void* sender) {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  if (!host) return;
  std::shared_ptr<FocusElement> e = host->focusElement();
  // A selection's element stands for the whole page: the words are the browser's.
  std::string text;
  if (e) text = e->type() == kFocusElementOther ? host->menuSelectedText() : e->value();
  sdk::Pasteboard::general().setString(text);
}

// Takes the element's whole value, not a part of it. The pasteboard gets the value before the
// field is emptied, so it is read while the field still holds it.
void PopupMenuAction::cut(const void* sender) {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  std::shared_ptr<FocusElement> e = host ? host->focusElement() : nullptr;
  if (!e) return;
  sdk::Pasteboard::general().setString(e->value());
  host->fillFocusElementWithValue(std::string());
}

void PopupMenuAction::paste(const void* sender) {
  // The pasteboard is asked again because its content can change between enabling the item and
  // tapping it.
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  if (host && sdk::Pasteboard::general().hasStrings())
    host->fillFocusElementWithValue(sdk::Pasteboard::general().string());
}

void PopupMenuAction::performAddSearchEngine(const void* sender) {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  std::shared_ptr<FocusElement> e = host ? host->focusElement() : nullptr;
  if (e) performAddSearchEngine(host->services(), e->linkURL(), e->query(), host->title());
}

// The words are copied out before the selection is cancelled, as the delegate needs them
// afterwards. The selection goes away even when there is no delegate or it does not take searches.
void PopupMenuAction::performSearch(const void* sender) {
  std::shared_ptr<ContentBrowserView> host = hostFor(sender);
  if (!host) return;
  const std::string text = host->menuSelectedText();
  host->cancelTextSelection();
  std::shared_ptr<ContentBrowserDelegate> delegate = host->delegate();
  if (delegate && delegate->respondsTo(ContentBrowserDelegate::Method::selectedSearch))
    delegate->browserSelectedSearch(host.get(), text);
}

// Keeps the request in members for the click handler, as the alert's callback brings only the
// alert and a button index. A second call replaces the first request. The item must be owned by a
// shared pointer for shared_from_this, which the factories and shared() see to.
void PopupMenuAction::performAddSearchEngine(std::shared_ptr<ContentHostServices> services, const sdk::URL& urlTemplate,
                                             const std::string& queryTemplate, const std::string& title) {
  auto alert = std::make_shared<sdk::AlertView>(Localized("IDS_CTX_MENU_ADD_SEARCH_ENGINE"), std::string(),
                                                std::static_pointer_cast<sdk::AlertViewDelegate>(shared_from_this()),
                                                Localized("IDS_CANCEL_BUTTON"),
                                                std::vector<std::string>{Localized("IDS_OK_BUTTON")});
  promptServices_ = std::move(services);
  promptURLTemplate_ = urlTemplate.absoluteString();
  promptQueryTemplate_ = queryTemplate;
  prompt_ = alert;
  // The plain text style is what gives the alert its field, so it is set before the field is asked
  // for.
  alert->setAlertViewStyle(sdk::AlertViewStyle::PlainTextInput);
  // The page's title is the suggested name of the engine.
  if (sdk::TextField* field = alert->textFieldAtIndex(0)) field->setText(title);
  alert->show();
}

bool PopupMenuAction::alertViewShouldEnableFirstOtherButton(sdk::AlertView* alertView) {
  sdk::TextField* field = alertView ? alertView->textFieldAtIndex(0) : nullptr;
  return field && !field->text().empty();
}

// Cancel is button 0 and OK, the first other button, is 1. An alert that a later prompt has
// replaced is ignored too, or its name would be joined to the later form's templates.
void PopupMenuAction::alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) {
  if (index != kPromptOKIndex || !alertView || alertView != prompt_.lock().get()) return;
  sdk::TextField* field = alertView->textFieldAtIndex(0);
  const std::string name = field ? field->text() : std::string();
  // The name is checked here as well, so an empty one is not added even if the click arrives while
  // OK should be disabled.
  if (name.empty()) return;
  if (promptServices_) promptServices_->addSearchEngine(name, promptURLTemplate_, promptQueryTemplate_);
}

}  // namespace zarvo
