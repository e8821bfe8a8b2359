// A view of read-only text (UILabel): one font and colour, or runs of fonts, colours,
// kerning and superscript; aligned left, centred or right; wrapped at the line-break
// opportunities of the text (ICU's rules, so scripts without spaces break between
// characters) into at most numberOfLines lines (0: as many as the height holds); the
// last line cut with "…" at its end when the text goes on; a single line shrunk towards
// minimumScaleFactor before it is cut; an optional shadow. The lines sit in the middle
// of the bounds, as the platform's labels do.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/view.h"

namespace sdk {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

enum class LineBreakMode {
  WordWrapping = 0,
  CharWrapping = 1,
  Clipping = 2,
  TruncatingHead = 3,
  TruncatingTail = 4,
  TruncatingMiddle = 5,
};

// A stretch of text with its looks; a null font or colour takes the label's.
struct TextRun {
  std::string text;
  std::shared_ptr<Font> font;
  std::shared_ptr<Color> color;
  CGFloat kern = 0;     // extra points after each character
  int superscript = 0;  // 1 raised, -1 lowered, by a third of the font's size
};

// Where the label's text went: one entry per line, top to bottom.
struct LabelLine {
  std::string text;  // as drawn, "…" included
  CGFloat x = 0;     // left end of the line in the bounds
  CGFloat baseline = 0;
  CGFloat width = 0;
};
struct LabelLayout {
  std::vector<LabelLine> lines;
  CGFloat fontScale = 1;  // the shrink applied to fit the width
  bool truncated = false;
  CGSize size;  // of the lines together
};

class Label : public View {
 public:
  explicit Label(const CGRect& frame = CGRectZero);
  const char* className() const override { return "UILabel"; }

  // The text as plain text (the runs' texts joined when runs were set).
  std::string text() const;
  // Replaces the runs with one run of the label's font and colour.
  void setText(const std::string& text);
  const std::vector<TextRun>& attributedText() const { return runs_; }
  void setAttributedText(std::vector<TextRun> runs);

  // The system font of 17 points by default.
  const std::shared_ptr<Font>& font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  // Black by default.
  const std::shared_ptr<Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<Color> color);
  const std::shared_ptr<Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::shared_ptr<Color> color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  // 1 by default; 0 for as many as the bounds hold.
  int64_t numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int64_t lines);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(CGFloat factor);
  // Null (the default): no shadow. Offset (0, -1) by default.
  const std::shared_ptr<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::shared_ptr<Color> color);
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize offset);

  // The lines the text takes in the rectangle (in its coordinates), as drawRect draws
  // them.
  LabelLayout layoutInRect(const CGRect& rect) const;
  // Within `size` (a dimension of 0 or less: unbounded), the lines' size rounded up. A
  // label of one line answers its whole text's size, whatever the width.
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(const CGRect& rect) override;

 private:
  std::vector<TextRun> runs_;
  std::shared_ptr<Font> font_;
  std::shared_ptr<Color> textColor_;
  std::shared_ptr<Color> highlightedTextColor_;
  bool highlighted_ = false;
  TextAlignment alignment_ = TextAlignment::Natural;
  int64_t numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
  bool adjustsFontSizeToFitWidth_ = false;
  CGFloat minimumScaleFactor_ = 0;
  std::shared_ptr<Color> shadowColor_;
  CGSize shadowOffset_{0, -1};
};

}  // namespace sdk
