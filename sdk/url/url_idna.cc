#include "sdk/url/url_idna.h"

#include <idn2.h>

#include <cstdlib>
#include <string>

#include "sdk/base/utf_string_conversions.h"

namespace url {

bool IDNToASCII(const base::char16* src, int src_len, base::string16* output) {
  if (src_len < 0) return false;
  std::string utf8;
  if (!base::UTF16ToUTF8(src, static_cast<size_t>(src_len), &utf8)) return false;
  if (utf8.find('\0') != std::string::npos) return false;  // the converter reads C strings
  char* ascii = nullptr;
  const int rc = idn2_to_ascii_8z(utf8.c_str(), &ascii, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || !ascii || !*ascii) {
    idn2_free(ascii);
    return false;
  }
  output->append(base::UTF8ToUTF16(ascii));
  idn2_free(ascii);
  return true;
}

}  // namespace url
