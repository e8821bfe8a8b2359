// RecycleView: the drop target that removes an item from the Speed Dial. While an icon that
// may be removed is dragged, the Speed Dial grid hides the title bar and shows this view in
// its place: a trash can and the word for "remove", centred side by side. It lights up while
// an icon hovers over it; what a drop on it does is the grid's to decide.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"
#include "toolkit/icongrid/icon_delegate.h"

class RecycleView : public sdk::View, public IconDropTarget {
 public:
  static constexpr double kHighlightAlpha = 0.3;
  static constexpr double kHighlightDuration = 0.2;
  // Between the trash can and the word.
  static constexpr sdk::CGFloat kGap = 10;

  explicit RecycleView(const sdk::CGRect& frame);

  const char* className() const override { return "RecycleView"; }

  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  void mightDropIcon(Icon* icon) override { setHighlighted(icon != nullptr); }

  void layoutSubviews() override;

  const std::shared_ptr<sdk::View>& highlightView() const { return highlight_; }
  const std::shared_ptr<sdk::ImageView>& trashcan() const { return trashcan_; }
  const std::shared_ptr<sdk::Label>& label() const { return label_; }

 private:
  std::shared_ptr<sdk::View> highlight_;
  std::shared_ptr<sdk::ImageView> trashcan_;
  std::shared_ptr<sdk::Label> label_;
  bool highlighted_ = false;
};
