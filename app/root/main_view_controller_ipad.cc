/*
 * Lets a tap beside a form sheet dismiss it. setupNavigationController() styles the sheet and puts
 * a tap recognizer on the window; gestureRecognizerShouldReceiveTouch() filters its touches, and
 * handleTapBehind() starts the dismissal when a tap ends. The settings-closed notification,
 * observed from viewDidLoad() on, leads to settingsClosed(), which takes the recognizer down
 * again.
 */
#include "app/root/main_view_controller_ipad.h"

#include "sdk/uikit/event.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"

MainViewController_iPad::MainViewController_iPad(std::shared_ptr<SessionArea> session)
    : MainViewController(std::move(session)) {}

MainViewController_iPad::~MainViewController_iPad() {
  // The observer's lambda holds a bare this, so it must go before the object does. The member's
  // address is the key, whatever the pointer holds.
  Notification::removeObserver(&tapBehindRecognizer_);
  if (tapBehindRecognizer_ && tapBehindRecognizer_->view())
    tapBehindRecognizer_->view()->removeGestureRecognizer(tapBehindRecognizer_.get());
}

void MainViewController_iPad::viewDidLoad() {
  MainViewController::viewDidLoad();
  Notification::addObserver(
      &tapBehindRecognizer_, [this](const sdk::Notification&) { settingsClosed(); }, ZARVO_kNotificationSettingsClosed);
}

unsigned MainViewController_iPad::supportedInterfaceOrientations() const { return sdk::InterfaceOrientationMaskAll; }

void MainViewController_iPad::setupNavigationController(sdk::ViewController* controller) {
  if (!controller) return;
  controller->setModalPresentationStyle(sdk::ModalPresentationStyle::FormSheet);
  controller->setModalTransitionStyle(sdk::ModalTransitionStyle::CoverVertical);
  sdk::Window* window = view() ? view()->window() : nullptr;
  if (!window) return;
  // A repeated setup takes the earlier recognizer off its view first; otherwise one tap would be
  // handled twice.
  if (tapBehindRecognizer_ && tapBehindRecognizer_->view())
    tapBehindRecognizer_->view()->removeGestureRecognizer(tapBehindRecognizer_.get());
  tapBehindRecognizer_ = std::make_shared<sdk::TapGestureRecognizer>();
  std::weak_ptr<MainViewController_iPad> weak = std::static_pointer_cast<MainViewController_iPad>(shared_from_this());
  // The controller owns the recognizer, so a strong pointer in this target could keep both alive
  // for good.
  tapBehindRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto me = weak.lock()) me->handleTapBehind(recognizer);
  });
  tapBehindRecognizer_->setNumberOfTapsRequired(1);
  tapBehindRecognizer_->setDelegate(std::static_pointer_cast<sdk::GestureRecognizerDelegate>(weak.lock()));
  // The recognizer sits on the whole window; by default a recognized tap would cancel the touch
  // for the view under it.
  tapBehindRecognizer_->setCancelsTouchesInView(false);
  window->addGestureRecognizer(tapBehindRecognizer_);
}

void MainViewController_iPad::handleTapBehind(sdk::GestureRecognizer* recognizer) {
  if (!recognizer || recognizer->state() != sdk::GestureRecognizerState::Ended) return;
  std::shared_ptr<sdk::ViewController> presented = presentedViewController();
  if (!presented || !presented->view()) return;
  sdk::CGPoint point = recognizer->locationInView(presented->view().get());
  // The point is in the sheet's own coordinates: with bounds starting at 0,0, a tap 20 points left
  // of the sheet has x = -20 and counts as outside.
  if (presented->view()->pointInside(point, nullptr)) return;
  auto* navigation = dynamic_cast<sdk::NavigationController*>(presented.get());
  size_t screens = navigation ? navigation->viewControllers().size() : 0;
  // The count is taken before the dismissal and captured by value. Posting waits for the
  // completion, because settingsClosed() returns early while something is still presented.
  presented->dismissViewControllerAnimated(true, [screens] {
    if (screens > 1) Notification::postNotification(ZARVO_kNotificationSettingsClosed, sdk::Value());
  });
}

void MainViewController_iPad::settingsClosed() {
  if (!tapBehindRecognizer_ || presentedViewController()) return;
  if (tapBehindRecognizer_->view()) tapBehindRecognizer_->view()->removeGestureRecognizer(tapBehindRecognizer_.get());
  tapBehindRecognizer_.reset();
}

bool MainViewController_iPad::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer*, sdk::Touch* touch) {
  std::shared_ptr<sdk::ViewController> presented = presentedViewController();
  if (!presented || !presented->view() || !touch) return false;
  sdk::CGPoint point = touch->locationInView(presented->view().get());
  return !presented->view()->pointInside(point, nullptr);
}
