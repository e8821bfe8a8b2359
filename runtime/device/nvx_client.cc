/*
 * Supplies the values by which the client identifies itself, mostly constants, and decides whether
 * it runs in the China region. The version text and the region are worked out from the device's
 * language and carrier at each call.
 */
#include "runtime/device/nvx_client.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/device/nvx_device.h"

namespace {

constexpr const char kVersionPrefix[] = "Zarvo/" NVX_CLIENT_RELEASE "." NVX_CLIENT_BUILD "/hifi/zarvo/";

}  // namespace

int NvxClient_getPlatformCode(void) { return 'i'; }

int NvxClient_getVersionString(char** text, int* owned) {
  if (!text || !owned) return NVX_INVALID_ARGUMENT;
  char* language = nullptr;
  int languageOwned = 0;
  int status = NvxDevice_copyLanguage(&language, &languageOwned);
  if (status != NVX_OK) return status;
  size_t prefix = strlen(kVersionPrefix), n = strlen(language);
  auto* version = static_cast<char*>(NvxMemory_alloc(prefix + n + 1));
  if (version) {
    memcpy(version, kVersionPrefix, prefix);
    // The extra byte is the language's terminator, which ends the joined text too.
    memcpy(version + prefix, language, n + 1);
  }
  // Released before the allocation is checked, so the failure path does not leak it.
  if (languageOwned) NvxMemory_free(language);
  if (!version) return NVX_NO_MEMORY;
  *text = version;
  *owned = 1;
  return NVX_OK;
}

int NvxClient_getFontScalingFactor(void) { return 100; }
int NvxClient_hasOptionA(void) { return NVX_CLIENT_OPTION_A; }
int NvxClient_hasOptionB(void) { return NVX_CLIENT_OPTION_B; }

int NvxClient_getExtraConfig(const uint8_t** data, int32_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  return NVX_OK;
}

int NvxClient_getRequestCode(void) { return 115; }
int NvxClient_getRequestSubCode(void) { return 0; }
const char* NvxClient_getRequestTag(void) { return nullptr; }

bool NvxClient_isChinaRegion(void) {
  int mcc = NvxDevice_getMobileCountryCode();
  // A non-zero carrier code decides alone: 310 gives false even when the country is "cn".
  if (mcc != 0) return mcc == 460 || mcc == 461;
  char* country = nullptr;
  int owned = 0;
  if (NvxDevice_copyCountryCode(&country, &owned) != NVX_OK || !country) return false;
  bool china = NvxString_compareNoCase(country, "cn") == 0;
  // The country may be a static text, so only an owned one is freed.
  if (owned) NvxMemory_free(country);
  return china;
}
