// UTF-16 strings as the base library has them: the native stores and the suggestion code
// keep titles, words and queries as string16 and count offsets in UTF-16 code units.
#pragma once

#include <string>

namespace base {

typedef char16_t char16;
typedef std::u16string string16;

}  // namespace base
