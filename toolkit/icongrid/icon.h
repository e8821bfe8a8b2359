// Icon: one cell of an icon grid (toolkit/icongrid/icon_grid.h): a square picture with its
// title hanging below it, in a container that covers the icon. It shows what its grid gives
// it (title hidden, being dragged: 1.2 x its scale at alpha 0.8, locked while in transit
// between grids), can be swiped upwards off its grid when the grid allows it, and is itself
// a drop target that takes an icon dropped on its middle 60 %. Subclasses act on taps and
// refine the drag hooks.
//
// IconImageView: the picture, stretched over the icon, under a black 0.2 Border.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/text/font.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "toolkit/icongrid/icon_delegate.h"

class Border;
class Icon;
class IconGrid;

class IconImageView : public sdk::ImageView {
 public:
  // The icon is the picture's owner (a back-pointer).
  IconImageView(Icon* icon, std::shared_ptr<sdk::Image> image);

  const char* className() const override { return "IconImageView"; }

  Icon* icon() const { return icon_; }
  const std::shared_ptr<Border>& border() const { return border_; }

 private:
  Icon* icon_;
  std::shared_ptr<Border> border_;
};

class Icon : public sdk::View, public sdk::ScrollViewDelegate, public IconDropTarget {
 public:
  // Title, dragging and scale changes animate this long.
  static constexpr double kAnimationDuration = 0.2;
  static constexpr sdk::CGFloat kDragScale = 1.2;
  static constexpr sdk::CGFloat kDragAlpha = 0.8;

  // A zero frame: the grid gives the size.
  Icon(std::shared_ptr<sdk::Image> image, const std::string& title);
  ~Icon() override;

  const char* className() const override { return "Icon"; }

  const std::shared_ptr<sdk::View>& container() const { return container_; }
  const std::shared_ptr<IconImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<sdk::Image>& image() const { return imageView_->image(); }
  void setImage(std::shared_ptr<sdk::Image> image) { imageView_->setImage(std::move(image)); }
  std::string title() const { return titleLabel_->text(); }
  void setTitle(const std::string& title);
  // Null: Open Sans at round(width / 6).
  const std::shared_ptr<sdk::Font>& titleFont() const { return titleFont_; }
  void setTitleFont(std::shared_ptr<sdk::Font> font) { titleFont_ = std::move(font); }
  std::string accessibilityLabel() const override { return title(); }

  bool isReadOnly() const { return readOnly_; }
  // The swipe area is recomputed.
  void setReadOnly(bool readOnly);
  bool isTitleHidden() const { return titleHidden_; }
  void setTitleHidden(bool hidden);
  bool isDragging() const { return dragging_; }
  virtual void setDragging(bool dragging);
  sdk::CGFloat scale() const { return scale_; }
  void setScale(sdk::CGFloat scale);
  // The transform for the scale and the dragging look.
  virtual void updateTransform();
  bool swipeToRemove() const { return swipeToRemove_; }
  void setSwipeToRemove(bool swipe);
  // The swipe scroller while swipe-to-remove is on; null otherwise.
  const std::shared_ptr<sdk::ScrollView>& swipeScrollView() const { return scrollView_; }

  // A locked icon is in transit between grids: they leave its view, frame and dragging
  // look alone.
  void lock() { lock_++; }
  void unlock() { lock_--; }
  bool isLocked() const { return lock_ > 0; }

  std::shared_ptr<IconGrid> parentGrid() const { return parentGrid_.lock(); }
  void setParentGrid(std::weak_ptr<IconGrid> grid) { parentGrid_ = std::move(grid); }
  // Where the finger holds the icon during a drag, relative to its centre.
  sdk::CGPoint touchOffset() const { return touchOffset_; }
  void setTouchOffset(sdk::CGPoint offset) { touchOffset_ = offset; }

  // Leaves the parent grid.
  void remove();

  // --- Hooks for subclasses ---

  // After a tap, before the grid's delegate hears of it. Nothing here.
  virtual void didTap() {}
  virtual bool canDrag() { return true; }
  virtual bool canDropInto(sdk::View* /*target*/) { return true; }
  // The dragged icon is over the target (null: it left), or was dropped there.
  virtual void mightDropInto(sdk::View* /*target*/) {}
  virtual void didDropInto(sdk::View* /*target*/) {}

  // As a drop target: the dragged icon's centre lies in the middle 60 % of this icon.
  bool canDropIcon(Icon* icon) override;

  // The dragged icon is transparent to its grid's drop-target search.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  void layoutSubviews() override;

  // The swipe scroller: the icon rises above the grid while swiped, fading, and leaves
  // its grid when it settles past half its height.
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;

 private:
  sdk::CGFloat scale_ = 1;
  std::shared_ptr<IconImageView> imageView_;
  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  int lock_ = 0;
  bool readOnly_ = false;
  bool titleHidden_ = false;
  bool dragging_ = false;
  bool swipeToRemove_ = false;
  std::shared_ptr<sdk::View> container_;
  std::shared_ptr<sdk::Font> titleFont_;
  std::weak_ptr<IconGrid> parentGrid_;
  sdk::CGPoint touchOffset_;
};
