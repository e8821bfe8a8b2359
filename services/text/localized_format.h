// Filling a translated format text with its values.
//
// Translations are outside input: a format from the strings tables never reaches printf,
// where a stray "%s" or "%n" would read or write memory that was never passed. This filler
// knows the conversions the application's texts use for numbers and objects ("%d", "%i",
// "%u" and "%@", with the length modifiers h, hh, l, ll, q, z, t, j, and the positional
// form "%2$d"), replaces each with the next value (or the numbered one), turns "%%" into
// "%", and leaves every other conversion, and one whose value is missing, as written.
#pragma once

#include <string>
#include <vector>

std::string FillLocalizedFormat(const std::string& format, const std::vector<std::string>& values);
