// How the client identifies itself to the page server, and whether it runs in the China
// region (which selects the page-server cluster). Main thread only.
#pragma once

#include <cstdint>

// The release and build the client reports; the build is also the default of "General"
// / "BuildVersion".
// (Macros, so that the texts that contain them are built by the compiler.)
#define NVX_CLIENT_RELEASE "8.0.1"
#define NVX_CLIENT_BUILD "79435"

// 105, the letter "i".
int NvxClient_getPlatformCode(void);
// "Zarvo/8.0.1.79435/hifi/zarvo/" and the device's preferred language, a new text the
// caller frees (*owned 1). 4 for a null out-pointer; 2 when memory runs out.
int NvxClient_getVersionString(char** text, int* owned);
// 100 (percent).
int NvxClient_getFontScalingFactor(void);
// The client's two optional capabilities, both on. The shared page-server connection
// reports option A in its capability parameter 24; option B adds 0x10000 to capability
// parameter 43 and makes page requests send parameter 34.
inline constexpr int NVX_CLIENT_OPTION_A = 1;
inline constexpr int NVX_CLIENT_OPTION_B = 1;
int NvxClient_hasOptionA(void);  // NVX_CLIENT_OPTION_A
int NvxClient_hasOptionB(void);  // NVX_CLIENT_OPTION_B
// The extra configuration data of pushed records: none (*data null, *length 0).
int NvxClient_getExtraConfig(const uint8_t** data, int32_t* length);
int NvxClient_getRequestCode(void);         // 115
int NvxClient_getRequestSubCode(void);      // 0
const char* NvxClient_getRequestTag(void);  // null: none

// True when the carrier's mobile country code is 460 or 461; without a carrier code,
// when the device's country code is "cn" in any case.
bool NvxClient_isChinaRegion(void);
