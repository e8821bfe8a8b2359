// The interpreter: one computed-goto dispatch per instruction, with pc and the stack tops
// held in locals and written back to the context before anything that can allocate,
// raise or call out (the collector reads the stacks, and the error path reads pc).
#include "runtime/core/nvx_bytes.h"
#include "runtime/vm/dovra_image_format.h"
#include "runtime/vm/dovra_internal.h"
#include "runtime/vm/dovra_opcodes.h"

namespace {

using namespace dovra_format;

// Operand counts of one opcode: ints popped and pushed, then references popped and pushed. CHK
// tests only the positive pop counts, so a row with a negative count gets no underflow test from
// it and leaves that to the instruction's own code.
struct StackEffect {
  int8_t ipop, ipush, rpop, rpush;
};

// Expanded from the same DOVRA_OPCODES list as the label table in run, so the two stay in step:
// the row at index n describes the opcode whose label is at index n. It is constexpr because CHK
// picks its tests at compile time.
constexpr StackEffect kEffects[DOVRA_OPCODE_COUNT] = {
#define DOVRA_EFFECT_ROW(code, name, fmt, ipop, ipush, rpop, rpush, effect) {ipop, ipush, rpop, rpush},
    DOVRA_OPCODES(DOVRA_EFFECT_ROW)
#undef DOVRA_EFFECT_ROW
};

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

// kOverflow and kMalformed are kept apart because their fates differ: an overflow is raised as
// exception 30, which a handler of the program may catch, while a malformed call is raised with a
// negative code and ends the program.
enum EnterStatus { kEntered, kOverflow, kMalformed };

// The reference arguments a function header declares (the guard after the code keeps
// its bytes readable).
inline int32_t header_ref_args(const uint8_t* h) {
  // The flag byte holds a count of 0 to 3; with kFlagMoreRefArgs the byte after it is added, so a
  // field of 2 and a byte of 5 give 7. That byte comes first among the optional header bytes,
  // which is why h[1] is right here. This must agree with the decoding in enter, because `new`
  // uses it to place the object under the arguments.
  int32_t n = (h[0] >> kRefArgsShift) & 3;
  return (h[0] & kFlagMoreRefArgs) ? n + h[1] : n;
}

// The bounds the call step checks a frame against: the stacks and the code.
struct Bounds {
  uint32_t* rstk;
  int32_t* istk;
  uint32_t codeLength;
};

// The call step. On success the callee's registers are live; on failure nothing changed.
// Forced inline: in the dispatch loop the registers and bounds stay in machine registers.
__attribute__((always_inline)) inline EnterStatus enter(dovra_t* vm, const Bounds& b, const uint8_t* code,
                                                        const uint8_t* pc, int32_t*& ibase, int32_t*& isp,
                                                        uint32_t*& rbase, uint32_t*& rsp, dovra_ref_t thisRef,
                                                        int32_t offset, const uint8_t** newPc) {
  // Nothing in the context or in the caller's registers is written before the last check has
  // passed. The callers rely on this: after a failed status the old registers are still valid for
  // raising an error or for undoing what `new` put on the stack.
  dovra_frame_t* f = vm->ftop;
  if (UNLIKELY(f >= vm->frames + DOVRA_FRAMES)) return kOverflow;
  if (UNLIKELY(uint32_t(offset) >= b.codeLength)) return kMalformed;
  const uint8_t* h = code + offset;
  uint32_t flags = *h;
  // Argument counts are packed in the flag byte, references in two bits and ints in the bits from
  // kIntArgsShift up. Small functions therefore need a header of a single byte.
  int32_t refArgs = (flags >> kRefArgsShift) & 3, intArgs = int32_t(flags >> kIntArgsShift);
  int32_t moreRefs = 0, moreInts = 0;
  // The low four bits announce up to four extra bytes, stored in the order the tests are written
  // in. Reordering these lines would read one count as another. Without any of the bits, h stays
  // on the flag byte.
  if (flags & 0x0F) {
    if (flags & kFlagMoreRefArgs) refArgs += *++h;
    if (flags & kFlagMoreIntArgs) intArgs += *++h;
    // Stored less one: a byte of 0 means one reference local beyond the fixed three.
    if (flags & kFlagRefLocals) moreRefs = *++h + 1;
    // This byte is signed, unlike the one for references: 0x01 gives two more int locals, 0xFF
    // gives none, and 0xFD gives -2, which leaves only one int local above the arguments. A
    // negative result is the reason for the extra lower and upper bound tests below.
    if (flags & kFlagIntLocals) moreInts = int8_t(*++h) + 1;
  }
  uint32_t* rend = b.rstk + DOVRA_STACK_WORDS;
  int32_t* iend = b.istk + DOVRA_STACK_WORDS;
  // The callee's base reaches down over the operands its caller pushed, so the arguments become
  // the first locals without being copied. Cutting the stack back to the base on return then drops
  // arguments and locals together.
  uint32_t* newRbase = rsp - refArgs;
  int32_t* newIbase = isp - intArgs;
  uint32_t* newRsp = rsp + kMinExtraLocals + moreRefs;
  int32_t* newIsp = isp + kMinExtraLocals + moreInts;
  // The reference top must stay strictly below the end, which also leaves one free slot for the
  // exception that dovra_unwind pushes in a handler. The third test is needed because newIsp can
  // lie below isp + 3 when moreInts is negative, while the short local instructions still use
  // slots 0 to 2 unchecked.
  if (UNLIKELY(newRsp >= rend || newIsp >= iend || isp + kMinExtraLocals >= iend)) return kOverflow;
  // A base below the stack means that the header declares more arguments than there are operands;
  // newIsp can fall below it through a negative moreInts.
  if (UNLIKELY(newRbase < b.rstk || newIbase < b.istk || newIsp < b.istk)) return kMalformed;
  f->thisRef = vm->thisRef;
  f->rbase = rbase;
  f->ibase = ibase;
  // The saved pc is the last byte of the call instruction, since NEXT increments before it
  // fetches. A null pc marks the bottom frame of a run, which is how do_return and dovra_unwind
  // know where to stop.
  f->pc = pc;
  f->func = vm->func;
  vm->ftop = f + 1;
  // Reference locals start null: the collector reads them. Every function has three.
  static_assert(kMinExtraLocals == 3);
  rsp[0] = 0;
  rsp[1] = 0;
  rsp[2] = 0;
  for (int32_t k = 0; k < moreRefs; k++) rsp[kMinExtraLocals + k] = 0;
  // The base, top and stack registers are references to the caller's variables, so this is where
  // the callee's frame takes effect for the dispatch loop. For dovra_push_frame they are copies
  // that it stores into the context afterwards.
  rbase = newRbase;
  ibase = newIbase;
  rsp = newRsp;
  isp = newIsp;
  vm->thisRef = thisRef;
  vm->func = offset;
  *newPc = h;
  return kEntered;
}

[[noreturn]] void malformed(dovra_t* vm, const char* what) { dv_throw_code(vm, DOVRA_CODE_MALFORMED, "%s", what); }

// A signed big-endian key of 1 to 4 bytes.
int32_t read_key(const uint8_t* p, int width) {
  // The value is moved to the top of the word and shifted back arithmetically to spread its sign.
  // With width 1 the shift is 24, and the byte 0xFE becomes 0xFE000000 and then -2. Width 0 would
  // shift by 32, so the caller admits only 1 to 4.
  int shift = 32 - 8 * width;
  return int32_t(NvxBytes_readUIntN(p, 0, width) << shift) >> shift;
}

// Resolves a switch: returns the entry (added to the opcode address + 1) or -1 when the
// table does not fit in the data area.
int64_t table_switch_entry(const dovra_t* vm, int32_t key, int32_t table) {
  // Computed in 64 bits, so that a huge table offset taken from the operand stack cannot wrap
  // round to a valid position.
  int64_t pos = int64_t(vm->codeSize) + table;
  const uint8_t* c = vm->code;
  int64_t end = vm->codeLength;
  if (table < 0 || pos + 2 > end) return -1;
  uint8_t flags = c[pos++];
  uint32_t n;
  if (flags & kTableSwitchU16Count) {
    if (pos + 2 > end) return -1;
    n = NvxBytes_readU16(c, size_t(pos));
    pos += 2;
  } else {
    n = c[pos++];
  }
  int width = (flags & kTableSwitchU8Entries) ? 1 : 2;
  // The stored n is the highest key, not the number of entries: keys 0 to n need n + 1 entries,
  // and the default stands in front of them, which makes n + 2.
  if (pos + int64_t(n + 2) * width > end) return -1;
  // Entry 0 is the default. With n = 3, keys 0 to 3 select entries 1 to 4, and a key of -1 or 7
  // selects entry 0.
  int64_t index = (key >= 0 && uint32_t(key) <= n) ? int64_t(key) + 1 : 0;
  return NvxBytes_readUIntN(c, size_t(pos + index * width), width);
}

int64_t lookup_switch_entry(const dovra_t* vm, int32_t key, int32_t table) {
  int64_t pos = int64_t(vm->codeSize) + table;
  const uint8_t* c = vm->code;
  int64_t end = vm->codeLength;
  if (table < 0 || pos + 2 > end) return -1;
  uint8_t flags = c[pos++];
  int w = flags & kLookupKeyWidthMask;
  // The mask may let through widths that read_key cannot handle, so they are refused before any
  // record size is derived from them.
  if (w < 1 || w > 4) return -1;
  int ow = (flags & kLookupU8Offsets) ? 1 : 2;
  uint32_t n;
  if (flags & kLookupU16Count) {
    if (pos + 2 > end) return -1;
    n = NvxBytes_readU16(c, size_t(pos));
    pos += 2;
  } else {
    n = c[pos++];
  }
  // Covers the default offset plus n + 1 records of a key and an offset each, since the stored n
  // is the index of the last record. With n = 4, two-byte keys and one-byte offsets, that is 1 + 5
  // * 3 = 16 bytes. After this test the search needs no bounds checks.
  if (pos + ow + int64_t(n + 1) * (w + ow) > end) return -1;
  int64_t dflt = NvxBytes_readUIntN(c, size_t(pos), ow);
  pos += ow;
  // A binary search over records 0 to n, which expects the keys in ascending signed order. In a
  // table that is out of order a key may be missed and the default taken, but mid stays within 0
  // to n, so no read leaves the checked area.
  int64_t low = 0, high = n;
  while (low <= high) {
    int64_t mid = (low + high) / 2;
    const uint8_t* rec = c + pos + mid * (w + ow);
    int32_t k = read_key(rec, w);
    // The offset follows its key directly, hence the read at byte w of the record.
    if (k == key) return NvxBytes_readUIntN(rec, size_t(w), ow);
    if (k < key)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return dflt;
}

// The dispatch loop is laid out by hand, one instruction to a line where it fits. It is one
// function, however long, on purpose: the computed gotos jump between labels of one frame,
// and pc and the stack tops stay in registers from one instruction to the next, which a
// call per instruction or per group would spill. What an instruction does beyond a few
// lines lives in the helpers above and in the VM's other files.
// clang-format off
dovra_exception_t* run(dovra_t* vm, dovra_result_t* result) {
  // One label per possible opcode byte, indexed directly by NEXT. The bytes past the defined
  // opcodes lead to op_illegal, so no byte value can jump through an empty entry.
  static void* const kLabels[256] = {
#define DOVRA_LABEL_ROW(code, name, fmt, ipop, ipush, rpop, rpush, effect) &&op_##name,
      DOVRA_OPCODES(DOVRA_LABEL_ROW)
#undef DOVRA_LABEL_ROW
#define ILL4 &&op_illegal, &&op_illegal, &&op_illegal, &&op_illegal
      ILL4, ILL4, ILL4, ILL4, ILL4, ILL4, ILL4, ILL4, ILL4, ILL4, ILL4, ILL4,
      &&op_illegal, &&op_illegal,
#undef ILL4
  };
  // The 48 entries from ILL4 and the two single ones fill the table only when there are exactly
  // 206 opcodes. Adding an opcode means removing one filler entry.
  static_assert(DOVRA_OPCODE_COUNT + 12 * 4 + 2 == 256, "opcode table covers 0x00-0xCD");

  const uint8_t* const code = vm->code;
  const uint32_t codeLength = vm->codeLength;
  int32_t* const istk = vm->istack;
  int32_t* const iend = istk + DOVRA_STACK_WORDS;
  uint32_t* const rstk = vm->rstack;
  uint32_t* const rend = rstk + DOVRA_STACK_WORDS;
  const Bounds bounds = {rstk, istk, codeLength};

  // All position state comes from the context, so dovra_interpret can call run again after an
  // exception and go on in the handler that dovra_unwind chose.
  const uint8_t* pc = vm->pc;
  int32_t* isp = vm->itop;
  int32_t* ibase = vm->ibase;
  uint32_t* rsp = vm->rtop;
  uint32_t* rbase = vm->rbase;
  uint32_t op;

  // Values carried to shared tails.
  int32_t target = 0;      // call target: code offset, or native id (< 0)
  dovra_ref_t recv = 0;    // receiver for calls
  int32_t retKind = 0;     // return tail: 0 none, 1 int, 2 reference
  int32_t retValue = 0;
  int32_t len = 0;         // operand bytes of the current instruction
  int64_t switchEntry = 0; // switch tail: entry relative to the opcode + 1, -1 when bad

// Only these five registers are cached in locals. thisRef, func and ftop are used in the context
// directly and need no saving. Any path that throws must come through here first, as the C++
// locals are lost with the stack frame.
#define SAVE()         \
  do {                 \
    vm->pc = pc;       \
    vm->itop = isp;    \
    vm->rtop = rsp;    \
    vm->ibase = ibase; \
    vm->rbase = rbase; \
  } while (0)
// Needed after every call that may change the registers, such as a native that consumes arguments
// or an unwind that drops frames. References held in other C++ locals are not refreshed by this,
// and a collection may move objects.
#define LOAD()         \
  do {                 \
    pc = vm->pc;       \
    isp = vm->itop;    \
    rsp = vm->rtop;    \
    ibase = vm->ibase; \
    rbase = vm->rbase; \
  } while (0)
// Increments first, so pc rests on the last byte of the instruction just done. There is no bounds
// test: code that runs past its end meets the guard of illegal opcodes. op is kept for the message
// of op_illegal.
#define NEXT()                \
  do {                        \
    op = *++pc;               \
    goto* kLabels[op];        \
  } while (0)
// Tests the operands before the instruction touches them. Only the net growth is tested for
// overflow, because pushes reuse the popped slots: pop 1, push 2 needs one operand and one free
// slot, while pop 2, push 1 needs only the underflow test. Counts that need no test compile to
// nothing.
#define CHK(opc)                                                                              \
  do {                                                                                        \
    constexpr StackEffect e = kEffects[opc];                                                  \
    if constexpr (e.ipop > 0) {                                                               \
      if (UNLIKELY(isp < istk + e.ipop)) goto underflow;                                      \
    }                                                                                         \
    if constexpr (e.ipush > (e.ipop > 0 ? e.ipop : 0)) {                                      \
      if (UNLIKELY(isp + (e.ipush - (e.ipop > 0 ? e.ipop : 0)) > iend)) goto overflow;        \
    }                                                                                         \
    if constexpr (e.rpop > 0) {                                                               \
      if (UNLIKELY(rsp < rstk + e.rpop)) goto underflow;                                      \
    }                                                                                         \
    if constexpr (e.rpush > (e.rpop > 0 ? e.rpop : 0)) {                                      \
      if (UNLIKELY(rsp + (e.rpush - (e.rpop > 0 ? e.rpop : 0)) > rend)) goto overflow;        \
    }                                                                                         \
  } while (0)
#define OP(name)       \
  op_##name:           \
  CHK(DOVRA_OP_##name);
// The operand readers count from pc, which must still be on the opcode. An instruction therefore
// reads its operands before it adds their length to pc.
#define U8(i) (uint32_t(pc[i]))
#define S8(i) (int32_t(int8_t(pc[i])))
#define U16(i) ((uint32_t(pc[i]) << 8) | pc[(i) + 1])
#define S16(i) (int32_t(int16_t(U16(i))))
// The three bytes go into the upper 24 bits and the arithmetic shift brings the sign down: FF FF
// FE becomes 0xFFFFFE00 and then -2.
#define S24(i) (int32_t((uint32_t(pc[i]) << 24) | (uint32_t(pc[(i) + 1]) << 16) | (uint32_t(pc[(i) + 2]) << 8)) >> 8)
#define S32(i) (int32_t((uint32_t(pc[i]) << 24) | (uint32_t(pc[(i) + 1]) << 16) | (uint32_t(pc[(i) + 2]) << 8) | pc[(i) + 3]))
#define OFF() (int32_t(pc - code))
// Placed on every way to move control other than falling through, so a loop cannot run without
// using up the limit. The code is negative, so the program's handlers never see this error.
#define STEP()                                                                      \
  do {                                                                              \
    if (UNLIKELY(dv_take_step(vm))) {                                               \
      SAVE();                                                                       \
      dv_throw_code(vm, DOVRA_CODE_MALFORMED, "Step limit reached");                \
    }                                                                               \
  } while (0)
  // Branch to the instruction at opcode address + 2 + d.
#define BRANCH(d)                                                          \
  do {                                                                     \
    STEP();                                                                \
    int64_t t_ = int64_t(OFF()) + 2 + (d);                                 \
    if (UNLIKELY(uint64_t(t_) >= codeLength)) goto bad_address;            \
    pc = code + t_ - 1;                                                    \
    NEXT();                                                                \
  } while (0)
  // Object of a reference with field idx present; NPE for null, malformed otherwise.
#define DEREF(obj, ref, idx)                                                  \
  do {                                                                        \
    if (UNLIKELY(!(ref))) goto npe;                                           \
    obj = dv_obj_checked(vm, (ref), (idx));                                   \
    if (UNLIKELY(!obj || uint32_t(idx) >= dv_size(obj))) goto bad_reference; \
  } while (0)
// Reads only the header, so unlike DEREF it also accepts an object with no fields.
#define CLASS_OF(cls, ref)                                                    \
  do {                                                                        \
    if (UNLIKELY(!(ref))) goto npe;                                           \
    uint32_t* o_ = dv_obj_checked(vm, (ref), 0);                              \
    if (UNLIKELY(!o_)) goto bad_reference;                                    \
    cls = dv_class(o_);                                                       \
  } while (0)

  // The context's pc lies on the byte before the first instruction, a header byte after a call or
  // the byte that a handler entry names, so the first instruction is fetched like any other.
  NEXT();

  OP(nop) NEXT();
  OP(push_null) *rsp++ = 0; NEXT();
  OP(push_m1) *isp++ = -1; NEXT();
  OP(push_0) *isp++ = 0; NEXT();
  OP(push_1) *isp++ = 1; NEXT();
  OP(push_2) *isp++ = 2; NEXT();
  OP(push_3) *isp++ = 3; NEXT();
  OP(push_4) *isp++ = 4; NEXT();
  OP(push_5) *isp++ = 5; NEXT();
  OP(push_u8p6) *isp++ = int32_t(U8(1)) + 6; pc += 1; NEXT();
  OP(push_s16) *isp++ = S16(1); pc += 2; NEXT();
  OP(push_s32) *isp++ = S32(1); pc += 4; NEXT();
  OP(dup_int) *isp = isp[-1]; isp++; NEXT();
  OP(dup_ref) *rsp = rsp[-1]; rsp++; NEXT();
  OP(dup2_ref) rsp[0] = rsp[-2]; rsp[1] = rsp[-1]; rsp += 2; NEXT();
  OP(dup_x1_int) {
    int32_t a = isp[-2], b = isp[-1];
    isp[-2] = b; isp[-1] = a; isp[0] = b; isp++;
    NEXT();
  }
  OP(dup_x1_ref) {
    uint32_t a = rsp[-2], b = rsp[-1];
    rsp[-2] = b; rsp[-1] = a; rsp[0] = b; rsp++;
    NEXT();
  }
  // Turns a b c into c a b c: the copy of the top goes below the two values under it.
  OP(dup_x2_ref) {
    uint32_t a = rsp[-3], b = rsp[-2], c = rsp[-1];
    rsp[-3] = c; rsp[-2] = a; rsp[-1] = b; rsp[0] = c; rsp++;
    NEXT();
  }
  OP(pop_int) isp--; NEXT();
  OP(pop_ref) rsp--; NEXT();
  OP(push_this) *rsp++ = vm->thisRef; NEXT();

// The operand is a signed byte and may reach below the base. The test is against the whole stack
// and not the current frame: it keeps the access inside the stack's memory, while staying within
// the function's own locals is left to the bytecode.
#define LOCAL_CHECK_I(p) if (UNLIKELY((p) < istk || (p) >= iend)) goto bad_address
#define LOCAL_CHECK_R(p) if (UNLIKELY((p) < rstk || (p) >= rend)) goto bad_address
  OP(load_int_local) { int32_t* p = ibase + S8(1); LOCAL_CHECK_I(p); *isp++ = *p; pc += 1; NEXT(); }
  // Slots 0 to 2 need no check of their own, because enter refuses a frame unless the three slots
  // above the arguments fit in the stack.
  OP(load_int_local_0) *isp++ = ibase[0]; NEXT();
  OP(load_int_local_1) *isp++ = ibase[1]; NEXT();
  OP(load_int_local_2) *isp++ = ibase[2]; NEXT();
  OP(store_int_local) { int32_t* p = ibase + S8(1); LOCAL_CHECK_I(p); *p = *--isp; pc += 1; NEXT(); }
  OP(store_int_local_0) ibase[0] = *--isp; NEXT();
  OP(store_int_local_1) ibase[1] = *--isp; NEXT();
  OP(store_int_local_2) ibase[2] = *--isp; NEXT();
  OP(load_ref_local) { uint32_t* p = rbase + S8(1); LOCAL_CHECK_R(p); *rsp++ = *p; pc += 1; NEXT(); }
  OP(load_ref_local_0) *rsp++ = rbase[0]; NEXT();
  OP(load_ref_local_1) *rsp++ = rbase[1]; NEXT();
  OP(load_ref_local_2) *rsp++ = rbase[2]; NEXT();
  OP(store_ref_local) { uint32_t* p = rbase + S8(1); LOCAL_CHECK_R(p); *p = *--rsp; pc += 1; NEXT(); }
  OP(store_ref_local_0) rbase[0] = *--rsp; NEXT();
  OP(store_ref_local_1) rbase[1] = *--rsp; NEXT();
  OP(store_ref_local_2) rbase[2] = *--rsp; NEXT();

// The index is passed as a 64-bit value, so adding the base and the operand cannot overflow before
// it is compared with the number of statics.
#define STATIC_INDEX(i) do { if (UNLIKELY(!dv_static_ok(vm, (i)))) goto bad_static; } while (0)
  // Int statics are addressed from R and reference statics from 0. The same operand byte therefore
  // names different slots in load_int_static and load_ref_static.
  OP(load_int_static) { int64_t i = int64_t(vm->R) + U8(1); STATIC_INDEX(i); *isp++ = int32_t(vm->statics[i]); pc += 1; NEXT(); }
  OP(store_int_static) { int64_t i = int64_t(vm->R) + U8(1); STATIC_INDEX(i); vm->statics[i] = uint32_t(*--isp); pc += 1; NEXT(); }
  OP(load_ref_static) { int64_t i = U8(1); STATIC_INDEX(i); *rsp++ = vm->statics[i]; pc += 1; NEXT(); }
  OP(store_ref_static) { int64_t i = U8(1); STATIC_INDEX(i); vm->statics[i] = *--rsp; pc += 1; NEXT(); }
  OP(load_int_static16) { int64_t i = int64_t(vm->R) + U16(1); STATIC_INDEX(i); *isp++ = int32_t(vm->statics[i]); pc += 2; NEXT(); }
  OP(store_int_static16) { int64_t i = int64_t(vm->R) + U16(1); STATIC_INDEX(i); vm->statics[i] = uint32_t(*--isp); pc += 2; NEXT(); }
  OP(load_ref_static16) { int64_t i = U16(1); STATIC_INDEX(i); *rsp++ = vm->statics[i]; pc += 2; NEXT(); }
  OP(store_ref_static16) { int64_t i = U16(1); STATIC_INDEX(i); vm->statics[i] = *--rsp; pc += 2; NEXT(); }
  OP(load_ref_static_0) { STATIC_INDEX(0); *rsp++ = vm->statics[0]; NEXT(); }

  // Fields.
#define GET_INT_FIELD(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, rsp[-1], k); rsp--; *isp++ = int32_t(o[k]); pc += (n); NEXT(); }
#define PUT_INT_FIELD(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, rsp[-1], k); rsp--; o[k] = uint32_t(*--isp); pc += (n); NEXT(); }
#define GET_REF_FIELD(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, rsp[-1], k); rsp[-1] = o[k]; pc += (n); NEXT(); }
// The value lies on top and the object below it, so the object is at rsp[-2]. Both are popped only
// after the checks and the store.
#define PUT_REF_FIELD(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, rsp[-2], k); o[k] = rsp[-1]; rsp -= 2; pc += (n); NEXT(); }
#define GET_INT_THIS(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, vm->thisRef, k); *isp++ = int32_t(o[k]); pc += (n); NEXT(); }
#define PUT_INT_THIS(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, vm->thisRef, k); o[k] = uint32_t(*--isp); pc += (n); NEXT(); }
#define GET_REF_THIS(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, vm->thisRef, k); *rsp++ = o[k]; pc += (n); NEXT(); }
#define PUT_REF_THIS(idx, n) { uint32_t* o; uint32_t k = (idx); DEREF(o, vm->thisRef, k); o[k] = *--rsp; pc += (n); NEXT(); }
  OP(get_int_field) GET_INT_FIELD(U8(1), 1)
  OP(put_int_field) PUT_INT_FIELD(U8(1), 1)
  OP(get_ref_field) GET_REF_FIELD(U8(1), 1)
  OP(put_ref_field) PUT_REF_FIELD(U8(1), 1)
  OP(get_int_this_field) GET_INT_THIS(U8(1), 1)
  OP(put_int_this_field) PUT_INT_THIS(U8(1), 1)
  OP(get_ref_this_field) GET_REF_THIS(U8(1), 1)
  OP(put_ref_this_field) PUT_REF_THIS(U8(1), 1)
  OP(get_int_field16) GET_INT_FIELD(U16(1), 2)
  OP(put_int_field16) PUT_INT_FIELD(U16(1), 2)
  OP(get_ref_field16) GET_REF_FIELD(U16(1), 2)
  OP(put_ref_field16) PUT_REF_FIELD(U16(1), 2)
  OP(get_ref_field_0) GET_REF_FIELD(0, 0)
  OP(get_ref_this_field_0) GET_REF_THIS(0, 0)
  OP(get_ref_this_field_1) GET_REF_THIS(1, 0)
  OP(get_ref_this_field_2) GET_REF_THIS(2, 0)
  OP(put_ref_this_field_0) PUT_REF_THIS(0, 0)
  OP(get_int_field_0) GET_INT_FIELD(0, 0)
  OP(get_int_field_1) GET_INT_FIELD(1, 0)
  OP(get_int_field_2) GET_INT_FIELD(2, 0)
  OP(get_int_field_3) GET_INT_FIELD(3, 0)

  // ---- Calls ----------------------------------------------------------------------------
  // Tails: call_bytecode enters `target` with this = recv; call_target dispatches a
  // method entry that may be a native (the receiver is then on the reference stack);
  // call_native runs native `target`. `len` is the number of operand bytes.
  OP(call_native8) target = -int32_t(U8(1) + 1); len = 1; goto call_native;
  OP(call_native16) target = -int32_t(U16(1) + 1); len = 2; goto call_native;
  // Relative call targets count from the opcode's own address, whereas BRANCH counts from two
  // bytes further on.
  OP(call_this_rel16) target = OFF() + S16(1); recv = vm->thisRef; len = 2; goto call_bytecode;
  OP(call_this_rel8) target = OFF() + S8(1); recv = vm->thisRef; len = 1; goto call_bytecode;
  OP(call_this_rel24) target = OFF() + S24(1); recv = vm->thisRef; len = 3; goto call_bytecode;
  OP(call_short) {
    uint32_t i = U8(1);
    if (UNLIKELY(i >= vm->shortCallCount)) goto bad_address;
    target = vm->shortCalls[i]; recv = vm->thisRef; len = 1; goto call_bytecode;
  }
  OP(call_obj_rel16) target = OFF() + S16(1); len = 2; goto call_obj;
  OP(call_obj_rel24) target = OFF() + S24(1); len = 3; goto call_obj;
  OP(call_obj_rel8) target = OFF() + S8(1); len = 1; goto call_obj;
  OP(call_obj_short) {
    uint32_t i = U8(1);
    if (UNLIKELY(i >= vm->shortCallCount)) goto bad_address;
    target = vm->shortCalls[i]; len = 1; goto call_obj;
  }
  OP(call_virtual) {
    if (UNLIKELY(rsp <= rstk)) goto underflow;
    // The receiver is only looked at here and stays on the stack until the method entry is known,
    // since a native expects to find it there.
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_virtual_method(vm, cls, U8(1), &target))) goto bad_class;
    len = 1; goto call_method;
  }
  OP(call_virtual16) {
    if (UNLIKELY(rsp <= rstk)) goto underflow;
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_virtual_method(vm, cls, U16(1), &target))) goto bad_class;
    len = 2; goto call_method;
  }
  OP(call_interface) {
    if (UNLIKELY(rsp <= rstk)) goto underflow;
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    // The interface id is stored negated in a signed byte: 0xFB is -5 and names interface 5.
    if (UNLIKELY(!dv_interface_method(vm, cls, -S8(1), U8(2), &target))) goto bad_class;
    len = 2; goto call_method;
  }
  OP(call_interface16) {
    if (UNLIKELY(rsp <= rstk)) goto underflow;
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_interface_method(vm, cls, -S8(1), U16(2), &target))) goto bad_class;
    len = 3; goto call_method;
  }
  OP(call_virtual_this) {
    int32_t cls; recv = vm->thisRef; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_virtual_method(vm, cls, U8(1), &target))) goto bad_class;
    len = 1;
    if (target >= 0) goto call_bytecode;
    // The receiver came from the this register and not from the operands, so a native target needs
    // one more stack slot, which is checked here.
    if (UNLIKELY(rsp >= rend)) goto overflow;
    *rsp++ = recv;
    goto call_native;
  }
  OP(call_virtual_this_field) {
    uint32_t* t; DEREF(t, vm->thisRef, U8(1));
    int32_t cls; recv = t[U8(1)]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_virtual_method(vm, cls, U8(2), &target))) goto bad_class;
    len = 2;
    if (target >= 0) goto call_bytecode;
    if (UNLIKELY(rsp >= rend)) goto overflow;
    *rsp++ = recv;
    goto call_native;
  }
  OP(call_this_field_rel16) {
    uint32_t* t; DEREF(t, vm->thisRef, U8(1));
    recv = t[U8(1)];
    if (UNLIKELY(!recv)) goto npe;
    target = OFF() + S16(2); len = 3; goto call_bytecode;
  }
  OP(call_native_obj_field) {
    if (UNLIKELY(rsp <= rstk)) goto underflow;
    uint32_t* o; DEREF(o, rsp[-1], U8(1));
    // The field's value takes the place of the object on the stack, so the native finds it as its
    // receiver without any net push.
    rsp[-1] = o[U8(1)];
    target = -int32_t(U8(2) + 1); len = 2; goto call_native;
  }
  OP(call_funcref) {
    if (UNLIKELY(rsp <= rstk)) goto underflow;
    // Asking for field 2 also covers field 1. Field 1 holds the bound receiver, or 0 when none is
    // bound, and field 2 holds a code offset or a native id.
    uint32_t* f; DEREF(f, rsp[-1], 2);
    rsp--;
    recv = f[1];
    target = int32_t(f[2]);
    len = 0;
    if (target >= 0) goto call_bytecode;
    // An unbound native gets its arguments alone. For bytecode a receiver of 0 is passed on as
    // this, and no null pointer exception is raised for it.
    if (recv) {
      *rsp++ = recv;  // room: the reference was just popped
    }
    goto call_native;
  }

call_obj:
  if (UNLIKELY(rsp <= rstk)) goto underflow;
  recv = *--rsp;
  if (UNLIKELY(!recv)) { rsp++; goto npe; }
  goto call_bytecode;

call_method:
  // A method entry: bytecode takes the receiver as this, a native keeps it on the stack.
  if (target < 0) goto call_native;
  rsp--;
  goto call_bytecode;

call_bytecode: {
  // Moving pc to the last operand byte before the frame is saved is what makes the caller resume
  // at the next instruction. It also keeps the saved address inside the call instruction, which
  // the handler search depends on.
  STEP();
  pc += len;
  const uint8_t* npc;
  EnterStatus s = enter(vm, bounds, code, pc, ibase, isp, rbase, rsp, recv, target, &npc);
  if (UNLIKELY(s != kEntered)) {
    if (s == kOverflow) goto overflow;
    goto bad_address;
  }
  pc = npc;
  NEXT();
}

call_native:
  // pc is moved on before it is saved, so LOAD gives back a place from which NEXT continues after
  // the call. The native takes its arguments from the saved stacks and leaves its result there.
  STEP();
  pc += len;
  SAVE();
  dv_call_native(vm, target);
  LOAD();
  if (UNLIKELY(!pc)) {
    // The program ended during the native: the run is over.
    result->kind = 0;
    return nullptr;
  }
  NEXT();

  OP(new) {
    target = S16(1); len = 2;
    goto do_new;
  }
  OP(new_short) {
    uint32_t i = U8(1);
    if (UNLIKELY(i >= vm->shortNewCount)) goto bad_class;
    target = vm->shortNews[i]; len = 1;
    goto do_new;
  }
do_new: {
  int32_t cls = target;
  if (UNLIKELY(!dv_class_ok(vm, cls))) goto bad_class;
  // A class descriptor is three statics around its id: the word before it holds the field count in
  // its low 16 bits, the word at it the superclass, and the word after it the constructor.
  // dv_class_ok has made sure that all three exist.
  uint32_t size = vm->statics[cls - 1] & 0xFFFF;
  int32_t ctor = int32_t(vm->statics[cls + 1]);
  if (UNLIKELY(rsp >= rend)) goto overflow;
  SAVE();
  // The stacks have to be in the context, because this allocation may start a collection that
  // reads them and updates the references. obj is fetched after any such collection and is
  // current.
  dovra_ref_t obj = dv_alloc_words(vm, size, cls);
  LOAD();
  if (ctor >= 0) {
    // Checked before header_ref_args reads the header; enter tests the offset again, but only
    // after that read.
    if (UNLIKELY(uint32_t(ctor) >= codeLength)) goto bad_address;
    int32_t refArgs = header_ref_args(code + ctor);
    if (UNLIKELY(rsp - rstk < refArgs)) goto underflow;
    uint32_t* at = rsp - refArgs;
    // The arguments move up one slot and the object goes below them. enter then sets the callee's
    // base just above the object, so the return drops the arguments and leaves the object as the
    // result of `new`. With two arguments, a b becomes obj a b and the base is at a.
    memmove(at + 1, at, size_t(refArgs) * sizeof(uint32_t));
    *at = obj;
    rsp++;
    pc += len;
    const uint8_t* npc;
    EnterStatus s = enter(vm, bounds, code, pc, ibase, isp, rbase, rsp, obj, ctor, &npc);
    if (UNLIKELY(s != kEntered)) {
      // Take the object out again so the stacks are as before the instruction.
      memmove(at, at + 1, size_t(refArgs) * sizeof(uint32_t));
      rsp--;
      pc -= len;
      if (s == kOverflow) goto overflow;
      goto bad_address;
    }
    pc = npc;
    NEXT();
  }
  // Native constructor: the object is its receiver and stays in the run's reserved
  // temporary root while the native runs.
  *rsp++ = obj;
  // The native consumes its receiver, and a collection during the call may move the object. The
  // root keeps it alive and its reference current, so the result is read back from there and not
  // from obj.
  vm->tempRoots[vm->tempBase] = obj;
  pc += len;
  SAVE();
  dv_call_native(vm, ctor);
  LOAD();
  if (UNLIKELY(!pc)) {
    result->kind = 0;
    return nullptr;
  }
  if (UNLIKELY(rsp >= rend)) goto overflow;
  *rsp++ = vm->tempRoots[vm->tempBase];
  // Cleared so that the root does not keep the object alive longer than the program does.
  vm->tempRoots[vm->tempBase] = 0;
  NEXT();
}

  // ---- Function references ------------------------------------------------------------
#define MAKE_FUNCREF(bound, fn, n)                       \
  do {                                                   \
    SAVE();                                              \
    dovra_ref_t f_ = dv_make_funcref(vm, (bound), (fn)); \
    LOAD();                                              \
    *rsp++ = f_;                                         \
    pc += (n);                                           \
    NEXT();                                              \
  } while (0)
  OP(make_funcref_rel16) MAKE_FUNCREF(0, OFF() + S16(1), 2);
  OP(make_funcref_rel24) MAKE_FUNCREF(0, OFF() + S24(1), 3);
  OP(make_native_funcref) MAKE_FUNCREF(0, -int32_t(U16(1) + 1), 2);
  OP(make_bound_funcref_rel16) {
    recv = rsp[-1]; if (UNLIKELY(!recv)) goto npe;
    // The bound receiver is popped first, so the new function reference takes its slot and the
    // push in the macro cannot overflow.
    rsp--; MAKE_FUNCREF(recv, OFF() + S16(1), 2);
  }
  OP(make_bound_funcref_rel24) {
    recv = rsp[-1]; if (UNLIKELY(!recv)) goto npe;
    rsp--; MAKE_FUNCREF(recv, OFF() + S24(1), 3);
  }
  OP(make_bound_native_funcref) {
    recv = rsp[-1]; if (UNLIKELY(!recv)) goto npe;
    rsp--; MAKE_FUNCREF(recv, -int32_t(U16(1) + 1), 2);
  }
  OP(make_virtual_funcref) {
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    // The method is looked up now, by the receiver's class, and the resulting entry is stored.
    // Calling the reference later needs no further lookup.
    if (UNLIKELY(!dv_virtual_method(vm, cls, U8(1), &target))) goto bad_class;
    rsp--; MAKE_FUNCREF(recv, target, 1);
  }
  OP(make_virtual_funcref16) {
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_virtual_method(vm, cls, U16(1), &target))) goto bad_class;
    rsp--; MAKE_FUNCREF(recv, target, 2);
  }
  OP(make_interface_funcref) {
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_interface_method(vm, cls, -S8(1), U8(2), &target))) goto bad_class;
    rsp--; MAKE_FUNCREF(recv, target, 2);
  }
  OP(make_interface_funcref16) {
    int32_t cls; recv = rsp[-1]; CLASS_OF(cls, recv);
    if (UNLIKELY(!dv_interface_method(vm, cls, -S8(1), U16(2), &target))) goto bad_class;
    rsp--; MAKE_FUNCREF(recv, target, 3);
  }

  // ---- Returns ------------------------------------------------------------------------------
  OP(return) retKind = 0; goto do_return;
  // The value is taken off before do_return, which cuts the stacks back to the callee's base and
  // would lose it.
  OP(return_int) retKind = 1; retValue = *--isp; goto do_return;
  OP(return_ref) retKind = 2; retValue = int32_t(*--rsp); goto do_return;
  OP(return_int_0) retKind = 1; retValue = 0; goto do_return;
  OP(return_null) retKind = 2; retValue = 0; goto do_return;
#define RETURN_IF(cond) do { if (cond) { retKind = 0; goto do_return; } NEXT(); } while (0)
  // The operands are popped first and then read at the new top; the slots keep their values until
  // something is pushed.
  OP(return_if_ref_eq) rsp -= 2; RETURN_IF(rsp[0] == rsp[1]);
  OP(return_if_ref_ne) rsp -= 2; RETURN_IF(rsp[0] != rsp[1]);
  OP(return_if_eq) isp -= 2; RETURN_IF(isp[0] == isp[1]);
  OP(return_if_ne) isp -= 2; RETURN_IF(isp[0] != isp[1]);
  OP(return_if_ge) isp -= 2; RETURN_IF(isp[0] >= isp[1]);
  OP(return_if_gt) isp -= 2; RETURN_IF(isp[0] > isp[1]);
  OP(return_if_le) isp -= 2; RETURN_IF(isp[0] <= isp[1]);
  OP(return_if_lt) isp -= 2; RETURN_IF(isp[0] < isp[1]);
  OP(return_if_zero) isp--; RETURN_IF(isp[0] == 0);
  OP(return_if_nonzero) isp--; RETURN_IF(isp[0] != 0);
  OP(return_if_nonnull) rsp--; RETURN_IF(rsp[0] != 0);
  OP(return_if_null) rsp--; RETURN_IF(rsp[0] == 0);

do_return: {
  // Drops arguments, locals and leftover operands in one step, whatever the callee left on the
  // stacks.
  isp = ibase;
  rsp = rbase;
  dovra_frame_t* f = --vm->ftop;
  vm->thisRef = f->thisRef;
  rbase = f->rbase;
  ibase = f->ibase;
  pc = f->pc;
  vm->func = f->func;
  if (UNLIKELY(!pc)) {
    // The entry function of this run has returned.
    result->kind = retKind;
    result->value = retValue;
    // With no native active below, nothing else has operands on the stacks, so they are emptied.
    // Inside a native the operands under this run belong to the callers and must stay.
    if (vm->nativeDepth == 0) {
      isp = istk;
      rsp = rstk;
    }
    SAVE();
    return nullptr;
  }
  // The call step left room above the caller's operands for the callee's three locals of
  // each kind, and the return cut the stacks back to where the callee's began: the value
  // fits.
  if (retKind == 1) {
    *isp++ = retValue;
  } else if (retKind == 2) {
    *rsp++ = uint32_t(retValue);
  }
  NEXT();
}

  // ---- Int arithmetic ----------------------------------------------------------------------
#define BINOP(expr) do { int32_t b = isp[-1], a = isp[-2]; (void)a; (void)b; isp[-2] = (expr); isp--; NEXT(); } while (0)
  // Done on unsigned values so that overflow wraps: the largest int plus 1 gives the smallest.
  // Signed overflow would be undefined behaviour in C++.
  OP(add) BINOP(int32_t(uint32_t(a) + uint32_t(b)));
  OP(sub) BINOP(int32_t(uint32_t(a) - uint32_t(b)));
  OP(mul) BINOP(int32_t(uint32_t(a) * uint32_t(b)));
  OP(div) {
    int32_t b = isp[-1], a = isp[-2];
    if (UNLIKELY(b == 0)) goto div_zero;
    // Dividing the smallest int by -1 overflows in C++ and may trap. The negation wraps instead,
    // and the result is the smallest int again.
    isp[-2] = (b == -1) ? int32_t(0u - uint32_t(a)) : a / b;
    isp--;
    NEXT();
  }
  OP(rem) {
    int32_t b = isp[-1], a = isp[-2];
    if (UNLIKELY(b == 0)) goto div_zero;
    isp[-2] = (b == -1) ? 0 : a % b;
    isp--;
    NEXT();
  }
  OP(and) BINOP(a & b);
  OP(or) BINOP(a | b);
  OP(xor) BINOP(a ^ b);
  // Only the low 8 bits of the count matter, and counts from 32 to 255 shift everything out: a
  // count of 33 gives 0, while 256 leaves the value as it is. C++ leaves shifts of 32 or more
  // undefined, hence the separate case.
  OP(shl) BINOP((b & 0xFF) >= 32 ? 0 : int32_t(uint32_t(a) << (b & 0xFF)));
  // An oversized count leaves only the sign: -8 shifted by 40 gives -1, and 8 gives 0.
  OP(shr) BINOP((b & 0xFF) >= 32 ? (a >> 31) : (a >> (b & 0xFF)));
  OP(ushr) BINOP((b & 0xFF) >= 32 ? 0 : int32_t(uint32_t(a) >> (b & 0xFF)));
  OP(int_eq) BINOP(a == b);
  OP(int_ne) BINOP(a != b);
  OP(int_ge) BINOP(a >= b);
  OP(int_gt) BINOP(a > b);
  OP(int_le) BINOP(a <= b);
  OP(int_lt) BINOP(a < b);
  OP(ref_eq) rsp -= 2; *isp++ = rsp[0] == rsp[1]; NEXT();
  OP(ref_ne) rsp -= 2; *isp++ = rsp[0] != rsp[1]; NEXT();
  OP(inc) isp[-1] = int32_t(uint32_t(isp[-1]) + 1); NEXT();
  OP(dec) isp[-1] = int32_t(uint32_t(isp[-1]) - 1); NEXT();
  OP(not) isp[-1] = isp[-1] == 0; NEXT();
  OP(neg) isp[-1] = int32_t(0u - uint32_t(isp[-1])); NEXT();
  OP(bitnot) isp[-1] = ~isp[-1]; NEXT();
  OP(to_bool) isp[-1] = isp[-1] != 0; NEXT();
  OP(swap_int) { int32_t t = isp[-1]; isp[-1] = isp[-2]; isp[-2] = t; NEXT(); }
  OP(swap_ref) { uint32_t t = rsp[-1]; rsp[-1] = rsp[-2]; rsp[-2] = t; NEXT(); }
  OP(push_repeat) {
    uint32_t b = U8(1);
    // One operand byte holds both parts: the low four bits are the count less 2, the high four a
    // signed value from -8 to 7. 0xF3 pushes -1 five times. The count is not in the effect table's
    // terms, so the room is tested here.
    int32_t count = int32_t(b & 15) + 2;
    int32_t v = int32_t(int8_t(uint8_t(b))) >> 4;
    if (UNLIKELY(isp + count > iend)) goto overflow;
    for (int32_t i = 0; i < count; i++) *isp++ = v;
    pc += 1;
    NEXT();
  }
  OP(inc_int_local_0) { ibase[0] = int32_t(uint32_t(ibase[0]) + 1); *isp++ = ibase[0]; NEXT(); }
  OP(dup2_int) isp[0] = isp[-2]; isp[1] = isp[-1]; isp += 2; NEXT();
  // Turns x a b into a b x a b, which for longs puts a copy of the top long below the int under
  // it.
  OP(dup2_x1_int) {
    int32_t x = isp[-3], a = isp[-2], b = isp[-1];
    isp[-3] = a; isp[-2] = b; isp[-1] = x; isp[0] = a; isp[1] = b; isp += 2;
    NEXT();
  }

  // ---- Longs: low word first, high word on top --------------------------------------------
#define LONG_AT(p) (int64_t((uint64_t(uint32_t((p)[1])) << 32) | uint32_t((p)[0])))
#define PUT_LONG(p, v) do { uint64_t v_ = uint64_t(v); (p)[0] = int32_t(uint32_t(v_)); (p)[1] = int32_t(uint32_t(v_ >> 32)); } while (0)
#define LBINOP(expr) do { int64_t a = LONG_AT(isp - 4), b = LONG_AT(isp - 2); (void)a; (void)b; PUT_LONG(isp - 4, (expr)); isp -= 2; NEXT(); } while (0)
// Two longs are four words and the result is one int, so the answer goes into the lowest word and
// three words are dropped.
#define LCMP(expr) do { int64_t a = LONG_AT(isp - 4), b = LONG_AT(isp - 2); isp[-4] = (expr); isp -= 3; NEXT(); } while (0)
  OP(ladd) LBINOP(uint64_t(a) + uint64_t(b));
  OP(lsub) LBINOP(uint64_t(a) - uint64_t(b));
  OP(lmul) LBINOP(uint64_t(a) * uint64_t(b));
  OP(ldiv) {
    int64_t a = LONG_AT(isp - 4), b = LONG_AT(isp - 2);
    if (UNLIKELY(b == 0)) goto div_zero;
    PUT_LONG(isp - 4, b == -1 ? int64_t(0ull - uint64_t(a)) : a / b);
    isp -= 2;
    NEXT();
  }
  OP(lrem) {
    int64_t a = LONG_AT(isp - 4), b = LONG_AT(isp - 2);
    if (UNLIKELY(b == 0)) goto div_zero;
    PUT_LONG(isp - 4, b == -1 ? 0 : a % b);
    isp -= 2;
    NEXT();
  }
  OP(land) LBINOP(a & b);
  OP(lor) LBINOP(a | b);
  OP(lxor) LBINOP(a ^ b);
// The count is a single int on top, so the long starts three words down. As with ints, only the
// low 8 bits of the count are used, and 64 or more is handled apart.
#define LSHIFT(expr) do { int64_t a = LONG_AT(isp - 3); int32_t n = isp[-1] & 0xFF; PUT_LONG(isp - 3, (expr)); isp -= 1; NEXT(); } while (0)
  OP(lshl) LSHIFT(n >= 64 ? 0 : int64_t(uint64_t(a) << n));
  OP(lshr) LSHIFT(n >= 64 ? (a >> 63) : (a >> n));
  OP(lushr) LSHIFT(n >= 64 ? 0 : int64_t(uint64_t(a) >> n));
  OP(lbitnot) { int64_t a = LONG_AT(isp - 2); PUT_LONG(isp - 2, ~a); NEXT(); }
  OP(lneg) { int64_t a = LONG_AT(isp - 2); PUT_LONG(isp - 2, 0ull - uint64_t(a)); NEXT(); }
  OP(linc) { int64_t a = LONG_AT(isp - 2); PUT_LONG(isp - 2, uint64_t(a) + 1); NEXT(); }
  OP(ldec) { int64_t a = LONG_AT(isp - 2); PUT_LONG(isp - 2, uint64_t(a) - 1); NEXT(); }
  OP(long_eq) LCMP(a == b);
  OP(long_ne) LCMP(a != b);
  OP(long_ge) LCMP(a >= b);
  OP(long_gt) LCMP(a > b);
  OP(long_le) LCMP(a <= b);
  OP(long_lt) LCMP(a < b);
  // The int itself serves as the low word; the pushed high word is 0 or -1, according to its sign.
  OP(int_to_long) *isp = isp[-1] >> 31; isp++; NEXT();

  // ---- Branches ---------------------------------------------------------------------------
  OP(goto8) BRANCH(S8(1));
  OP(goto16) BRANCH(S16(1));
// The condition reads the operands after they were popped. BRANCH ends in a jump to the next
// instruction, so pc += n is reached only when the branch is not taken.
#define COND_BRANCH(cond, disp, n) do { if (cond) BRANCH(disp); pc += (n); NEXT(); } while (0)
  OP(if_zero8) isp--; COND_BRANCH(isp[0] == 0, S8(1), 1);
  OP(if_nonzero8) isp--; COND_BRANCH(isp[0] != 0, S8(1), 1);
  OP(if_zero16) isp--; COND_BRANCH(isp[0] == 0, S16(1), 2);
  OP(if_nonzero16) isp--; COND_BRANCH(isp[0] != 0, S16(1), 2);
  OP(if_ref_eq8) rsp -= 2; COND_BRANCH(rsp[0] == rsp[1], S8(1), 1);
  OP(if_ref_ne8) rsp -= 2; COND_BRANCH(rsp[0] != rsp[1], S8(1), 1);
  OP(if_ref_eq16) rsp -= 2; COND_BRANCH(rsp[0] == rsp[1], S16(1), 2);
  OP(if_ref_ne16) rsp -= 2; COND_BRANCH(rsp[0] != rsp[1], S16(1), 2);
  OP(if_eq8) isp -= 2; COND_BRANCH(isp[0] == isp[1], S8(1), 1);
  OP(if_ne8) isp -= 2; COND_BRANCH(isp[0] != isp[1], S8(1), 1);
  OP(if_ge8) isp -= 2; COND_BRANCH(isp[0] >= isp[1], S8(1), 1);
  OP(if_gt8) isp -= 2; COND_BRANCH(isp[0] > isp[1], S8(1), 1);
  OP(if_le8) isp -= 2; COND_BRANCH(isp[0] <= isp[1], S8(1), 1);
  OP(if_lt8) isp -= 2; COND_BRANCH(isp[0] < isp[1], S8(1), 1);
  OP(if_eq16) isp -= 2; COND_BRANCH(isp[0] == isp[1], S16(1), 2);
  OP(if_ne16) isp -= 2; COND_BRANCH(isp[0] != isp[1], S16(1), 2);
  OP(if_ge16) isp -= 2; COND_BRANCH(isp[0] >= isp[1], S16(1), 2);
  OP(if_gt16) isp -= 2; COND_BRANCH(isp[0] > isp[1], S16(1), 2);
  OP(if_le16) isp -= 2; COND_BRANCH(isp[0] <= isp[1], S16(1), 2);
  OP(if_lt16) isp -= 2; COND_BRANCH(isp[0] < isp[1], S16(1), 2);
  OP(if_null16) rsp--; COND_BRANCH(rsp[0] == 0, S16(1), 2);
  OP(if_nonnull16) rsp--; COND_BRANCH(rsp[0] != 0, S16(1), 2);
  OP(if_null8) rsp--; COND_BRANCH(rsp[0] == 0, S8(1), 1);
  OP(if_nonnull8) rsp--; COND_BRANCH(rsp[0] != 0, S8(1), 1);
  // Pushes the offset of this instruction's last byte. `ret` puts it back into pc, and NEXT steps
  // to the instruction after the jsr: from offset 100 it pushes 102 and resumes at 103.
  OP(jsr16) *isp++ = OFF() + 2; BRANCH(S16(1));
  OP(jsr8) *isp++ = OFF() + 1; BRANCH(S8(1));
  OP(ret) {
    STEP();
    int32_t r = *--isp;
    // The return address is an ordinary int that bytecode may have changed, so it is bounded here;
    // r + 1 is the opcode that will be fetched.
    if (UNLIKELY(r < 0 || uint32_t(r) + 1 >= codeLength)) goto bad_address;
    pc = code + r;
    NEXT();
  }
  OP(table_switch) {
    int32_t table = isp[-1], key = isp[-2];
    switchEntry = table_switch_entry(vm, key, table);
    goto do_switch;
  }
  OP(lookup_switch) {
    int32_t table = isp[-1], key = isp[-2];
    switchEntry = lookup_switch_entry(vm, key, table);
    goto do_switch;
  }
do_switch: {
  STEP();
  if (UNLIKELY(switchEntry < 0)) goto bad_address;
  // Entries count forward from the byte after the opcode: with the switch at 200, an entry of 10
  // leads to 211.
  int64_t t = int64_t(OFF()) + switchEntry + 1;
  if (UNLIKELY(uint64_t(t) >= codeLength)) goto bad_address;
  isp -= 2;
  pc = code + t - 1;
  NEXT();
}

  // ---- Objects ----------------------------------------------------------------------------
  OP(box_int) {
    int32_t v = *--isp;
    SAVE();
    // The value is already popped, so only the C++ local holds it; an int is not affected by a
    // collection. The new reference goes onto the other stack.
    dovra_ref_t box = dv_box_int(vm, v);
    LOAD();
    *rsp++ = box;
    NEXT();
  }
  OP(unbox_int) {
    dovra_ref_t r = rsp[-1];
    // Unboxing null gives 0 and raises nothing, unlike the field instructions.
    if (!r) { rsp--; *isp++ = 0; NEXT(); }
    uint32_t* o; DEREF(o, r, 0);
    if (UNLIKELY(dv_class(o) != vm->clsInteger || dv_size(o) < 2)) goto not_integer;
    rsp--;
    *isp++ = int32_t(o[1]);
    NEXT();
  }
  OP(load_string) {
    int64_t i = int64_t(vm->stringBase) + U8(1); STATIC_INDEX(i);
    *rsp++ = vm->statics[i]; pc += 1; NEXT();
  }
  OP(load_string16) {
    int64_t i = int64_t(vm->stringBase) + U16(1); STATIC_INDEX(i);
    *rsp++ = vm->statics[i]; pc += 2; NEXT();
  }
  OP(instance_of) {
    dovra_ref_t r = *--rsp;
    int32_t t = isp[-1];
    // Null is an instance of no class. A reference that does not lie in a heap page counts as
    // class 0, as dv_class_of reports it, and does not end the program here.
    isp[-1] = r ? dovra_is_instance(vm, dv_class_of(vm, r), t) : 0;
    NEXT();
  }
  OP(is_class) {
    dovra_ref_t r = *--rsp;
    int32_t t = isp[-1];
    isp[-1] = r ? dv_class_of(vm, r) == t : 0;
    NEXT();
  }
  OP(throw) {
    STEP();
    dovra_ref_t x = rsp[-1];
    if (UNLIKELY(!x)) goto npe;
    rsp--;
    SAVE();
    // No C++ exception is thrown here: unwinding sets the registers in the context, and LOAD then
    // continues in the handler, possibly several call levels further out.
    dovra_unwind(vm, x);
    LOAD();
    if (!pc) {
      // Left the VM: the caller reports the pending exception object.
      result->kind = 0;
      return nullptr;
    }
    NEXT();
  }

op_illegal:
  SAVE();
  // The opcode is shown as a signed byte, so 206 appears as -50. The negative code ends the
  // program without looking for a handler.
  dv_throw_code(vm, -1, "Illegal instruction %d", int32_t(int8_t(uint8_t(op))));

  // ---- Raising ------------------------------------------------------------------------------
npe:
  // The saved pc places the error for dovra_unwind, which compares it with the handler ranges.
  // This holds for each of the tails below that raise an exception a handler can catch.
  SAVE();
  dv_throw_code(vm, DOVRA_EXC_NULL_POINTER, "Null pointer exception");
div_zero:
  SAVE();
  dv_throw_code(vm, DOVRA_EXC_DIVISION_BY_ZERO, "Division by zero");
not_integer:
  SAVE();
  dv_throw_code(vm, DOVRA_EXC_CAST, "Not an integer object");
overflow:
  SAVE();
  dv_throw_code(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
underflow:
  SAVE();
  // From here on the tails use malformed, whose negative code makes dovra_interpret end the
  // program.
  malformed(vm, "Stack underflow");
bad_address:
  SAVE();
  malformed(vm, "Code address out of range");
bad_reference:
  SAVE();
  malformed(vm, "Invalid reference");
bad_static:
  SAVE();
  malformed(vm, "Static index out of range");
bad_class:
  SAVE();
  malformed(vm, "Invalid class descriptor");
}
// clang-format on

}  // namespace

void dv_pop_to_bottom(dovra_t* vm) {
  dovra_frame_t* f = vm->runBottom;
  // runBottom may lie below the first frame when a run started without one, or at ftop when the
  // run has already dropped its bottom frame. In both cases there is nothing to restore. Otherwise
  // the restored pc is that of whoever started the run.
  if (f && f >= vm->frames && f < vm->ftop) dv_restore_frame(vm, f);
}

void dv_terminate(dovra_t* vm, int32_t code) {
  if (vm->terminated) return;
  // Set before the callback, so that a second termination from within it returns at once and the
  // host is told only once.
  vm->terminated = 1;
  try {
    vm->callbacks->program_terminated(vm->callbacks, code);
  } catch (...) {
  }
}

void dovra_push_frame(dovra_t* vm, dovra_ref_t thisRef, int32_t offset) {
  // enter works on these copies. If it fails, the throw leaves the context's registers as they
  // were. The pc it saves is the context's current one, which is null when no code runs and so
  // marks the bottom of the new run.
  int32_t* ibase = vm->ibase;
  int32_t* isp = vm->itop;
  uint32_t* rbase = vm->rbase;
  uint32_t* rsp = vm->rtop;
  const uint8_t* npc;
  Bounds bounds = {vm->rstack, vm->istack, vm->codeLength};
  EnterStatus s = enter(vm, bounds, vm->code, vm->pc, ibase, isp, rbase, rsp, thisRef, offset, &npc);
  if (s == kOverflow) dv_throw_code(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
  if (s == kMalformed) malformed(vm, "Code address out of range");
  vm->ibase = ibase;
  vm->itop = isp;
  vm->rbase = rbase;
  vm->rtop = rsp;
  vm->pc = npc;
}

void dovra_unwind(dovra_t* vm, dovra_ref_t x) {
  int32_t xClass = dv_class_of(vm, x);
  // The search walks outward on func and P alone and leaves the context untouched until a level is
  // chosen, so the registers are restored in one step and not once per level.
  int32_t func = vm->func;
  int64_t P = vm->pc ? vm->pc - vm->code : -1;
  dovra_frame_t* top = vm->ftop;
  for (int32_t k = 0;; k++) {
    if (func >= 0 && P >= 0) {
      uint32_t n = vm->handlerCount;
      uint32_t i = 0;
      while (i < n && int64_t(vm->handlers[i].end) <= P) i++;
      if (i < n) {
        uint32_t j = i + 1;
        while (j < n && vm->handlers[j].end <= vm->handlers[i].end) j++;
        for (uint32_t e = j; e-- > i;) {
          const DovraHandler& h = vm->handlers[e];
          // The end of a range is exclusive. P lies within the raising or calling instruction and
          // not at the next one, so a call that is the last instruction of a protected range is
          // still covered. Entries with class 0 are passed over.
          if (int64_t(h.start) <= P && P < int64_t(h.end) && h.classId != 0 && dv_is_subclass(vm, xClass, h.classId)) {
            // Level 0 is the running function, whose registers are still in the context. The
            // registers of level k were saved in the frame k places below the top.
            if (k > 0) dv_restore_frame(vm, top - k);
            DovraHeader hd;
            // Without a readable header, the three fixed locals of each kind are assumed.
            if (!dv_read_header(vm, vm->func, &hd)) hd = DovraHeader{0, 0, 3, 3, 1};
            vm->rtop = vm->rbase + hd.refLocals;
            // Operands of the interrupted code are dropped and the locals kept. A header can
            // declare fewer ints than the fixed three, even a negative number, so the top is held
            // at the base or above.
            vm->itop = vm->ibase + (hd.intLocals > 0 ? hd.intLocals : 0);
            *vm->rtop++ = x;
            vm->pc = vm->code + h.handler;
            return;
          }
        }
      }
    }
    // The next level out.
    if (top - (k + 1) < vm->frames) {
      // No frame left (cannot happen inside a run): leave with the exception pending.
      vm->pendingException = x;
      vm->pc = nullptr;
      return;
    }
    dovra_frame_t* f = top - (k + 1);
    // This frame was saved by a host call or a native, so the levels beyond it belong to an outer
    // run. The search must not cross it: the C++ code between the two runs has to return first.
    if (f->func < 0 || !f->pc) {
      dv_restore_frame(vm, f);
      if (f->func < 0) vm->pendingException = x;
      return;
    }
    // For an outer level the address is that of its pending call.
    P = f->pc - vm->code;
    func = f->func;
  }
}

void dovra_throw_code(dovra_t* vm, int32_t code, const char* message) {
  // Negative codes are not exceptions of the program: no object is made and no handler is
  // searched.
  if (code < 0) {
    dv_terminate(vm, code);
    return;
  }
  // For code 29 the object made in advance is used, since allocating a new one is what has just
  // failed.
  dovra_ref_t x = vm->oomObject;
  if (code != DOVRA_EXC_OUT_OF_MEMORY) {
    // The message may lie in the context's own buffer, which an error during the allocations below
    // would overwrite.
    char text[DOVRA_MESSAGE_BUFFER];
    if (message) {
      strncpy(text, message, sizeof(text) - 1);
      text[sizeof(text) - 1] = 0;
    }
    // A failed allocation here writes its own error into this record. It is put back at the end,
    // so the caller still sees the error that was being raised.
    dovra_exception_t saved = vm->exception;
    try {
      int32_t cls = dovra_class_at(vm, code);
      // A bad class takes the same way out as a failed allocation, to the catch below.
      if (!dv_class_ok(vm, cls)) throw DovraThrow{};
      // At least two fields are allocated whatever the descriptor says, so that word 0 exists for
      // the message.
      uint32_t size = vm->statics[cls - 1] & 0xFFFF;
      // Making the message String may start a collection. The pin keeps the exception object alive
      // and its reference current, so it is read again through pin.get() each time.
      DvPin pin(vm, dv_alloc_words(vm, size < 2 ? 2 : size, cls));
      if (message) {
        // A message that cannot become a String (not UTF-8, no memory) is dropped: the
        // exception still has to reach the handlers of its own class.
        try {
          dovra_ref_t str =
              dv_new_string_bytes(vm, reinterpret_cast<const uint8_t*>(text), uint32_t(strlen(text)), true);
          dv_obj(vm, pin.get())[0] = str;
        } catch (const DovraThrow&) {
          vm->currentError = nullptr;
        }
      }
      x = pin.get();
    } catch (const DovraThrow&) {
      vm->currentError = nullptr;
      // Read again and not taken from the earlier copy, since a collection in the try block may
      // have moved the object.
      x = vm->oomObject;
    }
    vm->exception = saved;
  }
  dovra_unwind(vm, x);
}

dovra_exception_t* dovra_interpret(dovra_t* vm, dovra_result_t* result) {
  // A null pc means that no entry frame is in place: dovra_push_frame has to come before this
  // call.
  if (vm->terminated || !vm->pc) return nullptr;
  // Remembered so that the catch below can tell whether the error came out of a native called by
  // this run, whose frame is then still on the stack.
  int32_t entryDepth = vm->nativeDepth;
  dovra_frame_t* savedBottom = vm->runBottom;
  // The frame that the entry call has just pushed. The previous value is kept and put back on the
  // way out, because natives can start runs inside runs.
  vm->runBottom = vm->ftop - 1;
  dovra_exception_t* r = nullptr;
  for (;;) {
    // The try block is inside the loop: after a caught error the registers name the handler, and
    // the next turn starts run there.
    try {
      r = run(vm, result);
      break;
    } catch (const DovraThrow&) {
      dovra_exception_t* rec = vm->currentError ? vm->currentError : &vm->exception;
      vm->currentError = nullptr;
      if (vm->nativeDepth > entryDepth) dv_pop_native_frame(vm);
      // Raising is a step, as a branch is: a handler whose range covers itself would
      // otherwise catch its own exception for ever.
      if (!(rec->code < 0 && !rec->object) && dv_take_step(vm))
        rec = dv_make_exception(vm, DOVRA_CODE_MALFORMED, "Step limit reached");
      // A negative code without an object ends the program. Going back to the bottom frame drops
      // this run's levels, and the record goes to the caller as the reason.
      if (rec->code < 0 && !rec->object) {
        dv_terminate(vm, 1);
        dv_pop_to_bottom(vm);
        r = rec;
        break;
      }
      // Keep the record: raising allocates and may format other errors on the way.
      dovra_exception_t saved = *rec;
      char text[DOVRA_MESSAGE_BUFFER];
      if (saved.message) {
        strncpy(text, saved.message, sizeof(text) - 1);
        text[sizeof(text) - 1] = 0;
      }
      if (saved.object)
        dovra_unwind(vm, saved.object);
      else
        dovra_throw_code(vm, saved.code, saved.message ? text : nullptr);
      // A null pc says that no handler in this run took the exception. Otherwise the loop goes
      // round and executes the handler.
      if (!vm->pc) {
        // The returned record carries this error, so it must not stay pending as well and be
        // reported twice. The `throw` instruction differs: there run returns no record and the
        // pending object is left for the caller.
        vm->pendingException = 0;
        vm->exception.code = saved.code;
        vm->exception.object = saved.object;
        if (saved.message) {
          // The whole buffer can be copied, because strncpy fills the rest of text with zeros. The
          // message then lives in the context and stays valid after this function's locals are
          // gone.
          memcpy(vm->messageBuffer, text, sizeof(text));
          vm->exception.message = vm->messageBuffer;
        } else {
          vm->exception.message = nullptr;
        }
        r = &vm->exception;
        break;
      }
    }
  }
  vm->runBottom = savedBottom;
  return r;
}
