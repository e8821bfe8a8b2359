/*
 * Writes and reads dates through one ICU format that each formatter owns and keeps between calls.
 * The setters store a value and discard that format; the next stringFromDate or dateFromString
 * builds it again through format(), so settings may be made in any order. At the border with ICU,
 * text changes between UTF-8 and UTF-16 and seconds change to milliseconds and back. ICU's
 * failures come back as an empty string or nullopt. dateFormatFromTemplate touches no formatter's
 * state and works with a generator of its own.
 */
#include "sdk/foundation/date_formatter.h"

#include <cmath>

#include "sdk/foundation/icu_on_demand.h"
#include "sdk/foundation/locale.h"

namespace sdk {
namespace {

// Malformed UTF-8 gives an empty string, which callers cannot tell from empty input.
std::u16string ToUtf16(const std::string& text) {
  // UTF-16 never takes more units than UTF-8 takes bytes.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  // ASCII text fills the buffer exactly, leaving no room for a terminator; ICU reports that as a
  // warning, which U_FAILURE lets pass.
  if (U_FAILURE(status)) return {};
  out.resize(size_t(length));
  return out;
}

std::string ToUtf8(const UChar* text, int32_t length) {
  // Each UTF-16 unit takes at most three UTF-8 bytes.
  std::string out(size_t(length) * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
  if (U_FAILURE(status)) return {};
  // "März" is four units: 12 bytes are reserved and 5 remain.
  out.resize(size_t(written));
  return out;
}

// Mapped case by case because ICU numbers its styles the other way round: kShort is 1, which ICU
// would read as UDAT_LONG.
UDateFormatStyle IcuStyle(DateFormatter::Style style) {
  switch (style) {
    case DateFormatter::Style::kNone: return UDAT_NONE;
    case DateFormatter::Style::kShort: return UDAT_SHORT;
    case DateFormatter::Style::kMedium: return UDAT_MEDIUM;
    case DateFormatter::Style::kLong: return UDAT_LONG;
    case DateFormatter::Style::kFull: return UDAT_FULL;
  }
  return UDAT_NONE;
}

}  // namespace

DateFormatter::DateFormatter() = default;

DateFormatter::~DateFormatter() { drop(); }

void DateFormatter::drop() {
  if (format_) udat_close(static_cast<UDateFormat*>(format_));
  // Null makes the next format() open afresh and keeps a second drop() from closing the same
  // handle twice.
  format_ = nullptr;
}

void DateFormatter::setDateStyle(Style style) {
  dateStyle_ = style;
  drop();
}

void DateFormatter::setTimeStyle(Style style) {
  timeStyle_ = style;
  drop();
}

void DateFormatter::setDateFormat(std::string pattern) {
  pattern_ = std::move(pattern);
  drop();
}

void DateFormatter::setLocaleIdentifier(std::string identifier) {
  locale_ = std::move(identifier);
  drop();
}

void DateFormatter::setTimeZoneName(std::string name) {
  zone_ = std::move(name);
  drop();
}

void* DateFormatter::format() {
  if (format_) return format_;
  if (pattern_.empty() && dateStyle_ == Style::kNone && timeStyle_ == Style::kNone) return nullptr;
  const std::string locale = locale_.empty() ? Locale::currentLocaleIdentifier() : locale_;
  const std::u16string zone = ToUtf16(zone_.empty() ? TimeZone::systemTimeZoneName() : zone_);
  const std::u16string pattern = ToUtf16(pattern_);
  UErrorCode status = U_ZERO_ERROR;
  const bool fixed = !pattern_.empty();
  // ICU wants the time style before the date style. UDAT_PATTERN in both places makes it use the
  // pattern argument.
  UDateFormat* opened =
      udat_open(fixed ? UDAT_PATTERN : IcuStyle(timeStyle_), fixed ? UDAT_PATTERN : IcuStyle(dateStyle_),
                locale.c_str(), reinterpret_cast<const UChar*>(zone.data()), static_cast<int32_t>(zone.size()),
                fixed ? reinterpret_cast<const UChar*>(pattern.data()) : nullptr,
                fixed ? static_cast<int32_t>(pattern.size()) : 0, &status);
  // format_ stays null here, so the next use tries again.
  if (U_FAILURE(status)) return nullptr;
  // ICU reads leniently unless told otherwise: it rolls a 30 February over into March, an
  // hour 24 into the next day, and takes any separator for a literal one. A date read is
  // one the text names.
  udat_setLenient(opened, false);
  format_ = opened;
  return format_;
}

std::string DateFormatter::stringFromDate(double secondsSince1970) {
  auto* f = static_cast<UDateFormat*>(format());
  if (!f || !std::isfinite(secondsSince1970)) return {};
  UChar buffer[128];
  UErrorCode status = U_ZERO_ERROR;
  const UDate date = secondsSince1970 * 1000.0;
  int32_t length = udat_format(f, date, buffer, 128, nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    std::u16string longer(size_t(length), u'\0');
    // ICU calls return at once when handed a failed status, so it must be cleared before the
    // second try. The first try has already put the full length needed in `length`.
    status = U_ZERO_ERROR;
    length = udat_format(f, date, reinterpret_cast<UChar*>(longer.data()), length, nullptr, &status);
    if (U_FAILURE(status)) return {};
    return ToUtf8(reinterpret_cast<const UChar*>(longer.data()), length);
  }
  if (U_FAILURE(status)) return {};
  return ToUtf8(buffer, length);
}

std::optional<double> DateFormatter::dateFromString(const std::string& text) {
  auto* f = static_cast<UDateFormat*>(format());
  if (!f) return std::nullopt;
  const std::u16string units = ToUtf16(text);
  if (units.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t position = 0;
  const UDate date = udat_parse(f, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                                &position, &status);
  // ICU stops quietly where the pattern is satisfied, so the position must reach the end: with
  // "HH:mm", "10:33 tomorrow" stops at 5 of 14 units and is refused.
  if (U_FAILURE(status) || position != static_cast<int32_t>(units.size())) return std::nullopt;
  // "10:33" in UTC parses to 37,980,000 ms and returns 37980.
  return date / 1000.0;
}

std::string DateFormatter::dateFormatFromTemplate(const std::string& dateTemplate, const std::string& locale) {
  const std::u16string skeleton = ToUtf16(dateTemplate);
  if (skeleton.empty()) return {};
  const std::string name = locale.empty() ? Locale::currentLocaleIdentifier() : locale;
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* generator = udatpg_open(name.c_str(), &status);
  if (U_FAILURE(status) || !generator) return {};
  UChar buffer[128];
  status = U_ZERO_ERROR;
  int32_t length = udatpg_getBestPattern(generator, reinterpret_cast<const UChar*>(skeleton.data()),
                                         static_cast<int32_t>(skeleton.size()), buffer, 128, &status);
  // Closed before the status is looked at, so the failure path releases it too; the pattern is
  // already in the buffer.
  udatpg_close(generator);
  // A pattern longer than the buffer (an overflow) is no pattern a template of date
  // fields gives.
  if (U_FAILURE(status)) return {};
  return ToUtf8(buffer, length);
}

}  // namespace sdk
