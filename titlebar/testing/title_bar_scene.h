// A scene for tests of the title bar and the bottom bar: an application on virtual time
// as a phone (320 x 568) or a tablet (768 x 1024) with its key window, a temporary home
// over the build's bundle (its skin pictures drawn), recording tab hosts, a fake root view
// and controller that the bars it makes ask, and the layouts and their rows made afresh for
// that device.
// On its way out it undoes all of it.
//
// Main thread only; one scene at a time.
#pragma once

#include <memory>

#include "sdk/uikit/testing/scene.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/rows/testing/fake_title_bar_root.h"
#include "titlebar/title_bar.h"

namespace titlebar_test {

// The tablet's tab view is made this high, so that the tab-strip row has a height.
inline constexpr double kTabStripHeight = 39;

class TitleBarScene {
 public:
  explicit TitleBarScene(bool tablet = false);
  ~TitleBarScene();
  TitleBarScene(const TitleBarScene&) = delete;
  TitleBarScene& operator=(const TitleBarScene&) = delete;

  FakeTitleBarRoot& root() { return *root_; }
  const std::shared_ptr<FakeTitleBarRoot>& rootShared() const { return root_; }
  sdk::Window* window() const { return scene_->window(); }
  // A new title bar across the window's top, in the window, handed to the root as its
  // title bar.
  std::shared_ptr<TitleBar> makeBar();

 private:
  std::unique_ptr<sdk_test::TestScene> scene_;
  tabs_testing::RecordingHosts hosts_;
  std::shared_ptr<FakeTitleBarRoot> root_ = std::make_shared<FakeTitleBarRoot>();
};

}  // namespace titlebar_test
