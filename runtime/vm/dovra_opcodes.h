// The Dovra instruction set, listed once. This table is the only list of opcodes: the
// interpreter takes its dispatch labels and stack checks from it, the assembler and the
// disassembler their names and operand formats, and the tests their coverage.
//
// Columns: opcode, name, operand format, int pops, int pushes, reference pops, reference
// pushes, effect. A count of V means the instruction's effect depends on the callee or
// on a table and is checked where it is known.
//
// Operand format: space-separated fields, each big-endian:
//   u8 s8 u16 s16 s24 s32  plain numbers (unsigned / signed, width in bits)
//   b8 b16                 branch displacement: target = opcode address + 2 + d
//   c8 c16 c24             call displacement: target header = opcode address + d
// Switch-table entries (in the data area, not operands) are relative to the opcode
// address + 1.
#pragma once

#include <cstdint>

// Marks a count the row alone can't give. Test for it before doing arithmetic: a call row holds V
// in all four counts, and -1 - (-1) = 0 would look like an instruction that leaves the stacks as
// they were. A single count can be V too. push_repeat pops nothing, but its pushes hang on the
// operand byte: 0x13 pushes 3 + 2 = 5 copies of 1, and 0xF0 pushes 2 copies of -1. In return_int,
// return_ref and throw the pop counts are real and can still be checked, while the push counts are
// V.
#define DOVRA_V (-1)

// clang-format off
#define DOVRA_OPCODES(X) \
  X(0x00, nop,                      "",        0, 0, 0, 0, "nothing") \
  X(0x01, push_null,                "",        0, 0, 0, 1, "R: -> null") \
  X(0x02, push_m1,                  "",        0, 1, 0, 0, "I: -> -1") \
  X(0x03, push_0,                   "",        0, 1, 0, 0, "I: -> 0") \
  X(0x04, push_1,                   "",        0, 1, 0, 0, "I: -> 1") \
  X(0x05, push_2,                   "",        0, 1, 0, 0, "I: -> 2") \
  X(0x06, push_3,                   "",        0, 1, 0, 0, "I: -> 3") \
  X(0x07, push_4,                   "",        0, 1, 0, 0, "I: -> 4") \
  X(0x08, push_5,                   "",        0, 1, 0, 0, "I: -> 5") \
  X(0x09, push_u8p6,                "u8",      0, 1, 0, 0, "I: -> u8+6") \
  X(0x0A, push_s16,                 "s16",     0, 1, 0, 0, "I: -> v") \
  X(0x0B, push_s32,                 "s32",     0, 1, 0, 0, "I: -> v") \
  X(0x0C, dup_int,                  "",        1, 2, 0, 0, "I: a -> a a") \
  X(0x0D, dup_ref,                  "",        0, 0, 1, 2, "R: a -> a a") \
  X(0x0E, dup2_ref,                 "",        0, 0, 2, 4, "R: a b -> a b a b") \
  X(0x0F, dup_x1_int,               "",        2, 3, 0, 0, "I: a b -> b a b") \
  X(0x10, dup_x1_ref,               "",        0, 0, 2, 3, "R: a b -> b a b") \
  X(0x11, dup_x2_ref,               "",        0, 0, 3, 4, "R: a b c -> c a b c") \
  X(0x12, pop_int,                  "",        1, 0, 0, 0, "I: a ->") \
  X(0x13, pop_ref,                  "",        0, 0, 1, 0, "R: a ->") \
  X(0x14, push_this,                "",        0, 0, 0, 1, "R: -> this") \
  X(0x15, load_int_local,           "s8",      0, 1, 0, 0, "I: -> local[s8]") \
  X(0x16, load_int_local_0,         "",        0, 1, 0, 0, "I: -> local[0]") \
  X(0x17, load_int_local_1,         "",        0, 1, 0, 0, "I: -> local[1]") \
  X(0x18, load_int_local_2,         "",        0, 1, 0, 0, "I: -> local[2]") \
  X(0x19, store_int_local,          "s8",      1, 0, 0, 0, "I: a -> ; local[s8] = a") \
  X(0x1A, store_int_local_0,        "",        1, 0, 0, 0, "I: a -> ; local[0] = a") \
  X(0x1B, store_int_local_1,        "",        1, 0, 0, 0, "I: a -> ; local[1] = a") \
  X(0x1C, store_int_local_2,        "",        1, 0, 0, 0, "I: a -> ; local[2] = a") \
  X(0x1D, load_ref_local,           "s8",      0, 0, 0, 1, "R: -> local[s8]") \
  X(0x1E, load_ref_local_0,         "",        0, 0, 0, 1, "R: -> local[0]") \
  X(0x1F, load_ref_local_1,         "",        0, 0, 0, 1, "R: -> local[1]") \
  X(0x20, load_ref_local_2,         "",        0, 0, 0, 1, "R: -> local[2]") \
  X(0x21, store_ref_local,          "s8",      0, 0, 1, 0, "R: a -> ; local[s8] = a") \
  X(0x22, store_ref_local_0,        "",        0, 0, 1, 0, "R: a -> ; local[0] = a") \
  X(0x23, store_ref_local_1,        "",        0, 0, 1, 0, "R: a -> ; local[1] = a") \
  X(0x24, store_ref_local_2,        "",        0, 0, 1, 0, "R: a -> ; local[2] = a") \
  X(0x25, load_int_static,          "u8",      0, 1, 0, 0, "I: -> statics[R+u8]") \
  X(0x26, store_int_static,         "u8",      1, 0, 0, 0, "I: a -> ; statics[R+u8] = a") \
  X(0x27, load_ref_static,          "u8",      0, 0, 0, 1, "R: -> statics[u8]") \
  X(0x28, store_ref_static,         "u8",      0, 0, 1, 0, "R: a -> ; statics[u8] = a") \
  X(0x29, get_int_field,            "u8",      0, 1, 1, 0, "R: o -> , I: -> o.word[u8]; NPE") \
  X(0x2A, put_int_field,            "u8",      1, 0, 1, 0, "R: o -> , I: v -> ; o.word[u8] = v; NPE") \
  X(0x2B, get_ref_field,            "u8",      0, 0, 1, 1, "R: o -> o.word[u8]; NPE") \
  X(0x2C, put_ref_field,            "u8",      0, 0, 2, 0, "R: o v -> ; o.word[u8] = v; NPE") \
  X(0x2D, get_int_this_field,       "u8",      0, 1, 0, 0, "I: -> this.word[u8]; NPE") \
  X(0x2E, put_int_this_field,       "u8",      1, 0, 0, 0, "I: v -> ; this.word[u8] = v; NPE") \
  X(0x2F, get_ref_this_field,       "u8",      0, 0, 0, 1, "R: -> this.word[u8]; NPE") \
  X(0x30, put_ref_this_field,       "u8",      0, 0, 1, 0, "R: v -> ; this.word[u8] = v; NPE") \
  X(0x31, call_native8,             "u8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "native id -(u8+1)") \
  X(0x32, call_this_rel16,          "c16",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "bytecode at off+s16, this unchanged") \
  X(0x33, call_obj_rel16,           "c16",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; this = o; NPE") \
  X(0x34, call_virtual,             "u8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; method m of o's class; NPE") \
  X(0x35, call_interface,           "s8 u8",   DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; method m of interface -i; NPE") \
  X(0x36, call_funcref,             "",        DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args f -> ; NPE") \
  X(0x37, new,                      "s16",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args -> object, I: args ->") \
  X(0x38, make_funcref_rel16,       "c16",     0, 0, 0, 1, "R: -> f (unbound, off+s16)") \
  X(0x39, make_bound_funcref_rel16, "c16",     0, 0, 1, 1, "R: o -> f (bound to o); NPE") \
  X(0x3A, make_virtual_funcref,     "u8",      0, 0, 1, 1, "R: o -> f (method m of o's class); NPE") \
  X(0x3B, make_virtual_funcref16,   "u16",     0, 0, 1, 1, "R: o -> f (method m of o's class); NPE") \
  X(0x3C, return,                   "",        DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "return, no value") \
  X(0x3D, return_int,               "",        1, DOVRA_V, 0, DOVRA_V, "I: v -> ; v for the caller") \
  X(0x3E, return_ref,               "",        0, DOVRA_V, 1, DOVRA_V, "R: v -> ; v for the caller") \
  X(0x3F, add,                      "",        2, 1, 0, 0, "I: a b -> a+b") \
  X(0x40, sub,                      "",        2, 1, 0, 0, "I: a b -> a-b") \
  X(0x41, mul,                      "",        2, 1, 0, 0, "I: a b -> a*b") \
  X(0x42, div,                      "",        2, 1, 0, 0, "I: a b -> a/b; b = 0 raises 22") \
  X(0x43, rem,                      "",        2, 1, 0, 0, "I: a b -> a%b; b = 0 raises 22") \
  X(0x44, and,                      "",        2, 1, 0, 0, "I: a b -> a AND b") \
  X(0x45, or,                       "",        2, 1, 0, 0, "I: a b -> a OR b") \
  X(0x46, xor,                      "",        2, 1, 0, 0, "I: a b -> a XOR b") \
  X(0x47, shl,                      "",        2, 1, 0, 0, "I: a n -> a<<n (n>=32 gives 0)") \
  X(0x48, shr,                      "",        2, 1, 0, 0, "I: a n -> a>>n (n>=32 gives the sign)") \
  X(0x49, ushr,                     "",        2, 1, 0, 0, "I: a n -> a>>>n (n>=32 gives 0)") \
  X(0x4A, ref_eq,                   "",        0, 1, 2, 0, "R: a b -> , I: -> a=b") \
  X(0x4B, ref_ne,                   "",        0, 1, 2, 0, "R: a b -> , I: -> a!=b") \
  X(0x4C, int_eq,                   "",        2, 1, 0, 0, "I: a b -> a=b") \
  X(0x4D, int_ne,                   "",        2, 1, 0, 0, "I: a b -> a!=b") \
  X(0x4E, int_ge,                   "",        2, 1, 0, 0, "I: a b -> a>=b") \
  X(0x4F, int_gt,                   "",        2, 1, 0, 0, "I: a b -> a>b") \
  X(0x50, int_le,                   "",        2, 1, 0, 0, "I: a b -> a<=b") \
  X(0x51, int_lt,                   "",        2, 1, 0, 0, "I: a b -> a<b") \
  X(0x52, goto8,                    "b8",      0, 0, 0, 0, "branch") \
  X(0x53, if_zero8,                 "b8",      1, 0, 0, 0, "I: a -> ; branch when a = 0") \
  X(0x54, if_nonzero8,              "b8",      1, 0, 0, 0, "I: a -> ; branch when a != 0") \
  X(0x55, goto16,                   "b16",     0, 0, 0, 0, "branch") \
  X(0x56, if_zero16,                "b16",     1, 0, 0, 0, "I: a -> ; branch when a = 0") \
  X(0x57, if_nonzero16,             "b16",     1, 0, 0, 0, "I: a -> ; branch when a != 0") \
  X(0x58, to_bool,                  "",        1, 1, 0, 0, "I: a -> a!=0") \
  X(0x59, box_int,                  "",        1, 0, 0, 1, "I: a -> , R: -> Integer") \
  X(0x5A, unbox_int,                "",        0, 1, 1, 0, "R: o -> , I: -> v; raises 25") \
  X(0x5B, swap_ref,                 "",        0, 0, 2, 2, "R: a b -> b a") \
  X(0x5C, swap_int,                 "",        2, 2, 0, 0, "I: a b -> b a") \
  X(0x5D, load_string,              "u8",      0, 0, 0, 1, "R: -> string constant u8") \
  X(0x5E, instance_of,              "",        1, 1, 1, 0, "I: t -> 1/0, R: o ->") \
  X(0x5F, if_ref_eq8,               "b8",      0, 0, 2, 0, "R: a b -> ; branch when a = b") \
  X(0x60, if_ref_ne8,               "b8",      0, 0, 2, 0, "R: a b -> ; branch when a != b") \
  X(0x61, if_eq8,                   "b8",      2, 0, 0, 0, "I: a b -> ; branch when a = b") \
  X(0x62, if_ne8,                   "b8",      2, 0, 0, 0, "I: a b -> ; branch when a != b") \
  X(0x63, if_ge8,                   "b8",      2, 0, 0, 0, "I: a b -> ; branch when a >= b") \
  X(0x64, if_gt8,                   "b8",      2, 0, 0, 0, "I: a b -> ; branch when a > b") \
  X(0x65, if_le8,                   "b8",      2, 0, 0, 0, "I: a b -> ; branch when a <= b") \
  X(0x66, if_lt8,                   "b8",      2, 0, 0, 0, "I: a b -> ; branch when a < b") \
  X(0x67, if_ref_eq16,              "b16",     0, 0, 2, 0, "R: a b -> ; branch when a = b") \
  X(0x68, if_ref_ne16,              "b16",     0, 0, 2, 0, "R: a b -> ; branch when a != b") \
  X(0x69, if_eq16,                  "b16",     2, 0, 0, 0, "I: a b -> ; branch when a = b") \
  X(0x6A, if_ne16,                  "b16",     2, 0, 0, 0, "I: a b -> ; branch when a != b") \
  X(0x6B, if_ge16,                  "b16",     2, 0, 0, 0, "I: a b -> ; branch when a >= b") \
  X(0x6C, if_gt16,                  "b16",     2, 0, 0, 0, "I: a b -> ; branch when a > b") \
  X(0x6D, if_le16,                  "b16",     2, 0, 0, 0, "I: a b -> ; branch when a <= b") \
  X(0x6E, if_lt16,                  "b16",     2, 0, 0, 0, "I: a b -> ; branch when a < b") \
  X(0x6F, inc,                      "",        1, 1, 0, 0, "I: a -> a+1") \
  X(0x70, dec,                      "",        1, 1, 0, 0, "I: a -> a-1") \
  X(0x71, table_switch,             "",        2, 0, 0, 0, "I: key table -> ; jump through the table") \
  X(0x72, lookup_switch,            "",        2, 0, 0, 0, "I: key table -> ; jump through the table") \
  X(0x73, if_null16,                "b16",     0, 0, 1, 0, "R: a -> ; branch when a is null") \
  X(0x74, if_nonnull16,             "b16",     0, 0, 1, 0, "R: a -> ; branch when a is not null") \
  X(0x75, if_null8,                 "b8",      0, 0, 1, 0, "R: a -> ; branch when a is null") \
  X(0x76, if_nonnull8,              "b8",      0, 0, 1, 0, "R: a -> ; branch when a is not null") \
  X(0x77, not,                      "",        1, 1, 0, 0, "I: a -> a=0") \
  X(0x78, neg,                      "",        1, 1, 0, 0, "I: a -> -a") \
  X(0x79, return_if_ref_eq,         "",        0, 0, 2, 0, "R: a b -> ; return when a = b") \
  X(0x7A, return_if_ref_ne,         "",        0, 0, 2, 0, "R: a b -> ; return when a != b") \
  X(0x7B, return_if_eq,             "",        2, 0, 0, 0, "I: a b -> ; return when a = b") \
  X(0x7C, return_if_ne,             "",        2, 0, 0, 0, "I: a b -> ; return when a != b") \
  X(0x7D, return_if_ge,             "",        2, 0, 0, 0, "I: a b -> ; return when a >= b") \
  X(0x7E, return_if_gt,             "",        2, 0, 0, 0, "I: a b -> ; return when a > b") \
  X(0x7F, return_if_le,             "",        2, 0, 0, 0, "I: a b -> ; return when a <= b") \
  X(0x80, return_if_lt,             "",        2, 0, 0, 0, "I: a b -> ; return when a < b") \
  X(0x81, return_if_zero,           "",        1, 0, 0, 0, "I: a -> ; return when a = 0") \
  X(0x82, return_if_nonzero,        "",        1, 0, 0, 0, "I: a -> ; return when a != 0") \
  X(0x83, return_if_nonnull,        "",        0, 0, 1, 0, "R: a -> ; return when a is not null") \
  X(0x84, return_if_null,           "",        0, 0, 1, 0, "R: a -> ; return when a is null") \
  X(0x85, call_virtual_this,        "u8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args -> ; method m of this's class; NPE") \
  X(0x86, call_virtual_this_field,  "u8 u8",   DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args -> ; method m of this.word[k]; NPE") \
  X(0x87, call_this_rel8,           "c8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "bytecode at off+s8, this unchanged") \
  X(0x88, call_this_field_rel16,    "u8 c16",  DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "this = this.word[k] (NPE), bytecode at off+s16") \
  X(0x89, call_native_obj_field,    "u8 u8",   DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> args o.word[k]; native id -(n+1); NPE") \
  X(0x8A, return_int_0,             "",        0, DOVRA_V, 0, DOVRA_V, "returns int 0") \
  X(0x8B, return_null,              "",        0, DOVRA_V, 0, DOVRA_V, "returns the null reference") \
  X(0x8C, throw,                    "",        0, DOVRA_V, 1, DOVRA_V, "R: x -> ; dispatch x; NPE") \
  X(0x8D, jsr16,                    "b16",     0, 1, 0, 0, "I: -> off+2; branch") \
  X(0x8E, jsr8,                     "b8",      0, 1, 0, 0, "I: -> off+1; branch") \
  X(0x8F, ret,                      "",        1, 0, 0, 0, "I: r -> ; continue at r+1") \
  X(0x90, bitnot,                   "",        1, 1, 0, 0, "I: a -> NOT a") \
  X(0x91, call_virtual16,           "u16",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; method m of o's class; NPE") \
  X(0x92, call_interface16,         "s8 u16",  DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; method m of interface -i; NPE") \
  X(0x93, call_native16,            "u16",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "native id -(u16+1)") \
  X(0x94, call_this_rel24,          "c24",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "bytecode at off+s24, this unchanged") \
  X(0x95, call_obj_rel24,           "c24",     DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; this = o; NPE") \
  X(0x96, call_short,               "u8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "bytecode at short-call[u8], this unchanged") \
  X(0x97, load_int_static16,        "u16",     0, 1, 0, 0, "I: -> statics[R+u16]") \
  X(0x98, store_int_static16,       "u16",     1, 0, 0, 0, "I: a -> ; statics[R+u16] = a") \
  X(0x99, load_ref_static16,        "u16",     0, 0, 0, 1, "R: -> statics[u16]") \
  X(0x9A, store_ref_static16,       "u16",     0, 0, 1, 0, "R: a -> ; statics[u16] = a") \
  X(0x9B, get_int_field16,          "u16",     0, 1, 1, 0, "R: o -> , I: -> o.word[u16]; NPE") \
  X(0x9C, put_int_field16,          "u16",     1, 0, 1, 0, "R: o -> , I: v -> ; NPE") \
  X(0x9D, get_ref_field16,          "u16",     0, 0, 1, 1, "R: o -> o.word[u16]; NPE") \
  X(0x9E, put_ref_field16,          "u16",     0, 0, 2, 0, "R: o v -> ; NPE") \
  X(0x9F, is_class,                 "",        1, 1, 1, 0, "I: t -> 1/0, R: o -> ; class id exactly t") \
  X(0xA0, make_funcref_rel24,       "c24",     0, 0, 0, 1, "R: -> f (unbound, off+s24)") \
  X(0xA1, make_bound_funcref_rel24, "c24",     0, 0, 1, 1, "R: o -> f (bound to o); NPE") \
  X(0xA2, make_bound_native_funcref, "u16",    0, 0, 1, 1, "R: o -> f (native -(u16+1), bound); NPE") \
  X(0xA3, make_native_funcref,      "u16",     0, 0, 0, 1, "R: -> f (native -(u16+1), unbound)") \
  X(0xA4, make_interface_funcref,   "s8 u8",   0, 0, 1, 1, "R: o -> f (interface method, bound); NPE") \
  X(0xA5, make_interface_funcref16, "s8 u16",  0, 0, 1, 1, "R: o -> f (interface method, bound); NPE") \
  X(0xA6, ladd,                     "",        4, 2, 0, 0, "I: a b -> a+b (longs)") \
  X(0xA7, lsub,                     "",        4, 2, 0, 0, "I: a b -> a-b (longs)") \
  X(0xA8, lmul,                     "",        4, 2, 0, 0, "I: a b -> a*b (longs)") \
  X(0xA9, ldiv,                     "",        4, 2, 0, 0, "I: a b -> a/b (longs); b = 0 raises 22") \
  X(0xAA, lrem,                     "",        4, 2, 0, 0, "I: a b -> a%b (longs); b = 0 raises 22") \
  X(0xAB, land,                     "",        4, 2, 0, 0, "I: a b -> a AND b (longs)") \
  X(0xAC, lor,                      "",        4, 2, 0, 0, "I: a b -> a OR b (longs)") \
  X(0xAD, lxor,                     "",        4, 2, 0, 0, "I: a b -> a XOR b (longs)") \
  X(0xAE, lshl,                     "",        3, 2, 0, 0, "I: a n -> a<<n (long, int; n>=64 gives 0)") \
  X(0xAF, lshr,                     "",        3, 2, 0, 0, "I: a n -> a>>n (n>=64 gives the sign)") \
  X(0xB0, lushr,                    "",        3, 2, 0, 0, "I: a n -> a>>>n (n>=64 gives 0)") \
  X(0xB1, lbitnot,                  "",        2, 2, 0, 0, "I: a -> NOT a (long)") \
  X(0xB2, lneg,                     "",        2, 2, 0, 0, "I: a -> -a (long)") \
  X(0xB3, linc,                     "",        2, 2, 0, 0, "I: a -> a+1 (long)") \
  X(0xB4, ldec,                     "",        2, 2, 0, 0, "I: a -> a-1 (long)") \
  X(0xB5, long_eq,                  "",        4, 1, 0, 0, "I: a b -> a=b (longs)") \
  X(0xB6, long_ne,                  "",        4, 1, 0, 0, "I: a b -> a!=b (longs)") \
  X(0xB7, long_ge,                  "",        4, 1, 0, 0, "I: a b -> a>=b (longs)") \
  X(0xB8, long_gt,                  "",        4, 1, 0, 0, "I: a b -> a>b (longs)") \
  X(0xB9, long_le,                  "",        4, 1, 0, 0, "I: a b -> a<=b (longs)") \
  X(0xBA, long_lt,                  "",        4, 1, 0, 0, "I: a b -> a<b (longs)") \
  X(0xBB, int_to_long,              "",        1, 2, 0, 0, "I: a -> a (a>>31)") \
  X(0xBC, dup2_int,                 "",        2, 4, 0, 0, "I: a b -> a b a b") \
  X(0xBD, dup2_x1_int,              "",        3, 5, 0, 0, "I: x a b -> a b x a b") \
  X(0xBE, get_ref_field_0,          "",        0, 0, 1, 1, "R: o -> o.word[0]; NPE") \
  X(0xBF, get_ref_this_field_0,     "",        0, 0, 0, 1, "R: -> this.word[0]; NPE") \
  X(0xC0, get_ref_this_field_1,     "",        0, 0, 0, 1, "R: -> this.word[1]; NPE") \
  X(0xC1, get_ref_this_field_2,     "",        0, 0, 0, 1, "R: -> this.word[2]; NPE") \
  X(0xC2, put_ref_this_field_0,     "",        0, 0, 1, 0, "R: v -> ; this.word[0] = v; NPE") \
  X(0xC3, get_int_field_0,          "",        0, 1, 1, 0, "R: o -> , I: -> o.word[0]; NPE") \
  X(0xC4, get_int_field_1,          "",        0, 1, 1, 0, "R: o -> , I: -> o.word[1]; NPE") \
  X(0xC5, get_int_field_2,          "",        0, 1, 1, 0, "R: o -> , I: -> o.word[2]; NPE") \
  X(0xC6, get_int_field_3,          "",        0, 1, 1, 0, "R: o -> , I: -> o.word[3]; NPE") \
  X(0xC7, load_ref_static_0,        "",        0, 0, 0, 1, "R: -> statics[0]") \
  X(0xC8, new_short,                "u8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "new of class short-new[u8]") \
  X(0xC9, push_repeat,              "u8",      0, DOVRA_V, 0, 0, "I: -> v ... v ((b AND 15)+2 copies of signed b>>4)") \
  X(0xCA, inc_int_local_0,          "",        0, 1, 0, 0, "I: -> v; local[0] += 1") \
  X(0xCB, load_string16,            "u16",     0, 0, 0, 1, "R: -> string constant u16") \
  X(0xCC, call_obj_short,           "u8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; this = o; bytecode at short-call[u8]") \
  X(0xCD, call_obj_rel8,            "c8",      DOVRA_V, DOVRA_V, DOVRA_V, DOVRA_V, "R: args o -> ; this = o; bytecode at off+s8")
// clang-format on

// Opcodes 0xCE..0xFF are illegal instructions; executing one ends the program.
enum DovraOpcode : uint8_t {
// Pastes the prefix straight onto the name, which lets rows be called new, return, throw, and, or:
// new becomes DOVRA_OP_new. An operand of ## isn't macro-expanded first either, so a macro that
// happens to share a row's name doesn't alter the enumerator. A row macro that used the bare name
// would lose both properties. All eight columns must stand in the parameter list although just two
// are used here, so adding a column to the table means changing each macro passed to
// DOVRA_OPCODES, among them DOVRA_INFO_ROW, which turns the same name into text with #.
#define DOVRA_OPCODE_ENUM(code, name, fmt, ipop, ipush, rpop, rpush, effect) DOVRA_OP_##name = code,
  // Row order doesn't matter to the enum, since an enumerator takes its value from the code
  // column, but it matters to kOpcodes, which is filled by position. Rows must therefore run
  // upwards from 0x00 without gaps; swapping two would still compile and make DovraOpcode_info
  // return the wrong row. A name used twice fails to compile, while a code used twice is legal in
  // an enum and goes unnoticed. Because the underlying type is fixed, a byte such as 0xCE may be
  // cast to DovraOpcode although no enumerator has that value, so a switch over fetched opcodes
  // needs a path for it.
  DOVRA_OPCODES(DOVRA_OPCODE_ENUM)
#undef DOVRA_OPCODE_ENUM
};

// One more than the last code, 0xCD: the codes start at 0 and have no gaps, which makes 206 rows.
// The number is written by hand and has to change with the table. If there are more rows than
// this, kOpcodes has too many initialisers and doesn't compile; if there are fewer, its tail is
// zero-filled and DovraOpcode_find would pass a null name to strcmp. As the exclusive bound in
// DovraOpcode_info it lets 0xCD through and turns 0xCE into null. Having an enum of its own keeps
// it from being a DovraOpcode value, and int could also hold 256, the count of a full one-byte
// opcode space.
enum : int { DOVRA_OPCODE_COUNT = 0xCE };

// One row of the table, for tools and tests.
struct DovraOpcodeInfo {
  // DOVRA_INFO_ROW fills the fields by position, so their order must match its braces; swapping
  // two of the counts would still compile. In kOpcodes this value is also the row's index. In a
  // program, the address of the opcode byte is the base for relative operands: goto8 at 0x100 with
  // d = 5 goes to 0x107. b16 adds the same 2 although its instruction is three bytes long, so d =
  // 1, not 0, reaches the next instruction. Call displacements have no such bias: from 0x100, d =
  // 0x20 means a header at 0x120.
  uint8_t code;
  // The table's spelling as a string literal, without the DOVRA_OP_ prefix; DovraOpcode_find
  // compares it exactly, so case counts. Many operations come in several encodings. A width suffix
  // limits the reach: if_eq8 at 0x100 can branch to 0x82 through 0x181 (0x102 - 128 to 0x102 +
  // 127), and a target beyond that needs if_eq16. A suffix such as _1 puts the index into the
  // opcode, so load_int_local_1 does in one byte what load_int_local with operand 1 does in two.
  // Not every index has such a form: load_ref_static_0 exists, but for index 1 load_ref_static is
  // needed.
  const char* name;
  // Empty, not null, when the instruction is just its opcode byte; otherwise the fields follow
  // that byte in the order listed. For call_interface16, "s8 u16" means 1 + 2 = 3 operand bytes,
  // four in all. A field must be one letter and then a width that is a multiple of 8, because
  // DovraOpcode_operandBytes skips the letter unseen and divides the number. The format doesn't
  // tell how a value is used: push_u8p6 adds 6, so its byte covers 6 to 261, just above the
  // opcodes that push -1 to 5, and push_repeat packs a value and a count into a single u8.
  const char* operands;  // operand format, see above
  // Counted in stack slots, not values, with the int and reference stacks kept apart. A long fills
  // two int slots: ladd is 4 and 2, lshl 3 and 2 because its shift count is an int, and long_eq 4
  // and 1. A value that is only copied counts as popped and pushed again. So dup_x1_int, with 2
  // and 3, needs two slots present and room for one more; the difference alone would hide the
  // first need. get_int_field shrinks one stack and grows the other, so each needs its own check.
  // The type must be signed to hold DOVRA_V; the largest count is 5, in dup2_x1_int.
  int8_t intPops, intPushes, refPops, refPushes;
  // I: and R: name the stack, and the rightmost value is the top, so sub takes b from the top, and
  // call_virtual finds o above its arguments. off is the opcode address. jsr8 pushes off+1 and
  // jsr16 off+2, in both cases the instruction's own last byte, which is why one ret, continuing
  // at r+1, serves both: from 0x100, jsr8 pushes 0x101 and returns to 0x102, jsr16 pushes 0x102
  // and returns to 0x103. Shift counts of 32 or more (64 for longs) have a defined result here but
  // not in C++, so a handler can't rely on the bare operator for them.
  const char* effect;
};

// The row of an opcode, or null for an illegal opcode.
const DovraOpcodeInfo* DovraOpcode_info(uint8_t code);
// The row whose name matches, or null.
const DovraOpcodeInfo* DovraOpcode_find(const char* name);
// Number of operand bytes of a format string (sum of its field widths).
int DovraOpcode_operandBytes(const char* operands);
