// Calls across the VM boundary: prepared calls from the host, the native-call protocol,
// handles, temporary roots and the static setters.
#include "runtime/core/nvx_memory.h"
#include "runtime/vm/dovra_internal.h"

namespace {

// Walks the singly linked list from callsHead, because a record holds no link to its predecessor.
// The linked flag makes this a no-op for a record that was not queued, such as initCall, or that
// has already been taken out.
void unlink_call(dovra_t* vm, dovra_call_t* call) {
  if (!call->linked) return;
  dovra_call_t* prev = nullptr;
  for (dovra_call_t* c = vm->callsHead; c; prev = c, c = c->next) {
    if (c != call) continue;
    if (prev)
      prev->next = c->next;
    else
      vm->callsHead = c->next;
    // When the last record goes, its predecessor becomes the tail. If it was the sole record, prev
    // is null and both ends become null, which is the empty state link_call tests for.
    if (vm->callsTail == c) vm->callsTail = prev;
    break;
  }
  call->next = nullptr;
  call->linked = false;
}

void link_call(dovra_t* vm, dovra_call_t* call) {
  call->next = nullptr;
  if (vm->callsTail)
    vm->callsTail->next = call;
  else
    vm->callsHead = call;
  vm->callsTail = call;
  call->linked = true;
}

// Takes a finished record out of the list and keeps the larger of it and the present spare. With a
// spare of capacity 4, a call of capacity 2 is freed, while one of capacity 6 replaces the spare.
// The record and its slot pointers must not be used afterwards.
void free_call(dovra_t* vm, dovra_call_t* call) {
  unlink_call(vm, call);
  // The initialiser's record is owned by the VM and freed in dovra_destroy, so it must not become
  // the spare.
  if (call == vm->initCall) return;
  if (vm->spareCall && vm->spareCall->slotCapacity >= call->slotCapacity) {
    NvxMemory_free(call);
    return;
  }
  NvxMemory_free(vm->spareCall);
  vm->spareCall = call;
}

// A zeroed record with room for `slots` argument slots: the spare one when it is large
// enough.
dovra_call_t* new_call(dovra_t* vm, uint32_t slots) {
  dovra_call_t* c = vm->spareCall;
  if (c && c->slotCapacity >= slots) {
    // The spare is detached before it is handed out, so two live calls cannot share one block.
    vm->spareCall = nullptr;
    // The clear below also wipes slotCapacity, so the real size of the block is carried across it.
    // Without that, a reused record would look too small to keep.
    uint32_t capacity = c->slotCapacity;
    memset(c, 0, sizeof(dovra_call_t) + capacity * sizeof(uint32_t));
    c->slotCapacity = capacity;
    return c;
  }
  c = static_cast<dovra_call_t*>(NvxMemory_calloc(1, sizeof(dovra_call_t) + slots * sizeof(uint32_t)));
  if (c) c->slotCapacity = slots;
  return c;
}

// Pushes onto the operand stacks from a native's return; a full stack turns the return
// into a pending stack overflow.
void push_int(dovra_t* vm, int32_t v) {
  if (vm->itop >= vm->istack + DOVRA_STACK_WORDS) {
    // The overflow cannot be thrown from here, since the host callback may still be on the C++
    // stack. It is recorded as pending and dv_call_native raises it later.
    dv_make_exception(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
    dovra_native_throw(vm, &vm->exception);
    return;
  }
  *vm->itop++ = v;
}

void push_ref(dovra_t* vm, dovra_ref_t v) {
  if (vm->rtop >= vm->rstack + DOVRA_STACK_WORDS) {
    dv_make_exception(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
    dovra_native_throw(vm, &vm->exception);
    return;
  }
  *vm->rtop++ = v;
}

// dv_push_native_frame stores the native's id in func, and such ids are negative.
// DOVRA_NO_FUNCTION is ruled out by name because it marks a VM that runs nothing.
bool in_native(const dovra_t* vm) { return vm->nativeDepth > 0 && vm->func < 0 && vm->func != DOVRA_NO_FUNCTION; }

// Runs a prepared call and consumes it on every path, so the caller must not release it
// afterwards. Arguments are copied to the operand stacks, a fresh window of temporary roots is
// opened, and the interpreter runs until the call ends. Stack tops, pc and root window are then
// put back, which lets a native start a nested call. A null call, or one that cannot run, yields
// no exception and kind 0.
dovra_exception_t* run_call(dovra_t* vm, dovra_call_t* call, dovra_result_t* result) {
  result->kind = 0;
  result->value = 0;
  if (!call) return nullptr;
  if (vm->terminated || !vm->loaded || call->codeOffset < 0) {
    free_call(vm, call);
    return nullptr;
  }
  // Code -1 marks a record that wraps a thrown object. Its reference is dropped here so that an
  // old exception does not stay attached while new code runs.
  if (vm->exception.code == -1) {
    vm->exception.message = nullptr;
    vm->exception.object = 0;
  }
  int32_t* savedItop = vm->itop;
  uint32_t* savedRtop = vm->rtop;
  // The test uses >=, so at least one word stays free after the arguments. With 3 words left on
  // the reference stack, a call with 2 reference arguments passes and one with 3 is refused.
  if (vm->rtop + call->refCount >= vm->rstack + DOVRA_STACK_WORDS ||
      vm->itop + call->intCount >= vm->istack + DOVRA_STACK_WORDS ||
      vm->tempTop + DOVRA_TEMP_RESERVED > DOVRA_TEMP_ROOTS) {
    free_call(vm, call);
    return dv_make_exception(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
  }
  // The initialiser's record has counts but no slot arrays, so its arguments are pushed as 0.
  for (int32_t i = 0; i < call->refCount; i++) *vm->rtop++ = call->refSlots ? call->refSlots[i] : 0;
  for (int32_t i = 0; i < call->intCount; i++) *vm->itop++ = call->intSlots ? call->intSlots[i] : 0;
  // These two values are copied out first because free_call may release the record. Freeing it
  // before the code runs also lets a nested dovra_prepare_call reuse the block.
  dovra_ref_t thisRef = call->thisRef;
  int32_t offset = call->codeOffset;
  free_call(vm, call);

  // The new window starts where the caller's ended, so the caller's roots stay untouched. From a
  // new VM, with base 0 and top DOVRA_TEMP_RESERVED, the window covers the next
  // DOVRA_TEMP_RESERVED slots.
  uint32_t savedBase = vm->tempBase, savedTop = vm->tempTop;
  vm->tempBase = vm->tempTop;
  for (uint32_t i = 0; i < DOVRA_TEMP_RESERVED; i++) vm->tempRoots[vm->tempBase + i] = 0;
  vm->tempTop = vm->tempBase + DOVRA_TEMP_RESERVED;

  const uint8_t* savedPc = vm->pc;
  vm->pc = nullptr;
  // An exception raised while the frame is being pushed comes back as a record, and the
  // interpreter is then skipped.
  dovra_exception_t* r = dv_protect(vm, [&] { dovra_push_frame(vm, thisRef, offset); });
  if (!r) r = dovra_interpret(vm, result);
  vm->pc = savedPc;
  // Anything the code left on the operand stacks is dropped; the value travels in result.
  vm->itop = savedItop;
  vm->rtop = savedRtop;

  // Clearing the slots keeps finished calls from holding on to objects through stale roots.
  for (uint32_t i = vm->tempBase; i < vm->tempTop && i < DOVRA_TEMP_ROOTS; i++) vm->tempRoots[i] = 0;
  vm->tempBase = savedBase;
  vm->tempTop = savedTop;

  // A pending object becomes the outcome if the call had no error of its own. Otherwise the first
  // error wins. Either way the field is cleared so that it cannot surface in a later call.
  if (vm->pendingException) {
    if (!r) {
      vm->exception.code = -1;
      vm->exception.message = nullptr;
      vm->exception.object = vm->pendingException;
      r = &vm->exception;
    }
    vm->pendingException = 0;
  }
  return r;
}

}  // namespace

// ---- Prepared calls ---------------------------------------------------------------------

dovra_exception_t* dovra_prepare_call(dovra_t* vm, dovra_export_index_t index, int32_t* intCount, int32_t* refCount,
                                      int32_t** intSlots, dovra_ref_t** refSlots, dovra_call_t** call) {
  // Outputs are cleared before the checks, so a failed call leaves zeros and nulls behind.
  if (intCount) *intCount = 0;
  if (refCount) *refCount = 0;
  if (intSlots) *intSlots = nullptr;
  if (refSlots) *refSlots = nullptr;
  if (call) *call = nullptr;
  DovraHeader h;
  // A negative table entry means the function has no bytecode, so it is refused like an index out
  // of range.
  if (!vm->loaded || index < 0 || uint32_t(index) >= vm->funcCount || vm->funcs[index] < 0 ||
      !dv_read_header(vm, vm->funcs[index], &h))
    return dv_make_exception(vm, DOVRA_EXC_UNKNOWN_NATIVE, "No bytecode function %d", index);
  dovra_call_t* c = new_call(vm, uint32_t(h.refArgs) + uint32_t(h.intArgs));
  if (!c) return dv_make_exception(vm, DOVRA_EXC_OUT_OF_MEMORY, nullptr);
  // Record and slots share one block, references first. With 2 reference and 3 int arguments,
  // words 0 and 1 are the references and words 2 to 4 the ints.
  uint32_t* block = reinterpret_cast<uint32_t*>(c + 1);
  c->index = index;
  c->codeOffset = vm->funcs[index];
  c->refCount = h.refArgs;
  c->intCount = h.intArgs;
  c->refSlots = block;
  c->intSlots = reinterpret_cast<int32_t*>(block + h.refArgs);
  // Linking lets dovra_destroy free calls that were prepared but not run.
  link_call(vm, c);
  if (intCount) *intCount = h.intArgs;
  if (refCount) *refCount = h.refArgs;
  if (intSlots && h.intArgs) *intSlots = c->intSlots;
  if (refSlots && h.refArgs) *refSlots = c->refSlots;
  if (call) {
    *call = c;
  } else {
    // With no place to return the call, nobody could run it, so it is released at once and the
    // caller learns the argument counts.
    free_call(vm, c);
  }
  return nullptr;
}

dovra_exception_t* dovra_invoke(dovra_t* vm, dovra_call_t* call) {
  dovra_result_t result;
  return run_call(vm, call, &result);
}

dovra_exception_t* dovra_invoke_int(dovra_t* vm, dovra_call_t* call, int32_t* out) {
  dovra_result_t result;
  dovra_exception_t* e = run_call(vm, call, &result);
  // Kind 1 is an int result and kind 2 a reference. A call that fails or returns another kind
  // gives 0, so a caller who must tell these apart needs dovra_invoke_result.
  if (out) *out = !e && result.kind == 1 ? result.value : 0;
  return e;
}

dovra_exception_t* dovra_invoke_ref(dovra_t* vm, dovra_call_t* call, dovra_ref_t* out) {
  dovra_result_t result;
  dovra_exception_t* e = run_call(vm, call, &result);
  if (out) *out = !e && result.kind == 2 ? dovra_ref_t(result.value) : 0;
  return e;
}

dovra_exception_t* dovra_invoke_result(dovra_t* vm, dovra_call_t* call, int32_t* kind, int32_t* value) {
  dovra_result_t result;
  dovra_exception_t* e = run_call(vm, call, &result);
  if (kind) *kind = e ? 0 : result.kind;
  if (value) *value = e ? 0 : result.value;
  return e;
}

// Meant for calls that will not be run; the invoke functions already consume theirs.
void dovra_release_call(dovra_t* vm, dovra_call_t* call) {
  if (call) free_call(vm, call);
}

// ---- Native frames ----------------------------------------------------------------------

void dv_push_native_frame(dovra_t* vm, int32_t id) {
  // The check comes before any change, so an overflow leaves func and nativeDepth as they were.
  if (vm->ftop >= vm->frames + DOVRA_FRAMES) dv_throw_code(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
  dovra_frame_t* f = vm->ftop++;
  f->thisRef = vm->thisRef;
  f->rbase = vm->rbase;
  f->ibase = vm->ibase;
  f->pc = vm->pc;
  f->func = vm->func;
  vm->func = id;
  vm->nativeDepth++;
}

// Undoes dv_push_native_frame. Just func is written back, because pushing did not alter the other
// saved registers. The guard makes an unmatched pop harmless to the frame stack.
void dv_pop_native_frame(dovra_t* vm) {
  if (vm->nativeDepth <= 0 || vm->ftop <= vm->frames) return;
  dovra_frame_t* f = --vm->ftop;
  vm->func = f->func;
  // The reserved slots at the start of the window survive. Those after them, including the
  // native's reference arguments, are cleared, so pointers to them are stale once the native has
  // returned.
  uint32_t first = vm->tempBase + DOVRA_TEMP_RESERVED;
  for (uint32_t i = first; i < vm->tempTop && i < DOVRA_TEMP_ROOTS; i++) vm->tempRoots[i] = 0;
  if (vm->tempTop > first) vm->tempTop = first;
  vm->nativeDepth--;
}

// Runs one native, trying the built-ins first and then the host callback. The native reports its
// outcome through the dovra_native_ functions, which pop the frame and push a value or record an
// exception. A recorded exception is raised here, after the callback has ended.
void dv_call_native(dovra_t* vm, int32_t id) {
  dv_push_native_frame(vm, id);
  // Tells whether the native popped its own frame. If depth is 1 and a return function ran,
  // nativeDepth is 0 and nothing is left to pop; if none ran, it is still 1 and the frame is
  // popped here.
  int32_t depth = vm->nativeDepth;
  vm->pendingNativeSet = false;
  // A built-in leaves a pending exception only when its result found the stack full.
  if (dv_may_be_builtin(id) && dovra_call_builtin(vm, id)) {
    if (vm->nativeDepth >= depth) dv_pop_native_frame(vm);
  } else {
    bool known;
    try {
      known = vm->callbacks->invoke(vm->callbacks, id);
    } catch (...) {
      // A host exception stops here; the call fails like an unknown native.
      known = false;
    }
    if (vm->nativeDepth >= depth) dv_pop_native_frame(vm);
    if (vm->terminated) {
      dv_pop_to_bottom(vm);
      vm->pendingNativeSet = false;
      return;
    }
    // An unknown native takes precedence over whatever the callback recorded, so the pending
    // record is discarded first.
    if (!known) {
      vm->pendingNativeSet = false;
      dv_throw_code(vm, DOVRA_EXC_UNKNOWN_NATIVE, nullptr);
    }
  }
  if (vm->pendingNativeSet) {
    vm->pendingNativeSet = false;
    dovra_exception_t* p = &vm->pendingNative;
    // A negative code with an object wraps a thrown object. Without one it ends the program: the
    // VM is terminated and dv_throw_code leaves the function by throwing.
    if (p->code < 0 && !p->object) {
      dv_terminate(vm, p->code);
      p->message = nullptr;
      dv_throw_code(vm, p->code, nullptr);
    }
    // The pending record is moved into vm->exception, message text included, so that the next
    // native can reuse pendingNative without changing the exception in flight.
    vm->exception.code = p->code;
    vm->exception.object = p->object;
    if (p->message) {
      memcpy(vm->messageBuffer, vm->pendingMessage, sizeof(vm->messageBuffer));
      vm->exception.message = vm->messageBuffer;
    } else {
      vm->exception.message = nullptr;
    }
    p->object = 0;
    p->message = nullptr;
    dovra_throw(vm, &vm->exception);
  }
}

// ---- The native-call protocol --------------------------------------------------------------

void dovra_native_args(dovra_t* vm, int32_t* ints, int32_t intCount, dovra_ref_t** refs, int32_t refCount) {
  // Pops the int arguments in the order they were pushed and fills missing ones with leading
  // zeros. With intCount 3 and just 7 and 9 on the stack, ints becomes 0, 7, 9 and itop drops by
  // 2.
  if (intCount > 0) {
    int32_t have = int32_t(vm->itop - vm->istack);
    int32_t take = intCount < have ? intCount : have;
    int32_t missing = intCount - take;
    for (int32_t i = 0; i < missing; i++) ints[i] = 0;
    for (int32_t i = 0; i < take; i++) ints[missing + i] = vm->itop[i - take];
    vm->itop -= take;
  }
  if (refs) *refs = nullptr;
  if (refCount > 0) {
    int32_t have = int32_t(vm->rtop - vm->rstack);
    int32_t take = refCount < have ? refCount : have;
    int32_t missing = refCount - take;
    // References are moved into temporary roots, where they stay until the native frame is popped.
    // If there is no room, the arguments are still popped but *refs stays null.
    if (vm->tempTop + uint32_t(refCount) <= DOVRA_TEMP_ROOTS) {
      dovra_ref_t* slots = vm->tempRoots + vm->tempTop;
      for (int32_t i = 0; i < missing; i++) slots[i] = 0;
      for (int32_t i = 0; i < take; i++) slots[missing + i] = vm->rtop[i - take];
      vm->tempTop += uint32_t(refCount);
      if (refs) *refs = slots;
    }
    vm->rtop -= take;
  }
}

void dovra_native_return_void(dovra_t* vm) {
  if (in_native(vm)) dv_pop_native_frame(vm);
}

void dovra_native_return_int(dovra_t* vm, int32_t value) {
  if (!in_native(vm)) return;
  // The frame goes first, so that the value lands on the operand stack as the caller's and an
  // overflow is recorded against the caller.
  dv_pop_native_frame(vm);
  push_int(vm, value);
}

void dovra_native_return_ref(dovra_t* vm, dovra_ref_t value) {
  if (!in_native(vm)) return;
  dv_pop_native_frame(vm);
  push_ref(vm, value);
}

void dovra_native_return_string(dovra_t* vm, const char* text) {
  dovra_ref_t str = 0;
  // The string is made while the native frame is still in place. A failure turns the return into a
  // pending exception, which also pops the frame.
  dovra_exception_t* e = dovra_new_string(vm, text, &str);
  if (e) {
    dovra_native_throw(vm, e);
    return;
  }
  dovra_native_return_ref(vm, str);
}

void dovra_native_return_long(dovra_t* vm, int32_t low, int32_t high) {
  dovra_ref_t l = 0;
  dovra_exception_t* e = dovra_new_long(vm, low, high, &l);
  if (e) {
    dovra_native_throw(vm, e);
    return;
  }
  dovra_native_return_ref(vm, l);
}

// Records an exception for dv_call_native to raise, instead of throwing through the host's
// callback. A null record counts as an unknown native.
int32_t dovra_native_throw(dovra_t* vm, dovra_exception_t* record) {
  if (in_native(vm)) dv_pop_native_frame(vm);
  vm->pendingNative.code = record ? record->code : DOVRA_EXC_UNKNOWN_NATIVE;
  vm->pendingNative.object = record ? record->object : 0;
  vm->pendingNative.message = nullptr;
  if (record && record->message) {
    // The text goes through a local buffer because record->message may already point into
    // pendingMessage, and strncpy must not copy between overlapping ranges. Longer messages are
    // cut to fit.
    char text[DOVRA_MESSAGE_BUFFER];
    strncpy(text, record->message, sizeof(text) - 1);
    text[sizeof(text) - 1] = 0;
    memcpy(vm->pendingMessage, text, sizeof(text));
    vm->pendingNative.message = vm->pendingMessage;
  }
  vm->pendingNativeSet = true;
  // The exception has moved to pendingNative, so the source record, often vm->exception itself, is
  // emptied and no longer holds the object.
  if (record) {
    record->code = -1;
    record->message = nullptr;
    record->object = 0;
  }
  return -1;
}

int32_t dovra_native_throw_code(dovra_t* vm, int32_t code, const char* message) {
  dovra_exception_t record = {code, message, 0};
  return dovra_native_throw(vm, &record);
}

// Hands out the next free slot, or null when the table is full. The slot belongs to the current
// window and is cleared when the native frame or the call ends.
dovra_ref_t* dovra_temp_root(dovra_t* vm) {
  if (vm->tempTop >= DOVRA_TEMP_ROOTS) return nullptr;
  dovra_ref_t* slot = &vm->tempRoots[vm->tempTop++];
  *slot = 0;
  return slot;
}

char* dv_text_buffer(dovra_t* vm, uint32_t capacity) {
  if (vm->textCapacity < capacity) {
    char* grown = static_cast<char*>(NvxMemory_realloc(vm->text, capacity));
    // If growing fails, the old buffer and its capacity remain valid. After a successful growth,
    // pointers from earlier calls may be stale.
    if (!grown) return nullptr;
    vm->text = grown;
    vm->textCapacity = capacity;
  }
  vm->text[0] = 0;
  return vm->text;
}

// ---- Handles ----------------------------------------------------------------------------------

void dovra_handle_init(dovra_handle_t* handle) {
  // A null next means "not linked"; register and unregister both rely on it, so a handle must be
  // initialised before its first use.
  handle->next = handle->prev = nullptr;
  handle->ptr = 0;
}

void dovra_handle_register(dovra_t* vm, dovra_handle_t* handle) {
  if (handle->next) return;  // already linked
  // The list is a ring through vm->handles, so inserting at the front needs no special case for an
  // empty list. The old first handle must be read before vm->handles.next is overwritten.
  handle->prev = &vm->handles;
  handle->next = vm->handles.next;
  vm->handles.next->prev = handle;
  vm->handles.next = handle;
}

void dovra_handle_unregister(dovra_t* vm, dovra_handle_t* handle) {
  (void)vm;
  if (!handle->next || !handle->prev) return;
  handle->prev->next = handle->next;
  handle->next->prev = handle->prev;
  // Resetting the links makes a second unregister a no-op. It also clears ptr, so the handle no
  // longer refers to its object.
  dovra_handle_init(handle);
}

// ---- Statics ----------------------------------------------------------------------------------

void dovra_set_static(dovra_t* vm, int32_t index, int32_t value) {
  // The index counts from R. The sum is taken in 64 bits so that it cannot wrap into the valid
  // range; a store outside the statics is ignored.
  int64_t i = int64_t(vm->R) + index;
  if (dv_static_ok(vm, i)) vm->statics[i] = uint32_t(value);
}

int32_t dovra_set_int_static(dovra_t* vm, int32_t index, int32_t value) {
  dovra_set_static(vm, index, value);
  // Returns the absolute index, even if the store was skipped as out of range.
  return vm->R + index;
}

int32_t dovra_get_int_static(dovra_t* vm, int32_t index) {
  int64_t i = int64_t(vm->R) + index;
  return dv_static_ok(vm, i) ? int32_t(vm->statics[i]) : 0;
}
