// ThemeGallerySpeedDial: how the tablet's theme gallery reaches the start page's Speed Dial
// grid, which lives in an area above it. The shell installs one at launch; with none
// installed, or while there is no grid, the gallery's Speed Dial picture stays empty.
//
// Main thread only.
#pragma once

#include <memory>

namespace sdk {
class View;
}

class ThemeGallerySpeedDial {
 public:
  virtual ~ThemeGallerySpeedDial() = default;

  // The installed source; null before one is installed.
  static ThemeGallerySpeedDial* instance();
  // Replaces the installed source (null: none); it is held until replaced.
  static void install(std::shared_ptr<ThemeGallerySpeedDial> source);

  // The start page's Speed Dial grid as it is shown now; null when there is none.
  virtual sdk::View* speedDialView() = 0;
};
