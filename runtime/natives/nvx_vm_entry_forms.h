// How the runtime's procedural entries (nvx_vm_entry.h) reach the program: their
// arguments, typed by kind, and the forms of call an entry takes by its receiver, at once
// or queued. The entries themselves are generated from the export table
// (vm_exports.def, by gen_vm_entry.py) as one call of a form each; only they and
// nvx_vm_entry.cc include this header.
//
// Each form checks at compile time that the entry's arguments take exactly the slots of
// its export's row: a row and an entry that disagree do not build.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_call.h"
#include "runtime/natives/vm_exports.h"
#include "runtime/vm/dovra.h"

namespace nvx_vm_entry_forms {

// ---- Arguments, typed by kind ------------------------------------------------------------

struct Int {
  int32_t value;
};
struct Bool {
  int32_t value;
};
struct Text {
  const char* bytes;
  int32_t length;
};
struct Bytes {
  const uint8_t* bytes;
  int32_t count;
};
struct Ints {
  const int32_t* ints;
  int32_t count;
};
struct Long {
  int64_t value;
};
struct Ref {
  dovra_ref_t ref;
};

inline NvxVMArg Arg(Int a) { return NvxVMArg_int(a.value); }
inline NvxVMArg Arg(Bool a) { return NvxVMArg_bool(a.value); }
inline NvxVMArg Arg(Text a) { return NvxVMArg_text(a.bytes, a.length); }
inline NvxVMArg Arg(Bytes a) { return NvxVMArg_bytes(a.bytes, a.count); }
inline NvxVMArg Arg(Ints a) { return NvxVMArg_ints(a.ints, a.count); }
inline NvxVMArg Arg(Long a) { return NvxVMArg_long(a.value); }
inline NvxVMArg Arg(Ref a) { return NvxVMArg_ref(a.ref); }

template <class T>
constexpr int32_t kIntSlots = std::is_same_v<T, Int> || std::is_same_v<T, Bool> ? 1 : 0;

// Bit i set when the i-th int-slot argument is a Bool.
template <class... Args>
constexpr uint32_t BoolSlots() {
  uint32_t bits = 0;
  int32_t slot = 0;
  ((std::is_same_v<Args, Bool> ? (bits |= 1u << slot++) : (slot += kIntSlots<Args>)), ...);
  return bits;
}

// Whether the entry's arguments (and receiver) take exactly the slots of its export's row,
// and the row says the runtime calls it through an entry.
template <int32_t Export, class... Args>
constexpr bool MatchesTable(bool receiver) {
  constexpr vm_export::ArgumentCounts counts = vm_export::CountArguments(Export);
  constexpr int32_t ints = (0 + ... + kIntSlots<Args>);
  constexpr int32_t refs = int32_t(sizeof...(Args)) - ints;
  return vm_export::kRows[Export].callers == vm_export::Callers::entry && counts.ints == ints &&
         counts.refs == refs + (receiver ? 1 : 0) && counts.receiver == receiver &&
         counts.bools == BoolSlots<Args...>();
}

// The most arguments a queued entry takes (readHeader's eight).
constexpr int32_t kMaxQueuedArgs = 8;

// ---- The calls behind the forms (nvx_vm_entry.cc) ------------------------------------------

// browser: the page's browser object, 0 for a page without one; the call goes to its
// listener.
int CallBrowser(_NvxVMInstance* instance, int32_t exportIndex, dovra_ref_t browser, const NvxVMArg* args,
                int32_t count);
// 4 for a zero receiver.
int CallWithReceiver(_NvxVMInstance* instance, int32_t exportIndex, dovra_ref_t receiver, const NvxVMArg* args,
                     int32_t count, NvxVMResultKind resultKind, int32_t* result);

enum class Target : uint8_t { none, page, handler };

// Copies the arguments into a new record, holds the target and the reference arguments,
// and posts the record.
int Queue(_NvxVMInstance* instance, int32_t exportIndex, Target target, dovra_ref_t targetRef, const NvxVMArg* args,
          int32_t count);

// ---- The forms ---------------------------------------------------------------------------

// To the listener of the page's browser object.
template <int32_t Export, class... Args>
int Page(_NvxVMInstance* instance, NvxObjectWrapper* browser, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true));
  if (!browser) return NVX_INVALID_ARGUMENT;
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return CallBrowser(instance, Export, NvxObjectWrapper_getHandle(browser), list, int32_t(sizeof...(Args)));
}

// To a program object (a handler).
template <int32_t Export, class... Args>
int Handler(_NvxVMInstance* instance, dovra_ref_t handler, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true));
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return CallWithReceiver(instance, Export, handler, list, int32_t(sizeof...(Args)), NVX_VM_RESULT_NONE, nullptr);
}

// Without a receiver.
template <int32_t Export, class... Args>
int Plain(_NvxVMInstance* instance, Args... args) {
  static_assert(MatchesTable<Export, Args...>(false));
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return NvxVMCall_run(instance, Export, nullptr, list, int32_t(sizeof...(Args)), NVX_VM_RESULT_NONE, nullptr);
}

// To a program object, answering the object the program returns in *out (0 when the call
// fails).
template <int32_t Export, class... Args>
int ReceiverRef(_NvxVMInstance* instance, dovra_ref_t receiver, dovra_ref_t* out, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true));
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  int32_t result = 0;
  int status = CallWithReceiver(instance, Export, receiver, list, int32_t(sizeof...(Args)), NVX_VM_RESULT_REF, &result);
  if (out) *out = dovra_ref_t(result);
  return status;
}

template <int32_t Export, class... Args>
int QueuePage(_NvxVMInstance* instance, NvxObjectWrapper* browser, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true) && sizeof...(Args) <= kMaxQueuedArgs);
  if (!browser) return NVX_INVALID_ARGUMENT;
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return Queue(instance, Export, Target::page, NvxObjectWrapper_getHandle(browser), list, int32_t(sizeof...(Args)));
}

template <int32_t Export, class... Args>
int QueueHandler(_NvxVMInstance* instance, dovra_ref_t handler, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true) && sizeof...(Args) <= kMaxQueuedArgs);
  if (!handler) return NVX_INVALID_ARGUMENT;
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return Queue(instance, Export, Target::handler, handler, list, int32_t(sizeof...(Args)));
}

template <int32_t Export, class... Args>
int QueuePlain(_NvxVMInstance* instance, Args... args) {
  static_assert(MatchesTable<Export, Args...>(false) && sizeof...(Args) <= kMaxQueuedArgs);
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return Queue(instance, Export, Target::none, 0, list, int32_t(sizeof...(Args)));
}

}  // namespace nvx_vm_entry_forms
