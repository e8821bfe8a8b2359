// ASCII case, the case of protocol text (schemes, host names, header and parameter names,
// file extensions, tokens): only the letters A to Z have one. Every other byte, each byte
// of a UTF-8 character included, stays as it is, whatever locale the process runs in
// (std::tolower follows the locale, and a desktop run takes the person's). Plain
// functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace sdk {

// The letter in lower case when it is one of A to Z; any other byte as it is.
constexpr char AsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A to Z in lower case.
std::string AsciiLowercase(std::string_view text);

// Whether the texts are equal once A to Z are in lower case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether the text begins with the prefix, A to Z of either in either case.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace sdk
