/*
 * Keeps the two process-wide values through which an open window and the view layer meet: the
 * factory, and a zoom that replaces the main screen's scale while positive.
 */
#include "sdk/uikit/desktop.h"

#include "sdk/uikit/screen.h"

namespace sdk {
namespace {

DesktopWindowFactory& Factory() {
  static DesktopWindowFactory factory;
  return factory;
}

double g_zoom = 0;

}  // namespace

double ScreenShownScale() { return g_zoom > 0 ? g_zoom : Screen::mainScreen()->scale(); }

void SetDesktopWindowZoom(double zoom) { g_zoom = zoom; }

void SetDesktopWindowFactory(DesktopWindowFactory factory) { Factory() = std::move(factory); }

const DesktopWindowFactory& GetDesktopWindowFactory() { return Factory(); }

}  // namespace sdk
