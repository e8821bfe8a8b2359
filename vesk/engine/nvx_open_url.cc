/*
 * Routes a URL by its scheme: http and https go to a tab at once, while another scheme goes to a
 * confirmation whose callback makes the platform request.
 */
#include "vesk/engine/nvx_open_url.h"

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/device/nvx_device.h"

namespace {

// The scheme must be given in lower case with its colon, as only the URL's letters are lowered:
// "HTTP:" matches "http:", "https:" does not.
bool HasScheme(const char* url, const char* scheme) {
  for (size_t i = 0; scheme[i]; ++i)
    if (!url[i] || NvxChar_toLower(uint8_t(url[i])) != scheme[i]) return false;
  return true;
}

// A scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool HasAnyScheme(const char* url) {
  if (!((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z'))) return false;
  for (const char* p = url + 1; *p; ++p) {
    if (*p == ':') return true;
    bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
              *p == '-' || *p == '.';
    if (!ok) return false;
  }
  return false;
}

void Confirmed(const char* url, bool accepted) {
  if (accepted && url) NvxPlatform_platformRequest(url);
}

}  // namespace

bool NvxOpenURL_isWeb(const char* url) { return url && (HasScheme(url, "http:") || HasScheme(url, "https:")); }

bool NvxOpenURL_offer(const char* url) {
  if (!url || !HasAnyScheme(url)) return false;
  if (NvxOpenURL_isWeb(url)) return NvxPlatform_openInTab(url) == 1;
  return NvxPlatform_confirmOpenURL(url, Confirmed) == NVX_OK;
}
