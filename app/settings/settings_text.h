// The texts the settings pages show: "IDS_" keys through the localization tables, and the
// case changes some headers and titles take in the user's language.
#pragma once

#include <string>

namespace zarvo {

std::string LocalizedText(const char* key);
// Upper case, and each word capitalized, by the rules of the user's first language.
std::string UppercasedText(const std::string& text);
std::string CapitalizedText(const std::string& text);

}  // namespace zarvo
