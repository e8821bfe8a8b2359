/*
 * Keeps one process-wide shared pointer in a function-local static: installing replaces it, and
 * the raw pointer handed out is null until then.
 */
#include "toolkit/themegallery/theme_gallery_speed_dial.h"

namespace {

std::shared_ptr<ThemeGallerySpeedDial>& Installed() {
  static std::shared_ptr<ThemeGallerySpeedDial> installed;
  return installed;
}

}  // namespace

ThemeGallerySpeedDial* ThemeGallerySpeedDial::instance() { return Installed().get(); }

void ThemeGallerySpeedDial::install(std::shared_ptr<ThemeGallerySpeedDial> source) { Installed() = std::move(source); }
