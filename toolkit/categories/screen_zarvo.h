// UIScreen(Zarvo), UIDevice(Zarvo) and UIApplication(Zarvo): the facts of the screen, the
// device and the running application that views size themselves by.
//
// Main thread only (the orientation and the root view are the application's).
#pragma once

#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

class ScreenZarvo {
 public:
  ScreenZarvo() = delete;

  // Pixels per inch: 163 on an application frame at most 640 points wide (a phone), else
  // 132 (a tablet), times the screen's scale.
  static double ppi();
  // One pixel in points.
  static sdk::CGFloat pixel();
  // The screen's size in pixels.
  static sdk::CGSize resolution();
  // The middle of the screen's bounds.
  static sdk::CGPoint center();
  // The key window's root controller's interface orientation; both false when there is
  // no application, key window or root controller.
  static bool isPortrait();
  static bool isLandscape();
};

class DeviceZarvo {
 public:
  DeviceZarvo() = delete;

  // The device's machine identifier ("iPhone6,1").
  static std::string platform();
  // The oldest phones the application runs on, which get the lighter effects.
  static bool lowEnd();
};

class ApplicationZarvo {
 public:
  ApplicationZarvo() = delete;

  // The status bar's thickness in either orientation; 0 while it is hidden or without an
  // application.
  static sdk::CGFloat statusBarHeight();
  // The key window's root controller's view; null when there is none.
  static std::shared_ptr<sdk::View> rootView();
};
