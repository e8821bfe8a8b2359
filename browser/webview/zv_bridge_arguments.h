// The arguments of the page script's events that carry more than text: points and
// rectangles in the platform's text forms, and the JSON object of a window opening. Pages
// can send anything, so each reader answers nothing for text that is not exactly its form.
//
// Thread rules: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sdk/graphics/geometry.h"

namespace zarvo {

// "{x, y}" with finite numbers (spaces anywhere between the parts).
std::optional<sdk::CGPoint> ZVBridgePoint(std::string_view text);
// "{{x, y}, {width, height}}" with finite numbers.
std::optional<sdk::CGRect> ZVBridgeRect(std::string_view text);

// A window the page asks to open: the opener's rectangle, whether the page says a click
// opened it, and the target's name.
struct ZVWindowOpening {
  sdk::CGRect rect;
  bool click = false;
  std::string frame;
};
// A JSON object whose "rect" is a rectangle's text; "type" "click" marks a click, "frame"
// names the target (both optional strings). Nothing for anything else.
std::optional<ZVWindowOpening> ZVBridgeWindowOpening(std::string_view json);

}  // namespace zarvo
