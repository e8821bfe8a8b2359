// Navigation bars (UINavigationBar) and their items (UINavigationItem): a bar kBarHeight
// high showing the top item of a stack of items: its title (or title view) in the
// middle, its left items (or, when it has none or supplements them, a back button
// titled after the item below: that item's back item's title, else its title, else
// "Back") at the left, its right items at the right (the first rightmost).
//
// Pushing and popping go through the delegate: pushNavigationItem asks
// navigationBarShouldPushItem, then tells navigationBarDidPushItem; popNavigationItem
// (and a tap on the back button) asks navigationBarShouldPopItem about the top item,
// then tells navigationBarDidPopItem. A delegate that changes the items while it is asked
// keeps its change: the pop goes on only if the item asked about is still on top.
// setItems replaces the stack without asking or telling. Animated changes fade the new
// contents in over kNavigationBarMoveDuration.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/view.h"

namespace sdk {

class Button;
class Font;
class Image;
class Label;
class NavigationBar;

inline constexpr double kNavigationBarMoveDuration = 0.35;

class NavigationItem {
 public:
  explicit NavigationItem(const std::string& title = "");
  NavigationItem(const NavigationItem&) = delete;
  NavigationItem& operator=(const NavigationItem&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  // Shown instead of the title.
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  // The back button of the item above shows this item's title.
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backBarButtonItem_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides, bool animated = false);
  // The first of the items, or null.
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  // Left items and the back button together.
  bool leftItemsSupplementBackButton() const { return supplementBackButton_; }
  void setLeftItemsSupplementBackButton(bool supplement);

 private:
  friend class NavigationBar;
  // Tells the bar showing the item.
  void changed(bool animated);

  std::string title_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<BarButtonItem> backBarButtonItem_;
  bool hidesBackButton_ = false;
  std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
  bool supplementBackButton_ = false;
  NavigationBar* bar_ = nullptr;  // the bar whose stack holds it
};

class NavigationBarDelegate {
 public:
  virtual bool navigationBarShouldPushItem(NavigationBar* /*bar*/, NavigationItem* /*item*/) { return true; }
  virtual void navigationBarDidPushItem(NavigationBar* /*bar*/, NavigationItem* /*item*/) {}
  virtual bool navigationBarShouldPopItem(NavigationBar* /*bar*/, NavigationItem* /*item*/) { return true; }
  virtual void navigationBarDidPopItem(NavigationBar* /*bar*/, NavigationItem* /*item*/) {}

 protected:
  ~NavigationBarDelegate() = default;
};

class NavigationBar : public View {
 public:
  explicit NavigationBar(const CGRect& frame = CGRectZero);
  ~NavigationBar() override;

  const char* className() const override { return "UINavigationBar"; }

  std::shared_ptr<NavigationBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationBarDelegate> delegate) { delegate_ = std::move(delegate); }

  // Bottom to top.
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);
  NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
  NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }
  // An item already in a bar's stack is refused with a logged error.
  void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated);
  // The popped item; null when the delegate refused, or nothing was below the top one.
  std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated);

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  // Null: the style's (white, or black for the black style).
  const std::shared_ptr<Color>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::shared_ptr<Color> color);
  // Drawn stretched over the bar instead of its colour; an empty image draws nothing.
  const std::shared_ptr<Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<Image> image);
  // The line along the bar's bottom; an empty image: none.
  const std::shared_ptr<Image>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<Image> image);
  // The title's looks; null members: the bar's own (bold 17, black; white on a black bar).
  const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(TitleTextAttributes attributes);

  // What the bar shows now: the back button (null when none), the title label (null when
  // a title view shows).
  Button* backButton() const { return backButton_.get(); }
  Label* titleLabel() const { return titleLabel_.get(); }

  // The width given, kBarHeight high.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;

 private:
  friend class NavigationItem;
  void backTapped();
  // Builds the views for the top item (fading the old ones out when animated).
  void showTopItem(bool animated);
  void updateLooks();
  void adopt(const std::shared_ptr<NavigationItem>& item);
  void release(NavigationItem* item);

  std::weak_ptr<NavigationBarDelegate> delegate_;
  std::vector<std::shared_ptr<NavigationItem>> items_;
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = true;
  std::shared_ptr<Color> barTintColor_;
  std::shared_ptr<Image> backgroundImage_, shadowImage_;
  TitleTextAttributes titleAttributes_;
  std::shared_ptr<View> background_;  // the colour or the image, under the contents
  std::shared_ptr<View> shadow_;
  std::shared_ptr<View> contents_;  // the top item's views
  std::shared_ptr<Button> backButton_;
  std::shared_ptr<Label> titleLabel_;
};

}  // namespace sdk
