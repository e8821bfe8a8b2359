/*
 * Builds the rows of a menu, colours them from a menu style and answers the page when one is
 * tapped. The titled constructors set up labels and a selected background, then hand over to
 * setStyle, which pushes one style's colours into the parts present. A tap reaches didSelect,
 * whose answer decides whether the row stays selected; a row with a confirmation message answers
 * at once and finishes later in the alert callback, through its page pointer. The text-entry row
 * skips the titled setup and uses a hidden title only to find its inset.
 */
#include "toolkit/menus/menu_cell.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/image_view.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

using sdk::CGFloat;

namespace {

std::shared_ptr<MainMenuStyle> CurrentMenuStyle() { return Skin::current()->mainMenuStyle(); }

void SetFont(sdk::Label* label, CGFloat size) {
  if (!label) return;
  // Without a font the label keeps the one it has.
  if (auto font = FontZarvo::openSansWithSize(size)) label->setFont(font);
}

}  // namespace

// --- MenuCell ---

MenuCell::MenuCell(PlainCell, sdk::TableViewCellStyle style, const std::string& reuseIdentifier)
    : sdk::TableViewCell(style, reuseIdentifier) {}

MenuCell::MenuCell(sdk::TableViewCellStyle style, const std::string& title) : sdk::TableViewCell(style, "") {
  SetFont(textLabel(), 18);
  textLabel()->setText(title);
  setBackgroundColor(nullptr);
  // Has to be in place before setStyle, which colours a selected background only if there is one.
  setSelectedBackgroundView(std::make_shared<sdk::View>());
  setStyle(CurrentMenuStyle());
}

MenuCell::MenuCell(const std::string& title, const std::string& value)
    : MenuCell(sdk::TableViewCellStyle::Value1, title) {
  SetFont(detailTextLabel(), 17);
  detailTextLabel()->setText(value);
}

void MenuCell::setStyle(std::shared_ptr<MainMenuStyle> style) {
  // A null style is ignored, so a cell that has colours keeps them.
  if (style == style_ || !style) return;
  style_ = std::move(style);
  textLabel()->setTextColor(style_->itemsTextColor());
  if (detailTextLabel()) detailTextLabel()->setTextColor(style_->itemsTextColor());
  setBackgroundColor(style_->itemsShadeColor());
  if (selectedBackgroundView()) selectedBackgroundView()->setBackgroundColor(style_->itemsHighlightColor());
  // Any image view accessory is taken for the arrow; with no accessory, or one of another kind,
  // the cast gives null and nothing changes.
  if (auto* arrow = dynamic_cast<sdk::ImageView*>(accessoryView().get())) arrow->setImage(style_->arrowIcon());
}

void MenuCell::setDisabled(bool disabled) {
  if (disabled == disabled_) return;
  disabled_ = disabled;
  setUserInteractionEnabled(!disabled);
  const double alpha = CurrentMenuStyle()->alphaForEnabled(!disabled);
  if (detailTextLabel()) detailTextLabel()->setAlpha(alpha);
  textLabel()->setAlpha(alpha);
  imageView()->setAlpha(alpha);
}

void MenuCell::setAccessoryType(sdk::TableViewCellAccessoryType type) {
  if (type == sdk::TableViewCellAccessoryType::DisclosureIndicator) {
    setAccessoryView(std::make_shared<sdk::ImageView>(CurrentMenuStyle()->arrowIcon()));
    return;
  }
  // Drops an arrow set earlier before the platform's own type is applied.
  setAccessoryView(nullptr);
  sdk::TableViewCell::setAccessoryType(type);
}

double MenuCell::widthThatFits() {
  layoutNow(*this);
  // Serves twice: as the unbounded size for measuring texts, and as the mark that no content has
  // set a left edge yet.
  constexpr CGFloat kNone = std::numeric_limits<CGFloat>::max();
  CGFloat right = 0, left = kNone;
  if (imageView()->image()) {
    right = std::max<CGFloat>(0, sdk::CGRectGetMaxX(imageView()->frame()));
    left = std::min(left, imageView()->frame().origin.x);
  }
  for (sdk::Label* label : {textLabel(), detailTextLabel()}) {
    if (!label || label->text().empty()) continue;
    const CGFloat x = label->frame().origin.x;
    right = std::max(right, label->sizeThatFits(sdk::CGSizeMake(kNone, kNone)).width + x);
    left = std::min(left, x);
  }
  // An image at x 16, 24 wide, gives right 40 and left 16; a title at x 56 that needs 100 raises
  // right to 156, so the row asks for 156 + 16 = 172.
  return left == kNone ? right : right + left;
}

// --- InfoMenuCell ---

InfoMenuCell::InfoMenuCell(const std::string& title, const std::string& value) : MenuCell(title, value) {
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
  setAccessoryType(sdk::TableViewCellAccessoryType::None);
}

// --- ActionMenuCell ---

ActionMenuCell::ActionMenuCell(const std::string& title, std::optional<std::string> message, Action action)
    : MenuCell(title), message_(std::move(message)), action_(std::move(action)) {}

bool ActionMenuCell::didSelect() {
  if (message_) {
    // Needs the cell to be held by a shared_ptr. The alert is handed only a weak reference to it
    // as delegate.
    auto self = std::static_pointer_cast<ActionMenuCell>(shared_from_this());
    auto alert =
        std::make_shared<sdk::AlertView>(textLabel()->text(), *message_, std::weak_ptr<sdk::AlertViewDelegate>(self),
                                         NvxLocalization_getString("IDS_YES_BUTTON", -1),
                                         std::vector<std::string>{NvxLocalization_getString("IDS_NO_BUTTON", -1)});
    alert->show();
    return true;
  }
  return action_ ? action_(this) : true;
}

void ActionMenuCell::alertViewClickedButtonAtIndex(sdk::AlertView* /*alertView*/, int64_t index) {
  // The yes button is the alert's cancel button, at index 0.
  if (index == 0) {
    // A missing action or a true answer leaves the row selected; a false answer falls through to
    // the clearing below, as does the no button.
    if (!action_ || action_(this)) return;
  }
  if (MenuView* page = menu()) page->clearSelection();
}

// --- TextFieldMenuCell ---

TextFieldMenuCell::TextFieldMenuCell() : TextFieldMenuCell(std::make_shared<TextField>()) {}

TextFieldMenuCell::TextFieldMenuCell(std::shared_ptr<TextField> field)
    : MenuCell(PlainCell(), sdk::TableViewCellStyle::Default, "cell"),
      textField_(field ? std::move(field) : std::make_shared<TextField>()) {
  // A hidden blank title: the platform still lays the label out, and its left edge is the
  // row's inset.
  textLabel()->setText(" ");
  textLabel()->setHidden(true);
  addSubview(textField_);
  setBackgroundColor(sdk::Color::clearColor());
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
}

void TextFieldMenuCell::layoutSubviews() {
  // Runs first because it places the hidden title, whose x is read next.
  MenuCell::layoutSubviews();
  const CGFloat inset = textLabel()->frame().origin.x;
  sdk::CGRect frame = bounds();
  frame.origin.x += inset;
  // With an inset of 16, a row 320 wide gives a field 288 wide at x 16; a row narrower than two
  // insets gives width 0, not a negative one.
  frame.size.width = std::max<CGFloat>(0, frame.size.width - 2 * inset);
  textField_->setFrame(frame);
  textField_->setTextColor(CurrentMenuStyle()->itemsTextColor());
}

}  // namespace zarvo
