// Test support for the native interface: the rows of vm_natives.def as data, program text
// that declares the binding classes and probes a native, and a fixture that boots the real
// runtime host on a program assembled by the Dovra assembler (runtime/vm/asm) and calls its
// exports.
// Header-only; used by the tests of runtime/natives and bindings and by the benchmarks.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "runtime/natives/nvx_native_dispatch.h"
#include "runtime/vm/asm/dovra_asm.h"
#include "runtime/vm/dovra.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/device.h"

namespace nvx_test {

struct NativeRow {
  int32_t id;
  std::string cls, selector;
  bool isStatic;
  std::vector<std::string> params;
  std::string result, handler;
  int32_t fallback;
  std::string body;

  int32_t intCount() const {
    int32_t n = 0;
    for (const auto& p : params) n += p == "int" || p == "bool";
    return n;
  }
  int32_t refCount() const { return int32_t(params.size()) - intCount() + (isStatic ? 0 : 1); }
  // What the result travels as: 0 nothing, 1 an int, 2 a reference.
  int32_t resultKind() const {
    if (result == "none") return 0;
    return result == "int" || result == "bool" || result == "byte" ? 1 : 2;
  }
};

struct ClassRow {
  std::string name;
  bool isWrapper;
  int32_t slot, words;
};

inline std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; p++) {
    if (*p == ' ' || *p == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (!*p) break;
    } else {
      word += *p;
    }
  }
  return words;
}

// The table as the tests read it: straight from vm_natives.def, independent of the
// generated code.
inline const std::vector<NativeRow>& NativeRows() {
  struct Raw {
    int32_t id;
    const char *cls, *selector, *binding, *params, *result, *handler;
    int32_t fallback;
    const char* body;
  };
  static const Raw kRaw[] = {
#define DOVRA_BINDING_CLASS(name, kind, slot, words)
#define DOVRA_VM_NATIVES(first, last)
#define DOVRA_NATIVE(id, cls, selector, binding, params, result, handler, fallback, body) \
  {id, #cls, selector, #binding, params, result, #handler, fallback, #body},
#include "runtime/natives/vm_natives.def"
#undef DOVRA_BINDING_CLASS
#undef DOVRA_VM_NATIVES
#undef DOVRA_NATIVE
  };
  static const std::vector<NativeRow> rows = [] {
    std::vector<NativeRow> r;
    for (const Raw& n : kRaw)
      r.push_back({n.id, n.cls, n.selector, std::string(n.binding) == "static", SplitWords(n.params), n.result,
                   n.handler, n.fallback, n.body});
    return r;
  }();
  return rows;
}

inline const std::vector<ClassRow>& ClassRows() {
  struct Raw {
    const char *name, *kind;
    int32_t slot, words;
  };
  static const Raw kRaw[] = {
#define DOVRA_BINDING_CLASS(name, kind, slot, words) {#name, #kind, slot, words},
#define DOVRA_VM_NATIVES(first, last)
#define DOVRA_NATIVE(id, cls, selector, binding, params, result, handler, fallback, body)
#include "runtime/natives/vm_natives.def"
#undef DOVRA_BINDING_CLASS
#undef DOVRA_VM_NATIVES
#undef DOVRA_NATIVE
  };
  static const std::vector<ClassRow> rows = [] {
    std::vector<ClassRow> r;
    for (const Raw& c : kRaw) r.push_back({c.name, std::string(c.kind) == "wrapper", c.slot, c.words});
    return r;
  }();
  return rows;
}

inline const NativeRow* FindNative(int32_t id) {
  for (const NativeRow& row : NativeRows())
    if (row.id == id) return &row;
  return nullptr;
}

// The standard classes, the binding classes at their class slots (native classes, so that
// the VM objects of wrappers link to them), a class a probe throws when the stacks are not
// as before the call, the static initialiser and a main export.
inline std::string NativeProgramPrelude() {
  std::string s = ".use_standard_classes\n.class Unbalanced super=Exception\n.string SENTINEL \"sentinel\"\n";
  for (const ClassRow& c : ClassRows()) {
    if (!c.isWrapper) continue;
    s += ".class " + c.name + " super=NativeObject\n.slot " + std::to_string(c.slot) + " " + c.name + "\n";
  }
  s += ".func init export=23\n    return\n.func main export=42\n    push_1 return_int\n";
  return s;
}

// Exports that keep a VM object alive between calls of a test: 100 keeps its argument in a
// static, 101 answers the static, 102 clears it.
inline const char kKeepExports[] = R"(
.refstatic KEPT
.func keep refs=1 export=100
    load_ref_local_0 store_ref_static KEPT return
.func kept export=101
    load_ref_static KEPT return_ref
.func drop export=102
    push_null store_ref_static KEPT return
)";

// An export that calls the native of the row with zero and null arguments of its signature
// and, for an instance native, the export's one argument as the receiver. Below the
// arguments it pushes an int and a String; when the native leaves either stack otherwise
// than with exactly its result on top of them, the export throws Unbalanced. It returns
// the native's result.
inline std::string ProbeSource(const NativeRow& row, int32_t exportIndex) {
  std::string s = ".func probe" + std::to_string(-row.id) + " refs=1 export=" + std::to_string(exportIndex) + "\n";
  s += "    push_s16 7777 load_string SENTINEL\n   ";
  for (const auto& p : row.params) s += p == "int" || p == "bool" ? " push_0" : " push_null";
  if (!row.isStatic) s += " load_ref_local_0";
  s += "\n    call_native16 " + std::to_string(-row.id - 1) + "\n";
  int kind = row.resultKind();
  if (kind == 1) s += "    store_int_local_0\n";
  if (kind == 2) s += "    store_ref_local_1\n";
  std::string bad = "bad" + std::to_string(-row.id);
  s += "    load_string SENTINEL if_ref_ne16 " + bad + "\n";
  s += "    push_s16 7777 if_ne16 " + bad + "\n";
  s += kind == 1   ? "    load_int_local_0 return_int\n"
       : kind == 2 ? "    load_ref_local_1 return_ref\n"
                   : "    return\n";
  s += bad + ": new Unbalanced throw\n";
  return s;
}

// An export that passes its arguments to the native of the row and returns its result: the
// native's int and boolean arguments are the export's ints, its other arguments the
// export's references in order, followed by the receiver of an instance native.
inline std::string ForwardSource(const NativeRow& row, int32_t exportIndex) {
  std::string s = ".func forward" + std::to_string(-row.id) + " ints=" + std::to_string(row.intCount()) +
                  " refs=" + std::to_string(row.refCount()) + " export=" + std::to_string(exportIndex) + "\n   ";
  int ints = 0, refs = 0;
  for (const auto& p : row.params)
    s += p == "int" || p == "bool" ? " load_int_local " + std::to_string(ints++)
                                   : " load_ref_local " + std::to_string(refs++);
  if (!row.isStatic) s += " load_ref_local " + std::to_string(refs);
  s += "\n    call_native16 " + std::to_string(-row.id - 1) + "\n";
  int kind = row.resultKind();
  s += kind == 1 ? "    return_int\n" : kind == 2 ? "    return_ref\n" : "    return\n";
  return s;
}

// The ids that reached the runtime's dispatcher, for tests that install RecordingInvoke as
// the host's dispatch in front of it.
inline std::set<int32_t> gInvokedIds;

inline bool RecordingInvoke(dovra_callback_t* callbacks, dovra_native_id_t id) {
  gInvokedIds.insert(id);
  return NvxRuntime_invokeNative(callbacks, id);
}

// Installs RecordingInvoke in front of the runtime's dispatcher.
inline void RecordInvokes() {
  gInvokedIds.clear();
  NvxNativeInterface table = *NvxNativeInterface_get();
  table.dispatch = RecordingInvoke;
  NvxNativeInterface_install(&table);
}

// What a call of an export gave.
struct CallResult {
  int32_t exception = 0;  // the code of an exception that left the export, 0 when none
  std::string message;
  std::string exceptionClass;  // the class of a thrown object
  int32_t kind = 0;            // 0 nothing, 1 an int, 2 a reference
  int32_t value = 0;
};

// Boots the runtime host (PellixRuntime) on a program in a fresh home, with the native
// interface installed; tears everything down afterwards.
class NativeHostTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Clock::useVirtualTime();
    sdk::Keychain::resetShared();
    sdk::UserDefaults::resetStandard();
    sdk::Device::configure(sdk::DeviceConfiguration());
    sdk::Log::setSink([this](const std::string& line) { log_.push_back(line); });
    NvxNatives_install();
  }
  void TearDown() override {
    PellixRuntime::shutdown();
    runtime_.reset();
    sdk::RunLoop::main().runUntilIdle();
    NvxNativeInterface_install(nullptr);
    NvxRuntime_setApplicationDispatcher(nullptr);
    sdk::Log::setSink({});
    sdk::Device::reset();
    sdk::UserDefaults::resetStandard();
    sdk::Keychain::resetShared();
    sdk::Clock::useRealTime();
    TempHomeTest::TearDown();
  }

  // Assembles the prelude and body as the bundle's program and boots the runtime on it.
  void Boot(const std::string& body) {
    ASSERT_TRUE(DovraAsm_assemble(NativeProgramPrelude() + body, &program_)) << program_.error;
    WriteFile(bundle() + "/ui.dat", std::string(program_.image.begin(), program_.image.end()));
    const int status = PellixRuntime::setup();
    if (status != NVX_OK) {
      std::string log;
      for (const std::string& line : log_) log += line + "\n";
      FAIL() << "the runtime did not start (status " << status << "); its log:\n" << log;
    }
    runtime_ = PellixRuntime::get();
    ASSERT_NE(runtime_, nullptr);
  }

  dovra_t* vm() const { return runtime_->dovra(); }
  _NvxVMInstance* instance() const { return &runtime_->vm()->base; }

  // Calls an export with these arguments.
  CallResult Call(int32_t exportIndex, const std::vector<int32_t>& ints = {},
                  const std::vector<dovra_ref_t>& refs = {}) {
    return CallFilled(exportIndex, ints, int32_t(refs.size()), [&](dovra_ref_t* slots) {
      for (size_t i = 0; i < refs.size(); i++) slots[i] = refs[i];
    });
  }

  // Calls an export whose reference arguments `fill` makes straight into the call's slots,
  // which are roots: what it makes first stays valid while it makes the rest.
  CallResult CallFilled(int32_t exportIndex, const std::vector<int32_t>& ints, int32_t refCount,
                        const std::function<void(dovra_ref_t* slots)>& fill) {
    CallResult r;
    int32_t nInts = 0, nRefs = 0;
    int32_t* intSlots = nullptr;
    dovra_ref_t* refSlots = nullptr;
    dovra_call_t* call = nullptr;
    dovra_exception_t* e = dovra_prepare_call(vm(), exportIndex, &nInts, &nRefs, &intSlots, &refSlots, &call);
    if (!e) {
      EXPECT_EQ(nInts, int32_t(ints.size()));
      EXPECT_EQ(nRefs, refCount);
      for (int32_t i = 0; i < nInts && i < int32_t(ints.size()); i++) intSlots[i] = ints[size_t(i)];
      if (nRefs == refCount && refCount > 0) fill(refSlots);
      e = dovra_invoke_result(vm(), call, &r.kind, &r.value);
    }
    if (e) {
      r.exception = dovra_exception_code(e);
      r.message = dovra_exception_message(e) ? dovra_exception_message(e) : "";
      if (e->object) {
        int32_t cls = dovra_class_of(vm(), e->object);
        r.exceptionClass = program_.classNames.count(cls) ? program_.classNames[cls] : "?";
      }
    }
    return r;
  }

  // The text of a String, "<null>" for null.
  std::string Text(dovra_ref_t ref) {
    int32_t length = 0;
    const char* bytes = dovra_string_bytes(vm(), ref, &length);
    return ref ? std::string(bytes, size_t(length)) : "<null>";
  }

  std::shared_ptr<PellixRuntime> runtime_;
  DovraAsmOutput program_;
  std::vector<std::string> log_;
};

}  // namespace nvx_test
