// The host side of the VM: prepared calls, results, handles, the native-call protocol
// and nested calls.
#include <stdexcept>

#include "runtime/vm/testing/dovra_test_util.h"

namespace {

// Two-field Cells keep a reference in word 0 and an int in word 1. mix adds word 1 of its second
// reference to a*100 + b and never touches the first, so tests may leave that one null. The
// operand of call_native8 is one less than the negated id: operand 9 reaches the host as -10, and
// 12 as -13. Export 10 is bound to a native id, not to bytecode.
const char kProgram[] = R"(
.class Cell super=Object fields=2 refs=1
; export 1: (ints a, b; refs s, o) -> a*100 + b + length of s's bytes... computed by the caller
.func mix ints=2 refs=2 export=1
    load_int_local_0 push_s16 100 mul load_int_local_1 add
    load_ref_local_1 get_int_field 1 add
    return_int
; export 2: (ref o) -> o.word[0]
.func first refs=1 export=2
    load_ref_local_0 get_ref_field_0 return_ref
; export 3: throws an Exception object
.func fail export=3
    new Exception throw
; export 4: null dereference
.func npe export=4
    push_null get_int_field 0 return_int
; export 5: calls host native -10 with (int 7; ref string) and returns its int result
.func callHost export=5
    push_s16 7 load_string A call_native8 9 return_int
; export 6: (int n) -> n + 1, called back from a native
.func plusOne ints=1 export=6
    load_int_local_0 inc return_int
; export 7: returns nothing
.func nothing export=7
    return
; export 8: calls host native -11, which throws an object made by the host, caught here
.func catchHost export=8
try: call_native8 10
tryEnd: push_m1 return_int
catch: get_ref_field_0 call_native16 LENGTH return_int
.handler try tryEnd catch Exception
.equ LENGTH 134
; export 9: calls host native -12 that returns a long and a string
.func longAndString export=9
    call_native8 11 call_native8 12 call_native8 CAPTURE return
.export 10 -20
)";

// Each test gets a fresh VM with kProgram loaded. The main program is a bare return, so tests
// reach the code through export numbers.
class Embedding : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(t.Load(std::string("return\n") + kProgram)); }
  dovra_t* vm() { return t.vm; }
  TestVm t;
};

TEST_F(Embedding, PreparedCallTakesIntAndReferenceArguments) {
  dovra_call_t* call;
  int32_t nInts, nRefs;
  int32_t* ints;
  dovra_ref_t* refs;
  ASSERT_EQ(dovra_prepare_call(vm(), 1, &nInts, &nRefs, &ints, &refs, &call), nullptr);
  EXPECT_EQ(nInts, 2);
  EXPECT_EQ(nRefs, 2);
  ints[0] = 3;
  ints[1] = 4;
  dovra_ref_t cell;
  ASSERT_EQ(dovra_new_object_of_class(vm(), 2, int32_t(t.Symbol("Cell")), &cell), nullptr);
  dovra_set_field(vm(), cell, 1, 50);
  refs[0] = 0;
  refs[1] = cell;
  int32_t result = 0;
  ASSERT_EQ(dovra_invoke_int(vm(), call, &result), nullptr);
  // 3*100 + 4 + 50, where 50 is word 1 of the cell.
  EXPECT_EQ(result, 354);
  EXPECT_EQ(vm()->callsHead, nullptr) << "the record is consumed";
}

// Records of finished calls are used again: each prepared record still starts with its
// slots zeroed, and records that wait side by side keep their own arguments.
TEST_F(Embedding, EveryPreparedRecordStartsEmpty) {
  dovra_ref_t cell;
  ASSERT_EQ(dovra_new_object_of_class(vm(), 2, int32_t(t.Symbol("Cell")), &cell), nullptr);
  dovra_set_field(vm(), cell, 1, 50);
  dovra_handle_t held;
  dovra_handle_init(&held);
  // The cell has to outlive many calls, so the handle is its root. Later code reads held.ptr, not
  // cell, because a collection may move the object and updates only the handle.
  held.ptr = cell;
  dovra_handle_register(vm(), &held);
  // Checks that the slots are zero before filling them, so arguments left by an earlier record
  // would show. Without the cell, refs[1] stays null and mix would fail on it, so such a record is
  // only good for releasing.
  auto prepare_mix = [&](int32_t a, int32_t b, bool withCell) {
    dovra_call_t* call = nullptr;
    int32_t* ints;
    dovra_ref_t* refs;
    EXPECT_EQ(dovra_prepare_call(vm(), 1, nullptr, nullptr, &ints, &refs, &call), nullptr);
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[1], 0);
    EXPECT_EQ(refs[0], 0u);
    EXPECT_EQ(refs[1], 0u);
    ints[0] = a;
    ints[1] = b;
    if (withCell) refs[1] = held.ptr;
    return call;
  };
  int32_t result = 0;
  for (int round = 0; round < 3; round++) {
    // A one-argument call between two-reference ones, then two records at once.
    ASSERT_EQ(dovra_invoke_int(vm(), prepare_mix(round, 1, true), &result), nullptr);
    EXPECT_EQ(result, round * 100 + 51);
    dovra_call_t* one;
    int32_t* ints;
    // Export 6 takes one int and no references, so records of a different shape are mixed into the
    // reuse.
    ASSERT_EQ(dovra_prepare_call(vm(), 6, nullptr, nullptr, &ints, nullptr, &one), nullptr);
    EXPECT_EQ(ints[0], 0);
    ints[0] = round;
    ASSERT_EQ(dovra_invoke_int(vm(), one, &result), nullptr);
    EXPECT_EQ(result, round + 1);
    dovra_call_t* first = prepare_mix(7, 0, true);
    dovra_call_t* second = prepare_mix(8, 2, true);
    // The younger record runs first: 8*100 + 2 + 50 = 852. The older one must still hold its own 7
    // and 0 afterwards, giving 750.
    ASSERT_EQ(dovra_invoke_int(vm(), second, &result), nullptr);
    EXPECT_EQ(result, 852);
    // This record is released with 9 and 9 still in its slots. The zero checks of the next round
    // would catch them if they came back with a reused record.
    dovra_release_call(vm(), prepare_mix(9, 9, false));
    ASSERT_EQ(dovra_invoke_int(vm(), first, &result), nullptr);
    EXPECT_EQ(result, 750);
  }
  EXPECT_EQ(vm()->callsHead, nullptr);
  dovra_handle_unregister(vm(), &held);
}

TEST_F(Embedding, ResultsOfEachKind) {
  dovra_call_t* call;
  dovra_ref_t* refs;
  ASSERT_EQ(dovra_prepare_call(vm(), 2, nullptr, nullptr, nullptr, &refs, &call), nullptr);
  dovra_ref_t cell, text;
  ASSERT_EQ(dovra_new_object_of_class(vm(), 2, int32_t(t.Symbol("Cell")), &cell), nullptr);
  ASSERT_EQ(dovra_new_string(vm(), "inside", &text), nullptr);
  // Fields are set as int32_t whatever they hold, so a reference is passed as its bits.
  dovra_set_field(vm(), cell, 0, int32_t(text));
  refs[0] = cell;
  dovra_ref_t ref = 0;
  ASSERT_EQ(dovra_invoke_ref(vm(), call, &ref), nullptr);
  EXPECT_EQ(ref, text);

  // An int asked of a function that returns a reference is 0, and the other way round.
  ASSERT_EQ(dovra_prepare_call(vm(), 2, nullptr, nullptr, nullptr, &refs, &call), nullptr);
  refs[0] = cell;
  // The 99 here and the 5 below are there to be overwritten: a call that left the result alone
  // would not pass the checks for 0.
  int32_t i = 99;
  ASSERT_EQ(dovra_invoke_int(vm(), call, &i), nullptr);
  EXPECT_EQ(i, 0);
  int32_t* ints;
  ASSERT_EQ(dovra_prepare_call(vm(), 6, nullptr, nullptr, &ints, nullptr, &call), nullptr);
  ints[0] = 41;
  ref = 5;
  ASSERT_EQ(dovra_invoke_ref(vm(), call, &ref), nullptr);
  EXPECT_EQ(ref, 0u);
  int32_t kind = -1, value = -1;
  ASSERT_EQ(dovra_prepare_call(vm(), 7, nullptr, nullptr, nullptr, nullptr, &call), nullptr);
  ASSERT_EQ(dovra_invoke_result(vm(), call, &kind, &value), nullptr);
  // Kind 0 reports that the function returned nothing.
  EXPECT_EQ(kind, 0);
  // Results of the wrong kind must not be left behind: both the int and the reference stack are
  // back at their base.
  EXPECT_EQ(vm()->itop, vm()->istack);
  EXPECT_EQ(vm()->rtop, vm()->rstack);
}

TEST_F(Embedding, FailingCallsGiveTheirRecords) {
  dovra_call_t* call;
  ASSERT_EQ(dovra_prepare_call(vm(), 3, nullptr, nullptr, nullptr, nullptr, &call), nullptr);
  dovra_exception_t* e = dovra_invoke(vm(), call);
  ASSERT_NE(e, nullptr);
  // An exception thrown by bytecode has code -1, no message and its object in the record. One
  // raised by the VM, as in the null dereference below, has its own code and message and no
  // object.
  EXPECT_EQ(dovra_exception_code(e), -1);
  EXPECT_EQ(dovra_exception_message(e), nullptr);
  EXPECT_EQ(dovra_class_of(vm(), e->object), t.Symbol("Exception"));
  // The object is no root: the next collection clears the record.
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(e->object, 0u);

  ASSERT_EQ(dovra_prepare_call(vm(), 4, nullptr, nullptr, nullptr, nullptr, &call), nullptr);
  e = dovra_invoke(vm(), call);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 28);
  EXPECT_STREQ(e->message, "Null pointer exception");
  EXPECT_EQ(e->object, 0u);
  EXPECT_EQ(vm()->callsHead, nullptr);
  EXPECT_EQ(vm()->ftop, vm()->frames);
}

TEST_F(Embedding, PrepareRefusesIndexesThatNameNoBytecodeFunction) {
  // 10 is exported but names native -20, 11 is not exported by kProgram, and -1 and 5000 lie
  // outside any index it uses.
  for (int32_t index : {-1, 10, 11, 5000}) {
    dovra_call_t* call = reinterpret_cast<dovra_call_t*>(1);
    dovra_exception_t* e = dovra_prepare_call(vm(), index, nullptr, nullptr, nullptr, nullptr, &call);
    ASSERT_NE(e, nullptr) << index;
    EXPECT_EQ(e->code, 24);
    EXPECT_EQ(call, nullptr);
  }
}

TEST_F(Embedding, ReleasedCallsLeaveNoRecord) {
  dovra_call_t* a;
  dovra_call_t* b;
  ASSERT_EQ(dovra_prepare_call(vm(), 7, nullptr, nullptr, nullptr, nullptr, &a), nullptr);
  ASSERT_EQ(dovra_prepare_call(vm(), 6, nullptr, nullptr, nullptr, nullptr, &b), nullptr);
  dovra_release_call(vm(), a);
  // Releasing the older record moves the head on to b, which is then head and tail at once.
  // Releasing b must clear both ends.
  EXPECT_EQ(vm()->callsHead, b);
  EXPECT_EQ(vm()->callsTail, b);
  dovra_release_call(vm(), b);
  dovra_release_call(vm(), nullptr);
  EXPECT_EQ(vm()->callsHead, nullptr);
  EXPECT_EQ(vm()->callsTail, nullptr);
}

TEST_F(Embedding, HandleKeepsAnObjectAliveAndFollowsItsMoves) {
  dovra_ref_t junk, cell;
  // Allocated first and never rooted, the array leaves a gap below the cell, so the collection has
  // a reason to move the cell.
  ASSERT_EQ(dovra_new_int_array(vm(), 100, &junk, nullptr), nullptr);
  ASSERT_EQ(dovra_new_object_of_class(vm(), 2, int32_t(t.Symbol("Cell")), &cell), nullptr);
  dovra_set_field(vm(), cell, 1, 1234);
  dovra_handle_t h;
  dovra_handle_init(&h);
  h.ptr = cell;
  dovra_handle_register(vm(), &h);
  for (int32_t level : {0, 1, 99}) ASSERT_EQ(dovra_gc(vm(), level), nullptr);
  EXPECT_NE(h.ptr, cell) << "the collection slid the object over the dead array";
  EXPECT_EQ(dovra_get_field(vm(), h.ptr, 1), 1234);
  // A prepared call's reference slots are roots too.
  dovra_call_t* call;
  dovra_ref_t* refs;
  int32_t* ints;
  ASSERT_EQ(dovra_prepare_call(vm(), 1, nullptr, nullptr, &ints, &refs, &call), nullptr);
  // The slot must be filled before the handle is unregistered, because that sets h.ptr to 0. From
  // then on the prepared record alone keeps the cell alive.
  refs[1] = h.ptr;
  dovra_handle_unregister(vm(), &h);
  // A second unregister of the same handle has no effect.
  dovra_handle_unregister(vm(), &h);
  EXPECT_EQ(h.ptr, 0u);
  ASSERT_EQ(dovra_new_int_array(vm(), 10, &junk, nullptr), nullptr);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  int32_t result;
  ASSERT_EQ(dovra_invoke_int(vm(), call, &result), nullptr);
  // Both int slots were left at zero, so mix returns just the cell's word: 0*100 + 0 + 1234.
  EXPECT_EQ(result, 1234);
}

TEST_F(Embedding, NativeReadsArgumentsAllocatesAndCallsBackIn) {
  t.native = [&](dovra_t* vm, int32_t id) {
    if (id != -10) return false;
    int32_t i;
    dovra_ref_t* refs;
    // The int is copied into i, while refs points at slots the VM keeps up to date. This is why
    // refs[0] is read again after the collection.
    dovra_native_args(vm, &i, 1, &refs, 1);
    dovra_ref_t before = refs[0];
    // Garbage below the string, then a collection: the string moves and its temporary
    // root follows.
    dovra_ref_t junk;
    dovra_new_int_array(vm, 10, &junk, nullptr);
    dovra_gc(vm, 0);
    int32_t n;
    const char* text = dovra_string_bytes(vm, refs[0], &n);
    EXPECT_EQ(std::string(text, size_t(n)), "a");
    EXPECT_EQ(refs[0], before) << "constant strings never move";
    // A nested call into the program.
    dovra_call_t* call;
    int32_t* ints;
    EXPECT_EQ(dovra_prepare_call(vm, 6, nullptr, nullptr, &ints, nullptr, &call), nullptr);
    ints[0] = i;
    int32_t r = 0;
    // The nested call runs to its end while the outer one waits inside this native.
    EXPECT_EQ(dovra_invoke_int(vm, call, &r), nullptr);
    dovra_native_return_int(vm, r * 10 + n);
    return true;
  };
  // The native got 7 and "a": plusOne(7) is 8, and 8*10 + 1 byte = 81.
  EXPECT_EQ(t.Run(5), "int 81");
}

TEST_F(Embedding, TemporaryRootsFollowMovedObjects) {
  t.native = [&](dovra_t* vm, int32_t id) {
    if (id != -10) return false;
    int32_t i;
    dovra_ref_t* refs;
    dovra_native_args(vm, &i, 1, &refs, 1);
    dovra_ref_t* mine = dovra_temp_root(vm);
    dovra_ref_t junk;
    dovra_new_int_array(vm, 10, &junk, nullptr);
    // The string goes straight into the rooted slot, so no unrooted reference to it exists when
    // the next allocation or collection comes.
    dovra_new_string(vm, "made by the native", mine);
    dovra_ref_t old = *mine;
    dovra_new_int_array(vm, 10, &junk, nullptr);
    dovra_gc(vm, 0);
    // The first array is dead and lies below the string, so the string slides down. old serves
    // only for this comparison and must not be used as a reference any more.
    EXPECT_NE(*mine, old);
    int32_t n;
    dovra_string_bytes(vm, *mine, &n);
    dovra_native_return_int(vm, n);
    return true;
  };
  // 18 is the byte length of "made by the native", read through the moved reference.
  EXPECT_EQ(t.Run(5), "int 18");
}

TEST_F(Embedding, NativeThrowsAnObjectThatBytecodeCatches) {
  t.native = [&](dovra_t* vm, int32_t id) {
    if (id != -11) return false;
    dovra_ref_t x, message;
    dovra_new_object_of_class(vm, 2, int32_t(t.Symbol("Exception")), &x);
    dovra_handle_t h;
    dovra_handle_init(&h);
    h.ptr = x;
    // Making the message allocates, which could collect or move the exception object, so it is
    // held by a handle and read back through h.ptr.
    dovra_handle_register(vm, &h);
    dovra_new_string(vm, "four", &message);
    dovra_set_field(vm, h.ptr, 0, int32_t(message));
    // h.ptr is copied before unregistering clears it, and nothing allocates between here and the
    // throw, so the plain reference in the record stays good.
    dovra_exception_t record = {-1, nullptr, h.ptr};
    dovra_handle_unregister(vm, &h);
    EXPECT_EQ(dovra_native_throw(vm, &record), -1);
    EXPECT_EQ(record.code, -1);
    // The throw takes the object out of the record, so the host is left with no stale reference.
    EXPECT_EQ(record.object, 0u);
    return true;
  };
  // The handler reads field 0 of the caught object and returns the length of "four". Had nothing
  // been thrown, the result would be -1.
  EXPECT_EQ(t.Run(8), "int 4");
}

TEST_F(Embedding, NativeReturnsLongsAndStrings) {
  t.native = [&](dovra_t* vm, int32_t id) {
    if (id == -12) {
      dovra_native_return_long(vm, 5, 1);
      return true;
    }
    if (id == -13) {
      dovra_native_return_string(vm, "made");
      return true;
    }
    return false;
  };
  ASSERT_EQ(t.Run(9), "I: | R: <Long> \"made\"");
  t.native = [&](dovra_t* vm, int32_t id) {
    if (id == -12) {
      // C0 80 is an overlong form of the zero character and not valid UTF-8, so the return turns
      // into an exception and native -13 is never reached.
      dovra_native_return_string(vm, "\xC0\x80");
      return true;
    }
    return false;
  };
  EXPECT_EQ(t.Run(9), "exception: 32");
}

TEST_F(Embedding, HostExceptionsStopAtTheBoundary) {
  t.native = [&](dovra_t*, int32_t id) -> bool {
    if (id == -10) throw std::runtime_error("host failure");
    return false;
  };
  // The C++ exception ends as a VM exception with code 24 and does not unwind through the
  // interpreter. The native depth and the frames must be reset too, or the next call would start
  // from a wrong state.
  EXPECT_EQ(t.Run(5), "exception: 24");
  EXPECT_EQ(vm()->nativeDepth, 0);
  EXPECT_EQ(vm()->ftop, vm()->frames);
  // The VM still runs.
  dovra_call_t* call;
  int32_t* ints;
  ASSERT_EQ(dovra_prepare_call(vm(), 6, nullptr, nullptr, &ints, nullptr, &call), nullptr);
  ints[0] = 1;
  int32_t r;
  ASSERT_EQ(dovra_invoke_int(vm(), call, &r), nullptr);
  EXPECT_EQ(r, 2);
}

// A message that cannot become a String is dropped; the exception keeps its class.
TEST_F(Embedding, AThrownMessageThatIsNotUtf8KeepsTheExceptionClass) {
  TestVm s;
  s.native = [](dovra_t* vm, int32_t id) {
    if (id != -10) return false;
    // E9 opens a three-byte UTF-8 sequence that never follows. Code 26 still selects the class, so
    // the handler for IllegalArgumentException catches it.
    dovra_native_throw_code(vm, 26, "caf\xE9");
    return true;
  };
  ASSERT_TRUE(
      s.Load("try: call_native8 9\n"
             "tryEnd: return\n"
             "catch: call_native8 CAPTURE return\n"
             ".handler try tryEnd catch IllegalArgumentException"));
  EXPECT_EQ(s.Run(), "I: | R: <IllegalArgumentException>");
}

TEST_F(Embedding, ProgramEndingInsideANativeEndsTheRun) {
  t.native = [&](dovra_t* vm, int32_t id) {
    if (id != -10) return false;
    // A negative code such as -7 ends the program, whereas 26 in the test above became an
    // exception that bytecode could catch.
    dovra_native_throw_code(vm, -7, "stop");
    return true;
  };
  EXPECT_EQ(t.Run(5), "terminated: -7");
  EXPECT_EQ(t.terminatedCodes, std::vector<int32_t>{-7});
  EXPECT_TRUE(dovra_is_terminated(vm()));
  // Termination is lasting: a later call on the same VM does not run.
  EXPECT_EQ(t.Run(6), "none");
}

TEST_F(Embedding, StaticsSetters) {
  TestVm s;
  ASSERT_TRUE(
      s.Load("load_int_static I1 load_ref_static R1 call_native8 CAPTURE return\n"
             ".refstatic R0\n.refstatic R1\n.intstatic I0\n.intstatic I1"));
  EXPECT_EQ(dovra_set_int_static(s.vm, 1, 77), 3);
  dovra_ref_t text;
  ASSERT_EQ(dovra_new_string(s.vm, "static", &text), nullptr);
  // Index -1 reaches R1, the last reference static declared, as the captured output shows. The int
  // setter takes 1 for I1.
  dovra_set_static(s.vm, -1, int32_t(text));
  EXPECT_EQ(dovra_get_int_static(s.vm, 1), 77);
  EXPECT_EQ(s.Run(), "I: 77 | R: \"static\"");
}

}  // namespace
