/*
 * Shows a URL or a search text in a text field and moves between resting and editing with an
 * animated copy of the text laid over the field, whose own text is clear meanwhile. Setting url_
 * or query_ empties the other, and updateText shows whichever is set. Each edit change runs
 * prepare, animate, finish; the finish step comes from the animation's completion, or at once when
 * there is nothing to animate. textAnimation_ and animating_ together tell that a change is under
 * way, and focus is refused until both are cleared. Icons and padlock compete for the side views
 * through their hidden flags.
 */
#include "titlebar/addressfield/omni_field.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "services/url/string_zarvo.h"
#include "services/url/url_zarvo.h"
#include "titlebar/addressfield/url_input_accessory_view.h"
#include "titlebar/rows/header.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

sdk::TextAlignment RestingAlignment() { return IsTablet() ? sdk::TextAlignment::Left : sdk::TextAlignment::Center; }

std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

// Allocated once on first use and never freed, so no destructor runs for it at exit.
const std::shared_ptr<sdk::Color>& HighlightColor() {
  static const auto* color = new std::shared_ptr<sdk::Color>(zarvo::colorWithARGB(OmniField::kHighlightColor));
  return *color;
}

// The width an icon takes: its picture is 16 points, between the pads.
constexpr sdk::CGFloat kIconWidth = 16;
constexpr sdk::CGFloat kIconPad = 9;

}  // namespace

OmniField::OmniField(const sdk::CGRect& frame)
    : TextField(frame),
      leftButton_(std::make_shared<sdk::Button>()),
      rightButton_(std::make_shared<sdk::Button>()),
      padlockView_(std::make_shared<PadlockView>(false)) {
  setClearButtonMode(sdk::TextFieldViewMode::WhileEditing);
  setAutocapitalizationType(sdk::TextAutocapitalizationType::None);
  setAutocorrectionType(sdk::TextAutocorrectionType::No);
  setReturnKeyType(sdk::ReturnKeyType::Go);
  setKeyboardType(sdk::KeyboardType::WebSearch);
  setTextAlignment(RestingAlignment());
  setPlaceholder(placeholderText());
  // The field owns its buttons: the blocks never outlive it.
  zarvo::addTapTarget(*leftButton_, this, [this](sdk::Control*) { onLeftIconTapped(); });
  setLeftViewMode(sdk::TextFieldViewMode::Always);
  zarvo::addTapTarget(*rightButton_, this, [this](sdk::Control*) { onRightIconTapped(); });
  // The right button and the clear button take turns at the right end: the clear button shows
  // while editing, this one otherwise.
  setRightViewMode(sdk::TextFieldViewMode::UnlessEditing);
  setEnablesReturnKeyAutomatically(true);
  sdk::CGRect padlock = padlockView_->frame();
  // The same 25 points as the left button takes (a pad of 9 and a picture of 16), so the text
  // doesn't shift when one replaces the other. The picture is kept at the right, as the button's
  // is.
  padlock.size.width = 25;
  padlockView_->setFrame(padlock);
  padlockView_->setContentMode(sdk::ViewContentMode::Right);
  padlockView_->setHidden(true);
  leftButton_->setHidden(true);
  rightButton_->setHidden(true);
  setAccessibilityIdentifier("omnibar");
}

std::string OmniField::placeholderText() { return Text("IDS_URL_TEXT_FIELD_HINT"); }

// --- Address and search ---

void OmniField::setUrl(const sdk::URL& url) {
  query_.clear();
  // A null URL is stored as it is; with the query dropped too, the field's text becomes empty and
  // the placeholder can show.
  url_ = url.isNull() ? url : zarvo::normalized(url);
  // What the user is typing is left alone; finishEndEditing calls updateText and so catches up
  // with an address that arrived meanwhile.
  if (!isEditing()) updateText();
}

// Unlike setUrl this replaces the text even while editing. Exactly one of url_ and query_ is
// filled, unless the text itself is empty.
void OmniField::setQuery(const std::string& text) {
  sdk::URL url = zarvo::URLFromQuery(text);
  if (!url.isNull()) {
    url_ = zarvo::normalized(url);
    query_.clear();
  } else {
    url_ = sdk::URL();
    query_ = text;
  }
  updateText();
}

void OmniField::updateText() {
  setText(url_.isNull() ? query_ : zarvo::textShortened(url_, !isEditing()));
}

// --- Edit animations ---

void OmniField::dropTextAnimation() {
  // With the member cleared, a completion that still arrives from the dropped animation fails its
  // comparison and finishes nothing.
  if (textAnimation_) textAnimation_->cancel();
  textAnimation_ = nullptr;
}

// Builds the overlay while the field still has its resting alignment and text colour, since both
// are copied into it. The caret and the placeholder are taken away so that they don't show beside
// the moving copy.
void OmniField::prepareBeginEditing() {
  setCaretHidden(true);
  setPlaceholder("");
  dropTextAnimation();
  animating_ = false;
  textAnimation_ = addTextAnimationWithBackgroundColor(HighlightColor());
  textAnimation_->setAlignment(int(textAlignment()));
  textAnimation_->setTargetAlignment(0);
  textAnimation_->setup();
  updateClearButton();
}

void OmniField::animateBeginEditing() {
  // The field's own text is made clear only now: prepareBeginEditing had to read the real colour
  // for the overlay first.
  setTextColor(sdk::Color::clearColor());
  animating_ = true;
  std::shared_ptr<TitleBarRoot> root = RootOfRowHolding(*this);
  std::shared_ptr<HeaderBar> bar = root ? root->titleBar() : nullptr;
  // Read before the animation and carried to the finish step, as the bar's mode may have changed
  // by then. A field outside a title bar row counts as not in edit mode.
  const bool editModeBefore = bar && bar->isEditMode();
  // On the tablet a bar already in edit mode gets no slide. The finish step also removes the
  // overlay that prepareBeginEditing laid over the field.
  if ((IsTablet() && editModeBefore) || !textAnimation_) {
    finishBeginEditing(editModeBefore);
    return;
  }
  std::weak_ptr<OmniField> weak = std::static_pointer_cast<OmniField>(shared_from_this());
  // Weak, so that the completion doesn't keep alive the very view that runs it.
  std::weak_ptr<zarvo::TextAnimationView> animation = textAnimation_;
  textAnimation_->animateWithDuration(kEditAnimationDuration, [weak, animation, editModeBefore] {
    auto self = weak.lock();
    // A later animation replaced this one: its own completion finishes.
    if (self && self->textAnimation_ && self->textAnimation_ == animation.lock())
      self->finishBeginEditing(editModeBefore);
  });
}

void OmniField::finishBeginEditing(bool editModeBefore) {
  setTextAlignment(sdk::TextAlignment::Left);
  setPlaceholder(placeholderText());
  updateText();
  // If the bar was in edit mode already, the text stays ordinary text and is not marked for
  // replacement.
  if (!editModeBefore) {
    // The whole address as one marked block, which the first typed character replaces.
    const std::string full = text();
    // Emptied first so that the marked block is the whole content and doesn't join the text
    // updateText has just set.
    setText("");
    setMarkedText(full, {0, 0});
  }
  setLeftIcon(zarvo::looksLikeSearch(text()) ? kLeftIconSearch : kLeftIconGlobe);
  setRightIcon(kRightIconNone);
  // The padlock takes precedence over the left button, so it must be hidden for the globe or
  // magnifier to appear.
  setSecurityState(0);
  // The caret is shown at once only in an empty field.
  setCaretHidden(hasText());
  setTextColor(textColorForCurrentState());
  if (textAnimation_) textAnimation_->removeFromSuperview();
  // isAnimating() stays true as long as this pointer is set, so leaving it would keep the field
  // from taking focus again.
  textAnimation_ = nullptr;
  animating_ = false;
  setNeedsLayout();
}

void OmniField::prepareEndEditing() {
  setCaretHidden(false);
  setPlaceholder("");
  setTextAlignment(RestingAlignment());
  dropTextAnimation();
  animating_ = false;
  // The null colour means no highlight, and also tells textAnimationFrame that editing is ending.
  textAnimation_ = addTextAnimationWithBackgroundColor(nullptr);
  textAnimation_->setPiecesAlpha(1.0);
  textAnimation_->setTargetAlpha(0);
  // 0 is left and 1 is centre, matching RestingAlignment(), so the copy stops where the field's
  // own text will appear.
  textAnimation_->setTargetAlignment(IsTablet() ? 0 : 1);
  textAnimation_->setup();
  // Must follow the making of the overlay, which copies the field's text colour.
  setTextColor(sdk::Color::clearColor());
}

void OmniField::animateEndEditing() {
  setTextColor(sdk::Color::clearColor());
  animating_ = true;
  if (!textAnimation_) {
    finishEndEditing();
    return;
  }
  std::weak_ptr<OmniField> weak = std::static_pointer_cast<OmniField>(shared_from_this());
  std::weak_ptr<zarvo::TextAnimationView> animation = textAnimation_;
  textAnimation_->animateWithDuration(kEditAnimationDuration, [weak, animation] {
    auto self = weak.lock();
    if (self && self->textAnimation_ && self->textAnimation_ == animation.lock()) self->finishEndEditing();
  });
}

// Puts back what prepareEndEditing blanked, the placeholder and the text colour, and shows the
// text for url_ and query_ as they are now. The icons and the padlock that finishBeginEditing
// changed are not restored here.
void OmniField::finishEndEditing() {
  updateText();
  setTextColor(textColorForCurrentState());
  setPlaceholder(placeholderText());
  if (textAnimation_) textAnimation_->removeFromSuperview();
  textAnimation_ = nullptr;
  animating_ = false;
}

std::shared_ptr<zarvo::TextAnimationView> OmniField::addTextAnimationWithBackgroundColor(
    std::shared_ptr<sdk::Color> color) {
  const std::string full = url_.isNull() ? query_ : zarvo::textShortened(url_, false);
  sdk::URL target = url_;
  // A search text may still read as an address; its short form is then looked for inside the text
  // as typed.
  if (target.isNull()) {
    target = zarvo::URLFromQuery(query_);
    if (!target.isNull()) target = zarvo::normalized(target);
  }
  std::string prefix, shown = query_, suffix;
  if (!target.isNull()) {
    shown = zarvo::textShortened(target, true);
    // Splits the full form around the short one: with "abcde" and "cd" the position is 2, the
    // prefix "ab" and the suffix "e". If the short form doesn't occur in the full one, both stay
    // empty and it moves alone.
    const size_t at = full.find(shown);
    if (at != std::string::npos) {
      prefix = full.substr(0, at);
      suffix = full.substr(at + shown.size());
    }
  }
  // The scheme is not part of what the field shows.
  if (prefix.rfind("http://", 0) == 0 && !url_.isNull()) prefix.erase(0, 7);
  std::shared_ptr<sdk::Color> textColor = this->textColor();
  std::shared_ptr<sdk::Color> stripColor = color;
  // An empty field animates its placeholder instead, in the placeholder's colour and without a
  // highlight.
  if (shown.empty()) {
    shown = placeholderText();
    textColor = placeholderColorForCurrentState();
    stripColor = nullptr;
  }
  auto view = std::make_shared<zarvo::TextAnimationView>();
  view->setFont(font());
  view->setTextColor(textColor);
  view->setStripColor(stripColor);
  view->setPrefix(prefix);
  view->setText(shown);
  view->setSuffix(suffix);
  view->setFrame(textAnimationFrame(color != nullptr, !prefix.empty()));
  view->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(view);
  return view;
}

// Adjusts the field's text rectangle for the overlay. From a width of 300 the tablet gets 295 when
// editing begins with a right view, 270 without one, and 307 when it ends; the phone gets 305 and
// 300.
sdk::CGRect OmniField::textAnimationFrame(bool beginEditing, bool hasPrefix) {
  sdk::CGRect rect = textRectForBounds(bounds());
  if (IsTablet()) {
    rect.origin.y -= 1;
    if (!hasPrefix) rect.origin.x += 1;
    if (beginEditing)
      rect.size.width -= rightView() ? 5 : 30;
    else
      rect.size.width += 7;
  } else if (beginEditing) {
    rect.size.width += 5;
  }
  return rect;
}

// --- Icons ---

void OmniField::setLeftIcon(int icon) {
  // The same icon is ignored here, so setIncognito, which changes the picture and not the icon,
  // calls updateLeftIconImage directly.
  if (icon == leftIcon_) return;
  leftIcon_ = icon;
  updateLeftIconImage();
}

void OmniField::setRightIcon(int icon) {
  if (icon == rightIcon_) return;
  rightIcon_ = icon;
  updateRightIconImage();
}

void OmniField::updateLeftIconImage() {
  if (leftIcon_ == kLeftIconSearch || leftIcon_ == kLeftIconGlobe)
    updateButton(*leftButton_, &leftImageName_,
                 leftIcon_ == kLeftIconSearch ? "skin/omnibar/search" : "skin/omnibar/globe", kIconPad, 0);
  // With no icon the last picture stays on the button, which is only hidden. updateLeftView reads
  // this flag and so has to come after it.
  leftButton_->setHidden(leftIcon_ == kLeftIconNone);
  updateLeftView();
}

void OmniField::updateRightIconImage() {
  if (rightIcon_ == kRightIconStop) {
    updateButton(*rightButton_, &rightImageName_, "skin/omnibar/stop", 0, kIconPad);
    rightButton_->setAccessibilityLabel(Text("IDS_TOOLTIP_STOP_BUTTON"));
  } else if (rightIcon_ == kRightIconReload) {
    updateButton(*rightButton_, &rightImageName_, "skin/omnibar/reload", 0, kIconPad);
    rightButton_->setAccessibilityLabel(Text("IDS_TOOLTIP_RELOAD_BUTTON"));
  }
  rightButton_->setHidden(rightIcon_ == kRightIconNone);
  updateRightView();
}

void OmniField::updateButton(sdk::Button& button, std::string* shownName, const std::string& image,
                             sdk::CGFloat leftPad, sdk::CGFloat rightPad) {
  const std::string name = image + (isIncognito() ? "-private" : "");
  // The frame is renewed on each call, even for an unchanged picture, because the height follows
  // the field's bounds.
  button.setFrame(sdk::CGRectMake(button.frame().origin.x, button.frame().origin.y, leftPad + kIconWidth + rightPad,
                                  bounds().size.height));
  // Comparing names keeps an unchanged picture from fading again. The incognito suffix is part of
  // the name, so switching modes counts as a change.
  if (name != *shownName) {
    *shownName = name;
    auto picture = sdk::Image::imageNamed(name);
    auto change = [&button, picture] { button.setImageForState(picture, sdk::ControlStateNormal); };
    // The cross-fade runs on the button's superview; a button not yet placed in a view has none
    // and takes the picture directly.
    if (button.superview())
      sdk::View::transitionWithView(button.superview(), kIconTransitionDuration,
                                    sdk::ViewAnimationOptionTransitionCrossDissolve |
                                        sdk::ViewAnimationOptionAllowUserInteraction |
                                        sdk::ViewAnimationOptionBeginFromCurrentState,
                                    change, nullptr);
    else
      change();
  }
  button.setContentEdgeInsets({0, leftPad, 0, rightPad});
}

void OmniField::updateLeftView() {
  if (!padlockView_->isHidden())
    setLeftView(padlockView_);
  else if (!leftButton_->isHidden())
    setLeftView(leftButton_);
  else
    setLeftView(nullptr);
}

void OmniField::updateRightView() { setRightView(rightButton_->isHidden() ? nullptr : rightButton_); }

void OmniField::setSecurityState(int state) {
  // Folded before it is stored, so securityState() never returns 3.
  if (state == 3) state = 0;
  securityState_ = state;
  padlockView_->setSecurityState(state);
  padlockView_->setHidden(state == 0);
  if (state == 1) padlockView_->setAccessibilityLabel(Text("IDS_TOOLTIP_PADLOCK"));
  if (state == 2) padlockView_->setAccessibilityLabel(Text("IDS_TOOLTIP_PADLOCK_BROKEN"));
  updateLeftView();
  setNeedsLayout();
}

void OmniField::setIncognito(bool incognito) {
  // The base class goes first: updateButton asks isIncognito() when it picks the picture names.
  TextField::setIncognito(incognito);
  padlockView_->setIncognito(incognito);
  updateLeftIconImage();
  updateRightIconImage();
}

sdk::View* OmniField::hitTest(sdk::CGPoint point, sdk::Event* event) {
  // The button must be in the field at this moment; as a right view it may be absent while
  // editing, and its old frame must not catch touches. The negative inset widens the frame: one
  // from x 275 to 300 answers from 265 to 310.
  if (!rightButton_->isHidden() && rightButton_->superview() == this && isUserInteractionEnabled() &&
      sdk::CGRectContainsPoint(sdk::CGRectInset(rightButton_->frame(), -kRightButtonHitSlop, -kRightButtonHitSlop),
                               point))
    return rightButton_.get();
  return TextField::hitTest(point, event);
}

bool OmniField::canBecomeFirstResponder() const {
  // True from the prepare step on, since the overlay exists from then, until the finish step
  // clears it.
  if (isAnimating()) return false;
  std::shared_ptr<TitleBarRoot> root = RootOfRowHolding(*this);
  // A page that is still coasting after the finger has left doesn't block editing; only a drag in
  // progress does.
  if (root && root->isPageDragging() && !root->isPageDecelerating()) return false;
  return TextField::canBecomeFirstResponder();
}

std::shared_ptr<sdk::View> OmniField::inputAccessoryView() const {
  auto accessory = URLInputAccessoryView::instance();
  // One accessory is shared, so merely asking for it moves it from its former field to this one.
  // The const is cast away because the accessory keeps a mutable target, and the field must be
  // owned by a shared_ptr.
  accessory->setTarget(
      std::const_pointer_cast<OmniField>(std::static_pointer_cast<const OmniField>(shared_from_this())));
  return accessory;
}
