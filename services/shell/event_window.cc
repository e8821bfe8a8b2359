#include "services/shell/event_window.h"

#include <algorithm>
#include <utility>

#include "sdk/uikit/key_commands.h"

namespace {

std::weak_ptr<EventWindow>& Shared() {
  static std::weak_ptr<EventWindow>* window = new std::weak_ptr<EventWindow>;
  return *window;
}

}  // namespace

EventWindow::EventWindow(const sdk::CGRect& frame) : sdk::Window(frame) {}

EventWindow* EventWindow::instance() { return Shared().lock().get(); }

void EventWindow::setInstance(const std::shared_ptr<EventWindow>& window) { Shared() = window; }

void EventWindow::addEventInterceptor(std::shared_ptr<EventInterceptor> interceptor) {
  if (!interceptor) return;
  interceptors_.insert(interceptors_.begin(), std::move(interceptor));
}

void EventWindow::removeEventInterceptor(const EventInterceptor* interceptor) {
  std::erase_if(interceptors_, [interceptor](const auto& i) { return i.get() == interceptor; });
}

void EventWindow::sendEvent(sdk::Event* event) {
  sdk::Touch* touch = event && !event->allTouches().empty() ? event->allTouches().front().get() : nullptr;
  const std::vector<std::shared_ptr<EventInterceptor>> asked = interceptors_;
  for (const auto& interceptor : asked) {
    if (touch && interceptor->interceptTouch(touch)) return;
    if (interceptor->interceptEvent(event)) return;
  }
  sdk::Window::sendEvent(event);
}

bool EventWindow::canPerformAction(const std::string& action, const void* sender) {
  return action == sdk::kEscapeKeyAction || sdk::Window::canPerformAction(action, sender);
}

bool EventWindow::performAction(const std::string& action, const void* sender) {
  if (action != sdk::kEscapeKeyAction) return sdk::Window::performAction(action, sender);
  const std::vector<std::shared_ptr<EventInterceptor>> asked = interceptors_;
  for (const auto& interceptor : asked)
    if (interceptor->interceptKeyCommand(sdk::kKeyInputEscape)) return true;
  return false;
}
