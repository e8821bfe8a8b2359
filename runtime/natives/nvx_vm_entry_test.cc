// Calls into the program on the real VM and host: programs whose exports echo their
// arguments back through a test native, so that each test sees exactly what reached the
// program (kinds, order, the receiver's place) and when.
#include "runtime/natives/nvx_vm_entry.h"

#include <map>
#include <string>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_test_host.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_call.h"
#include "runtime/natives/vm_exports.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/vm/dovra_image_format.h"

namespace {

using namespace vm_export;

// Echo natives: id -(kEchoBase + ints * 16 + refs) pops that many ints (the export's index
// first, then its int arguments) and references, and records them as one line.
constexpr int32_t kEchoBase = 1000;
constexpr dovra_class_slot_t kSlotObject = 0;

std::vector<std::string> gEchoes;
// Named objects of a test, read from their handles when an echo is written (objects move).
std::vector<std::pair<std::string, const dovra_handle_t*>> gNames;

std::string Describe(dovra_t* vm, dovra_ref_t ref) {
  if (!ref) return "null";
  for (const auto& [name, handle] : gNames)
    if (handle->ptr == ref) return name;
  int32_t cls = dovra_class_of(vm, ref);
  if (cls == dovra_class_at(vm, dovra_format::kSlotString)) {
    int32_t length = 0;
    const char* bytes = dovra_string_bytes(vm, ref, &length);
    return "\"" + std::string(bytes, size_t(length)) + "\"";
  }
  if (cls == dovra_class_at(vm, dovra_format::kSlotLong)) return "L" + std::to_string(dovra_long_value(vm, ref));
  std::string s;
  if (cls == dovra_class_at(vm, dovra_format::kSlotIntArray)) {
    for (int32_t i = 0; i < dovra_int_array_length(vm, ref); i++)
      s += (i ? "," : "") + std::to_string(*dovra_int_array_data(vm, ref, i));
    return "i[" + s + "]";
  }
  if (cls == dovra_class_at(vm, dovra_format::kSlotByteArray)) {
    for (int32_t i = 0; i < dovra_byte_array_length(vm, ref); i++)
      s += (i ? "," : "") + std::to_string(*dovra_byte_array_data(vm, ref, i));
    return "b[" + s + "]";
  }
  if (cls == dovra_class_at(vm, dovra_format::kSlotRefArray)) {
    for (int32_t i = 0; i < dovra_ref_array_length(vm, ref); i++)
      s += (i ? "," : "") + Describe(vm, dovra_ref_array_get(vm, ref, i));
    return "[" + s + "]";
  }
  if (cls == dovra_class_at(vm, NVX_CLASS_SLOT_VMVarkDataUsage)) {
    for (int32_t i = 0; i < dovra_object_size(vm, ref); i++)
      s += (i ? "," : "") + std::to_string(dovra_get_field(vm, ref, i));
    return "usage{" + s + "}";
  }
  return "object";
}

bool EchoDispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
  int32_t code = -id - kEchoBase;
  if (code < 0 || code >= 16 * 16) return NvxRuntime_invokeNative(callbacks, id);
  auto* runtime = static_cast<PellixRuntime*>(callbacks->context);
  dovra_t* vm = runtime->dovra();
  int32_t ints[16];
  dovra_ref_t* refs = nullptr;
  int32_t intCount = code / 16, refCount = code % 16;
  dovra_native_args(vm, ints, intCount, &refs, refCount);
  std::string line = std::to_string(ints[0]) + ":";
  for (int32_t i = 1; i < intCount; i++) line += " " + std::to_string(ints[i]);
  for (int32_t i = 0; i < refCount; i++) line += " " + Describe(vm, refs[i]);
  gEchoes.push_back(line);
  dovra_native_return_void(vm);
  return true;
}

// An export that echoes its arguments. One returning a reference answers its last one.
std::string EchoSource(int32_t index, int32_t ints, int32_t refs, bool returnsRef = false) {
  std::string s = ".func echo" + std::to_string(index) + " ints=" + std::to_string(ints) +
                  " refs=" + std::to_string(refs) + " export=" + std::to_string(index) + "\n    push_s16 " +
                  std::to_string(index);
  for (int32_t i = 0; i < ints; i++) s += " load_int_local " + std::to_string(i);
  for (int32_t i = 0; i < refs; i++) s += " load_ref_local " + std::to_string(i);
  s += "\n    call_native16 " + std::to_string(kEchoBase - 1 + (ints + 1) * 16 + refs) + "\n";
  s += returnsRef ? "    load_ref_local " + std::to_string(refs - 1) + " return_ref\n" : "    return\n";
  return s;
}

// Echo exports for every export with a procedural entry, declared as the table says,
// except those given other counts in `overrides` (index -> {ints, refs}).
std::string EchoProgram(const std::map<int32_t, std::pair<int32_t, int32_t>>& overrides = {}) {
  std::string s;
  for (const Row& row : kRows) {
    if (row.callers != Callers::entry) continue;
    ArgumentCounts counts = CountArguments(row.index);
    auto it = overrides.find(row.index);
    int32_t ints = it == overrides.end() ? counts.ints : it->second.first;
    int32_t refs = it == overrides.end() ? counts.refs : it->second.second;
    s += EchoSource(row.index, ints, refs, std::string(row.result) != "none");
  }
  return s;
}

// The page engine as these tests play it: a document is a number, known to the engine
// with its wrapper (the wrapper's VM object is the document's own VM object).
std::map<_NvxDocumentLite*, NvxObjectWrapper*> gDocuments;
bool gHasThumbnail = false;

NvxObjectWrapper* TestGetWrapper(_NvxDocumentLite* document) {
  auto it = gDocuments.find(document);
  return it == gDocuments.end() ? nullptr : it->second;
}
VarkPage* TestGetPage(_NvxDocumentLite* document) { return reinterpret_cast<VarkPage*>(document); }
bool TestHasThumbnail(_NvxDocumentLite*) { return gHasThumbnail; }
void TestMagicPosition(VarkPage*, int32_t* x, int32_t* y) {
  *x = 11;
  *y = 22;
}
char gTitle[] = "Title", gBase[] = "http://base/";
const uint8_t kSecond[] = {7, 8, 9};
int TestPageInfo(VarkPage*, NvxPageInfo* info, int32_t flags) {
  EXPECT_EQ(flags, NVX_PAGE_INFO_ALL);
  info->flags = 3;
  info->width = 320;
  info->height = 480;
  info->title = gTitle;
  info->urlBase = gBase;
  info->secondText = kSecond;
  info->secondTextLength = 3;
  info->maxAge = 60;
  return NVX_OK;
}
int gFreedInfos = 0;
void TestFreePageInfo(NvxPageInfo*) { gFreedInfos++; }

const NvxPageEngineServices kTestEngine = {TestGetWrapper,    TestGetPage,  TestHasThumbnail,
                                           TestMagicPosition, TestPageInfo, TestFreePageInfo};

_NvxDocumentLite* const kPage = reinterpret_cast<_NvxDocumentLite*>(0x1000);
_NvxDocumentLite* const kPageWithoutListener = reinterpret_cast<_NvxDocumentLite*>(0x2000);
_NvxDocumentLite* const kPageWithoutVMObject = reinterpret_cast<_NvxDocumentLite*>(0x3000);

class VMEntryTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = EchoDispatch;
    NvxNativeInterface_install(&table);
    NvxPageEngineServices_install(&kTestEngine);
    gEchoes.clear();
    gNames.clear();
    gHasThumbnail = false;
    gFreedInfos = 0;
  }
  void TearDown() override {
    if (runtime_ && vm()) {
      for (dovra_handle_t* h : {&listener_, &browser_, &handler_, &headers_}) dovra_handle_unregister(vm(), h);
    }
    for (auto& [document, wrapper] : gDocuments) NvxObjectWrapper_release(wrapper);
    gDocuments.clear();
    gNames.clear();
    NvxPageEngineServices_install(nullptr);
    NativeHostTest::TearDown();
  }

  // Boots the echo program and makes the pages: kPage with a browser object whose
  // listener is "listener", kPageWithoutListener whose browser has none,
  // kPageWithoutVMObject that the program never got. "handler" is a DataHandler.
  void BootEcho(const std::map<int32_t, std::pair<int32_t, int32_t>>& overrides = {}) {
    Boot(EchoProgram(overrides));
    if (HasFatalFailure()) return;
    // Startup reported the network type; the tests look at what they cause themselves.
    sdk::RunLoop::main().runUntilIdle();
    gEchoes.clear();
    for (dovra_handle_t* h : {&listener_, &browser_, &handler_, &headers_}) {
      dovra_handle_init(h);
      dovra_handle_register(vm(), h);
    }
    ASSERT_EQ(dovra_new_object(vm(), 1, kSlotObject, &listener_.ptr), nullptr);
    ASSERT_EQ(dovra_new_object(vm(), 3, kSlotObject, &browser_.ptr), nullptr);
    dovra_set_field(vm(), browser_.ptr, 0, int32_t(listener_.ptr));
    ASSERT_EQ(dovra_new_object(vm(), 1, kSlotObject, &handler_.ptr), nullptr);
    gNames = {{"listener", &listener_}, {"handler", &handler_}, {"browser", &browser_}};
    MakeDocument(kPage, browser_.ptr);
    MakeDocument(kPageWithoutListener, 0);
    NvxObjectWrapper* none = nullptr;
    ASSERT_EQ(NvxObjectWrapper_create(&none, kPageWithoutVMObject, nullptr, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                      NVX_OBJECT_WORDS_VMNativeVARKBrowser),
              NVX_OK);
    gDocuments[kPageWithoutVMObject] = none;
  }

  // A document whose VM object holds `browser` in field 1.
  void MakeDocument(_NvxDocumentLite* document, dovra_ref_t browser) {
    NvxObjectWrapper* wrapper = nullptr;
    ASSERT_EQ(NvxObjectWrapper_create(&wrapper, document, nullptr, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                      NVX_OBJECT_WORDS_VMNativeVARKBrowser),
              NVX_OK);
    gDocuments[document] = wrapper;
    dovra_ref_t ref = 0;
    ASSERT_EQ(NvxObjectWrapper_toVM(wrapper, vm(), &ref), nullptr);
    dovra_set_field(vm(), ref, 1, int32_t(browser));
  }

  void RunQueue() { sdk::RunLoop::main().runUntilIdle(); }

  dovra_handle_t listener_{}, browser_{}, handler_{}, headers_{};
};

using Echoes = std::vector<std::string>;

TEST_F(VMEntryTest, ProceduralEntriesPassTheirArgumentsInOrderWithTheReceiverLast) {
  BootEcho();
  const int32_t blocks[] = {4, 5, 6};
  const uint8_t bytes[] = {1, 2};
  struct Case {
    const char* name;
    std::function<int()> call;
    std::string echo;
  } cases[] = {
      {"metaRefresh", [&] { return NvxVMEntry_metaRefresh(instance(), kPage, "http://x/", -1, 5, 1); },
       "0: 5 1 \"http://x/\" listener"},
      // Booleans arrive as 0 or 1 by their low byte; empty byte sequences as null.
      {"readHeader",
       [&] {
         return NvxVMEntry_readHeader(instance(), kPage, 1, 2, "ab", 1, nullptr, 0, bytes, 0, 0x100, 0x201, 9);
       },
       "1: 1 2 0 1 9 \"a\" null null listener"},
      {"contentBlocks", [&] { return NvxVMEntry_contentBlocksChanged(instance(), kPage, blocks, 3); },
       "6: i[4,5,6] listener"},
      {"no blocks", [&] { return NvxVMEntry_contentBlocksChanged(instance(), kPage, blocks, 0); }, "6: null listener"},
      {"download",
       [&] {
         return NvxVMEntry_downloadRequest(instance(), kPage, "a", -1, "b", -1, "c", -1, "d", -1, nullptr, 0,
                                           -5000000000LL, 7);
       },
       "8: 1 \"a\" \"b\" \"c\" \"d\" null L-5000000000 listener"},
      {"fontData", [&] { return NvxVMEntry_varkCalculatingFontData(instance(), 42); }, "13: 42"},
      {"payload",
       [&] { return NvxVMEntry_speedDialPushNewPayload(instance(), 1, 2, "t", -1, "u", 1, bytes, 2); },
       "19: 1 2 \"t\" \"u\" b[1,2]"},
      {"dataHandlerPayload", [&] { return NvxVMEntry_dataHandlerPayload(instance(), handler_.ptr, bytes, 2, 0, 2); },
       "27: 0 2 b[1,2] handler"},
      {"pushedSpeedDial",
       [&] { return NvxVMEntry_processPushedSpeedDial(instance(), 0x200, bytes, 1, "x", -1, nullptr, 0, 3, 4); },
       "150: 0 3 4 b[1] \"x\" null"},
      {"timer", [&] { return NvxVMEntry_timerExpired(instance()); }, "24:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEchoes.clear();
    EXPECT_EQ(c.call(), NVX_OK);
    EXPECT_EQ(gEchoes, Echoes{c.echo});
  }
}

TEST_F(VMEntryTest, ReceiversThatAreMissingOrNull) {
  BootEcho();
  // A page whose browser has no listener yet hears nothing, and that is no failure.
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), kPageWithoutListener, 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), kPageWithoutVMObject, 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), nullptr, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVMEntry_dataHandlerClosed(instance(), 0), NVX_INVALID_ARGUMENT);
  dovra_ref_t rects = 99;
  EXPECT_EQ(NvxVMEntry_getFocusedLinkRects(instance(), 0, &rects), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(rects, 0u);
  EXPECT_TRUE(gEchoes.empty());
  // The overlay's exports answer what the program returns (here the receiver itself).
  EXPECT_EQ(NvxVMEntry_getLinkCandidateRects(instance(), browser_.ptr, &rects), NVX_OK);
  EXPECT_EQ(rects, browser_.ptr);
  EXPECT_EQ(gEchoes, Echoes{"195: browser"});
}

TEST_F(VMEntryTest, AnImageThatDeclaresOtherArgumentsRunsNothing) {
  // stateChanged with an int too many, varkCalculatingFontData with one too few, closed
  // without a slot for its receiver, timerExpired with an unexpected reference.
  BootEcho({{4, {2, 1}}, {13, {0, 0}}, {28, {0, 0}}, {24, {0, 1}}});
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), kPage, 1), NVX_OVERFLOW);
  EXPECT_EQ(NvxVMEntry_varkCalculatingFontData(instance(), 1), NVX_OVERFLOW);
  EXPECT_EQ(NvxVMEntry_dataHandlerClosed(instance(), handler_.ptr), NVX_OVERFLOW);
  EXPECT_EQ(NvxVMEntry_timerExpired(instance()), NVX_OVERFLOW);
  EXPECT_TRUE(gEchoes.empty());
  // The released calls left the VM usable.
  EXPECT_EQ(NvxVMEntry_connectionError(instance(), kPage, 3), NVX_OK);
  EXPECT_EQ(gEchoes, Echoes{"11: 3 listener"});
}

TEST_F(VMEntryTest, ATextThatIsNotUTF8FailsAfterReleasingTheCall) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_dynamicContentNewCampaign(instance(), "\xC3(", 2), NVX_FAILED);
  EXPECT_EQ(NvxVMEntry_dataHandlerError(instance(), handler_.ptr, 1, "ok\xFF", -1), NVX_FAILED);
  EXPECT_TRUE(gEchoes.empty());
  EXPECT_EQ(NvxVMEntry_dynamicContentNewCampaign(instance(), "caf\xC3\xA9", -1), NVX_OK);
  EXPECT_EQ(gEchoes, Echoes{"17: \"caf\xC3\xA9\""});
}

TEST_F(VMEntryTest, AnExceptionOfTheProgramBecomesAStatus) {
  // Export 30 divides by zero (exception 22); export 21 throws a null pointer (28).
  Boot(".func e30 ints=1 export=30\n    push_1 push_0 div return\n"
       ".func e21 export=21\n    push_null throw\n");
  EXPECT_EQ(NvxVMEntry_connectionTypeChanged(instance(), 6), NVX_FAILED);
  EXPECT_EQ(NvxVMEntry_synchronizeSavedPages(instance()), NVX_INVALID_ARGUMENT);
}

TEST_F(VMEntryTest, QueuedCallsRunInALaterTurnInPostingOrder) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), kPage, 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueConnectionError(instance(), kPage, 4), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueResetClearedSpeedDials(instance(), nullptr, 0), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), kPage, 2), NVX_OK);
  EXPECT_TRUE(gEchoes.empty()) << "nothing runs inside the caller's turn";
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"4: 1 listener", "11: 4 listener", "152: null", "4: 2 listener"}));
}

TEST_F(VMEntryTest, QueuedCallsOwnCopiesOfTheirArguments) {
  BootEcho();
  char text[] = "Error";
  uint8_t bytes[] = {1, 2, 3};
  int32_t blocks[] = {7, 8};
  EXPECT_EQ(NvxVMEntry_queueDataHandlerError(instance(), handler_.ptr, -1, text, -1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueProcessPushedSpeedDialGroup(instance(), 0x100, text, 3, bytes, 3), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueContentBlocksChanged(instance(), kPage, blocks, 2), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueDownloadRequest(instance(), kPage, text, 1, nullptr, 0, "", 0, nullptr, 0, nullptr, 0,
                                            1LL << 40, 2),
            NVX_OK);
  // The caller's buffers change before the calls run.
  text[0] = 'X';
  bytes[0] = 9;
  blocks[0] = 0;
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"29: -1 \"Error\" handler", "149: 0 \"Err\" b[1,2,3]", "6: i[7,8] listener",
                             "8: 1 \"E\" null \"\" null null L1099511627776 listener"}));
}

TEST_F(VMEntryTest, QueuedFormsRefuseWhatCouldNeverRun) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), nullptr, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVMEntry_queuePushNotification(instance(), 0), NVX_INVALID_ARGUMENT);
  const uint8_t bytes[] = {1};
  EXPECT_EQ(NvxVMEntry_queueResetSpeedDialV2Usage(instance(), bytes, -1), NVX_INVALID_ARGUMENT);
  RunQueue();
  EXPECT_TRUE(gEchoes.empty());
}

TEST_F(VMEntryTest, AQueuedDocumentIsFoundAgainThroughItsVMObject) {
  BootEcho();
  // A document the program never got is queued with no VM object: it resolves to none and
  // nothing runs; a page without a listener runs nothing either.
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), kPageWithoutVMObject, 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), kPageWithoutListener, 2), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), kPage, 3), NVX_OK);
  RunQueue();
  EXPECT_EQ(gEchoes, Echoes{"4: 3 listener"});
}

TEST_F(VMEntryTest, QueuedCallsKeepTheirObjectsAliveAcrossACollection) {
  BootEcho();
  ASSERT_EQ(dovra_new_ref_array(vm(), 2, &headers_.ptr, nullptr), nullptr);
  dovra_ref_t name = 0;
  ASSERT_EQ(dovra_new_string(vm(), "Content-Type", &name), nullptr);
  dovra_ref_array_set(vm(), headers_.ptr, 0, name);
  EXPECT_EQ(NvxVMEntry_queueDataHandlerConnected(instance(), handler_.ptr, 200, "HTTP/1.1 200 OK", -1, headers_.ptr),
            NVX_OK);
  // The test lets go of the handler and the headers (an int[] and a String[] here, to be
  // told apart from whatever could take their places); only the queued record holds them.
  int32_t* marker = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 1, &handler_.ptr, &marker), nullptr);
  *marker = 42;
  EXPECT_EQ(NvxVMEntry_queueDataHandlerClosed(instance(), handler_.ptr), NVX_OK);
  dovra_handle_unregister(vm(), &handler_);
  dovra_handle_unregister(vm(), &headers_);
  handler_.ptr = headers_.ptr = 0;
  gNames = {{"listener", &listener_}};
  EXPECT_EQ(dovra_gc(vm(), 99), nullptr);
  for (int i = 0; i < 64; i++) {
    dovra_ref_t junk = 0;
    ASSERT_EQ(dovra_new_object(vm(), 3, kSlotObject, &junk), nullptr);
  }
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"26: 200 \"HTTP/1.1 200 OK\" [\"Content-Type\",null] object", "28: i[42]"}));
}

TEST_F(VMEntryTest, ARecordThatComesDueAfterShutdownIsDropped) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_queueDataHandlerError(instance(), handler_.ptr, 1, "late", -1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), kPage, 1), NVX_OK);
  for (dovra_handle_t* h : {&listener_, &browser_, &handler_, &headers_}) dovra_handle_unregister(vm(), h);
  for (auto& [document, wrapper] : gDocuments) NvxObjectWrapper_release(wrapper);
  gDocuments.clear();
  PellixRuntime::shutdown();
  RunQueue();
  EXPECT_TRUE(gEchoes.empty());
  runtime_.reset();
}

TEST_F(VMEntryTest, DataUsageIsSentAsFiveSixtyFourBitCounters) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_sendDataUsage(instance(), 1, -2, 3, 0, 5), NVX_OK);
  EXPECT_EQ(gEchoes, Echoes{"22: usage{1,0,-2,-1,3,0,0,0,5,0}"});
}

}  // namespace
