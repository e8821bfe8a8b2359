/*
 * Builds objects as one zeroed block: a hidden header first, then the object, with the class table
 * pointer in the word just before it. NvxObject_createWith picks the memory source, records in the
 * header how to give it back, and then lets the class init supply the table. Destruction goes
 * through that table: slot 0 destroys or releases, slot 1 finalizes, and NvxObject_freeMemory
 * reads the header to return the block. Reference-counted objects follow the same path, but only
 * once their count runs out.
 */
#include "runtime/core/nvx_object.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"

namespace {

constexpr size_t kWord = sizeof(void*);

struct Header {  // the four words before the object, lowest address first
  void* blockStart;
  uintptr_t allocatorFlag;
  void* freeOrAllocator;
  // Must stay the last field, because NvxObject_class reads the word directly before the object.
  NvxClassSlot* table;
};

Header* HeaderOf(const void* object) {
  // Counted back from the object, not forward from the block: when a larger header was asked for,
  // the extra room lies in front of these words.
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(object)) - sizeof(Header));
}

void RuntimeFree(void* block) { NvxMemory_free(block); }

}  // namespace

static_assert(sizeof(Header) == NVX_OBJECT_HEADER_SIZE);

void NvxClass_defaultSlot(void) {}

int NvxClass_unsupportedSlot(void) { return 3; }

void NvxClass_fillDefaults(NvxClassSlot* table, size_t count) {
  for (size_t i = 0; i < count; i++) table[i] = NvxClass_defaultSlot;
}

void* NvxObject_create(size_t size, size_t headerSize, NvxClassInit classInit) {
  return NvxObject_createWith(size, headerSize, nullptr, 0, classInit);
}

void* NvxObject_createWith(size_t size, size_t headerSize, void* allocatorOrBuffer, size_t bufferSize,
                           NvxClassInit classInit) {
  if (!classInit || headerSize < NVX_OBJECT_HEADER_SIZE) return nullptr;
  // Rounds up to whole words: with 8-byte words, 33 becomes 40 and 32 stays 32.
  headerSize = (headerSize + kWord - 1) & ~(kWord - 1);
  if (size > SIZE_MAX - headerSize) return nullptr;
  size_t total = headerSize + size;

  char* block = nullptr;
  void* freeOrAllocator = nullptr;
  uintptr_t allocatorFlag = 0;
  const NvxAllocator* allocator = nullptr;
  if (bufferSize > 0 && allocatorOrBuffer) {
    uintptr_t start = reinterpret_cast<uintptr_t>(allocatorOrBuffer);
    // Bytes needed to reach the next word boundary: a buffer starting at 0x1003 skips 5 to reach
    // 0x1008, with 8-byte words.
    size_t skip = ((start + kWord - 1) & ~(kWord - 1)) - start;
    // The skip is compared first so that the subtraction cannot wrap for a very small buffer.
    if (bufferSize >= skip && bufferSize - skip >= total) {
      block = static_cast<char*>(allocatorOrBuffer) + skip;  // no free function: the caller owns it
      memset(block, 0, total);
    }
  } else if (allocatorOrBuffer) {
    allocator = static_cast<const NvxAllocator*>(allocatorOrBuffer);
    block = static_cast<char*>(allocator->context ? allocator->allocateIn(allocator->context, total)
                                                  : allocator->allocate(total));
    // A failing allocator ends the creation; only a buffer that is too small falls back to the
    // runtime allocator.
    if (!block) return nullptr;
    memset(block, 0, total);
    freeOrAllocator = const_cast<NvxAllocator*>(allocator);
    allocatorFlag = 1;
  }
  if (!block) {
    block = static_cast<char*>(NvxMemory_calloc(1, total));
    if (!block) return nullptr;
    freeOrAllocator = reinterpret_cast<void*>(RuntimeFree);
  }

  void* object = block + headerSize;
  Header* header = HeaderOf(object);
  header->blockStart = block;
  header->allocatorFlag = allocatorFlag;
  header->freeOrAllocator = freeOrAllocator;
  // The other header words are filled in first: NvxRefObject_classInit reads blockStart, and the
  // failure path below needs all three to free the block.
  header->table = classInit(object, nullptr);
  if (!header->table) {
    NvxObject_freeMemory(object);
    return nullptr;
  }
  return object;
}

void NvxObject_freeMemory(void* object) {
  Header* header = HeaderOf(object);
  void* block = header->blockStart;
  // Three cases: an allocator record, a plain free function, or neither, which marks a caller's
  // buffer that is left alone.
  if (header->allocatorFlag) {
    auto* allocator = static_cast<NvxAllocator*>(header->freeOrAllocator);
    if (allocator->context) {
      allocator->freeIn(allocator->context, block);
    } else {
      allocator->free(block);
    }
  } else if (header->freeOrAllocator) {
    reinterpret_cast<void (*)(void*)>(header->freeOrAllocator)(block);
  }
}

void NvxObject_destroy(void* object) {
  reinterpret_cast<NvxObjectFunction>(NvxObject_class(object)[1])(object);
  NvxObject_freeMemory(object);
}

void NvxObject_destroyAndClear(void** object) {
  if (!object || !*object) return;
  void* o = *object;
  // For a reference-counted object slot 0 drops just one reference, so the object may live on,
  // though the caller's pointer is cleared either way.
  reinterpret_cast<NvxObjectFunction>(NvxObject_class(o)[0])(o);
  *object = nullptr;
}

void NvxObject_defaultFinalize(void*) {}

void NvxObject_finalize(void* object) { NvxObject_defaultFinalize(object); }

NvxClassSlot* NvxObject_classInit(void*, NvxClassSlot* table) {
  if (!table) return nullptr;
  table[0] = reinterpret_cast<NvxClassSlot>(NvxObject_destroy);
  table[1] = reinterpret_cast<NvxClassSlot>(NvxObject_defaultFinalize);
  return table;
}

NvxClassSlot* NvxRefObject_classInit(void* object, NvxClassSlot* table) {
  if (!table) {
    table = HeaderOf(object)->table;
    if (!table) {
      // The table goes in front of the header words: only when the object was made with
      // room for it, or it would land before the block.
      char* start = static_cast<char*>(object);
      // With 8-byte pointers this asks for 64 bytes: the four slots fill object-64 to object-32
      // and the header words fill the rest.
      if (size_t(start - static_cast<char*>(HeaderOf(object)->blockStart)) < NVX_REFOBJECT_HEADER_SIZE) {
        return nullptr;
      }
      table = reinterpret_cast<NvxClassSlot*>(start - NVX_REFOBJECT_HEADER_SIZE);
    }
  }
  // A set slot 0 means the table is already filled in, so it is kept. A table inside the header
  // starts out zeroed with its block and passes on to be filled.
  if (table[0]) return table;
  table[0] = reinterpret_cast<NvxClassSlot>(NvxRefObject_release);
  table[1] = reinterpret_cast<NvxClassSlot>(NvxObject_defaultFinalize);
  table[2] = reinterpret_cast<NvxClassSlot>(NvxRefObject_retain);
  table[3] = reinterpret_cast<NvxClassSlot>(NvxClass_unsupportedSlot);
  return table;
}

int NvxRefObject_init(void* object) {
  // A new object's count is 0; without this call the first release would take it to -1 and the
  // object would not be freed.
  __atomic_store_n(&static_cast<NvxRefObject*>(object)->refCount, 1, __ATOMIC_SEQ_CST);
  return 0;
}

void NvxRefObject_retain(void* object) {
  __atomic_fetch_add(&static_cast<NvxRefObject*>(object)->refCount, 1, __ATOMIC_SEQ_CST);
}

void NvxRefObject_release(void* object) {
  // The fetch returns the count before the subtraction: of two threads releasing a count of 2, one
  // sees 2 and returns, the other sees 1 and frees.
  if (__atomic_fetch_sub(&static_cast<NvxRefObject*>(object)->refCount, 1, __ATOMIC_SEQ_CST) != 1) return;
  reinterpret_cast<NvxObjectFunction>(NvxObject_class(object)[1])(object);
  NvxObject_freeMemory(object);
}
