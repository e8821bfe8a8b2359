/*
 * Wraps libidn2 for host names. One function turns a UTF-16 host into its ASCII form and touches
 * the output only after the conversion has succeeded. The other walks an ASCII host label by label
 * and sends each encoded label through a decode and a fresh encode.
 */
#include "sdk/url/url_idna.h"

#include <idn2.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"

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

namespace {

// Whether the encoded label decodes and converts back to itself.
bool ACELabelValid(const std::string& label) {
  char* unicode = nullptr;
  int rc = idn2_to_unicode_8z8z(label.c_str(), &unicode, 0);
  if (rc != IDN2_OK || !unicode || !*unicode) {
    idn2_free(unicode);
    return false;
  }
  char* ascii = nullptr;
  rc = idn2_to_ascii_8z(unicode, &ascii, IDN2_NONTRANSITIONAL);
  idn2_free(unicode);
  // The label arrives lower-cased, so the converter's answer is lower-cased before comparing. A
  // label that decodes but encodes to a different spelling fails here.
  const bool same = rc == IDN2_OK && ascii && sdk::AsciiLowercase(ascii) == label;
  idn2_free(ascii);
  return same;
}

}  // namespace

bool HostACELabelsValid(std::string_view host) {
  size_t begin = 0;
  // The <= gives an empty last label its turn: "a." yields "a", then "" at begin 2, and begin 3
  // ends the loop.
  while (begin <= host.size()) {
    size_t end = host.find('.', begin);
    if (end == std::string_view::npos) end = host.size();
    const std::string label = sdk::AsciiLowercase(host.substr(begin, end - begin));
    if (label.compare(0, 4, "xn--") == 0 && !ACELabelValid(label)) return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace url
