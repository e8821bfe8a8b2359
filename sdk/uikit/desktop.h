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
  // Called on the main thread each time the window has painted the screen's picture (its
  // drawing, not a request for one); an empty function removes it.
  void setPaintObserver(std::function<void()> observer) { paintObserver_ = std::move(observer); }

 protected:
  // The window tells of a paint it has just made.
  void didPaint() {
    if (paintObserver_) paintObserver_();
  }

 private:
  std::function<void()> paintObserver_;
};

// Opens a window showing the application's windows; null with `error` set when none can
// be opened (no display).
using DesktopWindowFactory = std::function<std::unique_ptr<DesktopWindow>(Application* app, std::string* error)>;

// An empty function removes the factory.
void SetDesktopWindowFactory(DesktopWindowFactory factory);
const DesktopWindowFactory& GetDesktopWindowFactory();

// Pixels per point the screen is shown at: the open desktop window's zoom, else the
// screen's scale (headless, its pictures are drawn at that scale). A picture of the screen
// taken to be shown on it again (a menu's frozen backdrop) needs no more pixels than this.
double ScreenShownScale();
// Set by the desktop window while it is open; 0 when it closes.
void SetDesktopWindowZoom(double zoom);

}  // namespace sdk
