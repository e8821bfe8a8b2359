// A test scene: an application with one visible key window the size of the screen, on
// virtual time for tests of what moves with time, or on real time for tests of pages that
// come over real sockets (a test stays on the one clock from start to end). On its way
// out it lets every
// animation and scroll motion end and runs what they leave (completions that refer to
// the test's objects run while those still exist), then removes the window and the
// application and goes back to real time and the default device.
//
// Main thread only; one scene at a time (one application at a time).
#pragma once

#include <functional>
#include <memory>

#include "sdk/uikit/application.h"
#include "sdk/uikit/window.h"

namespace sdk_test {

enum class SceneTime { Virtual, Real };

class TestScene {
 public:
  // Makes the key window of a frame; a test of an application whose window is of a class
  // of its own gives one, else the window is a plain one.
  using WindowMaker = std::function<std::shared_ptr<sdk::Window>(const sdk::CGRect& frame)>;

  explicit TestScene(sdk::LaunchOptions options = {}, std::shared_ptr<sdk::ApplicationDelegate> delegate = nullptr,
                     SceneTime time = SceneTime::Virtual, const WindowMaker& makeWindow = {});
  ~TestScene();
  TestScene(const TestScene&) = delete;
  TestScene& operator=(const TestScene&) = delete;

  sdk::Application* app() const { return app_.get(); }
  sdk::Window* window() const { return window_.get(); }

 private:
  std::unique_ptr<sdk::Application> app_;
  std::shared_ptr<sdk::Window> window_;
};

}  // namespace sdk_test
