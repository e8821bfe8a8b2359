// The VM instance on the real VM and host: the page engine's events as the calls they
// become, font progress, named settings and the status mappings.
#include "runtime/natives/nvx_instance.h"

#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/natives/nvx_echo_test_host.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/store/nvx_settings.h"

namespace {

using namespace nvx_test;

class VMInstanceTest : public EchoHostTest {
 protected:
  void Event(int32_t event, int32_t code = 0, void* record = nullptr, _NvxDocumentLite* document = kPage) {
    NvxVMInstance_onDocumentEvent(instance(), event, code, record, document);
  }
  // What one event made the program hear: at once, then in later turns.
  Echoes Heard(int32_t event, int32_t code = 0, void* record = nullptr, _NvxDocumentLite* document = kPage) {
    gEchoes.clear();
    Event(event, code, record, document);
    RunQueue();
    return gEchoes;
  }
};

TEST_F(VMInstanceTest, LoadStatesAndTheirErrors) {
  BootEcho();
  struct Case {
    int32_t event, code;
    Echoes heard;
  } cases[] = {
      {0, 0, {"4: 0 listener"}},
      {1, 0, {"4: 1 listener"}},
      {2, 512, {"4: 2 listener"}},  // 512 carries no error either
      {3, 0, {"4: 0 listener"}},
      {4, 0, {"4: 3 listener"}},
      {5, 0, {"4: 3 listener"}},
      {6, 0, {"4: 5 listener"}},
      {7, 0, {"4: 6 listener"}},
      {8, 0, {"4: 7 listener"}},
      {1, 337, {"11: 1 listener", "4: 1 listener"}},
      {2, 338, {"11: 4 listener", "4: 2 listener"}},
      {8, 3, {"11: 3 listener", "4: 7 listener"}},
      {0, -7, {"11: 0 listener", "4: 0 listener"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + "/" + std::to_string(c.code));
    EXPECT_EQ(Heard(c.event, c.code), c.heard);
  }
}

TEST_F(VMInstanceTest, PageEventsBecomeQueuedCallsOfTheListener) {
  BootEcho();
  gHasThumbnail = true;
  NvxAuthenticationRecord given = {{{"user", 4}, {"realm", 5}, {"x", 1}, {"server", 6}}};
  // The server name may come in the third text instead: up to "&", or to the end.
  NvxAuthenticationRecord inQuery = {{{"u", 1}, {"r", 1}, {"a=1&auth_server=host&b=2", 24}, {nullptr, 0}}};
  NvxAuthenticationRecord atEnd = {{{"u", 1}, {"r", 1}, {"a=1&auth_server=last", 20}, {"", 0}}};
  NvxDownloadAttribute attributes[] = {{'x', {"no", 2}}, {'o', {"origin", 6}}, {'o', {"second", 6}}};
  NvxDownloadRecord download = {{{"a", 1}, {"b", 1}, {"c", 1}}, 77, attributes, 3};
  NvxScriptDialogRecord dialog = {2, {{"t1", 2}, {nullptr, 0}, {"t3", 2}, {nullptr, 0}, {nullptr, 0}, {"t6", 2}}};
  int32_t blocks[] = {1, 2};
  uint8_t bytes[] = {5, 6};
  NvxMetaRefreshRecord refresh = {{"http://r/", 9}, 5, 1};
  struct Case {
    const char* name;
    int32_t event, code;
    void* record;
    Echoes heard;
  } cases[] = {
      {"authentication", 11, 0, &given, {"7: \"server\" \"user\" \"realm\" \"x\" listener"}},
      {"server in the query", 11, 0, &inQuery, {"7: \"host\" \"u\" \"r\" \"a=1&auth_server=host&b=2\" listener"}},
      {"server at the end", 11, 0, &atEnd, {"7: \"last\" \"u\" \"r\" \"a=1&auth_server=last\" listener"}},
      {"download", 12, 0, &download, {"8: 0 \"a\" \"b\" \"c\" \"origin\" null L77 listener"}},
      {"no download record", 12, 0, nullptr, {}},
      {"13", 13, 0, nullptr, {}},
      {"dialog", 14, 0, &dialog, {"10: 2 \"t1\" null \"t3\" null null \"t6\" listener"}},
      {"invalidated", 15, 0, nullptr, {"5: listener"}},
      {"content magic", 16, 0, nullptr, {"2: 11 22 listener"}},
      {"header", 17, 0, nullptr, {"1: 320 480 1 1 60 \"Title\" \"http://base/\" b[7,8,9] listener"}},
      {"content blocks", 18, 2, blocks, {"6: i[1,2] listener"}},
      {"cleared speed dials", 24, 2, bytes, {"152: b[5,6]"}},
      {"speed dial usage", 25, 2, bytes, {"153: b[5,6]"}},
      {"thumbnail", 26, 0, nullptr, {"3: listener"}},
      {"meta viewport", 27, 0, nullptr, {"12: listener"}},
      {"meta refresh", 28, 0, &refresh, {"0: 5 1 \"http://r/\" listener"}},
      {"29", 29, 0, nullptr, {}},
      {"speed dial flush", 22, 0, nullptr, {"20:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Heard(c.event, c.code, c.record), c.heard);
  }
  EXPECT_EQ(gFreedInfos, 1) << "the header's information is freed after it was queued";
}

TEST_F(VMInstanceTest, EventsForPagesWithoutWhatTheyNeedSendNothing) {
  BootEcho();
  NvxDownloadAttribute attributes[] = {{'o', {"origin", 6}}};
  NvxDownloadRecord download = {{{"a", 1}, {"b", 1}, {"c", 1}}, 1, attributes, 1};
  EXPECT_EQ(Heard(12, 0, &download, kPageWithoutListener), Echoes{});
  EXPECT_EQ(Heard(26, 0, nullptr), Echoes{}) << "no thumbnail";
  gHasPage = false;
  EXPECT_EQ(Heard(16, 0, nullptr), Echoes{});
  EXPECT_EQ(Heard(17, 0, nullptr), Echoes{});
  EXPECT_EQ(gFreedInfos, 0);
}

TEST_F(VMInstanceTest, FontProgressStartsAndEndsTheCalculation) {
  BootEcho();
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 100) << "none running";
  EXPECT_EQ(Heard(10, 30), Echoes{"13: 100"}) << "the first progress starts a calculation";
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 30);
  EXPECT_EQ(Heard(10, 60), Echoes{});
  EXPECT_EQ(Heard(10, 100), Echoes{"14:"});
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 100);
  EXPECT_EQ(instance()->varkInfo.fontProgress, 255);
  // A load that fails during a calculation ends it before the error is reported.
  EXPECT_EQ(Heard(10, 40), Echoes{"13: 100"});
  EXPECT_EQ(Heard(1, 337), (Echoes{"14:", "11: 1 listener", "4: 1 listener"}));
  EXPECT_EQ(Heard(1, 337), (Echoes{"11: 1 listener", "4: 1 listener"}));
}

TEST_F(VMInstanceTest, DataUsageFindPositionAndPushSequence) {
  BootEcho();
  NvxDataUsageRecord usage = {100, 7};
  EXPECT_EQ(Heard(30, 0, &usage), Echoes{"22: usage{7,0,100,0,7,0,0,0,0,0}"});

  // The find position is the node path in field 2 of the page's browser object, from its
  // third element on.
  int32_t* path = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 5, &headers_.ptr, &path), nullptr);
  for (int32_t i = 0; i < 5; i++) path[i] = i * 10;
  dovra_ref_t page = NvxObjectWrapper_getHandle(gDocuments[kPage]);
  dovra_set_field(vm(), page, 2, int32_t(headers_.ptr));
  NvxNodePathView view = {nullptr, -1};
  Event(31, 0, &view);
  ASSERT_EQ(view.count, 3);
  EXPECT_EQ(view.elements[0], 20);
  EXPECT_EQ(view.elements[2], 40);
  Event(31, 0, &view, kPageWithoutListener);
  EXPECT_EQ(view.count, 0);
  EXPECT_EQ(view.elements, nullptr);

  // Only a higher sequence number counts.
  Event(19, 5);
  EXPECT_EQ(instance()->lastLinkEvent, 5);
  Event(19, 3);
  EXPECT_EQ(instance()->lastLinkEvent, 5);
}

TEST_F(VMInstanceTest, NamedSettings) {
  BootEcho();
  NvxSettings* settings = NvxSettings_get();
  ASSERT_NE(settings, nullptr);
  NvxVMInstance_generalSettingsHandler(instance(), "cookies", 0);
  EXPECT_FALSE(NvxVMInstance_getAcceptCookies(instance()));
  NvxVMInstance_generalSettingsHandler(instance(), "zoom", 150);
  EXPECT_EQ(NvxVMInstance_getNormalZoom(instance()), 150);
  NvxVMInstance_generalSettingsHandler(instance(), "imagequality", -3);
  NvxVMInstance_generalSettingsHandler(instance(), "fullscreen", 2);
  NvxVMInstance_generalSettingsHandler(instance(), "eula_agreed", 1);
  NvxVMInstance_generalSettingsHandler(instance(), "protocol", 1);
  int32_t images = -1;
  bool fullscreen = false, eula = false, sockets = false;
  EXPECT_EQ(NvxSettings_getInt(settings, "General", "Images", &images), NVX_OK);
  EXPECT_EQ(images, 0);
  EXPECT_EQ(NvxSettings_getBool(settings, "General", "FullscreenMode", &fullscreen), NVX_OK);
  EXPECT_TRUE(fullscreen);
  EXPECT_EQ(NvxSettings_getBool(settings, "General", "Eula", &eula), NVX_OK);
  EXPECT_TRUE(eula);
  EXPECT_EQ(NvxSettings_getBool(settings, "VeskServer", "EnableSockets", &sockets), NVX_OK);
  EXPECT_TRUE(sockets);
  // Names are compared exactly.
  NvxVMInstance_generalSettingsHandler(instance(), "Cookies", 1);
  NvxVMInstance_generalSettingsHandler(instance(), "cookies ", 1);
  EXPECT_FALSE(NvxVMInstance_getAcceptCookies(instance()));
  // The program's name is taken by its length, however long.
  std::string longName(100, 'z');
  EXPECT_EQ(NvxVMInstance_applySetting(instance(), longName.c_str(), -1, 1), NVX_OK);
  EXPECT_EQ(NvxVMInstance_applySetting(instance(), "cookies and more", 7, 1), NVX_OK);
  EXPECT_TRUE(NvxVMInstance_getAcceptCookies(instance()));

  NvxVMInstance_setClearCookies(instance(), true);
  bool reset = false;
  EXPECT_EQ(NvxSettings_getBool(settings, "VeskServer", "CookieReset", &reset), NVX_OK);
  EXPECT_TRUE(reset);
  EXPECT_TRUE(NvxVMInstance_getClearCookies(instance()));
}

TEST_F(VMInstanceTest, FontSizeSlots) {
  BootEcho();
  NvxVMInstance_setFontSize(instance(), 1, 14, 9);
  NvxVMInstance_setFontSize(instance(), 3, 99, 99);
  int32_t size = -5, id = -5;
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), 1, &size, &id), NVX_OK);
  EXPECT_EQ(size, 14);
  EXPECT_EQ(id, 9);
  size = id = -5;
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), 3, &size, &id), NVX_FAILED);
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), -1, &size, &id), NVX_FAILED);
  EXPECT_EQ(size, -5);
  EXPECT_EQ(id, -5);
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), 2, nullptr, &id), NVX_OK);
}

// A record as the native interface leaves it, before the host's overrides, and after it
// is freed (twice: nothing is freed again).
TEST(VMInstanceRecord, InitFillsTheDefaultsAndDestroyFreesThem) {
  _NvxVMInstance record;
  ASSERT_EQ(NvxVMInstance_init(&record), NVX_OK);
  EXPECT_EQ(record.vtbl.getVM, nullptr);
  EXPECT_EQ(record.vtbl.isCallable, nullptr);
  ASSERT_NE(record.vtbl.getDocLiteCallback, nullptr);
  EXPECT_EQ(record.vtbl.getDocLiteCallback(&record), &NvxVMInstance_onDocumentEvent);
  EXPECT_NE(record.vtbl.scheduleMainEntry, nullptr);
  EXPECT_NE(record.vtbl.scheduleAfterEntry, nullptr);
  EXPECT_EQ(record.vtbl.delayEntry, nullptr);
  EXPECT_EQ(record.generalSettingsHandler, &NvxVMInstance_generalSettingsHandler);
  EXPECT_EQ(record.varkInfo.fontProgress, 255);
  EXPECT_EQ(NvxVMInstance_getFontProgress(&record), 100);
  EXPECT_TRUE(NvxVMInstance_getAcceptCookies(&record));
  EXPECT_FALSE(NvxVMInstance_getClearCookies(&record));
  for (const NvxFontSize& size : record.fontSizes) {
    EXPECT_EQ(size.size, -1);
    EXPECT_EQ(size.id, -1);
  }
  ASSERT_NE(NvxVMInstance_getTextBlocksBuffer(&record), nullptr);
  EXPECT_GE(NvxVector_capacity(NvxVMInstance_getTextBlocksBuffer(&record)), 10);
  EXPECT_NE(record.clipboard, nullptr);
  EXPECT_NE(record.dynamicContent, nullptr);
  EXPECT_NE(NvxVMInstance_getNativeRequests(&record), nullptr);
  EXPECT_EQ(record.lastLinkEvent, 0);
  // Without a VM the record's calls into the program fail cleanly.
  EXPECT_EQ(NvxVMEntry_timerExpired(&record), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVMEntry_queueResetClearedSpeedDials(&record, nullptr, 0), NVX_INVALID_ARGUMENT);
  // The host's parts go with the record: the fonts collection and the drawing context.
  ASSERT_EQ(NvxFontsCollection_create(&record.fonts), NVX_OK);
  NvxFontsCollection* fonts = record.fonts;
  NvxFontsCollection_retain(fonts);
  static int contextReleases;
  contextReleases = 0;
  NvxGraphicsContext context;
  NvxGraphicsContext_init(nullptr, &context, NVX_CONTEXT_BITMAP, 12);
  context.release = [](NvxGraphicsContext*) { contextReleases++; };
  record.gContext = &context;
  for (int i = 0; i < 2; i++) {
    NvxVMInstance_destroy(&record);
    EXPECT_EQ(contextReleases, 1);
    EXPECT_EQ(fonts->refCount, 1) << "only the test's reference is left";
    EXPECT_EQ(record.gContext, nullptr);
    EXPECT_EQ(record.varkInfo.textBlocksBuffer, nullptr);
    EXPECT_EQ(record.clipboard, nullptr);
    EXPECT_EQ(record.dynamicContent, nullptr);
    EXPECT_EQ(record.nativeRequests, nullptr);
    EXPECT_EQ(record.fonts, nullptr);
  }
  NvxFontsCollection_release(fonts);
}

TEST(VMStatusMappings, BothWays) {
  const int32_t toException[][2] = {{0, 0},   {2, 29}, {512, 29}, {4, 28}, {6, 33}, {8, 33}, {9, 33},
                                    {10, 33}, {7, 34}, {3, 26},   {5, 26}, {1, 26}, {-1, 26}};
  for (const auto& row : toException) EXPECT_EQ(NvxVM_exceptionFromError(row[0]), row[1]) << row[0];
  const int32_t toBoot[][2] = {{0, 0}, {4, 2}, {2, 1}, {1, 1}};
  for (const auto& row : toBoot) EXPECT_EQ(NvxVM_bootStatusFromError(row[0]), row[1]) << row[0];
}

TEST_F(VMInstanceTest, ExceptionCodesAsStatuses) {
  BootEcho();
  EXPECT_EQ(NvxVM_errorFromException(nullptr, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVM_errorFromException(vm(), nullptr), NVX_OK);
  const int32_t rows[][2] = {{23, 5}, {24, 1}, {26, 1}, {27, 5}, {28, 4}, {29, 2},
                             {30, 1}, {32, 1}, {33, 1}, {34, 7}, {18, 1}, {-3, 1}};
  for (const auto& row : rows) {
    EXPECT_EQ(NvxVM_errorFromException(vm(), dovra_make_exception(vm(), row[0], "x")), row[1]) << row[0];
  }
}

}  // namespace
