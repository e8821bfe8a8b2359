// A live web view in the desktop window, on a real X server: WebKit's widget sits at the
// web view's page frame and follows it; a click the X server delivers there reaches the
// page (and the application, as a finger), while a click on a view drawn above the web
// view stays with the sdk's views.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/gtk/testing/small_screen.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "sdk/uikit/window.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sdk {
namespace {

using gtk::GtkDesktopWindow;
using gtk::WidgetPlace;

// The page counts the clicks it gets.
constexpr char kPage[] =
    "<html><body style='margin:0;background:#08f'><script>var clicks = 0;"
    "document.addEventListener('click', function() { clicks++; });</script></body></html>";
constexpr char kOrigin[] = "http://desktop.test";
// A page many screens high, of one colour.
constexpr char kTallPage[] =
    "<html><body style='margin:0;background:#08f'><div style='height:3000px'></div></body></html>";
constexpr uint32_t kTallPageColour = 0x0088ff;

class Ended : public WebViewDelegate {
 public:
  void webViewDidFinishLoad(WebView*) override { ended++; }
  void webViewDidFailLoadWithError(WebView*, const Error&) override { ended++; }
  int ended = 0;
};

class Toucher : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet&, Event*) override { began++; }
  int began = 0;
};

// Answers the last look rather than looking again, so that a condition met once is not lost to
// a later look that could not ask the page in time.
template <typename Condition>
bool RunUntil(Condition condition, double seconds = sdk_test::kWebKitWaitSeconds) {
  double limit = Clock::now() + seconds;
  bool met = condition();
  while (!met && Clock::now() < limit) {
    RunLoop::main().runUntil(Clock::now() + 0.02);
    met = condition();
  }
  return met;
}

// The script's answer. The web view waits only so long for the web process, and on a busy
// machine it can give up and answer nothing; every script here answers something, so an empty
// answer is asked again.
std::string Evaluate(WebView* web, const std::string& script) {
  std::string answer = sdk_test::evaluateAndWait(web, script);
  for (double limit = Clock::now() + sdk_test::kWebKitWaitSeconds; answer.empty() && Clock::now() < limit;)
    answer = sdk_test::evaluateAndWait(web, script);
  return answer;
}

// The pointer moved by the X server to (x, y) in the window's pixels, and a click there.
void ServerPointer(GtkDesktopWindow* desktop, int x, int y, bool click) {
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(desktop->window()), &originX, &originY);
  Display* display = XOpenDisplay(std::getenv("DISPLAY"));
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
  if (click) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  }
  XFlush(display);
  XCloseDisplay(display);
}

void ServerClick(GtkDesktopWindow* desktop, int x, int y) { ServerPointer(desktop, x, y, true); }

// Whether the widget shows at `where` in the picture's pixels (the area the desktop window
// paints the screen in).
bool Allocated(GtkDesktopWindow* desktop, GtkWidget* widget, const WidgetPlace& where) {
  int x = -1, y = -1;
  if (!gtk_widget_get_mapped(widget) || !gtk_widget_translate_coordinates(widget, desktop->drawingArea(), 0, 0, &x, &y))
    return false;
  return x == where.x && y == where.y && gtk_widget_get_allocated_width(widget) == where.width &&
         gtk_widget_get_allocated_height(widget) == where.height;
}

// A small screen shown at the zoom.
LaunchOptions Screen(int width, int height, double zoom) {
  LaunchOptions options = sdk_test::SmallScreen(width, height);
  options.zoom = zoom;
  return options;
}

class WebKitDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk_test::StartXServer();
    Clock::useRealTime();
    std::string error;
    ASSERT_TRUE(WebKitEngine::install({"own-page"}, &error)) << error;
    table_->add(std::string(kOrigin) + "/", sdk_test::TestURLPage(kPage, 200, {{"Content-Type", "text/html"}}));
    table_->add(std::string(kOrigin) + "/tall", sdk_test::TestURLPage(kTallPage, 200, {{"Content-Type", "text/html"}}));
    URLProtocol::registerClass(table_->protocolClass());
  }
  void TearDown() override {
    URLProtocol::unregisterClass(table_->protocolClass());
    Device::reset();
  }

  // The desktop window of the application.
  static std::unique_ptr<DesktopWindow> Open(Application& app) {
    gtk::InstallGtkDesktopWindow();
    std::string error;
    std::unique_ptr<DesktopWindow> opened = GetDesktopWindowFactory()(&app, &error);
    SetDesktopWindowFactory(nullptr);
    EXPECT_TRUE(opened) << error;
    return opened;
  }

  std::shared_ptr<sdk_test::TestURLProtocolTable> table_ = sdk_test::TestURLProtocolTable::create();
};

TEST_F(WebKitDesktopTest, TheLivePageSitsAtItsFrameAndTakesThePointerWhereNothingCoversIt) {
  LaunchOptions options = Screen(200, 300, 1);
  {
    Application app(nullptr, options);
    auto window = std::make_shared<Window>(CGRectMake(0, 0, 200, 300));
    window->setBackgroundColor(Color::whiteColor());
    auto web = std::make_shared<WebView>(CGRectMake(0, 50, 200, 200));
    auto ended = std::make_shared<Ended>();
    web->setDelegate(ended);
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(&taps, [&](GestureRecognizer*) { taps++; });
    web->addGestureRecognizer(tap);
    window->addSubview(web);
    // Drawn above the web view's lower quarter.
    auto cover = std::make_shared<Toucher>(CGRectMake(0, 200, 200, 50));
    cover->setBackgroundColor(Color::redColor());
    window->addSubview(cover);
    window->makeKeyAndVisible();

    std::unique_ptr<DesktopWindow> opened = Open(app);
    ASSERT_TRUE(opened);
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());

    web->loadRequest(URLRequest(URL::URLWithString(std::string(kOrigin) + "/")));
    ASSERT_TRUE(RunUntil([&] { return ended->ended > 0; }));
    // Read once the page has loaded: on a busy machine the engine makes its view anew when
    // WebKit never sent a first load.
    auto* engine = static_cast<WebKitEngine*>(web->engine());
    GtkWidget* page = GTK_WIDGET(engine->webKitView());
    ASSERT_TRUE(RunUntil([&] {
      return Allocated(desktop, page, {0, 50, 200, 200});
    })) << "the page is not at its frame";
    EXPECT_EQ(gtk_widget_get_parent(page), gtk_widget_get_parent(desktop->drawingArea()));

    // On the page where nothing covers it: the page gets the click, the application a tap.
    ServerClick(desktop, 100, 100);
    EXPECT_TRUE(RunUntil([&] { return sdk_test::evaluateAndWait(web.get(), "clicks") == "1"; }))
        << "the click never reached the page";
    EXPECT_TRUE(RunUntil([&] { return taps == 1; })) << "the click was not mirrored as a touch";
    // On the view drawn above the page: the sdk's view gets it, the page does not.
    ServerClick(desktop, 100, 225);
    EXPECT_TRUE(RunUntil([&] { return cover->began == 1; })) << "the covering view never got the touch";
    RunLoop::main().runUntil(Clock::now() + 0.3);
    EXPECT_EQ(Evaluate(web.get(), "clicks"), "1") << "the page got a click meant for a view";

    // The page follows its frame, and its insets.
    web->setFrame(CGRectMake(20, 60, 150, 100));
    EXPECT_TRUE(RunUntil([&] {
      return Allocated(desktop, page, {20, 60, 150, 100});
    })) << "the page did not follow the move";
    web->scrollView()->setContentInset({10, 0, 0, 0});
    EXPECT_TRUE(RunUntil([&] { return Allocated(desktop, page, {20, 70, 150, 90}); })) << "the insets are not left out";

    // Hidden or removed, it goes back to its own window, where captures still work.
    web->setHidden(true);
    EXPECT_TRUE(RunUntil([&] { return !desktop->isPlaced(page); }));
    EXPECT_NE(gtk_widget_get_parent(page), gtk_widget_get_parent(desktop->drawingArea()));
    web->setHidden(false);
    EXPECT_TRUE(RunUntil([&] { return desktop->isPlaced(page); }));
    web->removeFromSuperview();
    EXPECT_TRUE(RunUntil([&] { return !desktop->isPlaced(page); }));
    EXPECT_TRUE(RunUntil([&] { return web->snapshot() != nullptr; })) << "no picture is made at home";

    // A view that goes while shown, before the window saw it leave, takes its page along.
    window->addSubview(web);
    EXPECT_TRUE(RunUntil([&] { return desktop->isPlaced(page); }));
    web->removeFromSuperview();
    web.reset();
    RunLoop::main().runUntil(Clock::now() + 0.1);

    opened.reset();
    window->setHidden(true);
  }
}

// In a zoomed window the page takes its place's pixels but keeps its layout in points,
// and at home again its own size.
TEST_F(WebKitDesktopTest, AZoomedWindowShowsThePageLargerWithTheSameLayout) {
  LaunchOptions options = Screen(200, 150, 2);
  {
    Application app(nullptr, options);
    auto window = std::make_shared<Window>(CGRectMake(0, 0, 200, 150));
    auto web = std::make_shared<WebView>(CGRectMake(0, 20, 200, 100));
    auto ended = std::make_shared<Ended>();
    web->setDelegate(ended);
    window->addSubview(web);
    window->makeKeyAndVisible();
    std::unique_ptr<DesktopWindow> opened = Open(app);
    ASSERT_TRUE(opened);
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    web->loadRequest(URLRequest(URL::URLWithString(std::string(kOrigin) + "/")));
    ASSERT_TRUE(RunUntil([&] { return ended->ended > 0; }));
    // Read once the page has loaded: on a busy machine the engine makes its view anew when
    // WebKit never sent a first load.
    GtkWidget* page = GTK_WIDGET(static_cast<WebKitEngine*>(web->engine())->webKitView());
    EXPECT_TRUE(RunUntil([&] { return Allocated(desktop, page, {0, 40, 400, 200}); }));
    EXPECT_TRUE(RunUntil([&] { return sdk_test::evaluateAndWait(web.get(), "innerWidth") == "200"; }))
        << Evaluate(web.get(), "innerWidth");
    web->removeFromSuperview();
    EXPECT_TRUE(RunUntil([&] { return !desktop->isPlaced(page); }));
    EXPECT_TRUE(RunUntil([&] { return sdk_test::evaluateAndWait(web.get(), "innerWidth") == "200"; }))
        << Evaluate(web.get(), "innerWidth");
    opened.reset();
    window->setHidden(true);
  }
}

// WebKit's own desktop scroll bar, which shows when the page scrolls or the pointer moves
// over it and then fades out in frames the web process paints, never shows in the window
// (a phone's page has none): its fade kept the window's picture changing for seconds after
// a step on a busy machine. The page still scrolls.
TEST_F(WebKitDesktopTest, TheEnginesOwnScrollBarNeverShows) {
  LaunchOptions options = Screen(200, 300, 1);
  {
    Application app(nullptr, options);
    auto window = std::make_shared<Window>(CGRectMake(0, 0, 200, 300));
    auto web = std::make_shared<WebView>(CGRectMake(0, 0, 200, 300));
    auto ended = std::make_shared<Ended>();
    web->setDelegate(ended);
    window->addSubview(web);
    window->makeKeyAndVisible();
    std::unique_ptr<DesktopWindow> opened = Open(app);
    ASSERT_TRUE(opened);
    auto* desktop = static_cast<GtkDesktopWindow*>(opened.get());
    web->loadRequest(URLRequest(URL::URLWithString(std::string(kOrigin) + "/tall")));
    ASSERT_TRUE(RunUntil([&] { return ended->ended > 0; }));
    // Read once the page has loaded: on a busy machine the engine makes its view anew when
    // WebKit never sent a first load.
    GtkWidget* page = GTK_WIDGET(static_cast<WebKitEngine*>(web->engine())->webKitView());
    ASSERT_TRUE(RunUntil([&] { return Allocated(desktop, page, {0, 0, 200, 300}); }));

    // The pixels of the page's right edge, where a vertical bar would be, as the X server
    // has them: the first one not of the page's colour, or none.
    auto marked = [&]() -> std::string {
      GdkPixbuf* picture = gdk_pixbuf_get_from_window(gtk_widget_get_window(desktop->window()), 180, 0, 20, 300);
      if (!picture) return "no picture";
      const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
      const guchar* pixels = gdk_pixbuf_get_pixels(picture);
      std::string found;
      for (int y = 0; y < 300 && found.empty(); y++)
        for (int x = 0; x < 20 && found.empty(); x++) {
          const guchar* p = pixels + y * stride + x * channels;
          const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
          if (rgb != kTallPageColour) found = std::to_string(180 + x) + "," + std::to_string(y);
        }
      g_object_unref(picture);
      return found;
    };
    ASSERT_TRUE(RunUntil([&] { return marked().empty(); })) << "the page never showed: " << marked();

    // The pointer moves over the page, and the page scrolls: each shows a desktop's bar.
    ServerPointer(desktop, 100, 150, false);
    ServerPointer(desktop, 190, 200, false);
    EXPECT_EQ(Evaluate(web.get(), "scrollTo(0, 400); String(scrollY)"), "400");
    std::string seen;
    for (double end = Clock::now() + 1.5; seen.empty() && Clock::now() < end;) {
      RunLoop::main().runUntil(Clock::now() + 0.05);
      seen = marked();
    }
    EXPECT_EQ(seen, "") << "the engine's bar shows at " << seen;
    opened.reset();
    window->setHidden(true);
  }
}

}  // namespace
}  // namespace sdk
