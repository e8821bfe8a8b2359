// The instruction set, family by family: each row is an assembled snippet (the body of
// export 42) and the stacks it leaves at CAPTURE, or its result.
#include <set>
#include <sstream>

#include "runtime/vm/dovra_opcodes.h"
#include "runtime/vm/testing/dovra_test_util.h"

namespace {

// Classes and functions shared by the call, object and exception rows.
const char kShapes[] = R"(
.class P super=Object fields=4 refs=2
.class Q super=Object fields=4
.class T super=Object fields=3 refs=3
.class Animal super=Object fields=4 refs=1
.class Dog super=Animal
.method Animal 0 animalSpeak
.method Animal 9 animalNine
.method Dog 0 dogSpeak
.implements Dog 3 dogIface0 dogIface1 dogIface2 dogIface3 dogIface4 dogIface5 dogIface6 dogIface7 dogIface9 dogIface9
.class Pt super=Object fields=2 ctor=ptInit
.class Box super=Object fields=1 refs=1 ctor=boxInit
.class NatPt super=Object fields=2 ctor=-4
.class MyError super=Exception
.shortnew SN Pt
.shortcall SC times10
.shortcall SG getw2
.func times10 ints=1
    load_int_local_0
    push_s16 10
    mul
    return_int
.func getw2
    get_int_this_field 2
    return_int
.func animalSpeak
    push_1
    return_int
.func animalNine
    push_s16 9
    return_int
.func dogSpeak
    push_2
    return_int
.func dogIface0
    push_s16 30
    return_int
.func dogIface1
    push_s16 31
    return_int
.func dogIface2
    push_s16 32
    return_int
.func dogIface3
    return_int_0
.func dogIface4
    return_int_0
.func dogIface5
    return_int_0
.func dogIface6
    return_int_0
.func dogIface7
    return_int_0
.func dogIface9
    push_s16 39
    return_int
.func ptInit ints=2
    load_int_local_0
    put_int_this_field 0
    load_int_local_1
    put_int_this_field 1
    return
.func boxInit refs=1
    load_ref_local_0
    put_ref_this_field_0
    return
)";

// Runs one assembled program per table row. The tables below all feed this fixture, so a new
// instruction usually needs a new row rather than a new test.
class Snippets : public testing::TestWithParam<SnippetCase> {};

// The row's text goes ahead of kShapes, so its first instruction opens the program and the statics
// it declares get the lowest indexes. The newline ends the row's last instruction or directive
// before the class directives begin. Each row gets a fresh VM, so no static, heap object or
// terminated state passes from one row to the next.
TEST_P(Snippets, LeavesExpectedStacksOrResult) {
  TestVm t;
  // A program that fails to assemble stops the test here, since comparing the result of an
  // unloaded program would only hide the real error.
  ASSERT_TRUE(t.Load(std::string(GetParam().body) + "\n" + kShapes));
  EXPECT_EQ(t.Run(), GetParam().expected) << GetParam().body;
}

// The test framework needs names that are unique within one instantiation and hold only letters,
// digits and underscores. Bits, Shifts, Unary and Compares occur in both the int and the long
// table, which works because each table is instantiated under its own prefix.
std::string CaseName(const testing::TestParamInfo<SnippetCase>& info) { return info.param.name; }

// CAPTURE lists the int stack (I) and the reference stack (R) separately, bottom first. push_u8p6
// adds 6 to an unsigned byte, so 0 and 255 give 6 and 261. push_repeat packs a signed value in the
// high four bits and the count less two in the low four: 0x21 pushes 2 three times, 0xF0 pushes -1
// twice. Dup2SwapPopDupInt goes 1 2, 1 2 1 2, then with the pushed 3 and the swap 1 2 1 3 2, and
// after the pop and the dup 1 2 1 3 3.
const SnippetCase kConstantsAndStack[] = {
    {"PushSmall", "push_m1 push_0 push_1 push_2 push_3 push_4 push_5 call_native8 CAPTURE return",
     "I: -1 0 1 2 3 4 5 | R:"},
    {"PushWide", "nop push_u8p6 0 push_u8p6 255 push_s16 -32768 push_s32 -2147483648 call_native8 CAPTURE return",
     "I: 6 261 -32768 -2147483648 | R:"},
    {"PushRepeat", "push_repeat 0x21 push_repeat 0xF0 call_native8 CAPTURE return", "I: 2 2 2 -1 -1 | R:"},
    {"DupX1Int", "push_1 push_2 dup_x1_int call_native8 CAPTURE return", "I: 2 1 2 | R:"},
    {"Dup2SwapPopDupInt", "push_1 push_2 dup2_int push_3 swap_int pop_int dup_int call_native8 CAPTURE return",
     "I: 1 2 1 3 3 | R:"},
    {"Dup2X1Int", "push_1 push_2 push_3 dup2_x1_int call_native8 CAPTURE return", "I: 2 3 1 2 3 | R:"},
    {"DupX1Ref", "load_string A load_string B dup_x1_ref call_native8 CAPTURE return", "I: | R: \"b\" \"a\" \"b\""},
    {"DupX2Ref", "load_string A load_string B load_string C dup_x2_ref call_native8 CAPTURE return",
     "I: | R: \"c\" \"a\" \"b\" \"c\""},
    {"Dup2SwapPopDupRef",
     "load_string A load_string B dup2_ref swap_ref pop_ref dup_ref push_null call_native8 CAPTURE return",
     "I: | R: \"a\" \"b\" \"b\" \"b\" null"},
    {"PushThisInHostCallIsNull", "push_this call_native8 CAPTURE return", "I: | R: null"},
};
INSTANTIATE_TEST_SUITE_P(ConstantsAndStack, Snippets, testing::ValuesIn(kConstantsAndStack), CaseName);

// inc_int_local_0 also pushes the new value, hence 6 7 and then 7 from the plain load. Code that
// wants just the increment must pop that value. In Statics the order of the directives matters:
// RS0 is declared first and so gets index 0, the slot load_ref_static_0 reads. The constant K is
// read with the same instruction as an int static. The 1234 already on the stack is not changed by
// the later store of 3 to IS0.
const SnippetCase kLocalsAndStatics[] = {
    {"IntLocals",
     "push_5 store_int_local_0 push_4 store_int_local_1 push_3 store_int_local_2 push_2 "
     "store_int_local 3 load_int_local 3 load_int_local_2 load_int_local_1 load_int_local_0 "
     "call_native8 CAPTURE return",
     "I: 2 3 4 5 | R:"},
    {"RefLocals",
     "load_string A store_ref_local_0 load_string B store_ref_local_1 load_string C store_ref_local_2 "
     "push_null store_ref_local 3 load_ref_local 3 load_ref_local_2 load_ref_local_1 load_ref_local_0 "
     "call_native8 CAPTURE return",
     "I: | R: null \"c\" \"b\" \"a\""},
    {"IncIntLocal0",
     "push_5 store_int_local_0 inc_int_local_0 inc_int_local_0 load_int_local_0 call_native8 CAPTURE return",
     "I: 6 7 7 | R:"},
    {"Statics",
     "push_s16 1234 store_int_static IS0 load_int_static IS0 load_int_static K "
     "load_string A store_ref_static RS1 load_ref_static RS1 "
     "load_string B store_ref_static16 RS0 load_ref_static_0 load_ref_static16 RS0 "
     "push_3 store_int_static16 IS0 load_int_static16 IS0 call_native8 CAPTURE return\n"
     ".refstatic RS0\n.refstatic RS1\n.intstatic IS0\n.const K 77",
     "I: 1234 77 3 | R: \"a\" \"b\" \"b\""},
};
INSTANTIATE_TEST_SUITE_P(LocalsAndStatics, Snippets, testing::ValuesIn(kLocalsAndStatics), CaseName);

// Field operands count words from the start of the object. P has four words of which the first two
// hold references, so its ints go to words 2 and 3; Q has no references, so all four int shortcuts
// can be tried on it. The second value of ThisIntFields shows that a new object's words start at
// 0. The this-field rows enter a function through call_obj_rel16 to get a receiver, because the
// host call itself runs with a null one, which is what NullThisFieldRaises28 relies on.
const SnippetCase kFields[] = {
    {"ObjectFields",
     "new P store_ref_local_0 "
     "load_ref_local_0 push_s16 7 put_int_field 2 "
     "load_ref_local_0 push_s16 9 put_int_field16 3 "
     "load_ref_local_0 load_string A put_ref_field 0 "
     "load_ref_local_0 load_string B put_ref_field16 1 "
     "load_ref_local_0 get_int_field 2 load_ref_local_0 get_int_field16 3 "
     "load_ref_local_0 get_int_field_2 load_ref_local_0 get_int_field_3 "
     "load_ref_local_0 get_ref_field 0 load_ref_local_0 get_ref_field16 1 load_ref_local_0 get_ref_field_0 "
     "call_native8 CAPTURE return",
     "I: 7 9 7 9 | R: \"a\" \"b\" \"a\""},
    {"IntFieldShortcuts",
     "new Q store_ref_local_0 "
     "load_ref_local_0 push_1 put_int_field 0 load_ref_local_0 push_2 put_int_field 1 "
     "load_ref_local_0 push_3 put_int_field 2 load_ref_local_0 push_4 put_int_field 3 "
     "load_ref_local_0 get_int_field_0 load_ref_local_0 get_int_field_1 "
     "load_ref_local_0 get_int_field_2 load_ref_local_0 get_int_field_3 call_native8 CAPTURE return",
     "I: 1 2 3 4 | R:"},
    {"ThisFields",
     "new T call_obj_rel16 setThis return\n"
     ".func setThis\n"
     "load_string A put_ref_this_field_0 load_string B put_ref_this_field 1 "
     "load_string C put_ref_this_field 2 "
     "get_ref_this_field_0 get_ref_this_field_1 get_ref_this_field_2 get_ref_this_field 1 "
     "call_native8 CAPTURE return",
     "I: | R: \"a\" \"b\" \"c\" \"b\""},
    {"ThisIntFields",
     "new Q call_obj_rel16 setInts return\n"
     ".func setInts\n"
     "push_5 put_int_this_field 3 get_int_this_field 3 get_int_this_field 0 call_native8 CAPTURE return",
     "I: 5 0 | R:"},
    {"NullFieldRaises28", "push_null get_int_field 0 return", "exception: 28 Null pointer exception"},
    {"NullThisFieldRaises28", "get_int_this_field 0 return", "exception: 28 Null pointer exception"},
};
INSTANTIATE_TEST_SUITE_P(Fields, Snippets, testing::ValuesIn(kFields), CaseName);

// Results wrap to 32 bits, so 65536 * 65536 gives 0. The smallest int divided by -1 must give
// itself with remainder 0; plain C++ division is undefined there, so it needs a case of its own.
// Shift counts use their low eight bits, and a count of 32 or more then shifts everything out: 289
// becomes 33 and gives 0, while 258 becomes 2 and gives 4. Masking with 31 would turn 289 into 1
// and give 2. RefCompares shows that loading the same string constant twice yields the same
// reference.
const SnippetCase kIntArithmetic[] = {
    {"WrappingAddSubMul",
     "push_s32 2147483647 push_1 add push_s32 -2147483648 push_1 sub push_s32 65536 push_s32 65536 mul "
     "call_native8 CAPTURE return",
     "I: -2147483648 2147483647 0 | R:"},
    {"DivRemTruncateAndMinOverMinusOne",
     "push_s16 -7 push_2 div push_s16 -7 push_2 rem push_s32 -2147483648 push_m1 div "
     "push_s32 -2147483648 push_m1 rem call_native8 CAPTURE return",
     "I: -3 -1 -2147483648 0 | R:"},
    {"DivByZero", "push_1 push_0 div return", "exception: 22 Division by zero"},
    {"RemByZero", "push_1 push_0 rem return", "exception: 22 Division by zero"},
    {"Bits",
     "push_s16 12 push_s16 10 and push_s16 12 push_s16 10 or push_s16 12 push_s16 10 xor push_5 bitnot "
     "call_native8 CAPTURE return",
     "I: 8 14 6 -6 | R:"},
    {"Shifts",
     "push_1 push_s16 32 shl push_m1 push_s16 40 shr push_m1 push_s16 32 ushr push_1 push_s16 31 shl "
     "push_s16 -8 push_1 shr push_s16 -8 push_s16 28 ushr push_1 push_s16 289 shl push_1 push_s16 258 shl "
     "call_native8 CAPTURE return",
     "I: 0 -1 0 -2147483648 -4 15 0 4 | R:"},
    {"Unary",
     "push_5 neg push_s32 -2147483648 neg push_5 inc push_5 dec push_0 not push_5 not push_s16 -3 to_bool "
     "push_0 to_bool push_s32 2147483647 inc call_native8 CAPTURE return",
     "I: -5 -2147483648 6 4 1 0 1 0 -2147483648 | R:"},
    {"Compares",
     "push_1 push_2 int_eq push_1 push_2 int_ne push_2 push_2 int_ge push_1 push_2 int_gt "
     "push_m1 push_0 int_le push_2 push_1 int_lt call_native8 CAPTURE return",
     "I: 0 1 1 0 1 0 | R:"},
    {"RefCompares",
     "load_string A load_string A ref_eq load_string A load_string B ref_eq load_string A push_null ref_ne "
     "push_null push_null ref_ne call_native8 CAPTURE return",
     "I: 1 0 1 0 | R:"},
};
INSTANTIATE_TEST_SUITE_P(IntArithmetic, Snippets, testing::ValuesIn(kIntArithmetic), CaseName);

// A long takes two int words, low word pushed first, so (0, 1) is 4294967296 and (-1, 0) is
// 4294967295. The first row carries and borrows across the words: (-1, 0) + (1, 0) gives (0, 1),
// and (0, 1) - (1, 0) gives (-1, 0). A shift count is a single int word, and counts of 64 and 70
// shift everything out, leaving 0, or the sign for lshr. As with ints, the smallest long divided
// by -1 gives itself and remainder 0. int_to_long extends the sign, so -5 becomes (-5, -1).
const SnippetCase kLongs[] = {
    {"AddSubMul",
     "push_m1 push_0 push_1 push_0 ladd push_0 push_1 push_1 push_0 lsub "
     "push_s32 65536 push_0 push_s32 65536 push_0 lmul call_native8 CAPTURE return",
     "I: 0 1 -1 0 0 1 | R:"},
    {"DivRem",
     "push_s16 -7 push_m1 push_2 push_0 ldiv push_s16 -7 push_m1 push_2 push_0 lrem "
     "push_0 push_s32 -2147483648 push_m1 push_m1 ldiv push_0 push_s32 -2147483648 push_m1 push_m1 lrem "
     "call_native8 CAPTURE return",
     "I: -3 -1 -1 -1 0 -2147483648 0 0 | R:"},
    {"DivByZero", "push_1 push_0 push_0 push_0 ldiv return", "exception: 22 Division by zero"},
    {"RemByZero", "push_1 push_0 push_0 push_0 lrem return", "exception: 22 Division by zero"},
    {"Bits",
     "push_s16 12 push_3 push_s16 10 push_1 land push_s16 12 push_3 push_s16 10 push_1 lor "
     "push_s16 12 push_3 push_s16 10 push_1 lxor call_native8 CAPTURE return",
     "I: 8 1 14 3 6 2 | R:"},
    {"Shifts",
     "push_1 push_0 push_s16 32 lshl push_1 push_0 push_s16 64 lshl push_s16 -8 push_m1 push_1 lshr "
     "push_0 push_m1 push_s16 64 lshr push_0 push_m1 push_s16 32 lushr push_0 push_m1 push_s16 70 lushr "
     "call_native8 CAPTURE return",
     "I: 0 1 0 0 -4 -1 -1 -1 -1 0 0 0 | R:"},
    {"Unary",
     "push_5 push_0 lbitnot push_5 push_0 lneg push_m1 push_0 linc push_0 push_1 ldec "
     "call_native8 CAPTURE return",
     "I: -6 -1 -5 -1 0 1 -1 0 | R:"},
    {"Compares",
     "push_1 push_1 push_1 push_1 long_eq push_1 push_1 push_1 push_1 long_ne "
     "push_0 push_m1 push_0 push_0 long_ge push_0 push_1 push_m1 push_0 long_gt "
     "push_5 push_0 push_5 push_0 long_le push_m1 push_m1 push_0 push_0 long_lt "
     "call_native8 CAPTURE return",
     "I: 1 0 0 1 1 1 | R:"},
    {"IntToLong", "push_s16 -5 int_to_long push_5 int_to_long call_native8 CAPTURE return", "I: -5 -1 5 0 | R:"},
};
INSTANTIATE_TEST_SUITE_P(Longs, Snippets, testing::ValuesIn(kLongs), CaseName);

// Each branch jumps over one push, so a number in the result marks a branch that was not taken;
// where -1 is skipped, the branch has to be taken. In IntCompares8 the tests 1 > 2, 3 <= 2 and 2
// == 1 fail and leave 4 5 7. The loop in GotoLoops compares the value that inc_int_local_0 pushes,
// so nothing piles up on the stack. In JsrRet the return address is an int on the int stack: the
// subroutine has to store it in a local before it pushes its 2, then load it back for ret to pop.
const SnippetCase kBranches[] = {
    {"GotoLoops",
     "push_0 store_int_local_0\n"
     "loop: inc_int_local_0 push_5 if_lt8 loop\n"
     "load_int_local_0 goto16 skip\n push_m1\n"
     "skip: goto8 over\n push_m1\n"
     "over: call_native8 CAPTURE return",
     "I: 5 | R:"},
    {"ZeroTests",
     "push_0 if_zero8 a1\n push_m1\n"
     "a1: push_1 if_zero8 a2\n push_1\n"
     "a2: push_1 if_nonzero8 a3\n push_m1\n"
     "a3: push_0 if_nonzero8 a4\n push_2\n"
     "a4: push_0 if_zero16 a5\n push_m1\n"
     "a5: push_5 if_nonzero16 a6\n push_m1\n"
     "a6: push_5 if_zero16 a7\n push_3\n"
     "a7: push_0 if_nonzero16 a8\n push_4\n"
     "a8: call_native8 CAPTURE return",
     "I: 1 2 3 4 | R:"},
    {"IntCompares8",
     "push_1 push_1 if_eq8 b1\n push_1\n"
     "b1: push_1 push_2 if_ne8 b2\n push_2\n"
     "b2: push_2 push_2 if_ge8 b3\n push_3\n"
     "b3: push_1 push_2 if_gt8 b4\n push_4\n"
     "b4: push_3 push_2 if_le8 b5\n push_5\n"
     "b5: push_m1 push_0 if_lt8 b6\n push_m1\n"
     "b6: push_2 push_1 if_eq8 b7\n push_s16 7\n"
     "b7: call_native8 CAPTURE return",
     "I: 4 5 7 | R:"},
    {"IntCompares16",
     "push_1 push_2 if_eq16 c1\n push_1\n"
     "c1: push_2 push_2 if_ne16 c2\n push_2\n"
     "c2: push_1 push_2 if_ge16 c3\n push_3\n"
     "c3: push_3 push_2 if_gt16 c4\n push_4\n"
     "c4: push_2 push_2 if_le16 c5\n push_5\n"
     "c5: push_2 push_2 if_lt16 c6\n push_s16 6\n"
     "c6: call_native8 CAPTURE return",
     "I: 1 2 3 6 | R:"},
    {"RefTests",
     "load_string A load_string A if_ref_eq8 d1\n push_m1\n"
     "d1: load_string A load_string B if_ref_ne8 d2\n push_m1\n"
     "d2: load_string A load_string B if_ref_eq16 d3\n push_1\n"
     "d3: load_string A load_string A if_ref_ne16 d4\n push_2\n"
     "d4: push_null if_null8 d5\n push_m1\n"
     "d5: push_null if_nonnull8 d6\n push_3\n"
     "d6: load_string A if_null16 d7\n push_4\n"
     "d7: load_string A if_nonnull16 d8\n push_m1\n"
     "d8: call_native8 CAPTURE return",
     "I: 1 2 3 4 | R:"},
    {"JsrRet",
     "push_1 jsr8 sub push_3 jsr16 sub push_5 call_native8 CAPTURE return\n"
     "sub: store_int_local_0 push_2 load_int_local_0 ret",
     "I: 1 2 3 2 5 | R:"},
};
INSTANTIATE_TEST_SUITE_P(Branches, Snippets, testing::ValuesIn(kBranches), CaseName);

// Switches: the key is pasted in front of a fixed body.
std::string TableSwitch(int key) {
  // The key is pushed first and the table's address T on top of it, the order in which the switch
  // expects them. The two bytes before the table keep T from being the first item of the data
  // section, so a wrong base address would show. Every case jumps to end and the default falls
  // through to it, so exactly one number is captured.
  return "push_s32 " + std::to_string(key) +
         " push_s16 T\n"
         "sw: table_switch\n"
         "k0: push_s16 100 goto8 end\n"
         "k1: push_s16 101 goto8 end\n"
         "k2: push_s16 102 goto8 end\n"
         "dflt: push_s16 99\n"
         "end: call_native8 CAPTURE return\n"
         ".data\n.bytes 0xAA 0xBB\n.table_switch T sw dflt k0 k1 k2\n.code\n";
}

std::string LookupSwitch(int key, const char* cases) {
  // The cases string is a list of key:label pairs that goes straight into the directive, where the
  // labels ka to kd can be used in any order or left out. The result tells which label was
  // reached: 100 for ka up to 103 for kd, and 99 for the default.
  return "push_s32 " + std::to_string(key) +
         " push_s16 L\n"
         "sw: lookup_switch\n"
         "ka: push_s16 100 goto8 end\n"
         "kb: push_s16 101 goto8 end\n"
         "kc: push_s16 102 goto8 end\n"
         "kd: push_s16 103 goto8 end\n"
         "dflt: push_s16 99\n"
         "end: call_native8 CAPTURE return\n"
         ".data\n.lookup_switch L sw dflt " +
         cases + "\n.code\n";
}

TEST(Switches, TableSwitchTakesEntriesAndDefaults) {
  // The table has three entries, so 3 is the first index past its end. Negative keys must also
  // reach the default and must not index backwards.
  const std::pair<int, const char*> rows[] = {
      {0, "I: 100 | R:"}, {1, "I: 101 | R:"}, {2, "I: 102 | R:"},  // 2 is the last index
      {3, "I: 99 | R:"},  {-1, "I: 99 | R:"}, {100000, "I: 99 | R:"},
  };
  for (auto& row : rows) {
    // The key is part of the assembled code, so each row needs its own program and VM.
    TestVm t;
    ASSERT_TRUE(t.Load(TableSwitch(row.first)));
    EXPECT_EQ(t.Run(), row.second) << "key " << row.first;
  }
}

TEST(Switches, LookupSwitchSearchesSortedKeys) {
  // The keys are listed out of order on purpose: a search that relies on sorted records works only
  // if they are put in order before it runs. 70000 does not fit in 16 bits, so this table also
  // needs wide keys.
  const char* many = "70000:kd -5:ka 300:kc 10:kb";
  const std::tuple<int, const char*, const char*> rows[] = {
      {7, "7:ka", "I: 100 | R:"},  // one record (n = 0)
      {8, "7:ka", "I: 99 | R:"},  {6, "7:ka", "I: 99 | R:"},         {-5, many, "I: 100 | R:"},
      {10, many, "I: 101 | R:"},  {300, many, "I: 102 | R:"},        {70000, many, "I: 103 | R:"},
      {11, many, "I: 99 | R:"},   {-2147483647, many, "I: 99 | R:"},
  };
  // Keys 6 and 8 lie on either side of the single key 7, and 11 falls between two keys of the
  // longer list. With -2147483647 the difference to 70000 no longer fits in 32 bits, so a search
  // that compared by subtraction would wrap and turn the wrong way.
  for (auto& row : rows) {
    TestVm t;
    ASSERT_TRUE(t.Load(LookupSwitch(std::get<0>(row), std::get<1>(row))));
    EXPECT_EQ(t.Run(), std::get<2>(row)) << "key " << std::get<0>(row);
  }
}

TEST(Switches, NarrowLookupTableFromRawBytes) {
  // One-byte keys and offsets (flags 0x09), written by hand: keys -1 and 5.
  TestVm t;
  // Offsets count from the byte after the switch instruction. push_s16 takes three bytes and goto8
  // two, so each full case is five bytes long and the labels sit at 5 and 10. These offsets are
  // typed into the table by hand, so adding or removing an instruction before ka or kb means
  // changing them too. Key 5 is the second record, whose offset 10 leads to kb and the result 101.
  ASSERT_TRUE(
      t.Load("push_5 push_s16 L\n"
             "sw: lookup_switch\n"
             "push_s16 99 goto8 end\n"       // default: sw+1
             "ka: push_s16 100 goto8 end\n"  // sw+1+5
             "kb: push_s16 101\n"            // sw+1+10
             "end: call_native8 CAPTURE return\n"
             ".data\nL: .bytes 0x09 0x01 0x00 0xFF 0x05 0x05 0x0A\n.code\n"));
  EXPECT_EQ(t.Run(), "I: 101 | R:");
}

// Dog overrides method 0 and inherits 9, hence 2 and 9 against Animal's 1. Interface 3 is written
// -3 in instructions. Native n of call_native8 is the method number -(n + 1), so the method bound
// to -3 is native 2, which reads word 2 of its receiver. Native 1 turns 4 and 2 into 42, so
// swapped arguments would show. In VirtualThisAndThisField the last call reads word 2 of the inner
// Dog, which was never set and gives 0. ObjectCalls inlines a function that adds 1 to the 5,
// giving 6.
const SnippetCase kCalls[] = {
    {"ThisRelativeAndShort",
     "push_2 call_this_rel16 times10 push_3 call_this_rel24 times10 push_4 call_short SC "
     "push_5 call_this_rel8 near call_native8 CAPTURE return\n"
     ".func near ints=1\n load_int_local_0 push_1 add return_int",
     "I: 20 30 40 6 | R:"},
    {"ObjectCalls",
     "new P store_ref_local_0 load_ref_local_0 push_5 put_int_field 2 "
     "load_ref_local_0 call_obj_rel16 getw2 load_ref_local_0 call_obj_rel24 getw2 "
     "load_ref_local_0 call_obj_short SG load_ref_local_0 call_obj_rel8 near "
     "call_native8 CAPTURE return\n"
     ".func near\n get_int_this_field 2 inc return_int",
     "I: 5 5 5 6 | R:"},
    {"ObjectCallOnNull", "push_null call_obj_rel16 getw2 return", "exception: 28 Null pointer exception"},
    {"VirtualCalls",
     "new Dog call_virtual 0 new Animal call_virtual 0 new Dog call_virtual16 9 "
     "call_native8 CAPTURE return",
     "I: 2 1 9 | R:"},
    {"VirtualOnNull", "push_null call_virtual 0 return", "exception: 28 Null pointer exception"},
    {"InterfaceCalls",
     "new Dog call_interface -3 1 new Dog call_interface16 -3 9 new Dog call_interface -3 0 "
     "call_native8 CAPTURE return",
     "I: 31 39 30 | R:"},
    {"VirtualThisAndThisField",
     "new Dog dup_ref new Dog put_ref_field 0 call_obj_rel16 viaThis return\n"
     ".func viaThis\n"
     "call_virtual_this 0 call_virtual_this_field 0 9 call_this_field_rel16 0 getw2 "
     "call_native8 CAPTURE return",
     "I: 2 9 0 | R:"},
    {"NativeCalls",
     "push_4 push_2 call_native8 1 push_1 push_5 call_native16 1 "
     "new Q dup_ref push_s16 77 put_int_field 2 new P swap_ref put_ref_field16 1 "
     "call_native8 CAPTURE return",
     "I: 42 15 | R:"},
    {"NativeOnObjectField",
     "new P dup_ref new Q dup_ref push_s16 77 put_int_field 2 put_ref_field 1 "
     "call_native_obj_field 1 2 call_native8 CAPTURE return",
     "I: 77 | R:"},
    {"NativeVirtualMethodKeepsReceiver",
     "new Animal dup_ref push_s16 55 put_int_field 2 call_obj_rel16 callNat return\n"
     ".func callNat\n call_virtual_this 1 call_native8 CAPTURE return\n"
     ".method Animal 1 -3",
     "I: 55 | R:"},
    {"UnknownNative", "call_native16 99 return", "exception: 24"},
    {"NativeThrows", "call_native8 4 return", "exception: 26 bad"},
    {"ReturnKinds",
     "call_this_rel16 r0 call_this_rel16 rn call_this_rel16 rr call_native8 CAPTURE return\n"
     ".func r0\n return_int_0\n.func rn\n return_null\n.func rr\n load_string C return_ref",
     "I: 0 | R: null \"c\""},
    {"ReturnIntResult", "push_s16 321 return_int", "int 321"},
    {"ReturnRefResult", "load_string B return_ref", "\"b\""},
};
INSTANTIATE_TEST_SUITE_P(Calls, Snippets, testing::ValuesIn(kCalls), CaseName);

// Conditional returns: taken means the function returns before CAPTURE ("none").
struct ConditionalReturn {
  // Instructions that push the operands, left operand first. They may use strings and small ints
  // but none of the shared classes, because this test loads its programs without kShapes.
  const char* push;
  const char* op;
  bool taken;
};
// Each instruction has one row that returns and one that goes on. Equal operands separate the near
// pairs: with 2 and 2, return_if_ge returns and return_if_gt does not, and the same holds for le
// and lt. The zero tests use -1 and 5, so that both negative and positive values count as nonzero.
const ConditionalReturn kConditionalReturns[] = {
    {"load_string A load_string A", "return_if_ref_eq", true},
    {"load_string A load_string B", "return_if_ref_eq", false},
    {"load_string A load_string B", "return_if_ref_ne", true},
    {"load_string A load_string A", "return_if_ref_ne", false},
    {"push_1 push_1", "return_if_eq", true},
    {"push_1 push_2", "return_if_eq", false},
    {"push_1 push_2", "return_if_ne", true},
    {"push_2 push_2", "return_if_ne", false},
    {"push_2 push_2", "return_if_ge", true},
    {"push_1 push_2", "return_if_ge", false},
    {"push_3 push_2", "return_if_gt", true},
    {"push_2 push_2", "return_if_gt", false},
    {"push_2 push_2", "return_if_le", true},
    {"push_3 push_2", "return_if_le", false},
    {"push_m1 push_0", "return_if_lt", true},
    {"push_0 push_0", "return_if_lt", false},
    {"push_0", "return_if_zero", true},
    {"push_m1", "return_if_zero", false},
    {"push_5", "return_if_nonzero", true},
    {"push_0", "return_if_nonzero", false},
    {"load_string A", "return_if_nonnull", true},
    {"push_null", "return_if_nonnull", false},
    {"push_null", "return_if_null", true},
    {"load_string A", "return_if_null", false},
};

TEST(ConditionalReturns, ReturnExactlyWhenTheConditionHolds) {
  for (const ConditionalReturn& row : kConditionalReturns) {
    TestVm t;
    ASSERT_TRUE(t.Load(std::string(row.push) + " " + row.op + " push_1 call_native8 CAPTURE return"));
    // When the function goes on, only the 1 pushed afterwards may be left, so this also checks
    // that the operands are popped when the condition fails.
    EXPECT_EQ(t.Run(), row.taken ? "none" : "I: 1 | R:") << row.push << " " << row.op;
  }
}

// new takes the constructor's arguments from the stacks: 3 and 4 become words 0 and 1 of the Pt,
// and only the object is left. Boxing 500 twice gives the same reference, so ref_eq yields 1, and
// unboxing null gives 0 instead of an exception. For instance_of a negative operand names an
// interface and a label names a class. It accepts superclasses, while is_class wants the exact
// class, so a Dog is an instance of Animal but is_class answers 0. Both answer 0 for null.
const SnippetCase kObjects[] = {
    {"NewWithBytecodeConstructor",
     "push_3 push_4 new Pt store_ref_local_0 load_ref_local_0 get_int_field 0 load_ref_local_0 "
     "get_int_field 1 push_5 push_1 new_short SN get_int_field_1 call_native8 CAPTURE return",
     "I: 3 4 1 | R:"},
    {"NewWithReferenceArgument", "load_string A new Box get_ref_field 0 call_native8 CAPTURE return", "I: | R: \"a\""},
    {"NewWithNativeConstructor", "push_s16 77 new NatPt get_int_field 1 call_native8 CAPTURE return", "I: 77 | R:"},
    {"BoxAndUnbox",
     "push_s16 500 box_int push_s16 500 box_int ref_eq push_s16 -9 box_int unbox_int push_null unbox_int "
     "push_5 box_int call_native8 CAPTURE return",
     "I: 1 -9 0 | R: Integer(5)"},
    {"UnboxNonInteger", "load_string A unbox_int return", "exception: 25 Not an integer object"},
    {"StringConstants", "load_string B load_string16 C call_native8 CAPTURE return", "I: | R: \"b\" \"c\""},
    {"InstanceOfAndIsClass",
     "new Dog push_s16 -3 instance_of "
     "new Animal push_s16 -3 instance_of "
     "new Dog push_s16 Animal instance_of "
     "new Animal push_s16 Dog instance_of "
     "push_null push_s16 Animal instance_of "
     "new Dog push_s16 Dog is_class "
     "new Dog push_s16 Animal is_class "
     "push_null push_s16 Dog is_class call_native8 CAPTURE return",
     "I: 1 0 1 0 0 1 0 0 | R:"},
};
INSTANTIATE_TEST_SUITE_P(Objects, Snippets, testing::ValuesIn(kObjects), CaseName);

// Function references are interned by function and bound object. In Interned, the 16-bit and
// 24-bit forms of times10 are equal, and so are two bindings of getw2 to one P, but bindings to
// two separate P objects differ: 1 1 0. A bound reference supplies its object as the receiver, so
// native 2 returns the 88 stored in word 2. BindNull fails while the reference is being made,
// before there is anything to call.
const SnippetCase kFunctionRefs[] = {
    {"UnboundBytecode",
     "push_5 make_funcref_rel16 times10 call_funcref push_2 make_funcref_rel24 times10 call_funcref "
     "call_native8 CAPTURE return",
     "I: 50 20 | R:"},
    {"Bound",
     "new P dup_ref push_s16 6 put_int_field 2 store_ref_local_0 "
     "load_ref_local_0 make_bound_funcref_rel16 getw2 call_funcref "
     "load_ref_local_0 make_bound_funcref_rel24 getw2 call_funcref call_native8 CAPTURE return",
     "I: 6 6 | R:"},
    {"VirtualAndInterface",
     "new Dog make_virtual_funcref 0 call_funcref new Dog make_virtual_funcref16 9 call_funcref "
     "new Dog make_interface_funcref -3 2 call_funcref new Dog make_interface_funcref16 -3 9 call_funcref "
     "call_native8 CAPTURE return",
     "I: 2 9 32 39 | R:"},
    {"Natives",
     "push_4 push_2 make_native_funcref 1 call_funcref "
     "new Q dup_ref push_s16 88 put_int_field 2 make_bound_native_funcref 2 call_funcref "
     "call_native8 CAPTURE return",
     "I: 42 88 | R:"},
    {"Interned",
     "make_funcref_rel16 times10 make_funcref_rel24 times10 ref_eq "
     "new P dup_ref store_ref_local_0 make_bound_funcref_rel16 getw2 load_ref_local_0 "
     "make_bound_funcref_rel16 getw2 ref_eq "
     "new P make_bound_funcref_rel16 getw2 new P make_bound_funcref_rel16 getw2 ref_eq "
     "call_native8 CAPTURE return",
     "I: 1 1 0 | R:"},
    {"CallNull", "push_null call_funcref return", "exception: 28 Null pointer exception"},
    {"BindNull", "push_null make_bound_funcref_rel16 getw2 return", "exception: 28 Null pointer exception"},
};
INSTANTIATE_TEST_SUITE_P(FunctionRefs, Snippets, testing::ValuesIn(kFunctionRefs), CaseName);

// A handler names the start and end of its range, its entry point and a class, and it catches
// subclasses as well. On entry the frame's stacks are cut and hold just the exception, so the 1, 2
// and "a" of the first row are gone, but locals survive: the 7 in TwoLevelUnwind is still there
// after two frames are dropped. In the last row the entry point is also the end of the range, so
// the handler's own code lies outside it; it pops the exception before returning -1. Uncaught
// program exceptions report code -1.
const SnippetCase kExceptions[] = {
    {"CaughtBySuperclassWithStacksCut",
     "push_1 push_2 load_string A\n"
     "try: new MyError throw\n"
     "tryEnd: push_m1 return\n"
     "catch: call_native8 CAPTURE return\n"
     ".handler try tryEnd catch Exception",
     "I: | R: <MyError>"},
    {"TwoLevelUnwind",
     "push_s16 7 store_int_local_0\n"
     "try: call_this_rel16 level1\n"
     "tryEnd: return\n"
     "catch: load_int_local_0 call_native8 CAPTURE return\n"
     ".handler try tryEnd catch MyError\n"
     ".func level1\n push_3 load_string B call_this_rel16 level2 push_m1 return_int\n"
     ".func level2\n push_4 new MyError throw",
     "I: 7 | R: <MyError>"},
    {"HandlerOfAnotherClassIsSkipped",
     "try: new MyError throw\n"
     "tryEnd: return\n"
     "catch: call_native8 CAPTURE return\n"
     ".handler try tryEnd catch NullPointerException",
     "exception: -1 <MyError>"},
    {"InnermostHandlerFirst",
     "outer: push_1\n"
     "inner: new MyError throw\n"
     "innerEnd: return\n"
     "innerCatch: push_2 call_native8 CAPTURE return\n"
     "outerEnd: return\n"
     "outerCatch: push_3 call_native8 CAPTURE return\n"
     ".handler inner innerEnd innerCatch Exception\n"
     ".handler outer outerEnd outerCatch Exception",
     "I: 2 | R: <MyError>"},
    {"UncaughtThrow", "new MyError throw", "exception: -1 <MyError>"},
    {"UncaughtNullPointer", "push_null throw", "exception: 28 Null pointer exception"},
    {"CaughtNullPointerCarriesMessage",
     "try: push_null get_ref_field 0\n"
     "tryEnd: return\n"
     "catch: call_native8 CAPTURE return\n"
     ".handler try tryEnd catch Exception",
     "I: | R: <NullPointerException:\"Null pointer exception\">"},
    {"UnknownHostNativeCaught",
     "try: call_native16 199\n"
     "tryEnd: return\n"
     "catch: call_native8 CAPTURE return\n"
     ".handler try tryEnd catch UnknownNativeException",
     "I: | R: <UnknownNativeException>"},
    {"NativeThrowCaught",
     "try: call_native8 4\n"
     "tryEnd: return\n"
     "catch: call_native8 CAPTURE return\n"
     ".handler try tryEnd catch IllegalArgumentException",
     "I: | R: <IllegalArgumentException:\"bad\">"},
    {"DivisionByZeroCaughtInCallee",
     "call_this_rel16 safeDiv call_native8 CAPTURE return\n"
     ".func safeDiv\n"
     "try: push_1 push_0 div return_int\n"
     "tryEnd: pop_ref push_m1 return_int\n"
     ".handler try tryEnd tryEnd ArithmeticException",
     "I: -1 | R:"},
};
INSTANTIATE_TEST_SUITE_P(Exceptions, Snippets, testing::ValuesIn(kExceptions), CaseName);

// Programs that never end by themselves: each must stop at the step limit, whether it
// loops by branches or by raising an exception that a handler covering itself catches.
struct StepLimitCase {
  // Becomes the test's name, so it has to be unique and a valid identifier.
  const char* name;
  const char* body;
};

// The stack height is the same on every pass, so the step limit is what ends these programs and
// not a stack overflow. The last three contain no branch at all: a limit that counted only
// branches would let them run forever.
const StepLimitCase kEndlessPrograms[] = {
    {"BranchLoop", "top: goto8 top"},
    // The handler starts one instruction into its own range: it drops what it caught
    // (or, the first time, a null) and raises again.
    {"ThrowCaughtByItsOwnHandler",
     "try: push_null\nh: pop_ref new MyError throw\ntryEnd: return\n.handler try tryEnd h Exception"},
    {"NullPointerCaughtByItsOwnHandler",
     "try: push_null\nh: pop_ref push_null get_ref_field 0\ntryEnd: return\n.handler try tryEnd h Exception"},
    {"ThrowOfNullCaughtByItsOwnHandler",
     "try: push_null\nh: pop_ref push_null throw\ntryEnd: return\n.handler try tryEnd h Exception"},
};

// A separate fixture because these rows carry no expected result: all of them must end in the same
// way.
class StepLimit : public testing::TestWithParam<StepLimitCase> {};

TEST_P(StepLimit, EndsTheProgram) {
  TestVm t;
  ASSERT_TRUE(t.Load(std::string(GetParam().body) + "\n" + kShapes));
  // The limit is set after loading and before the run, and 1000 is enough for many passes of each
  // loop.
  dovra_set_step_limit(t.vm, 1000);
  EXPECT_EQ(t.Run(), "terminated: -2 Step limit reached");
  // Reaching the limit is not an exception the program could catch. It ends the VM itself, which
  // the handlers for Exception in these rows would otherwise prevent.
  EXPECT_TRUE(dovra_is_terminated(t.vm));
}

// The names need a lambda here because CaseName takes the other row type.
INSTANTIATE_TEST_SUITE_P(Endless, StepLimit, testing::ValuesIn(kEndlessPrograms),
                         [](const testing::TestParamInfo<StepLimitCase>& info) { return info.param.name; });

// One turn of the loop takes nine instructions of its own: three for the test, two for the throw
// and four in the handler. Ten turns with the start and the end come to 97. The pop_int in the
// handler drops the value that inc_int_local_0 pushes.
TEST(StepLimitTest, AProgramWithinTheLimitFinishes) {
  TestVm t;
  // Ten caught exceptions and a loop of ten: far fewer steps than the limit.
  ASSERT_TRUE(
      t.Load("push_0 store_int_local_0\n"
             "again: load_int_local_0 push_s16 10 if_ge8 done\n"
             "try: new MyError throw\n"
             "tryEnd: return\n"
             "catch: pop_ref inc_int_local_0 pop_int goto8 again\n"
             "done: load_int_local_0 return_int\n"
             ".handler try tryEnd catch Exception\n" +
             std::string(kShapes)));
  dovra_set_step_limit(t.vm, 1000);
  EXPECT_EQ(t.Run(), "int 10");
  EXPECT_FALSE(dovra_is_terminated(t.vm));
}

// The count is kept in a static because the locals of the nested frames are lost when they are
// unwound. Each call adds 1 before it calls again, so the call that fails is not counted.
TEST(Exceptions, StackOverflowAfter204Frames) {
  TestVm t;
  ASSERT_TRUE(
      t.Load("try: call_this_rel16 deeper\n"
             "tryEnd: return\n"
             "catch: load_int_static DEPTH call_native8 CAPTURE return\n"
             ".handler try tryEnd catch StackOverflowError\n"
             ".intstatic DEPTH\n"
             ".func deeper\n load_int_static DEPTH inc store_int_static DEPTH call_this_rel16 deeper return"));
  // main runs in the host call's bottom frame, so 203 nested calls fill the 204 frames.
  EXPECT_EQ(t.Run(), "I: 203 | R: <StackOverflowError:\"Stack overflow\">");
}

// The first run stores 1 in RUNS and then meets the byte 0xCE, which is reported as a signed
// number: 206 - 256 = -50.
TEST(Exceptions, IllegalInstructionEndsTheProgramForGood) {
  TestVm t;
  ASSERT_TRUE(t.Load("push_1 store_int_static RUNS\n.bytes 0xCE\n return\n.intstatic RUNS"));
  EXPECT_EQ(t.Run(), "terminated: -1 Illegal instruction -50");
  // The host is told of the end once, and the second run below must not change that it stays
  // ended.
  EXPECT_EQ(t.terminatedCodes, std::vector<int32_t>{1});
  EXPECT_TRUE(dovra_is_terminated(t.vm));
  // RUNS is the only int static and so has index 0. Clearing it makes a second run visible: if any
  // code ran, the value would be 1 again.
  dovra_set_int_static(t.vm, 0, 0);
  EXPECT_EQ(t.Run(), "none");
  EXPECT_EQ(dovra_get_int_static(t.vm, 0), 0) << "no code ran after the program ended";
  dovra_ref_t ref;
  // Creating an object from the host must be refused as well once the VM has ended, with an
  // exception returned to the caller and no object made.
  dovra_exception_t* e = dovra_new_native_object(t.vm, &t, int32_t(t.Symbol("NativeObject")), 1, &ref);
  // The pointer is read in the next checks, so a null here has to stop the test.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 24);
  EXPECT_STREQ(e->message, "VM has terminated");
}

// 0xCE is the first code past the table, and the loop covers the rest of the byte range, -50 up to
// -1 in the messages. Each code needs its own VM because an ended one runs nothing more.
TEST(Exceptions, EveryIllegalOpcodeEndsTheProgram) {
  for (int op = 0xCE; op <= 0xFF; op++) {
    TestVm t;
    char bytes[32];
    snprintf(bytes, sizeof(bytes), ".bytes 0x%02X", op);
    ASSERT_TRUE(t.Load(bytes));
    EXPECT_EQ(t.Run(), "terminated: -1 Illegal instruction " + std::to_string(int8_t(op)));
  }
}

// Malformed code is stopped without touching memory outside the VM's blocks.
TEST(MalformedCode, StopsTheProgram) {
  // These faults end the program with code -2 and are not raised as exceptions. Six pops are one
  // more than the five int words of main's frame, and four pops followed by add, which takes two,
  // ask for six as well. Q has four words, so field 200 lies far outside it. The table_switch row
  // gives key 5 and a table address of 500.
  const std::pair<const char*, const char*> rows[] = {
      {"pop_int pop_int pop_int pop_int pop_int pop_int return", "terminated: -2 Stack underflow"},
      {"pop_int pop_int pop_int pop_int add return", "terminated: -2 Stack underflow"},
      {"pop_ref pop_ref pop_ref pop_ref pop_ref pop_ref return", "terminated: -2 Stack underflow"},
      {"goto16 -30000", "terminated: -2 Code address out of range"},
      {"push_s16 -1000 ret", "terminated: -2 Code address out of range"},
      {"load_int_static16 60000 return", "terminated: -2 Static index out of range"},
      {"new Q get_int_field 200 return", "terminated: -2 Invalid reference"},
      {"push_5 push_s16 500 table_switch", "terminated: -2 Code address out of range"},
      {"new 1000 return", "terminated: -2 Invalid class descriptor"},
  };
  for (auto& row : rows) {
    TestVm t;
    ASSERT_TRUE(t.Load(std::string(row.first) + "\n" + kShapes));
    EXPECT_EQ(t.Run(), row.second) << row.first;
  }
}

// An int and a reference can share a word because the instruction decides how it is read. The run
// has to end with a report even though the program made up the reference itself.
TEST(MalformedCode, ForgedReferenceStaysInsideTheHeap) {
  TestVm t;
  // Word 0 of Q holds an int; read as a reference it names a page that does not exist.
  ASSERT_TRUE(t.Load(std::string("new Q dup_ref push_s32 0x001F0005 put_int_field 0 get_ref_field 0 "
                                 "get_int_field 0 return\n") +
                     kShapes));
  EXPECT_EQ(t.Run(), "terminated: -2 Invalid reference");
}

// Unlike an underflow, an overflow is an ordinary exception that the program can catch. The loop
// pushes without limit until one push no longer fits, and because the handler starts with its
// stacks cut, it has room to work again.
TEST(StackChecks, PushesBeyondTheStackRaiseStackOverflow) {
  TestVm t;
  ASSERT_TRUE(
      t.Load("try: push_0\n loop: push_1 goto8 loop\n"
             "tryEnd: return\n"
             "catch: call_native8 CAPTURE return\n"
             ".handler try tryEnd catch StackOverflowError"));
  EXPECT_EQ(t.Run(), "I: | R: <StackOverflowError:\"Stack overflow\">");
}

// Each turn of the fill loop leaves one word but needs two more for its counter and the copy of
// it. In the last turn that makes 5 + 1017 + 2 = 1024, exactly full, so one more turn would
// overflow outside the handler's range. That is why the last two words are pushed after the loop,
// and the native's result is then the first word too many.
TEST(StackChecks, ABuiltinResultOnAFullStackRaisesStackOverflow) {
  TestVm t;
  // main's frame takes five int words; 1017 in the loop and two more fill the 1024.
  ASSERT_TRUE(
      t.Load("push_s16 1017 store_int_local_0\n"
             "fill: push_1 load_int_local_0 dec dup_int store_int_local_0 if_nonzero8 fill\n"
             "push_1 push_1\n"
             "try: call_native16 170\n"  // native -171 pushes an int 0
             "tryEnd: return\n"
             "catch: call_native8 CAPTURE return\n"
             ".handler try tryEnd catch StackOverflowError"));
  EXPECT_EQ(t.Run(), "I: | R: <StackOverflowError:\"Stack overflow\">");
}

// Every opcode of the table appears in at least one row above.
TEST(Coverage, EveryOpcodeIsExercised) {
  std::set<std::string> seen;
  // Splits a program at white space and keeps the words that are opcode names, so labels with a
  // colon, numbers and directives drop out. It reads the text only and does not check that the
  // instruction is reached.
  auto scan = [&](const std::string& text) {
    std::istringstream in(text);
    std::string word;
    while (in >> word)
      if (DovraOpcode_find(word.c_str())) seen.insert(word);
  };
  for (const auto& c : kConstantsAndStack) scan(c.body);
  for (const auto& c : kLocalsAndStatics) scan(c.body);
  for (const auto& c : kFields) scan(c.body);
  for (const auto& c : kIntArithmetic) scan(c.body);
  for (const auto& c : kLongs) scan(c.body);
  for (const auto& c : kBranches) scan(c.body);
  for (const auto& c : kCalls) scan(c.body);
  for (const auto& c : kObjects) scan(c.body);
  for (const auto& c : kFunctionRefs) scan(c.body);
  for (const auto& c : kExceptions) scan(c.body);
  // The shared functions count too, since opcodes such as put_int_this_field appear in them.
  scan(kShapes);
  // The switch programs are built by functions, so they are scanned from a sample; the key and the
  // cases make no difference to the opcodes found. Programs written inside other tests are not
  // scanned, so an opcode used only there would be reported as missing.
  scan(TableSwitch(0));
  scan(LookupSwitch(0, ""));
  // The operand pushes are left out because other tables already contain them.
  for (const auto& row : kConditionalReturns) scan(row.op);
  // Collects all missing names, so that one failure lists every opcode that still needs a row.
  std::string missing;
  for (int op = 0; op < DOVRA_OPCODE_COUNT; op++) {
    const DovraOpcodeInfo* info = DovraOpcode_info(uint8_t(op));
    ASSERT_NE(info, nullptr);
    // The entry at each index must carry that index as its code, which holds only while the table
    // stays in opcode order without gaps.
    EXPECT_EQ(info->code, op);
    if (!seen.count(info->name)) missing += std::string(" ") + info->name;
  }
  EXPECT_EQ(missing, "");
  // The table ends before 0xCE. An opcode added at that value would break this line, and the tests
  // of illegal instructions that use 0xCE would have to move with it.
  EXPECT_EQ(DovraOpcode_info(0xCE), nullptr);
}

}  // namespace
