/*
 * Draws one tab of a strip as a slanted shape layer with a title and a close button on top.
 * Creation builds the object first and its subviews second; afterwards notifications refresh the
 * title, activation restyles the tab and frame changes reshape the layer. The outline depends on
 * where this tab stands relative to the foreground tab in Tabs, so it is computed anew whenever it
 * is needed. Title layout reads the close button's frame and the label's font, so a change to
 * either calls for another layout.
 */
#include "tabs/strip/strip_tab.h"

#include <optional>

#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/media_timing_function.h"
#include "sdk/uikit/text_layout.h"
#include "toolkit/categories/font_zarvo.h"
#include "services/shell/notification.h"
#include "services/text/localized_format.h"
#include "tabs/tabs.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"

namespace {

// The slanted sides' width, and how far a corner is pulled in beside the foreground tab.
constexpr double kSlant = 10;
// Also the title's side inset and part of the close button's offset, so changing it moves both
// along with the corners.
constexpr double kPullIn = 20;
constexpr double kTitleSize = 14;

// Where a tab stands in Tabs' list of all tabs; a tab not in it (or no tab) stands after
// every position, as the platform's not-found index does.
size_t PositionInTabs(const TabList& all, const Tab* tab) {
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].get() == tab) return i;
  return SIZE_MAX;
}

}  // namespace

std::shared_ptr<sdk::Color> StripTab::inactiveNormalColor() {
  static const std::shared_ptr<sdk::Color> color = sdk::Color::colorWithWhiteAlpha(0, 0.1);
  return color;
}

std::shared_ptr<sdk::Color> StripTab::inactivePrivateColor() {
  static const std::shared_ptr<sdk::Color> color = zarvo::colorWithARGB(0x3000050A);
  return color;
}

// Creation takes two steps because init() calls weak_from_this(), which yields nothing until a
// shared_ptr owns the object. A null browser gives a null tab.
std::shared_ptr<StripTab> StripTab::initWithFrame(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser) {
  if (!browser) return nullptr;
  auto tab = std::make_shared<StripTab>(frame, std::move(browser));
  tab->init();
  return tab;
}

StripTab::StripTab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser)
    : Tab(frame, std::move(browser), sdk::CAShapeLayer::layer()) {}

StripTab::~StripTab() { Notification::removeObserver(this); }

void StripTab::init() {
  content_ = std::make_shared<sdk::View>(bounds());
  content_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(content_);

  titleLabel_ = std::make_shared<sdk::Label>(bounds());
  titleLabel_->setAccessibilityTraits(sdk::AccessibilityTraitButton);
  titleLabel_->setBackgroundColor(sdk::Color::clearColor());
  titleLabel_->setTextColor(isIncognito() ? sdk::Color::whiteColor() : zarvo::colorWithRGB(0x242424));
  titleLabel_->setShadowOffset(sdk::CGSizeMake(0.5, 0.5));
  titleLabel_->setLineBreakMode(sdk::LineBreakMode::Clipping);
  titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
  content_->addSubview(titleLabel_);

  closeButton_ = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  closeButton_->setAccessibilityLabel(NvxLocalization_getString("IDS_TOOLTIP_CLOSE_TAB", -1));
  closeButton_->setImageForState(sdk::Image::imageNamed(isIncognito() ? "skin/tabs/close-private" : "skin/tabs/close"),
                                 sdk::ControlStateNormal);
  // The tab owns the button, so a strong pointer in its tap handler would form a cycle and keep
  // the tab alive.
  std::weak_ptr<sdk::View> weak = weak_from_this();
  zarvo::addTapTarget(*closeButton_, this, [weak](sdk::Control*) {
    if (auto self = weak.lock()) static_cast<StripTab&>(*self).close();
  });
  content_->addSubview(closeButton_);

  // Captures a bare this, so the destructor has to remove the observer. Registered after the label
  // and button exist, since update() uses both.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { update(); }, ZARVO_kNotificationBrowserMetadataChanged);
  updateStyle();
}

void StripTab::setActive(bool active) {
  Tab::setActive(active);
  updateStyle();
  // updateStyle() may have changed the font and with it the title's width, so the title must be
  // measured again.
  setNeedsLayout();
  setNeedsDisplay();
}

void StripTab::setFrame(const sdk::CGRect& frame) {
  Tab::setFrame(frame);
  updateLayerAnimated(true);
}

void StripTab::update() {
  titleLabel_->setText(browser()->title());
  layoutTitleLabel();
  closeButton_->setAccessibilityHint(
      FillLocalizedFormat(NvxLocalization_getString("IDS_TOOLTIP_HINT_CLOSE_TAB", -1), {titleLabel_->text()}));
}

void StripTab::updateStyle() {
  if (isActive())
    shapeLayer().setFillColor(nullptr);
  else
    shapeLayer().setFillColor(isIncognito() ? inactivePrivateColor() : inactiveNormalColor());
  closeButton_->setAlpha(isActive() ? 1.0 : 0.5);
  titleLabel_->setFont(FontZarvo::openSansWithSize(kTitleSize, isActive() ? 1 : 0));
}

std::shared_ptr<const sdk::CGPath> StripTab::shapePath() const {
  const sdk::CGSize size = bounds().size;
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  const TabList all = tabs->tabs();
  const size_t i = PositionInTabs(all, this);
  // With three tabs and position 1 in front, tab 0 pulls in its right corner, tab 2 its left, and
  // tab 1 neither. With no foreground tab, f is SIZE_MAX and every listed tab pulls in its right
  // corner.
  const size_t f = PositionInTabs(all, tabs->foregroundTab().get());
  auto path = std::make_shared<sdk::CGPath>();
  path->moveToPoint(kSlant, 0);
  path->addLineToPoint(i > f ? kPullIn : 0, size.height);
  path->addLineToPoint(size.width - (i < f ? kPullIn : 0), size.height);
  path->addLineToPoint(size.width - kSlant, 0);
  return path;
}

void StripTab::updateLayerAnimated(bool animated) {
  // The first shape is set directly, as there is no earlier path to animate from.
  if (!animated || !shapeLayer().path()) {
    shapeLayer().setPath(shapePath());
    return;
  }
  auto animation = sdk::CABasicAnimation::animationWithKeyPath("path");
  animation->setDuration(kShapeDuration);
  animation->setTimingFunction(sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionEaseInEaseOut));
  // The animation stays on the layer after it ends, so animationDidStop() has to remove it by key.
  animation->setRemovedOnCompletion(false);
  animation->setFillMode(sdk::kCAFillModeForwards);
  animation->setDelegate(std::weak_ptr<sdk::CAAnimationDelegate>(std::static_pointer_cast<StripTab>(sharedTab())));
  layer()->addAnimation(animation, kPathAnimationKey);
}

void StripTab::animationDidStop(sdk::CAAnimation*, bool finished) {
  // Adding an animation under the same key replaces the running one, which then stops unfinished;
  // the path and the key are left to its successor.
  if (!finished) return;
  shapeLayer().setPath(shapePath());
  layer()->removeAnimationForKey(kPathAnimationKey);
}

void StripTab::layoutSubviews() {
  Tab::layoutSubviews();
  const sdk::CGSize size = bounds().size;
  // Must precede layoutTitleLabel(), which reads this frame. In a tab 200 wide the button spans
  // 150 to 190, ending kSlant short of the edge.
  closeButton_->setFrame(sdk::CGRectMake(size.width - kPullIn - 30, 0, 40, size.height));
  layoutTitleLabel();
}

void StripTab::layoutTitleLabel() {
  const sdk::CGRect box = bounds();
  const std::string text = titleLabel_->text();
  const double textWidth =
      text.empty()
          ? 0
          : sdk::TextLayout(base::UTF8ToUTF16(text), titleLabel_->font(), 0, sdk::TextAlignment::Left).size().width;
  // At width 200 this is 150 - 10 - 20 = 120.
  const double room = closeButton_->frame().origin.x - kSlant - kPullIn;
  if (textWidth > room) {
    // The title's beginning shows; its end runs out under the fade.
    titleLabel_->setTextAlignment(sdk::TextAlignment::Left);
    titleLabel_->setFrame(sdk::CGRectInset(box, kPullIn, 0));
    const double width = titleLabel_->bounds().size.width;
    auto fade = sdk::CAGradientLayer::layer();
    fade->setStartPoint(sdk::CGPointMake(0, 0.5));
    fade->setEndPoint(sdk::CGPointMake(1, 0.5));
    fade->setColors({sdk::Color::blackColor(), sdk::Color::clearColor()});
    // Locations are fractions of the label's width. At tab width 200 the label is 160 wide and the
    // fade runs from 110/160 to 130/160; as the label starts at 20, it ends at 150, the button's
    // left edge. A tab 40 wide or less leaves the label no width to divide by.
    if (width > 0) fade->setLocations({(room - 10) / width, (room + 10) / width});
    fade->setFrame(titleLabel_->layer()->bounds());
    titleLabel_->layer()->setMask(fade);
  } else {
    titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
    titleLabel_->setFrame(sdk::CGRectMake((box.size.width - textWidth) * 0.5, 0, textWidth, box.size.height));
    // Drops the fade left by an earlier, longer title or narrower tab.
    titleLabel_->layer()->setMask(nullptr);
  }
}
