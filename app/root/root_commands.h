// What the root controller's toolbar and page commands reach in areas built elsewhere,
// each an interface the root controller holds: the main menu (MainMenu) and the Speed
// Dial's favorites of the start page (SpeedDialFavorites). Until an area installs its own,
// the root controller has none and the command that needs it does nothing (logged); tests
// install recording fakes.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"

namespace sdk {
class View;
}
namespace zarvo {
class ContentBrowserView;
}

// The main menu the toolbar's menu button opens and closes.
class MainMenu {
 public:
  virtual ~MainMenu() = default;
  // On screen (in the view tree).
  virtual bool isOpen() const = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  // Its items follow the foreground page's state.
  virtual void update() = 0;
};

class SpeedDialFavorites {
 public:
  virtual ~SpeedDialFavorites() = default;
  // Adds the page on screen as a Speed Dial entry.
  virtual void addFavoriteFromBrowser(zarvo::ContentBrowserView* browser) = 0;
  // Closes an open Speed Dial folder.
  virtual void collapse() = 0;
  // The Speed Dial grid as it is shown now; null when there is none.
  virtual sdk::View* speedDialView() = 0;
};
