// SpeedDialPage: the Speed Dial as the shell brings it up and down. Started with the root
// controller, it makes the Speed Dial grid (startpage/speeddial/favorites_view.h), which
// makes the favorites stores, and gives the start page its three pages: the history page,
// the grid and the news page the shell made before it; the root controller adds the
// foreground page through it (SpeedDialFavorites), and the application delegate has it
// write the favorites when the application leaves (SpeedDialArea). Started, it is what the
// tablet's theme gallery pictures as the Speed Dial.
//
// Main thread only; the UI message loop must exist before start().
#pragma once

#include <memory>

#include "app/delegate/app_areas.h"
#include "app/root/root_commands.h"

class FavoritesView;
namespace sdk {
class View;
}
class MainViewController;

class SpeedDialPage : public SpeedDialArea,
                      public SpeedDialFavorites,
                      public std::enable_shared_from_this<SpeedDialPage> {
 public:
  SpeedDialPage();
  ~SpeedDialPage() override;

  // Makes the grid on the controller's start page, with `news` as the third page (none: the
  // start page has two); nothing when the grid exists.
  void start(const std::shared_ptr<MainViewController>& controller, std::shared_ptr<sdk::View> news = nullptr);
  bool isStarted() const { return view_ != nullptr; }
  const std::shared_ptr<FavoritesView>& view() const { return view_; }

  // Writes the favorites and bookmarks now.
  void flush() override;
  // flush(), then waits until the writes are in their files.
  void saveBeforeExit() override;
  // The browser's page at the end of the top level.
  void addFavoriteFromBrowser(zarvo::ContentBrowserView* browser) override;
  // Folders do not open in place yet: there is nothing to close.
  void collapse() override {}
  // The grid once started; null before.
  sdk::View* speedDialView() override;

 private:
  std::shared_ptr<FavoritesView> view_;
};
