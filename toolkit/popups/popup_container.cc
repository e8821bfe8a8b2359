/*
 * Shows, hides and closes popups as views come and go and as events arrive. The Interceptor hands
 * the event window's touches and key presses to the container, which walks its subviews from the
 * last, topmost one and closes at most one popup for each. A coming rotation instead goes through
 * all of them and closes those that ask for it. CancelView works apart from this: it runs its
 * action once, from hitTest() or touchesBegan() depending on hidesCancelingTouch_.
 */
#include "toolkit/popups/popup_container.h"

#include "sdk/uikit/key_commands.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "toolkit/popups/popup_view.h"

namespace zarvo {

class PopupContainer::Interceptor : public EventInterceptor {
 public:
  // A bare pointer back to the owner, which takes the interceptor off the window in its
  // destructor.
  explicit Interceptor(PopupContainer* container) : container_(container) {}
  bool interceptTouch(sdk::Touch* touch) override { return container_->interceptTouch(touch); }
  bool interceptKeyCommand(const std::string& input) override {
    // Escape is used up only when a popup did close; otherwise the key goes on to its usual
    // handling.
    return input == sdk::kKeyInputEscape && container_->closeTopmostPopup();
  }

 private:
  PopupContainer* container_;
};

PopupContainer::PopupContainer(const sdk::CGRect& frame)
    : sdk::View(frame), interceptor_(std::make_shared<Interceptor>(this)) {
  setHidden(true);
  setUserInteractionEnabled(false);
  if (EventWindow* window = EventWindow::instance()) window->addEventInterceptor(interceptor_);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willRotate(); }, ZARVO_kNotificationWillRotate);
}

PopupContainer::~PopupContainer() {
  // The observer's closure captures `this`, so it must not outlive the container.
  Notification::removeObserver(this);
  if (EventWindow* window = EventWindow::instance()) window->removeEventInterceptor(interceptor_.get());
}

void PopupContainer::didAddSubview(sdk::View* subview) {
  setHidden(false);
  // Only ever switched on here: a popup that takes no touches must not switch off one already open
  // that does.
  if (subview->isUserInteractionEnabled()) setUserInteractionEnabled(true);
  popup_ = subview->weak_from_this();
}

void PopupContainer::willRemoveSubview(sdk::View* subview) {
  bool othersTakeTouches = false;
  bool othersLeft = false;
  for (const auto& view : subviews()) {
    // The leaving view is still among the subviews at this point and must not count as one that
    // stays.
    if (view.get() == subview) continue;
    othersLeft = true;
    othersTakeTouches = othersTakeTouches || view->isUserInteractionEnabled();
  }
  if (!othersLeft) setHidden(true);
  setUserInteractionEnabled(othersTakeTouches);
}

bool PopupContainer::interceptTouch(sdk::Touch* touch) {
  if (touch->phase() != sdk::TouchPhase::Began) return false;
  // A copy, because closing a popup may change the subviews during the walk.
  auto views = subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    auto* popup = dynamic_cast<PopupView*>(it->get());
    if (!popup || !popup->isOpen() || !popup->isUserInteractionEnabled()) continue;
    // A touch inside this popup does not end the walk: a lower popup that it misses is still
    // closed.
    if (popup->hitTest(touch->locationInView(popup), nullptr)) continue;
    // The popup may leave at once: keep it alive for its answer.
    auto keep = *it;
    popup->close();
    return popup->hidesCancelingTouch();
  }
  return false;
}

bool PopupContainer::closeTopmostPopup() {
  auto views = subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    auto* popup = dynamic_cast<PopupView*>(it->get());
    if (!popup || !popup->isOpen() || !popup->isUserInteractionEnabled()) continue;
    auto keep = *it;
    popup->close();
    return true;
  }
  return false;
}

void PopupContainer::willRotate() {
  for (const auto& view : subviews()) {
    auto* popup = dynamic_cast<PopupView*>(view.get());
    if (!popup || !popup->closesOnRotation()) continue;
    // Hidden first, so it is gone from the screen even if close() takes its time.
    popup->setHidden(true);
    popup->close();
  }
}

namespace {

// Without a child every point lies outside it.
bool Contains(sdk::View* child, sdk::CGPoint point, sdk::Event* event) {
  return child && child->pointInside(point, event);
}

}  // namespace

CancelView::CancelView(const sdk::CGRect& frame, std::shared_ptr<sdk::View> view, std::function<void()> action)
    : sdk::View(frame), view_(std::move(view)), action_(std::move(action)) {
  if (view_) addSubview(view_);
}

void CancelView::cancel() {
  if (cancelled_) return;
  // Set before the action runs, so a reset() made inside the action keeps its effect.
  cancelled_ = true;
  if (action_) action_();
}

sdk::View* CancelView::hitTest(sdk::CGPoint point, sdk::Event* event) {
  if (hidesCancelingTouch_) return sdk::View::hitTest(point, event);
  if (!Contains(view_.get(), convertPointToView(point, view_.get()), event)) {
    cancel();
    // With no view returned, the touch is free to reach the views below.
    return nullptr;
  }
  return sdk::View::hitTest(point, event);
}

void CancelView::touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::View::touchesBegan(touches, event);
  // Several touches beginning together do not cancel. With hidesCancelingTouch_ off, hitTest() has
  // already decided.
  if (!hidesCancelingTouch_ || touches.size() != 1) return;
  if (!Contains(view_.get(), touches.front()->locationInView(view_.get()), event)) cancel();
}

}  // namespace zarvo
