// The runtime's object model: an object is a block of memory with a hidden header in
// front of it; the word just before the object points to its class table, an array of
// function pointers whose first slot always destroys (or releases) the object.
//
// Header words just before the object, going backwards:
//   [-1] class table
//   [-2] free function (plain blocks) or allocator record (allocator blocks)
//   [-3] allocator flag: 1 when an allocator record made the block
//   [-4] block start
// Base class slots: 0 destroy (NvxObject_destroy), 1 finalize. Reference-counted objects
// (NvxRefObject) have 0 release, 1 finalize, 2 retain, 3 unsupported, and an atomic
// count as their first field, so they may be retained and released from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A class slot. Slots have different signatures; callers cast to the slot's real type.
typedef void (*NvxClassSlot)(void);
// Makes (once) and returns the class table of a new object; `table` is null when
// called by NvxObject_createWith. A null result makes the creation fail.
typedef NvxClassSlot* (*NvxClassInit)(void* object, NvxClassSlot* table);
typedef void (*NvxObjectFunction)(void* object);

// Smallest hidden header: the four words above.
constexpr size_t NVX_OBJECT_HEADER_SIZE = 4 * sizeof(void*);
// Slots of the class table that a reference-counted object without a table of its own
// keeps in its header, just before the four header words.
constexpr size_t NVX_REFOBJECT_SLOTS = 4;
// Header of a reference-counted object that keeps its class table in its header.
constexpr size_t NVX_REFOBJECT_HEADER_SIZE = NVX_OBJECT_HEADER_SIZE + NVX_REFOBJECT_SLOTS * sizeof(NvxClassSlot);

// Where an object's memory comes from when the runtime allocator is not to be used.
// With a context the functions take it first.
struct NvxAllocator {
  void* context;
  union {
    void* (*allocate)(size_t size);
    void* (*allocateIn)(void* context, size_t size);
  };
  void* reserved;
  union {
    void (*free)(void* block);
    void (*freeIn)(void* context, void* block);
  };
};

// Does nothing: the filler of every slot a class does not set.
void NvxClass_defaultSlot(void);
// Answers 3 (unsupported).
int NvxClass_unsupportedSlot(void);
void NvxClass_fillDefaults(NvxClassSlot* table, size_t count);

// The object's class table.
inline NvxClassSlot* NvxObject_class(const void* object) { return static_cast<NvxClassSlot* const*>(object)[-1]; }

// NvxObject_createWith without allocator or buffer.
void* NvxObject_create(size_t size, size_t headerSize, NvxClassInit classInit);
// A zeroed object of `size` bytes after a header of `headerSize` bytes (rounded up to
// whole words; at least NVX_OBJECT_HEADER_SIZE, else null). With bufferSize > 0,
// `allocatorOrBuffer` is a caller buffer, used when the header and object fit in it after
// aligning its start to a word (else the runtime allocator is used); with bufferSize 0 it
// is an NvxAllocator record, or null for the runtime allocator. Null when memory runs
// out or classInit gives no table (the memory is freed again).
void* NvxObject_createWith(size_t size, size_t headerSize, void* allocatorOrBuffer, size_t bufferSize,
                           NvxClassInit classInit);
// Frees the block as it was made; nothing for a caller buffer.
void NvxObject_freeMemory(void* object);
// Finalize (slot 1), then free the memory: slot 0 of the base class.
void NvxObject_destroy(void* object);
// Calls slot 0 of *object when there is one and clears the pointer.
void NvxObject_destroyAndClear(void** object);
// The base finalizer: nothing to do. Subclass finalizers end by calling
// NvxObject_finalize.
void NvxObject_defaultFinalize(void* object);
void NvxObject_finalize(void* object);
// Sets slots 0 and 1 of `table` to the base class's; returns the table.
NvxClassSlot* NvxObject_classInit(void* object, NvxClassSlot* table);

struct NvxRefObject {
  int32_t refCount;  // atomic; the first field of every reference-counted object
};

// Without a table: the one already in the object's header, else the one kept in the
// header area (null when the object was made with less than NVX_REFOBJECT_HEADER_SIZE of
// header). A table whose slot 0 is set is returned as it is; otherwise slots 0-3 get
// release, finalize, retain and unsupported.
NvxClassSlot* NvxRefObject_classInit(void* object, NvxClassSlot* table);
// Count = 1; returns 0.
int NvxRefObject_init(void* object);
void NvxRefObject_retain(void* object);
// The release that takes the count from 1 to 0 finalizes (slot 1) and frees the object.
void NvxRefObject_release(void* object);
