// The start page's icon grid as the address field's keyboard accessory uses it: one
// horizontally scrolling row of icons, each a square picture over its title, which a tap acts on
// and an upward swipe removes (unless the icon is read-only). A stand-in until the start
// page's own grid exists: it has the row mode only, no dragging (its one user refuses
// every drag) and no animation of a removal.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"

class IconStandIn;

// What the grid tells its owner of.
class IconDelegate {
 public:
  virtual ~IconDelegate() = default;
  // Before a drag begins; false refuses it.
  virtual bool canDragIcon(IconStandIn* icon) = 0;
  // After an icon was put at another position (counted from 0).
  virtual void didMoveIcon(IconStandIn* icon, unsigned from, unsigned to) = 0;
  // After an icon was swiped away.
  virtual void didRemoveIcon(IconStandIn* icon) = 0;
};

class IconStandIn : public sdk::View {
 public:
  // Upward movement that makes a swipe, in points.
  static constexpr sdk::CGFloat kSwipeDistance = 30;
  // The title's line under the picture, outside the icon's square bounds.
  static constexpr sdk::CGFloat kTitleHeight = 14;

  IconStandIn(std::shared_ptr<sdk::Image> image, const std::string& title);

  const char* className() const override { return "IconStandIn"; }

  const std::shared_ptr<sdk::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  // Holds the picture and what is drawn over it.
  const std::shared_ptr<sdk::View>& container() const { return container_; }
  bool isReadOnly() const { return readOnly_; }
  // A read-only icon cannot be removed.
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

  // The grid's tap; nothing here.
  virtual void didTap() {}
  virtual bool canDropInto(IconStandIn* /*icon*/) { return true; }

  void layoutSubviews() override;
  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesEnded(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) override;

 private:
  std::shared_ptr<sdk::View> container_;
  std::shared_ptr<sdk::ImageView> imageView_;
  std::shared_ptr<sdk::Label> titleLabel_;
  bool readOnly_ = false;
  std::optional<sdk::CGPoint> touchStart_;
};

class IconGridStandIn : public sdk::View {
 public:
  IconGridStandIn();

  const char* className() const override { return "IconGridStandIn"; }

  // 1: one horizontal row, the only mode here.
  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }
  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }
  sdk::CGFloat iconSize() const { return iconSize_; }
  void setIconSize(sdk::CGFloat size);
  const sdk::EdgeInsets& iconInsets() const { return iconInsets_; }
  void setIconInsets(const sdk::EdgeInsets& insets);
  void setTitleColor(std::shared_ptr<sdk::Color> color);
  bool swipeToRemove() const { return swipeToRemove_; }
  void setSwipeToRemove(bool swipe) { swipeToRemove_ = swipe; }
  std::shared_ptr<IconDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<IconDelegate> delegate) { delegate_ = std::move(delegate); }
  // The view a dragged icon would be lifted into.
  sdk::View* dragContainer() const { return dragContainer_; }
  void setDragContainer(sdk::View* container) { dragContainer_ = container; }

  void clear();
  void addIcon(std::shared_ptr<IconStandIn> icon);
  const std::vector<std::shared_ptr<IconStandIn>>& icons() const { return icons_; }
  // Brings the icon's cell into view.
  void scrollToIcon(IconStandIn* icon, bool animated);
  // Removes the icon when swiping may remove it (the grid swipes, the icon is not
  // read-only) and tells the delegate; false when it stays.
  bool removeIconBySwipe(IconStandIn* icon);
  // Moves the icon to the position and tells the delegate (after asking whether it may be
  // dragged); false when refused or out of range.
  bool moveIcon(IconStandIn* icon, unsigned to);

  // The row's width for all icons (the insets at both ends), the size's height.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutSubviews() override;
  // The cell of the icon at that position, in the scroll view's content.
  sdk::CGRect cellFrame(size_t index) const;

 private:
  int mode_ = 1;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  sdk::CGFloat iconSize_ = 55;
  sdk::EdgeInsets iconInsets_{};
  std::shared_ptr<sdk::Color> titleColor_;
  bool swipeToRemove_ = false;
  std::weak_ptr<IconDelegate> delegate_;
  sdk::View* dragContainer_ = nullptr;
  std::vector<std::shared_ptr<IconStandIn>> icons_;
};
