// The reference of the page-load benchmark: plain WebKitGTK in a small program of ours,
// which shows the page at the URL given in a web view of a 320 x 568 offscreen window and
// tells when it loaded and when the screen settled, measured as zarvo's --settle-times
// measures them, then draws the window into the PNG file given with --screenshot and ends:
//   - launched: once the window is up, just before the page is asked for;
//   - loaded: when WebKit last told of a load's end (finished or failed);
//   - settled: a check once a frame from the launch sees whether the page is loading, a
//     load ended or the view drew since the check before; settled is the first check of
//     the quiet stretch (half a second of checks seeing none) after which the picture is
//     drawn.
// The line on standard error, in the monotonic clock's seconds:
//   plain_webkit_page_load: settle-times: launched T loaded T settled T
// With --after SECONDS the picture is drawn no sooner than that after the launch (the
// memory benchmark reads the processes meanwhile). With --typed instead of a URL the window
// is a top-level one with an address entry above the view, and the page is the address
// typed into it once Return is pressed, as a person asks a launched browser for a page
// (launched is then when the window is up, loaded when the typed page's load ended); with
// --warm as well the view loads about:blank once the window is up, which starts WebKit's
// web process before anything is typed, as a browser that warms its engine at launch does.
// WebKit keeps nothing on disk. As in zarvo, which shows scroll indicators of its own, the
// page draws no scrollbars: their fading would keep the reference's screen moving after
// the load where zarvo's does not.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench/plain_webkit_window.h"

namespace {

// As zarvo's screenshot: how often the screen is checked, how long it must stay quiet
// and how long it is waited for at most.
constexpr guint kCheckMilliseconds = 16;
constexpr double kQuietSeconds = 0.5;
constexpr double kGiveUpSeconds = 30;

double Monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct PageLoad {
  const PlainWebKitWindow* plain = nullptr;
  WebKitWebView* view = nullptr;
  std::string screenshot;
  double launched = 0;
  double after = 0;  // the least time from the launch to the picture
  double loaded = 0;
  double quietSince = -1;
  double lastCheck = 0;
  bool drew = false;  // the view drew since the last check
  int status = 1;
};

void Draw(PageLoad* load) {
  if (GdkPixbuf* picture = PlainWebKitWindowPicture(*load->plain)) {
    if (gdk_pixbuf_save(picture, load->screenshot.c_str(), "png", nullptr, nullptr)) load->status = 0;
    g_object_unref(picture);
  }
  gtk_main_quit();
}

gboolean Check(gpointer data) {
  auto* load = static_cast<PageLoad*>(data);
  const double now = Monotonic();
  if (webkit_web_view_is_loading(load->view) || load->drew || load->loaded >= load->lastCheck)
    load->quietSince = -1;
  else if (load->quietSince < 0)
    load->quietSince = now;
  load->drew = false;
  load->lastCheck = now;
  bool quiet = load->quietSince >= 0 && now - load->quietSince >= kQuietSeconds && now - load->launched >= load->after;
  if (!quiet && now - load->launched < kGiveUpSeconds) return G_SOURCE_CONTINUE;
  std::fprintf(stderr, "plain_webkit_page_load: settle-times: launched %.6f loaded %.6f settled %.6f\n", load->launched,
               load->loaded > 0 ? load->loaded : load->launched, load->quietSince >= 0 ? load->quietSince : now);
  Draw(load);
  return G_SOURCE_REMOVE;
}

void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PageLoad*>(data)->loaded = Monotonic();
}

gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<PageLoad*>(data)->loaded = Monotonic();
  return FALSE;
}

void AddressEntered(GtkEntry* entry, gpointer data) {
  webkit_web_view_load_uri(static_cast<PageLoad*>(data)->view, gtk_entry_get_text(entry));
}

// The address entry above the view, in the window in place of the view alone.
void AddAddressEntry(PlainWebKitWindow& plain, PageLoad* load) {
  GtkWidget* view = GTK_WIDGET(plain.view);
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(plain.window), view);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(plain.window), box);
  g_object_unref(view);
  g_signal_connect(entry, "activate", G_CALLBACK(AddressEntered), load);
}

gboolean Drawn(GtkWidget*, cairo_t*, gpointer data) {
  static_cast<PageLoad*>(data)->drew = true;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  PageLoad load;
  const char* url = nullptr;
  bool typed = false, warm = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      load.screenshot = argv[++i];
    else if (std::strcmp(argv[i], "--after") == 0 && i + 1 < argc)
      load.after = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--typed") == 0)
      typed = true;
    else if (std::strcmp(argv[i], "--warm") == 0)
      warm = true;
    else
      url = argv[i];
  }
  if (load.screenshot.empty() || typed == (url != nullptr) || (warm && !typed)) {
    std::fprintf(stderr, "usage: %s [--after SECONDS] --screenshot FILE (URL | --typed [--warm])\n", argv[0]);
    return 2;
  }
  PlainWebKitWindow plain;
  if (!OpenPlainWebKitWindow(argv[0], plain, typed)) return 1;
  load.plain = &plain;
  load.view = plain.view;
  if (typed) AddAddressEntry(plain, &load);
  WebKitUserStyleSheet* noScrollbars = webkit_user_style_sheet_new("::-webkit-scrollbar { display: none !important; }",
                                                                   WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                   WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(load.view), noScrollbars);
  webkit_user_style_sheet_unref(noScrollbars);
  gtk_widget_show_all(plain.window);
  g_signal_connect(load.view, "load-changed", G_CALLBACK(LoadChanged), &load);
  g_signal_connect(load.view, "load-failed", G_CALLBACK(LoadFailed), &load);
  g_signal_connect_after(load.view, "draw", G_CALLBACK(Drawn), &load);
  load.launched = load.lastCheck = Monotonic();
  if (url)
    webkit_web_view_load_uri(load.view, url);
  else if (warm)
    webkit_web_view_load_uri(load.view, "about:blank");
  g_timeout_add(kCheckMilliseconds, Check, &load);
  gtk_main();
  ClosePlainWebKitWindow(plain);
  return load.status;
}
