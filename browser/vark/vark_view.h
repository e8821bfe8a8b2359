// VarkView: the view that shows the Vark page of one Vesk-mode tab. It owns the program's
// browser object of the tab (a registered handle, so the collector keeps it), reaches the
// tab's current document engine through it, keeps the page geometry (document size, paint
// width, zoom limits), converts between points, pixels and document units, and tells the
// program which part of the page is visible.
//
// Units: points are the view's and the scroll view's coordinates; pixels are points times
// `scale`; document units are the page's as the program reports them. The zoom of the page
// is its paint width in pixels everywhere. The scroll view's zoom scale is paint width over
// document width (pixels per document unit), except during a pinch.
//
// The view does not live inside the scroll view: it lies under a scroll view of the same
// frame whose zoomed content view is the gesture surface, and draws only what is visible,
// moved by the scroll view's offset and zoom. Its painting replays the tile renderer's
// tiles into one CALayer per fill, image and text run (vark_view_paint.cc), recycling
// layers whose properties did not change.
//
// Every call into the program goes through withDovraBrowser or withDocument and is skipped
// while the program's browser or its document does not exist. A program call that fails on
// its browser (an exception the program does not catch) ends there: withDovraBrowser logs it
// and answers false, so that no failure of the program's ends the application. Within
// withDocument a failing call raises DovraException into the caller.
//
// Main thread only.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/select/select_window_owner.h"
#include "runtime/vm/dovra.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "vesk/view/pellix_drawing_context.h"

struct NvxBitmapCache;
struct _NvxDocumentLite;
typedef struct _NvxDocumentLite NvxDocumentLite;
struct NvxGraphicsContext;
struct _NvxObjectWrapper;
typedef struct _NvxObjectWrapper NvxObjectWrapper;
class PellixRuntime;
class ScrollViewZoomAnimation;
class VMWrapper;
struct VarkPaintContext;

// What the page view asks of the browser view that owns it.
class VarkViewHost {
 public:
  virtual ~VarkViewHost() = default;
  virtual bool incognito() const = 0;
  // The browser view lays out (and so the page view paints) again.
  virtual void setNeedsLayout() = 0;
  // A drag, pinch or animation of the content starts or ends.
  virtual void willAnimateContent() = 0;
  virtual void didAnimateContent() = 0;
  // The browser view's own delegate hears that the page scrolled.
  virtual void browserScrollViewDidScroll(sdk::ScrollView* scrollView) = 0;
  // A long press at the point (the browser view's coordinates) after the program
  // reported the element under it.
  virtual void longPressedAtPoint(sdk::CGPoint point) = 0;
};

// A highlight list: groups of one count n followed by n rectangles (x, y, width, height)
// in document units; scaledArea holds the same groups at scaledPaintWidth. One allocation
// of 2 * size ints holds both arrays.
struct VarkAreaList {
  int32_t* area = nullptr;
  int32_t* scaledArea = nullptr;
  uint32_t size = 0;
  uint32_t scaledPaintWidth = 0;
};
// Resizes the list to `size` ints (both arrays), scaledPaintWidth 0; false (the list freed
// and cleared) when memory runs out. Size 0 frees it.
bool VarkAreaList_resize(VarkAreaList* list, uint32_t size);
void VarkAreaList_free(VarkAreaList* list);

// One layer made for the page, with what was last set on it.
class VarkLayer {
 public:
  VarkLayer() = default;
  VarkLayer(const VarkLayer&) = delete;
  VarkLayer& operator=(const VarkLayer&) = delete;
  ~VarkLayer() { sdk::CGColorRelease(backgroundColor); }

  std::shared_ptr<sdk::CALayer> calayer;
  // One reference held: the colour cache replaces its entries at random.
  sdk::CGColorRef backgroundColor = nullptr;
  float opacity = 0;
  sdk::CGRect frame = sdk::CGRectZero;  // document units / scale
  sdk::CGRect contentsRect = sdk::CGRectZero;
};

class VarkView : public sdk::View,
                 public sdk::ScrollViewDelegate,
                 public PellixDrawingContextView,
                 public sdk::AlertViewDelegate,
                 public SelectWindowOwner {
 public:
  // The program's browser is made with the listener; null when the runtime cannot start,
  // no drawing context can be had, or the program refuses (nothing is left behind).
  static std::shared_ptr<VarkView> initWithFrame(const sdk::CGRect& frame, std::weak_ptr<VarkViewHost> browserView,
                                                 const std::shared_ptr<VMWrapper>& browserListener);
  ~VarkView() override;

  const char* className() const override { return "VarkView"; }

  // ---- The program's browser and its document ----

  // The VM reference of the program's browser; 0 when there is none.
  dovra_ref_t dovraBrowser() const { return _dovraBrowser.ptr; }
  // Runs the block with the browser's reference when there is one; false when there is none
  // or a program call in the block failed (logged).
  bool withDovraBrowser(const std::function<void(dovra_ref_t* browser)>& block);
  // Runs the block with the current document engine; false when there is none (also when
  // the program's wrapper holds no object). The wrapper's reference is dropped also when
  // the block raises.
  bool withDocument(const std::function<void(NvxDocumentLite* document)>& block);
  // The current document's wrapper with one reference for the caller; null when none.
  NvxObjectWrapper* documentWrapper();
  bool hasDocument();
  bool didHaveDocument() const { return _didHaveDocument; }

  // ---- Geometry ----

  double scale() const { return _scale; }
  uint32_t paintWidth() const { return _paintWidth; }
  void setPaintWidth(uint32_t width) { _paintWidth = width; }
  sdk::CGSize documentSize() const { return _documentSize; }
  sdk::CGSize scaledDocumentSize() const { return _scaledDocumentSize; }
  double normalZoomScale() const { return _normalZoomScale; }
  uint32_t minZoom() const { return _minZoom; }
  uint32_t maxZoom() const { return _maxZoom; }
  // The program's width and height; 0 for values below 1.
  sdk::CGSize dovraDocumentSize();
  void updateDocumentSize();
  void setDocumentSize(sdk::CGSize size);
  // Coalesces: however many calls a turn of the main loop makes, one updateDocumentSize
  // runs on the main queue after them.
  void setNeedsUpdateDocumentSize();

  sdk::CGPoint scaledLocationFromDocument(sdk::CGPoint p, uint32_t paintWidth);
  sdk::CGPoint scaledLocationFromDocument(sdk::CGPoint p) { return scaledLocationFromDocument(p, _paintWidth); }
  sdk::CGPoint documentLocationFromScaled(sdk::CGPoint p, uint32_t paintWidth);
  sdk::CGPoint documentLocationFromScaled(sdk::CGPoint p) { return documentLocationFromScaled(p, _paintWidth); }
  sdk::CGPoint viewLocationFromDocument(sdk::CGPoint p);
  sdk::CGPoint documentLocationFromView(sdk::CGPoint p);
  static sdk::CGRect rescaleRect(const sdk::CGRect& r, const std::function<sdk::CGPoint(sdk::CGPoint)>& map);
  sdk::CGRect viewRectFromDocument(const sdk::CGRect& r);
  sdk::CGRect scaledRectFromDocument(const sdk::CGRect& r);
  sdk::CGRect viewport();

  // ---- Visible area ----

  void setBounds(const sdk::CGRect& bounds) override;
  void setVisibleArea(sdk::CGPoint origin);
  // Tells the program the visible part of the page (nothing while the document has no
  // width).
  void setDovraVisibleArea();

  // ---- Foreground and drawing context ----

  bool foreground() const { return _foreground; }
  void setForeground(bool foreground);
  const std::shared_ptr<PellixDrawingContext>& drawingContext() const { return _drawingContext; }
  void setDrawingContext(std::shared_ptr<PellixDrawingContext> context);
  bool resizeContext(sdk::CGSize size);

  // ---- Scroll view, zoom and scrolling ----

  sdk::ScrollView* scrollView() const { return _scrollView.lock().get(); }
  void setScrollView(const std::shared_ptr<sdk::ScrollView>& scrollView);
  sdk::View* scrollSurface() const { return _scrollSurface.lock().get(); }
  void setScrollSurface(const std::shared_ptr<sdk::View>& surface) { _scrollSurface = surface; }
  void layoutForScrollView(bool changed);
  void updateLayoutForScrollView();
  void updateViewportSize(sdk::CGSize size);

  void setMinZoom(uint32_t minZoom, uint32_t maxZoom);
  void updateZoomLimits();
  void fixZoomScale();
  double initialZoomScale();
  void updateScaledDocumentSize(int keep);
  void setContentSize(sdk::CGSize size, bool keepRelativeOffset);

  void scrollToPixel(sdk::CGPoint pixel, bool animated);
  void scrollToPoint(sdk::CGPoint point, bool animated);
  void scrollToPoint(sdk::CGPoint point, sdk::CGSize viewportSize, bool animated);
  sdk::CGPoint clipScrollTarget(sdk::CGPoint target);
  sdk::CGPoint clipScrollTarget(sdk::CGPoint target, sdk::CGSize viewportSize, uint32_t targetPaintWidth);
  sdk::CGRect clipBounds(const sdk::CGRect& r);
  void zoomTo(uint32_t zoom, sdk::CGPoint position, bool animated);
  void zoomTo(uint32_t zoom, sdk::CGPoint position, bool animated, sdk::CGSize viewportSize);
  // Brings a rectangle (document units) into a viewport of the size (points), at the
  // normal zoom with doZoom: the rectangle's middle keeps its place on the screen as far
  // as keeping the whole rectangle in view allows.
  void moveRect(const sdk::CGRect& rect, sdk::CGSize viewportSize, bool doZoom, bool animated);
  void animateTo(sdk::CGPoint offset, double duration, std::function<void(bool)> completion);
  void finishedScrolling();

  // A new document arrived: its size now, its placement on the next turn.
  void newPage();
  void saveCurrentScrollPosition(sdk::CGPoint* position, uint32_t* zoom) const;
  void setNewPageScrollPosition(sdk::CGPoint position, uint32_t zoom);
  sdk::CGPoint newPageScrollPosition() const { return _newPageScrollPosition; }
  uint32_t newPagePaintWidth() const { return _newPagePaintWidth; }

  sdk::CGPoint scrollTarget() const { return _scrollTarget; }
  void setScrollTarget(sdk::CGPoint target) { _scrollTarget = target; }
  uint32_t targetPaintWidth() const { return _targetPaintWidth; }
  void setTargetPaintWidth(uint32_t width) { _targetPaintWidth = width; }
  bool zooming() const { return _zooming; }
  void setZooming(bool zooming) { _zooming = zooming; }
  const std::shared_ptr<ScrollViewZoomAnimation>& currentAnimation() const { return _currentAnimation; }
  void setCurrentAnimation(std::shared_ptr<ScrollViewZoomAnimation> animation) {
    _currentAnimation = std::move(animation);
  }
  std::shared_ptr<VarkViewHost> browserView() const { return _browserView.lock(); }

  // Taps of the gesture surface, in the view's coordinates.
  void tap(sdk::CGPoint p);
  void doubleTap(sdk::CGPoint p);
  // A long press at p (the view's coordinates) and v (the browser view's): the program
  // is asked what lies under p, then the browser view acts on it.
  void longPressed(sdk::CGPoint p, sdk::CGPoint v);

  // sdk::ScrollViewDelegate
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewDidZoom(sdk::ScrollView* scrollView) override;
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewWillEndDragging(sdk::ScrollView* scrollView, sdk::CGPoint velocity,
                                 sdk::CGPoint* targetContentOffset) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndScrollingAnimation(sdk::ScrollView* scrollView) override;
  sdk::View* viewForZoomingInScrollView(sdk::ScrollView* scrollView) override;
  void scrollViewWillBeginZooming(sdk::ScrollView* scrollView, sdk::View* view) override;
  void scrollViewDidEndZooming(sdk::ScrollView* scrollView, sdk::View* view, double scale) override;

  // ---- Opening pages ----

  // The request origin the program is given for a page-load reason (0 for the others).
  static int32_t requestOriginForReason(int32_t reason);
  // Typed by the user.
  // Each answers whether the program took the load (false: no browser, or the program failed
  // the call; nothing is loading then).
  bool openURL(const sdk::URL& url);
  bool openURLReason(const sdk::URL& url, int32_t reason);
  // Nothing (true) for an empty URL; an internal URL travels wrapped; origin 'r' reloads
  // the current page instead of opening the URL.
  bool openURLRequestOrigin(const sdk::URL& url, int32_t origin);

  // ---- Page commands and dialogs (vark_view_dialogs.cc) ----
  //
  // The page's dialogs are alerts of the browser view with this view as their delegate;
  // their answers go back to the program. Alert tags: an alert whose answer the program
  // does not wait for, and the save-password question.
  static constexpr int64_t kAlertTagSilent = 101;
  static constexpr int64_t kAlertTagSavePassword = 102;
  // Takes a dialog's yes/no result and returns the one to report.
  using DialogHook = std::function<bool(bool result)>;

  // The next page request asks the page server to reset the cookies; the runtime's
  // cache of page objects is emptied.
  static void clearCookiesAndSensitiveData();
  // SelectWindowOwner: the chosen options go to the program (always as a finished choice).
  void selectWindowFinished(bool finished, const std::vector<int64_t>& selection) override;
  // An alert with one OK button; with notify false its dismissal is not reported.
  void showDialogAlertWithTitle(const std::string& title, const std::string& message, bool notify);
  // A text prompt with OK and Cancel; the field's text is reported with either.
  void showDialogPromptWithTitle(const std::string& title, const std::string& message, const std::string& prefilled);
  // No file can be chosen here: the program hears at once that none was (result 0).
  void showFileChooserDialog();
  // Replaces any pending hook; every reported or silent dialog result clears it.
  void setDialogHook(DialogHook hook) { _dialogHook = std::move(hook); }
  bool hasDialogHook() const { return bool(_dialogHook); }
  // Reports the dialog's answer to the program.
  void alertViewClickedButtonAtIndex(sdk::AlertView* alert, int64_t index) override;

  // ---- Painting (vark_view_paint.cc) ----

  void layoutSubviews() override;
  // PellixDrawingContextView: the renderer's tiles arrived, or a paint left work.
  void setNeedsLayout() override { sdk::View::setNeedsLayout(); }
  void setNeedsAdditionalLayout(bool needed) override { _needsAdditionalLayout = needed; }
  bool needsAdditionalLayout() const { return _needsAdditionalLayout; }
  // Whether the last paint filled part of the visible page straight from the page because
  // its tiles were not rendered yet; the renderer asks for a new paint when they are.
  bool paintLeftTilesMissing() const { return _paintLeftTilesMissing; }
  // Reuses a layer of the last pass for the frame (document units), colour, opacity,
  // contents and contents rectangle, or makes one; it becomes the pass's next layer.
  sdk::CALayer* createLayer(const sdk::CGRect& frame, sdk::CGColorRef color, float opacity, sdk::CGImageRef contents,
                            const sdk::CGRect& contentsRect);
  // One pass: begin swaps the layer pools, moves the layers by the scroll view's offset
  // and zoom and makes the recording context over the visible part of the page; end
  // detaches and empties the layers of the last pass that this one did not use (their
  // records stay in the pool).
  void beginLayerPass(VarkPaintContext* paint);
  void endLayerPass();
  // Refreshes the link-candidate and focused-link highlights from the program.
  void repaintOverlay();
  // Paints the part `rect` of the view (points) straight from the page into the context,
  // without tiles, its origin at the context's (0, 0); white without a page.
  void renderInContext(sdk::CGContextRef context, const sdk::CGRect& rect);
  void setFocusRect(const sdk::CGRect& rect);
  const VarkAreaList& focusAreas() const { return _focusAreas; }
  const VarkAreaList& linkCandidateAreas() const { return _linkCandidateAreas; }
  const std::vector<std::shared_ptr<VarkLayer>>& layers() const { return _layers; }
  // The process-wide cache of rendered text runs.
  static NvxBitmapCache* bitmapCache();

 protected:
  VarkView(const sdk::CGRect& frame, std::weak_ptr<VarkViewHost> browserView);

 private:
  friend struct VarkPaintContext;
  bool prepareContext(sdk::CGSize size);
  void paintAreaList(NvxGraphicsContext* context, VarkAreaList* list, uint32_t fill, uint32_t outline);
  void placeNewPage();

  DialogHook _dialogHook;
  dovra_handle_t _dovraBrowser{};
  dovra_t* _dovra = nullptr;  // the VM the handle is registered with
  uint32_t _minZoom = 0, _maxZoom = 0;
  uint32_t _minUnscaledZoom = 0, _maxUnscaledZoom = 0;
  bool _updatingViewportSize = false;
  VarkAreaList _focusAreas, _linkCandidateAreas;
  bool _foreground = false, _didHaveDocument = false, _needsAdditionalLayout = false;
  bool _paintLeftTilesMissing = false;
  bool _requestedDocumentSizeUpdate = false, _scheduledDocumentSizeUpdate = false;
  bool _zooming = false;
  uint32_t _paintWidth = 0;
  std::weak_ptr<sdk::ScrollView> _scrollView;
  std::weak_ptr<sdk::View> _scrollSurface;
  double _normalZoomScale = 1;
  std::shared_ptr<PellixRuntime> _pellix;
  std::shared_ptr<PellixDrawingContext> _drawingContext;
  std::weak_ptr<VarkViewHost> _browserView;
  double _scale = 1;
  std::vector<std::shared_ptr<VarkLayer>> _layers;
  // The last pass's records while a pass takes them, mostly from the front: the pool is
  // the records from _oldHead on, a taken one leaving a null behind. _oldContents holds
  // each slot's contents, so that looking for a record of an image reads one array.
  std::vector<std::shared_ptr<VarkLayer>> _oldLayers;
  std::vector<sdk::CGImageRef> _oldContents;
  // A mark for each image of the pass's first pool, by a hash of its address: an image with
  // no mark has no record to find (records only leave the pool or move within it).
  std::bitset<4096> _poolImages;
  size_t _oldHead = 0;
  uint32_t _newPagePaintWidth = 0, _targetPaintWidth = 0;
  std::shared_ptr<ScrollViewZoomAnimation> _currentAnimation;
  sdk::CGSize _documentSize = {0, 0}, _scaledDocumentSize = {0, 0};
  sdk::CGPoint _newPageScrollPosition = {0, 0}, _scrollTarget = {0, 0};
};
