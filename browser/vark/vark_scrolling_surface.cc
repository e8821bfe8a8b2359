/*
 * Builds a content view with three gesture recognizers and passes what they recognize to the page
 * view, reached through the weakly held host. Each handler takes the host first and does nothing
 * without one, then gives it the focus, and only after that looks for the page view, which may be
 * missing.
 */
#include "browser/vark/vark_scrolling_surface.h"

#include "browser/vark/vark_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"

std::shared_ptr<VarkScrollingSurface> VarkScrollingSurface::initWithFrame(const sdk::CGRect& frame) {
  std::shared_ptr<VarkScrollingSurface> surface(new VarkScrollingSurface(frame));
  // The surface holds its recognizers, so a strong pointer in their actions would make a cycle and
  // keep it alive; the weak one is locked for the length of each call.
  std::weak_ptr<VarkScrollingSurface> weak = surface;
  auto doubleTap = std::make_shared<sdk::TapGestureRecognizer>();
  doubleTap->setNumberOfTapsRequired(2);
  doubleTap->addTarget(surface.get(), [weak](sdk::GestureRecognizer* r) {
    if (auto s = weak.lock()) s->handleDoubleTap(r);
  });
  auto tap = std::make_shared<sdk::TapGestureRecognizer>();
  tap->addTarget(surface.get(), [weak](sdk::GestureRecognizer* r) {
    if (auto s = weak.lock()) s->handleTap(r);
  });
  tap->requireGestureRecognizerToFail(doubleTap);
  auto longPress = std::make_shared<sdk::LongPressGestureRecognizer>();
  longPress->addTarget(surface.get(), [weak](sdk::GestureRecognizer* r) {
    if (auto s = weak.lock()) s->handleLongPress(r);
  });
  surface->addGestureRecognizer(doubleTap);
  surface->addGestureRecognizer(tap);
  surface->addGestureRecognizer(longPress);
  return surface;
}

std::shared_ptr<VarkView> VarkScrollingSurface::varkView() const {
  auto host = varkBrowserView();
  return host ? host->varkView() : nullptr;
}

sdk::CGPoint VarkScrollingSurface::gestureLocation(const sdk::GestureRecognizer* recognizer) const {
  if (!recognizer) return {0, 0};
  return recognizer->locationInView(varkView().get());
}

void VarkScrollingSurface::handleTap(sdk::GestureRecognizer* recognizer) {
  auto host = varkBrowserView();
  if (!host) return;
  host->focus();
  if (auto view = host->varkView()) view->tap(gestureLocation(recognizer));
}

void VarkScrollingSurface::handleDoubleTap(sdk::GestureRecognizer* recognizer) {
  auto host = varkBrowserView();
  if (!host) return;
  host->focus();
  if (auto view = host->varkView()) view->doubleTap(gestureLocation(recognizer));
}

void VarkScrollingSurface::handleLongPress(sdk::GestureRecognizer* recognizer) {
  // A long press recognizer also fires when the finger moves and when it lifts; letting only Began
  // through keeps one press from being reported several times.
  if (!recognizer || recognizer->state() != sdk::GestureRecognizerState::Began) return;
  auto host = varkBrowserView();
  if (!host) return;
  host->focus();
  host->cancelTextSelection();
  if (auto view = host->varkView())
    view->longPressed(gestureLocation(recognizer), recognizer->locationInView(host->hostView()));
}
