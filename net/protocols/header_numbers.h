// Numbers in header values as the loaders read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvo {

// The integer a text begins with, after blanks, with an optional sign; 0 when it begins
// with none ("12abc" is 12, "abc" is 0). Saturates instead of overflowing.
int64_t headerIntegerValue(std::string_view text);

// The text as one unsigned decimal number, blanks before it allowed, nothing after it;
// nothing when it is not one or does not fit 63 bits.
std::optional<int64_t> headerContentLength(std::string_view text);

}  // namespace zarvo
