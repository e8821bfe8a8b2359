/*
 * Builds the general rows of the title bar and answers the touches and layout passes that reach
 * them. The status row and the page-title row act inside their hit tests: each first takes the
 * ordinary hit, then either consumes the touch by returning null or gives that hit back. Both
 * reach the page and the bar through the root, and with no root they keep to the ordinary hit.
 * Page metadata flows into the title row's label and padlock, and the layout that follows centres
 * the two together. The tablet's text field rows share one routine that places the field between
 * its buttons.
 */
#include "titlebar/rows/title_bar_headers.h"

#include <algorithm>

#include "sdk/foundation/utf8.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "services/url/url_zarvo.h"
#include "tabs/tabs.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/packed_color.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// The tablet status row's gradient colours, normal and private.
struct StatusColors {
  std::shared_ptr<sdk::Color> first, second, firstPrivate, secondPrivate;
};
// Built on the first call and then kept, so every switch of mode reuses the same four colours.
const StatusColors& StatusGradientColors() {
  static const StatusColors colors{PackedRGBColor(0x222222), PackedRGBColor(0x393939), sdk::Color::blackColor(),
                                   PackedRGBColor(0x111111)};
  return colors;
}

// Whether a touch at the point is the row's to handle: a row that left the bar takes no
// touches. A row caught in the bar's animation still does, although the ordinary hit test
// passes over it.
bool RowTakesTouch(sdk::View& row, sdk::CGPoint point, sdk::Event* event) {
  // The alpha limit of 0.01 is the one UIKit's own hit testing uses. The bar's animation is
  // deliberately not asked about here.
  return row.isUserInteractionEnabled() && !row.isHidden() && row.alpha() >= 0.01 && row.pointInside(point, event);
}

// The bar restores when the page is not being dragged: a tap on a row asks for it. False
// while a finger drags the page.
bool RestoreBarUnlessDragging(TitleBarRoot& root, HeaderBar& bar) {
  // Dragging may still be reported while the page coasts after the finger has lifted; that counts
  // as free to restore.
  if (root.isPageDragging() && !root.isPageDecelerating()) return false;
  // The order matters: the scroll ends first, and the insets are computed from the bar's state, so
  // they must follow the change to it.
  root.stopPageScrolling();
  bar.setMinimized(false, true);
  root.updateInsets();
  return true;
}

}  // namespace

// --- StatusHeader ---

StatusHeader::StatusHeader() : HeaderView(sdk::CGRectMake(0, 0, 0, ApplicationZarvo::statusBarHeight())) {
  // The phone's row keeps a null gradient, which setIncognito checks for.
  if (IsPhone()) return;
  const StatusColors& colors = StatusGradientColors();
  // One point taller at both ends: a row 20 points high gets a gradient from -1 to 21.
  gradient_ = std::make_shared<Gradient>(sdk::CGRectInset(bounds(), 0, -1), colors.first, colors.second);
  gradient_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(gradient_);
}

void StatusHeader::setIncognito(bool incognito) {
  // Stored before the early return, so the phone's row reports its mode too.
  incognito_ = incognito;
  if (!gradient_) return;
  const StatusColors& colors = StatusGradientColors();
  gradient_->setColor1(incognito ? colors.firstPrivate : colors.first);
  gradient_->setColor2(incognito ? colors.secondPrivate : colors.second);
}

sdk::View* StatusHeader::hitTest(sdk::CGPoint point, sdk::Event* event) {
  sdk::View* hit = HeaderView::hitTest(point, event);
  std::shared_ptr<TitleBarRoot> root = this->root();
  if (!root || !RowTakesTouch(*this, point, event)) return hit;
  // The same condition that RestoreBarUnlessDragging refuses on, so the call below cannot fail and
  // its result is not needed.
  if (root->isPageDragging() && !root->isPageDecelerating()) return hit;
  std::shared_ptr<HeaderBar> bar = root->titleBar();
  if (bar && bar->isMinimized()) {
    RestoreBarUnlessDragging(*root, *bar);
    return nullptr;
  }
  if (zarvo::isStartPage(root->pageURL())) root->scrollStartPageToTop();
  // No bar counts as one at rest. The start page's own scroll above happens even during an
  // animation.
  if (!bar || !bar->isAnimating()) {
    const sdk::CGPoint offset = root->pageContentOffset();
    // The top of the content lies at minus the top inset: with an inset of 64 the page goes to y =
    // -64. The horizontal offset is kept.
    root->setPageContentOffset(sdk::CGPointMake(offset.x, -root->pageContentInset().top), true);
  }
  return nullptr;
}

// --- PadlockView ---

std::string PadlockView::imageName(bool invalid, bool incognito, bool small) {
  // An invalid, non-private, small padlock gives "skin/omnibar/padlock-invalid-small".
  return std::string("skin/omnibar/padlock") + (invalid ? "-invalid" : "") + (incognito ? "-private" : "") +
         (small ? "-small" : "");
}

PadlockView::PadlockView(bool small) {
  // All four pictures are loaded up front, so a change of state or mode only picks another one.
  // None shows until the state becomes 1 or 2.
  for (int invalid = 0; invalid < 2; invalid++)
    for (int incognito = 0; incognito < 2; incognito++)
      padlock_[invalid][incognito] = sdk::Image::imageNamed(imageName(invalid, incognito, small));
  if (const auto& plain = padlock_[0][0]) setFrame(sdk::CGRect{sdk::CGPointZero, plain->size()});
}

void PadlockView::setIncognito(bool incognito) {
  if (incognito == incognito_) return;
  incognito_ = incognito;
  updateImage();
}

void PadlockView::setSecurityState(int state) {
  if (state == securityState_) return;
  securityState_ = state;
  updateImage();
}

void PadlockView::updateImage() {
  switch (securityState_) {
    case 0:
    case 3: setImage(nullptr); break;
    case 1:
    // State 1 reads the first index 0, the valid pair, and state 2 reads index 1, the invalid
    // pair.
    case 2: setImage(padlock_[securityState_ - 1][incognito_]); break;
    default: break;
  }
}

std::string BarLabelText(const std::string& text) { return sdk::FirstUTF16Units(text, kBarLabelTextLength); }

// --- WebpageTitleHeader ---

WebpageTitleHeader::WebpageTitleHeader() : HeaderView(sdk::CGRectMake(0, 0, 0, 16)) {
  titleLabel_ = std::make_shared<sdk::Label>();
  titleLabel_->setAccessibilityIdentifier("Page Title");
  titleLabel_->setTextColor(sdk::Color::blackColor());
  titleLabel_->setBackgroundColor(sdk::Color::clearColor());
  titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
  FontZarvo::loadCustomFonts();
  titleLabel_->setFont(FontZarvo::openSansWithSize(12));
  addSubview(titleLabel_);
  // The small set: the row is 16 points high.
  padlockView_ = std::make_shared<PadlockView>(true);
  addSubview(padlockView_);
}

sdk::EdgeInsets WebpageTitleHeader::headerInsets() const {
  std::shared_ptr<TitleBarRoot> root = this->root();
  const bool landscape = root && root->isLandscape();
  return sdk::EdgeInsets{landscape ? 0.0 : 2.0, 9, 0, 9};
}

void WebpageTitleHeader::browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) {
  // A null browser clears both the padlock and the title.
  padlockView_->setSecurityState(browser ? browser->securityState() : 0);
  titleLabel_->setText(browser ? BarLabelText(browser->title()) : std::string());
  // The padlock's presence changes the room left for the title, so both must be placed again.
  setNeedsLayout();
}

void WebpageTitleHeader::setIncognito(bool incognito) {
  incognito_ = incognito;
  padlockView_->setIncognito(incognito);
  titleLabel_->setTextColor(incognito ? sdk::Color::whiteColor() : sdk::Color::blackColor());
}

void WebpageTitleHeader::layoutSubviews() {
  sdk::View::performWithoutAnimation([this] {
    const sdk::CGFloat w = bounds().size.width;
    const sdk::CGFloat h = bounds().size.height;
    sdk::Label& label = *titleLabel_;
    // Measures the whole text afresh; otherwise a width cut by an earlier pass would limit a later
    // one.
    label.sizeToFit();
    const sdk::CGFloat p = padlockView_->image() ? zarvo::frameWidth(*padlockView_) : 0;
    if (padlockView_->image()) {
      // With w = 300, a padlock of 10 and a title of 400, the title is cut to 285 and centred at
      // 157.5, so it spans 15 to 300 and the padlock 0 to 10.
      zarvo::setFrameWidth(label, std::min(zarvo::frameWidth(label), w - p - 5));
      label.setCenter(sdk::CGPointMake((w + p + 5) / 2, h / 2));
    } else {
      zarvo::setFrameWidth(label, std::min(zarvo::frameWidth(label), w));
      label.setCenter(sdk::CGPointMake(w / 2, h / 2));
      std::shared_ptr<TitleBarRoot> root = this->root();
      if (root && root->isLandscape()) zarvo::setCenterY(label, zarvo::centerY(label) + 1);
    }
    // Must precede the padlock's placing, which reads the label's final frame.
    zarvo::alignToPixels(label);
    padlockView_->setCenter(
        sdk::CGPointMake(zarvo::centerX(label) - ((zarvo::frameWidth(label) + p) / 2 + 5), zarvo::centerY(label)));
    zarvo::alignToPixels(*padlockView_);
  });
}

sdk::View* WebpageTitleHeader::hitTest(sdk::CGPoint point, sdk::Event* event) {
  sdk::View* hit = HeaderView::hitTest(point, event);
  std::shared_ptr<TitleBarRoot> root = this->root();
  std::shared_ptr<HeaderBar> bar = root ? root->titleBar() : nullptr;
  if (!bar || !bar->isMinimized() || !RowTakesTouch(*this, point, event)) return hit;
  return RestoreBarUnlessDragging(*root, *bar) ? nullptr : hit;
}

// --- TabStripHeader ---

TabStripHeader::TabStripHeader() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  // The height is read before the tab view takes this row's bounds. The width starts at zero and
  // follows the row through the autoresizing mask.
  setFrame(sdk::CGRectMake(0, 0, 0, tabs->frame().size.height));
  tabs->setFrame(bounds());
  tabs->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(tabs);
}

// --- TextFieldHeader ---

void TextFieldHeader::layoutTabletTextField(sdk::View& field,
                                            const std::vector<std::shared_ptr<sdk::Button>>& leftButtons,
                                            const std::vector<std::shared_ptr<sdk::Button>>& rightButtons,
                                            bool buttonsHidden, sdk::CGSize parentSize, sdk::CGFloat height) {
  constexpr sdk::CGFloat kGap = 10;
  // The huge size leaves the button unconstrained. A picture button that fits in 40 becomes 50, a
  // text button that fits in 60 becomes 73, and one that needs 90 keeps 90.
  auto widthOf = [](const sdk::Button& button) {
    const sdk::CGFloat fitting = button.sizeThatFits(sdk::CGSizeMake(1e9, 1e9)).width;
    const bool hasImage = button.imageForState(button.state()) != nullptr;
    return std::max(fitting, hasImage ? sdk::CGFloat(50) : sdk::CGFloat(73));
  };
  // Counts a gap after the last button as well: two buttons of 50 make 120.
  auto groupWidth = [&](const std::vector<std::shared_ptr<sdk::Button>>& group) {
    sdk::CGFloat width = 0;
    for (const auto& button : group) width += widthOf(*button) + kGap;
    return width;
  };
  // Returns the x after the last gap, or the starting x for an empty group.
  auto place = [&](const std::vector<std::shared_ptr<sdk::Button>>& group, sdk::CGFloat x) {
    for (const auto& button : group) {
      button->setFrame(sdk::CGRectMake(x, 0, widthOf(*button), parentSize.height));
      x += button->frame().size.width + kGap;
    }
    return x;
  };
  // In a row of 700 with two left buttons of 50 and one right button of 73, the left group returns
  // 120, the right one starts at 627 and the field spans 120 to 617. Hidden, the left group starts
  // at -120 and returns 0, the right one starts at 710, and the field spans 0 to 700.
  const sdk::CGFloat leftEdge = place(leftButtons, buttonsHidden ? -groupWidth(leftButtons) : 0);
  const sdk::CGFloat rightStart =
      buttonsHidden ? parentSize.width + kGap : parentSize.width - groupWidth(rightButtons) + kGap;
  place(rightButtons, rightStart);
  field.setFrame(sdk::CGRectMake(leftEdge, 0, rightStart - kGap - leftEdge, height));
}

void TextFieldHeader::textFieldDidBeginEditing(sdk::TextField*) {
  if (textField_) textField_->updateClearButton();
  if (std::shared_ptr<TitleBarRoot> root = this->root()) root->stopPageScrolling();
}

void TextFieldHeader::textFieldDidEndEditing(sdk::TextField*) {
  if (textField_) textField_->updateClearButton();
}

bool TextFieldHeader::textFieldShouldChangeCharactersInRange(sdk::TextField*, sdk::TextRange,
                                                             const std::string& replacement) {
  if (textField_ && textField_->isCaretHidden()) {
    // An empty replacement is a deletion.
    if (replacement.empty()) textField_->setMarkedText("", {0, 0});
    textField_->setCaretHidden(false);
  }
  return true;
}

bool TextFieldHeader::textFieldShouldClear(sdk::TextField*) {
  if (textField_) textField_->setCaretHidden(false);
  return true;
}
