/*
 * Draws a text selection over a Vark page and lets its two ends be dragged. The selection itself
 * is reached through the browser view's withTextSelection; this view keeps only what it derives
 * from it. setStartPosition or a drag changes the selection, layout turns its document rectangles
 * into _drawnRectangles and the two markers, and drawing, hit testing and targetRect read those
 * results. _showContextMenu decides whether a layout pass ends by asking for the menu, so it has
 * to be set before the layout runs.
 */
#include "browser/vark/vark_text_selection_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_view.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_vector.h"
#include "sdk/graphics/cg_context_shapes.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"
#include "vesk/page/nvx_text_selection.h"

namespace zarvo {

namespace {

// Device RGB: red, green, blue, alpha.
constexpr sdk::CGFloat kFillColor[] = {0.035, 0.63, 1.0, 0.22};
constexpr sdk::CGFloat kCursorColor[] = {0.263, 0.416, 0.961, 1.0};
constexpr sdk::CGFloat kHandleColor[] = {0.118, 0.341, 0.741, 1.0};

// The application's root view: the key window's root controller's view.
sdk::View* RootView() {
  sdk::Application* application = sdk::Application::shared();
  sdk::Window* window = application ? application->keyWindow() : nullptr;
  if (!window || !window->rootViewController()) return nullptr;
  return window->rootViewController()->view().get();
}

sdk::CGRect Moved(const sdk::CGRect& r, double dx, double dy) { return {{r.origin.x + dx, r.origin.y + dy}, r.size}; }

// The smallest rectangle holding both (each with a size of at least 0).
sdk::CGRect Union(const sdk::CGRect& a, const sdk::CGRect& b) {
  const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  const double x1 = std::max(sdk::CGRectGetMaxX(a), sdk::CGRectGetMaxX(b));
  const double y1 = std::max(sdk::CGRectGetMaxY(a), sdk::CGRectGetMaxY(b));
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

}  // namespace

VarkTextSelectionView::VarkTextSelectionView(const sdk::CGRect& frame, std::weak_ptr<VarkBrowserView> browserView)
    : sdk::View(frame), _browserView(std::move(browserView)) {}

std::shared_ptr<VarkTextSelectionView> VarkTextSelectionView::initWithFrame(
    const sdk::CGRect& frame, std::weak_ptr<VarkBrowserView> browserView) {
  std::shared_ptr<VarkTextSelectionView> view(new VarkTextSelectionView(frame, std::move(browserView)));
  view->setBackgroundColor(sdk::Color::clearColor());
  view->setContentMode(sdk::ViewContentMode::Redraw);
  auto drag = std::make_shared<sdk::PanGestureRecognizer>();
  std::weak_ptr<VarkTextSelectionView> weak = view;
  // The view holds the recognizer, so the action holds the view weakly to avoid a cycle. As the
  // recognizer's delegate, the view also hears of a touch before the drag starts, which is when
  // the end to move is chosen.
  drag->addTarget(view.get(), [weak](sdk::GestureRecognizer* r) {
    if (auto v = weak.lock()) v->handleDrag(r);
  });
  drag->setDelegate(weak);
  view->_dragRecognizer = drag;
  view->addGestureRecognizer(drag);
  return view;
}

VarkTextSelectionView::~VarkTextSelectionView() {
  // The colours may still be null, as prepareColors makes them on demand. clear empties the
  // vector, so it must run before the vector is destroyed; it also frees the drawn rectangles and
  // announces that the menu is hidden.
  sdk::CGColorRelease(_fillColor);
  sdk::CGColorRelease(_cursorColor);
  sdk::CGColorRelease(_handleColor);
  clear();
  if (_selectedRectangles) NvxVector_destroy(_selectedRectangles);
}

// ---- Layout and drawing ----

void VarkTextSelectionView::setStartPosition(sdk::CGPoint point) {
  auto bv = browserView();
  if (!bv) return;
  std::shared_ptr<VarkView> vv = bv->varkView();
  sdk::CGPoint d{0, 0};
  // The point arrives in the browser view's coordinates and goes through the page view's to the
  // document's, where it is cut to whole units. Without a page view the word is sought at (0, 0).
  if (vv) d = vv->documentLocationFromView(vv->convertPointFromView(point, bv.get()));
  bv->withTextSelection([&](_NvxTextSelection* selection, const uint32_t* offsets, int32_t count) {
    NvxTextSelection_selectWord(selection, offsets, count, int32_t(d.x), int32_t(d.y));
  });
  // Called directly so that the rectangles and markers are worked out at once, and only after the
  // call above has ended, since layout enters withTextSelection again.
  layoutSubviews();
}

void VarkTextSelectionView::layoutSubviews() {
  sdk::View::layoutSubviews();
  if (auto bv = browserView())
    bv->withTextSelection([this](_NvxTextSelection* selection, const uint32_t* offsets, int32_t count) {
      layoutWithSelection(selection, offsets, count);
    });
}

void VarkTextSelectionView::layoutWithSelection(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count) {
  if (NvxTextSelection_getRects(selection, offsets, count, &_selectedRectangles, _selectedRectangles != nullptr) != 0)
    return;
  setNeedsDisplay();
  const size_t n = NvxVector_count(_selectedRectangles);
  if (n == 0) {
    _rectangleCount = 0;
    return;
  }
  // A failed realloc leaves the old block in place and still owned by _drawnRectangles; the count
  // of 0 keeps drawRect and targetRect from reading it. Room for n is enough because merging only
  // lowers the number.
  auto* grown = static_cast<sdk::CGRect*>(realloc(_drawnRectangles, n * sizeof(sdk::CGRect)));
  if (!grown) {
    _rectangleCount = 0;
    return;
  }
  _drawnRectangles = grown;

  auto bv = browserView();
  std::shared_ptr<VarkView> vv = bv ? bv->varkView() : nullptr;
  double dx = 0, dy = 0;
  if (vv) {
    const sdk::CGRect viewport = vv->viewport();
    dx = frameX(*vv) - boundsX(*vv) - viewport.origin.x;
    dy = frameY(*vv) - boundsY(*vv) - viewport.origin.y;
  }
  auto scaled = [&](double x, double y, double w, double h) {
    sdk::CGRect r = vv ? vv->scaledRectFromDocument({{x, y}, {w, h}}) : sdk::CGRectZero;
    return Moved(r, dx, dy);
  };

  // Runs of one line (equal document y) become one rectangle.
  int64_t lastY = INT32_MIN;
  // k is the last merged rectangle, -1 before the first. Items with document y 10, 10, 30 give two
  // rectangles: the first opens one, the second is joined to it, the third opens another. Joining
  // matters for the translucent fill: at alpha 0.22, two overlapping parts would show at about
  // 0.39.
  int64_t k = -1;
  for (size_t i = 0; i < n; i++) {
    const auto* item = static_cast<const VarkRect*>(NvxVector_at(_selectedRectangles, uint32_t(i)));
    sdk::CGRect r = scaled(item->x, item->y, uint32_t(item->width), uint32_t(item->height));
    if (k >= 0 && item->y == lastY) {
      _drawnRectangles[k] = Union(_drawnRectangles[k], r);
    } else {
      _drawnRectangles[++k] = r;
      lastY = item->y;
    }
  }
  _rectangleCount = size_t(k + 1);

  // The start's handle stands on top of the first line, the end's hangs below the last.
  const auto* first = static_cast<const VarkRect*>(NvxVector_at(_selectedRectangles, 0));
  const auto* last = static_cast<const VarkRect*>(NvxVector_at(_selectedRectangles, uint32_t(n - 1)));
  // Centres a handle on its cursor. With a handle of 12 and a cursor of 2, grow is 5: a cursor
  // from x 100 to 102 gets a handle from 95 to 107, both centred on 101.
  const double grow = (kHandleSize - kCursorWidth) / 2.0;
  _start.cursor = scaled(first->x, first->y, kCursorWidth, uint32_t(first->height));
  _start.handle = scaled(first->x - grow, first->y - kCursorWidth - grow, kHandleSize, kHandleSize);
  const double ex = double(last->x) + uint32_t(last->width) - kCursorWidth;
  const double bottom = double(last->y) + uint32_t(last->height);
  _end.cursor = scaled(ex, last->y, kCursorWidth, uint32_t(last->height));
  _end.handle = scaled(ex - grow, bottom + kCursorWidth - grow, kHandleSize, kHandleSize);

  if (_showContextMenu && bv) bv->delegateShowContextMenu();
}

bool VarkTextSelectionView::prepareColors() {
  // Colours that already exist are kept, so a later draw retries only the missing ones. The colour
  // space can be released below because each colour holds its own reference.
  if (_fillColor && _cursorColor && _handleColor) return true;
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  if (!space) return false;
  if (!_fillColor) _fillColor = sdk::CGColorCreate(space, kFillColor);
  if (!_cursorColor) _cursorColor = sdk::CGColorCreate(space, kCursorColor);
  if (!_handleColor) _handleColor = sdk::CGColorCreate(space, kHandleColor);
  sdk::CGColorSpaceRelease(space);
  return _fillColor && _cursorColor && _handleColor;
}

void VarkTextSelectionView::drawRect(const sdk::CGRect& rect) {
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context) return;
  // The view has a clear background, so old pixels must go before anything translucent is drawn.
  // This comes before the count check so that an emptied selection disappears.
  sdk::CGContextClearRect(context, rect);
  if (_rectangleCount == 0 || !prepareColors()) return;
  sdk::CGContextClipToRect(context, rect);
  sdk::CGContextSetFillColorWithColor(context, _fillColor);
  for (size_t i = 0; i < _rectangleCount; i++) sdk::CGContextFillRect(context, _drawnRectangles[i]);
  sdk::CGContextSetFillColorWithColor(context, _cursorColor);
  sdk::CGContextFillRect(context, _start.cursor);
  sdk::CGContextFillRect(context, _end.cursor);
  sdk::CGContextSetFillColorWithColor(context, _handleColor);
  sdk::CGContextFillEllipseInRect(context, _start.handle);
  sdk::CGContextFillEllipseInRect(context, _end.handle);
}

// ---- Touches ----

double VarkTextSelectionView::edgeDistance(sdk::CGPoint p, const sdk::CGRect& r) {
  // Outside the rectangle, the result is the larger of the distances to the nearest vertical and
  // the nearest horizontal edge, not the straight line. For a rectangle from (0, 0) to (10, 20),
  // the point (13, 25) is 3 and 5 away and gives 5.
  if (sdk::CGRectContainsPoint(r, p)) return 0;
  double h = std::min(std::abs(p.x - sdk::CGRectGetMinX(r)), std::abs(p.x - sdk::CGRectGetMaxX(r)));
  double v = std::min(std::abs(p.y - sdk::CGRectGetMinY(r)), std::abs(p.y - sdk::CGRectGetMaxY(r)));
  return std::max(h, v);
}

double VarkTextSelectionView::distanceToMarker(sdk::CGPoint p, const Marker& marker) const {
  return edgeDistance(p, Union(marker.cursor, marker.handle));
}

sdk::View* VarkTextSelectionView::hitTest(sdk::CGPoint point, sdk::Event* event) {
  // A null answer lets the touch go to the views underneath, so the page can still be touched away
  // from the markers; a distance of exactly kTouchDistance still counts as near.
  if (distanceToMarker(point, _start) > kTouchDistance && distanceToMarker(point, _end) > kTouchDistance)
    return nullptr;
  return sdk::View::hitTest(point, event);
}

bool VarkTextSelectionView::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) {
  if (recognizer == _dragRecognizer.get() && touch) {
    sdk::CGPoint p = touch->locationInView(this);
    // Chosen at touch down, because the markers move with the drag and a later choice could switch
    // ends midway. A tie goes to the end.
    _changingSelectionEnd = distanceToMarker(p, _start) >= distanceToMarker(p, _end);
  }
  return true;
}

void VarkTextSelectionView::handleDrag(sdk::GestureRecognizer* recognizer) {
  auto bv = browserView();
  if (!bv || !recognizer) return;
  std::shared_ptr<VarkView> vv = bv->varkView();
  const sdk::CGPoint p = recognizer->locationInView(vv.get());
  bv->withTextSelection([&](_NvxTextSelection* selection, const uint32_t* offsets, int32_t count) {
    sdk::CGPoint d = vv ? vv->documentLocationFromView(p) : sdk::CGPoint{0, 0};
    if (_changingSelectionEnd)
      NvxTextSelection_setEnd(selection, offsets, count, int32_t(d.x), int32_t(d.y));
    else
      NvxTextSelection_setStart(selection, offsets, count, int32_t(d.x), int32_t(d.y));
  });
  // The menu waits until the finger is lifted.
  _showContextMenu = recognizer->state() == sdk::GestureRecognizerState::Ended;
  setNeedsLayout();
}

// ---- State ----

void VarkTextSelectionView::clear() {
  Notification::postNotification(ZARVO_kNotificationVarkTextSelectionContextMenuDidHide, sdk::Value());
  if (_selectedRectangles) NvxVector_clear(_selectedRectangles);
  free(_drawnRectangles);
  _drawnRectangles = nullptr;
  _rectangleCount = 0;
  setNeedsDisplay();
}

std::string VarkTextSelectionView::selectedText() {
  std::string text;
  if (auto bv = browserView())
    bv->withTextSelection([&](_NvxTextSelection* selection, const uint32_t*, int32_t) {
      if (!NvxTextSelection_hasText(selection)) return;
      // The text comes from the library's allocator, so it is copied into the string and released
      // with NvxMemory_free.
      if (char* utf8 = NvxTextSelection_getText(selection, nullptr)) {
        text = utf8;
        NvxMemory_free(utf8);
      }
    });
  return text;
}

sdk::CGRect VarkTextSelectionView::targetRect() {
  if (_rectangleCount == 0) return sdk::CGRectZero;
  sdk::CGRect box = _drawnRectangles[0];
  for (size_t i = 1; i < _rectangleCount; i++) box = Union(box, _drawnRectangles[i]);
  sdk::View* root = RootView();
  return root ? root->convertRectFromView(box, this) : sdk::CGRectZero;
}

// Clearing the flag first keeps layouts during the animation from bringing the menu back.
// didAnimateContent only sets it again, so the menu returns with the next layout that finds a
// selection.
void VarkTextSelectionView::willAnimateContent() {
  _showContextMenu = false;
  if (auto bv = browserView()) bv->delegateHideContextMenu();
}

void VarkTextSelectionView::didAnimateContent() { _showContextMenu = true; }

void VarkTextSelectionView::didMoveToSuperview() {
  sdk::View::didMoveToSuperview();
  if (superview()) {
    _showContextMenu = true;
    setNeedsLayout();
  } else {
    _showContextMenu = false;
    if (auto bv = browserView()) bv->delegateHideContextMenu();
  }
}

}  // namespace zarvo
