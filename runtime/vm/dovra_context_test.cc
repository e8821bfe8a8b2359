// The context's life cycle and the image loader, including images that lie.
#include <random>

#include "runtime/vm/testing/dovra_test_util.h"

namespace {

// A failed assembly is recorded but does not stop the test: EXPECT lets the function go on and
// return whatever image came out.
std::vector<uint8_t> Assemble(const std::string& body) {
  DovraAsmOutput out;
  EXPECT_TRUE(DovraAsm_assemble(std::string(kTestPrelude) + body + "\n", &out)) << out.error;
  return out.image;
}

// A host with no request_slice or mark_objects: both stay null from the {} initialiser. Its invoke
// returns false for every native id, so it serves no native at all.
struct Bare {
  dovra_callback_t cb = {};
  Bare() {
    cb.invoke = [](dovra_callback_t*, dovra_native_id_t) { return false; };
    cb.program_terminated = [](dovra_callback_t*, int32_t) {};
    cb.init_properties = [](dovra_callback_t*) {};
    cb.on_object_moved = [](dovra_callback_t*, dovra_ref_t, dovra_ref_t) {};
    cb.on_object_destroyed = [](dovra_callback_t*, dovra_ref_t) {};
    cb.log_message = [](dovra_callback_t*, int32_t, const char*, int32_t, const char*) {};
    cb.log_scope = [](dovra_callback_t*, int32_t, const char*) {};
  }
};

TEST(Create, RequiresTheMandatoryCallbacks) {
  Bare b;
  b.cb.log_scope = nullptr;
  // The non-null start value makes the null check below prove that a refused create writes the out
  // pointer.
  dovra_t* vm = reinterpret_cast<dovra_t*>(1);
  EXPECT_EQ(dovra_create(&vm, &b.cb), DOVRA_BAD_INPUT);
  EXPECT_EQ(vm, nullptr);
  Bare ok;
  ok.cb.request_slice = nullptr;
  ok.cb.mark_objects = nullptr;
  ASSERT_EQ(dovra_create(&vm, &ok.cb), DOVRA_OK);
  EXPECT_EQ(ok.cb.instance, vm);
  dovra_destroy(&vm);
  EXPECT_EQ(vm, nullptr);
  dovra_destroy(&vm);  // a second destroy does nothing
  dovra_destroy(nullptr);
}

TEST(Load, RejectsABadMagicAndStaysUnloaded) {
  Bare b;
  dovra_t* vm;
  ASSERT_EQ(dovra_create(&vm, &b.cb), DOVRA_OK);
  std::vector<uint8_t> image = Assemble("return");
  image[3] ^= 1;
  EXPECT_EQ(dovra_load(vm, image.data(), uint32_t(image.size())), DOVRA_BAD_INPUT);
  dovra_call_t* call;
  // An unloaded VM must answer with an exception record and also write null to call, which has no
  // value before this line.
  EXPECT_NE(dovra_prepare_call(vm, 42, nullptr, nullptr, nullptr, nullptr, &call), nullptr);
  EXPECT_EQ(call, nullptr);
  dovra_destroy(&vm);
}

TEST(Load, LongStringLengthAndInterningOfEqualConstants) {
  std::string long511(511, 'x');
  TestVm t;
  ASSERT_TRUE(
      t.Load("load_string L load_string D1 load_string D2 call_native8 CAPTURE return\n"
             ".string L \"" +
             long511 + "\"\n.string D1 \"same\"\n.string D2 \"same\""));
  std::vector<uint8_t> image = Assemble(".string L \"" + long511 + "\"\nreturn");
  // The pool entry is 0xFF 0x01 0x00 and the bytes.
  std::vector<uint8_t> marker = {0xFF, 0x01, 0x00, 'x', 'x', 'x', 'x'};
  // The length 511 shows up as 0xFF followed by 0x0100, and 255 + 256 = 511. The four x bytes in
  // the marker make a chance match elsewhere unlikely.
  auto at = std::search(image.begin(), image.end(), marker.begin(), marker.end());
  EXPECT_NE(at, image.end());
  EXPECT_EQ(t.Run(), "I: | R: \"" + long511 + "\" \"same\" \"same\"");
  int32_t base = t.vm->stringBase;
  // The statics hold references, so equality here means one shared String object, not just two
  // strings with equal text.
  EXPECT_EQ(t.vm->statics[base + 4], t.vm->statics[base + 5]);  // after A, B, C and L
}

TEST(Load, NativeFlagsFollowTheNativeBaseAtAnyDepth) {
  TestVm t;
  ASSERT_TRUE(
      t.Load("return\n.class W1 super=NativeObject\n.class W2 super=W1\n.class Plain super=Object\n"
             ".slot 40 W1\n.slot 41 W2\n.slot 42 Plain"));
  EXPECT_TRUE(dv_is_native_class(t.vm, int32_t(t.Symbol("NativeObject"))));
  EXPECT_TRUE(dv_is_native_class(t.vm, int32_t(t.Symbol("W1"))));
  // W2 reaches NativeObject only through W1, so looking at the direct superclass alone would miss
  // it.
  EXPECT_TRUE(dv_is_native_class(t.vm, int32_t(t.Symbol("W2"))));
  EXPECT_FALSE(dv_is_native_class(t.vm, int32_t(t.Symbol("Plain"))));
  EXPECT_FALSE(dv_is_native_class(t.vm, int32_t(t.Symbol("Object"))));
}

TEST(Load, NoHandlersAndTheInitialiserRunsFirst) {
  TestVm t;
  ASSERT_TRUE(
      t.Load("load_int_static X return_int\n.intstatic X\n"
             ".func init2 export=23\n push_s16 41 inc store_int_static X return"));
  // Export 23 pushes 41, increments it and stores 42 in X. The main program only loads X, so "int
  // 42" appears only if the initialiser ran before it.
  EXPECT_EQ(t.vm->handlerCount, 0u);
  EXPECT_EQ(t.Run(), "int 42");
}

TEST(Load, HeapsAreFrozenAfterTheConstants) {
  TestVm t;
  ASSERT_TRUE(t.Load("return"));
  EXPECT_EQ(t.vm->wfrozen, 2u << 16);
  EXPECT_EQ(t.vm->bfrozen, 2u << 16);
  EXPECT_NE(t.vm->bpages[3], nullptr);  // one byte page made ahead
  EXPECT_EQ(t.vm->wpages[3], nullptr);
  // The two limits differ by one, in step with the byte heap having its page 3 already while the
  // word heap has none.
  EXPECT_EQ(t.vm->wfirstLarge, 4u);
  EXPECT_EQ(t.vm->bfirstLarge, 5u);
}

// Every prefix of a valid image is refused with a status, never read past its end.
TEST(Load, EveryTruncationIsRejected) {
  // The program has a handler, both kinds of shortcut, a string and a data block, so that cuts
  // also fall inside those parts of the image.
  std::vector<uint8_t> image = Assemble(
      "push_1 call_this_rel16 f return\n.func f ints=1\n hs: load_int_local_0 he: return_int\n"
      ".handler hs he he Exception\n.shortcall S f\n.shortnew N Object\n.string X \"text\"\n"
      ".data\n.bytes 1 2 3\n.code");
  Bare b;
  for (size_t n = 0; n < image.size(); n++) {
    dovra_t* vm;
    ASSERT_EQ(dovra_create(&vm, &b.cb), DOVRA_OK);
    // The copy is exactly n bytes long, so a read past the prefix leaves the allocation, where a
    // memory checker can see it, instead of finding the rest of the image.
    std::vector<uint8_t> prefix(image.begin(), image.begin() + long(n));
    EXPECT_EQ(dovra_load(vm, prefix.data(), uint32_t(prefix.size())), DOVRA_BAD_INPUT) << n;
    dovra_destroy(&vm);
  }
  // The control case: the uncut image loads, so the refusals above come from the missing bytes.
  dovra_t* vm;
  ASSERT_EQ(dovra_create(&vm, &b.cb), DOVRA_OK);
  EXPECT_EQ(dovra_load(vm, image.data(), uint32_t(image.size())), DOVRA_OK);
  dovra_destroy(&vm);
}

TEST(Load, RejectsOffsetsAndClassIdsOutsideTheImage) {
  std::vector<uint8_t> image = Assemble("return");
  Bare b;
  // The function table follows the class table; find export 42's entry and break it.
  DovraAsmOutput out;
  ASSERT_TRUE(DovraAsm_assemble(std::string(kTestPrelude) + "return\n", &out));
  // A 12-byte header comes first, then four bytes for each entry counted by the big-endian number
  // in bytes 8 and 9. With a count of 3 the next table would start at 24.
  size_t statics = 12 + 4 * size_t((out.image[8] << 8) | out.image[9]);
  // The class id table is a one-byte count and two bytes per id, so this is the position just
  // after it, where the function table starts.
  size_t classes = statics + 1 + 2 * out.image[statics];
  // Two bytes come before the entries and each entry takes three, so entry 42 is 2 + 126 = 128
  // bytes in.
  size_t entry42 = classes + 2 + 3 * 42;
  std::vector<uint8_t> bad = out.image;
  bad[entry42] = 0x7F;  // offset far past the code
  dovra_t* vm;
  ASSERT_EQ(dovra_create(&vm, &b.cb), DOVRA_OK);
  EXPECT_EQ(dovra_load(vm, bad.data(), uint32_t(bad.size())), DOVRA_BAD_INPUT);
  dovra_destroy(&vm);
  // Starting again from the good image leaves the class id as the only damage.
  bad = out.image;
  bad[statics + 1 + 2 * 13] = 0x7F;  // the String class id past the statics
  ASSERT_EQ(dovra_create(&vm, &b.cb), DOVRA_OK);
  EXPECT_EQ(dovra_load(vm, bad.data(), uint32_t(bad.size())), DOVRA_BAD_INPUT);
  dovra_destroy(&vm);
}

// Random corruption of a valid image: whatever loads must run or stop cleanly.
TEST(Load, CorruptImagesLoadOrFailButNeverMisbehave) {
  std::vector<uint8_t> image = Assemble(
      "push_5 call_this_rel16 f new Node dup_ref load_string X put_ref_field 0 call_native8 CAPTURE return\n"
      ".class Node super=Object fields=2 refs=1\n.func f ints=1\n load_int_local_0 push_2 if_lt8 done\n"
      " load_int_local_0 dec call_this_rel16 f\ndone: return\n.string X \"text\"");
  // The fixed seed repeats the same sequence of damage, so a failing round can be run again.
  std::mt19937 rng(7);
  Bare b;
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> bad = image;
    int flips = 1 + int(rng() % 4);
    // The first four bytes are left alone because damage to the magic would end the load at once
    // and exercise nothing behind it. Two flips may hit the same bit and cancel out.
    for (int i = 0; i < flips; i++) bad[4 + rng() % (bad.size() - 4)] ^= uint8_t(1u << (rng() % 8));
    dovra_t* vm;
    ASSERT_EQ(dovra_create(&vm, &b.cb), DOVRA_OK);
    // No result is checked: a refused load, a failed initialiser and an exception from the call
    // are all acceptable. The test fails only if creation fails or the process does not survive.
    if (dovra_load(vm, bad.data(), uint32_t(bad.size())) == DOVRA_OK && !dovra_initialize(vm)) {
      dovra_call_t* call = nullptr;
      if (!dovra_prepare_call(vm, 42, nullptr, nullptr, nullptr, nullptr, &call)) dovra_invoke(vm, call);
    }
    dovra_destroy(&vm);
  }
}

}  // namespace
