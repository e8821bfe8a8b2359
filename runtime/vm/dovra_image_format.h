// The Dovra bytecode image: the one description of its bytes, shared by the loader, the
// assembler, the disassembler and the tests. Every number is big-endian.
//
// Header:
//   magic (4) 0x51 0x86 0x89 0x60
//   R (2) reference statics   Z (2) zeroed statics (reference + int)
//   G (2) int constants       S (2) string constants
//   G int constants (4 each): statics Z .. Z+G-1
// Sections, each right after the previous one:
//   C (1) class-table count, then C class ids (2 each), slot 0 first
//   F (2) function count, then F entries (s24): code offset of a header, or native id (< 0)
//   H (2) handler count, then H handlers: u32 start, u16 length, u16 class id,
//         u16 handler delta (handler address = start + delta, the byte before its first
//         opcode)
//   K (1) short-call count, then K code offsets (s24)
//   N (1) short-new count, then N class ids (s16)
//   u24 string-pool end (counted from the start of the code), s24 reserved (kept, unused),
//   s24 code size, s24 data size
//   code bytes, then data bytes (switch tables live in the data)
//   string pool up to the pool end: entries of a length byte L (0xFF: 255 + a u16 follows)
//   and L bytes of UTF-8; entry i is string constant i
//
// Statics table (words): [0, R) reference statics, [R, Z) int statics, [Z, Z+G) int
// constants (class descriptors live here), [Z+G, Z+G+S) string constants.
//
// Class descriptor around class id c (a statics index):
//   c-1: low 16 bits instance size in words (superclass fields included), high 16 bits
//        the number of reference fields the class itself declares (the first of its own
//        fields, after the superclass's)
//   c:   superclass id, 0 for none
//   c+1: constructor: code offset (>= 0) or native id (< 0)
//   c+2+k: statics index of the k-th block of eight virtual-method entries
//   c-2 downwards: interface list. Entry e: low 16 bits interface number (0 ends the list),
//        high 16 bits distance in words down to the next entry; the words e-1, e-2, ... hold
//        the statics indexes of that interface's method blocks (block m>>3 at e-1-(m>>3)).
//
// Function header at a function's code offset: a flags byte, then optional bytes in order:
//   bits 4-5 reference arguments (0-3), bit 0: a byte of further reference arguments
//   bits 6-7 int arguments (0-3),       bit 1: a byte of further int arguments
//   bit 2: a byte b, b+1 more reference locals
//   bit 3: a signed byte b, b+1 more int locals
#pragma once

#include <cstdint>

namespace dovra_format {

inline constexpr uint8_t kMagic[4] = {0x51, 0x86, 0x89, 0x60};
inline constexpr uint32_t kHeaderSize = 12;  // magic and the four counts
inline constexpr uint32_t kHandlerRecordSize = 10;
inline constexpr uint32_t kLongStringLength = 0xFF;  // length byte that announces a u16

// Function header flags.
inline constexpr uint8_t kFlagMoreRefArgs = 0x01;
inline constexpr uint8_t kFlagMoreIntArgs = 0x02;
inline constexpr uint8_t kFlagRefLocals = 0x04;
inline constexpr uint8_t kFlagIntLocals = 0x08;
inline constexpr int kRefArgsShift = 4;  // two bits
inline constexpr int kIntArgsShift = 6;  // two bits
// Every frame has at least this many locals of each kind beyond its arguments.
inline constexpr int kMinExtraLocals = 3;

// Class descriptor words relative to the class id.
inline constexpr int kClassSizeWord = -1;
inline constexpr int kClassSuperWord = 0;
inline constexpr int kClassCtorWord = 1;
inline constexpr int kClassVirtualBlocks = 2;
inline constexpr int kClassInterfaceList = -2;
inline constexpr int kMethodsPerBlock = 8;

// table_switch flags.
inline constexpr uint8_t kTableSwitchU8Entries = 0x01;
inline constexpr uint8_t kTableSwitchU16Count = 0x02;
// lookup_switch flags.
inline constexpr uint8_t kLookupKeyWidthMask = 0x07;  // 1..4 bytes, signed keys
inline constexpr uint8_t kLookupU8Offsets = 0x08;
inline constexpr uint8_t kLookupU16Count = 0x10;

// Class-table slots the VM itself relies on (dovra_class_slot_t).
enum ClassSlot : int {
  kSlotInteger = 8,
  kSlotLong = 9,
  kSlotString = 13,
  kSlotFunctionRef = 14,
  kSlotNativeBase = 15,
  kSlotSoftRef = 16,
  kSlotGuardedPair = 17,
  kSlotRefArray = 19,
  kSlotIntArray = 20,
  kSlotByteArray = 21,
  kSlotFirstException = 22,
  kSlotOutOfMemory = 29,
  kSlotLastException = 32,
};

// Function 23 is the static initialiser; 42 the program's main export.
inline constexpr int kStaticInitialiser = 23;
inline constexpr int kMainExport = 42;

}  // namespace dovra_format
