// Where words may be hyphenated, over libhyphen and the hyphenation patterns Debian installs
// (the hyphen-* packages put them in /usr/share/hyphen as hyph_<language>_<REGION>.dic).
//
// Patterns are looked for as a Debian system keeps them: the locale's language and region
// first ("hyph_en_US.dic"), then the language alone ("hyph_en.dic"). A locale whose patterns
// are not installed hyphenates nothing.
//
// Patterns are loaded once per process and language and never change: any thread may ask.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

class Hyphenator {
 public:
  // The hyphenator of a locale ("en_US", "en-US", "en"); null when no patterns for it are
  // installed or they cannot be read. Kept for the process.
  static const Hyphenator* forLocale(const std::string& locale);
  // The folder the patterns are read from; tests may point it elsewhere before the first
  // forLocale call of a locale.
  static void setPatternFolderForTesting(const std::string& folder);

  // The UTF-16 offsets i (0 < i < word.size()) before which a hyphen may break the word,
  // ascending, within the patterns' limits at the start and end of a word. None for a word
  // longer than 100 units or one holding anything outside the Basic Multilingual Plane.
  std::vector<size_t> hyphenationPoints(std::u16string_view word) const;

  ~Hyphenator();
  Hyphenator(const Hyphenator&) = delete;
  Hyphenator& operator=(const Hyphenator&) = delete;

 private:
  explicit Hyphenator(void* dictionary) : dictionary_(dictionary) {}
  void* dictionary_;  // HyphenDict
};

}  // namespace sdk
