/*
 * Keeps a bar item's title, image, style and looks as plain fields, and mirrors them into a button
 * that is built only when view() first needs it. Most setters store a value and call update(),
 * which pushes the whole state to the button, if there is one, and then runs changed_. Looks
 * shared by a bar class sit in one table that update() reads, so an edit to the table shows on an
 * existing button only after that item's next update(). LayOutBarItems places a row of such items
 * in a bar.
 */
#include "sdk/uikit/bar_button_item.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "sdk/text/font.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

constexpr CGFloat kTitleSize = 17;

const char* SystemTitle(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: return "";
  }
  // Reached only by a value outside the enum; with no default case, the compiler can warn when a
  // new enumerator is not handled.
  return "";
}

// Main thread only, as the items.
// The looks set for the items of one bar class.
struct Appearance {
  // A null font counts as not set, and update() then falls back to another one.
  TitleTextAttributes normal, disabled;
  Offset titleAdjustment;
};

std::map<std::string, Appearance>& AppearanceTable() {
  // Allocated once and never deleted, so the table stays usable while other statics are destroyed
  // at exit. No lock guards it, hence the main thread rule.
  static auto* table = new std::map<std::string, Appearance>();
  return *table;
}

// Uses find() so that a lookup adds no entry; an unknown class gets default looks. The result is a
// copy, unaffected by later edits to the table.
Appearance AppearanceOf(const std::string& barClassName) {
  auto it = AppearanceTable().find(barClassName);
  return it == AppearanceTable().end() ? Appearance() : it->second;
}

}  // namespace

void BarButtonItem::setTitleTextAttributesWhenContainedIn(const std::string& barClassName,
                                                          TitleTextAttributes attributes, bool disabled) {
  CheckMainThread("BarButtonItem::setTitleTextAttributesWhenContainedIn");
  // Creates the entry on first use. Only the chosen half is replaced, so the other attributes and
  // the title adjustment stay as they were.
  Appearance& appearance = AppearanceTable()[barClassName];
  (disabled ? appearance.disabled : appearance.normal) = std::move(attributes);
}

TitleTextAttributes BarButtonItem::titleTextAttributesWhenContainedIn(const std::string& barClassName, bool disabled) {
  CheckMainThread("BarButtonItem::titleTextAttributesWhenContainedIn");
  Appearance appearance = AppearanceOf(barClassName);
  return disabled ? appearance.disabled : appearance.normal;
}

void BarButtonItem::setTitlePositionAdjustmentWhenContainedIn(const std::string& barClassName, Offset adjustment) {
  CheckMainThread("BarButtonItem::setTitlePositionAdjustmentWhenContainedIn");
  AppearanceTable()[barClassName].titleAdjustment = adjustment;
}

Offset BarButtonItem::titlePositionAdjustmentWhenContainedIn(const std::string& barClassName) {
  CheckMainThread("BarButtonItem::titlePositionAdjustmentWhenContainedIn");
  return AppearanceOf(barClassName).titleAdjustment;
}

BarButtonItem::BarButtonItem(const std::string& title, BarButtonItemStyle style, Action action)
    : title_(title), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem systemItem, Action action)
    : title_(SystemTitle(systemItem)), action_(std::move(action)) {
  // With space_ set, view() returns null and the item only takes up room in the layout.
  if (systemItem == BarButtonSystemItem::FlexibleSpace || systemItem == BarButtonSystemItem::FixedSpace)
    space_ = systemItem;
  // The platform's Done and Save are bold.
  if (systemItem == BarButtonSystemItem::Done || systemItem == BarButtonSystemItem::Save)
    style_ = BarButtonItemStyle::Done;
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

BarButtonItem::~BarButtonItem() {
  // The handler holds a raw pointer to this item, while view() shares ownership of the button, so
  // the button can outlive the item and must not call back into it.
  if (button_) button_->removeTarget(this, ControlEventTouchUpInside);
}

void BarButtonItem::setTitle(const std::string& title) {
  title_ = title;
  update();
}

void BarButtonItem::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  update();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
  style_ = style;
  update();
}

void BarButtonItem::setWidth(CGFloat width) {
  // Negative widths become 0, which makes update() size the button to its content.
  width_ = std::max<CGFloat>(width, 0);
  update();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
  customView_ = std::move(view);
  update();
}

void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  update();
}

void BarButtonItem::setTintColor(std::shared_ptr<Color> color) {
  tintColor_ = std::move(color);
  update();
}

void BarButtonItem::setBarClassName(const std::string& barClassName) {
  // Setting the same name again does not run changed_.
  if (barClassName == barClassName_) return;
  barClassName_ = barClassName;
  update();
}

// A custom view wins over everything else, and spaces have no view. The first call that builds the
// button also runs changed_ through update(); button_ is already set by then, so a nested view()
// call returns it instead of building another.
std::shared_ptr<View> BarButtonItem::view() {
  CheckMainThread("BarButtonItem::view");
  if (customView_) return customView_;
  if (space_) return nullptr;
  if (!button_) {
    button_ = std::make_shared<Button>(CGRectZero, ButtonType::System);
    button_->addTarget(
        this,
        [this](Control*) {
          // Reads action_ at the time of the tap; an empty action is skipped.
          if (action_) action_(this);
        },
        ControlEventTouchUpInside);
    update();
  }
  return button_;
}

void BarButtonItem::update() {
  if (button_) {
    // An image hides the title, but title_ is kept and shows again once the image is cleared.
    button_->setTitleForState(image_ ? "" : title_, ControlStateNormal);
    button_->setImageForState(image_, ControlStateNormal);
    const Appearance looks = AppearanceOf(barClassName_);
    // A disabled item tries the disabled font, then the normal one; an enabled item looks only at
    // the normal one. The system font, bold for the Done style, is the last resort.
    std::shared_ptr<Font> font = !enabled_ && looks.disabled.font ? looks.disabled.font : looks.normal.font;
    if (!font)
      font = style_ == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(kTitleSize)
                                                : Font::systemFontOfSize(kTitleSize);
    button_->titleLabel()->setFont(font);
    button_->setTitleColorForState(looks.normal.color, ControlStateNormal);
    button_->setTitleColorForState(looks.disabled.color, ControlStateDisabled);
    // Insets that move the title by the adjustment, whatever the button's size.
    const Offset move = looks.titleAdjustment;
    button_->setTitleEdgeInsets({move.vertical, move.horizontal / 2, -move.vertical, -move.horizontal / 2});
    button_->setTintColor(tintColor_);
    button_->setEnabled(enabled_);
    // Measured after the title, image and font are set, since the fit depends on them. A fitted
    // width of 41.3 becomes 42 so that the content is not cut, while a positive width_ replaces
    // it; the height always comes from the fit. Only the bounds change here, as the position is up
    // to the layout.
    CGSize fit = button_->sizeThatFits(CGSizeZero);
    button_->setBounds(CGRectMake(0, 0, width_ > 0 ? width_ : std::ceil(fit.width), std::ceil(fit.height)));
  }
  // Runs last, so the callback sees the button at its new size. It also runs without a button, as
  // when a space changes its width.
  if (changed_) changed_();
}

// A tint overrides the bar style.
std::shared_ptr<Color> BarBackgroundColor(BarStyle style, const std::shared_ptr<Color>& tint) {
  if (tint) return tint;
  return style == BarStyle::Black ? Color::blackColor() : Color::colorWithWhiteAlpha(0.97, 1);
}

double BarBackgroundAlpha(bool translucent) { return translucent ? 0.92 : 1; }

// Works in two passes: the first adds up the fixed widths, the second sets the frames from left to
// right. Returns the x where the last item ends, without the right margin; for an empty list that
// is the left edge plus the margin.
CGFloat LayOutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items, const CGRect& bounds) {
  // What the fixed parts take; flexible spaces share the rest.
  CGFloat fixed = 0;
  int flexible = 0;
  for (const auto& item : items) {
    if (item->isFlexibleSpace()) {
      flexible++;
    } else if (item->isFixedSpace()) {
      fixed += item->width();
    } else if (std::shared_ptr<View> v = item->view()) {
      fixed += v->bounds().size.width;
    }
  }
  // Gaps count between all neighbours, spaces included, just as the second pass adds them: four
  // items make three gaps. The check for an empty list keeps the unsigned size() - 1 from wrapping
  // around.
  if (!items.empty()) fixed += kBarItemSpacing * CGFloat(items.size() - 1);
  CGFloat room = bounds.size.width - 2 * kBarEdgeMargin;
  // With room for 300 and 200 fixed, two flexible spaces get 50 each. When the fixed parts exceed
  // the room, the share is 0 and the items run on past the right margin.
  CGFloat share = flexible ? std::max<CGFloat>(0, room - fixed) / flexible : 0;
  CGFloat x = CGRectGetMinX(bounds) + kBarEdgeMargin;
  for (size_t i = 0; i < items.size(); i++) {
    const auto& item = items[i];
    if (i > 0) x += kBarItemSpacing;
    if (item->isFlexibleSpace()) {
      x += share;
    } else if (item->isFixedSpace()) {
      x += item->width();
    } else if (std::shared_ptr<View> v = item->view()) {
      CGSize size = v->bounds().size;
      // Only the frame's origin is rounded, to land on whole points. x keeps its fraction, so
      // rounding errors do not add up along the row: at x = 20.4 the view sits at 20, yet the next
      // step starts from 20.4 plus the width.
      v->setFrame(
          CGRectMake(std::round(x), std::round(CGRectGetMidY(bounds) - size.height / 2), size.width, size.height));
      x += size.width;
    }
  }
  return x;
}

}  // namespace sdk
