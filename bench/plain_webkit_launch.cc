// The reference of the launch benchmark: plain WebKitGTK in a small program of ours, which
// shows about:blank in a web view of a 320 x 568 window (offscreen, or with --window a
// top-level window of the display, as zarvo's desktop window is), waits as zarvo's
// screenshot does (half a second after the load ended), draws the window into the PNG
// file given with --screenshot and ends. Other options of the launch (--home, --headless)
// are taken and ignored; WebKit keeps nothing on disk. Its first paint, the view's first
// drawing once about:blank is committed (asked for at the commit, so that a paint just
// before the signal is not missed: at most a frame late), is told on standard error in
// the monotonic clock's seconds:
//   plain_webkit_launch: drawn T
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench/plain_webkit_window.h"

namespace {

// What zarvo's screenshot waits after the pages' loads before it draws.
constexpr guint kQuietMilliseconds = 500;

struct Launch {
  PlainWebKitWindow* window = nullptr;
  std::string screenshot;
  int status = 1;
  bool committed = false;  // the page is the view's: its next drawing is its first paint
  bool drawn = false;
};

double Monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

gboolean Drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  if (launch->committed && !launch->drawn) {
    launch->drawn = true;
    std::fprintf(stderr, "plain_webkit_launch: drawn %.6f\n", Monotonic());
  }
  return FALSE;
}

gboolean Draw(gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  if (GdkPixbuf* picture = PlainWebKitWindowPicture(*launch->window)) {
    if (gdk_pixbuf_save(picture, launch->screenshot.c_str(), "png", nullptr, nullptr)) launch->status = 0;
    g_object_unref(picture);
  }
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<Launch*>(data)->committed = true;
    // The view may have drawn the committed page just before the signal came, and would
    // then not draw again: a drawing is asked for, which comes at the next frame at the
    // latest.
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  if (event == WEBKIT_LOAD_FINISHED) g_timeout_add(kQuietMilliseconds, Draw, data);
}

}  // namespace

int main(int argc, char** argv) {
  Launch launch;
  bool topLevel = false;
  for (int i = 1; i < argc; i++) {
    if (i + 1 < argc && std::strcmp(argv[i], "--screenshot") == 0) launch.screenshot = argv[i + 1];
    if (std::strcmp(argv[i], "--window") == 0) topLevel = true;
  }
  if (launch.screenshot.empty()) {
    std::fprintf(stderr, "usage: %s [--window] --screenshot FILE\n", argv[0]);
    return 2;
  }
  PlainWebKitWindow plain;
  if (!OpenPlainWebKitWindow(argv[0], plain, topLevel)) return 1;
  launch.window = &plain;
  GtkWidget* view = GTK_WIDGET(plain.view);
  gtk_widget_show_all(plain.window);
  g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), &launch);
  g_signal_connect_after(view, "draw", G_CALLBACK(Drawn), &launch);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  gtk_main();
  ClosePlainWebKitWindow(plain);
  return launch.status;
}
