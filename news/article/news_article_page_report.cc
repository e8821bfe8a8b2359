/*
 * Turns the query text of a laid-out page into one reportPage call, or into a refusal. The text is
 * first split into decoded pairs; the page counts are then checked strictly, and a bad one ends
 * the work before the renderer is reached. The optional keys are read leniently: an odd value
 * falls back to a default and does not cost the report. The number readers differ for that reason,
 * from digits only to the integer a text starts with.
 */
#include "news/article/news_article_page_report.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "news/article/news_article_renderer.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"

namespace {

// A whole number from 1 to kMaxArticlePages written in decimal digits alone; 0 for
// anything else.
uint32_t PageNumber(const std::string* text) {
  // A null text is a missing key. Three characters are enough for the limit of 100 and keep the
  // value at 999 or less, so the sum below cannot overflow.
  if (!text || text->empty() || text->size() > 3) return 0;
  uint32_t value = 0;
  for (char c : *text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    value = value * 10 + uint32_t(c - '0');
  }
  return value <= kMaxArticlePages ? value : 0;
}

// The integer a text starts with (blanks, a sign, digits), as a number reader of text
// answers: 0 when it starts with none, clamped to the int range.
int LeadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); i++) {
    // Once past INT_MAX further digits are skipped, which keeps the value within long long:
    // 99999999999 stops at 9999999999 and is then clamped to 2147483647.
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

// A decimal number and nothing else: sign, digits, a point with digits, an exponent.
std::optional<double> WholeDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." or a lone sign does
  // not.
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++, digits++;
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++, digits++;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // Marks where the exponent's digits must begin; if the scan ends there, as in "1e" or "1e+",
    // the text is refused.
    size_t exponent = ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++;
    if (i == exponent) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // The form is checked first because strtod alone would also take "nan", "inf", hexadecimal and
  // leading blanks. A well-formed "1e999" still overflows to infinity, which the next check
  // refuses.
  double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::map<std::string, std::string> NewsArticleParseQueryString(std::string_view query) {
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  for (;;) {
    size_t end = query.find('&', start);
    std::string_view pair = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t equals = pair.find('=');
    if (equals != std::string_view::npos) {
      std::string value(pair.substr(equals + 1));
      // Done before the percent escapes are decoded, so that an escaped plus (%2B) stays a plus.
      for (char& c : value)
        if (c == '+') c = ' ';
      // A value that does not decode leaves an earlier pair of the same key in place. The key
      // itself is stored as written, escapes included.
      if (std::optional<std::string> decoded = sdk::StringByRemovingPercentEncoding(value))
        pairs[std::string(pair.substr(0, equals))] = std::move(*decoded);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pairs;
}

std::shared_ptr<NewsArticleFullButton> NewsArticleParseFullButton(std::string_view value) {
  size_t bar = value.find('|');
  if (bar == std::string_view::npos) return nullptr;
  auto button = std::make_shared<NewsArticleFullButton>();
  button->bounds = sdk::CGRectFromString(value.substr(0, bar));
  std::string_view rest = value.substr(bar + 1);
  size_t second = rest.find('|');
  // The text between the bars is cut off only when it is a number: "0.25|Read" gives 0.25 and
  // "Read", while "A|B" stays whole as the title and the alignment keeps its 0.5.
  std::optional<double> alignment =
      second == std::string_view::npos ? std::nullopt : WholeDecimal(rest.substr(0, second));
  if (alignment) {
    button->alignment = *alignment;
    rest = rest.substr(second + 1);
  }
  button->title = std::string(rest);
  return button;
}

bool NewsArticleReportPage(NewsArticleRenderer& renderer, const std::string& articleId, std::string_view query) {
  std::map<std::string, std::string> pairs = NewsArticleParseQueryString(query);
  // The pointers returned point into pairs, which must stay alive and unchanged while they are
  // used.
  auto value = [&](const char* key) -> const std::string* {
    auto found = pairs.find(key);
    return found == pairs.end() ? nullptr : &found->second;
  };
  uint32_t total = PageNumber(value("total"));
  uint32_t page = PageNumber(value("page"));
  // PageNumber gives 0 for a missing or malformed text, so one test covers both; page 4 of 3 is
  // refused too.
  if (!total || !page || page > total) return false;
  const std::string* wait = value("wait");
  bool waiting = wait && *wait == "1";
  int orientation = -1;
  if (const std::string* text = value("orientation")) {
    // 0 is also what a text that is no number reads as: only "0" itself is portrait.
    orientation = LeadingInteger(*text);
    if (orientation == 0 && *text != "0") orientation = -1;
  }
  std::shared_ptr<NewsArticleFullButton> button;
  if (const std::string* full = value("full")) button = NewsArticleParseFullButton(*full);
  renderer.reportPage(page, total, articleId, waiting, std::move(button), orientation);
  return true;
}
