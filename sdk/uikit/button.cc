/*
 * Keeps the button's values in one table per kind, keyed by control state, and shows those of the
 * present state. Value setters, state changes and tint changes all end in update(), which copies
 * the resolved values into the background, image and title views and asks for layout;
 * layoutSubviews() then places them. Measuring and layout both read the title from the label, so
 * they rely on update() having run after a change. The glow takes a path of its own through
 * updateGlow().
 */
#include "sdk/uikit/button.h"

#include <algorithm>
#include <cmath>

namespace sdk {
namespace {

// The glow: a white spot of this diameter, blurred by its shadow.
constexpr CGFloat kGlowDiameter = 20;
constexpr CGFloat kGlowBlur = 8;

// A square with a corner radius of half its side is drawn as a disc, and a shadow without offset
// spreads evenly around it. Interaction is off so that the spot does not take the touches meant
// for the button under it.
std::shared_ptr<View> MakeGlow() {
  auto glow = std::make_shared<View>(CGRectMake(0, 0, kGlowDiameter, kGlowDiameter));
  glow->setUserInteractionEnabled(false);
  glow->setBackgroundColor(Color::colorWithWhiteAlpha(1, 0.8));
  CALayer& layer = *glow->layer();
  layer.setCornerRadius(kGlowDiameter / 2);
  layer.setShadowColor(Color::whiteColor());
  layer.setShadowOpacity(1);
  layer.setShadowOffset(CGSizeZero);
  layer.setShadowRadius(kGlowBlur);
  return glow;
}

}  // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(CGRectZero, type); }

Button::Button(const CGRect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      backgroundView_(std::make_shared<ImageView>()),
      imageView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>()) {
  titleLabel_->setFont(Font::systemFontOfSize(type == ButtonType::System ? 15 : 18));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  // The order of adding is the drawing order: the background has to come first to lie under the
  // image and the title.
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  setIsAccessibilityElement(true);
  setAccessibilityTraits(AccessibilityTraitButton);
  update();
}

// The base class takes the new flag first, because update() reads it back through state(). The
// other state setters keep the same order.
void Button::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  update();
}

void Button::setSelected(bool selected) {
  Control::setSelected(selected);
  update();
}

void Button::setHighlighted(bool highlighted) {
  Control::setHighlighted(highlighted);
  update();
  updateGlow();
}

void Button::setShowsTouchWhenHighlighted(bool shows) {
  showsTouchWhenHighlighted_ = shows;
  updateGlow();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
  adjustsImageWhenDisabled_ = adjusts;
  update();
}

void Button::updateGlow() {
  const bool show = showsTouchWhenHighlighted_ && isHighlighted();
  if (!show) {
    // The view is only taken out, not dropped, so the next highlight uses it again.
    if (glowView_) glowView_->removeFromSuperview();
    return;
  }
  if (!glowView_) glowView_ = MakeGlow();
  const CGRect b = bounds();
  glowView_->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
  addSubview(glowView_);
}

// Looks for the exact state, then its single flags, then the normal state, and last answers an
// empty string or a null pointer. With titles for normal and highlighted only, a disabled and
// highlighted button gets the highlighted one. An entry that is present ends the search even when
// its value is empty or null.
template <typename T>
T Button::valueFor(const std::map<unsigned, T>& table, unsigned state) const {
  if (auto it = table.find(state); it != table.end()) return it->second;
  // A combined state falls back to its single flags, the stronger first.
  for (unsigned flag : {ControlStateDisabled, ControlStateHighlighted, ControlStateSelected}) {
    // A state of one flag was already looked up above.
    if (!(state & flag) || state == flag) continue;
    if (auto it = table.find(flag); it != table.end()) return it->second;
  }
  if (auto it = table.find(ControlStateNormal); it != table.end()) return it->second;
  return T{};
}

void Button::setTitleForState(const std::string& title, unsigned state) {
  titles_[state] = title;
  update();
}

std::string Button::titleForState(unsigned state) const { return valueFor(titles_, state); }

void Button::setTitleColorForState(std::shared_ptr<Color> color, unsigned state) {
  titleColors_[state] = std::move(color);
  update();
}

// The defaults by type apply only when the table gives null, so a colour set for the normal state
// also covers the disabled and highlighted ones. For a system button disabled is tested before
// highlighted and wins when both are set.
std::shared_ptr<Color> Button::titleColorForState(unsigned state) const {
  if (std::shared_ptr<Color> c = valueFor(titleColors_, state)) return c;
  if (type_ == ButtonType::Custom) return Color::whiteColor();
  if (state & ControlStateDisabled) return Color::colorWithWhiteAlpha(0.6, 1);
  std::shared_ptr<Color> tint = tintColor();
  return state & ControlStateHighlighted ? tint->colorWithAlphaComponent(0.2) : tint;
}

void Button::setImageForState(std::shared_ptr<Image> image, unsigned state) {
  images_[state] = std::move(image);
  update();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const { return valueFor(images_, state); }

void Button::setBackgroundImageForState(std::shared_ptr<Image> image, unsigned state) {
  backgroundImages_[state] = std::move(image);
  update();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
  return valueFor(backgroundImages_, state);
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
  titleEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
  imageEdgeInsets_ = insets;
  setNeedsLayout();
}

// A system button's title colour may come from the tint, so the label has to be given it again.
void Button::tintColorDidChange() { update(); }

void Button::update() {
  unsigned s = state();
  titleLabel_->setText(titleForState(s));
  titleLabel_->setTextColor(titleColorForState(s));
  imageView_->setImage(imageForState(s));
  // Only a change of the dimming touches the image view's alpha, which subclasses may
  // set themselves.
  const bool dim = adjustsImageWhenDisabled_ && !isEnabled();
  if (dim != imageDimmed_) {
    imageDimmed_ = dim;
    imageView_->setAlpha(dim ? kDisabledImageAlpha : 1);
  }
  backgroundView_->setImage(backgroundImageForState(s));
  setNeedsLayout();
}

// Ignores the size offered. A 50 by 22 title, a 20 by 10 image and content insets of 4 on each
// side give 78 by 30; a 100 by 20 background image then raises that to 100 by 30, since it is a
// minimum and gets no insets added.
CGSize Button::sizeThatFits(CGSize) const {
  CGSize title = titleLabel_->text().empty() ? CGSizeZero : titleLabel_->sizeThatFits(CGSizeZero);
  std::shared_ptr<Image> image = imageForState(state());
  CGSize picture = image ? image->size() : CGSizeZero;
  CGFloat width = title.width + picture.width + contentEdgeInsets_.left + contentEdgeInsets_.right;
  CGFloat height = std::max(title.height, picture.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom;
  if (std::shared_ptr<Image> background = backgroundImageForState(state())) {
    width = std::max(width, background->size().width);
    height = std::max(height, background->size().height);
  }
  return {width, height};
}

void Button::layoutSubviews() {
  CGRect b = bounds();
  backgroundView_->setFrame(b);
  if (glowView_) glowView_->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
  CGRect content = CGRectMake(b.origin.x + contentEdgeInsets_.left, b.origin.y + contentEdgeInsets_.top,
                              b.size.width - contentEdgeInsets_.left - contentEdgeInsets_.right,
                              b.size.height - contentEdgeInsets_.top - contentEdgeInsets_.bottom);
  std::shared_ptr<Image> image = imageForState(state());
  CGSize picture = image ? image->size() : CGSizeZero;
  CGSize title = titleLabel_->text().empty() ? CGSizeZero : titleLabel_->sizeThatFits(CGSizeZero);
  const EdgeInsets& ti = titleEdgeInsets_;
  const EdgeInsets& ii = imageEdgeInsets_;
  // The image keeps its full width and the title gives way. The floor of 0 keeps the width from
  // going negative when the image and the insets need more than there is.
  title.width = std::min(title.width, std::max<CGFloat>(content.size.width - picture.width - ti.left - ti.right, 0));
  const CGFloat used = picture.width + title.width;
  // Centred, the insets move the content by their difference. Aligned to a side, the
  // content keeps off that side by the insets on it, as text keeps off a margin.
  CGFloat imageX = 0, titleX = 0;
  switch (contentHorizontalAlignment()) {
    case ControlContentHorizontalAlignment::Left:
      imageX = content.origin.x + ii.left;
      titleX = content.origin.x + picture.width + ti.left;
      break;
    case ControlContentHorizontalAlignment::Right:
      // Title and image are each measured from the right edge with their own inset, so a title
      // inset moves the title and leaves the image where it was.
      titleX = CGRectGetMaxX(content) - ti.right - title.width;
      imageX = CGRectGetMaxX(content) - title.width - picture.width - ii.right;
      break;
    case ControlContentHorizontalAlignment::Center: {
      // For content from 10 to 190, a 20 wide image and a 50 wide title start at 10 + (180 - 70) /
      // 2 = 65, which puts the title at 85.
      const CGFloat left = content.origin.x + (content.size.width - used) / 2;
      imageX = left + ii.left - ii.right;
      titleX = left + picture.width + ti.left - ti.right;
      break;
    }
  }
  // Vertically both are centred whatever the horizontal alignment: an image 10 high in 40 sits at
  // 15, and a top inset of 4 moves it to 17.
  imageView_->setFrame(CGRectMake(
      imageX, content.origin.y + (content.size.height - picture.height) / 2 + (ii.top - ii.bottom) / 2,
      picture.width, picture.height));
  titleLabel_->setFrame(CGRectMake(
      titleX, content.origin.y + (content.size.height - title.height) / 2 + (ti.top - ti.bottom) / 2, title.width,
      title.height));
}

}  // namespace sdk
