// PopupContainer: the layer of the root view that holds every open popup, topmost last.
// It is hidden and lets touches through while it holds nothing; while a popup that takes
// touches is open it covers the root view, so the views below get no touches. Before the
// key window delivers a touch that begins, it closes the topmost open touchable popup the
// touch misses (at most one a touch; that popup decides whether the touch is dropped).
// When the interface starts to rotate it closes at once every popup that closes on
// rotation. The Escape key closes the topmost open popup that takes touches.
//
// CancelView: a full-area view holding one child, that runs a cancel action once when a
// touch begins outside the child, until reset.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "sdk/uikit/event.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class PopupView;

class PopupContainer : public sdk::View {
 public:
  // Registers with the key window (EventWindow::instance(), when there is one) and
  // observes the will-rotate notification.
  explicit PopupContainer(const sdk::CGRect& frame);
  ~PopupContainer() override;

  const char* className() const override { return "PopupContainer"; }

  // The view added most recently, while it lives.
  std::shared_ptr<sdk::View> popup() const { return popup_.lock(); }

  void didAddSubview(sdk::View* subview) override;
  void willRemoveSubview(sdk::View* subview) override;

  // True when the touch's event is to be dropped.
  bool interceptTouch(sdk::Touch* touch);
  // Escape closes the topmost open popup that takes touches; true when one closed.
  bool closeTopmostPopup();
  void willRotate();

 private:
  class Interceptor;

  std::weak_ptr<sdk::View> popup_;
  // Forwards the key window's touches here; the window holds it, not this view.
  std::shared_ptr<Interceptor> interceptor_;
};

class CancelView : public sdk::View {
 public:
  // `view` (may be null) becomes a subview; `action` runs on the first outside touch.
  CancelView(const sdk::CGRect& frame, std::shared_ptr<sdk::View> view, std::function<void()> action);

  const char* className() const override { return "CancelView"; }

  // The action may run again on the next outside touch.
  void reset() { cancelled_ = false; }
  bool isCancelled() const { return cancelled_; }
  // True (the default): the cancelling touch ends at this view. False: it reaches the
  // views below.
  bool hidesCancelingTouch() const { return hidesCancelingTouch_; }
  void setHidesCancelingTouch(bool hides) { hidesCancelingTouch_ = hides; }

  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;

 private:
  void cancel();

  std::shared_ptr<sdk::View> view_;
  std::function<void()> action_;
  bool cancelled_ = false;
  bool hidesCancelingTouch_ = true;
};

}  // namespace zarvo
