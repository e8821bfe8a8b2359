// VarkTextSelectionView: the transparent overlay that shows and edits a text selection on
// a Vark page. The selection itself is the page's document engine's; the overlay turns
// points between its own and page coordinates, tells the engine where the selection
// starts, ends or moves, and draws the rectangles the engine reports: a translucent fill
// over the selected text (runs on one line merged into one rectangle), a bar at each end
// and a round handle on each bar, the start's above its line and the end's below. A drag
// that begins within 10 points of a marker moves that end (on a tie, the end); any other
// touch falls through to the page. Once the selection settles (a layout that is not part
// of a drag, a zoom or a scroll) the overlay asks its browser view to show the edit menu
// beside it.
//
// The browser view owns the overlay for its whole life and puts it over its scroll view
// only while text is selected. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/graphics/cg_color.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/view.h"

struct _NvxTextSelection;
struct _NvxVector;

namespace sdk {
class PanGestureRecognizer;
}

namespace zarvo {

class VarkBrowserView;

class VarkTextSelectionView : public sdk::View, public sdk::GestureRecognizerDelegate {
 public:
  // One end of the selection: its bar and the square its round handle is drawn in, in
  // the overlay's coordinates.
  struct Marker {
    sdk::CGRect cursor = sdk::CGRectZero;
    sdk::CGRect handle = sdk::CGRectZero;
  };

  // How near (edge distance, points) a touch must come to a marker to be the overlay's.
  static constexpr double kTouchDistance = 10;
  // In document units: a bar's width and a handle's side.
  static constexpr int32_t kCursorWidth = 2;
  static constexpr int32_t kHandleSize = 8;

  static std::shared_ptr<VarkTextSelectionView> initWithFrame(const sdk::CGRect& frame,
                                                              std::weak_ptr<VarkBrowserView> browserView);
  ~VarkTextSelectionView() override;

  const char* className() const override { return "VarkTextSelectionView"; }

  std::shared_ptr<VarkBrowserView> browserView() const { return _browserView.lock(); }
  bool showContextMenu() const { return _showContextMenu; }
  void setShowContextMenu(bool show) { _showContextMenu = show; }

  // Selects the word under the point (browser view coordinates) and lays out at once.
  void setStartPosition(sdk::CGPoint point);
  // Fetches the selection's rectangles and recomputes what is drawn; a fetch that fails
  // leaves the drawing as it was.
  void layoutSubviews() override;
  void drawRect(const sdk::CGRect& rect) override;
  // Nothing (the page takes the touch) farther than kTouchDistance from both markers.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  void handleDrag(sdk::GestureRecognizer* recognizer);
  // Tells that the edit menu hides and forgets what is drawn.
  void clear();

  // The selected text; "" without one.
  std::string selectedText();
  // The box of the drawn rectangles in the root view's coordinates; zero when nothing is
  // drawn or there is no root view.
  sdk::CGRect targetRect();

  // A zoom or scroll of the page begins (the menu goes) or ends (it comes back with the
  // next layout).
  void willAnimateContent();
  void didAnimateContent();
  void didMoveToSuperview() override;

  // False when a colour cannot be made.
  bool prepareColors();

  // What is drawn (for tests and the target rectangle).
  size_t rectangleCount() const { return _rectangleCount; }
  const sdk::CGRect* drawnRectangles() const { return _drawnRectangles; }
  const Marker& start() const { return _start; }
  const Marker& end() const { return _end; }
  bool changingSelectionEnd() const { return _changingSelectionEnd; }
  const std::shared_ptr<sdk::PanGestureRecognizer>& dragRecognizer() const { return _dragRecognizer; }

  // The distance from a point to a rectangle's nearest edges: 0 inside; else the larger
  // of the nearer horizontal and the nearer vertical edge distances.
  static double edgeDistance(sdk::CGPoint p, const sdk::CGRect& r);
  double distanceToMarker(sdk::CGPoint p, const Marker& marker) const;

 private:
  VarkTextSelectionView(const sdk::CGRect& frame, std::weak_ptr<VarkBrowserView> browserView);
  // The layout's work inside the browser view's selection block.
  void layoutWithSelection(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count);

  std::shared_ptr<sdk::PanGestureRecognizer> _dragRecognizer;
  bool _changingSelectionEnd = false;
  _NvxVector* _selectedRectangles = nullptr;
  sdk::CGRect* _drawnRectangles = nullptr;
  size_t _rectangleCount = 0;
  Marker _start, _end;
  sdk::CGColorRef _fillColor = nullptr;
  sdk::CGColorRef _cursorColor = nullptr;
  sdk::CGColorRef _handleColor = nullptr;
  bool _showContextMenu = false;
  std::weak_ptr<VarkBrowserView> _browserView;
};

}  // namespace zarvo
