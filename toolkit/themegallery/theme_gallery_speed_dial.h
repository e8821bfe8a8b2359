// ThemeGallerySpeedDial: how the tablet's theme gallery reaches the start page's Speed Dial
// grid, which lives in an area above it. The shell gives one to the gallery when it makes
// it; with none, or while there is no grid, the gallery's Speed Dial picture stays empty.
//
// Main thread only.
#pragma once

namespace sdk {
class View;
}

class ThemeGallerySpeedDial {
 public:
  virtual ~ThemeGallerySpeedDial() = default;

  // The start page's Speed Dial grid as it is shown now; null when there is none.
  virtual sdk::View* speedDialView() = 0;
};
