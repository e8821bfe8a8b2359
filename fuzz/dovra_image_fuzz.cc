// Loads arbitrary bytes as a Dovra image and runs the static initialiser and export 42
// with a step limit; host natives answer from the fuzz input's own bytes.
#include <cstddef>
#include <cstdint>

#include "runtime/vm/dovra.h"

namespace {

// Steps (branches, calls, returns, switches, exception dispatches) each run may take.
constexpr int64_t kSteps = 20000;

bool invoke(dovra_callback_t* cb, dovra_native_id_t id) {
  dovra_t* vm = cb->instance;
  // Forged function references can name any id, INT32_MIN included.
  switch ((0u - uint32_t(id)) % 4) {
    case 0: return false;
    case 1: {
      int32_t v[2];
      dovra_native_args(vm, v, 2, nullptr, 0);
      dovra_native_return_int(vm, v[0] + v[1]);
      return true;
    }
    case 2: {
      dovra_ref_t* r;
      dovra_native_args(vm, nullptr, 0, &r, 1);
      dovra_native_return_ref(vm, r ? r[0] : 0);
      return true;
    }
    default: dovra_native_throw_code(vm, 26, "fuzz"); return true;
  }
}

void program_terminated(dovra_callback_t*, int32_t) {}
void init_properties(dovra_callback_t* cb) { dovra_set_int_static(cb->instance, 0, 7); }
void on_object_moved(dovra_callback_t*, dovra_ref_t, dovra_ref_t) {}
void on_object_destroyed(dovra_callback_t*, dovra_ref_t) {}
void log_message(dovra_callback_t*, int32_t, const char*, int32_t, const char*) {}
void log_scope(dovra_callback_t*, int32_t, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dovra_callback_t cb = {};
  cb.invoke = invoke;
  cb.program_terminated = program_terminated;
  cb.init_properties = init_properties;
  cb.on_object_moved = on_object_moved;
  cb.on_object_destroyed = on_object_destroyed;
  cb.log_message = log_message;
  cb.log_scope = log_scope;
  dovra_t* vm = nullptr;
  if (dovra_create(&vm, &cb) != DOVRA_OK) return 0;
  dovra_set_step_limit(vm, kSteps);
  if (dovra_load(vm, data, uint32_t(size)) == DOVRA_OK && !dovra_initialize(vm)) {
    dovra_set_step_limit(vm, kSteps);
    dovra_call_t* call = nullptr;
    int32_t* ints = nullptr;
    dovra_ref_t* refs = nullptr;
    int32_t ni = 0, nr = 0;
    if (!dovra_prepare_call(vm, 42, &ni, &nr, &ints, &refs, &call)) {
      for (int32_t i = 0; i < ni; i++) ints[i] = i;
      dovra_invoke(vm, call);
    }
    dovra_gc(vm, 99);
  }
  dovra_destroy(&vm);
  return 0;
}
