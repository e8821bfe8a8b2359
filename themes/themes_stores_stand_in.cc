/*
 * Finds a theme by scanning the list from the front, so of two names that differ only in ASCII
 * case the earlier one wins.
 */
#include "themes/themes_stores_stand_in.h"

#include <algorithm>

namespace {

// Other bytes pass unchanged, so accented letters in UTF-8 must match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // Given both end iterators, std::equal also compares lengths: "Dark" does not match "Dark Blue".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

std::shared_ptr<ThemesMetadataDatabaseStandIn> ThemesMetadataDatabaseStandIn::open(const std::string&) {
  return std::make_shared<ThemesMetadataDatabaseStandIn>();
}

std::shared_ptr<Theme> ThemesMetadataDatabaseStandIn::findThemeNamed(const std::string& name) const {
  for (const std::shared_ptr<Theme>& theme : installed_)
    if (EqualIgnoringAsciiCase(theme->name(), name)) return theme;
  return nullptr;
}
