// The Dovra VM: a bytecode virtual machine that runs one program image with two operand
// stacks (ints and references), two paged heaps and a compacting collector.
//
// Thread rules: a context belongs to one thread; every function here and every callback
// runs on it. Natives may re-enter the VM (nested calls) from inside a native call.
//
// Errors: a function that can fail returns a pointer to the context's one exception
// record (dovra_exception_t), or null on success. The record stays valid until the next
// call that fails. Nothing here lets a C++ exception out, and a C++ exception thrown by a
// host callback is stopped at the VM's boundary.
//
// Memory: every block comes from the runtime allocator (NvxMemory_*). Pointers into the
// heaps (string bytes, array elements) are valid until the next VM allocation, which may
// move objects.
#pragma once

#include <cstdint>

typedef uint32_t dovra_ref_t;          // page (upper 16 bits), word offset (lower 16); 0 is null
typedef int32_t dovra_export_index_t;  // index into the image's function table
typedef int32_t dovra_class_slot_t;    // index into the image's class table
typedef int32_t dovra_native_id_t;     // negative

typedef struct dovra_t dovra_t;
typedef struct dovra_call_t dovra_call_t;

// An error that left a VM operation. code: the class-table slot of the exception class;
// -1 with an object for an exception object thrown by bytecode; a negative code without
// an object means the program has ended (-1 for an illegal instruction).
struct dovra_exception_t {
  int32_t code;
  const char* message;  // NUL-terminated, owned by the context; may be null
  dovra_ref_t object;   // not a root: the next collection clears it
};

// The host's callback table. The table's address is the first argument of every callback.
struct dovra_callback_t {
  dovra_t* instance;  // set by dovra_create
  void* context;      // the host's own pointer
  // Runs native `id`; false when the host does not know it. Required.
  bool (*invoke)(dovra_callback_t* callbacks, dovra_native_id_t id);
  void (*request_slice)(dovra_callback_t* callbacks);  // never called; may be null
  // The program has ended with a negative code. Required.
  void (*program_terminated)(dovra_callback_t* callbacks, int32_t code);
  // Sets the int and reference statics the program reads at start. Required.
  void (*init_properties)(dovra_callback_t* callbacks);
  // At the start of every collection. May be null.
  void (*mark_objects)(dovra_callback_t* callbacks);
  // During every collection, after new addresses are known and before references are
  // rewritten. May be null.
  void (*update_objects)(dovra_callback_t* callbacks);
  // A native-class object moved / died (its wrapper slot is free again). Required.
  void (*on_object_moved)(dovra_callback_t* callbacks, dovra_ref_t oldRef, dovra_ref_t newRef);
  void (*on_object_destroyed)(dovra_callback_t* callbacks, dovra_ref_t ref);
  // The program's diagnostic log. The category is not NUL-terminated, the text is. Required.
  void (*log_message)(dovra_callback_t* callbacks, int32_t categoryLength, const char* category, int32_t textLength,
                      const char* text);
  // Never called by the VM; required to be non-null.
  void (*log_scope)(dovra_callback_t* callbacks, int32_t nameLength, const char* name);
};

// A root kept by the host: while registered, ptr keeps its object alive and is rewritten
// when the object moves. Lives in the host's memory.
struct dovra_handle_t {
  dovra_handle_t* next;
  dovra_handle_t* prev;
  dovra_ref_t ptr;
};

// ---- Life cycle ---------------------------------------------------------------------

// What dovra_create and dovra_load answer. The numbers are the VM's own and mean other
// things than the runtime's status codes of the same value: dovra_status_to_nvx turns
// them into those.
enum dovra_status_t : int {
  DOVRA_OK = 0,
  // A required callback is missing, or the bytes are not a well-formed image.
  DOVRA_BAD_INPUT = 3,
  // Memory ran out; also a null out-pointer or context, and a second load.
  DOVRA_NO_MEMORY = 4,
};
// The runtime status of a VM status: DOVRA_OK is NVX_OK, DOVRA_NO_MEMORY is
// NVX_NO_MEMORY, anything else NVX_FAILED.
int dovra_status_to_nvx(int status);

// DOVRA_OK with a new context (stored in callbacks->instance), DOVRA_BAD_INPUT when a
// required callback is missing, DOVRA_NO_MEMORY when memory runs out. The table must
// outlive the context.
int dovra_create(dovra_t** out, dovra_callback_t* callbacks);
// Loads an image of `length` bytes. DOVRA_OK; DOVRA_BAD_INPUT when the bytes are not a
// well-formed image (bad magic, counts or offsets that run past the bytes or out of the
// code); DOVRA_NO_MEMORY when memory runs out. The context keeps no pointer into the
// bytes. A context loads one image.
int dovra_load(dovra_t* vm, const uint8_t* image, uint32_t length);
// init_properties, then the static initialiser (function 23).
dovra_exception_t* dovra_initialize(dovra_t* vm);
// Finalises native objects, unlinks handles, frees everything and clears *vm. Safe with
// a null pointer or a null context.
void dovra_destroy(dovra_t** vm);

// True once the program has ended (negative code); no code runs afterwards.
bool dovra_is_terminated(const dovra_t* vm);
// Ends the program (code -2, "Step limit reached") once `steps` more branches, calls,
// returns, switches and exception dispatches have run, so that every program finishes,
// fails or stops; 0 (the default) sets no limit. For runners of untrusted images.
void dovra_set_step_limit(dovra_t* vm, int64_t steps);

// ---- Calls from the host into bytecode ------------------------------------------------

// Prepares a call of bytecode function `index`. Gives its argument counts and pointers to
// the slots to fill (each only when its count is not 0; any out pointer may be null).
// Fails with code 24 when the index names no bytecode function, 29 without memory.
dovra_exception_t* dovra_prepare_call(dovra_t* vm, dovra_export_index_t index, int32_t* intCount, int32_t* refCount,
                                      int32_t** intSlots, dovra_ref_t** refSlots, dovra_call_t** call);
// Run a prepared call; the record is consumed whether the run succeeds or not.
dovra_exception_t* dovra_invoke(dovra_t* vm, dovra_call_t* call);
// As dovra_invoke; *result is the int result, 0 when the function returned no int.
dovra_exception_t* dovra_invoke_int(dovra_t* vm, dovra_call_t* call, int32_t* result);
// As dovra_invoke; *result is the reference result, 0 when it returned no reference.
dovra_exception_t* dovra_invoke_ref(dovra_t* vm, dovra_call_t* call, dovra_ref_t* result);
// As dovra_invoke; *kind is what the function returned (0 nothing, 1 an int, 2 a
// reference) and *value the int or reference.
dovra_exception_t* dovra_invoke_result(dovra_t* vm, dovra_call_t* call, int32_t* kind, int32_t* value);
// Gives back a prepared call that will not run. Null does nothing.
void dovra_release_call(dovra_t* vm, dovra_call_t* call);

// ---- Native calls from bytecode into the host (inside invoke) -------------------------

// Pops the top intCount ints into ints (push order) and the top refCount references into
// the native's temporary roots (*refs points at the copies, which stay roots until the
// native finishes). When the temporary-root area cannot hold them, the references are
// popped all the same and *refs is null.
void dovra_native_args(dovra_t* vm, int32_t* ints, int32_t intCount, dovra_ref_t** refs, int32_t refCount);
// Finish the native call (exactly one of these), pushing the result if any.
void dovra_native_return_void(dovra_t* vm);
void dovra_native_return_int(dovra_t* vm, int32_t value);
void dovra_native_return_ref(dovra_t* vm, dovra_ref_t value);
// A new String of a NUL-terminated text (null gives the null reference); a creation
// failure is thrown instead.
void dovra_native_return_string(dovra_t* vm, const char* text);
void dovra_native_return_long(dovra_t* vm, int32_t low, int32_t high);
// Copies the record into the pending native exception, resets *record (code -1, no
// message, no object) and finishes the call; the VM raises it when invoke returns. -1.
int32_t dovra_native_throw(dovra_t* vm, dovra_exception_t* record);
int32_t dovra_native_throw_code(dovra_t* vm, int32_t code, const char* message);

// The address of the next temporary-root word: a root until the current native or host
// call ends. Null when the 256-word area is used up.
dovra_ref_t* dovra_temp_root(dovra_t* vm);

// ---- Errors ---------------------------------------------------------------------------

// Fills the context's record (object 0) and returns it. The message is copied.
dovra_exception_t* dovra_make_exception(dovra_t* vm, int32_t code, const char* message);
int32_t dovra_exception_code(const dovra_exception_t* record);
const char* dovra_exception_message(const dovra_exception_t* record);

// ---- Handles ----------------------------------------------------------------------------

void dovra_handle_init(dovra_handle_t* handle);
void dovra_handle_register(dovra_t* vm, dovra_handle_t* handle);
// Unlinks and clears a registered handle; a handle that is not linked is left alone.
void dovra_handle_unregister(dovra_t* vm, dovra_handle_t* handle);

// ---- Statics ----------------------------------------------------------------------------

// Store at statics index R + index: 0 and up are int statics, -1, -2 ... the last
// reference statics. The int form returns R + index. Out-of-range indexes are ignored.
void dovra_set_static(dovra_t* vm, int32_t index, int32_t value);
int32_t dovra_set_int_static(dovra_t* vm, int32_t index, int32_t value);
// The word at R + index (0 when out of range).
int32_t dovra_get_int_static(dovra_t* vm, int32_t index);

// ---- Objects ------------------------------------------------------------------------------

dovra_exception_t* dovra_new_object(dovra_t* vm, int32_t sizeWords, dovra_class_slot_t slot, dovra_ref_t* out);
dovra_exception_t* dovra_new_object_of_class(dovra_t* vm, int32_t sizeWords, int32_t classId, dovra_ref_t* out);
// Plain word access, no checks.
int32_t dovra_get_field(dovra_t* vm, dovra_ref_t ref, int32_t index);
void dovra_set_field(dovra_t* vm, dovra_ref_t ref, int32_t index, int32_t value);
// The class id of an object (0 for null).
int32_t dovra_class_of(dovra_t* vm, dovra_ref_t ref);
// The size of an object in words, its fields (0 for null or an invalid reference).
int32_t dovra_object_size(dovra_t* vm, dovra_ref_t ref);
// The class id in a class-table slot (0 when the slot does not exist).
int32_t dovra_class_at(dovra_t* vm, dovra_class_slot_t slot);
// The class-table slot of a class id, -1 when no slot holds it.
int32_t dovra_slot_of_class(dovra_t* vm, int32_t classId);
// Whether class c is an instance of target t (t < 0: implements interface -t).
bool dovra_is_instance(dovra_t* vm, int32_t classId, int32_t target);

// A native object holding `native` (null gives the null reference). 24 "VM has
// terminated" after the program ended; 29 "OOM: Wrappers" when all wrapper slots stay
// taken after collections at levels 0 and 1.
dovra_exception_t* dovra_new_native_object(dovra_t* vm, void* native, int32_t classId, int32_t sizeWords,
                                           dovra_ref_t* out);
// The native pointer of a native object; null for null, for other classes and for
// objects of a native class that dovra_new_native_object did not make.
void* dovra_native_object_data(dovra_t* vm, dovra_ref_t ref);

// ---- Arrays -------------------------------------------------------------------------------

dovra_exception_t* dovra_new_ref_array(dovra_t* vm, int32_t n, dovra_ref_t* out, dovra_ref_t** data);
dovra_exception_t* dovra_new_int_array(dovra_t* vm, int32_t n, dovra_ref_t* out, int32_t** data);
dovra_exception_t* dovra_new_byte_array(dovra_t* vm, int32_t n, dovra_ref_t* out, uint8_t** data);
// Set the length; growing past the capacity makes a new array (ref replaced; a byte[]
// keeps its object and gets a new block).
dovra_exception_t* dovra_resize_ref_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, dovra_ref_t** data);
dovra_exception_t* dovra_resize_int_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, int32_t** data);
dovra_exception_t* dovra_resize_byte_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, uint8_t** data);
// Accessors without checks.
int32_t dovra_ref_array_length(dovra_t* vm, dovra_ref_t ref);
int32_t dovra_int_array_length(dovra_t* vm, dovra_ref_t ref);
int32_t dovra_byte_array_length(dovra_t* vm, dovra_ref_t ref);
dovra_ref_t dovra_ref_array_get(dovra_t* vm, dovra_ref_t ref, int32_t index);
void dovra_ref_array_set(dovra_t* vm, dovra_ref_t ref, int32_t index, dovra_ref_t value);
dovra_ref_t* dovra_ref_array_data(dovra_t* vm, dovra_ref_t ref, int32_t index);
int32_t* dovra_int_array_data(dovra_t* vm, dovra_ref_t ref, int32_t index);
uint8_t* dovra_byte_array_data(dovra_t* vm, dovra_ref_t ref, int32_t index);
// 23 "offset=%d length=%d size=%d" unless 0 <= offset <= end <= size.
dovra_exception_t* dovra_check_range(dovra_t* vm, int32_t offset, int32_t end, int32_t size);
// The range checked against the array's length; 28 for a null array.
dovra_exception_t* dovra_array_range(dovra_t* vm, dovra_ref_t array, int32_t offset, int32_t length);
// Range checks, then an overlapping copy of n elements between arrays of one kind.
dovra_exception_t* dovra_array_copy(dovra_t* vm, dovra_ref_t src, int32_t srcOffset, dovra_ref_t dst, int32_t dstOffset,
                                    int32_t n);

// ---- Strings and longs --------------------------------------------------------------------

// An interned String of strict UTF-8 bytes (32 otherwise). Null bytes give the null
// reference.
dovra_exception_t* dovra_new_string_utf8(dovra_t* vm, const char* bytes, int32_t length, dovra_ref_t* out);
dovra_exception_t* dovra_new_string(dovra_t* vm, const char* text, dovra_ref_t* out);
// A String built in place: reserve, fill the bytes, commit (validates and interns).
dovra_exception_t* dovra_string_reserve(dovra_t* vm, int32_t length, char** bytes);
dovra_exception_t* dovra_string_commit(dovra_t* vm, dovra_ref_t* out);
// The bytes of a String (not NUL-terminated); null gives length 0 and "".
const char* dovra_string_bytes(dovra_t* vm, dovra_ref_t ref, int32_t* length);
dovra_exception_t* dovra_new_long(dovra_t* vm, int32_t low, int32_t high, dovra_ref_t* out);
int64_t dovra_long_value(dovra_t* vm, dovra_ref_t ref);

// ---- Collection ---------------------------------------------------------------------------

// One collection at a level (0 first attempt, 1 stronger, 99 last resort).
dovra_exception_t* dovra_gc(dovra_t* vm, int32_t level);
// For tests of host code: with `on`, every allocation of a loaded program first runs a
// collection, so that a reference held across an allocation outside the roots is caught
// at once (its object freed or moved).
void dovra_set_collect_on_allocation(dovra_t* vm, bool on);
