/*
 * Reads points, rectangles and window openings out of text, with one small reader behind all
 * three. ZVBridgePoint and ZVBridgeRect pass their text to BracedNumbers and turn its two or four
 * numbers into geometry, while ZVBridgeWindowOpening takes the rectangle's text out of a JSON
 * object and hands it to ZVBridgeRect. A failure at any stage comes back as an empty optional.
 */
#include "browser/webview/zv_bridge_arguments.h"

#include <cJSON.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace zarvo {
namespace {

// The numbers of a braced pair ("{1, 2}"), or of a pair of pairs, in order, when the
// text is exactly that form with finite numbers.
std::optional<std::vector<double>> BracedNumbers(std::string_view text, bool pairOfPairs) {
  // strtod needs text that ends in a null character, which a string_view does not promise, so the
  // reader works on a copy.
  std::string copy(text);
  const char* p = copy.c_str();
  const char* const end = p + copy.size();
  std::vector<double> numbers;
  auto skipSpace = [&] {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
  };
  auto expect = [&](char c) {
    skipSpace();
    if (p >= end || *p != c) return false;
    p++;
    return true;
  };
  auto number = [&] {
    skipSpace();
    char* after = nullptr;
    double value = std::strtod(p, &after);
    // strtod also accepts "inf" and "nan" and turns 1e999 into infinity, so the value must be
    // checked; after == p means that no number was there.
    if (after == p || after > end || !std::isfinite(value)) return false;
    numbers.push_back(value);
    p = after;
    return true;
  };
  auto pair = [&] { return expect('{') && number() && expect(',') && number() && expect('}'); };
  // The chain stops at the first part that fails. "{{1, 2}, {3, 4}}" leaves 1, 2, 3, 4 in the
  // vector.
  bool read = pairOfPairs ? expect('{') && pair() && expect(',') && pair() && expect('}') : pair();
  skipSpace();
  // Text left after the last brace, as in "{1, 2}x", fails here.
  if (!read || p != end) return std::nullopt;
  return numbers;
}

}  // namespace

std::optional<sdk::CGPoint> ZVBridgePoint(std::string_view text) {
  std::optional<std::vector<double>> numbers = BracedNumbers(text, false);
  if (!numbers) return std::nullopt;
  return sdk::CGPointMake((*numbers)[0], (*numbers)[1]);
}

std::optional<sdk::CGRect> ZVBridgeRect(std::string_view text) {
  std::optional<std::vector<double>> numbers = BracedNumbers(text, true);
  if (!numbers) return std::nullopt;
  return sdk::CGRectMake((*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
}

std::optional<ZVWindowOpening> ZVBridgeWindowOpening(std::string_view json) {
  cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
  if (!root) return std::nullopt;
  std::optional<ZVWindowOpening> opening;
  const char* rectText =
      cJSON_IsObject(root) ? cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root, "rect")) : nullptr;
  if (std::optional<sdk::CGRect> rect = rectText ? ZVBridgeRect(rectText) : std::nullopt) {
    const char* type = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root, "type"));
    const char* frame = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root, "frame"));
    // The opening copies the frame name, because type and frame point into the JSON tree that is
    // deleted below.
    opening = ZVWindowOpening{*rect, type && std::string_view(type) == "click", frame ? frame : ""};
  }
  cJSON_Delete(root);
  return opening;
}

}  // namespace zarvo
