// RecordingSurface: a Surface for tests that logs every call made on it and measures text by a
// fixed rule, so a tile program's drawing and measuring can be checked without fonts.
//
// The rule: every character (UTF-8 code point) is half the font size wide; a line is the line
// height set last (or, before any, the font size) high; text wraps at the width by whole
// characters and at each newline. Empty text is 0 high. Fitted text keeps only the whole lines
// that fit in the height. Images occupy what the base class answers.
//
// Used by one thread at a time, like every surface.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "news/render/news_surface.h"

class RecordingSurface : public Surface {
 public:
  enum class Op {
    kBitmap,
    kCreateContext,
    kNewImage,
    kPush,
    kPop,
    kSetColor,
    kSetFont,
    kSetLineheight,
    kFillRect,
    kDrawRect,
    kDrawLine,
    kDrawText,
    kDrawTextFit,
    kMeasureText,
    kMeasureTextFit,
    kDrawImage,
  };
  // One call as it was made: the text argument, the alignment (or font weight), the colour,
  // and the numbers in the order of the method's parameters.
  struct Call {
    Op op;
    std::string text;
    int alignment = 0;
    uint32_t color = 0;
    double numbers[6] = {};
  };

  explicit RecordingSurface(float dpi = 72);

  const std::vector<Call>& calls() const { return calls_; }
  // The calls as lines such as "fillRect {{1, 2}, {3, 4}}" or "setColor ff00ff00", for tests
  // to compare.
  std::vector<std::string> log() const;
  void clear() { calls_.clear(); }

  // A new recording surface of the same dpi; the size is logged.
  std::shared_ptr<Surface> bitmap(sdk::CGSize size) override;
  void createContext() override;
  // Logged; there is no picture (null).
  sdk::CGImage* newImage() override;
  void push() override;
  void pop() override;
  void setColor(uint32_t argb) override;
  void setFont(std::string_view family, float size, unsigned weight, unsigned options) override;
  void setLineheight(float height) override;
  void fillRect(sdk::CGRect rect) override;
  void drawRect(sdk::CGRect rect, sdk::CGFloat thickness) override;
  void drawLineFrom(sdk::CGPoint from, sdk::CGPoint to, sdk::CGFloat thickness) override;
  sdk::CGFloat drawText(std::string_view text, int alignment, sdk::CGPoint atPoint, sdk::CGFloat width) override;
  sdk::CGFloat drawTextFit(std::string_view text, int alignment, sdk::CGRect inRect) override;
  sdk::CGFloat measureText(std::string_view text, int alignment, sdk::CGFloat width) override;
  sdk::CGFloat measureTextFit(std::string_view text, int alignment, sdk::CGSize size) override;
  sdk::CGFloat drawImage(std::string_view source, sdk::CGPoint atPoint, sdk::CGFloat width,
                         sdk::CGSize imageSize) override;
  float fontsize() override { return state_.fontsize; }

 private:
  struct State {
    float fontsize = 0;
    float lineheight = 0;
  };
  Call& record(Op op);
  sdk::CGFloat lineHeight() const;
  // Lines text takes at width, by the fixed rule.
  double lineCount(std::string_view text, sdk::CGFloat width) const;
  // The whole lines of text that fit in size, by the fixed rule.
  sdk::CGFloat fitHeight(std::string_view text, sdk::CGSize size) const;

  State state_;
  std::vector<State> saved_;
  std::vector<Call> calls_;
};
