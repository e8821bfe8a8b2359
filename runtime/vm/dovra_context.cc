// The context's life cycle and the image loader.
#include <cstdarg>
#include <cstdio>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/vm/dovra_image_format.h"
#include "runtime/vm/dovra_internal.h"

namespace {

using namespace dovra_format;

// Illegal opcodes after the code and data, so that running off the end or reading the
// operands of a truncated last instruction stays inside the block and stops the program.
constexpr uint32_t kCodeGuard = 16;

// A bounds-checked big-endian cursor over the image.
struct Reader {
  const uint8_t* p;
  uint32_t length;
  uint32_t pos;
  bool ok;

  // Checks that n more bytes exist without consuming them. A failure sticks: later reads give 0,
  // so callers can read a group of fields and test ok once. Since pos does not pass length, the
  // subtraction cannot wrap.
  bool need(uint32_t n) {
    if (!ok || length - pos < n) ok = false;
    return ok;
  }
  // The next `width` bytes as an unsigned number; 0 past the end.
  uint32_t take(int width) {
    if (!need(uint32_t(width))) return 0;
    uint32_t v = NvxBytes_readUIntN(p, pos, width);
    pos += uint32_t(width);
    return v;
  }
  uint32_t u8() { return take(1); }
  uint32_t u16() { return take(2); }
  uint32_t u24() { return take(3); }
  // Moves the 24-bit sign into bit 31 and shifts back. FFFFFF becomes FFFFFF00 and then -1.
  int32_t s24() { return int32_t(take(3) << 8) >> 8; }
  uint32_t u32() { return take(4); }
};

// Returns zeroed memory. Zero elements still allocate one, so a null result means that memory ran
// out and not that the table is empty.
template <class T>
T* alloc_array(uint32_t n) {
  return static_cast<T*>(NvxMemory_calloc(n ? n : 1, sizeof(T)));
}

// Slots whose classes the VM itself makes; an image without them cannot run.
constexpr int kRequiredSlots[] = {kSlotInteger,  kSlotLong,     kSlotString,   kSlotFunctionRef,
                                  kSlotRefArray, kSlotIntArray, kSlotByteArray};

// Reads the tables in image order, which is fixed because the image stores no positions for them.
// The statics come first since class ids index into them, and later checks look classes up there.
// On failure the arrays made so far stay in vm for dovra_destroy.
int load_tables(dovra_t* vm, Reader& r) {
  // Statics.
  uint32_t R = r.u16(), Z = r.u16(), G = r.u16(), S = r.u16();
  if (!r.ok || R > Z) return DOVRA_BAD_INPUT;
  vm->R = int32_t(R);
  vm->Z = int32_t(Z);
  // The statics have three parts: Z words that start as 0, G words read from the image, and S
  // string references filled by load_strings. With Z 10, G 5 and S 3, the image words go to 10 to
  // 14 and the strings to 15 to 17.
  vm->stringBase = int32_t(Z + G);
  vm->staticsCount = int32_t(Z + G + S);
  vm->statics = alloc_array<uint32_t>(Z + G + S);
  if (!vm->statics) return DOVRA_NO_MEMORY;
  if (!r.need(4 * G)) return DOVRA_BAD_INPUT;
  for (uint32_t i = 0; i < G; i++) vm->statics[Z + i] = r.u32();

  // Class table.
  vm->classCount = r.u8();
  vm->classTable = alloc_array<uint16_t>(vm->classCount);
  if (!vm->classTable) return DOVRA_NO_MEMORY;
  for (uint32_t i = 0; i < vm->classCount; i++) {
    uint32_t id = r.u16();
    // Id 0 marks an empty slot and is accepted here; the loops below decide which slots must be
    // filled.
    if (id != 0 && !dv_class_ok(vm, int32_t(id))) return DOVRA_BAD_INPUT;
    vm->classTable[i] = uint16_t(id);
  }
  // The table must reach the last exception slot, or the loop over the exception slots would read
  // past its end.
  if (!r.ok || vm->classCount <= uint32_t(kSlotLastException)) return DOVRA_BAD_INPUT;
  for (int slot : kRequiredSlots)
    if (vm->classTable[slot] == 0) return DOVRA_BAD_INPUT;
  for (int slot = kSlotFirstException; slot <= kSlotLastException; slot++)
    if (vm->classTable[slot] == 0) return DOVRA_BAD_INPUT;
  vm->clsInteger = vm->classTable[kSlotInteger];
  vm->clsLong = vm->classTable[kSlotLong];
  vm->clsString = vm->classTable[kSlotString];
  vm->clsFuncRef = vm->classTable[kSlotFunctionRef];
  vm->clsRefArray = vm->classTable[kSlotRefArray];
  vm->clsIntArray = vm->classTable[kSlotIntArray];
  vm->clsByteArray = vm->classTable[kSlotByteArray];
  // These two are not among the required slots, so they may be 0 in an accepted image.
  vm->clsSoftRef = vm->classTable[kSlotSoftRef];
  vm->clsGuarded = vm->classTable[kSlotGuardedPair];

  // Native-class flags.
  uint32_t largest = 0;
  for (uint32_t i = 0; i < vm->classCount; i++)
    if (vm->classTable[i] > largest) largest = vm->classTable[i];
  // One more than the largest id, so that a class id can index the flags directly: with 300 as the
  // largest, there are 301 flags.
  vm->nativeFlagCount = largest + 1;
  vm->nativeFlags = alloc_array<uint8_t>(vm->nativeFlagCount);
  if (!vm->nativeFlags) return DOVRA_NO_MEMORY;
  // Optional as well: without a native base class the flags all stay 0. The base itself gets a
  // flag too, since dv_is_subclass counts a class as its own subclass.
  int32_t nativeBase = vm->classCount > uint32_t(kSlotNativeBase) ? vm->classTable[kSlotNativeBase] : 0;
  if (nativeBase != 0) {
    for (uint32_t i = 0; i < vm->classCount; i++) {
      int32_t c = vm->classTable[i];
      if (c != 0 && dv_is_subclass(vm, c, nativeBase)) vm->nativeFlags[c] = 1;
    }
  }

  // Function table, handlers, short tables. Offsets are checked once the code size is
  // known.
  vm->funcCount = r.u16();
  vm->funcs = alloc_array<int32_t>(vm->funcCount);
  if (!vm->funcs) return DOVRA_NO_MEMORY;
  for (uint32_t i = 0; i < vm->funcCount; i++) vm->funcs[i] = r.s24();

  vm->handlerCount = r.u16();
  if (vm->handlerCount) {
    vm->handlers = alloc_array<DovraHandler>(vm->handlerCount);
    if (!vm->handlers) return DOVRA_NO_MEMORY;
  }
  for (uint32_t i = 0; i < vm->handlerCount; i++) {
    uint32_t start = r.u32(), length = r.u16(), classId = r.u16(), delta = r.u16();
    // The image gives length and handler relative to start; both are stored as absolute offsets.
    // Start 100, length 20 and delta 30 become the range 100 up to but excluding 120, with the
    // handler at 130.
    vm->handlers[i] = {start, start + length, start + delta, int32_t(classId)};
    // This bound keeps the two sums above from wrapping, which check_offsets relies on: 7FFFFFFF
    // plus FFFF still fits in 32 bits.
    if (start > 0x7FFFFFFF) return DOVRA_BAD_INPUT;
  }

  vm->shortCallCount = r.u8();
  vm->shortCalls = alloc_array<int32_t>(vm->shortCallCount);
  if (!vm->shortCalls) return DOVRA_NO_MEMORY;
  for (uint32_t i = 0; i < vm->shortCallCount; i++) vm->shortCalls[i] = r.s24();

  vm->shortNewCount = r.u8();
  vm->shortNews = alloc_array<int32_t>(vm->shortNewCount);
  if (!vm->shortNews) return DOVRA_NO_MEMORY;
  for (uint32_t i = 0; i < vm->shortNewCount; i++) {
    vm->shortNews[i] = int16_t(r.u16());
    if (!dv_class_ok(vm, vm->shortNews[i])) return DOVRA_BAD_INPUT;
  }
  return r.ok ? 0 : 3;
}

bool code_offset_ok(const dovra_t* vm, int64_t offset) { return offset >= 0 && offset < vm->codeSize; }

// Runs before the code block is allocated, so a bad offset is rejected early. Offsets must fall in
// the code part, not in the data behind it. A negative function entry is allowed, as it means
// there is no bytecode, but a short call must have a target.
int check_offsets(dovra_t* vm) {
  for (uint32_t i = 0; i < vm->funcCount; i++)
    if (vm->funcs[i] >= 0 && !code_offset_ok(vm, vm->funcs[i])) return DOVRA_BAD_INPUT;
  for (uint32_t i = 0; i < vm->shortCallCount; i++)
    if (!code_offset_ok(vm, vm->shortCalls[i])) return DOVRA_BAD_INPUT;
  for (uint32_t i = 0; i < vm->handlerCount; i++) {
    const DovraHandler& h = vm->handlers[i];
    // The end of a range is exclusive and may equal codeSize, while a handler is a jump target and
    // must lie below it.
    if (h.end > uint32_t(vm->codeSize) || h.handler >= uint32_t(vm->codeSize)) return DOVRA_BAD_INPUT;
    if (h.classId != 0 && !dv_class_ok(vm, h.classId)) return DOVRA_BAD_INPUT;
  }
  return DOVRA_OK;
}

// Shrinks the page holding the constants to their size and moves allocation to a fresh
// page in the next slot.
int freeze_words(dovra_t* vm) {
  // An allocation position holds the page in its high 16 bits and the word within it in the low
  // 16. For 0x10200, page 1 keeps its 512 used words, and allocation goes on at 0x20000.
  uint32_t page = vm->walloc >> 16, used = vm->walloc & 0xFFFF;
  if (used == 0) {
    // The constants ended exactly at a page boundary: the page is already fresh.
    vm->wfrozen = vm->walloc;
    return DOVRA_OK;
  }
  uint32_t* shrunk = static_cast<uint32_t*>(NvxMemory_realloc(vm->wpages[page], used * sizeof(uint32_t)));
  if (!shrunk) return DOVRA_NO_MEMORY;
  // The block may have moved. That does no harm to references, which name a page and an offset and
  // not an address.
  vm->wpages[page] = shrunk;
  vm->wpageWords[page] = used;
  uint32_t next = page + 1;
  vm->wpages[next] = alloc_array<uint32_t>(DOVRA_WORD_PAGE_WORDS);
  if (!vm->wpages[next]) return DOVRA_NO_MEMORY;
  vm->wpageWords[next] = DOVRA_WORD_PAGE_WORDS;
  vm->walloc = vm->wfrozen = next << 16;
  // Keeps the first slot for large blocks at least two beyond the frozen page's successor, so the
  // slot right after the new page stays out of the large area.
  if (vm->wfirstLarge < next + 2) vm->wfirstLarge = next + 2;
  return DOVRA_OK;
}

int freeze_bytes(dovra_t* vm) {
  // Works like freeze_words, but in bytes. For 0x10064, 100 bytes are used, 101 are kept, and
  // allocation goes on at 0x20000.
  uint32_t page = vm->balloc >> 16, used = vm->balloc & 0xFFFF;
  if (used == 0) {
    vm->bfrozen = vm->balloc;
    return DOVRA_OK;
  }
  // One more byte: a zero in-use flag ends the page's blocks.
  uint8_t* shrunk = static_cast<uint8_t*>(NvxMemory_realloc(vm->bpages[page], used + 1));
  if (!shrunk) return DOVRA_NO_MEMORY;
  vm->bpages[page] = shrunk;
  vm->bpageBytes[page] = used + 1;
  uint32_t next = page + 1;
  vm->bpages[next] = alloc_array<uint8_t>(DOVRA_BYTE_PAGE_BYTES);
  if (!vm->bpages[next]) return DOVRA_NO_MEMORY;
  vm->bpageBytes[next] = DOVRA_BYTE_PAGE_BYTES;
  vm->balloc = vm->bfrozen = next << 16;
  if (vm->bfirstLarge < next + 2) vm->bfirstLarge = next + 2;
  return DOVRA_OK;
}

// Creates some normal pages ahead of need, after the page now in use. The limit is exclusive: if
// wfirstLarge is 8 and allocation is in page 2, just word slot 3 is filled. Slots that already
// have a page are skipped.
int preallocate_pages(dovra_t* vm) {
  uint32_t limit = vm->wfirstLarge - 1 < 4 ? vm->wfirstLarge - 1 : 4;
  for (uint32_t s = (vm->walloc >> 16) + 1; s < limit; s++) {
    if (vm->wpages[s]) continue;
    vm->wpages[s] = alloc_array<uint32_t>(DOVRA_WORD_PAGE_WORDS);
    if (!vm->wpages[s]) return DOVRA_NO_MEMORY;
    vm->wpageWords[s] = DOVRA_WORD_PAGE_WORDS;
  }
  limit = vm->bfirstLarge - 1 < 5 ? vm->bfirstLarge - 1 : 5;
  for (uint32_t s = (vm->balloc >> 16) + 1; s < limit; s++) {
    if (vm->bpages[s]) continue;
    vm->bpages[s] = alloc_array<uint8_t>(DOVRA_BYTE_PAGE_BYTES);
    if (!vm->bpages[s]) return DOVRA_NO_MEMORY;
    vm->bpageBytes[s] = DOVRA_BYTE_PAGE_BYTES;
  }
  return DOVRA_OK;
}

// Turns the image's string pool into string objects and stores them in order from stringBase.
// poolEnd is measured from codeStart, so it covers code, data and strings. Fewer than S strings
// are accepted; the remaining statics stay 0.
int load_strings(dovra_t* vm, Reader& r, uint32_t poolEnd, uint32_t codeStart) {
  uint32_t index = 0;
  uint32_t S = uint32_t(vm->staticsCount - vm->stringBase);
  while (r.pos - codeStart < poolEnd) {
    uint32_t length = r.u8();
    // A marker byte announces a longer string, whose length is 255 plus the next 16-bit number: a
    // stored 45 means 300 bytes.
    if (length == kLongStringLength) length = 255 + r.u16();
    // A read past the image makes need fail even for length 0, so a truncated pool ends the loop
    // here.
    if (!r.need(length) || r.pos + length - codeStart > poolEnd || index >= S) return DOVRA_BAD_INPUT;
    const uint8_t* bytes = r.p + r.pos;
    r.pos += length;
    dovra_ref_t str = 0;
    if (dv_protect(vm, [&] { str = dv_make_string(vm, bytes, length); })) return DOVRA_NO_MEMORY;
    vm->statics[vm->stringBase + index++] = str;
  }
  return r.ok ? 0 : 3;
}

// Builds the record that dovra_initialize runs. It has no slots, so run_call pushes zeros for
// declared arguments. A codeOffset of -1 means there is no initialiser to run.
int prepare_init_call(dovra_t* vm) {
  dovra_call_t* call = static_cast<dovra_call_t*>(NvxMemory_calloc(1, sizeof(dovra_call_t)));
  if (!call) return DOVRA_NO_MEMORY;
  call->index = kStaticInitialiser;
  call->codeOffset = -1;
  if (uint32_t(kStaticInitialiser) < vm->funcCount && vm->funcs[kStaticInitialiser] >= 0) {
    call->codeOffset = vm->funcs[kStaticInitialiser];
    DovraHeader h;
    if (dv_read_header(vm, call->codeOffset, &h)) {
      // The initialiser takes no arguments from anyone; declared ones start as 0.
      call->refCount = h.refArgs;
      call->intCount = h.intArgs;
    }
  }
  vm->initCall = call;
  return DOVRA_OK;
}

// Builds the whole VM state from an image. The order matters: tables are checked first, then the
// code is copied, then the constants are created and frozen, and only then are the strings
// interned. An error returns at once and leaves what was built for dovra_destroy.
int load_image(dovra_t* vm, const uint8_t* image, uint32_t length) {
  if (!image || length < 4 || memcmp(image, kMagic, 4) != 0) return DOVRA_BAD_INPUT;
  Reader r{image, length, 4, true};
  int status = load_tables(vm, r);
  if (status) return status;

  uint32_t poolEnd = r.u24();
  vm->reserved = r.s24();
  vm->codeSize = r.s24();
  vm->dataSize = r.s24();
  if (!r.ok || vm->codeSize < 0 || vm->dataSize < 0) return DOVRA_BAD_INPUT;
  // Both sizes come from signed 24-bit fields and are not negative here, so the sum cannot
  // overflow.
  uint32_t codeLength = uint32_t(vm->codeSize) + uint32_t(vm->dataSize);
  if (!r.need(codeLength) || poolEnd < codeLength) return DOVRA_BAD_INPUT;
  if ((status = check_offsets(vm))) return status;
  vm->codeLength = codeLength;
  // One byte before the code keeps "the byte before the next opcode" inside the block
  // for a jump to offset 0.
  uint8_t* block = static_cast<uint8_t*>(NvxMemory_alloc(codeLength + kCodeGuard + 1));
  if (!block) return DOVRA_NO_MEMORY;
  block[0] = 0;
  // code points one byte into the block, so free_tables must step back by one before freeing it.
  vm->code = block + 1;
  memcpy(vm->code, image + r.pos, codeLength);
  memset(vm->code + codeLength, 0xFF, kCodeGuard);
  uint32_t codeStart = r.pos;
  r.pos += codeLength;

  if ((status = dv_setup_heaps(vm))) return status;
  if ((status = dv_intern_sets_create(vm))) return status;
  if ((status = load_strings(vm, r, poolEnd, codeStart))) return status;
  // The strings must exist by now, since this closes the byte page that holds them and sends later
  // allocations to a new one.
  if ((status = freeze_bytes(vm))) return status;
  // The out-of-memory object is made in advance, while there is memory. It is allocated before
  // freeze_words and so belongs to the constants.
  if (dv_protect(vm, [&] { vm->oomObject = dv_alloc_words(vm, 2, vm->classTable[kSlotOutOfMemory]); }))
    return DOVRA_NO_MEMORY;
  // The constants run from the first word of page 1 to the current position. constEnd has to be
  // taken before freeze_words, which moves walloc to the next page.
  vm->constStart = 1u << 16;
  vm->constEnd = vm->walloc;
  if ((status = freeze_words(vm))) return status;
  if ((status = preallocate_pages(vm))) return status;
  dv_heaps_loaded(vm);
  if ((status = dv_intern_sets_tables(vm))) return status;
  if (dv_protect(vm, [&] {
        static const char kOom[] = "Out of memory";
        // The message is created before dv_obj looks up the object, so no raw pointer is held
        // across the allocation.
        dovra_ref_t message = dv_new_string_bytes(vm, reinterpret_cast<const uint8_t*>(kOom), sizeof(kOom) - 1, false);
        dv_obj(vm, vm->oomObject)[0] = message;
        // Replaces string constants by their interned form. Entries for which the pool held no
        // string are 0 and are skipped.
        for (int32_t i = vm->stringBase; i < vm->staticsCount; i++)
          if (vm->statics[i]) vm->statics[i] = dv_intern_string(vm, vm->statics[i]);
      }))
    return DOVRA_NO_MEMORY;
  // Starts the outermost window of temporary roots with just its reserved slots; run_call opens
  // later windows above it.
  vm->tempBase = 0;
  vm->tempTop = DOVRA_TEMP_RESERVED;
  return prepare_init_call(vm);
}

void free_tables(dovra_t* vm) {
  // The test is needed because code is one past the block's start: for a VM without code,
  // subtracting 1 from null would give a bad pointer.
  if (vm->code) NvxMemory_free(vm->code - 1);
  NvxMemory_free(vm->statics);
  NvxMemory_free(vm->classTable);
  NvxMemory_free(vm->nativeFlags);
  NvxMemory_free(vm->funcs);
  NvxMemory_free(vm->shortCalls);
  NvxMemory_free(vm->shortNews);
  NvxMemory_free(vm->handlers);
}

// Fills the VM's shared exception record. A null format gives a record without a message.
void format_message(dovra_t* vm, int32_t code, const char* format, va_list args) {
  vm->exception.code = code;
  vm->exception.object = 0;
  if (!format) {
    vm->exception.message = nullptr;
    return;
  }
  // Formatted into a local buffer first, because an argument may be the previous message, which
  // lives in messageBuffer. Text that does not fit is cut off.
  char text[DOVRA_MESSAGE_BUFFER];
  vsnprintf(text, sizeof(text), format, args);
  memcpy(vm->messageBuffer, text, sizeof(text));
  vm->exception.message = vm->messageBuffer;
}

}  // namespace

// ---- Errors -------------------------------------------------------------------------------

void dovra_throw(dovra_t* vm, dovra_exception_t* record) {
  // The C++ exception carries no data; whoever catches it finds the record through currentError.
  // The record must therefore outlive the unwinding and cannot be a local of the thrower.
  vm->currentError = record;
  throw DovraThrow{};
}

dovra_exception_t* dv_make_exception(dovra_t* vm, int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_message(vm, code, format, args);
  va_end(args);
  // This is the VM's one shared record, so the next exception made overwrites it. Callers must
  // read it before they go back into the VM.
  return &vm->exception;
}

void dv_throw_code(dovra_t* vm, int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_message(vm, code, format, args);
  va_end(args);
  // Does not return. va_end comes first because the throw would skip it.
  dovra_throw(vm, &vm->exception);
}

dovra_exception_t* dovra_make_exception(dovra_t* vm, int32_t code, const char* message) {
  // The text is passed as an argument to "%s", so a percent sign in it is not taken as a format.
  return message ? dv_make_exception(vm, code, "%s", message) : dv_make_exception(vm, code, nullptr);
}

int32_t dovra_exception_code(const dovra_exception_t* record) { return record ? record->code : 0; }

const char* dovra_exception_message(const dovra_exception_t* record) { return record ? record->message : nullptr; }

// ---- Classes ------------------------------------------------------------------------------

bool dv_is_subclass(const dovra_t* vm, int32_t c, int32_t target) {
  // A class counts as a subclass of itself. The depth limit ends the walk if the superclass chain
  // loops.
  for (int depth = 0; c != 0 && depth < DOVRA_MAX_CLASS_DEPTH; depth++) {
    if (c == target) return true;
    c = dv_super(vm, c);
  }
  return false;
}

// A positive target is a class and a negative one an interface, so -5 asks for interface 5; 0
// matches nothing. Interfaces are found by walking the class's list in the statics.
bool dovra_is_instance(dovra_t* vm, int32_t c, int32_t target) {
  if (target >= 0) return target != 0 && dv_is_subclass(vm, c, target);
  if (!dv_class_ok(vm, c)) return false;
  int64_t e = int64_t(c) + kClassInterfaceList;
  for (int guard = 0; guard < 65536 && dv_static_ok(vm, e); guard++) {
    uint32_t entry = vm->statics[e];
    // The low 16 bits hold the interface number and the high 16 the distance back to the next
    // entry. From 0x00040005, a search for interface 7 sees number 5 and goes on 4 words lower.
    uint32_t number = entry & 0xFFFF;
    if (number == 0) return false;
    if (int32_t(number) == -target) return true;
    uint32_t distance = entry >> 16;
    // Distance 0 ends the list; following it would read the same entry again.
    if (distance == 0) return false;
    e -= distance;
  }
  return false;
}

bool dv_virtual_method(const dovra_t* vm, int32_t c, uint32_t m, int32_t* entry) {
  // Methods are grouped in blocks of 8, with one word per block giving its position in the
  // statics. Method 19 is entry 3 of block 2. Both lookups are bounds-checked, and *entry is
  // written on success alone.
  int64_t blockWord = int64_t(c) + kClassVirtualBlocks + (m >> 3);
  if (!dv_class_ok(vm, c) || !dv_static_ok(vm, blockWord)) return false;
  int64_t at = int64_t(vm->statics[blockWord]) + (m & 7);
  if (!dv_static_ok(vm, at)) return false;
  *entry = int32_t(vm->statics[at]);
  return true;
}

// Searches the same list as dovra_is_instance, but takes the interface as a positive number.
bool dv_interface_method(const dovra_t* vm, int32_t c, int32_t iface, uint32_t m, int32_t* entry) {
  if (!dv_class_ok(vm, c) || iface <= 0) return false;
  int64_t e = int64_t(c) + kClassInterfaceList;
  for (int guard = 0; guard < 65536 && dv_static_ok(vm, e); guard++) {
    uint32_t word = vm->statics[e];
    uint32_t number = word & 0xFFFF;
    if (number == 0) return false;
    if (int32_t(number) == iface) {
      // The block words of an interface lie directly below its entry, in descending order. Method
      // 10 uses the word at e - 2 and is entry 2 of that block.
      int64_t blockWord = e - 1 - (m >> 3);
      if (!dv_static_ok(vm, blockWord)) return false;
      int64_t at = int64_t(vm->statics[blockWord]) + (m & 7);
      if (!dv_static_ok(vm, at)) return false;
      *entry = int32_t(vm->statics[at]);
      return true;
    }
    uint32_t distance = word >> 16;
    if (distance == 0) return false;
    e -= distance;
  }
  return false;
}

// Decodes the variable-length header at the start of a function: one flags byte, then up to four
// optional bytes whose order is fixed. The reads below must keep that order, as each moves p on
// for the next.
bool dv_read_header(const dovra_t* vm, int32_t offset, DovraHeader* h) {
  if (offset < 0 || uint32_t(offset) >= vm->codeLength) return false;
  // The guard after the code makes the five header bytes readable.
  const uint8_t* p = vm->code + offset;
  uint8_t flags = *p++;
  h->refArgs = (flags >> kRefArgsShift) & 3;
  h->intArgs = flags >> kIntArgsShift;
  if (flags & kFlagMoreRefArgs) h->refArgs += *p++;
  if (flags & kFlagMoreIntArgs) h->intArgs += *p++;
  // Local counts include the arguments, plus a fixed minimum.
  h->refLocals = h->refArgs + kMinExtraLocals;
  h->intLocals = h->intArgs + kMinExtraLocals;
  if (flags & kFlagRefLocals) h->refLocals += *p++ + 1;
  // This extra byte is signed, unlike the one for references, and one is added to it. A byte of FF
  // therefore adds 0, while 4 adds 5.
  if (flags & kFlagIntLocals) h->intLocals += int8_t(*p++) + 1;
  // The size of the header, from 1 to 5 bytes, so that a caller can find the first instruction.
  h->length = int32_t(p - (vm->code + offset));
  return true;
}

int32_t dovra_class_at(dovra_t* vm, dovra_class_slot_t slot) {
  return slot >= 0 && uint32_t(slot) < vm->classCount ? vm->classTable[slot] : 0;
}

int32_t dovra_slot_of_class(dovra_t* vm, int32_t classId) {
  // 0 stands for an empty slot, so without this test it would match the first unused one.
  if (classId == 0) return -1;
  for (uint32_t i = 0; i < vm->classCount; i++)
    if (vm->classTable[i] == classId) return int32_t(i);
  return -1;
}

bool dovra_is_terminated(const dovra_t* vm) { return vm->terminated != 0; }

void dovra_set_step_limit(dovra_t* vm, int64_t steps) { vm->stepBudget = steps > 0 ? steps : 0; }

// ---- Life cycle -----------------------------------------------------------------------------

int dovra_status_to_nvx(int status) {
  switch (status) {
    case DOVRA_OK: return NVX_OK;
    case DOVRA_NO_MEMORY: return NVX_NO_MEMORY;
    default: return NVX_FAILED;
  }
}

int dovra_create(dovra_t** out, dovra_callback_t* callbacks) {
  if (!out) return DOVRA_NO_MEMORY;
  *out = nullptr;
  // Callbacks are checked once here, so later code such as dv_call_native can call them without a
  // null test.
  if (!callbacks || !callbacks->invoke || !callbacks->program_terminated || !callbacks->init_properties ||
      !callbacks->on_object_moved || !callbacks->on_object_destroyed || !callbacks->log_message ||
      !callbacks->log_scope)
    return DOVRA_BAD_INPUT;
  dovra_t* vm = static_cast<dovra_t*>(NvxMemory_calloc(1, sizeof(dovra_t)));
  if (!vm) return DOVRA_NO_MEMORY;
  vm->callbacks = callbacks;
  callbacks->instance = vm;
  vm->rstack = alloc_array<uint32_t>(DOVRA_STACK_WORDS);
  vm->istack = alloc_array<int32_t>(DOVRA_STACK_WORDS);
  vm->frames = alloc_array<dovra_frame_t>(DOVRA_FRAMES);
  vm->wrappers = alloc_array<void*>(DOVRA_WRAPPERS);
  vm->wrapperOwners = alloc_array<dovra_ref_t>(DOVRA_WRAPPERS);
  if (!vm->rstack || !vm->istack || !vm->frames || !vm->wrappers || !vm->wrapperOwners) {
    // Destroying a half-built VM works because the record began zeroed. handles.next is still null
    // at this point, which the unregister loop there tests for.
    dovra_destroy(&vm);
    return DOVRA_NO_MEMORY;
  }
  vm->rbase = vm->rtop = vm->rstack;
  vm->ibase = vm->itop = vm->istack;
  vm->ftop = vm->frames;
  vm->func = DOVRA_NO_FUNCTION;
  vm->bpageSlots = vm->wpageSlots = DOVRA_PAGE_SLOTS;
  vm->tempTop = DOVRA_TEMP_RESERVED;
  // The list head points to itself when empty, which is what dovra_handle_register and
  // dovra_destroy expect.
  vm->handles.next = vm->handles.prev = &vm->handles;
  *out = vm;
  return DOVRA_OK;
}

int dovra_load(dovra_t* vm, const uint8_t* image, uint32_t length) {
  // A VM takes one image. Once statics has been allocated, even by a load that failed, a further
  // attempt is refused and a new VM is needed.
  if (!vm || vm->loaded || vm->statics) return DOVRA_NO_MEMORY;
  int status = load_image(vm, image, length);
  // Set after the whole image is in place; until then dovra_prepare_call and run_call refuse to
  // work.
  if (status == DOVRA_OK) vm->loaded = true;
  return status;
}

// Lets the host set its properties first and then runs the static initialiser, so that the
// initialiser can see them. Returns null when there is no initialiser or when it ends without an
// exception.
dovra_exception_t* dovra_initialize(dovra_t* vm) {
  try {
    vm->callbacks->init_properties(vm->callbacks);
  } catch (...) {
    // A host exception must not cross the VM; the statics stay as the host left them.
  }
  dovra_call_t* call = vm->initCall;
  if (!call || call->codeOffset < 0) return nullptr;
  return dovra_invoke(vm, call);
}

// Tears down a VM in any state, including one whose creation or load failed. The caller's pointer
// is cleared before anything is released.
void dovra_destroy(dovra_t** pvm) {
  if (!pvm || !*pvm) return;
  dovra_t* vm = *pvm;
  *pvm = nullptr;
  // Must come first, while the heaps, tables and callbacks are still there. Handles are unlinked
  // next, since the list head is part of the VM's own memory and the handles outlive it.
  if (vm->loaded) dv_finalize_native_objects(vm);
  while (vm->handles.next && vm->handles.next != &vm->handles) dovra_handle_unregister(vm, vm->handles.next);
  for (dovra_call_t* c = vm->callsHead; c;) {
    dovra_call_t* next = c->next;
    // The initialiser's record is freed separately below, so it is skipped here to avoid freeing
    // it twice.
    if (c != vm->initCall) NvxMemory_free(c);
    c = next;
  }
  NvxMemory_free(vm->initCall);
  NvxMemory_free(vm->spareCall);
  dv_free_heaps(vm);
  free_tables(vm);
  NvxMemory_free(vm->rstack);
  NvxMemory_free(vm->istack);
  NvxMemory_free(vm->frames);
  NvxMemory_free(vm->wrappers);
  NvxMemory_free(vm->wrapperOwners);
  NvxMemory_free(vm->text);
  NvxMemory_free(vm);
}
