// The desktop window's place in the launch. The view layer knows no window system: the
// desktop window (sdk/uikit/gtk) installs a factory here at start-up, and ApplicationMain
// opens a window through it after launching, unless the launch is headless.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sdk {

class Application;

// An open desktop window; closing it (destroying the object) takes it off the screen.
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;
};

// Opens a window showing the application's windows; null with `error` set when none can
// be opened (no display).
using DesktopWindowFactory = std::function<std::unique_ptr<DesktopWindow>(Application* app, std::string* error)>;

// An empty function removes the factory.
void SetDesktopWindowFactory(DesktopWindowFactory factory);
const DesktopWindowFactory& GetDesktopWindowFactory();

}  // namespace sdk
