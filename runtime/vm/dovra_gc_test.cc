// Heaps, strings, interning and the collector.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "runtime/vm/testing/dovra_test_util.h"

namespace {

using namespace dovra_format;

// A loaded VM with a handle-based root helper for host-side object graphs.
class Heap : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(t.Load("return")); }
  dovra_t* vm() { return t.vm; }
  int32_t cls(const char* name) { return int32_t(t.Symbol(name)); }

  // A registered handle (released with the fixture).
  dovra_handle_t* Hold(dovra_ref_t ref) {
    handles_.push_back(std::make_unique<dovra_handle_t>());
    dovra_handle_t* h = handles_.back().get();
    dovra_handle_init(h);
    h->ptr = ref;
    dovra_handle_register(vm(), h);
    return h;
  }
  void TearDown() override {
    for (auto& h : handles_) dovra_handle_unregister(vm(), h.get());
  }

  dovra_ref_t String(const char* text) {
    dovra_ref_t ref;
    EXPECT_EQ(dovra_new_string(vm(), text, &ref), nullptr);
    return ref;
  }

  TestVm t;
  std::vector<std::unique_ptr<dovra_handle_t>> handles_;
};

TEST_F(Heap, AllocationThatWouldCrossAPageStartsOnTheNext) {
  uint32_t page = vm()->walloc >> 16;
  // Fill the allocation page up to 10 words before its end.
  uint32_t left = DOVRA_WORD_PAGE_WORDS - (vm()->walloc & 0xFFFF);
  dovra_ref_t filler;
  ASSERT_EQ(dovra_new_int_array(vm(), int32_t(left - 10 - 4), &filler, nullptr), nullptr);
  dovra_handle_t* keep = Hold(filler);
  ASSERT_EQ(DOVRA_WORD_PAGE_WORDS - (vm()->walloc & 0xFFFF), 10u);
  dovra_ref_t big;
  ASSERT_EQ(dovra_new_int_array(vm(), 20, &big, nullptr), nullptr);
  EXPECT_EQ(big >> 16, page + 1);
  EXPECT_EQ(big & 0xFFFF, 3u);
  Hold(big);
  // The tail of the old page stays empty; a collection compacts over it once the filler
  // is gone.
  EXPECT_EQ(vm()->wpages[page][DOVRA_WORD_PAGE_WORDS - 10], 0u);
  dovra_handle_unregister(vm(), keep);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(handles_[1]->ptr >> 16, page);
  EXPECT_EQ(dovra_int_array_length(vm(), handles_[1]->ptr), 20);
}

TEST(HeapLarge, ObjectOf65533FieldsGetsItsOwnPage) {
  TestVm t;
  ASSERT_TRUE(t.Load("return\n.class Big super=Object fields=1"));
  dovra_ref_t big;
  ASSERT_EQ(dovra_new_object_of_class(t.vm, 65533, int32_t(t.Symbol("Big")), &big), nullptr);
  EXPECT_EQ(big & 0xFFFF, 3u);
  EXPECT_GE(big >> 16, t.vm->wfirstLarge);
  EXPECT_EQ(big, ((big >> 16) << 16) + 3);
  dovra_handle_t h;
  dovra_handle_init(&h);
  h.ptr = big;
  dovra_handle_register(t.vm, &h);
  dovra_set_field(t.vm, big, 65532, 1234);
  ASSERT_EQ(dovra_gc(t.vm, 1), nullptr);
  EXPECT_EQ(dovra_get_field(t.vm, h.ptr, 65532), 1234);
  dovra_handle_unregister(t.vm, &h);
  dovra_handle_unregister(t.vm, &h);  // the second time does nothing
  ASSERT_EQ(dovra_gc(t.vm, 0), nullptr);
  for (uint32_t s = t.vm->wfirstLarge; s < DOVRA_PAGE_SLOTS; s++) EXPECT_EQ(t.vm->wpages[s], nullptr);
}

TEST_F(Heap, StringsAreValidatedAndInterned) {
  dovra_ref_t a = String("h\xC3\xA9llo"), b = String("h\xC3\xA9llo");
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  const std::pair<std::string, bool> rows[] = {
      {std::string("\xC0\x80", 2), false},  // overlong NUL
      {std::string("a\0b", 3), false},      // NUL byte
      {"\xED\xA0\x80", false},              // surrogate
      {"\xEF\xB7\x90", false},              // U+FDD0
      {"\xEF\xBF\xBE", false},              // U+FFFE
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xE2\x82", false},                  // truncated
      {"\x80", false},                      // continuation first
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xE2\x82\xAC", true},               // U+20AC
      {"", true},
      // Long runs of plain ASCII with a fault inside or after them.
      {"abcdefghijklmnopqrstuvwxyz0123456789", true},
      {std::string("abcdefghijk\0mnop", 16), false},
      {"abcdefghijklmnop\xC0\x80", false},
      {"abcdefgh\x80ijklmnopqrstuvw", false},
      {"abcdefgh\xC3\xA9ijklmnopqrstuvw\x7F", true},
      {"abcdefghijklmno\xE2\x82", false},
  };
  for (auto& row : rows) {
    dovra_ref_t ref;
    dovra_exception_t* e = dovra_new_string_utf8(vm(), row.first.data(), int32_t(row.first.size()), &ref);
    if (row.second) {
      EXPECT_EQ(e, nullptr);
      int32_t n;
      const char* bytes = dovra_string_bytes(vm(), ref, &n);
      EXPECT_EQ(std::string(bytes, size_t(n)), row.first);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->code, 32);
      EXPECT_EQ(ref, 0u);
    }
  }
}

// The hash word of every String is h = h*33 + b over the bytes taken as signed values,
// however the String was made; a text joined from two Strings is the same interned
// object as that text made directly.
uint32_t ReferenceHash(const std::string& text) {
  uint32_t h = 0;
  for (char c : text) h = h * 33 + uint32_t(int32_t(int8_t(c)));
  return h;
}

TEST(HeapStrings, JoinedStringsHashTheirBytesAndStayInterned) {
  TestVm t;
  ASSERT_TRUE(t.Load(
      "return\n.func join refs=2 export=5\n    load_ref_local_1 load_ref_local_0 call_native16 128 return_ref\n"));
  dovra_t* vm = t.vm;
  auto make = [&](const std::string& text) {
    dovra_ref_t r = 0;
    EXPECT_EQ(dovra_new_string_utf8(vm, text.data(), int32_t(text.size()), &r), nullptr);
    return r;
  };
  auto join = [&](dovra_ref_t a, dovra_ref_t b) {
    dovra_call_t* call;
    dovra_ref_t* refs;
    EXPECT_EQ(dovra_prepare_call(vm, 5, nullptr, nullptr, nullptr, &refs, &call), nullptr);
    refs[0] = a;
    refs[1] = b;
    dovra_ref_t r = 0;
    EXPECT_EQ(dovra_invoke_ref(vm, call, &r), nullptr);
    return r;
  };
  const std::string high = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // bytes above 0x7F hash as negatives
  const std::pair<std::string, std::string> rows[] = {
      {"ab", "cd"},
      {"", "x"},
      {"x", ""},
      {"", ""},
      {high, "tail"},
      {"head", high + high},
      {std::string(40000, 'a'), std::string(30000, 'b')},  // a block of a page of its own
      {std::string(70000, 'c'), high},
  };
  for (const auto& row : rows) {
    dovra_handle_t a, b;
    dovra_handle_init(&a);
    dovra_handle_init(&b);
    a.ptr = make(row.first);
    b.ptr = make(row.second);
    dovra_handle_register(vm, &a);
    dovra_handle_register(vm, &b);
    dovra_handle_t joined;
    dovra_handle_init(&joined);
    joined.ptr = join(a.ptr, b.ptr);
    dovra_handle_register(vm, &joined);
    std::string text = row.first + row.second;
    int32_t n;
    const char* bytes = dovra_string_bytes(vm, joined.ptr, &n);
    EXPECT_EQ(std::string(bytes, size_t(n)), text);
    EXPECT_EQ(uint32_t(dovra_get_field(vm, joined.ptr, 2)), ReferenceHash(text)) << text.size() << " bytes";
    EXPECT_EQ(make(text), joined.ptr) << "made directly, the same text is the same String";
    EXPECT_EQ(join(a.ptr, b.ptr), joined.ptr);
    dovra_handle_unregister(vm, &joined);
    dovra_handle_unregister(vm, &b);
    dovra_handle_unregister(vm, &a);
  }

  // A text grown piece by piece, as a program builds one: every step is the interned
  // String of its text, with the hash of its bytes.
  dovra_handle_t grown;
  dovra_handle_init(&grown);
  grown.ptr = make("");
  dovra_handle_register(vm, &grown);
  std::string text;
  for (int i = 0; i < 3000; i++) {
    std::string piece = std::to_string(i * 7919) + (i % 5 == 0 ? high : "");
    grown.ptr = join(grown.ptr, make(piece));
    text += piece;
    if (i % 250 == 0 || i == 2999) {
      ASSERT_EQ(uint32_t(dovra_get_field(vm, grown.ptr, 2)), ReferenceHash(text)) << "step " << i;
      ASSERT_EQ(make(text), grown.ptr) << "step " << i;
    }
  }
  dovra_handle_unregister(vm, &grown);
}

// Byte pages are not cleared when their blocks die. Blocks made over dead ones still read
// as zero where the program expects zeros; the bytes of dead blocks, even when they look
// like block headers, are never taken for blocks: a collection packs exactly the live
// blocks, and those keep their bytes.
TEST_F(Heap, DeadBlocksLeaveNothingBehind) {
  // Each 10 bytes of a dead array read as a marked, in-use block of 4 bytes.
  const uint8_t kLookalike[10] = {1, 0, 1, 0, 0, 4, 1, 0, 1, 0};
  std::map<dovra_handle_t*, int> kept;  // handle -> the array's number
  int made = 0;
  auto make = [&](bool keep) {
    int i = made++;
    int32_t n = 3000 + (i * 37) % 2000;
    dovra_ref_t a;
    uint8_t* data;
    ASSERT_EQ(dovra_new_byte_array(vm(), n, &a, &data), nullptr);
    ASSERT_EQ(std::count(data, data + n, 0), n) << "byte[" << n << "] made after " << i << " others";
    for (int k = 0; k < n; k++) data[k] = keep ? uint8_t(i + k) : kLookalike[k % 10];
    if (keep) kept[Hold(a)] = i;
  };
  for (int round = 0; round < 12; round++) {
    for (int i = 0; i < 30; i++) make(i % 3 == 0);
    // Drop some of the kept arrays, so that the next collection moves the others.
    int k = 0;
    for (auto it = kept.begin(); it != kept.end();) {
      if (k++ % 4 == round % 4) {
        dovra_handle_unregister(vm(), it->first);
        it = kept.erase(it);
      } else {
        ++it;
      }
    }
    ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
    // The live blocks, in address order, packed from the frozen boundary without
    // crossing a page, end where allocation now starts. The out-of-memory message is the
    // one String the loader makes above the boundary.
    dovra_ref_t oomMessage = dovra_ref_t(dovra_get_field(vm(), vm()->oomObject, 0));
    std::vector<uint32_t> blocks = {uint32_t(dovra_get_field(vm(), oomMessage, 1))};
    for (auto& [h, i] : kept) blocks.push_back(uint32_t(dovra_get_field(vm(), h->ptr, 1)));
    std::sort(blocks.begin(), blocks.end());
    uint32_t end = vm()->bfrozen;
    for (uint32_t pos : blocks) {
      uint32_t n6 = dv_block_length(dv_block(vm(), pos)) + DOVRA_BLOCK_HEADER;
      if ((end & 0xFFFF) + n6 > DOVRA_BYTE_PAGE_BYTES) end = ((end >> 16) + 1) << 16;
      ASSERT_EQ(pos, end + DOVRA_BLOCK_HEADER) << "round " << round;
      end += n6;
    }
    ASSERT_EQ(vm()->balloc, end) << "round " << round;
    for (auto& [h, i] : kept) {
      int32_t n = dovra_byte_array_length(vm(), h->ptr);
      ASSERT_EQ(n, 3000 + (i * 37) % 2000);
      const uint8_t* data = dovra_byte_array_data(vm(), h->ptr, 0);
      for (int b = 0; b < n; b += 7) ASSERT_EQ(data[b], uint8_t(i + b)) << "array " << i << " byte " << b;
    }
  }
  char* reserved;
  ASSERT_EQ(dovra_string_reserve(vm(), 3000, &reserved), nullptr);
  ASSERT_EQ(std::count(reserved, reserved + 3000, 0), 3000);
  dovra_ref_t none;
  EXPECT_NE(dovra_string_commit(vm(), &none), nullptr) << "NUL bytes are no UTF-8";
}

TEST_F(Heap, StringReservedInPlaceSurvivesACollection) {
  char* bytes;
  ASSERT_EQ(dovra_string_reserve(vm(), 5, &bytes), nullptr);
  memcpy(bytes, "hello", 5);
  dovra_gc(vm(), 0);
  dovra_ref_t s;
  ASSERT_EQ(dovra_string_commit(vm(), &s), nullptr);
  EXPECT_EQ(s, String("hello"));
  ASSERT_EQ(dovra_string_reserve(vm(), 2, &bytes), nullptr);
  memcpy(bytes, "\xC0\x80", 2);
  dovra_exception_t* e = dovra_string_commit(vm(), &s);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 32);
}

TEST_F(Heap, InternSetsGrowAndDropUnheldEntries) {
  dovra_ref_t first = 0;
  for (int i = 0; i < 200; i++) {
    dovra_ref_t s = String(("text " + std::to_string(i)).c_str());
    if (i == 0) first = s;
  }
  Hold(first);
  uint32_t* set = dv_obj(vm(), vm()->internStrings);
  EXPECT_GE(dv_size(dv_obj(vm(), set[0])), 256u);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  set = dv_obj(vm(), vm()->internStrings);
  // The constants A, B, C, "Out of memory" and the held one remain.
  EXPECT_EQ(set[1], 5u);
  EXPECT_EQ(String("text 0"), handles_[0]->ptr);
}

// Short-lived strings of varied lengths over several pages of both heaps, every seventh
// held: the collector steps over the runs of dead ones in between, at page ends too.
// The held ones keep their texts and stay the interned ones, the intern set holds only
// them and the constants, and the word heap is empty above its new allocation position.
TEST_F(Heap, HeldStringsAmongRunsOfDeadOnesKeepTheirTexts) {
  const int32_t kStrings = 40000, kHeld = (kStrings + 6) / 7;
  dovra_ref_t array;
  ASSERT_EQ(dovra_new_ref_array(vm(), kHeld, &array, nullptr), nullptr);
  dovra_handle_t* held = Hold(array);
  auto text = [](int32_t i) { return "s" + std::to_string(i) + std::string(size_t(i % 13), 'x'); };
  for (int32_t i = 0; i < kStrings; i++) {
    dovra_ref_t s = String(text(i).c_str());
    if (i % 7 == 0) dovra_ref_array_set(vm(), held->ptr, i / 7, s);
  }
  for (int32_t level : {0, 1}) {
    ASSERT_EQ(dovra_gc(vm(), level), nullptr);
    for (int32_t k = 0; k < kHeld; k++) {
      dovra_ref_t s = dovra_ref_array_get(vm(), held->ptr, k);
      int32_t n;
      const char* bytes = dovra_string_bytes(vm(), s, &n);
      ASSERT_EQ(std::string(bytes, size_t(n)), text(k * 7)) << "held string " << k;
      ASSERT_EQ(String(text(k * 7).c_str()), s);
    }
    EXPECT_EQ(dv_obj(vm(), vm()->internStrings)[1], uint32_t(kHeld) + 4);
    const uint32_t* page = vm()->wpages[vm()->walloc >> 16];
    for (uint32_t w = vm()->walloc & 0xFFFF; w < DOVRA_WORD_PAGE_WORDS; w++) ASSERT_EQ(page[w], 0u) << "word " << w;
  }
}

TEST_F(Heap, SoftReferenceFollowsItsLevel) {
  dovra_ref_t soft;
  ASSERT_EQ(dovra_new_object(vm(), 2, kSlotSoftRef, &soft), nullptr);
  dovra_handle_t* h = Hold(soft);
  dovra_ref_t target;
  ASSERT_EQ(dovra_new_int_array(vm(), 3, &target, nullptr), nullptr);
  dovra_set_field(vm(), h->ptr, 0, int32_t(target));
  dovra_set_field(vm(), h->ptr, 1, 1);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  dovra_ref_t kept = dovra_ref_t(dovra_get_field(vm(), h->ptr, 0));
  ASSERT_NE(kept, 0u);
  EXPECT_EQ(dovra_int_array_length(vm(), kept), 3);
  ASSERT_EQ(dovra_gc(vm(), 1), nullptr);
  EXPECT_EQ(dovra_get_field(vm(), h->ptr, 0), 0);
}

TEST_F(Heap, GuardedPairKeepsItsDependentWhileAGuardedTargetLives) {
  dovra_ref_t pair, dependent, guarded;
  ASSERT_EQ(dovra_new_object(vm(), 4, kSlotGuardedPair, &pair), nullptr);
  dovra_handle_t* hp = Hold(pair);
  ASSERT_EQ(dovra_new_int_array(vm(), 1, &dependent, nullptr), nullptr);
  dovra_set_field(vm(), hp->ptr, 0, int32_t(dependent));
  ASSERT_EQ(dovra_new_int_array(vm(), 2, &guarded, nullptr), nullptr);
  dovra_handle_t* hg = Hold(guarded);
  dovra_set_field(vm(), hp->ptr, 1, int32_t(hg->ptr));
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(dovra_ref_t(dovra_get_field(vm(), hp->ptr, 1)), hg->ptr);
  dovra_ref_t dep = dovra_ref_t(dovra_get_field(vm(), hp->ptr, 0));
  ASSERT_NE(dep, 0u);
  EXPECT_EQ(dovra_int_array_length(vm(), dep), 1);
  dovra_handle_unregister(vm(), hg);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(dovra_get_field(vm(), hp->ptr, 1), 0);
  EXPECT_EQ(dovra_get_field(vm(), hp->ptr, 0), 0);
}

TEST_F(Heap, NativeObjectsReportMovesAndDeathsOnce) {
  int a = 1, b = 2;
  dovra_ref_t junk, na, nb;
  ASSERT_EQ(dovra_new_int_array(vm(), 50, &junk, nullptr), nullptr);
  ASSERT_EQ(dovra_new_native_object(vm(), &a, cls("NativeObject"), 1, &na), nullptr);
  ASSERT_EQ(dovra_new_native_object(vm(), &b, cls("NativeObject"), 1, &nb), nullptr);
  EXPECT_EQ(dovra_native_object_data(vm(), na), &a);
  dovra_handle_t* h = Hold(na);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  ASSERT_EQ(t.moved.size(), 1u);
  EXPECT_EQ(t.moved[0].first, na);
  EXPECT_EQ(t.moved[0].second, h->ptr);
  EXPECT_NE(h->ptr, na);
  ASSERT_EQ(t.destroyed.size(), 1u);
  EXPECT_EQ(t.destroyed[0], nb);
  EXPECT_EQ(dovra_native_object_data(vm(), h->ptr), &a);
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(t.moved.size(), 1u);
  EXPECT_EQ(t.destroyed.size(), 1u);
  EXPECT_EQ(dovra_native_object_data(vm(), 0), nullptr);
  EXPECT_EQ(dovra_native_object_data(vm(), String("x")), nullptr);
  dovra_ref_t none;
  EXPECT_EQ(dovra_new_native_object(vm(), nullptr, cls("NativeObject"), 1, &none), nullptr);
  EXPECT_EQ(none, 0u);
}

// Word 0 of a native object names its wrapper slot; an object of a native class that no
// wrapper was made for owns no slot, so its death unlinks no other object's native.
TEST_F(Heap, NativeClassObjectsWithoutAWrapperLeaveTheWrapperTableAlone) {
  int a = 1;
  dovra_ref_t na;
  ASSERT_EQ(dovra_new_native_object(vm(), &a, cls("NativeObject"), 1, &na), nullptr);
  dovra_handle_t* h = Hold(na);
  ASSERT_EQ(dovra_get_field(vm(), na, 0), 0) << "the first native object takes slot 0";
  dovra_ref_t plain;
  ASSERT_EQ(dovra_new_object_of_class(vm(), 1, cls("NativeObject"), &plain), nullptr);
  EXPECT_EQ(dovra_native_object_data(vm(), plain), nullptr);

  TestVm program;
  ASSERT_TRUE(program.Load("return\n.func make export=5\n    new NativeObject return_ref\n"));
  int b = 2;
  dovra_ref_t nb;
  ASSERT_EQ(dovra_new_native_object(program.vm, &b, int32_t(program.Symbol("NativeObject")), 1, &nb), nullptr);
  dovra_handle_t hb;
  dovra_handle_init(&hb);
  hb.ptr = nb;
  dovra_handle_register(program.vm, &hb);
  dovra_call_t* call;
  ASSERT_EQ(dovra_prepare_call(program.vm, 5, nullptr, nullptr, nullptr, nullptr, &call), nullptr);
  dovra_ref_t made = 0;
  ASSERT_EQ(dovra_invoke_ref(program.vm, call, &made), nullptr);
  EXPECT_EQ(dovra_native_object_data(program.vm, made), nullptr);

  // Both plain objects die; the wrapped ones keep their natives.
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  ASSERT_EQ(dovra_gc(program.vm, 0), nullptr);
  EXPECT_EQ(dovra_native_object_data(vm(), h->ptr), &a);
  EXPECT_EQ(dovra_native_object_data(program.vm, hb.ptr), &b);
  dovra_handle_unregister(program.vm, &hb);
}

// Word 0 of a native-class object is also an ordinary field: an exception the VM raises
// with no message, or a program that stores 0 there, leaves it naming slot 0. Only the
// object that owns the slot may read its native or free it, in a collection and when the
// VM is destroyed.
TEST(HeapWrappers, OnlyTheOwnerOfASlotReadsOrFreesIt) {
  TestVm t;
  ASSERT_TRUE(
      t.Load("return\n.class IoFailure super=NativeObject\n.slot 33 IoFailure\n"
             ".func fail export=5\n    call_native8 19 return\n"
             ".func zeroed export=6\n    push_0 new NativeObject put_int_field 0 return\n"));
  t.native = [](dovra_t* vm, int32_t id) {
    if (id != -20) return false;
    dovra_native_throw_code(vm, 33, nullptr);
    return true;
  };
  int a = 1;
  dovra_ref_t na;
  ASSERT_EQ(dovra_new_native_object(t.vm, &a, int32_t(t.Symbol("NativeObject")), 1, &na), nullptr);
  ASSERT_EQ(dovra_get_field(t.vm, na, 0), 0) << "the first native object takes slot 0";
  dovra_handle_t h;
  dovra_handle_init(&h);
  h.ptr = na;
  dovra_handle_register(t.vm, &h);
  EXPECT_EQ(t.Run(5), "exception: 33");
  EXPECT_EQ(t.Run(6), "none");
  ASSERT_EQ(dovra_gc(t.vm, 0), nullptr);
  // The two impostors died without their natives; the owner keeps its own.
  ASSERT_EQ(t.destroyed.size(), 2u);
  EXPECT_EQ(t.destroyedData, std::vector<void*>({nullptr, nullptr}));
  EXPECT_EQ(dovra_native_object_data(t.vm, h.ptr), &a);
  dovra_destroy(&t.vm);
  ASSERT_EQ(t.destroyed.size(), 3u);
  EXPECT_EQ(t.destroyedData[2], &a);
}

TEST_F(Heap, WrapperTableFullAfterCollectionsFails) {
  static int token;
  std::vector<dovra_handle_t*> held;
  for (int i = 0; i < DOVRA_WRAPPERS; i++) {
    dovra_ref_t r;
    ASSERT_EQ(dovra_new_native_object(vm(), &token, cls("NativeObject"), 1, &r), nullptr) << i;
    held.push_back(Hold(r));
  }
  dovra_ref_t r;
  dovra_exception_t* e = dovra_new_native_object(vm(), &token, cls("NativeObject"), 1, &r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 29);
  EXPECT_STREQ(e->message, "OOM: Wrappers");
  dovra_handle_unregister(vm(), held[10]);
  EXPECT_EQ(dovra_new_native_object(vm(), &token, cls("NativeObject"), 1, &r), nullptr);
}

TEST_F(Heap, ArraysDropSpareCapacityWhenMoved) {
  dovra_ref_t junk, arr;
  ASSERT_EQ(dovra_new_int_array(vm(), 5, &junk, nullptr), nullptr);
  ASSERT_EQ(dovra_new_ref_array(vm(), 10, &arr, nullptr), nullptr);
  dovra_handle_t* h = Hold(arr);
  ASSERT_EQ(dovra_resize_ref_array(vm(), 3, &h->ptr, nullptr), nullptr);
  EXPECT_EQ(h->ptr, arr);  // within capacity: same object
  dovra_ref_array_set(vm(), h->ptr, 2, String("kept"));
  uint32_t before = vm()->walloc;
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(dv_size(dv_obj(vm(), h->ptr)), 4u);
  EXPECT_LT(vm()->walloc, before);
  EXPECT_EQ(dovra_ref_array_length(vm(), h->ptr), 3);
  EXPECT_EQ(dovra_ref_array_get(vm(), h->ptr, 2), String("kept"));
  // Growing past the capacity makes a new array with the old elements.
  ASSERT_EQ(dovra_resize_ref_array(vm(), 7, &h->ptr, nullptr), nullptr);
  EXPECT_EQ(dovra_ref_array_length(vm(), h->ptr), 7);
  EXPECT_EQ(dovra_ref_array_get(vm(), h->ptr, 2), String("kept"));
  EXPECT_EQ(dovra_ref_array_get(vm(), h->ptr, 6), 0u);
}

// A collection after which every live object stays where it was, as the objects of a
// program's long-lived data do once compacted, still rewrites what did move: a block
// slid down under its byte array, and the objects after an array that dropped its spare
// capacity in place.
TEST_F(Heap, ObjectsLeftInPlaceFollowTheBlocksThatMove) {
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);  // the live words now lie compacted
  dovra_ref_t a;
  uint8_t* data;
  ASSERT_EQ(dovra_new_byte_array(vm(), 4, &a, &data), nullptr);
  memcpy(data, "abcd", 4);
  dovra_handle_t* h = Hold(a);
  ASSERT_EQ(dovra_resize_byte_array(vm(), 10, &h->ptr, &data), nullptr);  // a new block
  ASSERT_EQ(h->ptr, a);
  memcpy(data + 4, "efghij", 6);
  const uint32_t block = dv_obj(vm(), a)[1];
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(h->ptr, a) << "the array stays in place";
  EXPECT_LT(dv_obj(vm(), a)[1], block) << "its block slid down over the dead one";
  // New bytes go right after the moved block, where the old position lies.
  dovra_ref_t other;
  uint8_t* otherData;
  ASSERT_EQ(dovra_new_byte_array(vm(), 10, &other, &otherData), nullptr);
  memset(otherData, 'z', 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dovra_byte_array_data(vm(), h->ptr, 0)), 10), "abcdefghij");
}

TEST_F(Heap, ArrayTrimmedInPlaceEndsWhereTheNextObjectMovesTo) {
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  dovra_ref_t arr, next;
  ASSERT_EQ(dovra_new_ref_array(vm(), 10, &arr, nullptr), nullptr);
  dovra_handle_t* ha = Hold(arr);
  ASSERT_EQ(dovra_resize_ref_array(vm(), 3, &ha->ptr, nullptr), nullptr);
  int32_t* ints;
  ASSERT_EQ(dovra_new_int_array(vm(), 5, &next, &ints), nullptr);
  for (int32_t i = 0; i < 5; i++) ints[i] = i + 1;
  dovra_handle_t* hn = Hold(next);
  dovra_ref_array_set(vm(), ha->ptr, 2, hn->ptr);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
    EXPECT_EQ(ha->ptr, arr);
    EXPECT_EQ(dv_size(dv_obj(vm(), ha->ptr)), 4u);
    EXPECT_EQ(hn->ptr, arr + 4 + DOVRA_OBJECT_HEADER) << "right after the trimmed array";
    EXPECT_EQ(dovra_ref_array_get(vm(), ha->ptr, 2), hn->ptr);
    ASSERT_EQ(dovra_int_array_length(vm(), hn->ptr), 5);
    for (int32_t i = 0; i < 5; i++) EXPECT_EQ(*dovra_int_array_data(vm(), hn->ptr, i), i + 1);
  }
}

// An array trimmed in place leaves its spare capacity free: what the collector frees is
// empty, as every allocation expects, whether the trimmed array is followed by nothing
// live or by an object that moves into part of that room.
TEST_F(Heap, TheRoomATrimmedArrayGivesUpIsFreedEmpty) {
  for (bool nextLives : {false, true}) {
    SCOPED_TRACE(nextLives ? "a live object after it" : "nothing live after it");
    ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
    dovra_ref_t arr, after;
    int32_t* ints;
    ASSERT_EQ(dovra_new_int_array(vm(), 40, &arr, &ints), nullptr);
    for (int32_t i = 0; i < 40; i++) ints[i] = 0x5A5A0000 + i;
    dovra_handle_t* ha = Hold(arr);
    ASSERT_EQ(dovra_resize_int_array(vm(), 2, &ha->ptr, nullptr), nullptr);
    ASSERT_EQ(dovra_new_int_array(vm(), 3, &after, &ints), nullptr);
    for (int32_t i = 0; i < 3; i++) ints[i] = 7;
    dovra_handle_t* hn = nextLives ? Hold(after) : nullptr;
    ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
    ASSERT_EQ(ha->ptr, arr);
    // The next allocations take the freed room: they start empty.
    dovra_ref_t fresh;
    int32_t* data;
    ASSERT_EQ(dovra_new_int_array(vm(), 40, &fresh, &data), nullptr);
    for (int32_t i = 0; i < 40; i++) ASSERT_EQ(data[i], 0) << i;
    if (hn) {
      ASSERT_EQ(dovra_int_array_length(vm(), hn->ptr), 3);
      for (int32_t i = 0; i < 3; i++) EXPECT_EQ(*dovra_int_array_data(vm(), hn->ptr, i), 7);
    }
    ASSERT_EQ(dovra_gc(vm(), 0), nullptr);  // the heap still walks
    EXPECT_EQ(dovra_int_array_length(vm(), ha->ptr), 2);
  }
}

// Objects of classes with their reference fields in different places, mixed with
// reference arrays: each keeps exactly the objects its own class chain names (a chain of
// five classes with a reference each too), and an int field holding the number of a
// moving object is left alone.
TEST(HeapClassFields, EachClassKeepsAndRewritesItsOwnReferenceFields) {
  TestVm t;
  ASSERT_TRUE(t.Load(R"(return
.class Node super=Object fields=2 refs=1
.class Leaf super=Object fields=2
.class Deep super=Node fields=2 refs=1
.class D3 super=Deep fields=1 refs=1
.class D4 super=D3 fields=1 refs=1
.class D5 super=D4 fields=1 refs=1
)"));
  dovra_t* vm = t.vm;
  struct Shape {
    const char* cls;  // null: a reference array
    int32_t fields;
    std::vector<int32_t> refs;  // the reference fields, the others hold ints
  };
  const Shape shapes[] = {
      {"Node", 2, {0}}, {"Leaf", 2, {}}, {nullptr, 2, {0, 1}}, {"Deep", 4, {0, 2}}, {"D5", 7, {0, 2, 4, 5, 6}},
  };
  const int32_t kShapes = int32_t(std::size(shapes)), kRounds = 6;
  auto get = [&](dovra_ref_t o, int32_t f) {
    return dv_class_of(vm, o) == vm->clsRefArray ? dovra_ref_array_get(vm, o, f)
                                                 : dovra_ref_t(dovra_get_field(vm, o, f));
  };
  auto set = [&](dovra_ref_t o, int32_t f, uint32_t v) {
    if (dv_class_of(vm, o) == vm->clsRefArray) {
      dovra_ref_array_set(vm, o, f, v);
    } else {
      dovra_set_field(vm, o, f, int32_t(v));
    }
  };
  dovra_handle_t root;
  dovra_handle_init(&root);
  ASSERT_EQ(dovra_new_ref_array(vm, kRounds * kShapes, &root.ptr, nullptr), nullptr);
  dovra_handle_register(vm, &root);
  // Expected value of the int array behind each reference field, and each int field.
  std::map<std::pair<int32_t, int32_t>, int32_t> targets, ints;
  int32_t value = 100;
  for (int32_t i = 0; i < kRounds * kShapes; i++) {
    dovra_ref_t junk;
    ASSERT_EQ(dovra_new_int_array(vm, 7, &junk, nullptr), nullptr);  // dies, so the rest moves
    const Shape& shape = shapes[i % kShapes];
    dovra_ref_t o;
    if (shape.cls) {
      ASSERT_EQ(dovra_new_object_of_class(vm, shape.fields, int32_t(t.Symbol(shape.cls)), &o), nullptr);
    } else {
      ASSERT_EQ(dovra_new_ref_array(vm, shape.fields, &o, nullptr), nullptr);
    }
    dovra_ref_array_set(vm, root.ptr, i, o);
    for (int32_t f = 0; f < shape.fields; f++) {
      bool isRef = std::find(shape.refs.begin(), shape.refs.end(), f) != shape.refs.end();
      if (isRef) {
        dovra_ref_t target;
        int32_t* data;
        ASSERT_EQ(dovra_new_int_array(vm, 1, &target, &data), nullptr);
        *data = ++value;
        set(dovra_ref_array_get(vm, root.ptr, i), f, target);
        targets[{i, f}] = value;
      } else {
        // The number of the root array's previous element, which moves.
        int32_t number = i > 0 ? int32_t(dovra_ref_array_get(vm, root.ptr, i - 1)) : 7;
        set(dovra_ref_array_get(vm, root.ptr, i), f, uint32_t(number));
        ints[{i, f}] = number;
      }
    }
  }
  ASSERT_EQ(dovra_gc(vm, 0), nullptr);
  ASSERT_EQ(dovra_gc(vm, 0), nullptr);
  for (auto& [at, expected] : targets) {
    dovra_ref_t target = get(dovra_ref_array_get(vm, root.ptr, at.first), at.second);
    ASSERT_NE(target, 0u) << "object " << at.first << " field " << at.second;
    ASSERT_EQ(dovra_int_array_length(vm, target), 1) << "object " << at.first << " field " << at.second;
    EXPECT_EQ(*dovra_int_array_data(vm, target, 0), expected) << "object " << at.first << " field " << at.second;
  }
  for (auto& [at, expected] : ints)
    EXPECT_EQ(int32_t(get(dovra_ref_array_get(vm, root.ptr, at.first), at.second)), expected)
        << "object " << at.first << " field " << at.second;
  dovra_handle_unregister(vm, &root);
}

// Reference arrays longer than the collector marks at a time, one inside another and
// beside each other: every element of each survives, past each batch's end and at the
// last index, whichever array the collector happens to be stepping through.
TEST_F(Heap, LongReferenceArraysKeepEveryElement) {
  const int32_t kOuter = 700, kInner = 300, kEvery = 100;
  dovra_ref_t outer;
  ASSERT_EQ(dovra_new_ref_array(vm(), kOuter, &outer, nullptr), nullptr);
  dovra_handle_t* root = Hold(outer);
  auto make_int = [&](int32_t value) {
    dovra_ref_t junk, a;
    int32_t* data;
    EXPECT_EQ(dovra_new_int_array(vm(), 2, &junk, nullptr), nullptr);  // dies, so the rest moves
    EXPECT_EQ(dovra_new_int_array(vm(), 1, &a, &data), nullptr);
    *data = value;
    return a;
  };
  auto value_of = [&](dovra_ref_t a) { return a ? *dovra_int_array_data(vm(), a, 0) : -1; };
  // Every kEvery-th element of the outer array is an array of kInner int arrays, the
  // others int arrays; the outer array's last element holds it once more.
  for (int32_t i = 0; i < kOuter; i++) {
    if (i % kEvery == 0) {
      dovra_ref_t inner;
      ASSERT_EQ(dovra_new_ref_array(vm(), kInner, &inner, nullptr), nullptr);
      dovra_ref_array_set(vm(), root->ptr, i, inner);
      for (int32_t k = 0; k < kInner; k++) {
        dovra_ref_t a = make_int(i * 1000 + k);
        dovra_ref_array_set(vm(), dovra_ref_array_get(vm(), root->ptr, i), k, a);
      }
    } else {
      dovra_ref_t a = make_int(i);
      dovra_ref_array_set(vm(), root->ptr, i, a);
    }
  }
  dovra_ref_array_set(vm(), root->ptr, kOuter - 1, dovra_ref_array_get(vm(), root->ptr, 0));
  for (int32_t level : {0, 1}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(dovra_gc(vm(), level), nullptr);
    for (int32_t i = 0; i < kOuter - 1; i++) {
      dovra_ref_t e = dovra_ref_array_get(vm(), root->ptr, i);
      if (i % kEvery != 0) {
        ASSERT_EQ(value_of(e), i) << "element " << i;
        continue;
      }
      ASSERT_EQ(dovra_ref_array_length(vm(), e), kInner) << "element " << i;
      for (int32_t k = 0; k < kInner; k++)
        ASSERT_EQ(value_of(dovra_ref_array_get(vm(), e, k)), i * 1000 + k) << "element " << i << "." << k;
    }
    EXPECT_EQ(dovra_ref_array_get(vm(), root->ptr, kOuter - 1), dovra_ref_array_get(vm(), root->ptr, 0));
  }
}

TEST_F(Heap, ByteArraysResizeAndCopyWithRangeChecks) {
  dovra_ref_t a;
  uint8_t* data;
  ASSERT_EQ(dovra_new_byte_array(vm(), 4, &a, &data), nullptr);
  memcpy(data, "abcd", 4);
  dovra_handle_t* h = Hold(a);
  ASSERT_EQ(dovra_resize_byte_array(vm(), 10, &h->ptr, &data), nullptr);
  EXPECT_EQ(h->ptr, a);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), "abcd");
  EXPECT_EQ(data[9], 0);
  EXPECT_EQ(dovra_array_copy(vm(), h->ptr, 0, h->ptr, 2, 4), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dovra_byte_array_data(vm(), h->ptr, 0)), 6), "ababcd");
  dovra_exception_t* e = dovra_array_copy(vm(), h->ptr, 8, h->ptr, 0, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 23);
  EXPECT_STREQ(e->message, "offset=8 length=3 size=10");
  e = dovra_array_range(vm(), 0, 0, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 28);
  dovra_ref_t bad;
  e = dovra_new_int_array(vm(), -1, &bad, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 23);
  EXPECT_STREQ(e->message, "Negative size");
  EXPECT_EQ(bad, 0u);
}

TEST_F(Heap, LongsHoldSixtyFourBits) {
  dovra_ref_t l;
  ASSERT_EQ(dovra_new_long(vm(), int32_t(0x89ABCDEF), 0x01234567, &l), nullptr);
  EXPECT_EQ(dovra_long_value(vm(), l), 0x0123456789ABCDEFll);
  EXPECT_EQ(dovra_long_value(vm(), 0), 0);
}

TEST_F(Heap, AllocationBeyondAllPagesRaisesOutOfMemory) {
  // Hold int arrays of 60000 words until the regular pages run out.
  dovra_exception_t* e = nullptr;
  for (int i = 0; i < 40 && !e; i++) {
    dovra_ref_t r;
    e = dovra_new_int_array(vm(), 60000, &r, nullptr);
    if (!e) Hold(r);
  }
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 29);
  EXPECT_STREQ(e->message, "int[] memory depleted");
  EXPECT_LE(vm()->walloc >> 16, 15u);
}

// ---- Heap sizing ---------------------------------------------------------------------------

// A live set that grows in steps while far more garbage passes through: every element
// keeps its contents, the heap grows with the live data so that collections stay few, and
// gives its pages back once the live data is dropped.
struct SizingCase {
  const char* name;
  bool bytes;  // byte arrays in the byte heap, else int arrays in the word heap
};

class HeapSizing : public testing::TestWithParam<SizingCase> {
 protected:
  static int collections;
  static void CountCollection(dovra_callback_t*) { collections++; }

  // The regular pages of a heap above its frozen boundary.
  static uint32_t RegularPages(dovra_t* vm, bool bytes) {
    uint32_t first = (bytes ? vm->bfrozen : vm->wfrozen) >> 16, large = bytes ? vm->bfirstLarge : vm->wfirstLarge;
    uint32_t n = 0;
    while (first + n < large && (bytes ? vm->bpages[first + n] != nullptr : vm->wpages[first + n] != nullptr)) n++;
    return n;
  }
};
int HeapSizing::collections = 0;

TEST_P(HeapSizing, GrowsWithTheLiveSetAndShrinksWhenItGoes) {
  const bool bytes = GetParam().bytes;
  TestVm t;
  ASSERT_TRUE(t.Load("return"));
  dovra_t* vm = t.vm;
  vm->callbacks->mark_objects = &HeapSizing::CountCollection;
  collections = 0;
  const uint32_t pagesAtLoad = RegularPages(vm, bytes);

  // 40 live arrays of 8000 elements (about five pages), each followed by 20 of garbage.
  const int32_t kLive = 40, kGarbagePerLive = 20, kLength = 8000;
  dovra_handle_t root;
  dovra_handle_init(&root);
  ASSERT_EQ(dovra_new_ref_array(vm, kLive, &root.ptr, nullptr), nullptr);
  dovra_handle_register(vm, &root);
  auto make = [&](int32_t fill) {
    dovra_ref_t a = 0;
    if (bytes) {
      uint8_t* data;
      EXPECT_EQ(dovra_new_byte_array(vm, kLength, &a, &data), nullptr);
      if (a) memset(data, fill, size_t(kLength));
    } else {
      int32_t* data;
      EXPECT_EQ(dovra_new_int_array(vm, kLength, &a, &data), nullptr);
      if (a) std::fill(data, data + kLength, fill);
    }
    return a;
  };
  uint32_t mostPages = 0;
  for (int32_t i = 0; i < kLive; i++) {
    dovra_ref_t a = make(i + 1);
    ASSERT_NE(a, 0u);
    dovra_ref_array_set(vm, root.ptr, i, a);
    for (int32_t g = 0; g < kGarbagePerLive; g++) ASSERT_NE(make(0xEE), 0u);
    mostPages = std::max(mostPages, RegularPages(vm, bytes));
  }
  for (int32_t i = 0; i < kLive; i++) {
    dovra_ref_t a = dovra_ref_array_get(vm, root.ptr, i);
    for (int32_t k = 0; k < kLength; k += 997) {
      int32_t v = bytes ? *dovra_byte_array_data(vm, a, k) : *dovra_int_array_data(vm, a, k);
      ASSERT_EQ(v, i + 1) << "element " << i << " at " << k;
    }
  }
  // 840 arrays of 8000 elements went through the heap. Keeping twice as much free as is
  // live, a collection comes about once per two live sets allocated; a heap grown only
  // when a collection finds no room at all collects every page or two, several hundred
  // times.
  EXPECT_LT(collections, 60);
  EXPECT_GE(mostPages, 9u) << "twice the live set";

  dovra_handle_unregister(vm, &root);
  ASSERT_EQ(dovra_gc(vm, 0), nullptr);
  EXPECT_EQ(RegularPages(vm, bytes), pagesAtLoad);
  ASSERT_NE(make(7), 0u) << "allocation goes on in the smaller heap";
}

// A collection walks both heaps whichever one ran out: short-lived byte arrays beside a
// large live set of objects make the byte heap grow too, so that they do not make the
// collector walk that set again for every page or two of bytes.
TEST_F(HeapSizing, EachHeapWeighsTheWholeLiveSet) {
  TestVm t;
  ASSERT_TRUE(t.Load("return"));
  dovra_t* vm = t.vm;
  vm->callbacks->mark_objects = &HeapSizing::CountCollection;
  dovra_handle_t root;
  dovra_handle_init(&root);
  ASSERT_EQ(dovra_new_ref_array(vm, 32, &root.ptr, nullptr), nullptr);
  dovra_handle_register(vm, &root);
  for (int32_t i = 0; i < 32; i++) {
    dovra_ref_t a;
    ASSERT_EQ(dovra_new_int_array(vm, 8000, &a, nullptr), nullptr);  // four pages in all
    dovra_ref_array_set(vm, root.ptr, i, a);
  }
  collections = 0;
  for (int i = 0; i < 400; i++) {  // 3.2 MB of bytes, 50 times the byte heap at load
    dovra_ref_t b;
    ASSERT_EQ(dovra_new_byte_array(vm, 8000, &b, nullptr), nullptr);
  }
  EXPECT_LT(collections, 12);
  EXPECT_GE(RegularPages(vm, true), 10u);
  dovra_handle_unregister(vm, &root);
}

// With collection on allocation, every allocation collects first, the small ones that
// fit in the allocation page too.
TEST_F(HeapSizing, CollectOnAllocationCollectsBeforeEveryAllocation) {
  TestVm t;
  ASSERT_TRUE(t.Load("return"));
  dovra_t* vm = t.vm;
  vm->callbacks->mark_objects = &HeapSizing::CountCollection;
  dovra_set_collect_on_allocation(vm, true);
  collections = 0;
  dovra_ref_t r;
  ASSERT_EQ(dovra_new_int_array(vm, 2, &r, nullptr), nullptr);
  EXPECT_EQ(collections, 1);
  ASSERT_EQ(dovra_new_long(vm, 1, 2, &r), nullptr);
  EXPECT_EQ(collections, 2);
  ASSERT_EQ(dovra_new_string(vm, "fresh text", &r), nullptr);
  EXPECT_EQ(collections, 4) << "its bytes and its object";
  dovra_set_collect_on_allocation(vm, false);
  ASSERT_EQ(dovra_new_long(vm, 1, 2, &r), nullptr);
  EXPECT_EQ(collections, 4);
}

// After every collection that an allocation of the heap brings about, the heap has twice
// the live data free (the live data of both heaps and the constants: what the collector
// walks), and hardly more, unless it reached its growth limit page, which it never passes.
// A live set that fits three times below the limit gets its room at the first collection
// that finds the heap short, although a large page lies right above the regular pages;
// one that does not fills the heap to the limit and no further.
struct GrowthCase {
  const char* name;
  bool bytes;
  int32_t live;  // arrays of 8000 elements held: eight to a page
  bool limited;  // three times the live data passes the growth limit page
};

class HeapGrowth : public testing::TestWithParam<GrowthCase> {
 protected:
  static int collections;
  static void CountCollection(dovra_callback_t*) { collections++; }
};
int HeapGrowth::collections = 0;

TEST_P(HeapGrowth, AfterACollectionTwiceTheLiveDataIsFreeWithinTheLimit) {
  const GrowthCase& c = GetParam();
  TestVm t;
  ASSERT_TRUE(t.Load("return"));
  dovra_t* vm = t.vm;
  vm->callbacks->mark_objects = &HeapGrowth::CountCollection;
  const int32_t kLength = 8000, kLargeLength = 70000;
  const uint64_t kPageBytes = c.bytes ? 65536 : 65536 * 4;
  auto make = [&](int32_t length, int32_t fill) {
    dovra_ref_t a = 0;
    if (c.bytes) {
      uint8_t* data;
      EXPECT_EQ(dovra_new_byte_array(vm, length, &a, &data), nullptr);
      if (a) memset(data, fill, size_t(length));
    } else {
      int32_t* data;
      EXPECT_EQ(dovra_new_int_array(vm, length, &a, &data), nullptr);
      if (a) std::fill(data, data + length, fill);
    }
    return a;
  };
  auto last = [&](dovra_ref_t a, int32_t length) {
    return c.bytes ? int32_t(*dovra_byte_array_data(vm, a, length - 1)) : *dovra_int_array_data(vm, a, length - 1);
  };
  auto live = [&] {
    return (uint64_t(vm->walloc - vm->wfrozen) + (vm->constEnd - vm->constStart)) * 4 + (vm->balloc - vm->bfrozen);
  };
  const uint32_t& alloc = c.bytes ? vm->balloc : vm->walloc;
  const uint32_t& firstLarge = c.bytes ? vm->bfirstLarge : vm->wfirstLarge;
  auto top = [&] {  // the last page of the regular run from the allocation page
    uint32_t page = alloc >> 16;
    while (page + 1 < firstLarge && (c.bytes ? vm->bpages[page + 1] != nullptr : vm->wpages[page + 1] != nullptr))
      page++;
    return page;
  };
  auto freeBytes = [&] { return (uint64_t(top() + 1) * 65536 - alloc) * (kPageBytes / 65536); };

  dovra_handle_t root, large;
  dovra_handle_init(&root);
  dovra_handle_init(&large);
  ASSERT_EQ(dovra_new_ref_array(vm, c.live, &root.ptr, nullptr), nullptr);
  dovra_handle_register(vm, &root);
  large.ptr = make(kLargeLength, 0x5A);  // a page of its own
  ASSERT_NE(large.ptr, 0u);
  dovra_handle_register(vm, &large);

  collections = 0;
  int checked = 0;
  for (int32_t i = 0; i < c.live + 300; i++) {
    const int before = collections;
    dovra_ref_t a = make(kLength, i < c.live ? i + 1 : 0x6E);
    ASSERT_NE(a, 0u);
    if (i < c.live) dovra_ref_array_set(vm, root.ptr, i, a);
    ASSERT_LE(top(), uint32_t(DOVRA_GROW_LIMIT_PAGE)) << "allocation " << i;
    if (collections == before) continue;
    checked++;
    SCOPED_TRACE(testing::Message() << "allocation " << i << ": live " << live() << ", free " << freeBytes());
    if (top() < uint32_t(DOVRA_GROW_LIMIT_PAGE)) {
      EXPECT_GE(freeBytes(), 2 * live());
      EXPECT_FALSE(c.limited && i >= c.live) << "three times this live set is to pass the limit";
    }
    EXPECT_LT(freeBytes(), 2 * live() + 2 * kPageBytes) << "grown past twice the live data";
  }
  EXPECT_GE(checked, 3);
  if (c.limited) {
    EXPECT_EQ(top(), uint32_t(DOVRA_GROW_LIMIT_PAGE));
  }

  for (int32_t i = 0; i < c.live; i++) ASSERT_EQ(last(dovra_ref_array_get(vm, root.ptr, i), kLength), i + 1) << i;
  EXPECT_GE(c.bytes ? dovra_get_field(vm, large.ptr, 1) >> 16 : large.ptr >> 16, firstLarge);
  EXPECT_EQ(last(large.ptr, kLargeLength), 0x5A);
  dovra_handle_unregister(vm, &large);
  dovra_handle_unregister(vm, &root);
}

INSTANTIATE_TEST_SUITE_P(Heaps, HeapGrowth,
                         testing::Values(GrowthCase{"SmallWordLiveSet", false, 12, false},
                                         GrowthCase{"LargeWordLiveSet", false, 48, true},
                                         GrowthCase{"SmallByteLiveSet", true, 12, false},
                                         GrowthCase{"LargeByteLiveSet", true, 48, true}),
                         [](const testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Heaps, HeapSizing,
                         testing::Values(SizingCase{"WordHeap", false}, SizingCase{"ByteHeap", true}),
                         [](const testing::TestParamInfo<SizingCase>& info) { return info.param.name; });

// ---- Stress: random graphs checked against a model after many collections ---------------

enum Kind { kRefs, kInts, kBytes, kString, kInteger, kFunc, kSoft, kPair, kNative };

struct Node {
  Kind kind;
  std::vector<int> refs;  // node ids (-1 for null); soft: [referent]; pair: [dependent, g1, g2]
  std::vector<int32_t> ints;
  std::string text;
  int32_t level = 0;
};

class Stress {
 public:
  explicit Stress(TestVm& t) : t_(t), vm_(t.vm), rng_(12345) {
    t_.native = nullptr;
    dovra_ref_t root;
    EXPECT_EQ(dovra_new_ref_array(vm_, 16, &root, nullptr), nullptr);
    dovra_handle_init(&root_);
    root_.ptr = root;
    dovra_handle_register(vm_, &root_);
    nodes_.push_back(Node{kRefs, std::vector<int>(16, -1), {}, "", 0});
  }
  ~Stress() { dovra_handle_unregister(vm_, &root_); }

  // A path from the root to a node: indexes of reference slots.
  using Path = std::vector<int>;

  dovra_ref_t Walk(const Path& path) {
    dovra_ref_t r = root_.ptr;
    for (int i : path) {
      if (!r) return 0;
      r = dovra_ref_t(dovra_get_field(vm_, r, i + Offset(r)));
    }
    return r;
  }
  int ModelWalk(const Path& path) {
    int n = 0;
    for (int i : path) {
      if (n < 0) return -1;
      n = nodes_[size_t(n)].refs[size_t(i)];
    }
    return n;
  }
  // Object[] elements start at word 1; the other kinds keep their references from word 0
  // (soft: 0; pair: 0-2) or word 1 (function reference's bound object).
  int Offset(dovra_ref_t r) {
    int32_t c = dovra_class_of(vm_, r);
    if (c == dovra_class_at(vm_, kSlotRefArray)) return 1;
    if (c == dovra_class_at(vm_, kSlotFunctionRef)) return 1;
    return 0;
  }

  // A random path to an Object[] (the root or one reachable through Object[] slots).
  Path RandomContainer() {
    Path p;
    int n = 0;
    for (int depth = 0; depth < 3; depth++) {
      const Node& node = nodes_[size_t(n)];
      std::vector<int> arrays;
      for (size_t i = 0; i < node.refs.size(); i++)
        if (node.refs[i] >= 0 && nodes_[size_t(node.refs[i])].kind == kRefs &&
            !nodes_[size_t(node.refs[i])].refs.empty())
          arrays.push_back(int(i));
      if (arrays.empty() || rng_() % 3 == 0) break;
      int i = arrays[rng_() % arrays.size()];
      p.push_back(i);
      n = node.refs[size_t(i)];
    }
    return p;
  }

  // A random path to any node reachable through Object[] slots (may be the root).
  Path RandomTarget() {
    Path p = RandomContainer();
    const Node& c = nodes_[size_t(ModelWalk(p))];
    int i = int(rng_() % c.refs.size());
    if (c.refs[size_t(i)] >= 0) p.push_back(i);
    return p;
  }

  void Step() {
    Path container = RandomContainer();
    Path target = RandomTarget();
    Kind kind = Kind(rng_() % 9);
    Node node{kind, {}, {}, "", 0};
    dovra_ref_t ref = 0;
    dovra_exception_t* e = nullptr;
    int targetNode = ModelWalk(target);
    switch (kind) {
      case kRefs: {
        int n = int(rng_() % 6);
        e = dovra_new_ref_array(vm_, n, &ref, nullptr);
        node.refs.assign(size_t(n), -1);
        break;
      }
      case kInts: {
        int n = int(rng_() % 400);
        int32_t* data;
        e = dovra_new_int_array(vm_, n, &ref, &data);
        for (int i = 0; i < n && !e; i++) node.ints.push_back(data[i] = int32_t(rng_()));
        break;
      }
      case kBytes: {
        int n = int(rng_() % 3000);
        uint8_t* data;
        e = dovra_new_byte_array(vm_, n, &ref, &data);
        for (int i = 0; i < n && !e; i++) node.text += char(data[i] = uint8_t(rng_()));
        break;
      }
      case kString:
        node.text = "s" + std::to_string(rng_() % 500);
        e = dovra_new_string(vm_, node.text.c_str(), &ref);
        break;
      case kInteger:
        node.ints = {int32_t(rng_() % 1000)};
        e = dv_protect(vm_, [&] { ref = dv_box_int(vm_, node.ints[0]); });
        break;
      case kFunc:
        node.ints = {int32_t(rng_() % 50)};
        node.refs = {targetNode};
        e = dv_protect(vm_, [&] { ref = dv_make_funcref(vm_, Walk(target), node.ints[0]); });
        break;
      case kSoft:
        node.level = int32_t(rng_() % 3);
        node.refs = {targetNode};
        e = dovra_new_object(vm_, 2, kSlotSoftRef, &ref);
        if (!e) {
          dovra_set_field(vm_, ref, 0, int32_t(Walk(target)));
          dovra_set_field(vm_, ref, 1, node.level);
        }
        break;
      case kPair: {
        node.level = int32_t(rng_() % 3);
        Path other = RandomTarget();
        int otherNode = ModelWalk(other);
        node.refs = {targetNode, otherNode, -1};
        e = dovra_new_object(vm_, 4, kSlotGuardedPair, &ref);
        if (!e) {
          dovra_set_field(vm_, ref, 0, int32_t(Walk(target)));
          dovra_set_field(vm_, ref, 1, int32_t(Walk(other)));
          dovra_set_field(vm_, ref, 3, node.level);
        }
        break;
      }
      case kNative: {
        int id = nextNative_++;
        node.ints = {id};
        e = dovra_new_native_object(vm_, reinterpret_cast<void*>(intptr_t(id)), int32_t(t_.Symbol("NativeObject")), 1,
                                    &ref);
        tracked[id] = ref;
        break;
      }
    }
    ASSERT_EQ(e, nullptr) << "kind " << kind;
    // Store into the container (walked again: the allocation may have moved it).
    dovra_ref_t c = Walk(container);
    int cn = ModelWalk(container);
    ASSERT_NE(c, 0u);
    int slot = int(rng_() % nodes_[size_t(cn)].refs.size());
    dovra_ref_array_set(vm_, c, slot, ref);
    nodes_.push_back(node);
    nodes_[size_t(cn)].refs[size_t(slot)] = int(nodes_.size() - 1);
  }

  // Walks VM and model together; weak slots may have been cleared (the model follows).
  void Verify(int32_t level) {
    std::map<int, dovra_ref_t> seen;
    std::set<int> strong = StrongSet(level);
    std::vector<std::pair<int, dovra_ref_t>> stack = {{0, root_.ptr}};
    while (!stack.empty()) {
      auto [id, ref] = stack.back();
      stack.pop_back();
      auto it = seen.find(id);
      if (it != seen.end()) {
        ASSERT_EQ(it->second, ref) << "node " << id << " seen at two references";
        continue;
      }
      seen[id] = ref;
      ASSERT_NE(ref, 0u) << "node " << id;
      Node& n = nodes_[size_t(id)];
      int32_t c = dovra_class_of(vm_, ref);
      switch (n.kind) {
        case kRefs:
          ASSERT_EQ(c, dovra_class_at(vm_, kSlotRefArray));
          ASSERT_EQ(dovra_ref_array_length(vm_, ref), int32_t(n.refs.size()));
          for (size_t i = 0; i < n.refs.size(); i++) {
            dovra_ref_t r = dovra_ref_array_get(vm_, ref, int32_t(i));
            if (n.refs[i] < 0) {
              ASSERT_EQ(r, 0u);
            } else {
              stack.push_back({n.refs[i], r});
            }
          }
          break;
        case kInts:
          ASSERT_EQ(c, dovra_class_at(vm_, kSlotIntArray));
          ASSERT_EQ(dovra_int_array_length(vm_, ref), int32_t(n.ints.size()));
          for (size_t i = 0; i < n.ints.size(); i++) ASSERT_EQ(*dovra_int_array_data(vm_, ref, int32_t(i)), n.ints[i]);
          break;
        case kBytes:
          ASSERT_EQ(c, dovra_class_at(vm_, kSlotByteArray));
          ASSERT_EQ(dovra_byte_array_length(vm_, ref), int32_t(n.text.size()));
          ASSERT_EQ(0, memcmp(dovra_byte_array_data(vm_, ref, 0), n.text.data(), n.text.size()));
          break;
        case kString: {
          int32_t len;
          const char* b = dovra_string_bytes(vm_, ref, &len);
          ASSERT_EQ(std::string(b, size_t(len)), n.text);
          dovra_ref_t again;
          ASSERT_EQ(dovra_new_string(vm_, n.text.c_str(), &again), nullptr);
          ASSERT_EQ(again, ref) << "interned";
          break;
        }
        case kInteger:
          ASSERT_EQ(c, dovra_class_at(vm_, kSlotInteger));
          ASSERT_EQ(dovra_get_field(vm_, ref, 1), n.ints[0]);
          break;
        case kFunc:
          ASSERT_EQ(c, dovra_class_at(vm_, kSlotFunctionRef));
          ASSERT_EQ(dovra_get_field(vm_, ref, 2), n.ints[0]);
          if (n.refs[0] >= 0) stack.push_back({n.refs[0], dovra_ref_t(dovra_get_field(vm_, ref, 1))});
          break;
        case kSoft:
        case kPair:
          for (size_t i = 0; i < n.refs.size(); i++) {
            if (n.refs[i] < 0) continue;
            dovra_ref_t r = dovra_ref_t(dovra_get_field(vm_, ref, int32_t(i)));
            if (r == 0) {
              ASSERT_FALSE(strong.count(n.refs[i])) << "a weak slot lost a strongly held target";
              n.refs[i] = -1;
            } else {
              stack.push_back({n.refs[i], r});
            }
          }
          break;
        case kNative:
          ASSERT_EQ(dovra_native_object_data(vm_, ref), reinterpret_cast<void*>(intptr_t(n.ints[0])));
          ASSERT_EQ(destroyedCount[n.ints[0]], 0) << "a reachable native object was destroyed";
          ASSERT_EQ(tracked[n.ints[0]], ref) << "the moved callbacks lost track of a native object";
          break;
      }
    }
  }

  // Nodes that the collector must keep at `level`: reached through strong edges, soft
  // references below their level and guarded pairs (dependent kept while a target lives).
  std::set<int> StrongSet(int32_t level) {
    std::set<int> marked = {0};
    bool changed = true;
    while (changed) {
      changed = false;
      for (int id : std::vector<int>(marked.begin(), marked.end())) {
        const Node& n = nodes_[size_t(id)];
        std::vector<int> next;
        if (n.kind == kRefs || n.kind == kFunc) next = n.refs;
        if (n.kind == kSoft && level < n.level) next = n.refs;
        if (n.kind == kPair) {
          if (level < n.level) next = {n.refs[1], n.refs[2]};
          bool live = (n.refs[1] >= 0 && (marked.count(n.refs[1]) || level < n.level)) ||
                      (n.refs[2] >= 0 && (marked.count(n.refs[2]) || level < n.level));
          if (live) next.push_back(n.refs[0]);
        }
        for (int m : next)
          if (m >= 0 && marked.insert(m).second) changed = true;
      }
    }
    return marked;
  }

  TestVm& t_;
  dovra_t* vm_;
  std::mt19937 rng_;
  dovra_handle_t root_;
  std::vector<Node> nodes_;
  int nextNative_ = 1;
  std::map<int, dovra_ref_t> tracked;  // reference of each native object, per callbacks
  std::map<int, int> destroyedCount;
};

TEST(CollectorStress, RandomGraphsSurviveCollectionsAtEveryLevel) {
  TestVm t;
  ASSERT_TRUE(t.Load("return"));
  Stress s(t);
  const int32_t levels[] = {0, 1, 99};
  size_t movedSeen = 0, destroyedSeen = 0;
  auto take_callbacks = [&] {
    for (; movedSeen < t.moved.size(); movedSeen++) {
      int id = int(intptr_t(t.movedData[movedSeen]));
      ASSERT_EQ(s.tracked[id], t.moved[movedSeen].first) << "moved from a reference it did not have";
      s.tracked[id] = t.moved[movedSeen].second;
    }
    for (; destroyedSeen < t.destroyed.size(); destroyedSeen++) {
      int id = int(intptr_t(t.destroyedData[destroyedSeen]));
      ASSERT_EQ(s.tracked[id], t.destroyed[destroyedSeen]);
      ASSERT_EQ(++s.destroyedCount[id], 1) << "native object " << id << " destroyed twice";
    }
  };
  for (int round = 0; round < 60; round++) {
    for (int i = 0; i < 150; i++) {
      s.Step();
      if (testing::Test::HasFatalFailure()) return;
    }
    int32_t level = levels[round % 3];
    ASSERT_EQ(dovra_gc(t.vm, level), nullptr);
    take_callbacks();
    s.Verify(level);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(t.moved.size(), 0u);
  EXPECT_GT(t.destroyed.size(), 0u);
  // Destroying the VM finalises every native object still alive, once.
  dovra_destroy(&t.vm);
  take_callbacks();
  for (int id = 1; id < s.nextNative_; id++) EXPECT_EQ(s.destroyedCount[id], 1) << "native " << id;
}

}  // namespace
