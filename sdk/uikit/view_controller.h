// View controllers: each manages one root view, loaded on first use, and hears when that
// view comes on screen and goes away, when it is laid out, and when memory runs low.
//
// Loading: view() calls loadView() (here: a plain view with the main screen's bounds)
// and then viewDidLoad(), once. Appearance: when the root view enters a window the
// controller gets viewWillAppear before the move and viewDidAppear after it; leaving, it
// gets viewWillDisappear and viewDidDisappear. Child controllers whose views lie in the
// moving view tree get the same calls, parents first. beginAppearanceTransition and
// endAppearanceTransition drive the same calls by hand; a call that would repeat the
// present state is skipped. Layout: viewWillLayoutSubviews and viewDidLayoutSubviews
// bracket every layoutSubviews of the root view. Memory: every controller gets
// didReceiveMemoryWarning when the application receives a memory warning.
//
// Containment: addChildViewController calls willMoveToParentViewController(parent) on the
// child; the caller adds the child's view and then calls didMoveToParentViewController.
// removeFromParentViewController calls didMoveToParentViewController(null) after the
// caller has called willMoveToParentViewController(null).
//
// Ownership: a controller owns its root view and its children; the view's and the
// children's back-pointers are cleared by their owners. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/interface_orientation.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class View;

class ViewController : public Responder {
 public:
  ViewController();
  ~ViewController() override;

  virtual const char* className() const { return "UIViewController"; }

  // --- The root view ---

  // Loads the view when needed.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Makes `view` the root view; the previous one is no longer this controller's.
  void setView(std::shared_ptr<View> view);
  // Makes the root view (with setView). Here: a plain view as large as the main screen.
  virtual void loadView();
  virtual void viewDidLoad() {}

  // --- Appearance ---

  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();

  // --- Layout ---

  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // --- Children ---

  ViewController* parentViewController() const { return parent_; }
  std::vector<std::shared_ptr<ViewController>> childViewControllers() const { return children_; }
  // A child of another parent leaves it first (with its didMoveToParentViewController).
  void addChildViewController(std::shared_ptr<ViewController> child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
  virtual void didMoveToParentViewController(ViewController* /*parent*/) {}

  // --- Orientation and status bar ---

  // The application's interface orientation.
  InterfaceOrientation interfaceOrientation() const;
  // Called by the window when the interface turns.
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*orientation*/, double /*duration*/) {}
  virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation /*orientation*/, double /*duration*/) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*fromOrientation*/) {}
  virtual bool prefersStatusBarHidden() const { return false; }
  // Asks the application to read prefersStatusBarHidden() again.
  void setNeedsStatusBarAppearanceUpdate();

  // --- Memory ---

  virtual void didReceiveMemoryWarning() {}

  // --- Responder ---

  // The superview of the root view.
  Responder* nextResponder() const override;

 protected:
  Window* responderWindow() const override;

 private:
  friend class View;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

  // The root view is about to enter or leave a window, or has.
  void viewWillMoveToWindow(Window* window);
  void viewDidMoveToWindow();

  std::shared_ptr<View> view_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
};

}  // namespace sdk
