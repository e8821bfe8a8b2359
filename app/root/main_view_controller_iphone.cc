/*
 * Holds back rotation during a pinch, picks the status bar style and opens the tab gallery from
 * the toolbar. The two pinch notifications set and clear blockRotation_, which shouldAutorotate()
 * reads. The status bar style is worked out afresh from the current tab and gallery whenever it is
 * asked for.
 */
#include "app/root/main_view_controller_iphone.h"

#include "app/root/main_view_iphone.h"
#include "sdk/foundation/run_loop.h"
#include "services/shell/notification.h"
#include "tabs/tabs.h"

MainViewController_iPhone::MainViewController_iPhone(std::shared_ptr<SessionArea> session)
    : MainViewController(std::move(session)) {
  // Both observers share the address of blockRotation_ as their key, so the destructor's single
  // removeObserver() call covers the two.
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
  // No Tabs instance counts as a closed gallery, and no browser as a tab that is not private.
  bool gallery = Tabs::instance() && Tabs::instance()->isOpen();
  return statusBarStyleFor(browser() && browser()->isIncognito(), gallery);
}

StatusBarStyle MainViewController_iPhone::statusBarStyleFor(bool incognito, bool galleryOpen) {
  return incognito || galleryOpen ? StatusBarStyle::LightContent : StatusBarStyle::Default;
}

void MainViewController_iPhone::mainToolbarDidTapButton(MainToolbar* toolbar, sdk::Button* button) {
  auto* phone = dynamic_cast<MainView_iPhone*>(mainView());
  if (toolbar && button && phone && button == toolbar->tabsButton().get()) {
    if (browser() && browser()->isDecelerating()) {
      // The view may be gone when the delay ends; the weak pointer then turns the call into
      // nothing.
      std::weak_ptr<sdk::View> view = phone->weak_from_this();
      sdk::RunLoop::main().performAfterDelay(kShowTabsDelay, [view] {
        if (auto shown = std::dynamic_pointer_cast<MainView_iPhone>(view.lock())) shown->showTabs();
      });
    } else {
      phone->showTabs();
    }
  }
  // Runs for the tabs button too; in the delayed case it comes before showTabs().
  MainViewController::mainToolbarDidTapButton(toolbar, button);
}

void MainViewController_iPhone::onPinchGestureDidStart() { blockRotation_ = true; }

void MainViewController_iPhone::onPinchGestureDidFinish() {
  // Cleared first, since the rotation attempt asks shouldAutorotate(), which would still refuse.
  blockRotation_ = false;
  sdk::ViewController::attemptRotationToDeviceOrientation();
}
