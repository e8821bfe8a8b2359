/*
 * Joins a scroll view to a browser object that lives in the Dovra runtime. Scrolling, zooming,
 * touches and size changes become calls on that object, and the document size and zoom limits it
 * reports go back onto the scroll view. Three units meet here: document units, points, and pixels
 * at a paint width. Points times _scale give pixels, and paint width divided by document width
 * gives the scroll view's zoom scale. A new document size runs through limits, zoom scale and
 * content size in that order, and setDovraVisibleArea then tells the program what is on screen.
 * Blocks put on the main queue hold the view or its host weakly.
 */
#include "browser/vark/vark_view.h"

#include <algorithm>
#include <cmath>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "browser/vark/scroll_view_zoom_animation.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/image/nvx_bitmap_cache.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/screen.h"
#include "services/url/url_zarvo.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/view/vark_page_view.h"

using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGSize;

namespace {

// The collector's strongest level: a disposed page's engine is freed before the drawing
// context it paints through may go.
constexpr int32_t kFullCollection = 99;
// The text-run cache: entries, and the byte limit recorded for its owner.
constexpr int32_t kBitmapCacheEntries = 1024;
constexpr int32_t kBitmapCacheLimit = 100000;
// How long after a new page is placed the program hears its visible area again.
constexpr double kNewPageVisibleAreaDelay = 1.0;
// The duration of a zoom the program asks for.
constexpr double kZoomAnimationDuration = 0.3;

// One drawing context per runtime, shared by its page views and made when the first needs
// it: the runtime itself cannot reach the page client's views.
std::shared_ptr<PellixDrawingContext> AcquireDrawingContext(PellixRuntime* runtime) {
  // Held weakly, so the context goes away with the last view that uses it and the next view makes
  // a new one. The runtime pointer is kept for comparison alone: a context made for another
  // runtime is not reused.
  static std::weak_ptr<PellixDrawingContext> shared;
  static PellixRuntime* sharedFor = nullptr;
  std::shared_ptr<PellixDrawingContext> context = shared.lock();
  if (context && sharedFor == runtime) return context;
  context = PellixDrawingContext::initWithRuntime(runtime);
  shared = context;
  sharedFor = runtime;
  return context;
}

// The low limit is tested last and so wins when the limits cross: Clamp(5, 10, 3) first becomes 3,
// then 10.
uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high) {
  if (value > high) value = high;
  if (value < low) value = low;
  return value;
}

}  // namespace

// One block holds both arrays: for a size of 3 it has 12 integers, two per entry... the first 3 go
// to area and scaledArea begins at ints + 3. The old contents are not carried over. Since the free
// comes first, a size of 0 and a failed allocation both leave the list in its default state, the
// first returning true and the second false.
bool VarkAreaList_resize(VarkAreaList* list, uint32_t size) {
  VarkAreaList_free(list);
  if (size == 0) return true;
  auto* ints = static_cast<int32_t*>(NvxMemory_alloc(sizeof(int32_t) * 2 * size_t(size)));
  if (!ints) return false;
  list->area = ints;
  list->scaledArea = ints + size;
  list->size = size;
  list->scaledPaintWidth = 0;
  return true;
}

// scaledArea points into the block that area owns, so freeing area releases both. Resetting the
// list then drops the two pointers together.
void VarkAreaList_free(VarkAreaList* list) {
  NvxMemory_free(list->area);
  *list = VarkAreaList();
}

VarkView::VarkView(const CGRect& frame, std::weak_ptr<VarkViewHost> browserView)
    : sdk::View(frame), _browserView(std::move(browserView)) {}

// Gives null when the runtime, the drawing context or the program's browser cannot be had. The
// view must be owned by a shared_ptr before prepareContext, which calls shared_from_this, and
// _scale must be set before the paint width and the context size are worked out from it.
std::shared_ptr<VarkView> VarkView::initWithFrame(const CGRect& frame, std::weak_ptr<VarkViewHost> browserView,
                                                  const std::shared_ptr<VMWrapper>& browserListener) {
  std::shared_ptr<VarkView> view(new VarkView(frame, browserView));
  view->setContentMode(sdk::ViewContentMode::ScaleAspectFill);
  if (PellixRuntime::setup() != NVX_OK) return nullptr;
  view->_pellix = PellixRuntime::get();
  if (!view->_pellix || !view->_pellix->dovra()) return nullptr;
  sdk::Screen* screen = sdk::Screen::mainScreen();
  view->_scale = screen ? screen->scale() : 1.0;
  view->_normalZoomScale = view->_scale;
  view->_paintWidth = uint32_t(frame.size.width * view->_scale);
  if (!view->prepareContext(frame.size)) return nullptr;

  view->_dovra = view->_pellix->dovra();
  // The handle is registered before the call that fills it. The destructor unregisters the same
  // address, so the field has to stay where it is for the life of the view.
  dovra_handle_init(&view->_dovraBrowser);
  dovra_handle_register(view->_dovra, &view->_dovraBrowser);
  std::shared_ptr<VarkViewHost> host = browserView.lock();
  try {
    view->_dovraBrowser.ptr = VMEntry::nativeui_api_createBrowser(browserListener, host && host->incognito());
  } catch (const DovraException& e) {
    sdk::Log::write("VarkView: the program made no browser: %s", e.what());
  }
  // Reached both when the program threw and when it returned nothing.
  if (!view->_dovraBrowser.ptr) {
    // The drawing context holds the views it made active.
    view->setDrawingContext(nullptr);
    return nullptr;
  }

  // No scroll view is bound yet, so the offset counts as zero; the call is there to give the
  // program its first viewport size.
  view->updateViewportSize(frame.size);
  NvxCG_initColorSpace();
  // Called for its side effect: the shared cache exists from here on, and the returned pointer is
  // not needed.
  bitmapCache();
  view->layer()->setAnchorPoint({0, 0});
  view->_layers.reserve(512);
  return view;
}

// The order matters: the program disposes of its browser, the handle is unregistered, the
// collection runs, and then the context is released. A use count of 1 means this view is the
// context's last holder; while others share it the costly full collection is skipped. Dovra
// exceptions are caught and logged, because one leaving a destructor would end the process.
VarkView::~VarkView() {
  if (_dovra) {
    if (_dovraBrowser.ptr) {
      try {
        VMEntry::nativeui_api_NativeUIBrowser_dispose(_dovraBrowser.ptr);
      } catch (const DovraException& e) {
        sdk::Log::write("VarkView: the program's browser could not be disposed of: %s", e.what());
      }
    }
    dovra_handle_unregister(_dovra, &_dovraBrowser);
    if (_drawingContext.use_count() == 1) {
      if (dovra_exception_t* e = dovra_gc(_dovra, kFullCollection))
        sdk::Log::write("VarkView: the collection after the page failed: %s", dovra_exception_message(e));
    }
  }
  _drawingContext.reset();
  VarkAreaList_free(&_focusAreas);
  VarkAreaList_free(&_linkCandidateAreas);
}

// One cache serves all views. The function's static makes it on the first call, and nothing here
// frees it.
NvxBitmapCache* VarkView::bitmapCache() {
  static NvxBitmapCache* cache = NvxBitmapCache_create(kBitmapCacheEntries, kBitmapCacheLimit);
  return cache;
}

// ---- The program's browser and its document ----

bool VarkView::withDovraBrowser(const std::function<void(dovra_ref_t*)>& block) {
  // Returns false when there is no browser or the program threw, and the exception ends here with
  // a log line. Results the block was to fill in then keep their starting values, which is why
  // callers set them to 0 first. Other kinds of exception pass through.
  if (!_dovraBrowser.ptr) return false;
  try {
    block(&_dovraBrowser.ptr);
  } catch (const DovraException& e) {
    sdk::Log::write("VarkView: the program failed a call on its browser: %s", *e.what() ? e.what() : "(no message)");
    return false;
  }
  return true;
}

// The wrapper comes back with a reference added for the caller, who must release it, as
// withDocument does. A Dovra exception is not caught here.
NvxObjectWrapper* VarkView::documentWrapper() {
  if (!_dovraBrowser.ptr) return nullptr;
  NvxObjectWrapper* wrapper = VMEntry::nativeui_api_NativeUIBrowser_getCurrentDocument(_dovraBrowser.ptr);
  if (wrapper) NvxObjectWrapper_retain(wrapper);
  return wrapper;
}

// Keeps the document's wrapper retained while the block runs and releases it on both ways out,
// also when the block throws. True means the block has run; a wrapper without an object gives
// false.
bool VarkView::withDocument(const std::function<void(NvxDocumentLite*)>& block) {
  NvxObjectWrapper* wrapper = documentWrapper();
  if (!wrapper) return false;
  auto* document = static_cast<NvxDocumentLite*>(NvxObjectWrapper_getObject(wrapper));
  try {
    if (document) block(document);
  } catch (...) {
    NvxObjectWrapper_release(wrapper);
    throw;
  }
  NvxObjectWrapper_release(wrapper);
  return document != nullptr;
}

// Only tests the pointer, so no reference is taken.
bool VarkView::hasDocument() {
  return _dovraBrowser.ptr && VMEntry::nativeui_api_NativeUIBrowser_getCurrentDocument(_dovraBrowser.ptr);
}

// ---- Document size ----

CGSize VarkView::dovraDocumentSize() {
  if (!_dovraBrowser.ptr) return {0, 0};
  int32_t width = VMEntry::nativeui_api_NativeUIBrowser_getWidth(_dovraBrowser.ptr);
  int32_t height = VMEntry::nativeui_api_NativeUIBrowser_getHeight(_dovraBrowser.ptr);
  // Anything below 1 becomes 0, so a reported -1 also reads as "no size yet". The zoom and scroll
  // code tests for a width of 0 before it divides.
  return {width < 1 ? 0.0 : double(width), height < 1 ? 0.0 : double(height)};
}

// Clearing the request also satisfies an update already queued by setNeedsUpdateDocumentSize: its
// block then finds nothing left to do.
void VarkView::updateDocumentSize() {
  setDocumentSize(dovraDocumentSize());
  _requestedDocumentSizeUpdate = false;
}

// Each step feeds the next: the limits come from the new width, fixZoomScale holds the scale to
// the minimum and derives _paintWidth, and the scaled size is measured at that paint width. The 0
// leaves the scroll offset unscaled.
void VarkView::setDocumentSize(CGSize size) {
  _documentSize = size;
  updateZoomLimits();
  fixZoomScale();
  updateScaledDocumentSize(0);
}

// Many calls in a row cost one update. The first queues a block, and later ones find
// _scheduledDocumentSizeUpdate set and merely leave the request standing. The two flags are
// separate because a direct updateDocumentSize can meet the request while the block is still
// queued.
void VarkView::setNeedsUpdateDocumentSize() {
  _requestedDocumentSizeUpdate = true;
  if (_scheduledDocumentSizeUpdate) return;
  _scheduledDocumentSizeUpdate = true;
  std::weak_ptr<VarkView> weak = std::static_pointer_cast<VarkView>(shared_from_this());
  sdk::DispatchQueue::main()->async([weak] {
    std::shared_ptr<VarkView> view = weak.lock();
    if (!view) return;
    if (view->_requestedDocumentSizeUpdate) view->updateDocumentSize();
    view->_scheduledDocumentSizeUpdate = false;
  });
}

// ---- Conversions ----

CGPoint VarkView::scaledLocationFromDocument(CGPoint p, uint32_t paintWidth) {
  if (!_dovraBrowser.ptr) return {0, 0};
  // The horizontal position is asked for with both coordinates, the vertical one with y alone. The
  // program works in whole pixels, so the input is truncated and the answer divided back to
  // points: pixel 321 at a scale of 2 is 160.5.
  int32_t x = VMEntry::nativeui_api_NativeUIBrowser_getScaledX(int32_t(p.x), int32_t(p.y), int32_t(paintWidth),
                                                               _dovraBrowser.ptr);
  int32_t y = VMEntry::nativeui_api_NativeUIBrowser_rescaleY(int32_t(p.y), int32_t(paintWidth), _dovraBrowser.ptr);
  return {x / _scale, y / _scale};
}

// The inverse of scaledLocationFromDocument, from points to document units. Truncation makes a
// round trip inexact: 10.7 points at a scale of 2 is 21.4 pixels, sent as 21.
CGPoint VarkView::documentLocationFromScaled(CGPoint p, uint32_t paintWidth) {
  if (!_dovraBrowser.ptr) return {0, 0};
  int32_t x = VMEntry::nativeui_api_NativeUIBrowser_getDocumentX(int32_t(p.x * _scale), int32_t(p.y * _scale),
                                                                 int32_t(paintWidth), _dovraBrowser.ptr);
  int32_t y = VMEntry::nativeui_api_NativeUIBrowser_rescaleInverseY(int32_t(p.y * _scale), int32_t(paintWidth),
                                                                    _dovraBrowser.ptr);
  return {double(x), double(y)};
}

CGPoint VarkView::viewLocationFromDocument(CGPoint p) {
  CGPoint scaled = scaledLocationFromDocument(p);
  CGPoint o = scrollView() ? scrollView()->contentOffset() : CGPoint{0, 0};
  return {scaled.x - o.x, scaled.y - o.y};
}

// The scroll offset is in scaled points, so it has to be added before the conversion;
// viewLocationFromDocument takes it off after its own.
CGPoint VarkView::documentLocationFromView(CGPoint p) {
  CGPoint o = scrollView() ? scrollView()->contentOffset() : CGPoint{0, 0};
  return documentLocationFromScaled({p.x + o.x, p.y + o.y});
}

// Maps two opposite corners and takes their difference. Scaling the size by one factor would not
// do, since the horizontal mapping also receives the y coordinate.
CGRect VarkView::rescaleRect(const CGRect& r, const std::function<CGPoint(CGPoint)>& map) {
  CGPoint a = map(r.origin);
  CGPoint b = map({r.origin.x + r.size.width, r.origin.y + r.size.height});
  return {a, {b.x - a.x, b.y - a.y}};
}

CGRect VarkView::viewRectFromDocument(const CGRect& r) {
  return rescaleRect(r, [this](CGPoint p) { return viewLocationFromDocument(p); });
}

CGRect VarkView::scaledRectFromDocument(const CGRect& r) {
  return rescaleRect(r, [this](CGPoint p) { return scaledLocationFromDocument(p); });
}

CGRect VarkView::viewport() {
  CGPoint o = scrollView() ? scrollView()->contentOffset() : CGPoint{0, 0};
  return {o, bounds().size};
}

// ---- Visible area ----

void VarkView::setBounds(const CGRect& bounds) {
  // Each change of bounds made through here reports the visible area, including those from
  // setVisibleArea and updateLayoutForScrollView.
  sdk::View::setBounds(bounds);
  setDovraVisibleArea();
}

void VarkView::setVisibleArea(CGPoint origin) { setBounds({origin, bounds().size}); }

// Works out the visible rectangle in pixels at the paint width, plus the place a running scroll is
// heading for, and sends both to the program. The document size is refreshed first because that
// may change the limits and _paintWidth used below. Without a document width nothing is sent.
void VarkView::setDovraVisibleArea() {
  updateDocumentSize();
  const double W = _documentSize.width;
  if (!(W > 0)) return;
  const uint32_t P = Clamp(_paintWidth, _minZoom, _maxZoom);
  sdk::ScrollView* sv = scrollView();
  CGPoint o = sv ? sv->contentOffset() : CGPoint{0, 0};
  double z = sv ? sv->zoomScale() : P / W;
  // Pixels at paint width P per point on screen. Normally this is _scale, but the scroll view's
  // zoom may differ from P / W, as when P was clamped. With a scale of 2, W 1000, P 1500 and a
  // zoom of 2, k is 2 * 1500 / 2000 = 1.5.
  double k = P / W == z ? _scale : _scale * P / (W * z);
  const double bw = bounds().size.width, bh = bounds().size.height;
  const double H = P * _documentSize.height / W;

  // Origins round down and far edges round up, so partly visible pixels are included, and the
  // result is cut to the page. For a page shorter than the view, say H 600 with k * bh 800, the
  // inner minimum is at most -200, so y becomes 0 and the bottom 600.
  int32_t x = std::max<int32_t>(0, std::min<int32_t>(int32_t(std::floor(k * o.x)), int32_t(P)));
  int32_t y = std::max<int32_t>(0, int32_t(std::floor(std::min(k * o.y, H - k * bh))));
  int32_t right = std::min<int32_t>(int32_t(std::ceil(k * bw + x)), int32_t(P));
  int32_t bottom = std::min<int32_t>(int32_t(std::ceil(y + k * bh)), int32_t(std::ceil(H)));

  // The target is in points and already clipped by scrollViewWillEndDragging. When no scroll is
  // coming to rest it is the origin, and the target paint width sent with it is 0.
  CGPoint T = _scrollTarget;
  int32_t tx = int32_t(std::floor(_scale * T.x)), ty = int32_t(std::floor(_scale * T.y));
  int32_t tw = int32_t(std::ceil(k * bw + _scale * T.x)) - tx;
  int32_t th = int32_t(std::ceil(k * bh + _scale * T.y)) - ty;

  // A drag counts as tracking until the scroll view decelerates, so the two flags are not both
  // set.
  bool tracking = sv && sv->isDragging() && !sv->isDecelerating();
  bool decelerating = sv && sv->isDecelerating();
  withDovraBrowser([&](dovra_ref_t* browser) {
    VMEntry::nativeui_api_NativeUIBrowser_setVisibleArea(x, y, right - x, bottom - y, int32_t(P), 0, tracking,
                                                         decelerating, _zooming, tx, ty, tw, th,
                                                         int32_t(_targetPaintWidth), *browser);
  });
}

// ---- Foreground and drawing context ----

bool VarkView::prepareContext(CGSize size) {
  // The view must already be owned by a shared_ptr. Being made active has the context hold the
  // view, which setDrawingContext undoes when the context is replaced or dropped.
  setDrawingContext(AcquireDrawingContext(_pellix.get()));
  if (!_drawingContext) return false;
  _drawingContext->makeViewActive(std::static_pointer_cast<VarkView>(shared_from_this()));
  resizeContext(size);
  return true;
}

// The context is shared, so a view in the background must not resize it under the one in front;
// setForeground makes up for the skipped resize. The size is passed in pixels.
bool VarkView::resizeContext(CGSize size) {
  if (_foreground && _drawingContext) _drawingContext->resizeContext({size.width * _scale, size.height * _scale});
  return true;
}

// The old context is told to let go of the view before it is replaced. This needs
// shared_from_this, so it cannot be used from the destructor, which resets the field directly.
void VarkView::setDrawingContext(std::shared_ptr<PellixDrawingContext> context) {
  if (_drawingContext) _drawingContext->makeViewInactive(std::static_pointer_cast<VarkView>(shared_from_this()));
  _drawingContext = std::move(context);
}

// The flag is set before resizeContext, which does nothing for a background view. Coming to the
// front repeats the resize and the visible area report, as the bounds may have changed in the
// meantime.
void VarkView::setForeground(bool foreground) {
  if (foreground == _foreground) return;
  _foreground = foreground;
  withDovraBrowser(
      [&](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_setCurrent(foreground, *browser); });
  auto self = std::static_pointer_cast<VarkView>(shared_from_this());
  if (foreground) {
    if (_drawingContext) _drawingContext->makeViewActive(self);
    resizeContext(bounds().size);
    setDovraVisibleArea();
  } else if (_drawingContext) {
    _drawingContext->makeViewInactive(self);
  }
}

// ---- Scroll view binding ----

void VarkView::setScrollView(const std::shared_ptr<sdk::ScrollView>& scrollView) {
  // Binding the same scroll view again clears its delegate here and restores it at the end, and
  // leaves a running animation alone.
  std::shared_ptr<sdk::ScrollView> old = _scrollView.lock();
  if (old) old->setDelegate({});
  // A running animation moves the scroll view it began on, and it keeps this view (and so
  // the runtime) alive and touches ignored until it ends: leaving that scroll view, as a
  // browser that shuts down does, ends it where it is.
  if (_currentAnimation && (!scrollView || scrollView != old)) _currentAnimation->cancel();
  _scrollView = scrollView;
  if (scrollView) scrollView->setDelegate(std::static_pointer_cast<VarkView>(shared_from_this()));
}

void VarkView::layoutForScrollView(bool changed) {
  // The viewport is updated just on a real change, since that ends in a zoomTo, which cancels a
  // running animation. The layout below is refreshed either way.
  if (changed && scrollView()) updateViewportSize(scrollView()->bounds().size);
  updateLayoutForScrollView();
}

void VarkView::updateLayoutForScrollView() {
  if (sdk::ScrollView* sv = scrollView()) {
    // The bounds take the frame's origin, not the scroll offset. That does not disturb the visible
    // area report this triggers, which reads the offset from the scroll view itself.
    setBounds(sv->frame());
    setFrame(sv->frame());
  }
  setNeedsLayout();
}

// The offset, paint width and minimum are read before the program hears of the new size, as they
// may change during that call. While _updatingViewportSize is set zoomTo returns at once, so a
// zoom requested meanwhile is dropped in favour of the single one at the end. The flag must also
// be cleared on an exception, or no later zoom would work.
void VarkView::updateViewportSize(CGSize s) {
  sdk::ScrollView* sv = scrollView();
  CGPoint o = sv ? sv->contentOffset() : CGPoint{0, 0};
  const uint32_t pw0 = _paintWidth, min0 = _minZoom;
  _updatingViewportSize = true;
  try {
    resizeContext(s);
    withDovraBrowser([&](dovra_ref_t* browser) {
      int32_t height = int32_t(s.height * _scale);
      VMEntry::nativeui_api_NativeUIBrowser_setViewportSize(int32_t(s.width * _scale), height, height, *browser);
    });
  } catch (...) {
    _updatingViewportSize = false;
    throw;
  }
  _updatingViewportSize = false;
  // A page shown at its minimum zoom stays at the minimum when that changes, and its offset grows
  // in proportion. From 640 to 960 the ratio is 1.5, so an offset of 100 points at a scale of 2
  // becomes 300 pixels. Other pages keep their paint width.
  if (pw0 == min0 && pw0 != 0) {
    double ratio = double(_minZoom) / pw0;
    zoomTo(_minZoom, {ratio * o.x * _scale, ratio * o.y * _scale}, false, s);
  } else {
    zoomTo(pw0, {o.x * _scale, o.y * _scale}, false, s);
  }
}

// ---- Zoom limits and size ----

void VarkView::setMinZoom(uint32_t minZoom, uint32_t maxZoom) {
  _minUnscaledZoom = minZoom;
  _maxUnscaledZoom = maxZoom;
  updateZoomLimits();
}

// Starts again from the limits given to setMinZoom, so one page's meta viewport values do not
// carry over to the next. Without a scroll view those plain limits stand.
void VarkView::updateZoomLimits() {
  _minZoom = _minUnscaledZoom;
  _maxZoom = _maxUnscaledZoom;
  sdk::ScrollView* sv = scrollView();
  if (!sv) return;
  const double W = _documentSize.width;
  if (W != 0 && _minZoom != 0) {
    if (W > 1) {
      int32_t layoutWidth = int32_t(W * _scale);
      int32_t m = 0, M = 0;
      withDovraBrowser([&](dovra_ref_t* browser) {
        m = VMEntry::nativeui_api_NativeUIBrowser_getMetaViewportMinZoom(layoutWidth, *browser);
        M = VMEntry::nativeui_api_NativeUIBrowser_getMetaViewportMaxZoom(layoutWidth, *browser);
      });
      // A value of 0 means the page sets no limit of its own. The page's minimum is raised to the
      // view's width in pixels: 500 becomes 640 for 320 points at a scale of 2.
      if (m != 0) _minZoom = uint32_t(std::max(double(m), bounds().size.width * _scale));
      if (M != 0) _maxZoom = uint32_t(M);
    }
    sv->setMinimumZoomScale(_minZoom / W);
    sv->setMaximumZoomScale(_maxZoom / W);
  } else {
    // With no document width or no minimum, both limits are the normal scale, which leaves no room
    // to zoom.
    sv->setMaximumZoomScale(_normalZoomScale);
    sv->setMinimumZoomScale(_normalZoomScale);
  }
  // The engine's page view gets the same limits in pixels; a document width of 0 is passed as 1.
  withDocument([&](NvxDocumentLite* document) {
    if (VarkPageView* pageView = NvxDocumentLite_getPageView(document))
      VarkPageView_setZoomLimits(pageView, int32_t(_minZoom), int32_t(_maxZoom), W == 0 ? 1 : int32_t(uint32_t(W)));
  });
}

void VarkView::fixZoomScale() {
  sdk::ScrollView* sv = scrollView();
  // During a pinch the scroll view decides the scale, so it is left alone. Otherwise a scale under
  // the minimum is raised, and the paint width follows from it. The max with _minZoom also absorbs
  // rounding: 640 / 980 * 980 could land just under 640 and truncate to 639.
  if (!sv || sv->isZooming()) return;
  if (sv->zoomScale() < sv->minimumZoomScale()) sv->setZoomScale(sv->minimumZoomScale());
  if (_documentSize.width > 0)
    _paintWidth = uint32_t(std::max(sv->zoomScale() * _documentSize.width, double(_minZoom)));
}

double VarkView::initialZoomScale() {
  sdk::ScrollView* sv = scrollView();
  if (!sv) return 0;
  int32_t v = 0;
  withDovraBrowser([&](dovra_ref_t* browser) {
    v = VMEntry::nativeui_api_NativeUIBrowser_getMetaViewportInitialZoom(int32_t(_scale * _documentSize.width),
                                                                         *browser);
  });
  // The program answers in pixels, with 0 for no preference, which opens the page at the minimum
  // scale. An answer of 640 for a width of 980 gives about 0.65, then held between the scroll
  // view's limits.
  if (v == 0 || _documentSize.width == 0) return sv->minimumZoomScale();
  return std::max(std::min(v / _documentSize.width, sv->maximumZoomScale()), sv->minimumZoomScale());
}

void VarkView::updateScaledDocumentSize(int keep) {
  if (_documentSize.width == 0)
    _scaledDocumentSize = {0, _documentSize.height};
  else {
    // The scaled size is where the document's bottom right corner lands at the current paint
    // width.
    CGPoint p = scaledLocationFromDocument({_documentSize.width, _documentSize.height});
    _scaledDocumentSize = {p.x, p.y};
  }
  setContentSize(_scaledDocumentSize, keep == 1);
}

void VarkView::setContentSize(CGSize size, bool keepRelativeOffset) {
  if (auto surface = _scrollSurface.lock()) {
    CGRect f = surface->frame();
    f.size = size;
    surface->setFrame(f);
  }
  sdk::ScrollView* sv = scrollView();
  if (!sv) return;
  // Offset and old size are read before the new size is set, as the ratio needs the old one. When
  // the height goes from 1000 to 1500, an offset of 200 becomes 300. Negative offsets, which lie
  // in the top inset, do not scale with the page and are kept.
  CGPoint offset = sv->contentOffset();
  CGSize old = sv->contentSize();
  sv->setContentSize(size);
  if (keepRelativeOffset && old.width != 0 && old.height != 0) {
    if (offset.x > 0) offset.x *= size.width / old.width;
    if (offset.y > 0) offset.y *= size.height / old.height;
  }
  // Setting the offset stops a running scroll animation (a find's, a zoom's): only a
  // change of it does.
  if (offset != sv->contentOffset()) sv->setContentOffset(offset);
}

// ---- Scroll and zoom requests ----

void VarkView::scrollToPixel(CGPoint pixel, bool animated) {
  // Takes pixels, while both scrollToPoint forms take points.
  if (sdk::ScrollView* sv = scrollView())
    sv->setContentOffset(clipScrollTarget({pixel.x / _scale, pixel.y / _scale}), animated);
}

void VarkView::scrollToPoint(CGPoint point, bool animated) {
  if (sdk::ScrollView* sv = scrollView()) scrollToPoint(point, sv->bounds().size, animated);
}

void VarkView::scrollToPoint(CGPoint point, CGSize viewportSize, bool animated) {
  if (sdk::ScrollView* sv = scrollView())
    sv->setContentOffset(clipScrollTarget(point, viewportSize, _paintWidth), animated);
}

CGPoint VarkView::clipScrollTarget(CGPoint target) {
  CGSize viewportSize = scrollView() ? scrollView()->bounds().size : CGSize{0, 0};
  return clipScrollTarget(target, viewportSize, _paintWidth);
}

// Holds a scroll target, in points at paint width z, to what the page can show. If z is outside
// the limits, the target is scaled to the width that will really be used: with z 2000 and a
// maximum of 1500, 400 becomes 300. Without a document width it comes back unchanged, which also
// avoids dividing by zero.
CGPoint VarkView::clipScrollTarget(CGPoint t, CGSize v, uint32_t z) {
  if (int32_t(_documentSize.width) == 0) return t;
  uint32_t c = Clamp(z, _minZoom, _maxZoom);
  if (c != z && z != 0) {
    t.x *= double(c) / z;
    t.y *= double(c) / z;
  }
  sdk::EdgeInsets inset = scrollView() ? scrollView()->contentInset() : sdk::EdgeInsets{};
  double width = c / _scale;
  double H = _documentSize.height * c / (_documentSize.width * _scale);
  double x = std::max(0.0, std::min(t.x, width - v.width));
  // The vertical range includes the insets, and the top limit is applied last. A page 300 high in
  // a view of 480, with insets of 20 above and 44 below, has a lower limit of -136, and the result
  // is -20.
  double y = std::max(std::min(t.y, H + inset.bottom - v.height), -inset.top);
  return {x, y};
}

// Like clipScrollTarget but for a whole rectangle and without insets. During a pinch the size may
// shrink to the page: a view of 320 by 480 over a page of 200 by 250 gives a width of 200 and a
// height of 300, the view's proportions.
CGRect VarkView::clipBounds(const CGRect& r) {
  const CGSize s = _scaledDocumentSize;
  if (s.width == 0) return {{0, 0}, r.size};
  double w = r.size.width, h = r.size.height;
  if (scrollView() && scrollView()->isZooming() && r.size.width > 0) {
    w = std::min(s.width, r.size.width);
    h = std::max(r.size.height * w / r.size.width, std::min(s.height, r.size.height));
  }
  double x = std::max(0.0, std::min(r.origin.x, std::max(s.width - w, 0.0)));
  double y = std::max(0.0, std::min(r.origin.y, std::max(s.height - h, 0.0)));
  return {{x, y}, {w, h}};
}

void VarkView::zoomTo(uint32_t zoom, CGPoint position, bool animated) {
  CGSize viewportSize = scrollView() ? scrollView()->bounds().size : CGSize{0, 0};
  zoomTo(zoom, position, animated, viewportSize);
}

// z is a paint width and p a position in pixels at that width. Before the document has a width
// there is no scale to compute, so the paint width is just remembered. A running animation is
// cancelled first, so two never drive the scroll view together.
void VarkView::zoomTo(uint32_t z, CGPoint p, bool animated, CGSize v) {
  if (_updatingViewportSize) return;
  const double W = _documentSize.width;
  if (W == 0) {
    _paintWidth = z;
    return;
  }
  if (_currentAnimation) _currentAnimation->cancel();
  sdk::ScrollView* sv = scrollView();
  if (!sv) return;
  double s1 = z / W;
  CGPoint q = {p.x / _scale, p.y / _scale};
  if (animated) {
    CGPoint t = clipScrollTarget(q, v, z);
    // With the scale unchanged, the scroll view's own animated scroll is enough.
    if (s1 != sv->zoomScale()) {
      std::weak_ptr<VarkView> weak = std::static_pointer_cast<VarkView>(shared_from_this());
      _currentAnimation = ScrollViewZoomAnimation::initWithTarget(
          t, z, s1, kZoomAnimationDuration,
          [weak](bool) {
            if (auto view = weak.lock()) view->setNeedsLayout();
          },
          std::static_pointer_cast<VarkView>(shared_from_this()));
    } else {
      sv->setContentOffset(t, true);
    }
  } else {
    // The scale goes first because zooming moves the offset.
    sv->setZoomScale(s1, false);
    sv->setContentOffset(clipScrollTarget(q, v, z), false);
  }
}

void VarkView::moveRect(const CGRect& r, CGSize v, bool doZoom, bool animated) {
  sdk::ScrollView* sv = scrollView();
  if (!sv) return;
  const double s = _scale, z = sv->zoomScale(), W = _documentSize.width;
  const CGPoint o = sv->contentOffset();
  const sdk::EdgeInsets inset = sv->contentInset();
  uint32_t P = _paintWidth;
  double z1 = z;
  if (doZoom) {
    // With doZoom the target is the normal size within the limits: a width of 400 at a normal
    // scale of 2 is 800, cut to 600 if that is the maximum. Otherwise a scroll still coming to
    // rest supplies its paint width, and failing that the current zoom stays.
    double normal = std::max<double>(std::min<double>(W * _normalZoomScale, _maxZoom), _minZoom);
    P = uint32_t(int32_t(normal));
    if (W != 0) z1 = P / W;
  } else if (_targetPaintWidth != 0) {
    P = _targetPaintWidth;
    if (W != 0) z1 = P / W;
  }
  // The middle keeps its place on the screen across the zoom change, within the limits
  // that keep the whole rectangle in view.
  double X = z1 * sdk::CGRectGetMidX(r) - (z * (r.origin.x + r.size.width / 2) - o.x * s);
  X = std::max(X, z * (r.origin.x + r.size.width - v.width));
  X = std::min(X, z * r.origin.x);
  double Y = z1 * sdk::CGRectGetMidY(r) - (z * (r.origin.y + r.size.height / 2) - o.y * s);
  Y = std::max(Y, z * (r.origin.y + r.size.height - v.height) + inset.bottom * s);
  Y = std::min(Y, z * r.origin.y - inset.top * s);
  zoomTo(P, {X, Y}, animated, v);
}

// Moves the offset alone, at the present zoom. The offset is used as given, without
// clipScrollTarget.
void VarkView::animateTo(CGPoint offset, double duration, std::function<void(bool)> completion) {
  if (_currentAnimation) _currentAnimation->cancel();
  sdk::ScrollView* sv = scrollView();
  if (!sv) return;
  _currentAnimation = ScrollViewZoomAnimation::initWithTarget(
      offset, _paintWidth, sv->zoomScale(), duration,
      sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionEaseInEaseOut), std::move(completion),
      std::static_pointer_cast<VarkView>(shared_from_this()));
}

// ---- New pages ----

void VarkView::newPage() {
  // The size and limits are refreshed now, but placing waits for the main queue's next turn, so it
  // runs after the current call has returned.
  updateDocumentSize();
  std::weak_ptr<VarkView> weak = std::static_pointer_cast<VarkView>(shared_from_this());
  sdk::DispatchQueue::main()->async([weak] {
    if (auto view = weak.lock()) view->placeNewPage();
  });
}

void VarkView::placeNewPage() {
  if (sdk::ScrollView* sv = scrollView()) {
    // A nonzero paint width marks a position left by setNewPageScrollPosition. It is used once and
    // cleared, so the next page opens afresh.
    if (_newPagePaintWidth != 0) {
      // The zoom goes first: zooming moves the offset, and the entry must open where it
      // was left.
      if (_documentSize.width > 0) sv->setZoomScale(_newPagePaintWidth / _documentSize.width);
      sv->setContentOffset(_newPageScrollPosition);
      _newPageScrollPosition = {0, 0};
      _newPagePaintWidth = 0;
    } else {
      // A page without a saved position opens at its initial scale with its top just below the
      // inset: an inset of 20 gives an offset of -20.
      sv->setZoomScale(initialZoomScale());
      sv->setContentOffset({0, -sv->contentInset().top});
    }
  }
  std::weak_ptr<VarkView> weak = std::static_pointer_cast<VarkView>(shared_from_this());
  sdk::DispatchQueue::main()->after(kNewPageVisibleAreaDelay, [weak] {
    if (auto view = weak.lock()) view->setDovraVisibleArea();
  });
}

void VarkView::saveCurrentScrollPosition(CGPoint* position, uint32_t* zoom) const {
  // A position still waiting for placeNewPage is the right answer, because the scroll view does
  // not show it yet.
  if (_newPagePaintWidth != 0) {
    *position = _newPageScrollPosition;
    *zoom = _newPagePaintWidth;
    return;
  }
  sdk::ScrollView* sv = scrollView();
  *position = sv ? sv->contentOffset() : CGPoint{0, 0};
  *zoom = _paintWidth;
}

// A zoom of 0 means nothing is waiting, and the position is then ignored.
void VarkView::setNewPageScrollPosition(CGPoint position, uint32_t zoom) {
  _newPageScrollPosition = position;
  _newPagePaintWidth = zoom;
}

// ---- Touch ----

void VarkView::tap(CGPoint p) {
  // The program expects pixels from the page's top: a tap at 100 with an offset of 250 and a scale
  // of 2 is sent as 700. The three calls share one block, so if one throws, the rest are skipped.
  CGPoint o = scrollView() ? scrollView()->contentOffset() : CGPoint{0, 0};
  int32_t x = int32_t((p.x + o.x) * _scale), y = int32_t((p.y + o.y) * _scale);
  withDovraBrowser([&](dovra_ref_t* browser) {
    VMEntry::nativeui_api_NativeUIBrowser_onBeforeTap(x, y, *browser);
    VMEntry::nativeui_api_NativeUIBrowser_onTap(x, y, *browser);
    VMEntry::nativeui_api_NativeUIBrowser_onAfterTap(*browser);
  });
}

void VarkView::doubleTap(CGPoint p) {
  CGPoint o = scrollView() ? scrollView()->contentOffset() : CGPoint{0, 0};
  int32_t x = int32_t((p.x + o.x) * _scale), y = int32_t((p.y + o.y) * _scale);
  withDovraBrowser([&](dovra_ref_t* browser) {
    // The tap is announced and then cancelled before the double tap begins, so the program does
    // not also get it as a single tap.
    VMEntry::nativeui_api_NativeUIBrowser_onBeforeTap(x, y, *browser);
    VMEntry::nativeui_api_NativeUIBrowser_onTapCancelled(*browser);
    VMEntry::nativeui_api_NativeUIBrowser_onBeforeDoubleTap(x, y, *browser);
    VMEntry::nativeui_api_NativeUIBrowser_onDoubleTap(x, y, *browser);
  });
}

void VarkView::longPressed(CGPoint p, CGPoint v) {
  // p is a point in this view and is converted for the program; v goes to the host unchanged. The
  // host is told even if the program's call failed.
  CGPoint d = documentLocationFromView(p);
  withDovraBrowser([&](dovra_ref_t* browser) {
    // The program reports the element under the point through the listener meanwhile.
    VMEntry::nativeui_api_NativeUIBrowser_requestContextMenuInfo(int32_t(d.x), int32_t(d.y), *browser);
  });
  if (auto host = browserView()) host->longPressedAtPoint(v);
}

// ---- Scroll view delegate ----

void VarkView::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  if (auto host = browserView()) {
    host->setNeedsLayout();
    host->browserScrollViewDidScroll(scrollView);
  }
}

void VarkView::scrollViewDidZoom(sdk::ScrollView* scrollView) {
  // Rounding down to whole pixels lets changes of less than a pixel return early, without a new
  // layout. With no document width the frame's width in pixels stands in.
  double w = _documentSize.width == 0 ? frame().size.width * _scale
                                      : std::floor(scrollView->zoomScale() * _documentSize.width);
  if (uint32_t(w) == _paintWidth) return;
  _paintWidth = uint32_t(w);
  // The 1 makes the offset scale with the content.
  updateScaledDocumentSize(1);
  if (auto host = browserView()) host->setNeedsLayout();
}

void VarkView::scrollViewWillBeginDragging(sdk::ScrollView*) {
  if (auto host = browserView()) host->willAnimateContent();
}

// Notes where the scroll will come to rest and at which paint width, for setDovraVisibleArea and
// moveRect to use. The scroll view's own target is read, not changed.
void VarkView::scrollViewWillEndDragging(sdk::ScrollView*, CGPoint, CGPoint* targetContentOffset) {
  CGRect r = clipBounds({*targetContentOffset, bounds().size});
  _scrollTarget = r.origin;
  _targetPaintWidth = _paintWidth;
}

// If the scroll view goes on decelerating, finishedScrolling waits for
// scrollViewDidEndDecelerating, so the host is not told of the end too early.
void VarkView::scrollViewDidEndDragging(sdk::ScrollView*, bool willDecelerate) {
  if (!willDecelerate) finishedScrolling();
}

void VarkView::scrollViewDidEndDecelerating(sdk::ScrollView*) { finishedScrolling(); }

void VarkView::finishedScrolling() {
  // Cleared before the host is asked for layout, so that a visible area sent from then on names no
  // target.
  _scrollTarget = {0, 0};
  _targetPaintWidth = 0;
  if (auto host = browserView()) {
    host->didAnimateContent();
    host->setNeedsLayout();
  }
}

void VarkView::scrollViewDidEndScrollingAnimation(sdk::ScrollView*) {
  // The layout request waits for a later turn of the main queue and holds just the host, so it
  // does not depend on this view still existing.
  std::weak_ptr<VarkViewHost> weak = _browserView;
  sdk::DispatchQueue::main()->after(0, [weak] {
    if (auto host = weak.lock()) host->setNeedsLayout();
  });
}

// The same surface that setContentSize resizes to the scaled document.
sdk::View* VarkView::viewForZoomingInScrollView(sdk::ScrollView*) { return scrollSurface(); }

void VarkView::scrollViewWillBeginZooming(sdk::ScrollView*, sdk::View*) {
  if (auto host = browserView()) host->willAnimateContent();
  _zooming = true;
}

void VarkView::scrollViewDidEndZooming(sdk::ScrollView*, sdk::View*, double) {
  // Cleared before the host lays out again, since the flag is sent with the visible area.
  _zooming = false;
  if (auto host = browserView()) {
    host->didAnimateContent();
    host->setNeedsLayout();
  }
}

// ---- Opening pages ----

int32_t VarkView::requestOriginForReason(int32_t reason) {
  // By PageLoadReason 0 to 12.
  static constexpr int32_t kOrigins[] = {0, 'c', 'r', 0, 'h', 0, 'f', 'f', 'd', 'h', 'e', 'x', 'b'};
  // Reasons outside the table give 0, like those with no letter of their own. Reason 2 gives 'r',
  // which openURLRequestOrigin turns into a reload.
  if (reason < 0 || reason >= int32_t(std::size(kOrigins))) return 0;
  return kOrigins[reason];
}

bool VarkView::openURL(const sdk::URL& url) { return openURLRequestOrigin(url, 'e'); }

bool VarkView::openURLReason(const sdk::URL& url, int32_t reason) {
  return openURLRequestOrigin(url, requestOriginForReason(reason));
}

bool VarkView::openURLRequestOrigin(const sdk::URL& url, int32_t origin) {
  // A missing address opens nothing yet counts as taken, so the caller sees no failure.
  if (url.isNull() || url.absoluteString().empty()) return true;
  sdk::URL sent = zarvo::isInternal(url) ? zarvo::encodeWithZarvoSchemeAndHost(url, "empty") : url;
  // For 'r' the address is not used: the program reloads what it has. False means there was no
  // browser or the program threw; the visible area is reported in either case.
  bool taken = withDovraBrowser([&](dovra_ref_t* browser) {
    if (origin == 'r') {
      VMEntry::nativeui_api_NativeUIBrowser_reload(*browser);
    } else {
      VMEntry::nativeui_api_NativeUIBrowser_openURL(sent.absoluteString(), origin == 'e' || origin == 's', 0, origin,
                                                    *browser);
    }
  });
  setDovraVisibleArea();
  return taken;
}
