// BrowserPopupMenuStandIn: the little of a content host's page-element menu that text
// selection needs while the full menu (the action sheet of a pressed link, image or
// field, its items and the edit menu's extra items) is not built: the application's edit
// menu shown at the selection, and its Copy, which puts the selected words on the
// pasteboard. A long press on any other element opens nothing.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

namespace zarvo {

class ContentBrowserView;
class FocusElement;

class BrowserPopupMenuStandIn {
 public:
  // The content host is held weakly.
  explicit BrowserPopupMenuStandIn(std::weak_ptr<ContentBrowserView> browser);
  ~BrowserPopupMenuStandIn();
  BrowserPopupMenuStandIn(const BrowserPopupMenuStandIn&) = delete;
  BrowserPopupMenuStandIn& operator=(const BrowserPopupMenuStandIn&) = delete;

  // A text selection shows the edit menu; other elements show nothing.
  void showForElement(const std::shared_ptr<FocusElement>& element);
  // The edit menu at the host's focus element rectangle, animated.
  void showContextMenu();
  // Hides the edit menu when this menu showed it.
  void hideContextMenu();
  // From showContextMenu until hideContextMenu or the edit menu's will-hide.
  bool contextMenuVisible() const { return contextMenuVisible_; }
  // The host's focus element is a text selection.
  bool shouldShowContextMenu() const;

  // "copy:" while the focus element is a selection, or a field, with a value.
  bool canPerformAction(const std::string& action) const;
  // Copy: the selected text of a selection, else the element's value; false for any
  // other action or when it cannot be performed now.
  bool performAction(const std::string& action);

 private:
  std::weak_ptr<ContentBrowserView> browser_;
  bool contextMenuVisible_ = false;
};

}  // namespace zarvo
