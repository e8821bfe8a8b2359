/*
 * Slides a text from one placement to another while its prefix, its suffix and an optional strip
 * behind them fade to a target alpha. setup() measures the pieces and makes their labels;
 * animateWithDuration calls it when a label has not been made yet, then places everything from a
 * single x, the prefix's left edge. When the animation ends, the pieces leave the view and the
 * stored completion runs. cancel() removes them too, but drops the completion.
 */
#include "toolkit/textanimation/text_animation_view.h"

#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/text_layout.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The strip stands a little taller than the line: a point on the tablet, half on the phone.
sdk::CGFloat StripExtra() { return IsTablet() ? 1.0 : 0.5; }

}  // namespace

TextAnimationView::TextAnimationView(const sdk::CGRect& frame) : sdk::View(frame) { setClipsToBounds(true); }

std::string TextAnimationView::combinedText() const { return prefix_ + text_ + suffix_; }

// Empty text or a missing font measures zero, so an absent prefix shifts nothing.
sdk::CGFloat TextAnimationView::widthOfText(const std::string& text) const {
  if (text.empty() || !font_) return 0;
  return sdk::TextLayout(base::UTF8ToUTF16(text), font_, 0, sdk::TextAlignment::Left).size().width;
}

// Takes the prefix's left edge and covers all three pieces. With a height of 44 and a line height
// of 20, y is 12 - 0.5 = 11.5 and the strip is 20.5 high on the phone, 21 on the tablet, before
// pixel alignment.
sdk::CGRect TextAnimationView::stripFrame(sdk::CGFloat x) const {
  const sdk::CGFloat lineHeight = font_ ? font_->lineHeight() : 0;
  const sdk::CGFloat height = bounds().size.height;
  return alignRectToPixels(
      sdk::CGRectMake(x, (height - lineHeight) * 0.5 - 0.5, widthOfText(combinedText()), lineHeight + StripExtra()));
}

std::shared_ptr<sdk::Label> TextAnimationView::addLabel(const std::string& text, sdk::CGFloat x, sdk::CGFloat alpha) {
  auto label = std::make_shared<sdk::Label>();
  label->setText(text);
  label->setFont(font_);
  label->setTextColor(textColor_);
  label->sizeToFit();
  // Only the fitted width is kept; the height becomes the view's, so that all pieces share one.
  label->setFrame(sdk::CGRectMake(x, 0, label->frame().size.width, bounds().size.height));
  label->setAlpha(alpha);
  alignToPixels(*label);
  addSubview(label);
  return label;
}

void TextAnimationView::setup() {
  const sdk::CGFloat width = bounds().size.width;
  const sdk::CGFloat textWidth = widthOfText(text_);
  const sdk::CGFloat prefixWidth = widthOfText(prefix_);
  // With a width of 320, a text of 100 and a prefix of 40, centring gives x = 110. A visible
  // prefix starts there and the text follows at 150; a hidden one starts at 70, which puts the
  // text at 110.
  sdk::CGFloat x = alignment_ == 1 ? (width - textWidth) * 0.5 : 0;
  // A hidden prefix lies left of the placement, so that the text itself starts there.
  if (piecesAlpha_ == 0) x -= prefixWidth;
  // The strip is added before the labels so that it stays behind them.
  if (stripColor_) {
    strip_ = std::make_shared<sdk::View>(stripFrame(x));
    strip_->setBackgroundColor(stripColor_);
    alignToPixels(*strip_);
    strip_->setAlpha(piecesAlpha_);
    addSubview(strip_);
  }
  prefixLabel_ = addLabel(prefix_, x, piecesAlpha_);
  textLabel_ = addLabel(text_, x + prefixWidth, 1.0);
  suffixLabel_ = addLabel(suffix_, x + prefixWidth + textWidth, piecesAlpha_);
  sourceHeight_ = bounds().size.height;
}

void TextAnimationView::animateWithDuration(double duration, std::function<void()> completion) {
  const sdk::CGFloat textWidth = widthOfText(text_);
  const sdk::CGFloat prefixWidth = widthOfText(prefix_);
  sdk::CGFloat targetX;
  // For the same widths, 320, 100 and 40, the centred target is 110 - 40 = 70, which brings the
  // text to 110. Otherwise a visible prefix goes to -40 and the text to 0, while a hidden one goes
  // to 0 and the text to 40.
  if (targetAlignment_ != 0) {
    targetX = (bounds().size.width - textWidth) * 0.5 - prefixWidth;
  } else {
    // A visible prefix slides out to the left so that the text ends at the edge.
    targetX = piecesAlpha_ > 0 ? -prefixWidth : 0;
  }
  animateWithDuration(duration, targetX, std::move(completion));
}

void TextAnimationView::animateWithDuration(double duration, sdk::CGFloat targetX, std::function<void()> completion) {
  // Takes the place of a completion still waiting, which this view then no longer calls.
  completion_ = std::move(completion);
  if (!prefixLabel_ || !textLabel_ || !suffixLabel_) setup();
  const bool tablet = IsTablet();
  const sdk::CGFloat height = sourceHeight_;
  // The end block holds the view weakly: it does not keep a released view alive, and in that case
  // calls no completion.
  std::weak_ptr<TextAnimationView> weak = std::static_pointer_cast<TextAnimationView>(shared_from_this());
  sdk::View::animateWithDuration(
      duration, 0, sdk::ViewAnimationOptionBeginFromCurrentState | sdk::ViewAnimationOptionCurveEaseOut,
      [this, targetX, tablet, height] {
        if (strip_) strip_->setFrame(stripFrame(targetX));
        const sdk::CGFloat prefixWidth = prefixLabel_->frame().size.width;
        const sdk::CGFloat textWidth = textLabel_->frame().size.width;
        prefixLabel_->setFrame(sdk::CGRectMake(targetX, 0, prefixWidth, height));
        textLabel_->setFrame(sdk::CGRectMake(targetX + prefixWidth - (tablet ? 1.0 : 0), 0, textWidth, height));
        const bool hasPrefix = !prefixLabel_->text().empty();
        // The correction is the tablet's one-point text shift plus an overlap of 1 with a prefix
        // or 0.5 without. On the tablet, x = 70, a prefix of 40 and a text of 100 put the text at
        // 109 to 209 and the suffix at 70 + 140 - 2 = 208.
        const sdk::CGFloat correction = tablet ? (hasPrefix ? 2.0 : 1.5) : (hasPrefix ? 1.0 : 0.5);
        suffixLabel_->setFrame(sdk::CGRectMake(targetX + prefixWidth + textWidth - correction, 0,
                                               suffixLabel_->frame().size.width, height));
        if (strip_) strip_->setAlpha(targetAlpha_);
        prefixLabel_->setAlpha(targetAlpha_);
        suffixLabel_->setAlpha(targetAlpha_);
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->removePieces();
        // Taken first: the completion may drop the last reference to this view.
        auto completion = std::move(self->completion_);
        self->completion_ = nullptr;
        if (completion) completion();
      });
}

void TextAnimationView::removePieces() {
  if (strip_) strip_->removeFromSuperview();
  if (prefixLabel_) prefixLabel_->removeFromSuperview();
  if (textLabel_) textLabel_->removeFromSuperview();
  if (suffixLabel_) suffixLabel_->removeFromSuperview();
}

void TextAnimationView::cancel() {
  removePieces();
  // Cleared so that an end block arriving later finds nothing to call. Leaving the superview comes
  // last because it may release the final reference to this view.
  completion_ = nullptr;
  removeFromSuperview();
}

}  // namespace zarvo
