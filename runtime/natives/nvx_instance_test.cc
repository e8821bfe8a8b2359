// The VM instance on the real VM and host: font progress, named settings, the event
// callback the page client installs, and the status mappings.
#include "runtime/natives/nvx_instance.h"

#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;

namespace {

using namespace nvx_test;

// Adds nothing to the echo host but a suite name. Each test calls BootEcho itself before it uses
// instance() or vm().
class VMInstanceTest : public EchoHostTest {};

// The calculation's progress as the program hears it.
TEST_F(VMInstanceTest, FontProgressStartsAndEndsTheCalculation) {
  BootEcho();
  // Clears the echoes first and runs the queue before reading them, so each result holds only what
  // one progress value caused. The echoes are returned as a copy, which the next clear can't
  // change.
  auto heard = [&](int32_t progress) {
    gEchoes.clear();
    NvxVMInstance_setFontProgress(instance(), progress);
    RunQueue();
    return gEchoes;
  };
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 100) << "none running";
  // 30 produces the start echo, 60 produces nothing because a calculation is already running, and
  // 100 produces the end echo.
  EXPECT_EQ(heard(30), Echoes{"13: 100"}) << "the first progress starts a calculation";
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 30);
  EXPECT_EQ(heard(60), Echoes{});
  EXPECT_EQ(heard(100), Echoes{"14:"});
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 100);
  // The stored value after the end is 255, not 100: the getter turns that idle mark into 100, so
  // code that reads the field directly must know both.
  EXPECT_EQ(instance()->varkInfo.fontProgress, 255);
}

TEST_F(VMInstanceTest, NamedSettings) {
  BootEcho();
  NvxSettings* settings = NvxSettings_get();
  ASSERT_NE(settings, nullptr);
  NvxVMInstance_generalSettingsHandler(instance(), "cookies", 0);
  EXPECT_FALSE(NvxVMInstance_getAcceptCookies(instance()));
  NvxVMInstance_generalSettingsHandler(instance(), "zoom", 150);
  EXPECT_EQ(NvxVMInstance_getNormalZoom(instance()), 150);
  // A negative quality is stored as 0, as the check on images below shows.
  NvxVMInstance_generalSettingsHandler(instance(), "imagequality", -3);
  // 2 must read back as true, so the flag is not limited to 0 and 1.
  NvxVMInstance_generalSettingsHandler(instance(), "fullscreen", 2);
  NvxVMInstance_generalSettingsHandler(instance(), "eula_agreed", 1);
  NvxVMInstance_generalSettingsHandler(instance(), "protocol", 1);
  // Starts at -1, and the flags below at false, so that a read which leaves its output alone can't
  // pass for the expected value.
  int32_t images = -1;
  bool fullscreen = false, eula = false, sockets = false;
  EXPECT_EQ(NvxSettings_getInt(settings, ini::kGeneralSection, ini::kImagesKey, &images), NVX_OK);
  EXPECT_EQ(images, 0);
  EXPECT_EQ(NvxSettings_getBool(settings, ini::kGeneralSection, ini::kFullscreenModeKey, &fullscreen), NVX_OK);
  EXPECT_TRUE(fullscreen);
  EXPECT_EQ(NvxSettings_getBool(settings, ini::kGeneralSection, ini::kEulaKey, &eula), NVX_OK);
  EXPECT_TRUE(eula);
  EXPECT_EQ(NvxSettings_getBool(settings, ini::kVeskServerSection, ini::kEnableSocketsKey, &sockets), NVX_OK);
  EXPECT_TRUE(sockets);
  // Names are compared exactly.
  NvxVMInstance_generalSettingsHandler(instance(), "Cookies", 1);
  // A trailing space is enough to miss. The value 1 is the opposite of the stored setting, so a
  // wrong match would turn cookies on and fail the next check.
  NvxVMInstance_generalSettingsHandler(instance(), "cookies ", 1);
  EXPECT_FALSE(NvxVMInstance_getAcceptCookies(instance()));
  // The program's name is taken by its length, however long.
  std::string longName(100, 'z');
  // An unknown name is not an error: the call answers NVX_OK. The length -1 stands for the whole
  // terminated string.
  EXPECT_EQ(NvxVMInstance_applySetting(instance(), longName.c_str(), -1, 1), NVX_OK);
  // Only the first 7 characters count, which spell "cookies", so the rest of the text is ignored
  // and the setting changes to true.
  EXPECT_EQ(NvxVMInstance_applySetting(instance(), "cookies and more", 7, 1), NVX_OK);
  EXPECT_TRUE(NvxVMInstance_getAcceptCookies(instance()));

  // The flag must show up both in the stored settings and through the instance's getter.
  NvxVMInstance_setClearCookies(instance(), true);
  bool reset = false;
  EXPECT_EQ(NvxSettings_getBool(settings, ini::kVeskServerSection, ini::kCookieResetKey, &reset), NVX_OK);
  EXPECT_TRUE(reset);
  EXPECT_TRUE(NvxVMInstance_getClearCookies(instance()));
}

TEST_F(VMInstanceTest, FontSizeSlots) {
  BootEcho();
  NvxVMInstance_setFontSize(instance(), 1, 14, 9);
  // Slot 3 is out of range: the setter ignores it silently, while the getter below reports
  // NVX_FAILED.
  NvxVMInstance_setFontSize(instance(), 3, 99, 99);
  int32_t size = -5, id = -5;
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), 1, &size, &id), NVX_OK);
  EXPECT_EQ(size, 14);
  EXPECT_EQ(id, 9);
  // Reset to -5 so the checks below can tell that a failed read leaves both outputs untouched.
  size = id = -5;
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), 3, &size, &id), NVX_FAILED);
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), -1, &size, &id), NVX_FAILED);
  EXPECT_EQ(size, -5);
  EXPECT_EQ(id, -5);
  // An output that is not wanted may be null without making the read fail.
  EXPECT_EQ(NvxVMInstance_getFontSize(instance(), 2, nullptr, &id), NVX_OK);
}

// A record as the native interface leaves it, before the host's overrides, and after it
// is freed (twice: nothing is freed again).
TEST(VMInstanceRecord, InitFillsTheDefaultsAndDestroyFreesThem) {
  // Declared without an initialiser, so the defaults checked below must come from
  // NvxVMInstance_init.
  _NvxVMInstance record;
  ASSERT_EQ(NvxVMInstance_init(&record), NVX_OK);
  EXPECT_EQ(record.vtbl.getVM, nullptr);
  EXPECT_EQ(record.vtbl.isCallable, nullptr);
  ASSERT_NE(record.vtbl.getDocLiteCallback, nullptr);
  EXPECT_EQ(record.vtbl.getDocLiteCallback(&record), nullptr) << "no page client installed";
  // Static because a lambda that captures nothing is needed to convert to a plain function
  // pointer, and such a lambda can still reach a static variable.
  static int calls;
  calls = 0;
  NvxVMInstance_setDocumentEventCallback([](_NvxVMInstance*, int32_t, int32_t, void*, void*) { calls++; });
  NvxDocumentEventCallback callback = record.vtbl.getDocLiteCallback(&record);
  ASSERT_NE(callback, nullptr);
  callback(&record, 1, 0, nullptr, nullptr);
  EXPECT_EQ(calls, 1);
  // The callback is installed for the whole process, not for this record, so it is removed again
  // before other tests run.
  NvxVMInstance_setDocumentEventCallback(nullptr);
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
  // The test's own reference raises the count from 1 to 2. Destroying the record takes it back to
  // 1, so refCount can still be read afterwards.
  NvxFontsCollection_retain(fonts);
  static int contextReleases;
  contextReleases = 0;
  NvxGraphicsContext context;
  NvxGraphicsContext_init(nullptr, &context, NVX_CONTEXT_BITMAP, 12);
  // The context lives on the test's stack, so its release is replaced by one that only counts.
  context.release = [](NvxGraphicsContext*) { contextReleases++; };
  record.gContext = &context;
  // The second pass must find the fields already null; a repeated release would make the context
  // count 2 and drop the last fonts reference.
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
  // Each row is an error and its expected exception. Several errors share one exception, so the
  // mapping can't be reversed: 6, 8, 9 and 10 all become 33.
  const int32_t toException[][2] = {{0, 0},   {2, 29}, {512, 29}, {4, 28}, {6, 33}, {8, 33}, {9, 33},
                                    {10, 33}, {7, 34}, {3, 26},   {5, 26}, {1, 26}, {-1, 26}};
  for (const auto& row : toException) EXPECT_EQ(NvxVM_exceptionFromError(row[0]), row[1]) << row[0];
  const int32_t toBoot[][2] = {{0, 0}, {4, 2}, {2, 1}, {1, 1}};
  for (const auto& row : toBoot) EXPECT_EQ(NvxVM_bootStatusFromError(row[0]), row[1]) << row[0];
}

TEST_F(VMInstanceTest, ExceptionCodesAsStatuses) {
  BootEcho();
  EXPECT_EQ(NvxVM_errorFromException(nullptr, nullptr), NVX_INVALID_ARGUMENT);
  // No pending exception counts as success, but only with a VM; the line above shows that a null
  // VM is refused first.
  EXPECT_EQ(NvxVM_errorFromException(vm(), nullptr), NVX_OK);
  // Each row is an exception and its expected status. Only some pairs survive a round trip: 4
  // becomes 28 and then 4 again, while 6 becomes 33 and then 1.
  const int32_t rows[][2] = {{23, 5}, {24, 1}, {26, 1}, {27, 5}, {28, 4}, {29, 2},
                             {30, 1}, {32, 1}, {33, 1}, {34, 7}, {18, 1}, {-3, 1}};
  for (const auto& row : rows) {
    EXPECT_EQ(NvxVM_errorFromException(vm(), dovra_make_exception(vm(), row[0], "x")), row[1]) << row[0];
  }
}

}  // namespace
