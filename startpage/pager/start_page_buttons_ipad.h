// The tablet's bar of page buttons across the top of the start page: a row of pill-shaped
// TabButton_iPad buttons, centres 200 points apart and the row centred, each 130 to 190
// points wide. The button of the page nearest the position is selected; at creation none
// is, until a position rounds to a page other than the first.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/control.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "titlebar/rows/start_page_buttons.h"

// One page's button: the page's icon and title side by side in a pill 38 points high, the
// selected one filled with the skin's bubble colour at full opacity, the others clear at 0.8.
class TabButton_iPad : public sdk::Control {
 public:
  static constexpr sdk::CGFloat kHeight = 38;
  static constexpr sdk::CGFloat kLeftMargin = 17;
  static constexpr sdk::CGFloat kGap = 6;
  static constexpr sdk::CGFloat kRightMargin = 22;
  static constexpr double kSelectDuration = 0.2;

  TabButton_iPad(const std::string& title, std::shared_ptr<sdk::Image> image, std::shared_ptr<sdk::Image> selectedImage);

  const char* className() const override { return "TabButton_iPad"; }

  // Icon, margins and the whole title.
  sdk::CGFloat fullWidth() const;
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutSubviews() override;
  // Animates to the new state's look in 0.2 seconds; the same state does nothing.
  void setSelected(bool selected) override;
  // The present state's colours at once.
  void updateStyle();

  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<sdk::ImageView>& imageView() const { return imageView_; }

 private:
  // The colours and alpha of the present state.
  void applyLook(bool withAlpha);

  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<sdk::ImageView> imageView_;
  sdk::CGFloat fullTitleWidth_ = 0;
};

class StartPageButtons_iPad : public StartPageButtons {
 public:
  static constexpr sdk::CGFloat kHeight = 75;
  static constexpr sdk::CGFloat kSpacing = 200;
  static constexpr sdk::CGFloat kMinButtonWidth = 130;
  static constexpr sdk::CGFloat kMaxButtonWidth = 190;

  // The frame's origin and width, 75 points high whatever height it has.
  explicit StartPageButtons_iPad(const sdk::CGRect& frame);

  const char* className() const override { return "StartPageButtons_iPad"; }

  std::shared_ptr<sdk::Control> addButtonWithTitle(const std::string& title, std::shared_ptr<sdk::Image> image,
                                                   std::shared_ptr<sdk::Image> selectedImage) override;
  // The nearest page's button becomes the selected one when that page changes.
  void setPosition(float position) override;
  void updateStyle() override;
  void layoutSubviews() override;

  const std::vector<std::shared_ptr<TabButton_iPad>>& buttons() const { return buttons_; }
  const std::shared_ptr<sdk::View>& backing() const { return backing_; }

 private:
  std::shared_ptr<sdk::View> backing_;
  std::vector<std::shared_ptr<TabButton_iPad>> buttons_;
  int selected_ = 0;
};
