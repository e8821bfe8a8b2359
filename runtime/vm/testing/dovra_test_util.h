// Test support: assembles a program, runs it in a VM with a small host, and renders
// results and stack contents as text so that table rows can state what they expect.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/vm/asm/dovra_asm.h"
#include "runtime/vm/dovra.h"
#include "runtime/vm/dovra_image_format.h"
#include "runtime/vm/dovra_internal.h"

// Host natives every test program may call (id = -(n+1) for call_native8 n):
//   -1 CAPTURE: records the caller's operand stacks (above its locals), returns nothing
//   -2 (ints a, b) -> a*10+b
//   -3 (receiver o) -> o.word[2] as an int
//   -4 native constructor (int v; receiver o): o.word[1] = v
//   -5 throws 26 "bad"
//   -6 (receiver o) -> o (identity)
// Any other id is unknown to the host.
inline const char kTestPrelude[] =
    ".use_standard_classes\n"
    ".equ CAPTURE 0\n"
    ".string A \"a\"\n.string B \"b\"\n.string C \"c\"\n"
    ".func init export=23\n    return\n"
    ".func main export=42 ilocals=2 rlocals=2\n";

class TestVm {
 public:
  TestVm() {
    callbacks_.context = this;
    callbacks_.invoke = &TestVm::Invoke;
    callbacks_.program_terminated = [](dovra_callback_t* cb, int32_t code) {
      self(cb)->terminatedCodes.push_back(code);
    };
    callbacks_.init_properties = [](dovra_callback_t*) {};
    callbacks_.on_object_moved = [](dovra_callback_t* cb, dovra_ref_t from, dovra_ref_t to) {
      self(cb)->moved.push_back({from, to});
      self(cb)->movedData.push_back(dovra_native_object_data(cb->instance, from));
    };
    callbacks_.on_object_destroyed = [](dovra_callback_t* cb, dovra_ref_t ref) {
      self(cb)->destroyed.push_back(ref);
      self(cb)->destroyedData.push_back(dovra_native_object_data(cb->instance, ref));
    };
    callbacks_.log_message = [](dovra_callback_t* cb, int32_t catLen, const char* cat, int32_t len, const char* text) {
      self(cb)->logs.push_back(std::string(cat, size_t(catLen)) + "|" + std::string(text, size_t(len)));
    };
    callbacks_.log_scope = [](dovra_callback_t*, int32_t, const char*) {};
  }
  ~TestVm() { dovra_destroy(&vm); }
  TestVm(const TestVm&) = delete;
  TestVm& operator=(const TestVm&) = delete;

  // Assembles prelude + body, creates, loads and initialises. Failures are test failures.
  bool Load(const std::string& body, bool prelude = true) {
    std::string text = prelude ? std::string(kTestPrelude) + body + "\n" : body;
    if (!DovraAsm_assemble(text, &asm_)) {
      ADD_FAILURE() << "assembly failed: " << asm_.error << "\n" << body;
      return false;
    }
    if (dovra_create(&vm, &callbacks_) != DOVRA_OK) return false;
    int status = dovra_load(vm, asm_.image.data(), uint32_t(asm_.image.size()));
    if (status != DOVRA_OK) {
      ADD_FAILURE() << "load failed: " << status;
      return false;
    }
    dovra_exception_t* e = dovra_initialize(vm);
    if (e) {
      ADD_FAILURE() << "initialiser failed: " << e->code;
      return false;
    }
    return true;
  }

  // Runs an export with no arguments: the captured stacks when CAPTURE ran, else the
  // result ("int 5", "null", "string \"x\"", "<Class>", "none"), or "exception: ..." /
  // "terminated: ...".
  std::string Run(int32_t exportIndex = dovra_format::kMainExport) {
    captured.clear();
    dovra_call_t* call = nullptr;
    dovra_exception_t* e = dovra_prepare_call(vm, exportIndex, nullptr, nullptr, nullptr, nullptr, &call);
    if (e) return "exception: " + std::to_string(e->code) + " " + (e->message ? e->message : "");
    int32_t kind = 0, value = 0;
    e = dovra_invoke_result(vm, call, &kind, &value);
    if (e) {
      std::string what = e->code < 0 && !e->object ? "terminated: " : "exception: ";
      std::string text = what + std::to_string(e->code);
      if (e->message) text += std::string(" ") + e->message;
      if (e->object) text += " " + Render(e->object);
      return text;
    }
    if (!captured.empty()) return captured;
    if (kind == 1) return "int " + std::to_string(value);
    if (kind == 2) return Render(dovra_ref_t(value));
    return "none";
  }

  std::string Render(dovra_ref_t ref) {
    if (!ref) return "null";
    int32_t cls = dovra_class_of(vm, ref);
    if (cls == dovra_class_at(vm, dovra_format::kSlotString)) {
      int32_t n;
      const char* b = dovra_string_bytes(vm, ref, &n);
      return "\"" + std::string(b, size_t(n)) + "\"";
    }
    if (cls == dovra_class_at(vm, dovra_format::kSlotInteger))
      return "Integer(" + std::to_string(dovra_get_field(vm, ref, 1)) + ")";
    if (cls == dovra_class_at(vm, dovra_format::kSlotIntArray) ||
        cls == dovra_class_at(vm, dovra_format::kSlotRefArray) ||
        cls == dovra_class_at(vm, dovra_format::kSlotByteArray)) {
      bool ints = cls == dovra_class_at(vm, dovra_format::kSlotIntArray);
      bool bytes = cls == dovra_class_at(vm, dovra_format::kSlotByteArray);
      std::string s = ints ? "int[" : bytes ? "byte[" : "Object[";
      int32_t n = dovra_get_field(vm, ref, 0);
      for (int32_t i = 0; i < n; i++) {
        if (i) s += ",";
        if (ints)
          s += std::to_string(*dovra_int_array_data(vm, ref, i));
        else if (bytes)
          s += std::to_string(*dovra_byte_array_data(vm, ref, i));
        else
          s += Render(dovra_ref_array_get(vm, ref, i));
      }
      return s + "]";
    }
    std::string name = asm_.classNames.count(cls) ? asm_.classNames[cls] : "class" + std::to_string(cls);
    int32_t throwable = int32_t(asm_.symbols["Throwable"]);
    if (dv_is_subclass(vm, cls, throwable)) {
      dovra_ref_t message = dovra_ref_t(dovra_get_field(vm, ref, 0));
      if (message) return "<" + name + ":" + Render(message) + ">";
    }
    return "<" + name + ">";
  }

  int64_t Symbol(const std::string& name) { return asm_.symbols.at(name); }

  dovra_t* vm = nullptr;
  std::string captured;
  std::vector<int32_t> terminatedCodes;
  std::vector<std::pair<dovra_ref_t, dovra_ref_t>> moved;
  std::vector<dovra_ref_t> destroyed;
  // The native pointer of each moved / destroyed object, read inside the callback.
  std::vector<void*> movedData, destroyedData;
  std::vector<std::string> logs;
  // Extra host natives for a test; answered before the standard ones.
  std::function<bool(dovra_t*, int32_t)> native;

 private:
  static TestVm* self(dovra_callback_t* cb) { return static_cast<TestVm*>(cb->context); }

  static bool Invoke(dovra_callback_t* cb, dovra_native_id_t id) {
    TestVm* t = self(cb);
    dovra_t* vm = cb->instance;
    if (t->native && t->native(vm, id)) return true;
    switch (id) {
      case -1: {
        // The caller's operand values live above its locals.
        dovra_frame_t* caller = vm->ftop - 1;
        DovraHeader h;
        dv_read_header(vm, caller->func, &h);
        std::string s = "I:";
        for (int32_t* p = vm->ibase + h.intLocals; p < vm->itop; p++) s += " " + std::to_string(*p);
        s += " | R:";
        for (uint32_t* p = vm->rbase + h.refLocals; p < vm->rtop; p++) s += " " + t->Render(*p);
        t->captured = s;
        dovra_native_return_void(vm);
        return true;
      }
      case -2: {
        int32_t a[2];
        dovra_native_args(vm, a, 2, nullptr, 0);
        dovra_native_return_int(vm, a[0] * 10 + a[1]);
        return true;
      }
      case -3: {
        dovra_ref_t* r;
        dovra_native_args(vm, nullptr, 0, &r, 1);
        dovra_native_return_int(vm, dovra_get_field(vm, r[0], 2));
        return true;
      }
      case -4: {
        int32_t v;
        dovra_ref_t* r;
        dovra_native_args(vm, &v, 1, &r, 1);
        dovra_set_field(vm, r[0], 1, v);
        dovra_native_return_void(vm);
        return true;
      }
      case -5: dovra_native_throw_code(vm, 26, "bad"); return true;
      case -6: {
        dovra_ref_t* r;
        dovra_native_args(vm, nullptr, 0, &r, 1);
        dovra_native_return_ref(vm, r[0]);
        return true;
      }
    }
    return false;
  }

  dovra_callback_t callbacks_ = {};
  DovraAsmOutput asm_;
};

struct SnippetCase {
  const char* name;
  const char* body;
  const char* expected;
};

inline void PrintTo(const SnippetCase& c, std::ostream* os) { *os << c.name; }
