// TextAnimationView: one line of text in three pieces (prefix, text, suffix) that moves
// from one horizontal placement to another while the prefix and suffix fade in or out.
// The address field lays one over itself while editing begins and ends.
//
// The view is made for one animation: the caller sets the pieces, font, colours and
// placements, calls setup(), then one of the animate calls, and removes the view when
// the animation's completion runs (or after cancel()). `alpha` and `backgroundColor` here
// are the pieces' own: the view's opacity and background stay untouched.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class TextAnimationView : public sdk::View {
 public:
  explicit TextAnimationView(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "TextAnimationView"; }

  const std::string& prefix() const { return prefix_; }
  void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const std::string& suffix() const { return suffix_; }
  void setSuffix(std::string suffix) { suffix_ = std::move(suffix); }
  const std::shared_ptr<sdk::Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<sdk::Color> color) { textColor_ = std::move(color); }
  // The strip behind the whole line; none when null.
  const std::shared_ptr<sdk::Color>& stripColor() const { return stripColor_; }
  void setStripColor(std::shared_ptr<sdk::Color> color) { stripColor_ = std::move(color); }
  // Must be set before setup().
  const std::shared_ptr<sdk::Font>& font() const { return font_; }
  void setFont(std::shared_ptr<sdk::Font> font) { font_ = std::move(font); }
  // Start placement: 1 centres the text, anything else starts at the left.
  int alignment() const { return alignment_; }
  void setAlignment(int alignment) { alignment_ = alignment; }
  // End placement: 0 the left, anything else centres the text.
  int targetAlignment() const { return targetAlignment_; }
  void setTargetAlignment(int alignment) { targetAlignment_ = alignment; }
  // Opacity of prefix, suffix and strip at the start (0) and the end (1).
  sdk::CGFloat piecesAlpha() const { return piecesAlpha_; }
  void setPiecesAlpha(sdk::CGFloat alpha) { piecesAlpha_ = alpha; }
  sdk::CGFloat targetAlpha() const { return targetAlpha_; }
  void setTargetAlpha(sdk::CGFloat alpha) { targetAlpha_ = alpha; }

  // Prefix, text and suffix, each when present.
  std::string combinedText() const;
  // The width of the string in the font; 0 for an empty one.
  sdk::CGFloat widthOfText(const std::string& text) const;

  // The strip (when there is a strip colour) and the three labels at the start placement.
  void setup();
  // Moves to the placement of targetAlignment.
  void animateWithDuration(double duration, std::function<void()> completion);
  // Moves the prefix to `targetX`, the text and suffix after it. When the animation ends,
  // finished or not, the strip and labels leave the view and the completion runs.
  void animateWithDuration(double duration, sdk::CGFloat targetX, std::function<void()> completion);
  // Everything leaves, the view included; the completion is dropped without running.
  void cancel();

  const std::shared_ptr<sdk::View>& strip() const { return strip_; }
  const std::shared_ptr<sdk::Label>& prefixLabel() const { return prefixLabel_; }
  const std::shared_ptr<sdk::Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<sdk::Label>& suffixLabel() const { return suffixLabel_; }

 private:
  std::shared_ptr<sdk::Label> addLabel(const std::string& text, sdk::CGFloat x, sdk::CGFloat alpha);
  sdk::CGRect stripFrame(sdk::CGFloat x) const;
  void removePieces();

  std::shared_ptr<sdk::View> strip_;
  std::shared_ptr<sdk::Label> prefixLabel_;
  std::shared_ptr<sdk::Label> textLabel_;
  std::shared_ptr<sdk::Label> suffixLabel_;
  sdk::CGFloat sourceHeight_ = 0;
  std::function<void()> completion_;
  std::string prefix_;
  std::string text_;
  std::string suffix_;
  std::shared_ptr<sdk::Color> textColor_;
  std::shared_ptr<sdk::Color> stripColor_;
  std::shared_ptr<sdk::Font> font_;
  int alignment_ = 0;
  int targetAlignment_ = 0;
  sdk::CGFloat piecesAlpha_ = 0;
  sdk::CGFloat targetAlpha_ = 1.0;
};

}  // namespace zarvo
