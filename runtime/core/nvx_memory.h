// The runtime allocator: the one source of memory for the runtime layer and the VM.
// Thread-safe; nothing here logs.
#pragma once

#include <cstddef>

// A block of at least size bytes, or null when the allocation fails. A zero size
// gives a unique block that must still be freed.
void* NvxMemory_alloc(size_t size);

// Returns a block to the allocator. Null is allowed and does nothing.
void NvxMemory_free(void* block);

// Resizes a block, keeping its first min(old, new) bytes. A null block allocates.
// On failure returns null and leaves the original block untouched.
void* NvxMemory_realloc(void* block, size_t size);

// count * size zero bytes, or null when the allocation fails or the product
// overflows (a short block would be worse than none).
void* NvxMemory_calloc(size_t count, size_t size);

// The seam through which tests make memory run out: while a gate is installed, every
// allocation above (alloc, calloc, realloc) asks it with the size wanted and fails, as a
// real shortage would, when it answers false. Null removes it. Any thread; a gate must be
// callable from every thread that allocates while it is installed.
typedef bool (*NvxMemoryGate)(size_t size);
void NvxMemory_setGate(NvxMemoryGate gate);
