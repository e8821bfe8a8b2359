/*
 * Sets the sdk's device, locale and user defaults to chosen values and checks what the runtime
 * functions make of them. Facts that are made once have to be forgotten after such a change, or
 * the next call still answers for the old device. Requests to the platform go to fake services
 * that log each call in one list, so the tests can compare which services were asked, in what
 * order and with which text. Device, locale, defaults, installed services and cache source are
 * state of the whole process, so the fixture puts them back around each test.
 */
#include "runtime/device/nvx_device.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"

namespace {

// Holds no data of its own: the helpers are static because the state they change belongs to the
// process, not to the fixture object.
class DeviceFactsTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // The fake services live on a test body's stack, so the installed table has to go before another
  // test can call through it. The cache source is taken out too, because the table of memory
  // limits counts on an empty cache.
  void TearDown() override {
    Reset();
    NvxPlatformServices_install(nullptr);
    NvxDevice_setCacheBytesSource(nullptr);
  }
  // The language list in the user defaults goes as well, since it would win over the reset locale.
  // Forgetting the facts comes last, so that the next read sees the reset device.
  static void Reset() {
    sdk::Device::reset();
    sdk::Locale::reset();
    sdk::UserDefaults::standard()->removeObjectForKey(sdk::kAppleLanguagesKey);
    NvxDevice_forgetFacts();
  }
  // Changes a copy of the current configuration, so settings from earlier calls in the same test
  // remain. The parameter is a plain function pointer and takes only lambdas without captures;
  // tests that need a row's values repeat these steps by hand.
  static void Configure(void (*change)(sdk::DeviceConfiguration&)) {
    sdk::DeviceConfiguration d = sdk::Device::current();
    change(d);
    sdk::Device::configure(d);
    NvxDevice_forgetFacts();
  }
  // Turns a copy function's two outputs into one string to compare. Only a text flagged 1 is
  // freed; any other gets the suffix " (not owned)", so a wrong flag fails the comparison too.
  static std::string Owned(int (*copy)(char**, int*)) {
    char* text = nullptr;
    int owned = -1;
    EXPECT_EQ(copy(&text, &owned), NVX_OK);
    std::string out = text ? text : "<null>";
    if (owned == 1) NvxMemory_free(text);
    return out + (owned == 1 ? "" : " (not owned)");
  }
};

// A mapped result is not mapped again: "pt-PT" gives "pt" and must not go on to "pt-BR". Rows
// match the whole code, so "en-GB" stays as it is although "en" has a row.
TEST_F(DeviceFactsTest, PreferredLanguageMapsOnceByTheFirstMatchingRow) {
  struct Row {
    const char* first;
    const char* mapped;
  } rows[] = {{"en", "en-US"},      {"es", "es-ES"},      {"pt-PT", "pt"},    {"pt", "pt-BR"},
              {"zh-Hans", "zh-CN"}, {"zh-Hant", "zh-TW"}, {"en-GB", "en-GB"}, {"nb", "nb"}};
  for (const Row& r : rows) {
    sdk::Locale::setPreferredLanguages({r.first, "de"});
    EXPECT_STREQ(NvxDevice_getPreferredLanguage(), r.mapped);
    EXPECT_EQ(Owned(NvxDevice_copyLanguage), r.mapped);
  }
}

TEST_F(DeviceFactsTest, TheApplicationsOwnLanguageListWinsOverTheUsers) {
  sdk::Locale::setPreferredLanguages({"es"});
  auto defaults = sdk::UserDefaults::standard();
  // Only the first entry counts: "zh-Hans" gives "zh-CN", although "es" stands in this list and in
  // the user's.
  defaults->setObject(sdk::Value(sdk::Value::Array{sdk::Value("zh-Hans"), sdk::Value("es")}), sdk::kAppleLanguagesKey);
  EXPECT_STREQ(NvxDevice_getPreferredLanguage(), "zh-CN");
  // A list whose first entry is not a text says nothing: the user's list answers.
  defaults->setObject(sdk::Value(sdk::Value::Array{sdk::Value(7)}), sdk::kAppleLanguagesKey);
  EXPECT_STREQ(NvxDevice_getPreferredLanguage(), "es-ES");
  defaults->removeObjectForKey(sdk::kAppleLanguagesKey);
  EXPECT_STREQ(NvxDevice_getPreferredLanguage(), "es-ES");
}

TEST_F(DeviceFactsTest, UserAgentAndClientVersionComeFromTheDeviceFacts) {
  Configure([](sdk::DeviceConfiguration& d) {
    d.model = "iPad";
    d.systemName = "iPhone OS";
    d.systemVersion = "7.1.2";
  });
  // The language is mapped first and put in lower case afterwards: "zh-Hant" becomes "zh-TW", then
  // "zh-tw" in the user agent.
  sdk::Locale::setPreferredLanguages({"zh-Hant"});
  EXPECT_STREQ(NvxDevice_getUserAgent(), "Mozilla/5.0 (iPad; U; CPU iPhone OS 7_1_2 like Mac OS X; zh-tw)");
  EXPECT_EQ(Owned(NvxDevice_copyUserAgent), "Mozilla/5.0 (iPad; U; CPU iPhone OS 7_1_2 like Mac OS X; zh-tw)");
  const char* version = nullptr;
  int owned = -1;
  ASSERT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);
  EXPECT_STREQ(version, "iOS/iPad/normal-2/7/1/2");
  EXPECT_EQ(owned, 0);

  struct Row {
    const char* systemVersion;
    const char* clientVersion;
  } rows[] = {{"6.1", "iOS/iPhone/normal-2/6/1/0"},
              {"8", "iOS/iPhone/normal-2/8/0/0"},
              {"7.0.4.1", "iOS/iPhone/normal-2/7/0/4"}};
  for (const Row& r : rows) {
    // Replaces the "iPad" model set above. The version comes from the row, which the lambda cannot
    // capture, so it is set by hand and the facts are forgotten again.
    Configure([](sdk::DeviceConfiguration& d) { d.model = "iPhone"; });
    sdk::DeviceConfiguration d = sdk::Device::current();
    d.systemVersion = r.systemVersion;
    sdk::Device::configure(d);
    NvxDevice_forgetFacts();
    ASSERT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);
    EXPECT_STREQ(version, r.clientVersion);
  }
  // Made once: a later change of the device is not seen until the facts are forgotten.
  Configure([](sdk::DeviceConfiguration& d) { d.systemVersion = "9.9"; });
  // This call makes the text for 9.9, which the next call must return unchanged although the model
  // is different by then.
  ASSERT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);
  sdk::DeviceConfiguration d = sdk::Device::current();
  // 200 bytes of model name alone exceed the limit of 127 for the whole text, so the call fails as
  // soon as the text has to be made anew.
  d.model = std::string(200, 'x');
  sdk::Device::configure(d);
  ASSERT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);  // still the one made
  EXPECT_STREQ(version, "iOS/iPhone/normal-2/9/9/0");
  NvxDevice_forgetFacts();
  EXPECT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_NO_MEMORY);  // too long
  EXPECT_EQ(NvxDevice_getClientVersion(nullptr, &owned), NVX_INVALID_ARGUMENT);
}

// Without a carrier the code is cut from the mapped language: "zh-Hans" becomes "zh-CN", whose
// fourth character starts "CN", giving "cn". "fr" is too short for that and gives the constant
// "int", which must not be freed.
TEST_F(DeviceFactsTest, CountryCodeFromTheCarrierElseFromTheLanguage) {
  EXPECT_EQ(Owned(NvxDevice_copyCountryCode), "us");  // "en" maps to "en-US"
  sdk::Locale::setPreferredLanguages({"fr"});
  EXPECT_EQ(Owned(NvxDevice_copyCountryCode), "int (not owned)");
  sdk::Locale::setPreferredLanguages({"zh-Hans"});
  EXPECT_EQ(Owned(NvxDevice_copyCountryCode), "cn");
  EXPECT_EQ(NvxDevice_getMobileCountryCode(), 0);
  // The carrier's country now wins over the language, still "zh-Hans". The codes are texts read as
  // numbers, so "01" loses its leading zero and becomes 1.
  Configure([](sdk::DeviceConfiguration& d) { d.carrier = sdk::Carrier{"NO", "242", "01"}; });
  EXPECT_EQ(Owned(NvxDevice_copyCountryCode), "no");
  EXPECT_EQ(NvxDevice_getMobileCountryCode(), 242);
  EXPECT_EQ(NvxDevice_getMobileNetworkCode(), 1);
}

TEST_F(DeviceFactsTest, ScreenScaleDpiAndMemoryLimits) {
  // In the first row 320 points x 2 are 640 pixels, still within the 640 limit, so the density is
  // 2 x 163 = 326; 768 pixels are past it and use 132. With an empty cache the limit is half the
  // budget, 20 of 40 MiB, which is also the upper bound for class 2. The width 80000 wraps to
  // 80000 - 65536 = 14464.
  struct Row {
    double width, height, scale;
    uint16_t pixelWidth, pixelHeight;
    int dpi, scaleClass;
    uint32_t budget, cacheLimit;
  } rows[] = {
      {320, 480, 2, 640, 960, 326, 2, 40 << 20, 20 << 20},
      {768, 1024, 1, 768, 1024, 132, 1, 20 << 20, 10 << 20},
      {768, 1024, 2, 1536, 2048, 264, 2, 40 << 20, 20 << 20},
      {320, 480, 0, 320, 480, 163, 1, 20 << 20, 10 << 20},              // no scale reported
      {40000, 10, 2, uint16_t(80000), 20, 264, 2, 40 << 20, 20 << 20},  // truncated to 16 bits
  };
  for (const Row& r : rows) {
    Configure([](sdk::DeviceConfiguration&) {});
    sdk::DeviceConfiguration d = sdk::Device::current();
    d.screenWidth = r.width;
    d.screenHeight = r.height;
    d.screenScale = r.scale;
    sdk::Device::configure(d);
    NvxDevice_forgetFacts();
    uint16_t w = 0, h = 0;
    NvxScreen_getPixelSize(&w, &h);
    EXPECT_EQ(w, r.pixelWidth);
    EXPECT_EQ(h, r.pixelHeight);
    // Both outputs may be left out; the call only has to return.
    NvxScreen_getPixelSize(nullptr, nullptr);
    int x = 0, y = 0;
    NvxScreen_getDpi(&x, &y);
    EXPECT_EQ(x, r.dpi) << r.width << "@" << r.scale;
    EXPECT_EQ(y, r.dpi);
    EXPECT_EQ(NvxScreen_getScale(), r.scaleClass);
    EXPECT_EQ(NvxDevice_getMemoryBudget(), r.budget);
    EXPECT_EQ(NvxDevice_getCacheByteLimit(), r.cacheLimit);
  }
  EXPECT_EQ(NvxDevice_getCacheEntryLimit(), -1);
}

// A global, because the source is a plain function without a context argument.
size_t g_cacheBytes;
size_t CacheBytes() { return g_cacheBytes; }

TEST_F(DeviceFactsTest, CacheLimitStaysWithinItsBoundsWhateverTheCacheHolds) {
  NvxDevice_setCacheBytesSource(CacheBytes);
  // 8 and 20 MiB are the bounds of scale class 2 (2 x 4 and 2 x 10). At that class 100 MiB in the
  // cache would give (100 + 40) / 2 = 70 MiB, which is cut to 20. The last size does not fit in 32
  // bits, although the limit does.
  for (size_t bytes : {size_t(0), size_t(1) << 20, size_t(100) << 20, size_t(1) << 40}) {
    g_cacheBytes = bytes;
    uint32_t limit = NvxDevice_getCacheByteLimit();
    EXPECT_LE(limit, 20u << 20);
    EXPECT_GE(limit, 8u << 20);
  }
}

TEST_F(DeviceFactsTest, FirstGenerationPhoneAndLegacyLevel) {
  // "iPhone1," has the right prefix but only 8 bytes, so it fails the length rule of 9.
  struct Row {
    const char* machine;
    bool first;
  } rows[] = {{"iPhone1,1", true}, {"iPhone1,2", true}, {"iPhone1,", false}, {"iPhone2,1", false}, {"iPod1,1", false}};
  for (const Row& r : rows) {
    Configure([](sdk::DeviceConfiguration&) {});
    sdk::DeviceConfiguration d = sdk::Device::current();
    d.machine = r.machine;
    sdk::Device::configure(d);
    EXPECT_EQ(NvxDevice_isFirstGenerationPhone(), r.first) << r.machine;
    EXPECT_EQ(NvxDevice_getLegacyLevel(), r.first ? 3 : 1);
  }
}

TEST_F(DeviceFactsTest, IdiomAndHttpProxy) {
  EXPECT_EQ(NvxDevice_getIdiom(), 'm');
  Configure([](sdk::DeviceConfiguration& d) {
    d.idiom = sdk::UserInterfaceIdiom::Pad;
    d.proxy = sdk::HttpProxySettings{true, "proxy.local", 3128};
  });
  EXPECT_EQ(NvxDevice_getIdiom(), 't');
  int enabled = -1, owned = -1, f1 = -1, f2 = -1;
  char* proxy = nullptr;
  const char *t1 = nullptr, *t2 = nullptr;
  ASSERT_EQ(NvxDevice_getHttpProxy(&enabled, &proxy, &owned, &t1, &f1, &t2, &f2), NVX_OK);
  EXPECT_EQ(enabled, 1);
  EXPECT_STREQ(proxy, "proxy.local:3128");
  EXPECT_EQ(owned, 1);
  NvxMemory_free(proxy);
  EXPECT_STREQ(t1, "");
  EXPECT_STREQ(t2, "");
  EXPECT_EQ(f1 + f2, 0);
  // Port 0 leaves out the ":port" part, and a proxy that is switched off still hands out its host.
  // The four other outputs are null here, which must be accepted.
  Configure([](sdk::DeviceConfiguration& d) { d.proxy = sdk::HttpProxySettings{false, "h", 0}; });
  ASSERT_EQ(NvxDevice_getHttpProxy(&enabled, &proxy, &owned, nullptr, nullptr, nullptr, nullptr), NVX_OK);
  EXPECT_EQ(enabled, 0);
  EXPECT_STREQ(proxy, "h");
  NvxMemory_free(proxy);
  Configure([](sdk::DeviceConfiguration& d) { d.proxy.reset(); });
  // A value the function would not write itself, to show that the output stays untouched. The
  // pointer in proxy was freed above and is not replaced by the failing call, so it must not be
  // used or freed afterwards.
  enabled = 7;
  EXPECT_EQ(NvxDevice_getHttpProxy(&enabled, &proxy, &owned, nullptr, nullptr, nullptr, nullptr), NVX_FAILED);
  EXPECT_EQ(enabled, 7);
  EXPECT_EQ(NvxPlatform_getScriptCapabilities(), 14);
  EXPECT_EQ(NvxPlatform_suppressTileNotify(), 0);
}

TEST(RandomTest, FillsEveryByteFromTheSystemSource) {
  // Two 64-byte draws agreeing, or a byte position never changing over 32 draws, would
  // mean the buffer is not being filled (chance of a false alarm below 2^-200).
  std::vector<uint8_t> first(64), second(64);
  ASSERT_EQ(NvxRandom_fill(first.data(), first.size()), NVX_OK);
  ASSERT_EQ(NvxRandom_fill(second.data(), second.size()), NVX_OK);
  EXPECT_NE(first, second);
  std::vector<bool> changed(64);
  for (int round = 0; round < 32; round++) {
    std::vector<uint8_t> b(64, 0);
    ASSERT_EQ(NvxRandom_fill(b.data(), b.size()), NVX_OK);
    // The buffer starts as zeros, so a byte counts as filled once any round leaves it non-zero. A
    // random byte is zero in all 32 rounds with a chance of 2^-256.
    for (size_t i = 0; i < b.size(); i++) changed[i] = changed[i] || b[i] != 0;
  }
  for (size_t i = 0; i < changed.size(); i++) EXPECT_TRUE(changed[i]) << i;
  // An empty request succeeds even with a null buffer.
  EXPECT_EQ(NvxRandom_fill(nullptr, 0), NVX_OK);
}

// Services of the upper layers that record what they were asked.
struct FakeServices {
  // One list for all services, so that it shows the order between them as well as the arguments.
  std::vector<std::string> calls;
  std::string takenBy;  // "video", "special", "app" or ""
  // When false, Escape answers null, as for a text that cannot be made into a URL.
  bool makesUrls = true;
  std::string statistics;
};

// Adds "#esc" so that the log shows which services got the escaped URL and which the caller's
// text. The fake keeps no pointer to the allocated result.
char* Escape(void* c, const char* text) {
  auto* f = static_cast<FakeServices*>(c);
  f->calls.push_back(std::string("escape ") + text);
  if (!f->makesUrls) return nullptr;
  std::string url = std::string(text) + "#esc";
  char* out = static_cast<char*>(NvxMemory_alloc(url.size() + 1));
  memcpy(out, url.c_str(), url.size() + 1);
  return out;
}
// Logs the offer before answering, so refused offers appear too. With takenBy empty no kind
// matches and every offer is refused.
bool Offer(void* c, const char* kind, const char* url) {
  auto* f = static_cast<FakeServices*>(c);
  f->calls.push_back(std::string(kind) + " " + url);
  return f->takenBy == kind;
}
bool Video(void* c, const char* url) { return Offer(c, "video", url); }
bool Special(void* c, const char* url) { return Offer(c, "special", url); }
bool App(void* c, const char* url) { return Offer(c, "app", url); }
// Offer is called first and so logs every query; the yes for an "itunes" URL comes from the search
// in the text, whatever takenBy says.
bool External(void* c, const char* url) { return Offer(c, "external?", url) || strstr(url, "itunes"); }
void Alert(void* c, const char* title, const char* message, const char* argument, const char* button) {
  static_cast<FakeServices*>(c)->calls.push_back(std::string("alert ") + title + " " + message + " " + argument + " " +
                                                 button);
}
// Runs the completion before returning, so the test can check the chosen value straight after the
// request without waiting.
void Photo(void* c, void* document, const char* field, NvxPhotoCompletion completion) {
  static_cast<FakeServices*>(c)->calls.push_back(std::string("photo ") + field);
  completion(document, field, "/tmp/photo.jpg");
}
char* Dump(void* c, void*) {
  auto* f = static_cast<FakeServices*>(c);
  if (f->statistics == "<none>") return nullptr;
  char* out = static_cast<char*>(NvxMemory_alloc(f->statistics.size() + 1));
  memcpy(out, f->statistics.c_str(), f->statistics.size() + 1);
  return out;
}
void Sent(void* c, void*, bool success) {
  static_cast<FakeServices*>(c)->calls.push_back(success ? "sent ok" : "sent failed");
}

// Global because the completion is a plain function; the test reads the field and value from here.
std::string g_chosen;
int Chosen(void*, const char* field, const char* value) {
  g_chosen = std::string(field) + "=" + value;
  return 0;
}

TEST_F(DeviceFactsTest, WithoutServicesNothingIsHandled) {
  EXPECT_EQ(NvxPlatform_openURL("tel:123", true), 0);
  EXPECT_EQ(NvxPlatform_platformRequest("tel:123"), 0);
  EXPECT_FALSE(NvxPlatform_isExternalURL("tel:123"));
  EXPECT_EQ(NvxPhotoUploader_getPhotoForForm(nullptr, "f", Chosen), 0);
  // A non-null start value, never dereferenced, so that the null check below proves the function
  // cleared the output.
  char* text = reinterpret_cast<char*>(1);
  int owned = -1;
  EXPECT_EQ(NvxStatistics_dump(&text, &owned, nullptr), NVX_NO_MEMORY);
  EXPECT_EQ(text, nullptr);
  NvxStatistics_reportSent(nullptr, true);
}

TEST_F(DeviceFactsTest, UrlsAreOfferedInOrderAndAnAlertShownWhenNoneTakesThem) {
  FakeServices f;
  // The braces set all members to null first, so a service not assigned below counts as absent.
  NvxPlatformServices services{};
  services.context = &f;
  services.urlWithNeededEscapes = Escape;
  services.openVideoLink = Video;
  services.isExternalURL = External;
  services.openSpecialLink = Special;
  services.openInApplication = App;
  services.showAlert = Alert;
  services.getPhotoForForm = Photo;
  services.dumpStatistics = Dump;
  services.statisticsSent = Sent;
  NvxPlatformServices_install(&services);

  f.takenBy = "special";
  EXPECT_EQ(NvxPlatform_openURL("sms:1", true), 1);
  // The list ends at "special": once a service takes the URL, the application handler is not asked
  // and no alert is shown.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"escape sms:1", "video sms:1#esc", "special sms:1#esc"}));

  f.calls.clear();
  f.takenBy = "";
  EXPECT_EQ(NvxPlatform_platformRequest("foo:x"), 0);
  // The handlers get the escaped URL, but the alert names the text as the caller gave it, without
  // "#esc".
  EXPECT_EQ(f.calls, (std::vector<std::string>{"escape foo:x", "video foo:x#esc", "special foo:x#esc", "app foo:x#esc",
                                               "alert IDS_NOT_SUPPORTED_TITLE IDS_SCHEME_NOT_SUPPORTED foo:x "
                                               "IDS_OK_BUTTON"}));

  f.calls.clear();
  f.makesUrls = false;  // the text is no URL: nobody is asked, the alert still shows
  EXPECT_EQ(NvxPlatform_openURL("% %", true), 0);
  // The two calls are the escape attempt and the alert; with showAlert false only the first
  // remains.
  EXPECT_EQ(f.calls.size(), 2u);
  f.calls.clear();
  EXPECT_EQ(NvxPlatform_openURL("% %", false), 0);
  EXPECT_EQ(f.calls.size(), 1u);  // no alert
  EXPECT_EQ(NvxPlatform_openURL(nullptr, true), 0);

  EXPECT_TRUE(NvxPlatform_isExternalURL("http://itunes.example/app"));
  EXPECT_FALSE(NvxPlatform_isExternalURL(nullptr));

  EXPECT_EQ(NvxPhotoUploader_getPhotoForForm(nullptr, "upload", Chosen), 0);
  EXPECT_EQ(g_chosen, "upload=/tmp/photo.jpg");

  char* text = nullptr;
  int owned = 0;
  f.statistics = "s=1&t=2";
  ASSERT_EQ(NvxStatistics_dump(&text, &owned, &f), NVX_OK);
  EXPECT_STREQ(text, "s=1&t=2");
  EXPECT_EQ(owned, 1);
  NvxMemory_free(text);
  // An empty text is answered like missing statistics, so a caller never gets an empty report to
  // send.
  f.statistics = "";
  EXPECT_EQ(NvxStatistics_dump(&text, &owned, &f), NVX_NO_MEMORY);
  f.calls.clear();
  NvxStatistics_reportSent(&f, false);
  EXPECT_EQ(f.calls, std::vector<std::string>{"sent failed"});
}

TEST_F(DeviceFactsTest, FreeMemoryInBytesFallsBackToTheBudget) {
  Configure([](sdk::DeviceConfiguration& d) { d.availableMemory = 12.5; });
  // 12.5 megabytes are 13,107,200 bytes: the fraction has to survive until after the
  // multiplication.
  EXPECT_EQ(NvxDevice_getFreeMemory(), int64_t(12.5 * 1048576));
  Configure([](sdk::DeviceConfiguration& d) {
    // A negative value stands for memory that cannot be read. Scale 2 is set along with it so that
    // the fallback is known: 2 x 20 MiB.
    d.availableMemory = -1;
    d.screenScale = 2;
  });
  EXPECT_EQ(NvxDevice_getFreeMemory(), int64_t(NvxDevice_getMemoryBudget()));
  EXPECT_EQ(NvxDevice_getMemoryBudget(), 40u * 1048576);
}

}  // namespace
