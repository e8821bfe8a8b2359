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
// Presentation: presentViewController shows another controller over this one (over its
// topmost ancestor, the presenting controller), in its window: full screen, or, on a
// tablet, as a form sheet (sdk/uikit/window.h); coming up from the bottom of the
// interface in 0.35 s when animated. The calls, in this order: the presented view loads;
// the presenting controller's viewWillDisappear (full screen only) and the presented
// one's viewWillAppear; the move; then, when the animation has ended (at the next turn
// without animation), the presenting view leaves the window (full screen only), the
// presenting controller's viewDidDisappear, the presented one's viewDidAppear and the
// completion. dismissViewControllerAnimated, on either controller, goes back the same
// way: the presented viewWillDisappear, the presenting viewWillAppear, the move down,
// then the presented view leaves, presentedViewController becomes null, the presented
// viewDidDisappear, the presenting viewDidAppear and the completion. Children of the
// controllers get the same calls after their parents. A transition that is still moving
// when the next one begins is finished at once first. Presenting from a controller that
// is not in a window, that already presents one, or a controller that is already
// presented or a child is refused with a logged error.
//
// Rotation: the interface turns when the deciding controller allows it
// (shouldAutorotate, supportedInterfaceOrientations), and the controllers hear the
// rotation calls below (Application::attemptRotationToDeviceOrientation).
//
// Ownership: a controller owns its root view, its children and the controller it
// presents; the view's, the children's and the presented controller's back-pointers are
// cleared by their owners. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/interface_orientation.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class NavigationController;
class NavigationItem;
class View;

// OverFullScreen covers the screen as FullScreen does, but the presenter's view stays on
// screen under the presented view (whose own view may leave it showing through).
enum class ModalPresentationStyle { FullScreen = 0, FormSheet = 2, OverFullScreen = 5 };
enum class ModalTransitionStyle { CoverVertical = 0 };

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

  // The nearest navigation controller among the ancestors (itself excluded); null when
  // none.
  NavigationController* navigationController() const;
  // What a navigation bar shows for this controller (sdk/uikit/navigation_bar.h), made on
  // first use with the title.
  NavigationItem* navigationItem();
  // Setting it titles the navigation item too.
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);

  // --- Presentation ---

  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion);
  // On the presenting controller, or on the presented one (or a child of it): the
  // presented controller goes, and with it any it presents in turn. Nothing when there
  // is none.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion);
  const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
  ViewController* presentingViewController() const { return presenting_; }
  // How this controller is shown when presented; a form sheet on a phone is full screen.
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }

  // --- Orientation and status bar ---

  // The application's interface orientation.
  InterfaceOrientation interfaceOrientation() const;
  // Whether the interface may turn, and to which orientations: asked of the key window's
  // root controller, or of its topmost full-screen presented one. By default yes, to
  // every orientation but upside down on a phone and to all four on a tablet.
  virtual bool shouldAutorotate() const { return true; }
  virtual unsigned supportedInterfaceOrientations() const;
  // Turns the interface to the device's orientation when the controllers allow it now.
  static void attemptRotationToDeviceOrientation();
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
  friend class NavigationController;
  friend class View;
  friend class Window;

  // --- Containers that move views themselves ---

  // While one lives, views entering and leaving windows make no controller appear or
  // disappear: the container calls the appearance methods itself.
  class AppearanceHold {
   public:
    AppearanceHold();
    ~AppearanceHold();
    AppearanceHold(const AppearanceHold&) = delete;
    AppearanceHold& operator=(const AppearanceHold&) = delete;
  };
  // beginAppearanceTransition and endAppearanceTransition of this controller and then of
  // its children whose views lie in its view, parents first.
  void forwardAppearance(bool isAppearing, bool animated);
  void forwardEndAppearance();
  // Runs `animations` in an animation block of the duration and `finish` once, when the
  // block completes or when the next transition of this controller begins, whichever
  // comes first. Finishes a transition still running first.
  void runTransition(double duration, const std::function<void()>& animations, std::function<void()> finish);
  void finishTransition();

  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  // The last steps of a transition, run once.
  struct Transition {
    std::function<void()> finish;
    void run();
  };

  // The root view is about to enter or leave a window, or has.
  void viewWillMoveToWindow(Window* window);
  void viewDidMoveToWindow();
  // The controller this one presents is shown as a form sheet.
  bool presentsSheet() const;
  // This controller's view stays on screen, and in view, under the one it presents.
  bool keepsShownUnderPresented() const;

  std::shared_ptr<View> view_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  std::shared_ptr<View> dimmingView_;  // behind a presented form sheet, taking the touches around it
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  std::shared_ptr<Transition> transition_;
};

}  // namespace sdk
