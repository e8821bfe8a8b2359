// BottomBar: the phone's toolbar at the bottom of the screen, with back, forward, main
// menu, Speed Dial and tabs over a glass background with a tinted gradient and a hair-line
// divider along its top edge. It only reports taps, and long presses on back and forward,
// to its toolbar delegate (the root view controller), which performs them.
//
// Toolbar, MainToolbar and ToolbarDelegate are how the phone's bottom bar and the tablet's
// address row report their buttons. CountingTabButton is the tabs button, which shows the
// number of tabs of the mode it is in.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/notification_center.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"
#include "titlebar/rows/divider.h"
#include "toolkit/buttons/button_bar.h"
#include "toolkit/buttons/toolbar_button.h"
#include "toolkit/categories/gradient.h"
#include "toolkit/categories/incognito.h"
#include "toolkit/glass/glass_view.h"

class Toolbar;

class ToolbarDelegate {
 public:
  virtual ~ToolbarDelegate() = default;
  virtual void toolbarDidTapButton(Toolbar* toolbar, sdk::Button* button) = 0;
  virtual void toolbarDidLongPressButton(Toolbar* toolbar, sdk::View* button) = 0;
};

class Toolbar {
 public:
  virtual ~Toolbar() = default;
  // Held weakly.
  virtual std::shared_ptr<ToolbarDelegate> toolbarDelegate() const = 0;
  virtual void setToolbarDelegate(const std::shared_ptr<ToolbarDelegate>& delegate) = 0;
};

class MainToolbar : public Toolbar {
 public:
  virtual void updateButtons() = 0;
  virtual const std::shared_ptr<zarvo::ToolbarButton>& backButton() const = 0;
  virtual const std::shared_ptr<zarvo::ToolbarButton>& forwardButton() const = 0;
  virtual const std::shared_ptr<zarvo::ToolbarButton>& tabsButton() const = 0;
  virtual const std::shared_ptr<zarvo::ToolbarButton>& menuButton() const = 0;
  // The Speed Dial button.
  virtual const std::shared_ptr<zarvo::ToolbarButton>& favoritesButton() const = 0;
};

// The tabs button: the count of the tabs of its mode (private or normal) drawn over its
// picture, refreshed on every ZARVO_kNotificationNumberOfTabsChanged with a cross-fade
// when the number shown changes on screen (a button in no window takes its number at
// once); no number below 1. The count's font follows the picture's height and shrinks to fit
// the icon, so that large counts still fit; the count is also the button's
// accessibility value.
class CountingTabButton : public zarvo::ToolbarButton {
 public:
  // The count's cross-fade, under this key on the label's layer.
  static constexpr char kTextCrossfadeKey[] = "textCrossfade";
  static constexpr double kTextCrossfadeDuration = 0.5;

  static std::shared_ptr<CountingTabButton> button();
  explicit CountingTabButton(const sdk::CGRect& frame = sdk::CGRectZero);
  ~CountingTabButton() override;

  const char* className() const override { return "CountingTabButton"; }

  // Then the count of the new mode, in white in private mode and dark grey otherwise.
  void setIncognito(bool incognito) override;
  // The count dims with the picture.
  void setContentHighlighted(bool highlighted) override;
  // The count over the picture: its font a fraction of the picture's height, its frame
  // a part of the image view's, on device pixels.
  void layoutSubviews() override;
  // The count of the button's mode from the tab model, cross-faded.
  void updateNumberOfTabs();
  void setNumberOfTabs(int64_t count, bool animated);

  const std::shared_ptr<sdk::Label>& label() const { return label_; }

 private:
  std::shared_ptr<sdk::Label> label_;
};

class BottomBar : public sdk::View, public MainToolbar, public zarvo::Incognito {
 public:
  // The frame's height is replaced by the skin's portrait toolbar height.
  explicit BottomBar(const sdk::CGRect& frame);
  ~BottomBar() override;

  const char* className() const override { return "BottomBar"; }

  // The divider spans the top edge, keeping its height.
  void layoutSubviews() override;

  bool isIncognito() const override { return incognito_; }
  // When it changes: the buttons and colours follow.
  void setIncognito(bool incognito) override;
  bool isLandscape() const { return landscape_; }
  // When it changes: the skin's toolbar height for the orientation, and the buttons in
  // their small or full form.
  void setLandscape(bool landscape);
  // Every button's private and small form, the gradient's colours, the glass's darkness.
  void updateButtons() override;

  std::shared_ptr<ToolbarDelegate> toolbarDelegate() const override { return toolbarDelegate_.lock(); }
  void setToolbarDelegate(const std::shared_ptr<ToolbarDelegate>& delegate) override { toolbarDelegate_ = delegate; }

  void didTapButton(sdk::Button* button);
  // Only when the press has just begun.
  void onLongPress(sdk::GestureRecognizer* recognizer);
  void onActiveBrowserChanged(const sdk::Notification& notification);

  const std::shared_ptr<zarvo::ToolbarButton>& backButton() const override { return backButton_; }
  const std::shared_ptr<zarvo::ToolbarButton>& forwardButton() const override { return forwardButton_; }
  const std::shared_ptr<zarvo::ToolbarButton>& tabsButton() const override { return tabsButton_; }
  const std::shared_ptr<zarvo::ToolbarButton>& menuButton() const override { return menuButton_; }
  const std::shared_ptr<zarvo::ToolbarButton>& favoritesButton() const override { return favoritesButton_; }
  const std::shared_ptr<zarvo::ButtonBar>& buttonBar() const { return buttonBar_; }
  const std::shared_ptr<zarvo::GlassView>& glass() const { return glass_; }
  const std::shared_ptr<Gradient>& gradient() const { return gradient_; }
  const std::shared_ptr<Divider>& divider() const { return divider_; }

 private:
  // A square button as high as the portrait toolbar, tapping into didTapButton, labelled
  // with the localized text of the key.
  std::shared_ptr<zarvo::ToolbarButton> skinOrCreateButton(std::shared_ptr<zarvo::ToolbarButton> button,
                                                           const char* labelKey);
  void setupGestureRecognizers();

  std::shared_ptr<zarvo::GlassView> glass_;
  std::shared_ptr<Gradient> gradient_;
  std::shared_ptr<Divider> divider_;
  bool incognito_ = false;
  bool landscape_ = false;
  std::weak_ptr<ToolbarDelegate> toolbarDelegate_;
  std::shared_ptr<zarvo::ToolbarButton> backButton_;
  std::shared_ptr<zarvo::ToolbarButton> forwardButton_;
  std::shared_ptr<zarvo::ToolbarButton> tabsButton_;
  std::shared_ptr<zarvo::ToolbarButton> menuButton_;
  std::shared_ptr<zarvo::ToolbarButton> favoritesButton_;
  std::shared_ptr<zarvo::ButtonBar> buttonBar_;
};
