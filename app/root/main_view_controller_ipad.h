// MainViewController_iPad: the root view controller on a tablet. The interface turns to
// all four orientations, the status bar is light, and the screens it presents (settings
// and the like) come up as form sheets that a tap beside them closes: while a sheet is up
// a tap recognizer on the window watches the touches outside it.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/root/main_view_controller.h"
#include "sdk/uikit/gesture_recognizer.h"

namespace sdk {
class TapGestureRecognizer;
}

class MainViewController_iPad : public MainViewController, public sdk::GestureRecognizerDelegate {
 public:
  explicit MainViewController_iPad(std::shared_ptr<SessionArea> session);
  ~MainViewController_iPad() override;

  const char* className() const override { return "MainViewController_iPad"; }

  // The base's, then the sheets' closing is followed.
  void viewDidLoad() override;
  bool shouldAutorotate() const override { return true; }
  unsigned supportedInterfaceOrientations() const override;
  StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }

  // A controller about to be presented comes up as a form sheet, and taps beside it are
  // watched on this controller's window.
  void setupNavigationController(sdk::ViewController* controller) override;
  // A tap that ended outside the presented sheet closes it; a sheet more than one screen
  // deep then tells that the settings closed (its first screen tells it itself).
  void handleTapBehind(sdk::GestureRecognizer* recognizer);
  // Once nothing is presented any more the window's recognizer goes.
  void settingsClosed();
  // Only touches outside the presented sheet.
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;

  const std::shared_ptr<sdk::TapGestureRecognizer>& tapBehindRecognizer() const { return tapBehindRecognizer_; }

 private:
  std::shared_ptr<sdk::TapGestureRecognizer> tapBehindRecognizer_;
};
