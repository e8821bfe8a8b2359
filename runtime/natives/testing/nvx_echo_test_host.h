// Test support for calls into the program: a program whose exports echo their arguments
// back through a test native, and pages as the page client hands them over, on the real
// VM and host. Header-only; used by the tests of the VM instance, its calls and the page
// client's events.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/testing/nvx_native_test_host.h"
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

// Pages as the runtime's calls take them: a page is its browser handle, a wrapper whose VM
// object is the page's browser object. What the wrapper holds (the page's document engine)
// is no part of these calls: a record of its own stands for it.
inline int gPageRecords[3];
inline void* const kPage = &gPageRecords[0];
inline void* const kPageWithoutListener = &gPageRecords[1];
inline void* const kPageWithoutVMObject = &gPageRecords[2];
inline std::map<void*, NvxObjectWrapper*> gPages;

// The browser handle of a page; null for a page that was never made.
inline NvxObjectWrapper* Page(void* page) {
  auto it = gPages.find(page);
  return it == gPages.end() ? nullptr : it->second;
}

class EchoHostTest : public NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = EchoDispatch;
    NvxNativeInterface_install(&table);
    gEchoes.clear();
    gNames.clear();
  }
  void TearDown() override {
    if (runtime_ && vm()) {
      for (dovra_handle_t* h : {&listener_, &browser_, &handler_, &headers_}) dovra_handle_unregister(vm(), h);
    }
    for (auto& [page, wrapper] : gPages) NvxObjectWrapper_release(wrapper);
    gPages.clear();
    gNames.clear();
    NativeHostTest::TearDown();
  }

  // Boots the echo program and makes the pages: kPage with a browser object whose
  // listener is "listener", kPageWithoutListener whose browser has none,
  // kPageWithoutVMObject that the program never got (Page() gives their handles). "handler" is a DataHandler. `more`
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
    MakePage(kPage, browser_.ptr);
    MakePage(kPageWithoutListener, 0);
    NvxObjectWrapper* none = nullptr;
    ASSERT_EQ(NvxObjectWrapper_create(&none, kPageWithoutVMObject, nullptr, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                      NVX_OBJECT_WORDS_VMNativeVARKBrowser),
              NVX_OK);
    gPages[kPageWithoutVMObject] = none;
  }

  // A page of the record whose browser object holds `browser` in field 1 (the object whose
  // field 0 is the listener).
  void MakePage(void* record, dovra_ref_t browser) {
    NvxObjectWrapper* wrapper = nullptr;
    ASSERT_EQ(NvxObjectWrapper_create(&wrapper, record, nullptr, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                      NVX_OBJECT_WORDS_VMNativeVARKBrowser),
              NVX_OK);
    gPages[record] = wrapper;
    dovra_ref_t ref = 0;
    ASSERT_EQ(NvxObjectWrapper_toVM(wrapper, vm(), &ref), nullptr);
    dovra_set_field(vm(), ref, 1, int32_t(browser));
  }

  void RunQueue() { sdk::RunLoop::main().runUntilIdle(); }

  dovra_handle_t listener_{}, browser_{}, handler_{}, headers_{};
};

using Echoes = std::vector<std::string>;

}  // namespace nvx_test
