/*
 * Answers questions about the device, such as language, carrier, screen and memory, from the SDK's
 * current configuration, and forwards actions to callbacks that the application installs. One
 * process-wide state under a mutex holds the cached facts, the texts lent out and the callback
 * table. Callbacks run on a copy of that table with the lock released, so they may call back into
 * these functions. Texts are either lent, with the state or a static as owner, or copied for the
 * caller to free, which the owned flag tells apart.
 */
#include "runtime/device/nvx_device.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_utf8.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"

namespace {

constexpr uint32_t kMiB = 1024 * 1024;

// Facts made once, and the texts handed out without ownership.
struct DeviceState {
  // Guards the fields below. It is not recursive: code that holds it must not call
  // NvxScreen_getScale or Services, which lock it themselves.
  std::mutex mutex;
  int scaleClass = 0;  // 0 until first asked
  char clientVersion[128] = "";
  // Every language and user agent handed out, kept for the process's life: callers on other
  // threads (the proxy connection's, the page server's) hold the text while the main thread
  // asks again, so a text handed out never changes or goes. They differ only by language.
  std::set<std::string> texts;
  // Null until a source is set; the cached bytes then count as 0.
  size_t (*cacheBytes)(void) = nullptr;
  NvxPlatformServices services{};
};

DeviceState& State() {
  // Allocated and not deleted, so threads still running at process exit can go on using it.
  static DeviceState* state = new DeviceState;
  return *state;
}

NvxPlatformServices Services() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.services;
}

std::string MappedLanguage() {
  static const struct {
    const char* from;
    const char* to;
  } kMap[] = {{"en", "en-US"}, {"es", "es-ES"},      {"pt-PT", "pt"},
              {"pt", "pt-BR"}, {"zh-Hans", "zh-CN"}, {"zh-Hant", "zh-TW"}};
  // The application may set its own list in its defaults; the user's list answers
  // otherwise. An entry that is not a text is passed over for the user's first language.
  sdk::Value::Array languages = sdk::UserDefaults::standard()->arrayForKey(sdk::kAppleLanguagesKey);
  std::string first = !languages.empty() && languages.front().isString() ? languages.front().string()
                                                                         : sdk::Locale::preferredLanguages().front();
  // Only an exact match is mapped, and just once: "en" becomes "en-US" and "en-GB" stays as it is,
  // while "pt-PT" becomes "pt" and does not go on to "pt-BR".
  for (const auto& row : kMap) {
    if (first == row.from) return row.to;
  }
  return first;
}

// Gives the caller a copy to free. When memory runs out *out is null and *owned keeps its old
// value.
int HandOut(const std::string& text, char** out, int* owned) {
  if (!out || !owned) return NVX_INVALID_ARGUMENT;
  *out = NvxUtf8_dup(text.c_str(), int32_t(text.size()));
  if (!*out) return NVX_NO_MEMORY;
  *owned = 1;
  return NVX_OK;
}

}  // namespace

int NvxDevice_getIdiom(void) { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad ? 't' : 'm'; }

const char* NvxDevice_getPreferredLanguage(void) {
  DeviceState& s = State();
  std::string language = MappedLanguage();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Set elements do not move when others are added, so the pointer stays good; a text already
  // present returns the earlier copy.
  return s.texts.insert(std::move(language)).first->c_str();
}

int NvxDevice_copyLanguage(char** text, int* owned) { return HandOut(MappedLanguage(), text, owned); }

namespace {

// Version dots become underscores and the language goes to lower case: "17.2.1" and "en-US" appear
// as "17_2_1" and "en-us".
std::string UserAgent() {
  sdk::DeviceConfiguration d = sdk::Device::current();
  std::string version = d.systemVersion;
  for (char& c : version) {
    if (c == '.') c = '_';
  }
  return "Mozilla/5.0 (" + d.model + "; U; CPU " + d.systemName + " " + version + " like Mac OS X; " +
         sdk::AsciiLowercase(MappedLanguage()) + ")";
}

}  // namespace

const char* NvxDevice_getUserAgent(void) {
  DeviceState& s = State();
  std::string agent = UserAgent();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.texts.insert(std::move(agent)).first->c_str();
}

int NvxDevice_copyUserAgent(char** text, int* owned) { return HandOut(UserAgent(), text, owned); }

int NvxDevice_copyCountryCode(char** text, int* owned) {
  if (!text || !owned) return NVX_INVALID_ARGUMENT;
  sdk::DeviceConfiguration d = sdk::Device::current();
  if (d.carrier) return HandOut(sdk::AsciiLowercase(d.carrier->isoCountryCode), text, owned);
  std::string language = MappedLanguage();
  // Without a carrier the country is what follows a two-letter language and its separator: "pt-BR"
  // gives "br". Anything shorter than four characters gets the static "int", which must not be
  // freed.
  if (language.size() >= 4) return HandOut(sdk::AsciiLowercase(language.substr(3)), text, owned);
  *text = const_cast<char*>("int");
  *owned = 0;
  return NVX_OK;
}

int NvxDevice_getMobileCountryCode(void) {
  sdk::DeviceConfiguration d = sdk::Device::current();
  // 0 stands for no carrier; NvxClient_isChinaRegion then turns to the country code.
  return d.carrier ? NvxString_toInt(d.carrier->mobileCountryCode.c_str()) : 0;
}

int NvxDevice_getMobileNetworkCode(void) {
  sdk::DeviceConfiguration d = sdk::Device::current();
  return d.carrier ? NvxString_toInt(d.carrier->mobileNetworkCode.c_str()) : 0;
}

// 20 MiB at scale 1 and 40 MiB at scale 2.
uint32_t NvxDevice_getMemoryBudget(void) { return uint32_t(NvxScreen_getScale()) * 20 * kMiB; }

uint32_t NvxDevice_getCacheByteLimit(void) {
  size_t (*source)(void);
  {
    // The pointer is copied out and the lock dropped before the source is called, because
    // NvxScreen_getScale takes the same mutex.
    DeviceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    source = s.cacheBytes;
  }
  uint64_t c = uint64_t(NvxScreen_getScale());
  uint64_t half = ((source ? source() : 0) + c * 20 * kMiB) / 2;
  if (half < c * 4 * kMiB) return uint32_t(c * 4 * kMiB);
  if (half > c * 10 * kMiB) return uint32_t(c * 10 * kMiB);
  return uint32_t(half);
}

void NvxDevice_setCacheBytesSource(size_t (*source)(void)) {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cacheBytes = source;
}

int NvxDevice_getCacheEntryLimit(void) { return -1; }

int NvxDevice_getLegacyLevel(void) { return NvxDevice_isFirstGenerationPhone() ? 3 : 1; }

bool NvxDevice_isFirstGenerationPhone(void) {
  std::string machine = sdk::Device::current().machine;
  // The comma belongs to the prefix: "iPhone1,2" matches and "iPhone10,1" does not.
  return machine.size() >= 9 && machine.compare(0, 8, "iPhone1,") == 0;
}

int NvxDevice_getHttpProxy(int* enabled, char** proxy, int* owned, const char** otherText, int* otherFlag,
                           const char** moreText, int* moreFlag) {
  std::optional<sdk::HttpProxySettings> settings = sdk::Device::current().proxy;
  if (!settings) return NVX_FAILED;
  if (enabled) *enabled = settings->enabled ? 1 : 0;
  // The text is given only when both pointers are there, since the caller needs the flag to know
  // whether to free it.
  if (proxy && owned) {
    std::string text = settings->host;
    // Host "proxy" with port 8080 gives "proxy:8080"; port 0 leaves the host alone.
    if (settings->port) text += ":" + std::to_string(settings->port);
    *proxy = NvxUtf8_dup(text.c_str(), int32_t(text.size()));
    *owned = *proxy ? 1 : 0;
    // Without memory the caller still gets a readable text, a static one with *owned 0.
    if (!*proxy) *proxy = const_cast<char*>("");
  }
  if (otherText) *otherText = "";
  if (otherFlag) *otherFlag = 0;
  if (moreText) *moreText = "";
  if (moreFlag) *moreFlag = 0;
  return NVX_OK;
}

int NvxDevice_getClientVersion(const char** text, int* owned) {
  if (!text || !owned) return NVX_INVALID_ARGUMENT;
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Built on the first request and then lent from the state's own buffer until the facts are
  // forgotten.
  if (!s.clientVersion[0]) {
    sdk::DeviceConfiguration d = sdk::Device::current();
    std::string parts[3] = {"0", "0", "0"};
    size_t start = 0;
    // Takes up to three dotted parts; a missing or empty one stays "0", so "17.2" gives 17/2/0.
    // The bound on start lets a trailing dot through, as substr accepts a start equal to the size.
    for (int i = 0; i < 3 && start <= d.systemVersion.size(); i++) {
      size_t dot = d.systemVersion.find('.', start);
      std::string part = d.systemVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (!part.empty()) parts[i] = part;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    std::string version = "iOS/" + d.model + "/normal-2/" + parts[0] + "/" + parts[1] + "/" + parts[2];
    // A text over 127 characters is refused, not cut, and nothing is cached, so the next call
    // builds it again.
    if (version.size() > sizeof(s.clientVersion) - 1) return NVX_NO_MEMORY;
    memcpy(s.clientVersion, version.c_str(), version.size() + 1);
  }
  *text = s.clientVersion;
  *owned = 0;
  return NVX_OK;
}

// Clears only what is computed again on demand. The lent texts stay because callers may still hold
// them, and the installed callbacks stay too.
void NvxDevice_forgetFacts(void) {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.scaleClass = 0;
  s.clientVersion[0] = 0;
}

int64_t NvxDevice_getFreeMemory(void) {
  double megabytes = sdk::Device::availableMemory();
  // A negative figure is replaced by the memory budget.
  if (megabytes < 0) return NvxDevice_getMemoryBudget();
  return int64_t(megabytes * 1048576.0);
}

int NvxPlatform_init(void) { return NVX_OK; }
void NvxPlatform_shutdown(void) {}

int NvxPlatform_getScriptCapabilities(void) { return 14; }

int NvxPlatform_suppressTileNotify(void) { return 0; }

int NvxRandom_fill(void* buffer, size_t length) {
  // Session keys are drawn from here: only the kernel's cryptographic source will do.
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop.
    // After NVX_FAILED the buffer may be partly filled and must not be used.
    ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return NVX_FAILED;
    }
    p += n;
    length -= size_t(n);
  }
  return NVX_OK;
}

int NvxScreen_getScale(void) {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Reduces the screen's scale to two classes: 3 counts as 2, and 1.5 counts as 1. The answer is
  // cached until the facts are forgotten.
  if (!s.scaleClass) s.scaleClass = sdk::Device::current().screenScale >= 2 ? 2 : 1;
  return s.scaleClass;
}

void NvxScreen_getPixelSize(uint16_t* width, uint16_t* height) {
  sdk::DeviceConfiguration d = sdk::Device::current();
  // A scale of zero or less counts as 1, so the size does not collapse to nothing.
  double scale = d.screenScale > 0 ? d.screenScale : 1;
  if (width) *width = uint16_t(uint64_t(d.screenWidth * scale));
  if (height) *height = uint16_t(uint64_t(d.screenHeight * scale));
}

void NvxScreen_getDpi(int* x, int* y) {
  sdk::DeviceConfiguration d = sdk::Device::current();
  double scale = d.screenScale > 0 ? d.screenScale : 1;
  uint16_t width = 0;
  NvxScreen_getPixelSize(&width, nullptr);
  // The pixel width picks the base density: 320 points at scale 2 are 640 pixels and give 326,
  // while 768 points at scale 2 are 1536 pixels and give 264.
  int dpi = int(scale * (width <= 640 ? 163 : 132));
  if (x) *x = dpi;
  if (y) *y = dpi;
}

NvxPlatformServices NvxPlatformServices_get(void) { return Services(); }

void NvxPlatformServices_install(const NvxPlatformServices* services) {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The table is copied, so the caller's struct may go afterwards, but its context must outlive
  // its use by the callbacks. Null removes them all.
  s.services = services ? *services : NvxPlatformServices{};
}

bool NvxPlatform_isExternalURL(const char* url) {
  NvxPlatformServices sv = Services();
  return url && sv.isExternalURL && sv.isExternalURL(sv.context, url);
}

int NvxPlatform_openURL(const char* url, bool showAlert) {
  if (!url) return 0;
  NvxPlatformServices sv = Services();
  // The result is freed here with NvxMemory_free, so the callback must allocate it from NvxMemory.
  // If it gives null, no opener is tried.
  char* escaped = sv.urlWithNeededEscapes ? sv.urlWithNeededEscapes(sv.context, url) : nullptr;
  bool taken = false;
  if (escaped) {
    // The openers are asked in this order and the first to accept ends the search.
    taken = (sv.openVideoLink && sv.openVideoLink(sv.context, escaped)) ||
            (sv.openSpecialLink && sv.openSpecialLink(sv.context, escaped)) ||
            (sv.openInApplication && sv.openInApplication(sv.context, escaped));
    NvxMemory_free(escaped);
  }
  if (taken) return 1;
  if (showAlert && sv.showAlert) {
    // The alert shows the URL as it was passed in, not the escaped form.
    sv.showAlert(sv.context, "IDS_NOT_SUPPORTED_TITLE", "IDS_SCHEME_NOT_SUPPORTED", url, "IDS_OK_BUTTON");
  }
  return 0;
}

int NvxPlatform_platformRequest(const char* url) { return NvxPlatform_openURL(url, true); }

int NvxPlatform_openInTab(const char* url) {
  NvxPlatformServices sv = Services();
  return url && sv.openInTab && sv.openInTab(sv.context, url) ? 1 : 0;
}

int NvxPlatform_confirmOpenURL(const char* url, NvxOpenConfirmation done) {
  if (!url || !done) return NVX_INVALID_ARGUMENT;
  NvxPlatformServices sv = Services();
  // Without the callback done is not called; the status alone tells the caller.
  if (!sv.confirmOpenURL) return NVX_UNSUPPORTED;
  sv.confirmOpenURL(sv.context, url, done);
  return NVX_OK;
}

int NvxPhotoUploader_getPhotoForForm(void* document, const char* fieldName, NvxPhotoCompletion completion) {
  NvxPlatformServices sv = Services();
  if (sv.getPhotoForForm) sv.getPhotoForForm(sv.context, document, fieldName, completion);
  return 0;
}

void NvxImage_saveFromURL(const char* bytes, int32_t length) {
  NvxPlatformServices sv = Services();
  if (!sv.saveImageFromURL || !bytes || length <= 0) return;
  // The bytes come with a length and need no terminator; the copy adds the one the callback's text
  // needs.
  std::string url(bytes, size_t(length));
  sv.saveImageFromURL(sv.context, url.c_str());
}

int NvxStatistics_dump(char** text, int* owned, void* handle) {
  if (!text || !owned) return NVX_INVALID_ARGUMENT;
  *text = nullptr;
  *owned = 0;
  NvxPlatformServices sv = Services();
  char* dumped = sv.dumpStatistics ? sv.dumpStatistics(sv.context, handle) : nullptr;
  if (!dumped) return NVX_NO_MEMORY;
  // An empty dump is answered like a missing one, so NVX_OK means a non-empty text that the caller
  // must free.
  if (!*dumped) {
    NvxMemory_free(dumped);
    return NVX_NO_MEMORY;
  }
  *text = dumped;
  *owned = 1;
  return NVX_OK;
}

void NvxStatistics_reportSent(void* handle, bool success) {
  NvxPlatformServices sv = Services();
  if (sv.statisticsSent) sv.statisticsSent(sv.context, handle, success);
}
