// MainViewController_iPhone: the root view controller on a phone. Beyond the root
// controller it sets the phone's rules: the interface never turns upside down, nor at all
// while a pinch zooms a page (a turn in the middle of a pinch would throw the page's zoom
// about; the turn held back happens when the pinch ends), and the status bar is light over
// a private tab and over the tab gallery.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/root/main_view_controller.h"

class MainViewController_iPhone : public MainViewController {
 public:
  // How long the gallery waits for a sliding page.
  static constexpr double kShowTabsDelay = 0.3;

  explicit MainViewController_iPhone(std::shared_ptr<SessionArea> session);
  ~MainViewController_iPhone() override;

  const char* className() const override { return "MainViewController_iPhone"; }

  bool shouldAutorotate() const override { return !blockRotation_; }
  // Portrait and both landscapes.
  unsigned supportedInterfaceOrientations() const override;
  // The base's notice of the turn, then the status bar is read again.
  void willRotateToInterfaceOrientation(sdk::InterfaceOrientation orientation, double duration) override;
  // Light over a private tab or the tab gallery.
  StatusBarStyle preferredStatusBarStyle() const override;
  static StatusBarStyle statusBarStyleFor(bool incognito, bool galleryOpen);

  // The tabs button opens the tab gallery, 0.3 s later while the page still slides (the
  // base stops it first); then the base's handling of every button.
  void mainToolbarDidTapButton(MainToolbar* toolbar, sdk::Button* button) override;

  void onPinchGestureDidStart();
  // Lets the interface turn to where the device points now.
  void onPinchGestureDidFinish();
  bool isRotationBlocked() const { return blockRotation_; }

 private:
  bool blockRotation_ = false;
};
