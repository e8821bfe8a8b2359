// An article's "date_published" text, as the service sends it, through the news view's
// date slot (the parser the engine uses for article dates and full-content tokens). The
// service writes one fixed form, "yyyy-MM-ddTHH:mm:ssZ" in UTC; whatever the text:
//  - the engine's slot and the view agree;
//  - a stamp of that form that is read names the time it gives: its year, month, day,
//    hour, minute and second are those of the time, so no impossible date (a 30th of
//    February, a 25th hour) turns into another day;
//  - the canonical text of a time read is read back as the same time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "fuzz/news_view_fuzz_home.h"

namespace {

int64_t Parse(const std::string& text) {
  const std::shared_ptr<NewsView>& view = news_fuzz::ViewHome::shared().view;
  const int64_t viewed = view->flowHost()->parseDateTime(text);
  if (view->platform()->parseDateTime(view->platform()->userdata, text.c_str()) != viewed) std::abort();
  return viewed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the engine hands the slot a C string
  const int64_t seconds = Parse(text);
  if (seconds == 0) return 0;  // not read (or the first second of 1970)

  const time_t time = time_t(seconds);
  struct tm utc {};
  if (!gmtime_r(&time, &utc)) std::abort();
  const int expected[] = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
  // Before October 1582 ICU counts days in the Julian calendar, where gmtime goes on with
  // the Gregorian one: the same text names another day there. No article is that old.
  if (expected[0] < 1583) return 0;

  // A stamp in the service's own form names its fields; ICU reads more than that form
  // (other digit counts, a blank before a number, an exponent, no closing "Z"), and of
  // those texts only the round trip below is checked.
  static const std::regex form(R"(([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z)");
  std::smatch fields;
  if (std::regex_match(text, fields, form))
    for (int i = 0; i < 6; i++)
      if (std::stoi(fields[i + 1].str()) != expected[i]) std::abort();

  char canonical[80];
  std::snprintf(canonical, sizeof canonical, "%04d-%02d-%02dT%02d:%02d:%02dZ", expected[0], expected[1], expected[2],
                expected[3], expected[4], expected[5]);
  if (Parse(canonical) != seconds) std::abort();
  return 0;
}
