// Facts about the device and requests to the platform, as the page client, the scheduler
// and the caches need them. The facts come from the sdk's device configuration and locale
// (sdk/uikit/device.h, sdk/foundation/locale.h); the requests go to the services the upper
// layers install (nvx_platform_services.h).
//
// Texts handed out come with an owned flag: an owned text is a copy the caller frees with
// NvxMemory_free; a text that is not owned stays valid until the next call of the same
// function. Call these functions on the main thread, except NvxRandom_fill (any thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/device/nvx_platform_services.h"

// 't' on a tablet, 'm' otherwise.
int NvxDevice_getIdiom(void);
// The user's first language, mapped for the page server: "en" to "en-US", "es" to
// "es-ES", "pt-PT" to "pt", "pt" to "pt-BR", "zh-Hans" to "zh-CN", "zh-Hant" to "zh-TW";
// others unchanged. Not owned.
const char* NvxDevice_getPreferredLanguage(void);
// An owned copy of the preferred language. 0; 4 for a null out-pointer; 2 out of memory.
int NvxDevice_copyLanguage(char** text, int* owned);
// "Mozilla/5.0 (<model>; U; CPU <system> <version with "_" for "."> like Mac OS X;
// <language in lower case>)". Not owned.
const char* NvxDevice_getUserAgent(void);
int NvxDevice_copyUserAgent(char** text, int* owned);
// The carrier's ISO country code in lower case; without a carrier the language from its
// fourth character on, in lower case, or "int" (not owned) for a shorter language.
int NvxDevice_copyCountryCode(char** text, int* owned);
// The carrier's codes as numbers; 0 without a carrier.
int NvxDevice_getMobileCountryCode(void);
int NvxDevice_getMobileNetworkCode(void);
// Screen scale class x 20 MiB.
uint32_t NvxDevice_getMemoryBudget(void);
// Byte limit of the runtime's object cache: half of (the cache's bytes + class x 20 MiB),
// kept between class x 4 MiB and class x 10 MiB.
uint32_t NvxDevice_getCacheByteLimit(void);
// The object cache reports its current bytes through this source, installed by the
// cache when it is made; without one the cache counts as empty.
void NvxDevice_setCacheBytesSource(size_t (*source)(void));
// -1: no limit on the number of cached objects.
int NvxDevice_getCacheEntryLimit(void);
// 3 on a first-generation phone, else 1 (a tile renderer setting).
int NvxDevice_getLegacyLevel(void);
// Whether the hardware model name begins with "iPhone1," and is at least 9 bytes long.
bool NvxDevice_isFirstGenerationPhone(void);
// The system's HTTP proxy: *enabled, and "host" or "host:port" (owned) in *proxy. The
// other four outputs (any may be null) always get "" and 0. Returns 1, with the outputs
// untouched, when the system has no proxy settings; else 0.
int NvxDevice_getHttpProxy(int* enabled, char** proxy, int* owned, const char** otherText, int* otherFlag,
                           const char** moreText, int* moreFlag);
// "iOS/<model>/normal-2/<major>/<minor>/<patch>" (a missing part is "0"), made once and
// not owned. 0; 4 for a null out-pointer; 2 when the text exceeds 127 bytes.
int NvxDevice_getClientVersion(const char** text, int* owned);
// Forgets the scale class and client version made once, so that the next calls read the
// device again (a runtime restarted with other device facts, tests).
void NvxDevice_forgetFacts(void);

// The available memory in bytes: the device's free memory (sdk::Device::availableMemory,
// megabytes) times 1,048,576; NvxDevice_getMemoryBudget when that cannot be read.
int64_t NvxDevice_getFreeMemory(void);

// The platform's start and stop hooks of the runtime's start and shutdown: nothing to do
// on this platform (init answers 0).
int NvxPlatform_init(void);
void NvxPlatform_shutdown(void);

// Right-to-left scripts the client shows: 2 Hebrew, 4 and 8 Arabic; always 14.
int NvxPlatform_getScriptCapabilities(void);
int NvxPlatform_suppressTileNotify(void);  // 0

// Fills the buffer from the operating system's cryptographic random source. 0, or 1 when
// the source fails (the buffer is then not to be used).
int NvxRandom_fill(void* buffer, size_t length);

// The screen scale class: 2 when the main screen's scale is at least 2, else 1; read once.
int NvxScreen_getScale(void);
// The main screen in pixels (points x scale, scale 1 when the screen reports none),
// truncated to 16 bits. Either output may be null.
void NvxScreen_getPixelSize(uint16_t* width, uint16_t* height);
// Pixels per inch: scale x 163 up to 640 pixels wide, else scale x 132, whole.
void NvxScreen_getDpi(int* x, int* y);

// Whether the views' special link dispatcher treats the URL as another application's;
// false for null.
bool NvxPlatform_isExternalURL(const char* url);
// Offers the URL (escaped into a URL first) to the video link handler, the special link
// dispatcher and the application link handler, in that order: 1 when one took it. Else
// 0, and with showAlert an alert "IDS_NOT_SUPPORTED_TITLE" / "IDS_SCHEME_NOT_SUPPORTED"
// (with the URL text) / "IDS_OK_BUTTON". 0 for null.
int NvxPlatform_openURL(const char* url, bool showAlert);
int NvxPlatform_platformRequest(const char* url);  // NvxPlatform_openURL with the alert
// Opens an http or https URL in a new tab: 1 when a tab took it, 0 otherwise (no service).
int NvxPlatform_openInTab(const char* url);
// Asks the user about opening the URL outside the browser; `done` runs later with the
// answer. 0 when asked; 3 without the service (`done` never runs); 4 for null arguments.
int NvxPlatform_confirmOpenURL(const char* url, NvxOpenConfirmation done);
// Asks the views' photo uploader for a photo for the field; returns 0 at once, the
// completion runs later. Without an uploader the completion never runs.
int NvxPhotoUploader_getPhotoForForm(void* document, const char* fieldName, NvxPhotoCompletion completion);
// Has the application's image saver download the image at the URL (UTF-8 bytes) and save
// it to the photo library; nobody is told of the outcome. Without a saver, or for an empty
// URL, nothing happens.
void NvxImage_saveFromURL(const char* bytes, int32_t length);
// The usage statistics as an owned text; 2 and no text when there are none (or no
// statistics service) or memory runs out; 4 for a null out-pointer.
int NvxStatistics_dump(char** text, int* owned, void* handle);
void NvxStatistics_reportSent(void* handle, bool success);
