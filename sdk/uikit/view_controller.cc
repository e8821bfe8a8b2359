/*
 * Drives a controller through loading its view, appearing, presenting, dismissing and holding
 * children. Appearance is a small state machine. Window moves of the root view feed it through
 * viewWillMoveToWindow and viewDidMoveToWindow, while presentations mute that route with an
 * AppearanceHold and send the calls themselves through forwardAppearance and forwardEndAppearance.
 * Presenting and dismissing both work on the topmost ancestor: they set up the views, then hand
 * runTransition an animation and a closing step that must run exactly once. Back-pointers between
 * controllers and views are raw, so each owner clears them when it lets go.
 */
#include "sdk/uikit/view_controller.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// How long a presentation takes to come up or go down.
constexpr double kPresentationDuration = 0.35;

// Appearance holds alive now.
int gAppearanceHolds = 0;

// The centre that puts a view placed over the interface one interface height lower, out
// of sight: "down" is the interface's, which the view's turn gives.
CGPoint BelowInterface(const View* view, const Window* window) {
  // The window keeps the screen's shape while the view is turned inside it, so a sideways
  // interface is as high as the window is wide. In a 320 by 568 window with the turn (0, 1, -1,
  // 0), height is 320 and {0, 320} turns into {-320, 0}: "down" for the interface is 320 points to
  // the left in the window.
  CGSize size = window->bounds().size;
  CGAffineTransform turn = view->transform();
  bool sideways = turn.a == 0;
  double height = sideways ? size.width : size.height;
  CGPoint down = CGPointApplyAffineTransform({0, height}, turn);
  CGPoint c = view->center();
  return {c.x + down.x, c.y + down.y};
}

}  // namespace

ViewController::ViewController() {
  NotificationCenter::defaultCenter().addObserver(this, kApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                  [this](const Notification&) { didReceiveMemoryWarning(); });
}

// The view, the children and the presented controller may be held elsewhere and outlive this
// object, so their raw pointers back are cleared. The same goes for the observer, whose lambda
// captures this. A running animation still holds its Transition, and the finish step of a
// presentation captures the presenter as a raw pointer, so that step is dropped too.
ViewController::~ViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  for (const auto& child : children_) child->parent_ = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
  // A transition still moving has nothing left to finish.
  if (transition_) transition_->finish = nullptr;
}

// --- The root view ---

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    CheckMainThread("ViewController::view");
    // An override of loadView must not call view() before it has called setView: view_ is still
    // null then, and the call would come back here. An override that sets no view gets the plain
    // one below. viewDidLoad runs with view_ set, so it may use view() freely.
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen()->bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  CheckMainThread("ViewController::setView");
  if (view == view_) return;
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (!view_) return;
  // A view has one controller at a time, so taking it from another leaves that one without a view,
  // and its next view() loads a new one. Setting null has the same effect on this controller, with
  // viewDidLoad called again.
  if (ViewController* previous = view_->viewController_; previous && previous != this) previous->view_.reset();
  view_->viewController_ = this;
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::mainScreen()->bounds())); }

// --- Appearance ---

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  CheckMainThread("ViewController::beginAppearanceTransition");
  if (isAppearing) {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    // The state changes before the callback, so a repeated call from inside viewWillAppear is
    // skipped. A transition may also turn round half way: from Appearing, a call with false goes
    // straight to Disappearing, and viewDidAppear is left out.
    appearance_ = Appearance::Appearing;
    appearanceAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
}

// Closes whichever half is open, passing on the animated flag kept from the beginning. In a
// settled state it does nothing, so an end without a beginning is harmless.
void ViewController::endAppearanceTransition() {
  CheckMainThread("ViewController::endAppearanceTransition");
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  }
}

void ViewController::viewWillMoveToWindow(Window* window) {
  if (gAppearanceHolds > 0) return;
  // The view has not moved yet, so view_->window() is still the old window. A move from one window
  // straight to another therefore matches neither case, and the controller stays in its present
  // state.
  bool inWindow = view_ && view_->window();
  if (window && !inWindow) beginAppearanceTransition(true, false);
  if (!window && inWindow) beginAppearanceTransition(false, false);
}

void ViewController::viewDidMoveToWindow() {
  if (gAppearanceHolds > 0) return;
  endAppearanceTransition();
}

// A count rather than a flag, so that holds can nest: window moves are heard again when the last
// one ends. It is shared by all controllers, not just those of the container that holds.
ViewController::AppearanceHold::AppearanceHold() { gAppearanceHolds++; }

ViewController::AppearanceHold::~AppearanceHold() { gAppearanceHolds--; }

void ViewController::forwardAppearance(bool isAppearing, bool animated) {
  beginAppearanceTransition(isAppearing, animated);
  // childViewControllers() returns a copy, so a callback may add or remove children during the
  // loop. The test reads child->view_ rather than view(), so that a child that has not loaded its
  // view is passed over and not made to load it.
  for (const auto& child : childViewControllers())
    if (view_ && child->view_ && child->view_->isDescendantOfView(view_.get()))
      child->forwardAppearance(isAppearing, animated);
}

void ViewController::forwardEndAppearance() {
  endAppearanceTransition();
  for (const auto& child : childViewControllers())
    if (view_ && child->view_ && child->view_->isDescendantOfView(view_.get())) child->forwardEndAppearance();
}

// --- Transitions ---

void ViewController::Transition::run() {
  if (!finish) return;
  // The step is taken out before it is called, so a second run(), even one made from inside the
  // step, finds nothing. The local copy also keeps whatever the step captured alive until it
  // returns.
  std::function<void()> f = std::move(finish);
  finish = nullptr;
  f();
}

void ViewController::runTransition(double duration, const std::function<void()>& animations,
                                   std::function<void()> finish) {
  finishTransition();
  auto transition = std::make_shared<Transition>();
  transition->finish = std::move(finish);
  transition_ = transition;
  // The completion holds the Transition and not the controller. If finishTransition has already
  // run the step, or the controller is gone, the late completion finds finish empty and does
  // nothing.
  View::animateWithDuration(duration, 0, 0, animations, [transition](bool) { transition->run(); });
}

void ViewController::finishTransition() {
  // The local reference keeps the Transition alive while its step runs, since the step may begin
  // another transition and so replace transition_.
  if (std::shared_ptr<Transition> transition = transition_) transition->run();
}

// --- Presentation ---

bool ViewController::presentsSheet() const {
  return presented_ && presented_->modalPresentationStyle_ == ModalPresentationStyle::FormSheet &&
         Device::current().idiom == UserInterfaceIdiom::Pad;
}

bool ViewController::keepsShownUnderPresented() const {
  return presentsSheet() ||
         (presented_ && presented_->modalPresentationStyle_ == ModalPresentationStyle::OverFullScreen);
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  CheckMainThread("ViewController::presentViewController");
  if (!controller) return;
  ViewController* presenter = this;
  while (presenter->parent_) presenter = presenter->parent_;
  // A dismissal still moving keeps presented_ set until its last step. Finishing it here lets a
  // new presentation pass the check below instead of being refused.
  presenter->finishTransition();
  Window* window = presenter->view_ ? presenter->view_->window() : nullptr;
  if (!window || presenter->presented_ || controller->presenting_ || controller->parent_ ||
      controller.get() == presenter) {
    Log::write(
        "ViewController: a %s cannot be presented by a %s (not in a window, presenting already, or the "
        "controller is presented or a child already); nothing is shown",
        controller->className(), presenter->className());
    return;
  }
  // Both links are set before the two questions below, which read presented_ and would answer
  // false without it. The answers are kept for the whole transition, so the last step undoes or
  // completes exactly what was begun.
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  const bool sheet = presenter->presentsSheet();
  const bool stays = presenter->keepsShownUnderPresented();
  std::shared_ptr<View> shown = controller->view();
  {
    // The views move under a hold because the will-calls are sent by hand here and the did-calls
    // must wait for the end of the animation. Without it, entering the window would send
    // viewDidAppear at once. The dimming view is added first, so it lies beneath the sheet.
    AppearanceHold hold;
    if (!stays) presenter->forwardAppearance(false, animated);
    controller->forwardAppearance(true, animated);
    if (sheet) {
      presenter->dimmingView_ = std::make_shared<View>();
      window->placeInterfaceView(presenter->dimmingView_.get(), false);
      window->addSubview(presenter->dimmingView_);
    }
    window->placeInterfaceView(shown.get(), sheet);
    window->addSubview(shown);
  }
  // The resting place is known once the view has been placed. The view is then put below the
  // interface, and the animation brings it back to rest.
  CGPoint rest = shown->center();
  if (animated) shown->setCenter(BelowInterface(shown.get(), window));
  presenter->runTransition(
      animated ? kPresentationDuration : 0, [shown, rest] { shown->setCenter(rest); },
      [presenter, controller, stays, completion = std::move(completion)] {
        if (!stays) {
          AppearanceHold hold;
          if (presenter->view_ && presenter->view_->window()) presenter->view_->removeFromSuperview();
        }
        if (!stays) presenter->forwardEndAppearance();
        controller->forwardEndAppearance();
        if (completion) completion();
      });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  CheckMainThread("ViewController::dismissViewControllerAnimated");
  ViewController* top = this;
  while (top->parent_) top = top->parent_;
  // A controller that presents another dismisses that one; otherwise it is dismissed itself. If A
  // presents B and B presents C, then a call on B removes C, and a call on A removes C first and
  // then B.
  ViewController* presenter = top->presented_ ? top : top->presenting_;
  if (!presenter) return;
  presenter->finishTransition();
  // Empty when the transition just finished was itself the dismissal; there is nothing left to do
  // then, and the completion is not called.
  std::shared_ptr<ViewController> gone = presenter->presented_;
  if (!gone) return;
  // What the presented controller presents in turn goes first, at once.
  if (gone->presented_) {
    gone->dismissViewControllerAnimated(false, nullptr);
    // The nested dismissal clears gone->presented_ in its last step, so that step is forced now,
    // before gone itself starts to leave.
    gone->finishTransition();
  }
  std::shared_ptr<View> goneView = gone->view();
  Window* window = goneView->window();
  const bool stays = presenter->keepsShownUnderPresented();
  {
    AppearanceHold hold;
    gone->forwardAppearance(false, animated);
    if (!stays) {
      presenter->forwardAppearance(true, animated);
      std::shared_ptr<View> back = presenter->view();
      if (window && back->window() != window) {
        // The returning view may itself belong to a form sheet and must get its sheet place back.
        // It goes in below the leaving view, which uncovers it while sliding down.
        bool backIsSheet = presenter->presenting_ && presenter->presenting_->presentsSheet();
        window->placeInterfaceView(back.get(), backIsSheet);
        window->insertSubviewBelowSubview(back, goneView.get());
      }
    }
  }
  CGPoint away = window ? BelowInterface(goneView.get(), window) : goneView->center();
  presenter->runTransition(
      animated ? kPresentationDuration : 0, [goneView, away] { goneView->setCenter(away); },
      [presenter, gone, stays, completion = std::move(completion)] {
        {
          AppearanceHold hold;
          if (gone->view_) gone->view_->removeFromSuperview();
          if (presenter->dimmingView_) presenter->dimmingView_->removeFromSuperview();
        }
        presenter->dimmingView_.reset();
        // Cleared before the did-calls and the completion, so these may present again. The
        // lambda's own reference keeps the dismissed controller alive through its
        // viewDidDisappear.
        presenter->presented_.reset();
        gone->presenting_ = nullptr;
        gone->forwardEndAppearance();
        if (!stays) presenter->forwardEndAppearance();
        if (completion) completion();
      });
}

// --- Children ---

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  CheckMainThread("ViewController::addChildViewController");
  if (!child || child.get() == this || child->parent_ == this) return;
  // The old parent lets go first, so the child hears didMoveToParentViewController(null) before it
  // hears of the new parent. The argument keeps the child alive in between.
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
  CheckMainThread("ViewController::removeFromParentViewController");
  ViewController* parent = parent_;
  if (!parent) return;
  // Relies on parent_ being set just while the parent's children_ holds this controller, so the
  // search finds it.
  auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                         [this](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
  std::shared_ptr<ViewController> self = std::move(*it);  // the parent may hold the last reference
  parent->children_.erase(it);
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// --- Orientation and status bar ---

unsigned ViewController::supportedInterfaceOrientations() const {
  return Device::current().idiom == UserInterfaceIdiom::Pad ? InterfaceOrientationMaskAll
                                                            : InterfaceOrientationMaskAllButUpsideDown;
}

void ViewController::attemptRotationToDeviceOrientation() {
  if (Application* app = Application::shared()) app->attemptRotationToDeviceOrientation();
}

NavigationItem* ViewController::navigationItem() {
  // Made late, the item starts with the title of that moment; from then on setTitle keeps it in
  // step.
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return navigationItem_.get();
}

void ViewController::setTitle(const std::string& title) {
  title_ = title;
  if (navigationItem_) navigationItem_->setTitle(title);
}

NavigationController* ViewController::navigationController() const {
  for (ViewController* c = parent_; c; c = c->parent_)
    if (auto* navigation = dynamic_cast<NavigationController*>(c)) return navigation;
  return nullptr;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
  Application* app = Application::shared();
  return app ? app->statusBarOrientation() : InterfaceOrientation::Portrait;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
  if (Application* app = Application::shared()) app->updateStatusBarAppearance();
}

// --- Responder ---

Responder* ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

// Null while no view is loaded or the view is outside a window.
Window* ViewController::responderWindow() const { return view_ ? view_->window() : nullptr; }

}  // namespace sdk
