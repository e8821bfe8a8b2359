// Test support for calls into the program: a program whose exports echo their arguments
// back through a test native, and pages as the page engine would hand them over, on the
// real VM and host. Header-only; used by the tests of the VM instance and its calls.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_test_host.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/vm_exports.h"
#include "runtime/vm/dovra_image_format.h"

namespace nvx_test {

// Echo natives: id -(kEchoBase + ints * 16 + refs) pops that many ints (the export's index
// first, then its int arguments) and references, and records them as one line.
constexpr int32_t kEchoBase = 1000;
constexpr dovra_class_slot_t kSlotObject = 0;

inline std::vector<std::string> gEchoes;
// Named objects of a test, read from their handles when an echo is written (objects move).
inline std::vector<std::pair<std::string, const dovra_handle_t*>> gNames;

inline std::string Describe(dovra_t* vm, dovra_ref_t ref) {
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

inline bool EchoDispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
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
inline std::string EchoSource(int32_t index, int32_t ints, int32_t refs, bool returnsRef = false) {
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
inline std::string EchoProgram(const std::map<int32_t, std::pair<int32_t, int32_t>>& overrides = {}) {
  std::string s;
  for (const vm_export::Row& row : vm_export::kRows) {
    if (row.callers != vm_export::Callers::entry) continue;
    vm_export::ArgumentCounts counts = vm_export::CountArguments(row.index);
    auto it = overrides.find(row.index);
    int32_t ints = it == overrides.end() ? counts.ints : it->second.first;
    int32_t refs = it == overrides.end() ? counts.refs : it->second.second;
    s += EchoSource(row.index, ints, refs, std::string(row.result) != "none");
  }
  return s;
}

// The page engine as these tests play it: a document is a number, known to the engine
// with its wrapper (the wrapper's VM object is the document's own VM object).
inline std::map<_NvxDocumentLite*, NvxObjectWrapper*> gDocuments;
inline bool gHasThumbnail = false;
inline bool gHasPage = true;

inline NvxObjectWrapper* TestGetWrapper(_NvxDocumentLite* document) {
  auto it = gDocuments.find(document);
  return it == gDocuments.end() ? nullptr : it->second;
}
inline VarkPage* TestGetPage(_NvxDocumentLite* document) {
  return gHasPage ? reinterpret_cast<VarkPage*>(document) : nullptr;
}
inline bool TestHasThumbnail(_NvxDocumentLite*) { return gHasThumbnail; }
inline void TestMagicPosition(VarkPage*, int32_t* x, int32_t* y) {
  *x = 11;
  *y = 22;
}
inline char gTitle[] = "Title";
inline char gBase[] = "http://base/";
inline const uint8_t kSecond[] = {7, 8, 9};
inline int TestPageInfo(VarkPage*, NvxPageInfo* info, int32_t flags) {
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
inline int gFreedInfos = 0;
inline void TestFreePageInfo(NvxPageInfo*) { gFreedInfos++; }

// These pages hold no Vark document to save.
inline int TestSaveDocument(_NvxDocumentLite*, const char*) { return NVX_FAILED; }
inline int32_t TestDocumentVersion(_NvxDocumentLite*) { return 0; }
inline int TestSetRequestParameter(_NvxDocumentLite*, int32_t, const uint8_t*, uint32_t) { return NVX_OK; }

// The stand-in table (every slot safe to call) with these test pages' answers.
inline NvxPageEngineServices TestEngine() {
  NvxPageEngineServices_install(nullptr);
  NvxPageEngineServices t = *NvxPageEngineServices_get();
  t.getWrapper = TestGetWrapper;
  t.getPage = TestGetPage;
  t.hasThumbnail = TestHasThumbnail;
  t.getMagicPosition = TestMagicPosition;
  t.getPageInfo = TestPageInfo;
  t.freePageInfo = TestFreePageInfo;
  t.saveDocument = TestSaveDocument;
  t.getDocumentVersion = TestDocumentVersion;
  t.setRequestParameter = TestSetRequestParameter;
  return t;
}

inline _NvxDocumentLite* const kPage = reinterpret_cast<_NvxDocumentLite*>(0x1000);
inline _NvxDocumentLite* const kPageWithoutListener = reinterpret_cast<_NvxDocumentLite*>(0x2000);
inline _NvxDocumentLite* const kPageWithoutVMObject = reinterpret_cast<_NvxDocumentLite*>(0x3000);

class EchoHostTest : public NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = EchoDispatch;
    NvxNativeInterface_install(&table);
    NvxPageEngineServices engine = TestEngine();
    NvxPageEngineServices_install(&engine);
    gEchoes.clear();
    gNames.clear();
    gHasThumbnail = false;
    gHasPage = true;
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
  // kPageWithoutVMObject that the program never got. "handler" is a DataHandler. `more`
  // is added to the program's source.
  void BootEcho(const std::map<int32_t, std::pair<int32_t, int32_t>>& overrides = {}, const std::string& more = "") {
    Boot(EchoProgram(overrides) + more);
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

}  // namespace nvx_test
