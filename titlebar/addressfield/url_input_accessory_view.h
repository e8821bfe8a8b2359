// URLInputAccessoryView: the bar above the address field's keyboard. Three keys at the
// left (the search engines, the QR code reader, "/"), the dismiss key at the right, and a
// cursor slider in the middle that widens over the whole bar while the finger is on it.
// The search-engines key opens a scrolling row of the visible search engines above the
// keys, in which the default engine carries a selection mark: a tap makes an engine the
// default and closes the row, an upward swipe removes an engine (never the default or a
// read-only one).
//
// The accessory is one shared object that is never changed between its two heights:
// opening or closing the row records the wish (showSearchEngines) and has the field reload
// its input views; the field then asks instance() again, which makes a new accessory of
// the wished height. During a rotation the row neither opens nor closes.
//
// SearchIcon: one engine of the row, its picture over its name.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/notification_center.h"
#include "titlebar/addressfield/cursor_control.h"
#include "titlebar/addressfield/input_accessory_view.h"
#include "titlebar/addressfield/search_engine.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/icongrid/icon_delegate.h"
#include "toolkit/icongrid/icon_grid.h"

class SearchIcon : public Icon {
 public:
  static constexpr char kSelectedImage[] = "skin/omnibar/selected";
  // After a tap makes the engine the default, the row closes this much later.
  static constexpr double kCloseDelay = 0.1;

  explicit SearchIcon(std::shared_ptr<SearchEngine> engine);

  const char* className() const override { return "SearchIcon"; }

  const std::shared_ptr<SearchEngine>& engine() const { return engine_; }
  bool isSelected() const { return selected_; }
  // The selection mark in the picture's bottom-right corner, 2 points in.
  void setSelected(bool selected);
  const std::shared_ptr<sdk::ImageView>& selectedImageView() const { return selectedImage_; }

  // The engine becomes the default; the shared accessory closes its row a moment later.
  void didTap() override;
  // Nothing is dropped into an engine.
  bool canDropInto(sdk::View*) override { return false; }

 private:
  std::shared_ptr<sdk::ImageView> selectedImage_;
  bool selected_ = false;
  std::shared_ptr<SearchEngine> engine_;
};

class URLInputAccessoryView : public InputAccessoryView, public CursorControlDelegate, public IconDelegate {
 public:
  static constexpr char kSearchGridIdentifier[] = "search_engines_menu";
  static constexpr char kQRCodeImage[] = "skin/keyboard/qrcode";
  static constexpr char kCursorTrackImage[] = "skin/keyboard/cursor-track";
  static constexpr char kCursorThumbImage[] = "skin/keyboard/cursor-thumb";
  static constexpr uint32_t kSeparatorColor = 0xA3A3A3;
  // The slider's width and the re-centring of the row after a removal take this long.
  static constexpr double kAnimationDuration = 0.2;
  // While touched, the slider leaves this much free on each side.
  static constexpr sdk::CGFloat kActiveCursorMargin = 5;

  // The shared accessory; made anew when there is none or when the one there was made with
  // the row and the wish is now without it, or the other way round.
  static std::shared_ptr<URLInputAccessoryView> instance();
  // The present one without making any; null when none.
  static std::shared_ptr<URLInputAccessoryView> current();
  // Forgets the shared accessory. For tests.
  static void resetForTesting();

  // With the row or without, across the main screen's width.
  static std::shared_ptr<URLInputAccessoryView> create(bool showEngines);
  ~URLInputAccessoryView() override;

  const char* className() const override { return "URLInputAccessoryView"; }

  // Heights by idiom, with and without the row, and the row's.
  static sdk::CGFloat heightWithEngines(bool engines);
  static sdk::CGFloat gridHeight();
  static sdk::CGFloat separatorLineHeight();

  // The slider follows the target: it moves the target's cursor.
  void setTarget(const std::shared_ptr<TextField>& target) override;

  void layoutSubviews() override;
  void layoutCursor();
  void layoutGrid();
  void layoutSeparator();

  void didTouchCursorControl() override;
  void didReleaseCursorControl() override;
  // The slider hides and shows with the keys.
  void setButtonsHidden(bool hidden, bool animated = false) override;
  void didTapButton(sdk::Button* button) override;

  // Made with the row (fixed for the accessory's life); setting it on one made without
  // opens the row.
  bool searchEnginesVisible() const { return searchEnginesVisible_; }
  void setSearchEnginesVisible(bool visible);
  // The wish for the next instance().
  bool showSearchEngines() const { return showSearchEngines_; }
  void setShowSearchEngines(bool show) { showSearchEngines_ = show; }
  // The row is shown.
  bool isGridShown() const { return searchGrid_->superview() != nullptr; }

  void openGrid();
  // Clears the wish; unless locked, a shown row has the field reload its input views.
  void closeGrid();
  void lockGrid() { gridLocked_ = true; }
  void unlockGrid() { gridLocked_ = false; }
  bool isGridLocked() const { return gridLocked_; }

  void defaultSearchEngineChanged(const sdk::Notification& notification);
  void searchEngineRemoved(const sdk::Notification& notification);

  // No engine is dragged: the row only swipes engines away.
  bool canDragIcon(Icon*) override { return false; }
  void didMoveIcon(Icon* icon, unsigned from, unsigned to) override;
  void didRemoveIcon(Icon* icon) override;

  const std::shared_ptr<CursorControl>& cursorControl() const { return cursorControl_; }
  const std::shared_ptr<IconGrid>& searchGrid() const { return searchGrid_; }
  const std::shared_ptr<sdk::View>& gridContainer() const { return gridContainer_; }
  const std::shared_ptr<sdk::View>& separatorLine() const { return separatorLine_; }
  const std::shared_ptr<sdk::Button>& searchButton() const { return searchButton_; }
  const std::shared_ptr<sdk::Button>& qrButton() const { return qrButton_; }
  const std::shared_ptr<sdk::Button>& slashButton() const { return slashButton_; }

 private:
  explicit URLInputAccessoryView(const sdk::CGRect& frame);
  // What needs the accessory shared: the keys' targets, the slider's delegate, the grid's
  // delegate, the observers.
  void init();
  void typeKey(sdk::Button& button);
  void openQRReader();

  std::shared_ptr<sdk::View> gridContainer_;
  std::shared_ptr<sdk::View> separatorLine_;
  std::shared_ptr<sdk::Button> qrButton_;
  std::shared_ptr<sdk::Button> searchButton_;
  std::shared_ptr<sdk::Button> slashButton_;
  std::shared_ptr<IconGrid> searchGrid_;
  bool gridLocked_ = false;
  bool cursorActive_ = false;
  bool searchEnginesVisible_ = false;
  bool showSearchEngines_ = false;
  std::shared_ptr<CursorControl> cursorControl_;
};
