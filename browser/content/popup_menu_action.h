// PopupMenuAction: one item of a page's context menu (BrowserPopupMenu): a title, an action
// (a selector name) and the responder that performs it. The class also carries the
// menu's built-in actions (copy a link's URL or text, open or save an image, copy, cut
// and paste in fields, add a form as a search engine, search the selected words) with
// the rules that say when each is enabled for the element under the finger; for those
// the item is its own target.
//
// An item is reached two ways: the menu's action sheet calls performActionWithObject with
// the menu, and the edit menu sends the action through the responder chain with itself as
// sender (the content host routes it to the item). Either way the item finds its menu
// (the sender when that is a menu, else the menu it was given), the menu's content host
// and the host's focus element.
//
// Targets and menus are held weakly: an item never keeps its menu or a foreign target
// alive. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/responder.h"

namespace zarvo {

class BrowserPopupMenu;
class ContentBrowserView;
class ContentHostServices;
class FocusElement;

class PopupMenuAction : public sdk::Responder,
                        public sdk::AlertViewDelegate,
                        public std::enable_shared_from_this<PopupMenuAction> {
 public:
  // The built-in actions, in the order the menu shows them.
  static constexpr char kActionCopyURL[] = "performCopyURL:";
  static constexpr char kActionCopyElementText[] = "performCopyElementText:";
  static constexpr char kActionOpenImage[] = "performOpenImage:";
  static constexpr char kActionSaveImage[] = "performSaveImage:";
  static constexpr char kActionCopy[] = "copy:";
  static constexpr char kActionCut[] = "cut:";
  static constexpr char kActionPaste[] = "paste:";
  static constexpr char kActionAddSearchEngine[] = "performAddSearchEngine:";
  static constexpr char kActionSearch[] = "performSearch:";

  // itemWithTitle:target:selector: (the target held weakly).
  static std::shared_ptr<PopupMenuAction> itemWithTitle(const std::string& title, std::weak_ptr<sdk::Responder> target,
                                                        const std::string& selector);
  // itemWithTitle:selector:, the item its own target.
  static std::shared_ptr<PopupMenuAction> itemWithTitle(const std::string& title, const std::string& selector);
  // The one item of the process with no title, selector or target, made on first use. The
  // menu asks it about actions none of its items carries.
  static const std::shared_ptr<PopupMenuAction>& shared();
  // Gives the menu its nine built-in items, in order; Search also goes to its edit menu.
  static void addMenuItems(BrowserPopupMenu& menu);

  ~PopupMenuAction() override;

  const std::string& title() const { return title_; }
  const std::string& selector() const { return selector_; }
  std::shared_ptr<sdk::Responder> target() const { return target_.lock(); }
  // The menu the item belongs to.
  std::shared_ptr<BrowserPopupMenu> customObject() const { return customObject_.lock(); }
  void setCustomObject(std::weak_ptr<BrowserPopupMenu> menu) { customObject_ = std::move(menu); }

  // The target performs the item's action with the object as sender; nothing when the
  // target is gone.
  void performActionWithObject(const void* object);
  // The sender when it is a menu, else the item's own menu; null when neither is.
  BrowserPopupMenu* getBrowserPopupMenu(const void* sender) const;
  // That menu's content host, and its focus element.
  std::shared_ptr<ContentBrowserView> hostFor(const void* sender) const;
  std::shared_ptr<FocusElement> getFocusElement(const void* sender) const;

  // The built-in actions by their rules; any other action by the target's own answer (no
  // when the item is its own target or the target is gone).
  bool canPerformAction(const std::string& action, const void* sender) override;
  // The target when it exists; else the item when it can perform the action.
  sdk::Responder* targetForAction(const std::string& action, const void* sender) override;
  // Runs a built-in action; false for any other.
  bool performAction(const std::string& action, const void* sender) override;

  // The built-in actions; each does nothing when it finds no menu (or element).
  void performCopyURL(const void* sender);
  void performCopyElementText(const void* sender);
  void performOpenImage(const void* sender);
  void performSaveImage(const void* sender);
  void copy(const void* sender);
  void cut(const void* sender);
  void paste(const void* sender);
  void performAddSearchEngine(const void* sender);
  void performSearch(const void* sender);

  // Asks for the name of a new search engine, suggesting the page's title; OK hands the
  // name and the form's two templates to the search-engine provider through the services
  // of the page's host (null: to none).
  void performAddSearchEngine(std::shared_ptr<ContentHostServices> services, const sdk::URL& urlTemplate,
                              const std::string& queryTemplate, const std::string& title);
  // The prompt being shown, if any.
  std::shared_ptr<sdk::AlertView> searchEnginePrompt() const { return prompt_.lock(); }

  // The prompt's OK needs a name.
  bool alertViewShouldEnableFirstOtherButton(sdk::AlertView* alertView) override;
  void alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) override;

 private:
  PopupMenuAction(const std::string& title, const std::string& selector);

  std::string title_;
  std::string selector_;
  std::weak_ptr<sdk::Responder> target_;
  std::weak_ptr<BrowserPopupMenu> customObject_;
  // The add-search-engine prompt and the services and the form's templates it was opened
  // with.
  std::weak_ptr<sdk::AlertView> prompt_;
  std::shared_ptr<ContentHostServices> promptServices_;
  std::string promptURLTemplate_;
  std::string promptQueryTemplate_;
};

}  // namespace zarvo
