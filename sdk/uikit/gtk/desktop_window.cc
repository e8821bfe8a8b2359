#include "sdk/uikit/gtk/desktop_window.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtk/gtk.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/gtk/glib_pump.h"
#include "sdk/uikit/gtk/live_views.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/turn_trace.h"
#include "sdk/uikit/turn_trace_format.h"
#include "sdk/uikit/window.h"

namespace sdk::gtk {
namespace {

constexpr double kInvisibleAlpha = 0.01;

// Where the clipboard's owner object keeps the text it offers.
constexpr char kOwnedTextKey[] = "zarvo-pasteboard-text";

// The clipboard asks its owner for the text it offers (the window's owner object).
void GiveClipboardText(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  const char* text = static_cast<const char*>(g_object_get_data(G_OBJECT(owner), kOwnedTextKey));
  gtk_selection_data_set_text(data, text ? text : "", -1);
}

// Whether the view shows on the screen: in a window that shows, it and every view above
// it in the tree visible.
bool Shows(const View* view, Application* app) {
  Window* window = view->window();
  if (!window) return false;
  std::vector<Window*> windows = app->windows();
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) return false;
  for (const View* v = view; v; v = v->superview())
    if (v->isHidden() || v->alpha() < kInvisibleAlpha) return false;
  return true;
}

// Where the view's rectangle is on the screen (the bounding box of its corners).
CGRect ScreenRect(const View* view, const CGRect& rect) {
  CGRect inWindow = view->convertRectToView(rect, nullptr);
  Window* window = view->window();
  CGPoint a = window->convertPointToWindow(inWindow.origin, nullptr);
  CGPoint b = window->convertPointToWindow({CGRectGetMaxX(inWindow), CGRectGetMaxY(inWindow)}, nullptr);
  return CGRectMake(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// The view's place in the order the screen is painted: its window's, then its index among
// its siblings at each level from the root down.
std::vector<size_t> PaintOrder(const View* view, Application* app) {
  std::vector<size_t> order;
  for (const View* v = view; v->superview(); v = v->superview()) {
    std::vector<std::shared_ptr<View>> siblings = v->superview()->subviews();
    for (size_t i = 0; i < siblings.size(); i++)
      if (siblings[i].get() == v) order.insert(order.begin(), i);
  }
  std::vector<Window*> windows = app->windows();
  order.insert(order.begin(), size_t(std::find(windows.begin(), windows.end(), view->window()) - windows.begin()));
  return order;
}

// The pointer reaches the overlay child only in the region (of its pixels): elsewhere it
// goes to what lies below. The overlay keeps each child in a window of its own, which
// must let it through as well.
void TakePointerIn(GtkWidget* child, GtkWidget* overlay, cairo_region_t* region) {
  gtk_widget_input_shape_combine_region(child, region);
  GdkWindow* own = gtk_widget_get_window(child);
  GdkWindow* holder = own ? gdk_window_get_parent(own) : nullptr;
  gpointer owner = nullptr;
  if (holder) gdk_window_get_user_data(holder, &owner);
  if (owner == overlay) gdk_window_input_shape_combine_region(holder, region, 0, 0);
}

}  // namespace

std::unique_ptr<GtkDesktopWindow> GtkDesktopWindow::open(Application* app, std::string* error) {
  if (!app) {
    if (error) *error = "no application";
    return nullptr;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    if (error) *error = "GTK cannot open the display (is DISPLAY set?)";
    return nullptr;
  }
  return std::unique_ptr<GtkDesktopWindow>(new GtkDesktopWindow(app, app->launchOptions().zoom));
}

GtkDesktopWindow::GtkDesktopWindow(Application* app, double zoom)
    : app_(app), zoom_(zoom > 0 ? zoom : 1), pump_(GLibPump::shared()) {
  CGRect screen = Screen::mainScreen()->bounds();
  int width = int(std::lround(screen.size.width * zoom_)), height = int(std::lround(screen.size.height * zoom_));
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Zarvo");
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // Live web views will sit above the picture in the overlay.
  GtkWidget* overlay = gtk_overlay_new();
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, width, height);
  gtk_container_add(GTK_CONTAINER(overlay), area_);
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  overlay_ = overlay;
  // Above the live widgets: transparent, and taking the pointer only where it paints.
  upper_ = gtk_drawing_area_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), upper_);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(onChildPosition), this);
  g_signal_connect(upper_, "draw", G_CALLBACK(onUpperDraw), this);
  for (GtkWidget* area : {area_, upper_}) {
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(area, "button-press-event", G_CALLBACK(onButton), this);
    g_signal_connect(area, "button-release-event", G_CALLBACK(onButton), this);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), this);
  }
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  gtk_widget_show_all(window_);
  {
    cairo_region_t* nothing = cairo_region_create();
    TakePointerIn(upper_, overlay_, nothing);
    cairo_region_destroy(nothing);
  }
  setLiveViewRemovalObserver([this](const LiveView& removed) { putBack(removed.widget); });
  im_ = gtk_im_multicontext_new();
  gtk_im_context_set_client_window(im_, gtk_widget_get_window(window_));
  gtk_im_context_set_use_preedit(im_, TRUE);
  g_signal_connect(im_, "commit", G_CALLBACK(onCommit), this);
  g_signal_connect(im_, "preedit-changed", G_CALLBACK(onPreeditChanged), this);
  gtk_im_context_focus_in(im_);
  // The general pasteboard is the desktop's clipboard from now on: a text the pasteboard
  // holds already (left there at launch) goes to the clipboard, else the clipboard's comes.
  alive_ = std::make_shared<GtkDesktopWindow*>(this);
  clipboardOwner_ = g_object_new(G_TYPE_OBJECT, nullptr);
  clipboard_ = gtk_widget_get_clipboard(window_, GDK_SELECTION_CLIPBOARD);
  g_signal_connect(clipboard_, "owner-change", G_CALLBACK(onClipboardOwnerChange), this);
  Pasteboard::general().setDesktopClipboard(
      [alive = std::weak_ptr<GtkDesktopWindow*>(alive_)](const std::optional<std::string>& text) {
        // GTK belongs to the main thread.
        auto write = [alive, text] {
          if (std::shared_ptr<GtkDesktopWindow*> window = alive.lock()) (*window)->writeClipboard(text);
        };
        if (Thread::isMainThread()) {
          write();
        } else {
          RunLoop::main().perform(write, {kCommonRunLoopModes});
        }
      });
  if (Pasteboard::general().hasStrings()) {
    writeClipboard(Pasteboard::general().string());
  } else {
    fetchClipboard(nullptr);
  }
  // At the end of every turn (after the frame clock marked the windows that changed, and
  // after the pump dispatched GTK's events), a changed window, or a window come or gone,
  // asks GTK for a paint. GTK schedules the paint with GLib, whose sources the pump took
  // earlier in this turn's end: one more turn lets the pump see it, so that the paint
  // follows at once rather than at the next event.
  std::shared_ptr<RunLoopObserver> observer = RunLoop::main().addObserver(
      [this] {
        if (!area_) return;
        bool moved = placeLiveViews();
        std::vector<Window*> windows = app_->windows();
        bool changed = moved || windows != paintedWindows_;
        for (Window* w : windows) changed = changed || w->needsRedraw();
        if (!changed) return;
        paintedWindows_ = std::move(windows);
        gtk_widget_queue_draw(area_);
        gtk_widget_queue_draw(upper_);
        if (drawQueued_) return;
        drawQueued_ = true;
        RunLoop::main().perform([] {}, {kCommonRunLoopModes});
      },
      {kCommonRunLoopModes});
  redrawObserver_ = std::shared_ptr<void>(observer.get(), [observer](void*) { observer->invalidate(); });
  SetDesktopWindowZoom(zoom_);
}

GtkDesktopWindow::~GtkDesktopWindow() {
  SetDesktopWindowZoom(0);
  redrawObserver_.reset();
  Pasteboard::general().setDesktopClipboard(nullptr);
  alive_.reset();
  if (clipboard_) {
    g_signal_handlers_disconnect_by_data(clipboard_, this);
    if (gtk_clipboard_get_owner(clipboard_) == G_OBJECT(clipboardOwner_)) gtk_clipboard_clear(clipboard_);
    clipboard_ = nullptr;
  }
  if (clipboardOwner_) {
    g_object_unref(clipboardOwner_);
    clipboardOwner_ = nullptr;
  }
  setLiveViewRemovalObserver(nullptr);
  while (!placed_.empty()) putBack(placed_.begin()->first);
  if (im_) {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
    im_ = nullptr;
  }
  if (window_) {
    GtkWidget* w = window_;
    g_signal_handlers_disconnect_by_data(w, this);
    if (area_) g_signal_handlers_disconnect_by_data(area_, this);
    if (upper_) g_signal_handlers_disconnect_by_data(upper_, this);
    if (overlay_) g_signal_handlers_disconnect_by_data(overlay_, this);
    window_ = area_ = upper_ = overlay_ = nullptr;
    gtk_widget_destroy(w);
  }
  // What the destruction queued runs before the pump leaves.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  pump_.reset();
}

int GtkDesktopWindow::onDraw(GtkWidget*, void* cairo, void* data) {
  auto* self = static_cast<GtkDesktopWindow*>(data);
  CGImageRef screen = Renderer::createScreenImage(self->zoom_);
  if (!screen) return FALSE;
  cairo_t* cr = static_cast<cairo_t*>(cairo);
  cairo_set_source_surface(cr, CGImageGetCairoSurface(screen), 0, 0);
  cairo_paint(cr);
  CGImageRelease(screen);
  self->paints_++;
  self->drawQueued_ = false;
  TurnTrace::mark(turn_trace_format::kFrame);
  self->didPaint();
  return TRUE;
}

int GtkDesktopWindow::onButton(GtkWidget*, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventButton*>(data);
  if (event->button != 1) return FALSE;
  double x = event->x / self->zoom_, y = event->y / self->zoom_;
  if (event->type == GDK_BUTTON_PRESS && !self->fingerDown_ && !self->pinching_) {
    if (event->state & GDK_MOD1_MASK) {
      self->pinching_ = true;
      self->pinchStart_ = {x, y};
      self->movePinch(TouchPhase::Began, x, y);
    } else {
      self->fingerDown_ = true;
      TurnTrace::mark(turn_trace_format::kTouchDown);
      self->app_->handleTouch(0, TouchPhase::Began, {x, y});
    }
  } else if (event->type == GDK_BUTTON_RELEASE && self->pinching_) {
    self->pinching_ = false;
    self->movePinch(TouchPhase::Ended, x, y);
  } else if (event->type == GDK_BUTTON_RELEASE && self->fingerDown_) {
    self->fingerDown_ = false;
    TurnTrace::mark(turn_trace_format::kTouchUp);
    self->app_->handleTouch(0, TouchPhase::Ended, {x, y});
  }
  return TRUE;
}

void GtkDesktopWindow::movePinch(TouchPhase phase, double x, double y) {
  // The fingers stand either side of where the pointer went down and follow the pointer
  // apart (one with it, the other opposite).
  CGPoint d{x - pinchStart_.x, y - pinchStart_.y};
  app_->handleTouch(0, phase, {pinchStart_.x - kPinchSpread - d.x, pinchStart_.y - d.y});
  app_->handleTouch(1, phase, {pinchStart_.x + kPinchSpread + d.x, pinchStart_.y + d.y});
}

int GtkDesktopWindow::onMotion(GtkWidget*, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventMotion*>(data);
  double x = event->x / self->zoom_, y = event->y / self->zoom_;
  if (self->pinching_) {
    self->movePinch(TouchPhase::Moved, x, y);
    return TRUE;
  }
  if (!self->fingerDown_) return FALSE;
  self->app_->handleTouch(0, TouchPhase::Moved, {x, y});
  return TRUE;
}

int GtkDesktopWindow::onScroll(GtkWidget*, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventScroll*>(data);
  CGPoint step;
  switch (event->direction) {
    case GDK_SCROLL_UP: step = {0, -1}; break;
    case GDK_SCROLL_DOWN: step = {0, 1}; break;
    case GDK_SCROLL_LEFT: step = {-1, 0}; break;
    case GDK_SCROLL_RIGHT: step = {1, 0}; break;
    default: step = {event->delta_x, event->delta_y}; break;
  }
  if (event->state & GDK_SHIFT_MASK) step = {step.y, step.x};
  self->app_->handleScrollWheel({event->x / self->zoom_, event->y / self->zoom_},
                                {step.x * kWheelStep, step.y * kWheelStep});
  return TRUE;
}

int GtkDesktopWindow::onDelete(GtkWidget*, void*, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  // The application decides: it terminates, and ApplicationMain closes the window.
  RunLoop::main().perform([app = self->app_] { app->terminate(); }, {kCommonRunLoopModes});
  return TRUE;
}

void GtkDesktopWindow::onActiveChanged(GtkWidget*, void*, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  // The focus going elsewhere is a resign, not a background: the application stays on
  // screen. In the background the focus changes nothing until the window shows again.
  RunLoop::main().perform(
      [alive = std::weak_ptr<GtkDesktopWindow*>(self->alive_)] {
        std::shared_ptr<GtkDesktopWindow*> window = alive.lock();
        if (!window) return;
        Application* app = (*window)->app_;
        if (app->isTerminated() || app->applicationState() == ApplicationState::Background) return;
        if (gtk_window_is_active(GTK_WINDOW((*window)->window_)))
          app->becomeActive();
        else
          app->resignActive();
      },
      {kCommonRunLoopModes});
}

int GtkDesktopWindow::onWindowState(GtkWidget*, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventWindowState*>(data);
  constexpr int kGone = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
  if (!(event->changed_mask & kGone)) return FALSE;
  // Iconified or hidden, nothing of the application shows: it is in the background.
  RunLoop::main().perform(
      [alive = std::weak_ptr<GtkDesktopWindow*>(self->alive_), gone = (event->new_window_state & kGone) != 0] {
        std::shared_ptr<GtkDesktopWindow*> window = alive.lock();
        if (!window) return;
        Application* app = (*window)->app_;
        if (app->isTerminated()) return;
        if (gone) {
          app->enterBackground();
          return;
        }
        app->enterForeground();
        if (gtk_window_is_active(GTK_WINDOW((*window)->window_))) app->becomeActive();
      },
      {kCommonRunLoopModes});
  return FALSE;
}

int GtkDesktopWindow::onKey(GtkWidget*, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventKey*>(data);
  if (event->type != GDK_KEY_PRESS || !(event->state & GDK_CONTROL_MASK))
    return self->typeKey(event) || self->sendKeyCommand(event);
  Application* app = self->app_;
  std::function<void()> action;
  switch (event->keyval) {
    case GDK_KEY_b:
    case GDK_KEY_B:
      action = [app] {
        if (app->applicationState() == ApplicationState::Background) {
          app->enterForeground();
          app->becomeActive();
        } else {
          app->enterBackground();
        }
      };
      break;
    case GDK_KEY_m:
    case GDK_KEY_M: action = [app] { app->receiveMemoryWarning(); }; break;
    case GDK_KEY_Left:
    case GDK_KEY_Right: {
      // The standing orientations in the order a turn to the left goes through them.
      static constexpr DeviceOrientation kLeftTurns[] = {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft,
                                                         DeviceOrientation::PortraitUpsideDown,
                                                         DeviceOrientation::LandscapeRight};
      int step = event->keyval == GDK_KEY_Left ? 1 : 3;
      action = [app, step] {
        int at = 0;
        for (int i = 0; i < 4; i++)
          if (kLeftTurns[i] == Device::orientation()) at = i;
        Device::setOrientation(kLeftTurns[(at + step) % 4]);
        app->attemptRotationToDeviceOrientation();
      };
      break;
    }
    default: return self->sendEditKey(event) || self->typeKey(event);
  }
  RunLoop::main().perform(std::move(action), {kCommonRunLoopModes});
  return TRUE;
}

bool GtkDesktopWindow::sendEditKey(void* data) {
  auto* event = static_cast<GdkEventKey*>(data);
  // Without a field being edited the keys go on to GTK: a live page takes them itself.
  if (!Keyboard::shared().responder()) return false;
  const char* input = nullptr;
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_x: input = kKeyInputCut; break;
    case GDK_KEY_c: input = kKeyInputCopy; break;
    case GDK_KEY_v: input = kKeyInputPaste; break;
    case GDK_KEY_a: input = kKeyInputSelectAll; break;
    default: return false;
  }
  Application* app = app_;
  std::string key = input;
  if (key == kKeyInputPaste) {
    // What another program copied a moment ago may not have been fetched yet.
    fetchClipboard([app, key] { HandleKeyCommand(app, key); });
  } else {
    RunLoop::main().perform([app, key] { HandleKeyCommand(app, key); }, {kCommonRunLoopModes});
  }
  return true;
}

void GtkDesktopWindow::writeClipboard(const std::optional<std::string>& text) {
  if (!clipboard_) return;
  if (!text) {
    // A picture or other data: the clipboard keeps no text of the application's.
    if (gtk_clipboard_get_owner(clipboard_) == G_OBJECT(clipboardOwner_)) gtk_clipboard_clear(clipboard_);
    return;
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  if (gtk_clipboard_set_with_owner(clipboard_, targets, guint(count), GiveClipboardText, nullptr,
                                   G_OBJECT(clipboardOwner_)))
    g_object_set_data_full(G_OBJECT(clipboardOwner_), kOwnedTextKey, g_strdup(text->c_str()), g_free);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

void GtkDesktopWindow::fetchClipboard(std::function<void()> then) {
  if (!clipboard_) return;
  struct Fetch {
    std::weak_ptr<GtkDesktopWindow*> window;
    std::function<void()> then;
  };
  gtk_clipboard_request_text(
      clipboard_,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::shared_ptr<Fetch> fetch(static_cast<Fetch*>(data));
        std::optional<std::string> got;
        if (text) got = text;
        RunLoop::main().perform(
            [fetch, got] {
              if (fetch->window.expired()) return;
              Pasteboard::general().takeDesktopText(got);
              if (fetch->then) fetch->then();
            },
            {kCommonRunLoopModes});
      },
      new Fetch{alive_, std::move(then)});
}

void GtkDesktopWindow::onClipboardOwnerChange(GtkClipboard* clipboard, void*, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  // The window's own text needs no fetching.
  if (gtk_clipboard_get_owner(clipboard) == G_OBJECT(self->clipboardOwner_)) return;
  self->fetchClipboard(nullptr);
}

bool GtkDesktopWindow::typeKey(void* data) {
  auto* event = static_cast<GdkEventKey*>(data);
  if (!Keyboard::shared().responder()) return false;
  // The input method sees every key first (it may be composing).
  if (gtk_im_context_filter_keypress(im_, event)) return true;
  if (event->type != GDK_KEY_PRESS) return false;
  std::function<void()> action;
  switch (event->keyval) {
    case GDK_KEY_BackSpace: action = [] { Keyboard::shared().deleteBackward(); }; break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: action = [] { Keyboard::shared().typeText("\n"); }; break;
    case GDK_KEY_Left: action = [] { Keyboard::shared().moveCaret(TextLayoutDirection::Left); }; break;
    case GDK_KEY_Right: action = [] { Keyboard::shared().moveCaret(TextLayoutDirection::Right); }; break;
    case GDK_KEY_Up: action = [] { Keyboard::shared().moveCaret(TextLayoutDirection::Up); }; break;
    case GDK_KEY_Down: action = [] { Keyboard::shared().moveCaret(TextLayoutDirection::Down); }; break;
    default: return false;
  }
  RunLoop::main().perform(std::move(action), {kCommonRunLoopModes});
  return true;
}

bool GtkDesktopWindow::sendKeyCommand(void* data) {
  auto* event = static_cast<GdkEventKey*>(data);
  if (event->type != GDK_KEY_PRESS || event->keyval != GDK_KEY_Escape) return false;
  RunLoop::main().perform([app = app_] { HandleKeyCommand(app, kKeyInputEscape); }, {kCommonRunLoopModes});
  return true;
}

void GtkDesktopWindow::onCommit(GtkIMContext*, const char* text, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  self->preediting_ = false;
  RunLoop::main().perform([text = std::string(text)] { Keyboard::shared().commitText(text); }, {kCommonRunLoopModes});
}

void GtkDesktopWindow::onPreeditChanged(GtkIMContext* im, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  char* text = nullptr;
  int cursor = 0;  // in characters
  gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
  std::string preedit = text ? text : "";
  g_free(text);
  // An input method that ends composing with an empty pre-edit takes the marked text
  // away; one that never showed any leaves the selection alone.
  if (preedit.empty() && !self->preediting_) return;
  self->preediting_ = !preedit.empty();
  // The caret counts UTF-16 units.
  int64_t units = 0;
  const char* end =
      g_utf8_offset_to_pointer(preedit.c_str(), std::min<long>(cursor, g_utf8_strlen(preedit.c_str(), -1)));
  for (const char* p = preedit.c_str(); p < end; p = g_utf8_next_char(p)) units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  RunLoop::main().perform([preedit, units] { Keyboard::shared().setMarkedText(preedit, units); },
                          {kCommonRunLoopModes});
}

void GtkDesktopWindow::onDestroy(GtkWidget*, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  // The live widgets go home before the window takes them down with it.
  while (!self->placed_.empty()) self->putBack(self->placed_.begin()->first);
  self->window_ = self->area_ = self->upper_ = self->overlay_ = nullptr;
}

bool GtkDesktopWindow::isPlaced(GtkWidget* widget, WidgetPlace* where) const {
  auto it = placed_.find(widget);
  if (it == placed_.end()) return false;
  if (where) *where = it->second.where;
  return true;
}

bool GtkDesktopWindow::placeLiveViews() {
  if (!overlay_) return false;
  bool moved = false;
  const View* topmost = nullptr;
  std::vector<size_t> topmostOrder;
  std::vector<GtkWidget*> shown;
  for (const LiveView& live : liveViews()) {
    if (!live.widget || !live.view || !Shows(live.view, app_)) continue;
    CGRect frame = live.frame ? live.frame() : live.view->bounds();
    if (frame.size.width <= 0 || frame.size.height <= 0) continue;
    CGRect screen = ScreenRect(live.view, frame);
    WidgetPlace where;
    where.x = int(std::lround(screen.origin.x * zoom_));
    where.y = int(std::lround(screen.origin.y * zoom_));
    where.width = std::max(1, int(std::lround(CGRectGetMaxX(screen) * zoom_)) - where.x);
    where.height = std::max(1, int(std::lround(CGRectGetMaxY(screen) * zoom_)) - where.y);
    shown.push_back(live.widget);
    auto it = placed_.find(live.widget);
    if (it == placed_.end()) {
      // From its home into the overlay, below the upper area.
      g_object_ref(live.widget);
      if (GtkWidget* parent = gtk_widget_get_parent(live.widget))
        gtk_container_remove(GTK_CONTAINER(parent), live.widget);
      placed_[live.widget] = {where, live.home, frame.size, live.setScale};
      if (live.setScale) live.setScale(zoom_);
      gtk_widget_set_size_request(live.widget, -1, -1);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), live.widget);
      gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), upper_, -1);
      gtk_widget_show(live.widget);
      g_signal_connect(live.widget, "button-press-event", G_CALLBACK(onLiveButton), this);
      g_signal_connect(live.widget, "button-release-event", G_CALLBACK(onLiveButton), this);
      g_signal_connect(live.widget, "motion-notify-event", G_CALLBACK(onLiveMotion), this);
      g_object_unref(live.widget);
      moved = true;
    } else if (!(it->second.where == where) || it->second.size != frame.size) {
      it->second.where = where;
      it->second.size = frame.size;
      gtk_widget_queue_resize(live.widget);
      moved = true;
    }
    std::vector<size_t> order = PaintOrder(live.view, app_);
    if (!topmost || order > topmostOrder) {
      topmost = live.view;
      topmostOrder = std::move(order);
    }
  }
  std::vector<GtkWidget*> gone;
  for (const auto& [widget, place] : placed_)
    if (std::find(shown.begin(), shown.end(), widget) == shown.end()) gone.push_back(widget);
  for (GtkWidget* widget : gone) putBack(widget);
  const CALayer* layer = topmost ? topmost->layer().get() : nullptr;
  if (layer != upperLayer_) {
    upperLayer_ = layer;
    moved = true;
  }
  return moved || !gone.empty();
}

void GtkDesktopWindow::putBack(GtkWidget* widget) {
  auto it = placed_.find(widget);
  if (it == placed_.end()) return;
  Placed placed = it->second;
  placed_.erase(it);
  g_signal_handlers_disconnect_by_data(widget, this);
  g_object_ref(widget);
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
  if (placed.home) {
    gtk_widget_set_size_request(widget, std::max(1, int(std::lround(placed.size.width))),
                                std::max(1, int(std::lround(placed.size.height))));
    gtk_container_add(GTK_CONTAINER(placed.home), widget);
    gtk_widget_show(widget);
  }
  if (placed.setScale) placed.setScale(1);
  g_object_unref(widget);
}

int GtkDesktopWindow::onChildPosition(GtkWidget*, GtkWidget* child, void* allocation, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto it = self->placed_.find(child);
  if (it == self->placed_.end()) return FALSE;  // the upper area fills the window
  auto* a = static_cast<GtkAllocation*>(allocation);
  a->x = it->second.where.x;
  a->y = it->second.where.y;
  a->width = it->second.where.width;
  a->height = it->second.where.height;
  return TRUE;
}

int GtkDesktopWindow::onUpperDraw(GtkWidget* widget, void* cairo, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  cairo_region_t* taken = nullptr;
  if (self->upperLayer_) {
    CGImageRef above = Renderer::createScreenImageAbove(self->upperLayer_, self->zoom_);
    if (above) {
      cairo_surface_t* surface = CGImageGetCairoSurface(above);
      cairo_t* cr = static_cast<cairo_t*>(cairo);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_paint(cr);
      // The pointer goes to what is painted here, and through elsewhere.
      taken = gdk_cairo_region_create_from_surface(surface);
      CGImageRelease(above);
    }
  }
  if (!taken) taken = cairo_region_create();
  TakePointerIn(widget, self->overlay_, taken);
  cairo_region_destroy(taken);
  return TRUE;
}

CGPoint GtkDesktopWindow::livePoint(GtkWidget* widget, double x, double y) const {
  auto it = placed_.find(widget);
  if (it == placed_.end()) return {x / zoom_, y / zoom_};
  return {(it->second.where.x + x) / zoom_, (it->second.where.y + y) / zoom_};
}

int GtkDesktopWindow::onLiveButton(GtkWidget* widget, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventButton*>(data);
  if (event->button != 1 || self->pinching_) return FALSE;
  CGPoint at = self->livePoint(widget, event->x, event->y);
  // The page has the event; the application sees it too, as a finger.
  if (event->type == GDK_BUTTON_PRESS && !self->fingerDown_) {
    self->fingerDown_ = true;
    TurnTrace::mark(turn_trace_format::kTouchDown);
    self->app_->handleTouch(0, TouchPhase::Began, at);
  } else if (event->type == GDK_BUTTON_RELEASE && self->fingerDown_) {
    self->fingerDown_ = false;
    TurnTrace::mark(turn_trace_format::kTouchUp);
    const bool taken = self->app_->isTouchTakenFromView(0);
    self->app_->handleTouch(0, TouchPhase::Ended, at);
    if (taken) {
      // The application took the press from the page (a long press that opened the
      // element's menu): it must not end as a click there. The page gets its release
      // outside the view, where a release activates nothing.
      const double dx = -1 - event->x, dy = -1 - event->y;
      event->x += dx;
      event->y += dy;
      event->x_root += dx;
      event->y_root += dy;
    }
  }
  return FALSE;
}

int GtkDesktopWindow::onLiveMotion(GtkWidget* widget, void* data, void* selfData) {
  auto* self = static_cast<GtkDesktopWindow*>(selfData);
  auto* event = static_cast<GdkEventMotion*>(data);
  if (self->fingerDown_ && (event->state & GDK_BUTTON1_MASK)) {
    self->app_->handleTouch(0, TouchPhase::Moved, self->livePoint(widget, event->x, event->y));
    // Once the application has taken the press, the page no longer follows it (it would
    // select text or drag the link under the menu).
    if (self->app_->isTouchTakenFromView(0)) return TRUE;
  }
  return FALSE;
}

void InstallGtkDesktopWindow() {
  SetDesktopWindowFactory([](Application* app, std::string* error) -> std::unique_ptr<DesktopWindow> {
    return GtkDesktopWindow::open(app, error);
  });
}

}  // namespace sdk::gtk
