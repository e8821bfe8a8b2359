// PopupView: the floating panel of the interface. A rounded panel over a blurred glass
// background, either centred on a view or pointing with a small triangular arrow at a
// rectangle of another view. It sizes itself from its content between a lower and an
// upper bound and the free space of the popup container, lands on the side of the target
// where it fits, and fades in and out. Every open popup is a subview of the root view's
// popup container, which closes popups on a touch outside them and on rotation.
//
// Subclasses override contentSize, minContentSize, maxContentSize, sizeThatFits,
// layoutSubviews, open and close, and call these.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/view.h"
#include "toolkit/glass/glass_view.h"

namespace zarvo {

// Which edge carries the arrow.
inline constexpr int kPopupArrowNone = 0;
inline constexpr int kPopupArrowUp = 2;    // on the top edge, pointing up
inline constexpr int kPopupArrowDown = 3;  // on the bottom edge, pointing down

// Where the popup stands beside its target: centred on it, starting near its left edge,
// ending near its right edge.
inline constexpr int kPopupAlignCenter = 0;
inline constexpr int kPopupAlignLeft = 1;
inline constexpr int kPopupAlignRight = 2;

// The arrow's height (also the gap between popup and target) and half its base.
inline constexpr sdk::CGFloat kPopupArrowHeight = 10;
inline constexpr sdk::CGFloat kPopupArrowHalfWidth = 10;
// How far the popup reaches beyond its target's side edge with a side alignment, and how
// close to the free area's edges the arrow's tip may come.
inline constexpr sdk::CGFloat kPopupSideOverhang = 20;
inline constexpr sdk::CGFloat kPopupCornerRadius = 10;
inline constexpr double kPopupFadeDuration = 0.4;

class PopupView : public sdk::View {
 public:
  // An empty plain view as content.
  PopupView();
  explicit PopupView(std::shared_ptr<sdk::View> content);

  const char* className() const override { return "PopupView"; }

  // 10 points on every side.
  static sdk::EdgeInsets defaultScreenInset();

  int arrow() const { return arrow_; }
  sdk::CGFloat arrowOffset() const { return arrowOffset_; }
  bool roundedCorners() const { return roundedCorners_; }
  void setRoundedCorners(bool rounded);
  bool hidesCancelingTouch() const { return hidesCancelingTouch_; }
  void setHidesCancelingTouch(bool hides) { hidesCancelingTouch_ = hides; }
  bool closesOnRotation() const { return closesOnRotation_; }
  void setClosesOnRotation(bool closes) { closesOnRotation_ = closes; }
  const std::shared_ptr<CustomGlassView>& glass() const { return glass_; }
  const std::shared_ptr<sdk::View>& content() const { return content_; }

  virtual sdk::CGSize minContentSize() const { return minContentSize_; }
  void setMinContentSize(sdk::CGSize size) { minContentSize_ = size; }
  // A component of 0 or less: no bound in that dimension.
  virtual sdk::CGSize maxContentSize() const { return maxContentSize_; }
  void setMaxContentSize(sdk::CGSize size) { maxContentSize_ = size; }
  // The margin kept free between the popup and the popup container's edges.
  const sdk::EdgeInsets& screenInset() const { return screenInset_; }
  void setScreenInset(const sdk::EdgeInsets& inset) { screenInset_ = inset; }
  // The margin between the popup's bounds and the content.
  const sdk::EdgeInsets& contentInset() const { return contentInset_; }
  void setContentInset(const sdk::EdgeInsets& inset) { contentInset_ = inset; }

  // What the content would like for its present size.
  virtual sdk::CGSize contentSize() const;
  // The preferred size whatever `size` says: the content size within the bounds, plus the
  // content inset, within the popup container less the screen inset.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutSubviews() override;

  // In a window, not hidden and not fully transparent (a closing popup is not open).
  bool isOpen() const;
  // Shows the popup where it stands: the glass refreshes, the popup goes on top of the
  // popup container and fades in. Nothing when open.
  virtual void open();
  // Centred on the root view.
  void openCentered();
  // Centred on the view, without an arrow. Nothing when open.
  void openCenteredInView(const sdk::View* view);
  void openPointingAtView(const sdk::View* view, int arrow, int alignment);
  // Beside the rectangle of the view (the zero rectangle of the container without a
  // view), where it fits, its arrow's tip at the rectangle's horizontal centre. Nothing
  // when open.
  void openPointingAtRect(const sdk::CGRect& rect, const sdk::View* view, int arrow, int alignment);
  // Fades out and leaves its superview; at once when hidden or fully transparent.
  virtual void close();

  // The edge the arrow is drawn on: the caller's arrow is kept in arrow(), but a popup that
  // had to land on the other side of its target draws it on the edge facing the target.
  int drawnArrow() const { return drawnArrow_; }

 private:
  int arrow_ = kPopupArrowNone;
  int drawnArrow_ = kPopupArrowNone;
  sdk::CGFloat arrowOffset_ = 0;
  bool roundedCorners_ = true;
  bool hidesCancelingTouch_ = true;
  bool closesOnRotation_ = true;
  std::shared_ptr<CustomGlassView> glass_;
  std::shared_ptr<sdk::View> content_;
  std::shared_ptr<sdk::CAShapeLayer> glassMask_;
  std::shared_ptr<sdk::CAShapeLayer> contentMask_;
  sdk::CGSize minContentSize_{0, 0};
  sdk::CGSize maxContentSize_{0, 0};
  sdk::EdgeInsets screenInset_;
  sdk::EdgeInsets contentInset_;
};

// The root view's popup container; null before a root view is installed.
std::shared_ptr<sdk::View> popupContainerView();

}  // namespace zarvo
