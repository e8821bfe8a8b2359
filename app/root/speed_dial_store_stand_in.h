// MINIMAL STAND-IN for the Speed Dial page as the application's coming and going and the
// saving of pages concern it. The page itself is not built; what it owns is: the
// favorites stores (FavoritesDB), made once the root controller is (after the program and
// the history store are up), so that a saved page gets its entry in the Speed Dial's
// saved pages folder and the favorites are written when the application leaves.
//
// Main thread only; the UI message loop must exist before start().
#pragma once

#include <memory>

#include "app/delegate/app_areas.h"

class FavoritesDB;

class SpeedDialStoreStandIn : public SpeedDialArea {
 public:
  SpeedDialStoreStandIn();
  ~SpeedDialStoreStandIn() override;

  // Makes the stores; nothing when they exist. A store that cannot start is logged, and
  // saved pages are then not listed.
  void start();
  bool isStarted() const { return db_ != nullptr; }
  // Writes the favorites and bookmarks now.
  void flush() override;

 private:
  std::unique_ptr<FavoritesDB> db_;
};
