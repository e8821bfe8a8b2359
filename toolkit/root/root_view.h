// The root view as the toolkit reaches it: the one view covering the key window, whose
// content container holds the foreground browser and the bars and whose popup container
// holds every popup and toast. The shell's root view implements this and the launch
// installs it before any view of the toolkit is made; tests install a fake
// (toolkit/root/testing/fake_root_view.h).
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

namespace zarvo {

class RootView {
 public:
  virtual ~RootView() = default;

  // The installed root view; null before the launch installs one.
  static RootView* instance();
  // Replaces the installed root view (null: none); it is held until replaced.
  static void install(std::shared_ptr<RootView> root);

  // The content container: the browser and the bars. What the glass blurs by default.
  virtual std::shared_ptr<sdk::View> container() const = 0;
  // The view above every other of the root view that holds open popups and toasts.
  virtual std::shared_ptr<sdk::View> popupContainer() const = 0;
  // The foreground tab's browser; null when there is none.
  virtual std::shared_ptr<sdk::View> browser() const = 0;
  // The stored orientation flag.
  virtual bool isLandscape() const = 0;
  // The area of the browser's content in the root view's coordinates; the content
  // container's frame unless the root view says otherwise.
  virtual sdk::CGRect contentFrame() const;
  // The title bar and the main toolbar; null where there are none.
  virtual sdk::View* titleBar() const { return nullptr; }
  virtual sdk::View* toolbar() const { return nullptr; }
  // The main toolbar's buttons stop taking taps while a menu covers them, and take them
  // again; nothing without a toolbar.
  virtual void setToolbarDisabled(bool /*disabled*/) {}
  // The root view itself: the popup container's superview unless the root view says
  // otherwise; null without one.
  virtual sdk::View* view() const;
  // Whether the keyboard covers part of the root view.
  virtual bool isKeyboardVisible() const { return false; }
  // Stops the browser's scrolling and deceleration where it is; nothing without a browser.
  virtual void stopBrowserScrolling() {}
  // Whether the foreground tab is a private one.
  virtual bool isForegroundTabPrivate() const { return false; }
};

}  // namespace zarvo
