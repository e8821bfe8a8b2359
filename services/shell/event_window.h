// EventWindow: the application's one window. Before the window hands an event to its
// views it offers it to its event interceptors, the most recently added first; one that
// takes it ends the dispatch there. Popups, menus and the Speed Dial page close
// themselves on a touch anywhere else this way. The Escape key, when no text input takes
// it, is offered to the same interceptors in the same order: the popups and menus close
// on it.
//
// Main thread only, like all event dispatch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/event.h"
#include "sdk/uikit/window.h"

// An object that sees the window's events before its views do. Both methods are
// optional: the defaults take nothing.
class EventInterceptor {
 public:
  virtual ~EventInterceptor() = default;
  // True when the event is consumed.
  virtual bool interceptEvent(sdk::Event* /*event*/) { return false; }
  // Asked with one touch of the event; true when the event is consumed.
  virtual bool interceptTouch(sdk::Touch* /*touch*/) { return false; }
  // Asked with a key command's input (sdk::kKeyInputEscape, sdk/uikit/key_commands.h);
  // true when it is consumed.
  virtual bool interceptKeyCommand(const std::string& /*input*/) { return false; }
};

class EventWindow : public sdk::Window {
 public:
  explicit EventWindow(const sdk::CGRect& frame = sdk::CGRectZero);

  // The application's window, as the launch made it; null before that.
  static EventWindow* instance();
  // The launch's window (held weakly); null forgets it. The one slot the application
  // delegate fills rather than the launch's installAreas: the window is made when the
  // application has finished launching, after the launch's parts were installed.
  static void setInstance(const std::shared_ptr<EventWindow>& window);

  // The window holds its interceptors until they remove themselves. An interceptor added
  // twice is asked twice.
  void addEventInterceptor(std::shared_ptr<EventInterceptor> interceptor);
  // Removes every occurrence.
  void removeEventInterceptor(const EventInterceptor* interceptor);

  // Offers the event, with one of its touches, to the interceptors (they may add and
  // remove interceptors meanwhile: those asked are the ones registered when the event
  // came), then, when none took it, to the views.
  void sendEvent(sdk::Event* event) override;

  // The Escape key's action (sdk/uikit/key_commands.h), offered to the interceptors as
  // above; true when one took it.
  bool canPerformAction(const std::string& action, const void* sender) override;
  bool performAction(const std::string& action, const void* sender) override;

 private:
  std::vector<std::shared_ptr<EventInterceptor>> interceptors_;
};
