// The browser natives through the real VM, over a page engine table that records what the
// natives ask of it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_args_test_host.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/store/nvx_settings.h"

namespace {

using nvx_test::Arg;
using nvx_test::B;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;
using nvx_test::S;

// Made-up addresses stand for engine objects. The recording slots compare these pointers but never
// read through them, so any distinct non-null values would do.
_NvxDocumentLite* const kNewDocument = reinterpret_cast<_NvxDocumentLite*>(0x5000);
VarkDocument* const kPreviousVarkDocument = reinterpret_cast<VarkDocument*>(0x6000);

// What the natives asked of the engine, one line per call in order.
std::vector<std::string> gCalls;
// Answers that the create, openURL and route slots give. A test changes one to make that step
// fail, and SetUp puts them back to NVX_OK.
int gCreateStatus = NVX_OK;
int gOpenStatus = NVX_OK;
int gDestroyed = 0;
// setWrapper stores the new document's wrapper here and getWrapper gives it back, so the natives
// can get from the made-up document to the object they wrapped it in.
NvxObjectWrapper* gWrapperOfNew = nullptr;
// SetUp does not reset the progress words, traffic counters, load status, route, level or
// viewport, so a test that depends on one sets it first.
int32_t gProgress[5] = {};
uint32_t gTraffic[2] = {};
uint8_t gLoadStatus = 0;
int gRouteStatus = NVX_OK;
uint32_t gRoute = 0;
VarkPage* const kPage = reinterpret_cast<VarkPage*>(0x8000);
bool gHasPage = true;
int gEngineStatus = NVX_OK;  // what the page-fact and form slots answer
int32_t gLevel = 0;
const char* gText = nullptr;  // the text the link and form slots give
int32_t gTextLength = 0;
std::string gThumbnail;
bool gHasViewport = false;
NvxMetaViewport gViewport{};

// The quotes keep an absent string apart from an empty one in the log: a null pointer gives null,
// an empty string gives "".
std::string Text(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
// Any non-null pointer other than kNewDocument reads as "previous", so a test may pick its own
// address for the earlier page.
std::string Doc(_NvxDocumentLite* d) { return d == kNewDocument ? "new" : d ? "previous" : "none"; }
void Log(const std::string& line) { gCalls.push_back(line); }

// Starts from a copy of the table now in place, so a slot not replaced below keeps its behaviour.
// The lambdas capture nothing; all they record or answer goes through the globals above.
NvxPageEngineServices RecordingEngine() {
  NvxPageEngineServices t = *NvxPageEngineServices_get();
  t.create = [](_NvxDocumentLite** out, _NvxVMInstance*, NvxFontsCollection*, uint16_t w, uint16_t h) {
    Log("create " + std::to_string(w) + "x" + std::to_string(h));
    *out = gCreateStatus == NVX_OK ? kNewDocument : nullptr;
    // On failure the out pointer is null as well, so a native that goes on regardless has no
    // document to use.
    return gCreateStatus;
  };
  // Counts as well as logs, so a test can tell an engine freed once from one never freed or freed
  // twice.
  t.destroy = [](_NvxDocumentLite* d) {
    Log("destroy " + Doc(d));
    gDestroyed++;
  };
  t.setGraphicsContext = [](_NvxDocumentLite*, NvxGraphicsContext*) { Log("graphicsContext"); };
  t.clearFindIndex = [](_NvxDocumentLite* d) { Log("clearFindIndex " + Doc(d)); };
  t.getDocument = [](_NvxDocumentLite* d) {
    Log("getDocument " + Doc(d));
    return kPreviousVarkDocument;
  };
  // Tells three cases apart: the document that getDocument gave, none at all, and "?" for a
  // pointer that should not turn up here.
  t.setCachedDocument = [](_NvxDocumentLite*, VarkDocument* v) {
    Log(std::string("cachedDocument ") + (v == kPreviousVarkDocument ? "previous" : v ? "?" : "none"));
  };
  t.setParam15 = [](_NvxDocumentLite*, int32_t v) { Log("param15 " + std::to_string(v)); };
  t.setRenderSettings = [](_NvxDocumentLite*, uint8_t a, uint8_t b, uint8_t c, uint16_t font, uint8_t cookies,
                           uint8_t value) {
    Log("render " + std::to_string(a) + std::to_string(b) + std::to_string(c) + " font " + std::to_string(font) +
        " cookies " + std::to_string(cookies) + " value " + std::to_string(value));
    // The cast makes the lambda's deduced return type int, as the slot expects.
    return int(NVX_OK);
  };
  t.setOption123 = [](_NvxDocumentLite*, uint8_t v) { Log("option " + std::to_string(v)); };
  t.setExtraCapability = [](_NvxDocumentLite*, uint8_t v) { Log("extra " + std::to_string(v)); };
  t.setParam80 = [](_NvxDocumentLite*, uint16_t v) { Log("param80 " + std::to_string(v)); };
  t.setScalePercent = [](_NvxDocumentLite*, uint16_t v) { Log("scale " + std::to_string(v)); };
  t.setParam56 = [](_NvxDocumentLite*, uint8_t v) { Log("param56 " + std::to_string(v)); };
  t.setLoadReason = [](_NvxDocumentLite*, uint8_t v) { Log("loadReason " + std::to_string(v)); };
  t.setThumbnailSize = [](_NvxDocumentLite*, const char* s) {
    Log("thumbnail " + Text(s));
    return int(NVX_OK);
  };
  t.requestCookieReset = [](_NvxDocumentLite*) {
    Log("cookieReset");
    return int(NVX_OK);
  };
  t.setCapabilityBit100000 = [](_NvxDocumentLite*, uint8_t v) { Log("capability100000 " + std::to_string(v)); };
  // Logs just the parameter number; the bytes and their length are left out of the record.
  t.setRequestParameter = [](_NvxDocumentLite*, int32_t parameter, const uint8_t*, uint32_t) {
    Log("parameter " + std::to_string(parameter));
    return int(NVX_OK);
  };
  t.setWrapper = [](_NvxDocumentLite* d, NvxObjectWrapper* w) {
    Log("wrapper " + Doc(d));
    // A wrapper set on any other document is logged but not kept, so gWrapperOfNew can hold the
    // new page's wrapper only.
    if (d == kNewDocument) gWrapperOfNew = w;
  };
  t.getWrapper = [](_NvxDocumentLite* d) { return d == kNewDocument ? gWrapperOfNew : nullptr; };
  t.openURL = [](_NvxDocumentLite*, uint8_t mode, const char* url, const char* referrer, const char* form) {
    Log("open " + std::to_string(mode) + " " + Text(url) + " " + Text(referrer) + " " + Text(form));
    return gOpenStatus;
  };
  t.getProgress = [](_NvxDocumentLite*, int32_t words[5]) {
    for (int i = 0; i < 5; i++) words[i] = gProgress[i];
  };
  t.getTrafficCounters = [](_NvxDocumentLite*, uint32_t* a, uint32_t* b) {
    *a = gTraffic[0];
    *b = gTraffic[1];
  };
  t.getLoadStatus = [](_NvxDocumentLite*) { return gLoadStatus; };
  // Builds the text from the given length instead of looking for a terminator, so the log shows
  // exactly the bytes the native counted.
  t.getConnectionRoute = [](const char* url, int32_t length, uint32_t* route) {
    Log("route " + std::string(url, size_t(length)));
    *route = gRoute;
    return gRouteStatus;
  };
  t.getPage = [](_NvxDocumentLite*) { return gHasPage ? kPage : nullptr; };
  // A negative x and a y above 65535 show whether the natives keep the sign and the full 32 bits.
  // Zeros mean that the wrong page was passed.
  t.getMagicPosition = [](VarkPage* page, int32_t* x, int32_t* y) {
    *x = page == kPage ? -5 : 0;
    *y = page == kPage ? 70000 : 0;
  };
  t.dispose = [](_NvxDocumentLite* d) { Log("dispose " + Doc(d)); };
  t.stop = [](_NvxDocumentLite* d) {
    Log("stop " + Doc(d));
    return gEngineStatus;
  };
  t.markActive = [](_NvxDocumentLite* d) { Log("markActive " + Doc(d)); };
  t.clearImageCache = [](_NvxDocumentLite*, uint8_t all) { Log("clearImageCache " + std::to_string(all)); };
  t.getThumbnailData = [](_NvxDocumentLite*, int32_t* length) {
    *length = int32_t(gThumbnail.size());
    // No thumbnail is a null pointer with length 0, which the native has to turn into a null
    // result.
    return gThumbnail.empty() ? nullptr : reinterpret_cast<const uint8_t*>(gThumbnail.data());
  };
  // -99 shows up in the result if the native passes a page other than the one getPage gave.
  t.getSecurityLevel = [](VarkPage* page, int32_t* level) {
    *level = page == kPage ? gLevel : -99;
    return gEngineStatus;
  };
  t.getMetaViewport = [](_NvxDocumentLite*, NvxMetaViewport* out) {
    if (!gHasViewport) return int(NVX_FAILED);
    *out = gViewport;
    return int(NVX_OK);
  };
  // This slot has no status to return, so null text is its one way to say there is none. The form
  // slots below answer with a status too.
  t.getLinkText = [](_NvxDocumentLite*, int32_t element, int32_t* length) {
    Log("linkText " + std::to_string(element));
    *length = gTextLength;
    return gText;
  };
  // Makes a fresh string on each call and does so even when the status is a failure, so the caller
  // has something to free in both cases.
  t.getLinkTarget = [](_NvxDocumentLite*, int32_t, char** target) {
    *target = gText ? NvxString_duplicate(gText) : nullptr;
    return gEngineStatus;
  };
  // Writes the path as a comma-separated list. With a count of 0 the elements are not read and the
  // list is [].
  t.findLinkAreasInit = [](_NvxDocumentLite*, const NvxNodePathView* path, int32_t x, int32_t y, int32_t w, int32_t h) {
    std::string elements;
    for (int32_t i = 0; i < path->count; i++) elements += (i ? "," : "") + std::to_string(path->elements[i]);
    Log("findLinkAreas [" + elements + "] " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
        " " + std::to_string(h));
    return int(NVX_OK);
  };
  t.getFormValue = [](_NvxDocumentLite*, int32_t element, const char** text, int32_t* length) {
    Log("formValue " + std::to_string(element));
    *text = gText;
    *length = gTextLength;
    return gEngineStatus;
  };
  t.getAutoCompleteField = [](_NvxDocumentLite*, int32_t which, const char** text, int32_t* length) {
    Log("autoCompleteField " + std::to_string(which));
    *text = gText;
    *length = gTextLength;
    return gEngineStatus;
  };
  t.updateFormValue = [](_NvxDocumentLite*, const char* name, uint8_t type, const char* value) {
    Log("updateFormValue " + Text(name) + " " + std::to_string(type) + " " + Text(value));
    return gEngineStatus;
  };
  t.clearPasswordFields = [](_NvxDocumentLite*) {
    Log("clearPasswordFields");
    return gEngineStatus;
  };
  t.requestUploadFile = [](_NvxDocumentLite*, const char* field) {
    Log("upload " + Text(field));
    return gEngineStatus;
  };
  return t;
}

// loadDocument's arguments, by name, turned into the native's declared order.
struct Load {
  // The defaults describe a load that succeeds with no listener and no earlier page; each test
  // changes just the fields it is about.
  Arg listener = Null();
  Arg previous = Null();
  int32_t param15 = 15;
  std::string url = "http://example.test/";
  Arg referrer = S("");
  Arg formData = Null();
  int32_t width = 320, height = 480;
  Arg thumbnailSize = S("80x60");
  int32_t param56 = 0, renderMode = 1, imageMode = 0, renderFlag3 = 1;
  int32_t fontSizeIndex = 1, param80 = 90, loadReason = 3, renderValue = 7;
  // 0x1A5 reaches the engine in two parts: the low byte 0xA5 as option 165, and the 0x100 above it
  // as extra 1.
  int32_t option = 0x1A5, openMode = 2;

  // The native takes its 25 arguments by position, so the order here must match its declaration.
  // The bare I(0) and Null() entries hold the places of arguments these tests do not vary.
  std::vector<Arg> args() const {
    return {listener,      previous,      I(param15),     S(url),         referrer,
            formData,      I(width),      I(height),      thumbnailSize,  I(param56),
            I(renderMode), I(0),          I(imageMode),   I(renderFlag3), I(fontSizeIndex),
            I(param80),    I(loadReason), I(renderValue), I(0),           I(0),
            Null(),        I(0),          I(0),           I(option),      I(openMode)};
  }
};

// The natives these tests reach.
const std::vector<int32_t> kForwarded = {-16, -17, -18, -22, -23, -25, -26, -27,  -28,  -29,  -30,  -31,
                                         -35, -36, -39, -40, -41, -42, -43, -45,  -47,  -49,  -50,  -51,
                                         -52, -53, -54, -55, -56, -57, -58, -59,  -60,  -61,  -62,  -63,
                                         -64, -67, -68, -69, -97, -98, -99, -102, -103, -104, -105, -106};

// Boots a small VM program with a forwarding function for each native under test and the recording
// engine in place of the real one.
class NativeVarkBrowserTest : public nvx_test::NativeArgsTest {
 protected:
  void SetUp() override {
    NativeArgsTest::SetUp();
    // The globals outlive a test, so what an earlier test recorded or made fail has to be cleared
    // here.
    gCalls.clear();
    gCreateStatus = gOpenStatus = gRouteStatus = NVX_OK;
    gDestroyed = 0;
    gWrapperOfNew = nullptr;
    gHasPage = true;
    gEngineStatus = NVX_OK;
    gText = nullptr;
    gTextLength = 0;
    gThumbnail.clear();
    gHasViewport = false;
    NvxPageEngineServices table = RecordingEngine();
    NvxPageEngineServices_install(&table);
    std::string statics;
    // Statics S0 to S13 exist because the tests use numbers 1 and 13: the resync function marks 1,
    // and the first load test sets 13.
    for (int i = 0; i < 14; i++) statics += ".intstatic S" + std::to_string(i) + "\n";
    // Export 21 is the program's saved-page resync: it marks int static 1.
    Boot(std::string(nvx_test::kKeepExports) + statics +
         ".func sync export=21\n    push_1 store_int_static S1 return\n" + Forwards(kForwarded));
    // The second number of a slot is what reaches the engine as the font: index 1 gives 41, and
    // index 0 gives 40.
    instance()->fontSizes[0] = {12, 40};
    instance()->fontSizes[1] = {16, 41};
    // Values unlike any load argument, so the log shows that the scale and the cookie setting come
    // from the instance.
    instance()->varkInfo.normalZoom = 125;
    instance()->varkInfo.acceptCookies = 1;
  }
  // The base tears down first, while the recording table is still installed, so a document freed
  // on the way out reaches the recorder and not code that would follow a made-up pointer.
  void TearDown() override {
    NativeArgsTest::TearDown();
    NvxPageEngineServices_install(nullptr);
  }

  // Each id gets its own number, 500 - id, so -16 becomes 516 and -106 becomes 606, and no two ids
  // can share one.
  static std::string Forwards(const std::vector<int32_t>& ids) {
    std::string s;
    for (int32_t id : ids) s += nvx_test::ForwardSource(*nvx_test::FindNative(id), 500 - id);
    return s;
  }
};

TEST_F(NativeVarkBrowserTest, LoadDocumentConfiguresInOrderAndWrapsTheEngine) {
  dovra_set_int_static(vm(), 13, 1);
  // A pending request to clear cookies. The load should pass it on as one cookieReset and then
  // drop it, which the clearCookies check after the call confirms.
  NvxVMInstance_setClearCookies(instance(), true);
  Load load;
  // The earlier page's object holds the address 0x7000, which the log shows as "previous".
  load.previous = KeepBrowser(reinterpret_cast<_NvxDocumentLite*>(0x7000));
  load.width = -1;  // taken as 16 bits
  load.loadReason = 114;
  load.referrer = S("");  // empty: absent
  load.formData = S("a=b");
  CallResult r = Native(-16, load.args());
  ASSERT_EQ(r.exception, 0) << r.message;
  // The whole list is compared, so an extra, missing or moved call fails the test. The width -1
  // arrives as 65535, its low 16 bits. param56 goes in as 0 and comes out as 1 here, but stays 0
  // in the next test, where neither int static 13 nor load reason 114 is set.
  const std::vector<std::string> expected = {
      "create 65535x480",
      "graphicsContext",
      "clearFindIndex previous",
      "getDocument previous",
      "cachedDocument previous",
      "param15 15",
      "render 101 font 41 cookies 1 value 7",
      "option 165",
      "extra 1",
      "param80 90",
      "scale 125",
      "param56 1",
      "loadReason 114",
      "thumbnail \"80x60\"",
      "cookieReset",
      "capability100000 1",
      "parameter 77",  // the instance's pushed header blocks
      "wrapper new",
      "open 2 \"http://example.test/\" null \"a=b\"",
  };
  EXPECT_EQ(gCalls, expected);
  EXPECT_EQ(instance()->varkInfo.clearCookies, 0);
  // 99 is no valid answer here, so the check below cannot pass on a value that was never written.
  // The load stores its font index, 1, as the default.
  uint32_t font = 99;
  ASSERT_EQ(NvxSettings_getUInt(NvxSettings_get(), "General", "DefaultFont", &font), NVX_OK);
  EXPECT_EQ(font, 1u);

  // The result is the wrapper's VM object, and its field 1 holds the listener softly.
  ASSERT_EQ(r.kind, 2);
  dovra_ref_t browser = dovra_ref_t(r.value);
  EXPECT_EQ(NvxNative_getRecord(vm(), browser, NVX_CLASS_SLOT_VMNativeVARKBrowser), kNewDocument);
  // The link runs both ways: the VM object's record gives the engine document, and the wrapper's
  // handle gives the VM object.
  EXPECT_EQ(NvxObjectWrapper_getHandle(gWrapperOfNew), browser);
  // Field 1 is not the listener itself but a small object whose field 0 refers to it.
  dovra_ref_t soft = dovra_ref_t(dovra_get_field(vm(), browser, 1));
  ASSERT_NE(soft, 0);
  EXPECT_EQ(dovra_get_field(vm(), soft, 1), 0);
  EXPECT_EQ(dovra_get_field(vm(), soft, 0), 0);  // the listener was null
  EXPECT_EQ(gDestroyed, 0);
}

TEST_F(NativeVarkBrowserTest, LoadDocumentDefaultsAndTheListener) {
  Load load;
  // An index without a slot falls back to 0 in both places: font 40 goes to the engine, and 0 is
  // stored as the default font.
  load.fontSizeIndex = 5;  // not a slot: slot 0
  load.thumbnailSize = Null();
  load.referrer = S("http://from.test/");
  CallResult listener = Native(-16, Load().args());  // any VM object will do as listener
  ASSERT_EQ(listener.exception, 0);
  Keep(listener);
  load.listener = Kept();
  // The load that made the listener logged calls of its own, and the searches below would match
  // those too.
  gCalls.clear();
  CallResult r = Native(-16, load.args());
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "render 101 font 40 cookies 1 value 7"), gCalls.end());
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "thumbnail null"), gCalls.end());
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "param56 0"), gCalls.end());
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "cachedDocument none"), gCalls.end());
  // Nothing asked for cookies to be cleared this time, so the reset must be absent and not merely
  // harmless.
  EXPECT_EQ(std::find(gCalls.begin(), gCalls.end(), "cookieReset"), gCalls.end());
  EXPECT_EQ(gCalls.back(), "open 2 \"http://example.test/\" \"http://from.test/\" null");
  uint32_t font = 99;
  ASSERT_EQ(NvxSettings_getUInt(NvxSettings_get(), "General", "DefaultFont", &font), NVX_OK);
  EXPECT_EQ(font, 0u);
  dovra_ref_t soft = dovra_ref_t(dovra_get_field(vm(), dovra_ref_t(r.value), 1));
  EXPECT_EQ(dovra_ref_t(dovra_get_field(vm(), soft, 0)), Kept().ref);
}

// The engine's failures: nothing made is left behind, the engine freed exactly once, and
// a saved page that has gone still gives the page after the program's resync.
TEST_F(NativeVarkBrowserTest, LoadDocumentFailures) {
  struct Row {
    // What the create and openURL slots answer in this row; the fields after them are the outcome
    // expected.
    int create, open;
    int32_t exception;
    int destroyed;
    bool synced;
  } rows[] = {
      {NVX_NO_MEMORY, NVX_OK, 29, 0, false},         // no engine: nothing to free
      {NVX_OK, NVX_INVALID_ARGUMENT, 28, 1, false},  // freed with its wrapper
      {NVX_OK, NVX_FAILED, 26, 1, false},            //
      {NVX_OK, NVX_NOT_FOUND, 0, 1, true},           // the missing saved page (unkept)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.create) + "/" + std::to_string(row.open));
    gCreateStatus = row.create;
    gOpenStatus = row.open;
    gDestroyed = 0;
    // Set back for each row, because the resync function only ever writes 1 and a mark from an
    // earlier row would stay.
    dovra_set_int_static(vm(), 1, 0);
    CallResult r = Native(-16, Load().args());
    EXPECT_EQ(r.exception, row.exception);
    // Even with the saved page missing, the caller gets a browser object that still leads to the
    // new document.
    if (row.exception == 0) {
      EXPECT_EQ(NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeVARKBrowser), kNewDocument);
    }
    // A made browser object goes with the engine at the next collection.
    NvxNative_collectGarbage(vm(), 99);
    // Counted after the collection, so a document freed by the failing load and then again through
    // its wrapper would show as 2.
    EXPECT_EQ(gDestroyed, row.destroyed);
    EXPECT_EQ(dovra_get_int_static(vm(), 1), row.synced ? 1 : 0);
  }
}

TEST_F(NativeVarkBrowserTest, ProgressIntoTheReceiver) {
  CallResult page = Native(-16, Load().args());
  ASSERT_EQ(page.exception, 0);
  Keep(page);
  struct Row {
    int32_t words[5];
    // The part of words[2] that is done, worked out in 64ths of words[3] over words[4]. 32 of 64
    // is 32/64, and of 100 that gives 50. 1 of 3 is 21/64, and 21 * 3 / 64 is 63 / 64, which
    // truncates to 0. The share stops at the whole length, which is also the answer when words[4]
    // is 0.
    int32_t share;
  } rows[] = {
      {{4, 0x1FF, 100, 32, 64}, 50},  // half the current document: half the declared length
      {{4, 40, 100, 64, 64}, 100},    // all of it
      {{4, 40, 100, 70, 64}, 100},    // more than expected
      {{4, 40, 1000, 0, 0}, 1000},    // nothing expected
      {{4, 40, 3, 1, 3}, 0},          // 21/64 of 3, truncated
  };
  // Above the signed range: the field must hold the same 32 bits, which read back as -16.
  gTraffic[0] = 0xFFFFFFF0u;
  gTraffic[1] = 9;
  for (const Row& row : rows) {
    for (int i = 0; i < 5; i++) gProgress[i] = row.words[i];
    CallResult r = Native(-23, {Kept()});
    ASSERT_EQ(r.exception, 0) << r.message;
    dovra_ref_t browser = Kept().ref;
    // Only the low byte is stored, so 0x1FF comes back as 255.
    EXPECT_EQ(dovra_get_field(vm(), browser, 3), row.words[1] & 0xFF);
    EXPECT_EQ(dovra_get_field(vm(), browser, 4), row.share);
    EXPECT_EQ(dovra_get_field(vm(), browser, 5), row.words[2]);
    EXPECT_EQ(dovra_get_field(vm(), browser, 6), row.words[4]);
    EXPECT_EQ(dovra_get_field(vm(), browser, 7), int32_t(0xFFFFFFF0u));
    EXPECT_EQ(dovra_get_field(vm(), browser, 8), 9);
  }
  EXPECT_EQ(Native(-23, {Null()}).exception, 28);
}

TEST_F(NativeVarkBrowserTest, LoadStatus) {
  CallResult page = Native(-16, Load().args());
  ASSERT_EQ(page.exception, 0);
  Keep(page);
  // Of the statuses listed, 1 and 2 give 0 and the rest give 2.
  const std::pair<uint8_t, int32_t> rows[] = {{0, 2}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {8, 2}};
  for (auto [status, expected] : rows) {
    gLoadStatus = status;
    CallResult r = Native(-52, {Kept()});
    EXPECT_EQ(r.exception, 0);
    EXPECT_EQ(r.value, expected) << int(status);
  }
  EXPECT_EQ(Native(-52, {Null()}).exception, 28);
}

TEST_F(NativeVarkBrowserTest, ConnectionTypeOfTheSharedConnectionsRoute) {
  // Routes 0 and 1 give 1 and 2. Anything else gives 0, including the largest unsigned value,
  // which would be -1 if it were read as signed.
  const std::pair<uint32_t, int32_t> rows[] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0xFFFFFFFFu, 0}};
  for (auto [route, expected] : rows) {
    gRoute = route;
    // The last letter takes two bytes in UTF-8, so a length counted in characters would cut off
    // the final byte.
    CallResult r = Native(-56, {S("http://h.test/\xC3\xA9")});
    EXPECT_EQ(r.exception, 0);
    EXPECT_EQ(r.value, expected) << route;
  }
  EXPECT_EQ(gCalls.back(), "route http://h.test/\xC3\xA9");  // all of the UTF-8 bytes
  gRouteStatus = NVX_FAILED;
  EXPECT_EQ(Native(-56, {S("http://h.test/")}).exception, 28);
  gRouteStatus = NVX_OK;
  // A null String is no error here: the engine is asked with zero bytes. The status has to be back
  // at NVX_OK first, or the call would raise 28 for the engine's failure.
  EXPECT_EQ(Native(-56, {Null()}).exception, 0);
  EXPECT_EQ(gCalls.back(), "route ");
}

// Every instance native of a page raises 28 for a receiver without a document; the form
// fonts, which take the document unchecked, find no fonts and raise the same.
TEST_F(NativeVarkBrowserTest, InstanceNativesWithoutADocumentRaise28) {
  // Each native with its arguments but without the receiver, which the loop adds as a null at the
  // end.
  const std::pair<int32_t, std::vector<Arg>> rows[] = {
      {-69, {}},
      {-25, {}},
      {-67, {}},
      {-18, {I(1)}},
      {-17, {}},
      {-53, {}},
      {-54, {}},
      {-55, {}},
      {-51, {}},
      {-49, {}},
      {-50, {}},
      {-103, {}},
      {-68, {}},
      {-105, {}},
      {-26, {I(1)}},
      {-27, {I(1)}},
      {-28, {I(1)}},
      {-29, {I(1)}},
      {-30, {I(1)}},
      {-31, {I(1)}},
      {-35, {I(1)}},
      {-39, {I(1)}},
      {-40, {I(1)}},
      {-42, {I(1)}},
      {-36, {}},
      {-45, {I(0)}},
      {-41, {I(1)}},
      {-106, {I(1), I(2), I(3)}},
      {-64, {Null(), I(0), I(0), I(1), I(1)}},
      {-43, {S("n"), I(1), S("v")}},
      {-63, {S("a"), S("b")}},
  };
  for (const auto& [id, args] : rows) {
    std::vector<Arg> withReceiver = args;
    withReceiver.push_back(Null());
    EXPECT_EQ(Native(id, withReceiver).exception, 28) << id;
  }
  // The exception has to come before any recorded engine call, so a missing document never reaches
  // those slots.
  EXPECT_TRUE(gCalls.empty());
}

// Gives each test a loaded page, kept as the receiver, and an empty call log, so the calls
// recorded are the test's own.
class PageNativesTest : public NativeVarkBrowserTest {
 protected:
  void SetUp() override {
    NativeVarkBrowserTest::SetUp();
    Keep(Native(-16, Load().args()));
    gCalls.clear();
  }
  CallResult Call0(int32_t id) { return Native(id, {Kept()}); }
  // The receiver goes last, after the native's own arguments.
  CallResult Call1(int32_t id, int32_t value) { return Native(id, {I(value), Kept()}); }
  // Checks that the call raised nothing before reading its value as a String reference. This Text
  // takes a VM reference, unlike the one above that quotes a C string, and gives <null> for a null
  // one.
  std::string String(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return Text(dovra_ref_t(r.value));
  }
};

TEST_F(PageNativesTest, LifetimeCallsReachThePagesEngine) {
  for (int32_t id : {-69, -25, -67, -36}) EXPECT_EQ(Call0(id).exception, 0) << id;
  // Any flag other than 0 reaches the engine as 1: 5 and -1 are logged just as 1 is.
  for (int32_t flag : {0, 1, 5, -1}) EXPECT_EQ(Call1(-18, flag).exception, 0);
  const std::vector<std::string> expected = {"dispose new",         "stop new",          "markActive new",
                                             "clearPasswordFields", "clearImageCache 0", "clearImageCache 1",
                                             "clearImageCache 1",   "clearImageCache 1"};
  EXPECT_EQ(gCalls, expected);
  // The engine's own failure to stop is no failure of the program's.
  gEngineStatus = NVX_FAILED;
  EXPECT_EQ(Call0(-25).exception, 0);
}

TEST_F(PageNativesTest, TheThumbnailIsACopyOrNull) {
  EXPECT_EQ(Bytes(Call0(-17)), "<null>");
  // The explicit length of 6 keeps the zero byte and what follows it. Without it the string would
  // end after PNG, and a native that stopped at a zero would pass unnoticed.
  gThumbnail = std::string("\x89PNG\0\x01", 6);
  EXPECT_EQ(Bytes(Call0(-17)), gThumbnail);
}

TEST_F(PageNativesTest, SecurityLevelAndTheInitialScrollPointNeedAPage) {
  gLevel = 3;
  EXPECT_EQ(Call0(-51).value, 3);
  gEngineStatus = NVX_FAILED;
  // A failing engine gives level 1 and no exception, and the 3 it wrote is not used.
  EXPECT_EQ(Call0(-51).value, 1) << "a header that cannot be read";
  EXPECT_EQ(Call0(-49).value, -5);
  EXPECT_EQ(Call0(-50).value, 70000);
  // Without a page there is nothing to ask, so all three raise 28 although the document itself is
  // there.
  gHasPage = false;
  for (int32_t id : {-51, -49, -50}) EXPECT_EQ(Call0(id).exception, 28) << id;
}

TEST_F(PageNativesTest, TheMetaViewportInfoObject) {
  CallResult none = Call0(-105);
  // No viewport is a null object, not an exception.
  EXPECT_EQ(none.exception, 0);
  EXPECT_EQ(none.value, 0);
  gHasViewport = true;
  // 0xFFFF and 0xFE must arrive as 65535 and 254; sign extension would turn them into -1 and -2.
  gViewport = {{0xFFFF, 1, 800}, 0xFE};
  CallResult r = Call0(-105);
  ASSERT_EQ(r.exception, 0) << r.message;
  dovra_ref_t info = dovra_ref_t(r.value);
  EXPECT_EQ(dovra_class_of(vm(), info), dovra_class_at(vm(), NVX_CLASS_SLOT_VMMetaViewportInfo));
  const int32_t expected[] = {0xFFFF, 1, 800, 0xFE};
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(dovra_get_field(vm(), info, i), expected[i]) << i;
}

// Link texts are null without text; form texts are null only when the engine fails and
// the empty String when it has no text.
TEST_F(PageNativesTest, LinkAndFormTexts) {
  // Each row gives the same engine answer to both natives, so the two result columns show where
  // they differ: text that is absent without a failure.
  struct Row {
    int status;
    const char* text;
    int32_t length;
    std::string link, form;
  } rows[] = {
      {NVX_OK, "abc", 3, "abc", "abc"},
      {NVX_OK, "abcdef", 2, "ab", "ab"},  // the length counts, not the terminator
      {NVX_OK, nullptr, 0, "<null>", ""},
      {NVX_OK, "abc", 0, "", ""},
      {NVX_FAILED, nullptr, 0, "<null>", "<null>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    gEngineStatus = row.status;
    gText = row.text;
    gTextLength = row.length;
    EXPECT_EQ(String(Call1(-27, 41)), row.link);
    EXPECT_EQ(String(Call1(-39, 42)), row.form);
  }
  // The first row's two calls, which show that the element numbers arrive unchanged.
  EXPECT_EQ(gCalls.front(), "linkText 41");
  EXPECT_EQ(gCalls[1], "formValue 42");
}

TEST_F(PageNativesTest, LinkTargetsAreNullWhenTheEngineFails) {
  gText = "http://t.test/";
  EXPECT_EQ(String(Call1(-29, 1)), "http://t.test/");
  // The slot still hands over a copy of the text along with the failure, and the native must not
  // return it.
  gEngineStatus = NVX_NO_MEMORY;  // whatever the engine made is freed
  EXPECT_EQ(String(Call1(-29, 1)), "<null>");
  gEngineStatus = NVX_OK;
  gText = nullptr;
  EXPECT_EQ(String(Call1(-29, 1)), "<null>");
}

TEST_F(PageNativesTest, FindLinkAreasInitPassesTheNodePathFromItsThirdElement) {
  Arg browser = Kept();
  // Made last: nothing allocates in the VM before the call takes it.
  dovra_ref_t path = 0;
  int32_t* words = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 5, &path, &words), nullptr);
  // The array holds 0, 10, 20, 30, 40. The native skips the first two, so the engine sees a path
  // of three elements, 20, 30 and 40.
  for (int32_t i = 0; i < 5; i++) words[i] = 10 * i;
  ASSERT_EQ(Native(-64, {R(path), I(1), I(-2), I(3), I(4), browser}).exception, 0);
  // A null array is an empty path, not an error.
  ASSERT_EQ(Native(-64, {Null(), I(0), I(0), I(5), I(6), Kept()}).exception, 0);
  EXPECT_EQ(gCalls[gCalls.size() - 2], "findLinkAreas [20,30,40] 1 -2 3 4");
  EXPECT_EQ(gCalls.back(), "findLinkAreas [] 0 0 5 6");
}

TEST_F(PageNativesTest, UpdateFormValuePassesWholeTextsAndRefusesMissingOnes) {
  std::string value(200, 'v');
  // Long texts show that neither the name nor the value is cut to a fixed size. The type 'p'
  // reaches the engine as its character code, 112.
  ASSERT_EQ(Native(-43, {S("a-rather-long-field-name-of-forty-bytes!"), I('p'), S(value), Kept()}).exception, 0);
  EXPECT_EQ(gCalls.back(), "updateFormValue \"a-rather-long-field-name-of-forty-bytes!\" 112 \"" + value + "\"");
  gCalls.clear();
  // A null name or value raises 28 before the engine is asked. An empty value, as in the last call
  // of this test, is accepted.
  EXPECT_EQ(Native(-43, {Null(), I('x'), S("v"), Kept()}).exception, 28);
  EXPECT_EQ(Native(-43, {S("n"), I('x'), Null(), Kept()}).exception, 28);
  EXPECT_TRUE(gCalls.empty());
  // The engine's own answer (no such field) is no failure.
  gEngineStatus = NVX_FAILED;
  EXPECT_EQ(Native(-43, {S("n"), I('x'), S(""), Kept()}).exception, 0);
}

TEST_F(PageNativesTest, AutoCompleteFieldWhich) {
  gText = "user";
  gTextLength = 4;
  EXPECT_EQ(String(Call1(-45, 0)), "user");
  EXPECT_EQ(String(Call1(-45, 1)), "user");
  gEngineStatus = NVX_FAILED;
  // A failing engine gives the empty String here, where the form value native gives null.
  EXPECT_EQ(String(Call1(-45, 1)), "") << "none fits";
  gCalls.clear();
  // Only 0 and 1 are taken. The negative values check the lower bound, which a test against the
  // upper bound alone would let through.
  for (int32_t which : {2, -1, int32_t(0x80000000)}) EXPECT_EQ(Call1(-45, which).exception, 26) << which;
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(PageNativesTest, SetFileForUploadAsksOnlyForANamedField) {
  ASSERT_EQ(Native(-63, {S("unused"), S("1:iFphoto"), Kept()}).exception, 0);
  // With a null second String the call succeeds without asking the engine. The first String does
  // not show up in the log in either call.
  ASSERT_EQ(Native(-63, {S("unused"), Null(), Kept()}).exception, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"upload \"1:iFphoto\""}));
}

// ---- The static natives ----

std::vector<std::string> gSettings;
// Stands in for the program's settings handler and notes each name and value as name=value.
int RecordSetting(_NvxVMInstance*, const char* name, int32_t value) {
  gSettings.push_back(std::string(name) + "=" + std::to_string(value));
  return NVX_FAILED;  // not passed on
}

std::vector<std::string> gQuor;
_QuorConnection* const kConnection = reinterpret_cast<_QuorConnection*>(0x9000);
bool gHasConnection = false;

TEST_F(NativeVarkBrowserTest, StaticSettingsAndConstantAnswers) {
  instance()->generalSettingsHandler = RecordSetting;
  gSettings.clear();
  CallResult r = Native(-47, {S("zoom"), I(150)});
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  // Without a name the handler is not called, so the list below holds the first setting only.
  EXPECT_EQ(Native(-47, {Null(), I(1)}).exception, 0);
  EXPECT_EQ(gSettings, (std::vector<std::string>{"zoom=150"}));

  // Cleared first, so the 1 found afterwards can only come from native -97. It is the same flag
  // that a load turns into a cookie reset.
  NvxVMInstance_setClearCookies(instance(), false);
  EXPECT_EQ(Native(-97, {}).exception, 0);
  EXPECT_EQ(instance()->varkInfo.clearCookies, 1);

  EXPECT_EQ(Native(-22, {}).value, 1);
  EXPECT_EQ(Native(-57, {S("http://d.test/file")}).value, 0);
  EXPECT_EQ(Native(-62, {I(3)}).value, 0);
  // Both answer with a null value and raise nothing.
  for (int32_t id : {-98, -99}) {
    CallResult none = Native(id, {});
    EXPECT_EQ(none.exception, 0);
    EXPECT_EQ(none.value, 0) << id;
  }
  // These natives have no result to check; the test holds them to taking their arguments without
  // an exception.
  EXPECT_EQ(Native(-58, {I(1), S("a"), S("b"), I(1), I(0), I(9)}).exception, 0);
  for (int32_t id : {-59, -60, -61}) EXPECT_EQ(Native(id, {I(1)}).exception, 0) << id;
  EXPECT_EQ(Native(-104, {}).exception, 0);
}

TEST_F(NativeVarkBrowserTest, EnableNetworkTestAsksTheSharedConnectionForTheUser) {
  QuorConnectionServices quor = *QuorConnectionServices_get();
  // Gives null when there is no shared connection, the case the second call below runs into.
  quor.retainShared = [] {
    gQuor.push_back("retain");
    return gHasConnection ? kConnection : nullptr;
  };
  quor.release = [](_QuorConnection* c) { gQuor.push_back(c == kConnection ? "release" : "release ?"); };
  // byUser is logged as a number, so "test 1" shows that the request was made in the user's name.
  quor.requestNetworkTest = [](_QuorConnection* c, int byUser) {
    gQuor.push_back(std::string(c == kConnection ? "test" : "test ?") + " " + std::to_string(byUser));
    return int(NVX_OK);
  };
  QuorConnectionServices_install(&quor);
  gQuor.clear();
  gHasConnection = true;
  EXPECT_EQ(Native(-102, {}).exception, 0);
  gHasConnection = false;
  EXPECT_EQ(Native(-102, {}).exception, 0);
  // NativeVarkBrowserTest's own TearDown puts back just the page engine table, so this test undoes
  // its own install.
  QuorConnectionServices_install(nullptr);
  // The first call retains, asks and releases, in that order. The second gets no connection, so it
  // must neither ask nor release.
  EXPECT_EQ(gQuor, (std::vector<std::string>{"retain", "test 1", "release", "retain"}));
}

}  // namespace
