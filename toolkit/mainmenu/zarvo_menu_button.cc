/*
 * Turns the StackButton that a page supplies into the look, text and tap action of one toolbar
 * button. setStackButton applies the colours, title and identifier at once, but leaves the font to
 * layoutSubviews, because it depends on the orientation. Taps and highlighting consult the held
 * description each time they happen.
 */
#include "toolkit/mainmenu/zarvo_menu_button.h"

#include "sdk/uikit/device.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

constexpr double kPhoneTitleInset = 8;
constexpr double kTabletTitleInset = 12;

}  // namespace

ZarvoMenuButton::ZarvoMenuButton() : sdk::Button(sdk::CGRectZero, sdk::ButtonType::Custom) {
  const double inset = IsPhone() ? kPhoneTitleInset : kTabletTitleInset;
  setTitleEdgeInsets(sdk::EdgeInsets{0, inset, 0, inset});
  addTapTarget(*this, this, [this](sdk::Control*) { didTap(); });
}

void ZarvoMenuButton::setStackButton(std::shared_ptr<StackButton> button) {
  // Compares pointers, not contents: a description altered in place and set again is not reread.
  if (button == stackButton_) return;
  stackButton_ = std::move(button);
  // A styled button's feedback is the touch glow; a plain one's, the highlight colour.
  const bool styled = stackButton_ && stackButton_->usesStyle();
  setShowsTouchWhenHighlighted(styled);
  if (styled) {
    setBackgroundColor(IsPhone() ? ZarvoMenuLightBarColor() : sdk::Color::clearColor());
    setTitleColorForState(Skin::current()->bookmarksBottombarTextColor(), sdk::ControlStateNormal);
  } else {
    setBackgroundColor(sdk::Color::clearColor());
  }
  // Without a description both strings become empty, so nothing of the previous page's button
  // lingers.
  setTitleForState(stackButton_ ? stackButton_->title() : std::string(), sdk::ControlStateNormal);
  setAccessibilityIdentifier(stackButton_ ? stackButton_->accessibilityIdentifier() : std::string());
  // The new description may bring other fonts, which only layoutSubviews applies.
  setNeedsLayout();
}

void ZarvoMenuButton::didTap() {
  // The description may be replaced by what its tap does: keep it for the call.
  if (std::shared_ptr<StackButton> button = stackButton_) button->didTap();
}

void ZarvoMenuButton::setHighlighted(bool highlighted) {
  if (!stackButton_) return;
  sdk::Button::setHighlighted(highlighted);
  if (stackButton_->usesStyle()) return;
  std::shared_ptr<sdk::Color> colour =
      highlighted ? Skin::current()->mainMenuStyle()->itemsHighlightColor() : sdk::Color::clearColor();
  // A press has duration 0, so the colour appears at once; a release fades to clear over 0.2 s.
  sdk::View::animateWithDuration(highlighted ? 0 : kZarvoMenuButtonHighlightFade,
                                 [this, colour] { setBackgroundColor(colour); });
}

void ZarvoMenuButton::layoutSubviews() {
  if (stackButton_) {
    RootView* root = RootView::instance();
    // With no root view the portrait font is used.
    const bool landscape = root && root->isLandscape();
    const std::shared_ptr<sdk::Font>& font = landscape ? stackButton_->landscapeFont() : stackButton_->portraitFont();
    // A null font leaves the label's present one in place.
    if (font) titleLabel()->setFont(font);
  }
  // Runs after the font is set, so the base lays out the title with it.
  sdk::Button::layoutSubviews();
}

}  // namespace zarvo
