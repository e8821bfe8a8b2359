// The desktop window: a GTK 3 window of the screen's size times the zoom that shows what
// the renderer draws of the application's windows, redrawn at the frames where something
// changed. The left mouse button is one finger (down, drag, up); with Alt held it is two
// fingers that pinch: they go down kPinchSpread points either side of the pointer and
// move apart as the pointer moves right (or down) and together as it moves back. The
// wheel scrolls the scroll view under the pointer (Shift: sideways). Keys stand in for what
// the phone's system does: Ctrl+B sends the application to the background and back,
// Ctrl+M sends a memory warning, Ctrl+Left and Ctrl+Right turn the device a quarter
// turn to the left or the right (the interface follows when its controllers allow it).
// While the keyboard is up, other keys type into its responder (sdk/uikit/keyboard.h)
// through GTK's input method: a commit is inserted, the provisional pre-edit text is the
// marked text; BackSpace deletes backward, Return is the Return key, the arrows move the
// caret. Escape, when the keyboard does not take it, is the key command the application
// hands up its responder chain (sdk/uikit/key_commands.h); so are Ctrl+X, Ctrl+C, Ctrl+V and
// Ctrl+A while the keyboard is up (cut, copy, paste and select all in the field being
// edited; elsewhere a live view's page takes them).
//
// The general pasteboard is the desktop's clipboard while the window is open
// (sdk/uikit/pasteboard.h): what the application copies becomes the clipboard's text,
// owned by the window, and what another program copies is fetched when the clipboard's
// owner changes (and once at the start), and again before Ctrl+V pastes, so that a paste
// takes the clipboard's text of that moment.
// The window's own signals are the application's life cycle: the focus leaving the window
// resigns it active and its return makes it active again; iconified or withdrawn (hidden),
// it enters the background, and shown again it comes to the foreground (active when the
// window has the focus).
// Closing the window terminates the application. GLib runs inside our main loop (sdk/uikit/gtk/glib_pump.h).
//
// Live views (sdk/uikit/gtk/live_views.h: web views' pages) are GTK widgets placed in an
// overlay above the picture at their frames on the screen while they are shown; they
// follow moves, resizes, hiding and removal at the end of each turn. Above them a second
// drawing area paints what lies above the topmost one (later views, windows above); it
// takes the pointer only where it paints, so that the pointer reaches a live widget
// where nothing covers it, and the sdk's views elsewhere. A left-button press, drag and
// release on a live widget also reach the application as one finger's touches.
//
// GTK starts with the first window; without a display no window opens.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/event.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkIMContext GtkIMContext;
typedef struct _GtkClipboard GtkClipboard;

namespace sdk {
class Application;
class CALayer;
class Window;
}

namespace sdk::gtk {

class GLibPump;

// A widget's place in the window's pixels.
struct WidgetPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WidgetPlace& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

class GtkDesktopWindow : public DesktopWindow {
 public:
  // Points between the two fingers of an Alt+drag pinch and the pointer, when it starts.
  static constexpr double kPinchSpread = 40;
  // Points a wheel step scrolls.
  static constexpr double kWheelStep = 40;

  // Null, with `error` set, when GTK cannot start (no display).
  static std::unique_ptr<GtkDesktopWindow> open(Application* app, std::string* error);
  ~GtkDesktopWindow() override;

  // The top-level GTK window and the area the picture is painted in.
  GtkWidget* window() const { return window_; }
  GtkWidget* drawingArea() const { return area_; }
  // The area painted above the live views, and whether the widget is placed in the window
  // now (and where, in the window's pixels).
  GtkWidget* upperArea() const { return upper_; }
  bool isPlaced(GtkWidget* widget, WidgetPlace* where = nullptr) const;
  // The input method keys go through while the keyboard is up.
  GtkIMContext* inputMethod() const { return im_; }
  double zoom() const { return zoom_; }
  // Times the picture was painted.
  uint64_t paintCount() const { return paints_; }
  // The desktop's clipboard the general pasteboard stands for.
  GtkClipboard* clipboard() const { return clipboard_; }

 private:
  GtkDesktopWindow(Application* app, double zoom);
  static int onDraw(GtkWidget* widget, void* cairo, void* self);
  static int onButton(GtkWidget* widget, void* event, void* self);
  static int onMotion(GtkWidget* widget, void* event, void* self);
  static int onScroll(GtkWidget* widget, void* event, void* self);
  // The two fingers of a pinch for the pointer at (x, y), in screen points.
  void movePinch(TouchPhase phase, double x, double y);
  static int onDelete(GtkWidget* widget, void* event, void* self);
  // The window's focus (the application's resigning and becoming active) and its
  // iconified or withdrawn state (its background).
  static void onActiveChanged(GtkWidget* widget, void* spec, void* self);
  static int onWindowState(GtkWidget* widget, void* event, void* self);
  static int onKey(GtkWidget* widget, void* event, void* self);
  // A key the keyboard takes; false when it is down or the key is not one of its.
  bool typeKey(void* event);
  // A key no text input took that stands for a key command (Escape), handed to the
  // application; false for any other key.
  bool sendKeyCommand(void* event);
  // Ctrl+X, C, V or A while the keyboard is up; false for any other key.
  bool sendEditKey(void* event);
  // Puts the application's text on the clipboard (none: no text), owned by the window.
  void writeClipboard(const std::optional<std::string>& text);
  // Asks the clipboard for its text; when it comes, the pasteboard takes it and `then` runs.
  void fetchClipboard(std::function<void()> then);
  static void onClipboardOwnerChange(GtkClipboard* clipboard, void* event, void* self);
  static void onCommit(GtkIMContext* im, const char* text, void* self);
  static void onPreeditChanged(GtkIMContext* im, void* self);
  static void onDestroy(GtkWidget* widget, void* self);
  static int onUpperDraw(GtkWidget* widget, void* cairo, void* self);
  static int onChildPosition(GtkWidget* overlay, GtkWidget* child, void* allocation, void* self);
  static int onLiveButton(GtkWidget* widget, void* event, void* self);
  static int onLiveMotion(GtkWidget* widget, void* event, void* self);
  // Places the live views' widgets for this turn; true when something moved.
  bool placeLiveViews();
  void putBack(GtkWidget* widget);
  // Screen points of a pointer event on a live widget.
  CGPoint livePoint(GtkWidget* widget, double x, double y) const;

  struct Placed {
    WidgetPlace where;
    GtkWidget* home = nullptr;
    CGSize size;  // the frame's size in points, the widget's size at home
    std::function<void(double)> setScale;
  };

  Application* app_;
  double zoom_;
  std::shared_ptr<GLibPump> pump_;
  std::shared_ptr<void> redrawObserver_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* upper_ = nullptr;
  std::map<GtkWidget*, Placed> placed_;
  const CALayer* upperLayer_ = nullptr;  // the layer of the topmost placed view
  GtkIMContext* im_ = nullptr;
  GtkClipboard* clipboard_ = nullptr;
  void* clipboardOwner_ = nullptr;  // the GObject that owns the clipboard for the window
  // Lives as long as the window: answers that come later find it gone.
  std::shared_ptr<GtkDesktopWindow*> alive_;
  bool preediting_ = false;  // the input method shows provisional text
  bool fingerDown_ = false;
  bool pinching_ = false;
  CGPoint pinchStart_;  // where the pointer went down, in screen points
  uint64_t paints_ = 0;
  // A paint was asked of GTK and has not come yet.
  bool drawQueued_ = false;
  // The windows when a paint was last asked for: one that comes or goes changes the
  // picture though no window's own content changed.
  std::vector<Window*> paintedWindows_;
};

// Makes ApplicationMain open a GtkDesktopWindow for every launch that is not headless.
void InstallGtkDesktopWindow();

}  // namespace sdk::gtk
