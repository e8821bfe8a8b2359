// The Dovra VM's private parts: the context record, object and block layouts, the
// allocator and collector entry points, and the error path. Only runtime/vm and its
// tests include this header.
//
// Error path. Inside the VM an error is raised with dovra_throw, which throws the empty
// C++ type DovraThrow after storing the record in the context. We chose a C++ exception
// over setjmp/longjmp because the VM's own C++ code (and the host's) may hold objects
// with destructors on the way; a longjmp would skip them silently. The happy path costs
// nothing, and raising is rare. DovraThrow never leaves the VM: every public function
// that can fail catches it (dv_protect) and returns the record, the interpreter catches
// it around its loop, and calls into host callbacks are fenced so that neither our
// exception leaves through host frames nor a host exception enters ours.
//
// Malformed programs. The image's bytecode is not verified as a whole, so the
// interpreter guards every memory access that bytecode steers: operand-stack bounds,
// locals, statics indexes, code addresses, switch tables, and object references and
// field indexes (a reference forged through an int field is bounded to the heap page it
// names). A violation that well-formed code never commits ends the program with code
// DOVRA_CODE_MALFORMED.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/vm/dovra.h"

enum : int32_t {
  DOVRA_PAGE_SLOTS = 32,
  DOVRA_WORD_PAGE_WORDS = 65536,
  DOVRA_BYTE_PAGE_BYTES = 65536,
  DOVRA_STACK_WORDS = 1024,
  DOVRA_FRAMES = 204,
  DOVRA_WRAPPERS = 1024,
  DOVRA_TEMP_ROOTS = 256,
  DOVRA_TEMP_RESERVED = 3,
  DOVRA_OBJECT_HEADER = 3,
  DOVRA_BLOCK_HEADER = 6,
  DOVRA_FIRST_LARGE_WORD_SLOT = 4,
  DOVRA_FIRST_LARGE_BYTE_SLOT = 5,
  DOVRA_GROW_LIMIT_PAGE = 15,
  DOVRA_HEADROOM = 8192,
  DOVRA_MESSAGE_BUFFER = 1000,
  DOVRA_CLASS_TABLE = -1,  // internal class of intern-set tables
  DOVRA_CLASS_INTERN_SET = -2,
  // The program ended because its bytecode broke a rule that well-formed code keeps.
  DOVRA_CODE_MALFORMED = -2,
  // The current function of a host call's bottom frame: lies below every code offset.
  DOVRA_NO_FUNCTION = INT32_MIN,
  DOVRA_MAX_CLASS_DEPTH = 256,  // superclass chains longer than this are malformed
  DOVRA_CHAR_INDEXES = 4,       // Strings whose character places are kept (dovra_char_index_t)
};

// Exception codes (class-table slots) the VM raises.
enum : int32_t {
  DOVRA_EXC_DIVISION_BY_ZERO = 22,
  DOVRA_EXC_RANGE = 23,
  DOVRA_EXC_UNKNOWN_NATIVE = 24,
  DOVRA_EXC_CAST = 25,
  DOVRA_EXC_ILLEGAL_ARGUMENT = 26,
  DOVRA_EXC_NULL_POINTER = 28,
  DOVRA_EXC_OUT_OF_MEMORY = 29,
  DOVRA_EXC_STACK_OVERFLOW = 30,
  DOVRA_EXC_STRING_INDEX = 31,
  DOVRA_EXC_UTF8 = 32,
};

// Saved registers of one call level.
struct dovra_frame_t {
  dovra_ref_t thisRef;
  uint32_t* rbase;
  int32_t* ibase;
  const uint8_t* pc;
  int32_t func;  // header code offset, a native id (< 0), or DOVRA_NO_FUNCTION
};

struct DovraHandler {
  uint32_t start, end, handler;  // code offsets; handler names the byte before the code
  int32_t classId;
};

struct dovra_call_t {
  dovra_call_t* next;
  dovra_ref_t thisRef;
  int32_t index;
  int32_t codeOffset;
  int32_t intCount;
  int32_t refCount;
  dovra_ref_t* refSlots;  // refCount slots, then intCount int slots, in the same block
  int32_t* intSlots;
  bool linked;
  uint32_t slotCapacity;  // slots the block holds (a reused record may hold more)
};

// Where the characters of a String the program indexed lately lie, so that the string
// natives need not walk its UTF-8 text from the start at every character index. Loops
// over a String's characters are common (escaping, parsing), and a walk from the start
// made each such loop quadratic in the text's length. The text's leading bytes that are
// characters of one byte (all of an ASCII text) are indexed directly; past them a walk
// starts from the last place found. Both are learnt as far as a call needs them, so no
// call pays for more of the text than a walk from the start would read.
//
// An entry holds a reference and a block position, which only a collection changes:
// every collection forgets every entry (dv_forget_char_indexes). Strings never change
// their bytes, and an entry is made for String objects only.
struct dovra_char_index_t {
  dovra_ref_t ref;  // the String, 0 for an empty entry
  uint32_t block, length;
  // Bytes [0, single) each start a one-byte character; singleEnds once the byte at
  // `single` is known to start a longer one (or the text ends there).
  uint32_t single;
  bool singleEnds;
  // The last character index found past `single` and the byte it starts at (none while
  // placeChar is not past `single`).
  uint32_t placeChar, placeByte;
  // The character count as the length native counts it, or -1 before it is asked.
  int64_t count;
};

struct dovra_result_t {
  int32_t kind;  // 0 none, 1 int, 2 reference
  int32_t value;
};

struct dovra_t {
  // Interpreter registers. pc points at the byte before the next opcode (null when no
  // code runs); the bases and tops point into the stacks.
  const uint8_t* pc;
  int32_t func;
  uint32_t* rbase;
  uint32_t* rtop;
  int32_t* ibase;
  int32_t* itop;
  dovra_ref_t thisRef;
  dovra_frame_t* ftop;

  uint8_t* code;  // code, data, then a guard of illegal opcodes
  uint32_t* statics;
  // The wrapper table: the native pointer of each slot and the one object that owns the
  // slot. Word 0 of a native-class object names its slot, but word 0 is also an ordinary
  // field that the program and the VM write (an exception's message, a plain 0): only the
  // owner's word 0 counts, so no other object can read or free another's native.
  void** wrappers;
  dovra_ref_t* wrapperOwners;

  uint32_t bpageSlots;
  uint8_t* bpages[DOVRA_PAGE_SLOTS];
  uint32_t* wpages[DOVRA_PAGE_SLOTS];
  uint32_t wpageSlots;

  uint8_t terminated;
  dovra_callback_t* callbacks;

  uint16_t* classTable;
  uint32_t classCount;
  int32_t clsInteger, clsLong, clsString, clsFuncRef, clsRefArray, clsIntArray, clsByteArray, clsSoftRef, clsGuarded;

  uint8_t* nativeFlags;
  uint32_t nativeFlagCount;

  uint32_t* rstack;
  int32_t* istack;

  int32_t* funcs;
  uint32_t funcCount;
  int32_t* shortCalls;
  uint32_t shortCallCount;
  int32_t* shortNews;
  uint32_t shortNewCount;

  dovra_frame_t* frames;

  DovraHandler* handlers;
  uint32_t handlerCount;

  dovra_ref_t oomObject;
  dovra_ref_t pendingException;

  dovra_ref_t internInts, internStrings, internFuncs;

  // Byte heap: positions are page << 16 | offset (the offset may reach 65536 as the end
  // of a page).
  uint32_t balloc, bfrozen, bfirstLarge, bfirstLargeNew;

  int32_t reserved;
  int32_t codeSize, dataSize;

  uint32_t walloc, wfrozen, wfirstLarge, wfirstLargeNew;
  // The last regular page of each heap at load: the heaps never shrink below it.
  uint32_t wminTop, bminTop;

  int32_t R, Z, stringBase, staticsCount;

  uint32_t constStart, constEnd;

  uint32_t wrapperCursor;

  dovra_call_t* callsHead;
  dovra_call_t* callsTail;

  dovra_ref_t tempRoots[DOVRA_TEMP_ROOTS];
  uint32_t tempTop, tempBase;

  uint32_t stringUnderConstruction;  // byte position, 0 when none

  dovra_handle_t handles;  // sentinel

  char* text;
  uint32_t textCapacity;

  dovra_ref_t guardedChain;  // guarded pairs still undecided during a collection

  dovra_exception_t* currentError;
  dovra_exception_t exception;

  char messageBuffer[DOVRA_MESSAGE_BUFFER];

  int32_t nativeDepth;

  dovra_exception_t pendingNative;
  char pendingMessage[DOVRA_MESSAGE_BUFFER];

  dovra_call_t* initCall;
  // The record of the last finished call, kept for the next one: a host that calls the
  // program over and over allocates no record per call.
  dovra_call_t* spareCall;

  // Sizes of the pages in each slot (words / bytes; 0 for an empty slot), so that every
  // access steered by bytecode stays inside its page.
  uint32_t wpageWords[DOVRA_PAGE_SLOTS];
  uint32_t bpageBytes[DOVRA_PAGE_SLOTS];
  uint32_t codeLength;  // code + data
  bool loaded;
  bool collectOnAllocation;  // dovra_set_collect_on_allocation
  bool pendingNativeSet;     // pendingNative holds an exception to raise
  dovra_frame_t* runBottom;  // bottom frame of the innermost interpreter run
  // The program ends when this many branches, calls, returns, switches and exception
  // dispatches have run; 0 means no limit (dovra_set_step_limit).
  int64_t stepBudget;
  dovra_char_index_t charIndexes[DOVRA_CHAR_INDEXES];
  uint32_t charIndexNext;  // the entry a String not indexed yet takes
};

// Counts one step against the limit: true when it is used up now.
inline bool dv_take_step(dovra_t* vm) { return vm->stepBudget > 0 && --vm->stepBudget == 0; }

// The error path: DovraThrow carries nothing; the record is in vm->currentError.
struct DovraThrow {};

[[noreturn]] void dovra_throw(dovra_t* vm, dovra_exception_t* record);
// Fills the record with a formatted message and throws it.
[[noreturn]] void dv_throw_code(dovra_t* vm, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Fills vm->exception with a formatted message (null format: no message).
dovra_exception_t* dv_make_exception(dovra_t* vm, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Runs f; a DovraThrow inside becomes the returned record.
template <class F>
inline dovra_exception_t* dv_protect(dovra_t* vm, F&& f) {
  try {
    f();
    return nullptr;
  } catch (const DovraThrow&) {
    dovra_exception_t* e = vm->currentError;
    vm->currentError = nullptr;
    return e ? e : &vm->exception;
  }
}

// ---- Object layout ----------------------------------------------------------------------

inline uint32_t* dv_obj(const dovra_t* vm, dovra_ref_t ref) { return vm->wpages[ref >> 16] + (ref & 0xFFFF); }
inline uint32_t dv_size(const uint32_t* obj) { return obj[-3] & 0x7FFFFFFFu; }
inline int32_t dv_class(const uint32_t* obj) { return int32_t(obj[-1]); }

// The object of a reference when the reference lies inside a heap page with its header
// and `index` fields after it, else null. Never reads outside a page.
inline uint32_t* dv_obj_checked(const dovra_t* vm, dovra_ref_t ref, uint32_t index) {
  uint32_t slot = ref >> 16, off = ref & 0xFFFF;
  if (slot >= DOVRA_PAGE_SLOTS || off < DOVRA_OBJECT_HEADER || uint64_t(off) + index >= vm->wpageWords[slot])
    return nullptr;
  return vm->wpages[slot] + off;
}
// The class of a reference (0 for null or an invalid reference).
inline int32_t dv_class_of(const dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = ref ? dv_obj_checked(vm, ref, 0) : nullptr;
  return o ? dv_class(o) : 0;
}

// Byte blocks: the position points at the bytes; the 6 header bytes precede them.
inline uint8_t* dv_block(const dovra_t* vm, uint32_t pos) { return vm->bpages[pos >> 16] + (pos & 0xFFFF); }
inline uint32_t dv_block_length(const uint8_t* bytes) {
  return (uint32_t(bytes[-3]) << 16) | (uint32_t(bytes[-2]) << 8) | bytes[-1];
}
// The bytes of a block when the position and its length lie inside a page, else null.
// (Inline: every string native reads its operands through it.)
inline uint8_t* dv_block_checked(const dovra_t* vm, uint32_t pos, uint32_t* length) {
  uint32_t slot = pos >> 16, off = pos & 0xFFFF;
  if (slot >= DOVRA_PAGE_SLOTS || off < DOVRA_BLOCK_HEADER || off > vm->bpageBytes[slot]) return nullptr;
  uint8_t* b = vm->bpages[slot] + off;
  uint32_t l = dv_block_length(b);
  if (uint64_t(off) + l > vm->bpageBytes[slot]) return nullptr;
  *length = l;
  return b;
}

// ---- Statics and classes ----------------------------------------------------------------

inline bool dv_static_ok(const dovra_t* vm, int64_t index) { return index >= 0 && index < vm->staticsCount; }
// Whether class id c has its three fixed descriptor words inside the statics.
inline bool dv_class_ok(const dovra_t* vm, int32_t c) { return c >= 1 && int64_t(c) + 1 < vm->staticsCount; }
inline bool dv_is_native_class(const dovra_t* vm, int32_t c) {
  return c >= 0 && uint32_t(c) < vm->nativeFlagCount && vm->nativeFlags[c];
}
// Whether the object ref (its fields at o, at least one) owns the wrapper slot its word 0
// names.
inline bool dv_owns_wrapper(const dovra_t* vm, dovra_ref_t ref, const uint32_t* o) {
  return o[0] < DOVRA_WRAPPERS && vm->wrapperOwners[o[0]] == ref;
}
// The superclass of c (0 at the top or when the descriptor is out of range).
inline int32_t dv_super(const dovra_t* vm, int32_t c) { return dv_class_ok(vm, c) ? int32_t(vm->statics[c]) : 0; }
bool dv_is_subclass(const dovra_t* vm, int32_t c, int32_t target);
// Virtual / interface method entry of class c; false when the descriptor is malformed.
bool dv_virtual_method(const dovra_t* vm, int32_t c, uint32_t m, int32_t* entry);
bool dv_interface_method(const dovra_t* vm, int32_t c, int32_t iface, uint32_t m, int32_t* entry);

// Argument and local counts of the function header at a code offset.
struct DovraHeader {
  int32_t refArgs, intArgs, refLocals, intLocals;  // locals include the arguments
  int32_t length;                                  // header bytes
};
bool dv_read_header(const dovra_t* vm, int32_t offset, DovraHeader* header);

// ---- Heaps (dovra_heap.cc) ----------------------------------------------------------------

// Allocation ladders: collect, grow, raise 29 when nothing helps. Objects come zeroed.
dovra_ref_t dv_alloc_words(dovra_t* vm, uint32_t fields, int32_t classId);
uint32_t dv_alloc_bytes(dovra_t* vm, uint32_t length);
// Byte pages are not cleared when their blocks die: dv_alloc_bytes clears each new
// block, and this variant, for a maker that writes every byte before anything reads the
// block (the bytes of a new String), does not. The blocks of the allocation page end at
// the allocation position; those of every other page end at a zero in-use flag, which
// dv_end_block_run writes at the offset of a page where its run of blocks stops.
uint32_t dv_alloc_string_bytes(dovra_t* vm, uint32_t length);
void dv_end_block_run(dovra_t* vm, uint32_t slot, uint32_t offset);
// Gives back the latest allocation of each heap (for a duplicate that interning drops).
void dv_unalloc_words(dovra_t* vm, dovra_ref_t ref);
void dv_unalloc_bytes(dovra_t* vm, uint32_t pos);
// A String of bytes that lie outside the heap: validated (32) when asked, and interned.
dovra_ref_t dv_new_string_bytes(dovra_t* vm, const uint8_t* bytes, uint32_t length, bool validate);
// Makes the String under construction (dv_alloc_bytes + stringUnderConstruction) a
// String: validated when asked (32), interned; the reservation is dropped on failure.
dovra_ref_t dv_commit_string(dovra_t* vm, bool validate);
// The same for a String under construction whose hash the caller knows (a text joined
// from Strings); not validated.
dovra_ref_t dv_commit_string_hashed(dovra_t* vm, uint32_t hash);
// A String object that is neither validated nor interned (the loader's constants).
dovra_ref_t dv_make_string(dovra_t* vm, const uint8_t* bytes, uint32_t length);
// Keeps a reference visible to the collector while C++ code allocates.
struct DvPin {
  dovra_t* vm;
  uint32_t index;
  DvPin(dovra_t* v, dovra_ref_t ref);
  ~DvPin();
  dovra_ref_t get() const { return vm->tempRoots[index]; }
  void set(dovra_ref_t ref) { vm->tempRoots[index] = ref; }
  DvPin(const DvPin&) = delete;
  DvPin& operator=(const DvPin&) = delete;
};
dovra_ref_t dv_intern_string(dovra_t* vm, dovra_ref_t str);
dovra_ref_t dv_box_int(dovra_t* vm, int32_t value);
dovra_ref_t dv_make_funcref(dovra_t* vm, dovra_ref_t bound, int32_t function);
bool dv_utf8_valid(const uint8_t* bytes, uint32_t length);
uint32_t dv_string_hash(const uint8_t* bytes, uint32_t length);
// The hash of two texts joined, from their hashes: the hash is a polynomial in 33, so
// hash(a b) = hash(a) * 33^length(b) + hash(b) (modulo 2^32). Joining costs no pass
// over the bytes.
uint32_t dv_string_hash_join(uint32_t first, uint32_t second, uint32_t secondLength);
// The bytes of a String (as dv_string_data) and its hash: the hash word of a String, the
// hash of the bytes of anything else that holds a block.
const uint8_t* dv_string_text(const dovra_t* vm, dovra_ref_t str, uint32_t* length, uint32_t* hash);
int dv_setup_heaps(dovra_t* vm);
int dv_intern_sets_create(dovra_t* vm);
int dv_intern_sets_tables(dovra_t* vm);
dovra_ref_t dv_new_ref_array(dovra_t* vm, int32_t n);
dovra_ref_t dv_new_int_array(dovra_t* vm, int32_t n);
dovra_ref_t dv_new_byte_array(dovra_t* vm, int32_t n);
// Length of an array clamped to the element words it really has.
uint32_t dv_array_length(const dovra_t* vm, dovra_ref_t ref);
// Bytes of a String or byte[] block (empty for anything malformed).
inline const uint8_t* dv_string_data(const dovra_t* vm, dovra_ref_t str, uint32_t* length) {
  static constexpr uint8_t kEmpty[1] = {0};
  *length = 0;
  uint32_t* o = str ? dv_obj_checked(vm, str, 1) : nullptr;
  if (!o || dv_size(o) < 2 || o[1] == 0) return kEmpty;
  uint32_t l;
  uint8_t* b = dv_block_checked(vm, o[1], &l);
  if (!b) return kEmpty;
  *length = l;
  return b;
}
void dv_free_heaps(dovra_t* vm);
// Records the regular pages the heaps have at load: they never shrink below them.
void dv_heaps_loaded(dovra_t* vm);
// After a collection: gives back the empty regular pages that the live data leaves unneeded.
void dv_shrink_heaps(dovra_t* vm);
// During a collection, once the new allocation positions of both heaps are planned: the
// last regular page the heap (the byte heap when `bytes`) may grow to before the next
// collection, which the collector keeps below the large pages.
uint32_t dv_wanted_top_page(dovra_t* vm, bool bytes);

// ---- Collector (dovra_gc.cc) ----------------------------------------------------------------

void dv_collect(dovra_t* vm, int32_t level);
// Calls on_object_destroyed for every native object and frees the wrapper slots.
void dv_finalize_native_objects(dovra_t* vm);

// ---- Interpreter (dovra_interp.cc) ----------------------------------------------------------

dovra_exception_t* dovra_interpret(dovra_t* vm, dovra_result_t* result);
// The call step: enters the function whose header is at `offset` with `thisRef`. Raises
// 30 on frame or stack overflow.
void dovra_push_frame(dovra_t* vm, dovra_ref_t thisRef, int32_t offset);
// Raises a class-table code (with an optional message) or an object inside the VM:
// finds a handler or leaves the VM (pending exception). Never throws.
void dovra_throw_code(dovra_t* vm, int32_t code, const char* message);
void dovra_unwind(dovra_t* vm, dovra_ref_t exception);
// Ends the program (terminated flag, program_terminated callback) unless it has ended.
void dv_terminate(dovra_t* vm, int32_t code);
// Makes the registers those saved in frame f and drops f and every frame above it.
inline void dv_restore_frame(dovra_t* vm, dovra_frame_t* f) {
  vm->thisRef = f->thisRef;
  vm->rbase = f->rbase;
  vm->ibase = f->ibase;
  vm->pc = f->pc;
  vm->func = f->func;
  vm->ftop = f;
}
// Returns to the bottom frame of the innermost interpreter run, so that the run ends.
void dv_pop_to_bottom(dovra_t* vm);

// ---- Native calls (dovra_call.cc, dovra_builtins.cc) -----------------------------------------

void dv_push_native_frame(dovra_t* vm, int32_t id);
void dv_pop_native_frame(dovra_t* vm);
// Runs a native at the current pc with its arguments on the stacks. Raises on failure.
void dv_call_native(dovra_t* vm, int32_t id);
// Runs one built-in native; false when the id is not a built-in.
bool dovra_call_builtin(dovra_t* vm, int32_t id);
// Empties the character places of dovra_char_index_t: objects and blocks may move.
void dv_forget_char_indexes(dovra_t* vm);
// The built-in ids lie from -214 to -123 (the cases of dovra_call_builtin's switch); any
// id outside goes straight to the host.
inline bool dv_may_be_builtin(int32_t id) { return id >= -214 && id <= -123; }
// The text buffer for diagnostics, grown to at least `capacity` bytes; null without memory.
char* dv_text_buffer(dovra_t* vm, uint32_t capacity);
