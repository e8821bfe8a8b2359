/*
 * Checks the canvas state machine and the rectangle arithmetic under it with GoogleTest. The
 * canvas tests reach a real test canvas of 100 by 100 pixels through its class table, either by
 * small wrappers that cast a slot to its signature or by the library's own calling functions, so
 * the dispatch is tested along with the behaviour. Each fixture test starts from a fresh canvas
 * and then builds up state step by step, so the order of calls within a test matters. The
 * transform and rectangle tests need no canvas and compare worked numbers directly.
 */
#include "runtime/graphics/canvas/nvx_canvas.h"

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_rect.h"
#include "runtime/graphics/canvas/testing/nvx_test_canvas.h"

namespace {

// Casts a class table entry to the function type the caller names. Nothing checks that type
// against the slot, so each use must spell out the signature listed beside the slot's number,
// object argument included.
template <typename F>
F Slot(void* object, NvxCanvasSlot slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

int SetRotation(void* c, int32_t degrees, bool relative) {
  return Slot<int (*)(void*, int32_t, bool)>(c, NVX_CANVAS_SLOT_SET_ROTATION)(c, degrees, relative);
}
int32_t GetRotation(void* c) { return Slot<int32_t (*)(void*)>(c, NVX_CANVAS_SLOT_GET_ROTATION)(c); }
int SetScale(void* c, int32_t n, int32_t d, bool relative) {
  return Slot<int (*)(void*, int32_t, int32_t, bool)>(c, NVX_CANVAS_SLOT_SET_SCALE)(c, n, d, relative);
}
// The slot answers a fraction, and the helper insists that its denominator is 0x10000, which lets
// the tests compare the numerator alone as a 16.16 scale.
int32_t GetScale(void* c) {
  int32_t n = 0, d = 0;
  Slot<int (*)(void*, int32_t*, int32_t*)>(c, NVX_CANVAS_SLOT_GET_SCALE)(c, &n, &d);
  EXPECT_EQ(d, NVX_FIXED_ONE);
  return n;
}
int Translate(void* c, int32_t dx, int32_t dy, bool relative) {
  return Slot<int (*)(void*, int32_t, int32_t, bool)>(c, NVX_CANVAS_SLOT_TRANSLATE)(c, dx, dy, relative);
}
// Reads the clip in user space, so the same device clip gives different numbers after a
// translation or a scale.
NvxRect Clip(void* c) {
  NvxRect r{};
  EXPECT_EQ(NvxCanvas_getClip(c, &r.x, &r.y, &r.width, &r.height), NVX_OK);
  return r;
}
// Passes one rectangle and a reserved argument of 0; another reserved value is refused, as the
// clip stack test shows.
int ClipTo(void* c, NvxRect r, int32_t mode) { return NvxCanvas_clip(c, &r, 1, 0, mode); }
bool Intersects(void* c, NvxRect r) {
  return Slot<bool (*)(void*, const NvxRect*)>(c, NVX_CANVAS_SLOT_INTERSECTS_CLIP)(c, &r);
}

void ExpectRect(const NvxRect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

class NvxCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(canvas_ = NvxTestCanvas_create(100, 100), nullptr); }
  // Releases whatever canvas_ holds at the end. A test that releases the canvas early therefore
  // has to store a new one before it returns.
  void TearDown() override { NvxCanvas_release(canvas_); }
  NvxTestCanvas* canvas_ = nullptr;
};

TEST_F(NvxCanvasTest, RotationIsKeptInWholeQuartersAndRejectsOtherAngles) {
  EXPECT_EQ(SetRotation(canvas_, -90, false), NVX_OK);
  EXPECT_EQ(GetRotation(canvas_), 270);
  EXPECT_EQ(SetRotation(canvas_, 45, false), NVX_FAILED);
  // A refused angle must leave the earlier rotation in place. The relative turn that follows
  // starts from this 270: 270 + 180 = 450, which wraps to 90.
  EXPECT_EQ(GetRotation(canvas_), 270);
  EXPECT_EQ(SetRotation(canvas_, 180, true), NVX_OK);
  EXPECT_EQ(GetRotation(canvas_), 90);
  EXPECT_EQ(SetRotation(canvas_, -450, true), NVX_OK);  // -450 is 270: 90 + 270 wraps to 0
  EXPECT_EQ(GetRotation(canvas_), 0);
  auto supports = Slot<bool (*)(void*, int32_t, int32_t)>(canvas_, NVX_CANVAS_SLOT_SUPPORTS);
  EXPECT_TRUE(supports(canvas_, NVX_CANVAS_FEATURE_ROTATION, 180));
  EXPECT_FALSE(supports(canvas_, NVX_CANVAS_FEATURE_ROTATION, 30));
  EXPECT_TRUE(supports(canvas_, NVX_CANVAS_FEATURE_ATTACHED, 0));
}

TEST_F(NvxCanvasTest, ScaleOfEqualTermsIsExactlyOneAndRelativeScalesMultiply) {
  EXPECT_EQ(SetScale(canvas_, 3, 3, false), NVX_OK);
  EXPECT_EQ(GetScale(canvas_), NVX_FIXED_ONE);
  EXPECT_EQ(SetScale(canvas_, 1, 2, false), NVX_OK);
  EXPECT_EQ(GetScale(canvas_), 0x8000);
  // A relative scale multiplies the current one: 0x8000 times 0x8000, shifted down by 16 bits, is
  // 0x4000, a quarter.
  EXPECT_EQ(SetScale(canvas_, 1, 2, true), NVX_OK);
  EXPECT_EQ(GetScale(canvas_), 0x4000);
  EXPECT_EQ(SetScale(canvas_, 5, 0, true), NVX_OK);  // a division by zero counts as 1.0
  EXPECT_EQ(GetScale(canvas_), 0x4000);
}

// At 90 degrees the new x is the old y and the new y is minus the old right edge: {10, 20, 30, 40}
// has its right edge at 40, giving {20, -40, 40, 30} with the sizes swapped. At 270 degrees x is
// minus the old bottom edge, -60, and y is the old x.
TEST(NvxTransformTest, ForwardAndInverse) {
  struct Row {
    uint16_t rotation;
    int32_t scale, tx, ty;
    NvxRect in, forward;
  } rows[] = {
      {0, NVX_FIXED_ONE, 0, 0, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {90, NVX_FIXED_ONE, 0, 0, {10, 20, 30, 40}, {20, -40, 40, 30}},
      {180, NVX_FIXED_ONE, 0, 0, {10, 20, 30, 40}, {-40, -60, 30, 40}},
      {270, NVX_FIXED_ONE, 0, 0, {10, 20, 30, 40}, {-60, 10, 40, 30}},
      // Edges scale, then the translation (2.5 and -1.25 pixels) is added rounded.
      {0, 2 * NVX_FIXED_ONE, 640, -320, {10, 20, 30, 40}, {23, 39, 60, 80}},
      {90, NVX_FIXED_ONE / 2, 256, 0, {10, 20, 30, 40}, {11, -20, 20, 15}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "rotation " << row.rotation << " scale " << row.scale);
    NvxTransform t{row.rotation, row.scale, row.tx, row.ty};
    NvxRect out{}, back{};
    ASSERT_EQ(NvxTransform_apply(&t, false, &row.in, &out, false), NVX_OK);
    ExpectRect(out, row.forward.x, row.forward.y, row.forward.width, row.forward.height);
    // The inverse must undo the steps in reverse order. In the 2x row, 23 less the rounded
    // translation 3 is 20, and half of that is the original 10. The rows use edges that scale to
    // whole pixels, so the round trip loses nothing.
    ASSERT_EQ(NvxTransform_apply(&t, true, &out, &back, false), NVX_OK);
    ExpectRect(back, row.in.x, row.in.y, row.in.width, row.in.height);
  }
  NvxRect r{1, 2, 3, 4}, out;
  NvxTransform zero{0, 0, 0, 0}, skew{45, NVX_FIXED_ONE, 0, 0};
  EXPECT_EQ(NvxTransform_apply(&zero, false, &r, &out, false), NVX_FAILED);
  EXPECT_EQ(NvxTransform_apply(&skew, false, &r, &out, false), NVX_UNSUPPORTED);
}

TEST_F(NvxCanvasTest, TranslationMovesTheUserClipAndMapsToDevice) {
  ASSERT_EQ(ClipTo(canvas_, {0, 0, 100, 100}, NVX_CLIP_SET), NVX_OK);
  ASSERT_EQ(Translate(canvas_, 10, 20, true), NVX_OK);
  // The device clip stays where it is while user space moves under it, so a shift by 10 and 20
  // makes the user clip start at -10 and -20 with its size unchanged.
  ExpectRect(Clip(canvas_), -10, -20, 100, 100);
  int32_t x = 0, y = 0;
  Slot<int (*)(void*, int32_t*, int32_t*)>(canvas_, NVX_CANVAS_SLOT_GET_TRANSLATION)(canvas_, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  NvxRect in{0, 0, 5, 5}, device{};
  ASSERT_EQ(NvxCanvas_toDevice(canvas_, &in, &device), NVX_OK);
  ExpectRect(device, 10, 20, 5, 5);

  // Under a scale the offset is taken in user units: 10 pixels at 2x move by 5.
  ASSERT_EQ(Translate(canvas_, 0, 0, false), NVX_OK);
  ASSERT_EQ(SetScale(canvas_, 2, 1, false), NVX_OK);
  ASSERT_EQ(Translate(canvas_, 10, 0, false), NVX_OK);
  in = {0, 0, 10, 10};
  ASSERT_EQ(NvxCanvas_toDevice(canvas_, &in, &device), NVX_OK);
  ExpectRect(device, 5, 0, 20, 20);
}

TEST_F(NvxCanvasTest, ClipRoundsOutwardInWholePixels) {
  NvxRect unbounded = Clip(canvas_);  // the first clip reaches past every device
  EXPECT_LE(unbounded.x, -(1 << 29));
  // The sum is taken in 64 bits because x plus width of such a wide clip might not fit in 32.
  EXPECT_GE(int64_t(unbounded.x) + unbounded.width, 1 << 29);
  EXPECT_LE(int64_t(unbounded.y) + unbounded.height, INT32_MAX);
  ASSERT_EQ(ClipTo(canvas_, {0, 0, 10, 10}, NVX_CLIP_SET), NVX_OK);
  ASSERT_EQ(SetScale(canvas_, 3, 1, false), NVX_OK);  // the user clip is 10/3 pixels wide
  ExpectRect(Clip(canvas_), 0, 0, 4, 4);
  ASSERT_EQ(SetScale(canvas_, 1, 1, false), NVX_OK);
  // Going back to 1.0 must give 10 again and not 12, so the 4 reported at 3x is a rounding of the
  // answer and must not be written back into the clip.
  ExpectRect(Clip(canvas_), 0, 0, 10, 10);
  EXPECT_TRUE(Intersects(canvas_, {10, 10, 5, 5}));  // touching edges count
  EXPECT_FALSE(Intersects(canvas_, {11, 0, 5, 5}));
  // A rectangle with no width misses the clip even though its position lies inside.
  EXPECT_FALSE(Intersects(canvas_, {2, 2, 0, 5}));
}

TEST_F(NvxCanvasTest, ClipStackFollowsSavesAndModes) {
  ASSERT_EQ(ClipTo(canvas_, {0, 0, 100, 100}, NVX_CLIP_SET), NVX_OK);
  // This clip pushes the 0, 0, 100, 100 it narrows, which is the entry the popClip after the
  // restore must find again.
  ASSERT_EQ(ClipTo(canvas_, {10, 10, 50, 50}, NVX_CLIP_NARROW), NVX_OK);
  ExpectRect(Clip(canvas_), 10, 10, 50, 50);
  ASSERT_EQ(NvxCanvas_save(canvas_), NVX_OK);
  // The current clip ends at 60 on both axes, so starting at 20 leaves a width of 40 out of the
  // 100 asked for, while the height of 5 fits.
  ASSERT_EQ(ClipTo(canvas_, {20, 20, 100, 5}, NVX_CLIP_NARROW), NVX_OK);
  ExpectRect(Clip(canvas_), 20, 20, 40, 5);
  // Setting drops only what was pushed since the save.
  ASSERT_EQ(ClipTo(canvas_, {5, 5, 5, 5}, NVX_CLIP_SET), NVX_OK);
  ExpectRect(Clip(canvas_), 5, 5, 5, 5);
  // After a setting clip, popping keeps it; at the saved depth popping does nothing.
  ASSERT_EQ(NvxCanvas_popClip(canvas_), NVX_OK);
  ExpectRect(Clip(canvas_), 5, 5, 5, 5);
  ASSERT_EQ(NvxCanvas_popClip(canvas_), NVX_OK);
  ExpectRect(Clip(canvas_), 5, 5, 5, 5);
  // Restore brings back the clip in force at the save, narrowed one included.
  ASSERT_EQ(NvxCanvas_restore(canvas_), NVX_OK);
  ExpectRect(Clip(canvas_), 10, 10, 50, 50);
  // Popping the narrowing clip brings back the one it narrowed.
  ASSERT_EQ(NvxCanvas_popClip(canvas_), NVX_OK);
  ExpectRect(Clip(canvas_), 0, 0, 100, 100);
  ASSERT_EQ(NvxCanvas_restore(canvas_), NVX_OK);  // nothing saved: nothing happens
  ExpectRect(Clip(canvas_), 0, 0, 100, 100);

  NvxRect r{0, 0, 1, 1};
  EXPECT_EQ(NvxCanvas_clip(canvas_, &r, 1, 7, NVX_CLIP_SET), NVX_UNSUPPORTED);
}

TEST_F(NvxCanvasTest, RestoreUndoesValuesAndTransform) {
  // Values 0 and 1 are set before the save and value 2 is not, so the restore has to bring back
  // two set values and one untouched 0.
  NvxCanvas_setValue(canvas_, 0, 11);
  NvxCanvas_setValue(canvas_, 1, 22);
  NvxCanvas_setValue(canvas_, 3, 99);  // beyond the values: ignored
  EXPECT_EQ(NvxCanvas_getValue(canvas_, 3), 0);
  ASSERT_EQ(NvxCanvas_save(canvas_), NVX_OK);
  NvxCanvas_setValue(canvas_, 0, 33);
  NvxCanvas_setValue(canvas_, 2, 44);
  ASSERT_EQ(SetScale(canvas_, 2, 1, false), NVX_OK);
  ASSERT_EQ(SetRotation(canvas_, 90, false), NVX_OK);
  ASSERT_EQ(NvxCanvas_restore(canvas_), NVX_OK);
  EXPECT_EQ(NvxCanvas_getValue(canvas_, 0), 11);
  EXPECT_EQ(NvxCanvas_getValue(canvas_, 1), 22);
  EXPECT_EQ(NvxCanvas_getValue(canvas_, 2), 0);
  EXPECT_EQ(GetScale(canvas_), NVX_FIXED_ONE);
  EXPECT_EQ(GetRotation(canvas_), 0);
}

TEST_F(NvxCanvasTest, FillsGoThroughTheTransformAndTheClip) {
  NvxCanvas_setValue(canvas_, NVX_CANVAS_VALUE_FILL_COLOUR, int32_t(0xFF112233));
  // The clip is set before the scale, so it stays at 20 device pixels. Set after it, the same
  // numbers would reach to 40 and the whole 20 by 20 fill would show.
  ASSERT_EQ(ClipTo(canvas_, {0, 0, 20, 20}, NVX_CLIP_SET), NVX_OK);
  ASSERT_EQ(SetScale(canvas_, 2, 1, false), NVX_OK);
  ASSERT_EQ(NvxCanvas_fillRect(canvas_, 5, 5, 10, 10), NVX_OK);  // device 10..30, clipped at 20
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {0, 0, 100, 100}, 0xFF112233), 100);
  // Counting the same 100 pixels inside the 10 by 10 corner shows that the fill landed there and
  // nowhere else on the canvas.
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {10, 10, 10, 10}, 0xFF112233), 100);
}

TEST_F(NvxCanvasTest, UnscaledDrawingKeepsTheBoxInDevicePixels) {
  ASSERT_EQ(SetScale(canvas_, 2, 1, false), NVX_OK);
  NvxRect box{10, 10, 20, 20};
  ASSERT_EQ(NvxCanvas_beginUnscaled(canvas_, &box), NVX_OK);
  EXPECT_EQ(GetScale(canvas_), NVX_FIXED_ONE);
  // At 2x the user box {10, 10, 20, 20} covers {20, 20, 40, 40} in device pixels. With the scale
  // at 1.0 and no translation, user space matches device space, so the box keeps those numbers.
  ExpectRect(box, 20, 20, 40, 40);
  // Balances the save made inside beginUnscaled; without it the canvas would stay at scale 1.0.
  ASSERT_EQ(NvxCanvas_restore(canvas_), NVX_OK);
  EXPECT_EQ(GetScale(canvas_), 2 * NVX_FIXED_ONE);
}

TEST_F(NvxCanvasTest, PaintingNestsOnce) {
  auto begin = Slot<bool (*)(void*)>(canvas_, NVX_CANVAS_SLOT_BEGIN_PAINT);
  auto end = Slot<void (*)(void*)>(canvas_, NVX_CANVAS_SLOT_END_PAINT);
  EXPECT_TRUE(begin(canvas_));
  // A second begin is refused while painting is on, and a single end is enough to allow the next
  // one.
  EXPECT_FALSE(begin(canvas_));
  end(canvas_);
  EXPECT_TRUE(begin(canvas_));
}

int gFreed = 0;
// Adds the attached value itself to the total. The test attaches different powers of ten, so each
// digit of gFreed tells which value was freed and how many times.
void CountFree(void* value) { gFreed += int(reinterpret_cast<intptr_t>(value)); }

TEST_F(NvxCanvasTest, AttachedValuesAreFreedWhenReplacedDetachedOrCleared) {
  gFreed = 0;
  auto attach = Slot<int (*)(void*, uint32_t, void*, NvxAttachedFree)>(canvas_, NVX_CANVAS_SLOT_ATTACH);
  auto attached = Slot<void* (*)(void*, uint32_t)>(canvas_, NVX_CANVAS_SLOT_ATTACHED);
  auto detach = Slot<int (*)(void*, uint32_t)>(canvas_, NVX_CANVAS_SLOT_DETACH);
  auto clear = Slot<void (*)(void*)>(canvas_, NVX_CANVAS_SLOT_CLEAR_ATTACHED);
  // The values are plain numbers carried as pointers; they are compared and counted but must not
  // be dereferenced.
  auto value = [](intptr_t v) { return reinterpret_cast<void*>(v); };
  ASSERT_EQ(attach(canvas_, 1, value(1), CountFree), NVX_OK);
  ASSERT_EQ(attach(canvas_, 2, value(10), CountFree), NVX_OK);
  ASSERT_EQ(attach(canvas_, 1, value(100), CountFree), NVX_OK);  // replaces: 1 freed
  EXPECT_EQ(gFreed, 1);
  EXPECT_EQ(attached(canvas_, 1), value(100));
  EXPECT_EQ(attached(canvas_, 3), nullptr);
  ASSERT_EQ(detach(canvas_, 2), NVX_OK);
  EXPECT_EQ(gFreed, 11);
  EXPECT_EQ(attached(canvas_, 2), nullptr);
  ASSERT_EQ(attach(canvas_, 4, value(1000), CountFree), NVX_OK);
  clear(canvas_);
  // Clearing frees the two values still attached, 100 and 1000, on top of the 11 already counted.
  // A value freed twice would show as a digit of 2.
  EXPECT_EQ(gFreed, 1111);
  ASSERT_EQ(attach(canvas_, 5, value(10000), CountFree), NVX_OK);
  NvxCanvas_release(canvas_);  // the last values go with the canvas
  canvas_ = nullptr;
  EXPECT_EQ(gFreed, 11111);
  ASSERT_NE(canvas_ = NvxTestCanvas_create(1, 1), nullptr);
}

TEST_F(NvxCanvasTest, PropertyObjectIsRetainedAndReleased) {
  NvxTestCanvas* a = NvxTestCanvas_create(1, 1);
  NvxTestCanvas* b = NvxTestCanvas_create(1, 1);
  auto set = Slot<int (*)(void*, int32_t, intptr_t)>(canvas_, NVX_CANVAS_SLOT_SET_PROPERTY);
  auto get = Slot<int (*)(void*, int32_t, void*)>(canvas_, NVX_CANVAS_SLOT_GET_PROPERTY);
  ASSERT_EQ(set(canvas_, NVX_PAINTER_PROPERTY_OBJECT, reinterpret_cast<intptr_t>(a)), NVX_OK);
  // One reference belongs to the test and one to the property. Setting b must drop the property's
  // reference to a, which brings a back to 1.
  EXPECT_EQ(a->canvas.painter.refCount, 2);
  ASSERT_EQ(set(canvas_, NVX_PAINTER_PROPERTY_OBJECT, reinterpret_cast<intptr_t>(b)), NVX_OK);
  EXPECT_EQ(a->canvas.painter.refCount, 1);
  void* current = nullptr;
  ASSERT_EQ(get(canvas_, NVX_PAINTER_PROPERTY_OBJECT, &current), NVX_OK);
  EXPECT_EQ(current, b);
  EXPECT_EQ(set(canvas_, 9, 0), NVX_UNSUPPORTED);
  NvxCanvas_release(canvas_);
  canvas_ = nullptr;
  // The count is back to the test's own reference, so the read through the get slot added none:
  // the pointer it hands out is borrowed and must not be released.
  EXPECT_EQ(b->canvas.painter.refCount, 1);
  NvxCanvas_release(a);
  NvxCanvas_release(b);
  ASSERT_NE(canvas_ = NvxTestCanvas_create(1, 1), nullptr);
}

TEST(NvxRectTest, FixedPointAndRectangleHelpers) {
  EXPECT_EQ(NvxFixed_div(3, 3), uint32_t(NVX_FIXED_ONE));
  EXPECT_EQ(NvxFixed_div(1, 2), 0x8000u);
  // -3 times a half is -1.5, and the half goes away from zero to -2, mirroring the positive case
  // below.
  EXPECT_EQ(NvxFixed_mulRound(-3, 0x8000), -2);
  EXPECT_EQ(NvxFixed_mulRound(3, 0x8000), 2);
  EXPECT_EQ(NvxFixed_divRound(-1, 2), -0x8000);

  NvxRect r{0, 0, 100, 100}, other{45, 50, 100, 100};
  // The plain overlap is {45, 50, 55, 50}. On a grid of 30 the left edge moves back by 45 % 30 =
  // 15 and the top by 50 % 30 = 20, which gives {30, 30, 70, 70}.
  NvxRect_intersectAligned(&r, 30, 30, &other);
  ExpectRect(r, 30, 30, 70, 70);
  r = {0, 0, 100, 100};
  NvxRect_intersectAligned(&r, 0, 30, &other);
  EXPECT_EQ(r.width, 0);

  r = {1, 1, 1, 1};  // edges 1..2 at 1.5x: 1.5 and 3
  NvxRect_scaleCover(&r, 0x18000);
  ExpectRect(r, 1, 1, 2, 2);
  r = {1, 1, 1, 1};
  // The same edges 1.5 and 3 rounded to nearest become 2 and 3, so the width is 1 here and 2 when
  // covering.
  NvxRect_scaleRound(&r, 0x18000);
  ExpectRect(r, 2, 2, 1, 1);
  // Edges 2 and 3 divided by 1.5 are 1.33 and 2, which round to 1 and 2 and give the first
  // rectangle back.
  NvxRect_divideRound(&r, 0x18000);
  ExpectRect(r, 1, 1, 1, 1);
}

}  // namespace
