// The desktop window on a real X server: it opens, paints the same picture as the
// screenshot renderer, turns the left button into a finger (two with Alt), the wheel into
// scrolling, and closes on request.
// When no display is set the test starts its own Xvfb, so it always runs.
#include "sdk/uikit/gtk/desktop_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/gtk/testing/small_screen.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/window.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace sdk::gtk {
namespace {

using sdk_test::SmallScreen;

void StartXServer() {
  sdk_test::StartXServer();
  // GTK's own input method, whatever the machine's settings say.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
}

// The desktop window a launch of the application opens; null, with the error, when none.
std::unique_ptr<DesktopWindow> OpenDesktopWindow(Application* app, std::string* error) {
  InstallGtkDesktopWindow();
  std::unique_ptr<DesktopWindow> opened = GetDesktopWindowFactory()(app, error);
  SetDesktopWindowFactory(nullptr);
  return opened;
}

class TouchRecorder : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet& touches, Event*) override { record("began", touches); }
  void touchesMoved(const TouchSet& touches, Event*) override { record("moved", touches); }
  void touchesEnded(const TouchSet& touches, Event*) override { record("ended", touches); }
  std::vector<std::string> calls;

 private:
  void record(const char* phase, const TouchSet& touches) {
    CGPoint p = touches[0]->locationInView(this);
    calls.push_back(std::string(phase) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
};

class ZoomDelegate : public ScrollViewDelegate {
 public:
  View* viewForZoomingInScrollView(ScrollView*) override { return page; }
  void scrollViewDidEndZooming(ScrollView*, View*, double) override { ended++; }
  View* page = nullptr;
  int ended = 0;
};

// Runs the main loop (real time) until the condition holds or five seconds pass.
template <typename Condition>
bool RunUntil(Condition condition) {
  double limit = Clock::now() + 5;
  while (!condition() && Clock::now() < limit) RunLoop::main().runUntil(Clock::now() + 0.02);
  return condition();
}

// A pointer event on the widget's window, filled in by `fill` and handed to GTK.
template <typename Fill>
void Point(GtkWidget* widget, GdkEventType type, Fill fill) {
  GdkEvent* event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  fill(event);
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void Click(GtkWidget* widget, GdkEventType type, double x, double y, guint state = 0) {
  Point(widget, type, [&](GdkEvent* e) {
    e->button.button = 1;
    e->button.x = x;
    e->button.y = y;
    e->button.state = state;
    e->button.time = GDK_CURRENT_TIME;
  });
}

void Drag(GtkWidget* widget, double x, double y, guint state) {
  Point(widget, GDK_MOTION_NOTIFY, [&](GdkEvent* e) {
    e->motion.x = x;
    e->motion.y = y;
    e->motion.state = state | GDK_BUTTON1_MASK;
    e->motion.time = GDK_CURRENT_TIME;
  });
}

void Wheel(GtkWidget* widget, GdkScrollDirection direction, double x, double y) {
  Point(widget, GDK_SCROLL, [&](GdkEvent* e) {
    e->scroll.direction = direction;
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.time = GDK_CURRENT_TIME;
  });
}

// The key pressed (or released) on the window, with Ctrl unless other modifiers are given.
void Key(GtkWidget* window, guint keyval, guint state = GDK_CONTROL_MASK, GdkEventType type = GDK_KEY_PRESS) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(window)), keyval, &keys,
                                        &count) &&
      count > 0)
    event->key.hardware_keycode = guint16(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(window))));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST(GtkDesktopWindowTest, ShowsTheRenderedScreenTurnsTheMouseIntoTouchesAndClosesOnRequest) {
  StartXServer();
  LaunchOptions options = SmallScreen(160, 120);
  options.zoom = 2;
  {
    Application app(nullptr, options);
    auto window = std::make_shared<Window>(CGRectMake(0, 0, 160, 120));
    window->setBackgroundColor(Color::whiteColor());
    auto box = std::make_shared<TouchRecorder>(CGRectMake(20, 30, 60, 40));
    box->setBackgroundColor(Color::redColor());
    window->addSubview(box);
    // Below the box: a scroll view with a page that zooms.
    auto scroll = std::make_shared<ScrollView>(CGRectMake(0, 75, 160, 45));
    auto page = std::make_shared<View>(CGRectMake(0, 0, 160, 400));
    scroll->addSubview(page);
    scroll->setContentSize({160, 400});
    auto zoomer = std::make_shared<ZoomDelegate>();
    zoomer->page = page.get();
    scroll->setDelegate(zoomer);
    scroll->setMaximumZoomScale(3);
    window->addSubview(scroll);
    window->makeKeyAndVisible();

    std::string error;
    std::unique_ptr<DesktopWindow> opened = OpenDesktopWindow(&app, &error);
    ASSERT_TRUE(opened) << error;
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    ASSERT_TRUE(RunUntil([&] { return desktop->paintCount() > 0; })) << "never painted";

    // The X server's pixels are the renderer's picture at the zoom.
    GdkPixbuf* shown = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      if (shown) g_object_unref(shown);
      shown = gdk_pixbuf_get_from_window(gtk_widget_get_window(desktop->drawingArea()), 0, 0, 320, 240);
      if (!shown) return false;
      const guchar* p = gdk_pixbuf_get_pixels(shown) + 100 * gdk_pixbuf_get_rowstride(shown) + 100 * 3;
      return p[0] == 255 && p[1] == 0;
    })) << "the picture never reached the screen";
    CGImageRef expected = Renderer::createScreenImage(2);
    auto picture = Image::imageWithCGImage(expected);
    CGImageRelease(expected);
    int channels = gdk_pixbuf_get_n_channels(shown), stride = gdk_pixbuf_get_rowstride(shown);
    int differing = 0;
    for (int y = 0; y < 240; y += 3) {
      for (int x = 0; x < 320; x += 3) {
        const guchar* p = gdk_pixbuf_get_pixels(shown) + y * stride + x * channels;
        uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (rgb != (sdk_test::pixelAt(picture.get(), x, y) & 0xFFFFFF)) differing++;
      }
    }
    g_object_unref(shown);
    EXPECT_EQ(differing, 0);

    // The left button is one finger, in screen points (the window is zoomed twice).
    Click(desktop->drawingArea(), GDK_BUTTON_PRESS, 2 * 30, 2 * 40);
    Click(desktop->drawingArea(), GDK_BUTTON_RELEASE, 2 * 35, 2 * 45);
    EXPECT_EQ(box->calls, (std::vector<std::string>{"began 10,10", "ended 15,15"}));

    // A wheel step scrolls the view under the pointer; Alt and the button pinch it.
    Wheel(desktop->drawingArea(), GDK_SCROLL_DOWN, 2 * 80, 2 * 100);
    EXPECT_EQ(scroll->contentOffset().y, GtkDesktopWindow::kWheelStep);
    Click(desktop->drawingArea(), GDK_BUTTON_PRESS, 2 * 80, 2 * 100, GDK_MOD1_MASK);
    for (int dx = 2; dx <= 30; dx += 2) Drag(desktop->drawingArea(), 2 * (80 + dx), 2 * 100, GDK_MOD1_MASK);
    Click(desktop->drawingArea(), GDK_BUTTON_RELEASE, 2 * 110, 2 * 100, GDK_MOD1_MASK);
    // The fingers went from 80 to 140 points apart; the zoom counts from where the pinch
    // began (92 points).
    EXPECT_NEAR(scroll->zoomScale(), 140.0 / 92, 1e-9);
    EXPECT_EQ(zoomer->ended, 1);
    EXPECT_THAT(box->calls, ::testing::SizeIs(2)) << "the box saw none of it";

    // Keys for what the phone's system does.
    int warnings = 0;
    NotificationCenter::defaultCenter().addObserver(&warnings, kApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                    [&](const Notification&) { warnings++; });
    app.launch();
    Key(desktop->window(), GDK_KEY_m);
    Key(desktop->window(), GDK_KEY_b);
    EXPECT_TRUE(RunUntil([&] { return warnings == 1 && app.applicationState() == ApplicationState::Background; }));
    Key(desktop->window(), GDK_KEY_b);
    EXPECT_TRUE(RunUntil([&] { return app.applicationState() == ApplicationState::Active; }));
    Key(desktop->window(), GDK_KEY_Left);
    EXPECT_TRUE(RunUntil([&] { return Device::orientation() == DeviceOrientation::LandscapeLeft; }));
    Key(desktop->window(), GDK_KEY_Right);
    Key(desktop->window(), GDK_KEY_Right);
    EXPECT_TRUE(RunUntil([&] { return Device::orientation() == DeviceOrientation::LandscapeRight; }));
    NotificationCenter::defaultCenter().removeObserver(&warnings);

    // Closing the window terminates the application.
    gtk_window_close(GTK_WINDOW(desktop->window()));
    EXPECT_TRUE(RunUntil([&] { return app.isTerminated(); }));
    opened.reset();
    window->setHidden(true);
  }
  Device::reset();
}

// A key pressed and released without modifiers.
void Type(GtkWidget* window, guint keyval) {
  Key(window, keyval, 0);
  Key(window, keyval, 0, GDK_KEY_RELEASE);
}

class FieldLog : public TextFieldDelegate {
 public:
  bool textFieldShouldReturn(TextField* field) override {
    returns.push_back(field->text());
    return false;
  }
  std::vector<std::string> returns;
};

TEST(GtkDesktopWindowTest, KeysAndInputMethodCommitsTypeIntoTheFocusedField) {
  StartXServer();
  LaunchOptions options;
  options.screenSize = {320, 480};
  options.screenScale = 1;
  {
    Application app(nullptr, options);
    auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 480));
    auto field = std::make_shared<TextField>(CGRectMake(10, 10, 300, 30));
    auto log = std::make_shared<FieldLog>();
    field->setDelegate(log);
    window->addSubview(field);
    window->makeKeyAndVisible();
    app.launch();

    std::string error;
    std::unique_ptr<DesktopWindow> opened = OpenDesktopWindow(&app, &error);
    ASSERT_TRUE(opened) << error;
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    GtkWidget* gtkWindow = desktop->window();

    // Without a field being edited the keys type nothing.
    Type(gtkWindow, GDK_KEY_x);
    RunLoop::main().runUntil(Clock::now() + 0.05);
    EXPECT_EQ(field->text(), "");

    ASSERT_TRUE(field->becomeFirstResponder());
    for (guint key : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c}) Type(gtkWindow, key);
    Type(gtkWindow, GDK_KEY_BackSpace);
    EXPECT_TRUE(RunUntil([&] { return field->text() == "ab"; })) << field->text();

    // The caret moves with the arrows; what is typed goes in at the caret.
    Type(gtkWindow, GDK_KEY_Left);
    Type(gtkWindow, GDK_KEY_d);
    EXPECT_TRUE(RunUntil([&] { return field->text() == "adb"; })) << field->text();
    Type(gtkWindow, GDK_KEY_Right);

    // A dead key composes with the next one.
    Type(gtkWindow, GDK_KEY_dead_acute);
    Type(gtkWindow, GDK_KEY_e);
    EXPECT_TRUE(RunUntil([&] { return field->text() == "adb\u00e9"; })) << field->text();

    // Unicode entry shows its digits as marked text until it is committed.
    Key(gtkWindow, GDK_KEY_U, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    Key(gtkWindow, GDK_KEY_U, GDK_CONTROL_MASK | GDK_SHIFT_MASK, GDK_KEY_RELEASE);
    Key(gtkWindow, GDK_KEY_Shift_L, GDK_CONTROL_MASK | GDK_SHIFT_MASK, GDK_KEY_RELEASE);
    Key(gtkWindow, GDK_KEY_Control_L, GDK_CONTROL_MASK, GDK_KEY_RELEASE);
    for (guint key : {GDK_KEY_2, GDK_KEY_6, GDK_KEY_0, GDK_KEY_3}) Type(gtkWindow, key);
    EXPECT_TRUE(RunUntil([&] { return field->markedTextRange().has_value(); }));
    Type(gtkWindow, GDK_KEY_space);
    EXPECT_TRUE(RunUntil([&] { return field->text() == "adb\u00e9\u2603"; })) << field->text();
    EXPECT_FALSE(field->markedTextRange());

    // An input method's commit goes in whole, replacing the selection.
    field->setSelectedTextRange({0, 3});
    g_signal_emit_by_name(desktop->inputMethod(), "commit", "\u65e5\u672c");
    EXPECT_TRUE(RunUntil([&] { return field->text() == "\u65e5\u672c\u00e9\u2603"; })) << field->text();

    // Return asks the delegate.
    Type(gtkWindow, GDK_KEY_Return);
    EXPECT_TRUE(RunUntil([&] { return log->returns.size() == 1; }));
    EXPECT_EQ(field->text(), "\u65e5\u672c\u00e9\u2603");

    opened.reset();
    field->resignFirstResponder();
    window->setHidden(true);
  }
}

// A view that opens an alert when tapped.
class AlertOnTap : public View {
 public:
  using View::View;
  void touchesEnded(const TouchSet&, Event*) override {
    alert = std::make_shared<AlertView>("Hello", "Tapped.", std::weak_ptr<AlertViewDelegate>(), "Close",
                                        std::vector<std::string>{});
    alert->show();
  }
  std::shared_ptr<AlertView> alert;
};

// The window's pixels as the X server holds them, every other pixel.
std::vector<uint32_t> Shown(GtkDesktopWindow* desktop, int width, int height) {
  std::vector<uint32_t> pixels;
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(gtk_widget_get_window(desktop->drawingArea()), 0, 0, width, height);
  if (!shown) return pixels;
  int channels = gdk_pixbuf_get_n_channels(shown), stride = gdk_pixbuf_get_rowstride(shown);
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      const guchar* p = gdk_pixbuf_get_pixels(shown) + y * stride + x * channels;
      pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
  }
  g_object_unref(shown);
  return pixels;
}

// A click the X server delivers, as a person's: sent through the server's test extension
// on a connection of its own, it reaches the window through the display's connection and
// the main loop, not by a call into GTK. `at` is in the window's pixels.
void ServerClick(GtkDesktopWindow* desktop, CGPoint at) {
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(desktop->drawingArea()), &originX, &originY);
  Display* display = XOpenDisplay(std::getenv("DISPLAY"));
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, originX + int(at.x), originY + int(at.y), CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
}

// The main loop runs for `seconds` with nothing else happening: it sleeps until something
// wakes it, as it does between a person's actions.
void RunWithoutInput(double seconds) { RunLoop::main().runUntil(Clock::now() + seconds); }

TEST(GtkDesktopWindowTest, ATapThatChangesTheScreenIsShownWithoutFurtherInput) {
  StartXServer();
  LaunchOptions options = SmallScreen(200, 160);
  {
    Application app(nullptr, options);
    auto window = std::make_shared<Window>(CGRectMake(0, 0, 200, 160));
    window->setBackgroundColor(Color::whiteColor());
    auto target = std::make_shared<AlertOnTap>(CGRectMake(0, 0, 200, 160));
    window->addSubview(target);
    window->makeKeyAndVisible();

    std::string error;
    std::unique_ptr<DesktopWindow> opened = OpenDesktopWindow(&app, &error);
    ASSERT_TRUE(opened) << error;
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    std::vector<uint32_t> before;
    ASSERT_TRUE(RunUntil([&] {
      before = Shown(desktop, 200, 160);
      return !before.empty() && before[0] == 0xFFFFFF;
    })) << "the window never showed the screen";

    ServerClick(desktop, {100, 80});
    RunWithoutInput(1);
    ASSERT_TRUE(target->alert && target->alert->isVisible()) << "the tap did not reach the view";
    std::vector<uint32_t> withAlert = Shown(desktop, 200, 160);
    EXPECT_NE(withAlert, before) << "the alert is not shown until something else happens";

    CGRect close = target->alert->screenFrameOfButtonAtIndex(0);
    ASSERT_FALSE(CGRectIsNull(close));
    ServerClick(desktop, {CGRectGetMidX(close), CGRectGetMidY(close)});
    RunWithoutInput(1);
    EXPECT_FALSE(target->alert->isVisible()) << "the tap on Close did not close the alert";
    EXPECT_EQ(Shown(desktop, 200, 160), before) << "the closed alert is still shown";

    gtk_window_close(GTK_WINDOW(desktop->window()));
    EXPECT_TRUE(RunUntil([&] { return app.isTerminated(); }));
    opened.reset();
    window->setHidden(true);
  }
  Device::reset();
}

// Another program on the X server, on a connection of its own: it takes the clipboard
// with a text and answers requests for it, and asks the clipboard's owner for its text.
class OtherProgram {
 public:
  OtherProgram() : display_(XOpenDisplay(std::getenv("DISPLAY"))) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    into_ = XInternAtom(display_, "PASTED_HERE", False);
  }
  ~OtherProgram() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool connected() const { return display_ != nullptr; }

  void copy(const std::string& text) {
    text_ = text;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XFlush(display_);
  }
  // Asks for the clipboard's text; serve() takes the answer into `pasted`.
  void paste() {
    pasted.reset();
    XConvertSelection(display_, clipboard_, utf8_, into_, window_, CurrentTime);
    XFlush(display_);
  }
  // Handles what the server sent: requests for the copied text, answers to paste().
  void serve() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionRequest) answer(event.xselectionrequest);
      if (event.type == SelectionNotify && event.xselection.requestor == window_) take(event.xselection);
    }
  }

  std::optional<std::string> pasted;  // "" when the owner gave no text

 private:
  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    Atom property = request.property != None ? request.property : request.target;
    if (request.target == utf8_ || request.target == XA_STRING) {
      XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
      reply.property = property;
    } else if (request.target == targets_) {
      Atom offered[] = {targets_, utf8_, XA_STRING};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
      reply.property = property;
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }
  void take(const XSelectionEvent& notice) {
    pasted = "";
    if (notice.property == None) return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, notice.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      pasted = std::string(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
  }

  Display* display_;
  ::Window window_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0, into_ = 0;
  std::string text_;
};

// Runs the main loop (real time) until the condition holds, for at most half a minute.
template <typename Condition>
bool RunUntilSoon(Condition condition) {
  double limit = Clock::now() + 30;
  while (!condition() && Clock::now() < limit) RunLoop::main().runUntil(Clock::now() + 0.02);
  return condition();
}

TEST(GtkDesktopWindowTest, ThePasteboardIsTheDesktopsClipboardAndCtrlKeysEditTheField) {
  StartXServer();
  LaunchOptions options;
  options.screenSize = {320, 480};
  options.screenScale = 1;
  {
    Application app(nullptr, options);
    auto window = std::make_shared<::sdk::Window>(CGRectMake(0, 0, 320, 480));
    auto field = std::make_shared<TextField>(CGRectMake(10, 10, 300, 30));
    window->addSubview(field);
    window->makeKeyAndVisible();
    app.launch();
    Pasteboard::general().setData({1}, "public.data");  // no text from another test

    std::string error;
    std::unique_ptr<DesktopWindow> opened = OpenDesktopWindow(&app, &error);
    ASSERT_TRUE(opened) << error;
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    GtkWidget* gtkWindow = desktop->window();
    OtherProgram other;
    ASSERT_TRUE(other.connected());

    // What the other program copies is the pasteboard's text.
    other.copy("http://example.org/copied");
    EXPECT_TRUE(RunUntilSoon([&] {
      other.serve();
      return Pasteboard::general().string() == "http://example.org/copied";
    })) << Pasteboard::general().string();

    // Ctrl+V pastes the clipboard's text of the moment into the field being edited.
    ASSERT_TRUE(field->becomeFirstResponder());
    other.copy("http://example.org/a?b=c");
    Key(gtkWindow, GDK_KEY_v);
    EXPECT_TRUE(RunUntilSoon([&] {
      other.serve();
      return field->text() == "http://example.org/a?b=c";
    })) << field->text();

    // Ctrl+A and Ctrl+C copy the field's text for the other program (a text it did not copy).
    Type(gtkWindow, GDK_KEY_d);
    EXPECT_TRUE(RunUntilSoon([&] { return field->text() == "http://example.org/a?b=cd"; })) << field->text();
    Key(gtkWindow, GDK_KEY_a);
    EXPECT_TRUE(RunUntilSoon([&] { return field->selectedTextRange().length == field->text16().size(); }));
    const int64_t copies = Pasteboard::general().changeCount();
    Key(gtkWindow, GDK_KEY_c);
    EXPECT_TRUE(RunUntilSoon([&] { return Pasteboard::general().changeCount() > copies; }));
    other.paste();
    EXPECT_TRUE(RunUntilSoon([&] {
      other.serve();
      return other.pasted.has_value();
    }));
    EXPECT_EQ(other.pasted.value_or("(no answer)"), "http://example.org/a?b=cd");

    // Ctrl+X cuts the selection to the clipboard.
    field->setSelectedTextRange({18, 7});
    Key(gtkWindow, GDK_KEY_x);
    EXPECT_TRUE(RunUntilSoon([&] { return field->text() == "http://example.org"; })) << field->text();
    other.paste();
    EXPECT_TRUE(RunUntilSoon([&] {
      other.serve();
      return other.pasted.has_value();
    }));
    EXPECT_EQ(other.pasted.value_or("(no answer)"), "/a?b=cd");

    // Without a field being edited the keys are not the field's.
    field->resignFirstResponder();
    Key(gtkWindow, GDK_KEY_v);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(field->text(), "http://example.org");

    opened.reset();
    other.copy("after the window");
    EXPECT_NE(Pasteboard::general().string(), "after the window") << "the pasteboard is the application's own again";
    window->setHidden(true);
  }
}

// The window's own signals are the application's life cycle, as the phone's system gives
// it: the X focus going to another program's window resigns the application active (it
// stays in the foreground), its return makes it active again; hidden, the application is
// in the background, and shown again it is back in the foreground.
TEST(GtkDesktopWindowTest, TheWindowsFocusAndVisibilityAreTheApplicationsLifeCycle) {
  StartXServer();
  {
    Application app(nullptr, SmallScreen(160, 120));
    auto window = std::make_shared<::sdk::Window>(CGRectMake(0, 0, 160, 120));
    window->makeKeyAndVisible();
    app.launch();
    std::vector<std::string> seen;
    for (const char* name : {kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                             kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification})
      NotificationCenter::defaultCenter().addObserver(&seen, name, nullptr,
                                                      [&seen](const Notification& n) { seen.push_back(n.name()); });

    std::string error;
    std::unique_ptr<DesktopWindow> opened = OpenDesktopWindow(&app, &error);
    ASSERT_TRUE(opened) << error;
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(desktop->window()); }));
    const ::Window ours = gdk_x11_window_get_xid(gtk_widget_get_window(desktop->window()));

    // Another program's window, and the X focus moved as a window manager moves it.
    Display* other = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(other, nullptr);
    const ::Window theirs = XCreateSimpleWindow(other, DefaultRootWindow(other), 200, 200, 20, 20, 0, 0, 0);
    XMapWindow(other, theirs);
    XSync(other, False);
    auto focus = [other](::Window w) {
      XSetInputFocus(other, w, RevertToPointerRoot, CurrentTime);
      XSync(other, False);
    };
    focus(ours);
    ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(desktop->window())); }));
    RunLoop::main().runUntilIdle();
    seen.clear();

    focus(theirs);
    EXPECT_TRUE(RunUntil([&] { return app.applicationState() == ApplicationState::Inactive; }));
    focus(ours);
    EXPECT_TRUE(RunUntil([&] { return app.applicationState() == ApplicationState::Active; }));
    EXPECT_EQ(seen, (std::vector<std::string>{kApplicationWillResignActiveNotification,
                                              kApplicationDidBecomeActiveNotification}))
        << "a focus that goes and comes is no trip to the background";

    seen.clear();
    gtk_widget_hide(desktop->window());
    EXPECT_TRUE(RunUntil([&] { return app.applicationState() == ApplicationState::Background; }));
    gtk_widget_show(desktop->window());
    EXPECT_TRUE(RunUntil([&] { return app.applicationState() != ApplicationState::Background; }));
    focus(ours);
    EXPECT_TRUE(RunUntil([&] { return app.applicationState() == ApplicationState::Active; }));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                        kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification}));

    // A terminated application takes no more of them.
    app.terminate();
    seen.clear();
    focus(theirs);
    gtk_widget_hide(desktop->window());
    RunUntil([&] { return !gtk_widget_get_mapped(desktop->window()); });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{});

    NotificationCenter::defaultCenter().removeObserver(&seen);
    XDestroyWindow(other, theirs);
    XCloseDisplay(other);
    opened.reset();
    window->setHidden(true);
  }
  Device::reset();
}

}  // namespace
}  // namespace sdk::gtk
