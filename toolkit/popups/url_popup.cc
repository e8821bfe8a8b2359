/*
 * Builds a bar of glass, two labels and a button, and sorts touches while it is registered with
 * the key window. addCancelArea repoints the glass and registers the popup as an interceptor;
 * removeCancelArea undoes both. In between, interceptTouch reports outside touches to the weakly
 * held delegate, while openButtonTapped reports the stored address. The popup does not take itself
 * off the screen: both outcomes are left to the delegate.
 */
#include "toolkit/popups/url_popup.h"

#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/root/root_view.h"

namespace zarvo {
namespace {

// Whether the touch lies within the bounds of the view (none: no).
bool Inside(sdk::Touch* touch, const sdk::View* view) {
  // The location is asked for in the view's own coordinates, so it is compared with bounds, not
  // frame.
  return view && sdk::CGRectContainsPoint(view->bounds(), touch->locationInView(view));
}

std::shared_ptr<sdk::View> CurrentBrowser() {
  RootView* root = RootView::instance();
  return root ? root->browser() : nullptr;
}

}  // namespace

URLPopup::URLPopup(const sdk::CGRect& frame) : sdk::View(frame) {
  FontZarvo::loadCustomFonts();
  glassView_ = std::make_shared<CustomGlassView>(bounds());
  glassView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  glassView_->setBackgroundView(CurrentBrowser());
  glassView_->update();
  glassView_->setUpdateRate(kGlassUpdateRate);
  // Added before the labels and the button, so that the glass lies behind them.
  addSubview(glassView_);

  urlLabel_ = std::make_shared<sdk::Label>();
  urlLabel_->setFont(FontZarvo::openSansWithSize(12));
  addSubview(urlLabel_);

  descriptionLabel_ = std::make_shared<sdk::Label>();
  descriptionLabel_->setText(kDescription);
  descriptionLabel_->setFont(FontZarvo::openSansWithSize(10));
  addSubview(descriptionLabel_);

  openUrlButton_ = sdk::Button::buttonWithType(sdk::ButtonType::System);
  openUrlButton_->setTitleForState("Open", sdk::ControlStateNormal);
  openUrlButton_->titleLabel()->setFont(FontZarvo::openSansWithSize(15, 2));
  addTapTarget(*openUrlButton_, this, [this](sdk::Control*) { openButtonTapped(); });
  addSubview(openUrlButton_);
}

void URLPopup::setUrl(const sdk::URL& url) {
  url_ = url;
  urlLabel_->setText(url.absoluteString());
}

void URLPopup::layoutSubviews() {
  const sdk::CGSize size = bounds().size;
  // The button is sized first because the labels get the width it leaves. In a 320 by 60 bar, a 40
  // by 30 button sits at (270, 15) and the labels are 260 wide, ending 10 points before it.
  openUrlButton_->sizeToFit();
  const sdk::CGSize button = openUrlButton_->frame().size;
  openUrlButton_->setFrame(sdk::CGRectMake(size.width - button.width - 10, size.height * 0.5 - button.height * 0.5,
                                           button.width, button.height));
  const sdk::CGFloat textWidth = size.width - button.width - 20;
  descriptionLabel_->setFrame(sdk::CGRectMake(0, 0, textWidth, size.height * 0.4));
  urlLabel_->setFrame(sdk::CGRectMake(0, size.height * 0.4, textWidth, size.height * 0.6));
}

void URLPopup::openButtonTapped() {
  if (std::shared_ptr<URLPopupDelegate> delegate = delegate_.lock()) delegate->urlPopupOpenURL(this, url_);
}

void URLPopup::addCancelArea() {
  // The glass blurs the page of this offer's moment, not the one of an earlier offer.
  glassView_->setBackgroundView(CurrentBrowser());
  glassView_->update();
  EventWindow* window = EventWindow::instance();
  // Checked only after the glass is repointed: a repeated call refreshes the page behind but does
  // not register twice. Without a window the flag stays false, so a later call can still register.
  if (!window || cancelAreaAdded_) return;
  window->addEventInterceptor(std::static_pointer_cast<URLPopup>(shared_from_this()));
  cancelAreaAdded_ = true;
}

void URLPopup::removeCancelArea() {
  // Done before the flag is checked, so that a browser taken in the constructor is let go even if
  // the popup was never registered.
  glassView_->setBackgroundView(nullptr);
  if (!cancelAreaAdded_) return;
  cancelAreaAdded_ = false;
  if (EventWindow* window = EventWindow::instance()) window->removeEventInterceptor(this);
}

bool URLPopup::interceptTouch(sdk::Touch* touch) {
  if (!cancelAreaAdded_ || !touch || touch->phase() != sdk::TouchPhase::Began) return false;
  if (Inside(touch, this)) return false;
  RootView* root = RootView::instance();
  // Worked out before the delegate is told, so that whatever it changes while closing cannot alter
  // where this touch goes. Without a root view no bar is known and the touch is dropped.
  const bool onBar = root && (Inside(touch, root->titleBar()) || Inside(touch, root->toolbar()));
  // The delegate may remove this popup's last owner's hold on it.
  std::shared_ptr<sdk::View> keep = shared_from_this();
  if (std::shared_ptr<URLPopupDelegate> delegate = delegate_.lock()) delegate->urlPopupClose(this);
  return !onBar;
}

}  // namespace zarvo
