#include "app/root/main_view_controller_iphone.h"

#include "services/shell/notification.h"
#include "tabs/tabs.h"

MainViewController_iPhone::MainViewController_iPhone(std::shared_ptr<SessionArea> session)
    : MainViewController(std::move(session)) {
  Notification::addObserver(
      &blockRotation_, [this](const sdk::Notification&) { onPinchGestureDidStart(); },
      ZARVO_kNotificationPinchGestureDidStart);
  Notification::addObserver(
      &blockRotation_, [this](const sdk::Notification&) { onPinchGestureDidFinish(); },
      kNotificationPinchGestureDidFinish);
}

MainViewController_iPhone::~MainViewController_iPhone() { Notification::removeObserver(&blockRotation_); }

unsigned MainViewController_iPhone::supportedInterfaceOrientations() const {
  return sdk::InterfaceOrientationMaskAllButUpsideDown;
}

void MainViewController_iPhone::willRotateToInterfaceOrientation(sdk::InterfaceOrientation orientation,
                                                                 double duration) {
  MainViewController::willRotateToInterfaceOrientation(orientation, duration);
  setNeedsStatusBarAppearanceUpdate();
}

StatusBarStyle MainViewController_iPhone::preferredStatusBarStyle() const {
  bool gallery = Tabs::instance() && Tabs::instance()->isOpen();
  return statusBarStyleFor(browser() && browser()->isIncognito(), gallery);
}

StatusBarStyle MainViewController_iPhone::statusBarStyleFor(bool incognito, bool galleryOpen) {
  return incognito || galleryOpen ? StatusBarStyle::LightContent : StatusBarStyle::Default;
}

void MainViewController_iPhone::onPinchGestureDidStart() { blockRotation_ = true; }

void MainViewController_iPhone::onPinchGestureDidFinish() {
  blockRotation_ = false;
  sdk::ViewController::attemptRotationToDeviceOrientation();
}
