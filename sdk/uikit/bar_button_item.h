// Bar button items (UIBarButtonItem): what a navigation bar or a toolbar shows as a
// button, a space or a view of the caller's. An item is a title, an image, one of the
// platform's system items (a titled button, or a space), or a custom view; the bar it
// stands in makes its button (sdk/uikit/navigation_bar.h, sdk/uikit/toolbar.h). A tap
// on the button runs the item's action, with the item.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

class Button;
class Color;
class Font;
class Image;
class View;

// Looks of a title: its font and colour; a null member leaves the owner's own.
struct TitleTextAttributes {
  std::shared_ptr<Font> font;
  std::shared_ptr<Color> color;
};

// A move of a title from where its bar puts it, in points (vertical: down).
struct Offset {
  CGFloat horizontal = 0;
  CGFloat vertical = 0;
};

// The platform's numbers.
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
  Done = 0,
  Cancel = 1,
  Edit = 2,
  Save = 3,
  Add = 4,
  FlexibleSpace = 5,
  FixedSpace = 6,
};
enum class BarStyle { Default = 0, Black = 1 };

// A bar's background colour: the tint, else the style's (white, or black for the black
// style); and its opacity, less than full for a translucent bar.
std::shared_ptr<Color> BarBackgroundColor(BarStyle style, const std::shared_ptr<Color>& tint);
double BarBackgroundAlpha(bool translucent);

// Points between the bar's sides and its first and last items, and between items.
inline constexpr double kBarEdgeMargin = 8;
inline constexpr double kBarItemSpacing = 8;

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem* item)>;

  BarButtonItem(const std::string& title, BarButtonItemStyle style, Action action);
  BarButtonItem(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action);
  BarButtonItem(BarButtonSystemItem systemItem, Action action);
  explicit BarButtonItem(std::shared_ptr<View> customView);
  ~BarButtonItem();
  BarButtonItem(const BarButtonItem&) = delete;
  BarButtonItem& operator=(const BarButtonItem&) = delete;

  // The title shown: the system item's ("Done", "Cancel", "Edit", "Save", "+") or the
  // caller's.
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style);
  // A space's system item; none for buttons and views.
  bool isFlexibleSpace() const { return space_ == BarButtonSystemItem::FlexibleSpace; }
  bool isFixedSpace() const { return space_ == BarButtonSystemItem::FixedSpace; }
  // A fixed space's width, or a button's (0: as wide as its content).
  CGFloat width() const { return width_; }
  void setWidth(CGFloat width);
  const std::shared_ptr<View>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Null: the bar's.
  const std::shared_ptr<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::shared_ptr<Color> color);
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }

  // --- The appearance of items by bar class ---

  // The looks of the titles of every item shown in a bar whose className() is
  // `barClassName`, and of that bar's back button, for the whole process: in the normal
  // state, or in the disabled state (`disabled`) of items that are not enabled; null
  // members: the bar's own (a disabled title without a font of its own keeps the normal
  // one). Buttons shown already take them at their next change.
  static void setTitleTextAttributesWhenContainedIn(const std::string& barClassName, TitleTextAttributes attributes,
                                                    bool disabled = false);
  static TitleTextAttributes titleTextAttributesWhenContainedIn(const std::string& barClassName, bool disabled = false);
  // How far the titles of the items (not the back button's) shown in such a bar move from
  // where the bar puts them; none by default.
  static void setTitlePositionAdjustmentWhenContainedIn(const std::string& barClassName, Offset adjustment);
  static Offset titlePositionAdjustmentWhenContainedIn(const std::string& barClassName);

  // --- For bars ---

  // The class name of the bar showing the item: its title takes that class's looks.
  void setBarClassName(const std::string& barClassName);

  // The view the bar shows: the custom view, else a button made on first use (null for
  // spaces). A change of the item shows in it.
  std::shared_ptr<View> view();
  // The item's view changed: its bar lays out again.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  void update();

  std::string title_;
  std::shared_ptr<Image> image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::optional<BarButtonSystemItem> space_;
  CGFloat width_ = 0;
  std::shared_ptr<View> customView_;
  std::shared_ptr<Button> button_;
  bool enabled_ = true;
  std::shared_ptr<Color> tintColor_;
  std::string barClassName_;
  Action action_;
  std::function<void()> changed_;
};

// Lays a row of items out in `bounds` of their bar (their views are its subviews),
// kBarEdgeMargin in from the sides and kBarItemSpacing apart, each view centred on the
// bar's height: fixed spaces take their width, flexible spaces share what is left.
// Answers the x where the row ends.
CGFloat LayOutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items, const CGRect& bounds);

}  // namespace sdk
