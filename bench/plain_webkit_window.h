// What the benchmarks' plain WebKitGTK reference programs share: GTK set up, and a web view
// of an ephemeral context (WebKit keeps nothing on disk) in a 320 x 568 offscreen window,
// the size of zarvo's phone screen, or in a top-level window of the display of that size
// (what zarvo's desktop window is), and the window's picture.
#pragma once

#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

struct PlainWebKitWindow {
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};

// False, said on standard error, without a display.
inline bool OpenPlainWebKitWindow(const char* program, PlainWebKitWindow& out, bool topLevel = false) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: no display\n", program);
    return false;
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  out.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  out.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", out.context, nullptr));
  out.window = topLevel ? gtk_window_new(GTK_WINDOW_TOPLEVEL) : gtk_offscreen_window_new();
  if (topLevel) gtk_window_set_resizable(GTK_WINDOW(out.window), FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(out.view), 320, 568);
  gtk_container_add(GTK_CONTAINER(out.window), GTK_WIDGET(out.view));
  return true;
}

// The window's pixels as they are now; null when they cannot be read.
inline GdkPixbuf* PlainWebKitWindowPicture(const PlainWebKitWindow& window) {
  if (GTK_IS_OFFSCREEN_WINDOW(window.window)) return gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window.window));
  GdkWindow* shown = gtk_widget_get_window(window.window);
  if (!shown) return nullptr;
  return gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown), gdk_window_get_height(shown));
}

inline void ClosePlainWebKitWindow(PlainWebKitWindow& window) {
  gtk_widget_destroy(window.window);
  g_object_unref(window.context);
}
