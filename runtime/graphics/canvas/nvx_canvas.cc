/*
 * Implements the device-independent half of a canvas: a transform of quarter-turn rotation, scale
 * and translation, a clip kept through it, and stacks for saved state and earlier clips. Callers
 * go through the NvxCanvas_ wrappers, which look up a slot in the object's class table;
 * NvxCanvas_fillClass fills that table with the functions here. The device clip is the primary
 * value, and the user clip and bounds are derived again from it whenever the transform changes.
 * Coordinates inside are 64-bit with 256 units per pixel, while callers see whole numbers.
 * NvxCanvas_init must succeed before any other use, and each save should be paired with a restore.
 */
#include "runtime/graphics/canvas/nvx_canvas.h"

#include <cstdlib>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_fixed_math.h"

using namespace nvx_canvas;

namespace {

constexpr uint16_t kClipGrowth = 10;
constexpr uint16_t kSaveGrowth = 5;
// Furthest edge, in whole units, that GetClip reports in either direction.
constexpr int64_t kReportedReach = int64_t(1) << 30;

NvxCanvas* AsCanvas(void* object) { return static_cast<NvxCanvas*>(object); }

// The class table stores untyped functions, so F must match the exact signature of the function
// placed in that slot; nothing checks it. The object must not be null, since its class is read
// here.
template <typename F>
F Slot(void* object, NvxCanvasSlot slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

// ---- transforms ----

Rect64 Rotate(const Rect64& r, int rotation) {
  switch (rotation) {
    case 90: return {r.y, -r.x - r.width, r.height, r.width};
    case 180: return {-r.x - r.width, -r.y - r.height, r.width, r.height};
    case 270: return {-r.y - r.height, r.x, r.height, r.width};
    default: return r;
  }
}

// Maps user to device by rotating, scaling and then translating; the inverse undoes the
// translation first, then turns back and divides by the scale. `fixed` says that the rectangle is
// in 1/256 units like the translation. On failure `out` is left untouched, and the result is built
// in a local, so `in` and `out` may be the same rectangle.
int Apply(const NvxTransform& t, bool inverse, const Rect64& in, Rect64* out, bool fixed) {
  if (t.scale == 0) return NVX_FAILED;
  if (t.rotation % 90 != 0 || t.rotation >= 360) return NVX_UNSUPPORTED;
  int64_t tx = t.translateX, ty = t.translateY;
  if (!fixed) {
    // The rectangle is in whole pixels here, so the translation is rounded to the nearest one,
    // halves upward: 384 (1.5 pixels) becomes 2 and -384 becomes -1.
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;
  }
  uint32_t scale = uint32_t(t.scale);
  Rect64 r = in;
  if (!inverse) {
    r = Rotate(r, t.rotation);
    if (scale != NVX_FIXED_ONE) ScaleEdges(&r, scale, kRoundHalfAway, kRoundHalfAway);
    // The sum is taken in 128 bits so that it cannot overflow before it is clamped.
    r.x = Clamp(__int128(r.x) + tx);
    r.y = Clamp(__int128(r.y) + ty);
  } else {
    r.x = Clamp(__int128(r.x) - tx);
    r.y = Clamp(__int128(r.y) - ty);
    r = Rotate(r, (360 - t.rotation) % 360);
    if (scale != NVX_FIXED_ONE) DivideEdges(&r, scale);
  }
  *out = r;
  return NVX_OK;
}

// Whole pixels to 1/256 units, so 3 becomes 768. Each value is widened before the multiplication,
// because a large 32-bit coordinate times 256 does not fit in 32 bits.
Rect64 Fixed(const NvxRect& r) {
  return {int64_t(r.x) * 256, int64_t(r.y) * 256, int64_t(r.width) * 256, int64_t(r.height) * 256};
}

bool ScaleIsOne(const NvxCanvas* c) { return c->transform.scale == NVX_FIXED_ONE; }

// The user clip and the bounds follow from the device clip and the transform.
void Recompute(NvxCanvas* c) {
  Apply(c->transform, true, c->deviceClip, &c->userClip, true);
  Apply(c->transform, true, Fixed({0, 0, c->width, c->height}), &c->bounds, true);
}

// Rounds the device clip outward to whole pixels, so that partly covered pixels are included; the
// far edges are rounded up by negating, rounding down and negating again. A clip from 128 to 384
// units (0.5 to 1.5 pixels) becomes left 0, right 2, width 2.
void RefreshDevicePixels(NvxCanvas* c) {
  const Rect64& d = c->deviceClip;
  int64_t left = Divide(d.x, 256, kRoundDown), top = Divide(d.y, 256, kRoundDown);
  int64_t right = -Divide(-(__int128(d.x) + d.width), 256, kRoundDown);
  int64_t bottom = -Divide(-(__int128(d.y) + d.height), 256, kRoundDown);
  c->deviceClipPixels = {Narrow(left), Narrow(top), Narrow(right - left), Narrow(bottom - top)};
}

// Makes room first when the vector is full. Any failure is reported as NVX_NO_MEMORY, whatever the
// vector returned.
int Push(NvxVector* vector, const void* item, uint16_t growth) {
  if (NvxVector_count(vector) == NvxVector_capacity(vector) && NvxVector_adjustCapacity(vector, growth) != NVX_OK)
    return NVX_NO_MEMORY;
  return NvxVector_append(vector, item) == NVX_OK ? NVX_OK : NVX_NO_MEMORY;
}

// Drops the clips pushed since the last save. Entries below saveDepth belong to outer saved states
// and must survive until those are restored.
void CutClipStack(NvxCanvas* c) {
  uint16_t count = NvxVector_count(c->clipStack);
  if (count > c->saveDepth) NvxVector_removeRange(c->clipStack, c->saveDepth, count);
}

// Replaces the clip instead of narrowing it, discarding the clips stacked since the last save. The
// new clip itself is pushed, so after a set the top of the stack equals the clip in force, whereas
// after a narrowing it holds the previous one.
int SetClip(NvxCanvas* c, const Rect64& user) {
  CutClipStack(c);
  c->userClip = user;
  Apply(c->transform, false, user, &c->deviceClip, true);
  if (ScaleIsOne(c)) RefreshDevicePixels(c);
  return Push(c->clipStack, &c->deviceClip, kClipGrowth);
}

// Rectangles that do not overlap give a zero width or height, never a negative one: spans 0 to 10
// and 20 to 30 give x 20, width 0.
Rect64 Intersect(const Rect64& a, const Rect64& b) {
  int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  int64_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

// ---- painter slots ----

struct AttachedEntry {
  // Must stay the first member: the list hands out node pointers, which are cast straight to
  // AttachedEntry.
  NvxSListNode link;
  uint32_t key;
  void* value;
  NvxAttachedFree free;
};

// Given to the list in NvxCanvas_init as its node destructor. A value attached without a free
// function is left to its owner.
void FreeEntry(NvxSListNode* node) {
  auto* entry = reinterpret_cast<AttachedEntry*>(node);
  if (entry->free) entry->free(entry->value);
  NvxMemory_free(entry);
}

AttachedEntry* FindEntry(NvxPainter* p, uint32_t key) {
  if (!p->attached) return nullptr;
  for (NvxSListNode* n = p->attached->head; n; n = n->next) {
    auto* entry = reinterpret_cast<AttachedEntry*>(n);
    if (entry->key == key) return entry;
  }
  return nullptr;
}

bool PainterSupports(void* object, int32_t feature, int32_t) {
  return feature == NVX_CANVAS_FEATURE_ATTACHED && static_cast<NvxPainter*>(object)->attached;
}

// The type behind `out` depends on the property: a pointer for the object, an int32_t for the
// flags. The object is returned without a retain, so the caller must retain it to keep it beyond
// the canvas's own reference.
int GetProperty(void* object, int32_t id, void* out) {
  auto* p = static_cast<NvxPainter*>(object);
  if (!out) return NVX_INVALID_ARGUMENT;
  switch (id) {
    case NVX_PAINTER_PROPERTY_FLAG0: *static_cast<int32_t*>(out) = p->flag0; return NVX_OK;
    case NVX_PAINTER_PROPERTY_OBJECT: *static_cast<void**>(out) = p->propertyObject; return NVX_OK;
    case NVX_PAINTER_PROPERTY_FLAG5: *static_cast<int32_t*>(out) = p->flag5; return NVX_OK;
    default: return NVX_UNSUPPORTED;
  }
}

// `value` is a number for the flags, of which only the low 8 bits are stored (256 reads back as
// 0), and an address for the pair and the object. The pair is copied, so the caller's array need
// not outlive the call.
int SetProperty(void* object, int32_t id, intptr_t value) {
  auto* p = static_cast<NvxPainter*>(object);
  switch (id) {
    case NVX_PAINTER_PROPERTY_FLAG0: p->flag0 = uint8_t(value); return NVX_OK;
    case NVX_PAINTER_PROPERTY_PAIR: {
      const auto* pair = reinterpret_cast<const int32_t*>(value);
      if (!pair) return NVX_INVALID_ARGUMENT;
      p->pair[0] = pair[0];
      p->pair[1] = pair[1];
      return NVX_OK;
    }
    case NVX_PAINTER_PROPERTY_OBJECT: {
      void* object = reinterpret_cast<void*>(value);
      // The new object is retained before the old one is released; when both are the same object,
      // the reverse order could destroy it in between.
      if (object) NvxRefObject_retain(object);
      if (p->propertyObject) NvxRefObject_release(p->propertyObject);
      p->propertyObject = object;
      return NVX_OK;
    }
    case NVX_PAINTER_PROPERTY_FLAG5: p->flag5 = uint8_t(value); return NVX_OK;
    default: return NVX_UNSUPPORTED;
  }
}

// Keeps at most one value per key. On success the canvas takes over the value and calls `free` on
// it when it is replaced or its entry destroyed; on failure the value stays with the caller.
int Attach(void* object, uint32_t key, void* value, NvxAttachedFree free) {
  auto* p = static_cast<NvxPainter*>(object);
  if (!p->attached) return NVX_INVALID_ARGUMENT;
  if (AttachedEntry* entry = FindEntry(p, key)) {
    // Attaching the same pointer again must not free it, since it remains the stored value; only
    // its free function is replaced.
    if (entry->value != value && entry->free) entry->free(entry->value);
    entry->value = value;
    entry->free = free;
    return NVX_OK;
  }
  auto* entry = static_cast<AttachedEntry*>(NvxMemory_calloc(1, sizeof(AttachedEntry)));
  if (!entry) return NVX_NO_MEMORY;
  entry->key = key;
  entry->value = value;
  entry->free = free;
  NvxSList_append(p->attached, &entry->link);
  return NVX_OK;
}

void* Attached(void* object, uint32_t key) {
  AttachedEntry* entry = FindEntry(static_cast<NvxPainter*>(object), key);
  return entry ? entry->value : nullptr;
}

int Detach(void* object, uint32_t key) {
  auto* p = static_cast<NvxPainter*>(object);
  AttachedEntry* entry = FindEntry(p, key);
  if (!entry) return NVX_FAILED;
  return NvxSList_remove(p->attached, &entry->link, 1);
}

// Empties the list but keeps the list object, so that Attach still works afterwards.
void ClearAttached(void* object) {
  auto* p = static_cast<NvxPainter*>(object);
  if (p->attached) NvxSList_clear(p->attached);
}

// ---- canvas slots ----

bool CanvasSupports(void* object, int32_t feature, int32_t value) {
  switch (feature) {
    case NVX_CANVAS_FEATURE_SCALE: return true;
    case NVX_CANVAS_FEATURE_ROTATION: return value % 90 == 0;
    default: return PainterSupports(object, feature, value);
  }
}

// Sets the scale to numerator / denominator, or multiplies the current scale by it when
// `relative`. A scale that is zero or too large for the signed field is refused and leaves the
// transform as it was.
int SetScale(void* object, int32_t numerator, int32_t denominator, bool relative) {
  NvxCanvas* c = AsCanvas(object);
  uint32_t s = NvxFixed_div(uint32_t(numerator), uint32_t(denominator));
  // Quotients of 0 and 0xFFFFFFFF count as a scale of one, as do equal arguments, even 0 / 0. A
  // relative call then changes nothing, while an absolute one resets the scale.
  if (s == 0 || s == 0xFFFFFFFFu || numerator == denominator) s = NVX_FIXED_ONE;
  if (s == NVX_FIXED_ONE && relative) return NVX_OK;
  // The pixel clip is only brought up to date while the scale is one, so it is taken now, before
  // the scale may leave one.
  if (ScaleIsOne(c)) RefreshDevicePixels(c);
  uint32_t scale = relative ? NvxFixed_mulUnsigned(uint32_t(c->transform.scale), s) : s;
  if (scale == 0 || scale > uint32_t(INT32_MAX)) return NVX_FAILED;
  c->transform.scale = int32_t(scale);
  Recompute(c);
  return NVX_OK;
}

// Reports the stored scale over NVX_FIXED_ONE, not the pair given to SetScale: 3 / 2 comes back as
// one and a half times NVX_FIXED_ONE over NVX_FIXED_ONE.
int GetScale(void* object, int32_t* numerator, int32_t* denominator) {
  if (numerator) *numerator = AsCanvas(object)->transform.scale;
  if (denominator) *denominator = NVX_FIXED_ONE;
  return NVX_OK;
}

int SetRotation(void* object, int32_t degrees, bool relative) {
  NvxCanvas* c = AsCanvas(object);
  // Brings any angle into 0 to 359, negative ones included: -90 % 360 is -90, plus 360 gives 270.
  int32_t angle = ((degrees % 360) + 360) % 360;
  if (angle % 90 != 0) return NVX_FAILED;
  if (relative && angle == 0) return NVX_OK;
  c->transform.rotation = uint16_t(relative ? (c->transform.rotation + angle) % 360 : angle);
  Recompute(c);
  return NVX_OK;
}

int32_t GetRotation(void* object) { return AsCanvas(object)->transform.rotation; }

int Translate(void* object, int32_t dx, int32_t dy, bool relative) {
  NvxCanvas* c = AsCanvas(object);
  if (dx == 0 && dy == 0 && relative) return NVX_OK;
  int64_t scale = c->transform.scale;
  int64_t x = Divide(__int128(dx) * 256 * 0x10000, scale, kRoundHalfAway);
  int64_t y = Divide(__int128(dy) * 256 * 0x10000, scale, kRoundHalfAway);
  int64_t px = x, py = y;
  // The translation is applied after the rotation, so the offset is turned the same way as Rotate
  // turns a point. At scale one and 90 degrees, dx 3 and dy 0 give x 768, y 0, and so a stored
  // translation of (0, -768).
  switch (c->transform.rotation) {
    case 90: px = y, py = -x; break;
    case 180: px = -x, py = -y; break;
    case 270: px = -y, py = x; break;
  }
  if (relative) {
    px += c->transform.translateX;
    py += c->transform.translateY;
  }
  c->transform.translateX = Narrow(px);
  c->transform.translateY = Narrow(py);
  Recompute(c);
  return NVX_OK;
}

// Maps the device origin back to user space and negates it, which expresses the translation along
// the user's axes. With a stored (0, -768) at 90 degrees and scale one, the origin maps to (-768,
// 0) and the answer is x 3, y 0.
int GetTranslation(void* object, int32_t* x, int32_t* y) {
  NvxCanvas* c = AsCanvas(object);
  Rect64 origin;
  int status = Apply(c->transform, true, {0, 0, 0, 0}, &origin, true);
  if (status != NVX_OK) return status;
  if (x) *x = Narrow(-Divide(origin.x, 256, kRoundHalfAway));
  if (y) *y = Narrow(-Divide(origin.y, 256, kRoundHalfAway));
  return NVX_OK;
}

// Records the state together with the outer saveDepth, then raises saveDepth to the present clip
// count so that later sets and pops cannot reach older clips. With one clip stacked and depth 0,
// it stores 0 and sets the depth to 1; Restore later cuts the stack back to 1 and the depth
// returns to 0. If the push fails, the depth is unchanged.
int Save(void* object) {
  NvxCanvas* c = AsCanvas(object);
  NvxCanvasSavedState saved;
  for (int i = 0; i < NVX_CANVAS_VALUE_COUNT; i++) saved.values[i] = c->values[i];
  saved.saveDepth = c->saveDepth;
  saved.transform = c->transform;
  saved.deviceClipPixels = c->deviceClipPixels;
  saved.deviceClip = c->deviceClip;
  int status = Push(c->saveStack, &saved, kSaveGrowth);
  if (status == NVX_OK) c->saveDepth = NvxVector_count(c->clipStack);
  return status;
}

// Without a saved state this does nothing and still returns NVX_OK.
int Restore(void* object) {
  NvxCanvas* c = AsCanvas(object);
  uint16_t count = NvxVector_count(c->saveStack);
  if (count == 0) return NVX_OK;
  // Must run before saveDepth is replaced: with the outer, lower depth it would also remove clips
  // that belong to the state being restored.
  CutClipStack(c);
  auto* saved = static_cast<NvxCanvasSavedState*>(NvxVector_at(c->saveStack, count - 1u));
  for (int i = 0; i < NVX_CANVAS_VALUE_COUNT; i++) c->values[i] = saved->values[i];
  c->saveDepth = saved->saveDepth;
  c->transform = saved->transform;
  c->deviceClipPixels = saved->deviceClipPixels;
  // The clip in force when the state was saved; after a narrowing clip the stack's top
  // holds the clip before it, not this one.
  c->deviceClip = saved->deviceClip;
  // `saved` points into the vector, so the entry is removed only after its last field has been
  // read. The user clip and bounds are not saved, hence the Recompute that follows.
  NvxVector_removeLast(c->saveStack);
  Recompute(c);
  return NVX_OK;
}

// Handles the rectangles in turn: when setting, each replaces the one before, so the last stands;
// when narrowing, each cuts the clip further and pushes one entry, so three rectangles take three
// pops to undo. A count of zero or less changes nothing. A failure part way leaves the earlier
// rectangles applied.
int Clip(void* object, const NvxRect* rects, int32_t count, int32_t reserved, int32_t mode) {
  NvxCanvas* c = AsCanvas(object);
  if (reserved) return NVX_UNSUPPORTED;
  if ((count > 0 && !rects) || (mode != NVX_CLIP_SET && mode != NVX_CLIP_NARROW)) return NVX_INVALID_ARGUMENT;
  for (int32_t i = 0; i < count; i++) {
    int status;
    if (mode == NVX_CLIP_SET) {
      status = SetClip(c, Fixed(rects[i]));
    } else {
      // The clip in force is pushed before it is narrowed, so PopClip can bring it back and a
      // failed push leaves the clip as it was.
      status = Push(c->clipStack, &c->deviceClip, kClipGrowth);
      if (status == NVX_OK) {
        c->userClip = Intersect(c->userClip, Fixed(rects[i]));
        Apply(c->transform, false, c->userClip, &c->deviceClip, true);
      }
    }
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

// Stops at saveDepth, so a surplus pop does nothing and cannot undo a clip made before the last
// save. The stack holds device clips, which stay valid if the transform changed since the push;
// the user clip is therefore worked out again with the present transform.
int PopClip(void* object) {
  NvxCanvas* c = AsCanvas(object);
  uint16_t count = NvxVector_count(c->clipStack);
  if (count <= c->saveDepth) return NVX_OK;
  c->deviceClip = *static_cast<Rect64*>(NvxVector_at(c->clipStack, count - 1u));
  NvxVector_removeLast(c->clipStack);
  Apply(c->transform, true, c->deviceClip, &c->userClip, true);
  return NVX_OK;
}

// Reports the user clip in whole units, rounded outward so that it covers the exact clip. Any of
// the pointers may be null.
int GetClip(void* object, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const Rect64& u = AsCanvas(object)->userClip;
  // The unbounded clip reaches past 32 bits: its edges are reported at +-2^30, far
  // beyond any device, so that x + width still fits the callers' integers.
  auto reach = [](int64_t edge) { return std::clamp<int64_t>(edge, -kReportedReach, kReportedReach); };
  int64_t left = reach(Divide(u.x, 256, kRoundDown)), top = reach(Divide(u.y, 256, kRoundDown));
  int64_t right = reach(-Divide(-(__int128(u.x) + u.width), 256, kRoundDown));
  int64_t bottom = reach(-Divide(-(__int128(u.y) + u.height), 256, kRoundDown));
  if (x) *x = Narrow(left);
  if (y) *y = Narrow(top);
  if (width) *width = Narrow(right - left);
  if (height) *height = Narrow(bottom - top);
  return NVX_OK;
}

// Edges are compared inclusively, so a rectangle that only touches the clip counts: with a clip
// ending at 10, one starting at 10 gives true. An empty rectangle never intersects.
bool IntersectsClip(void* object, const NvxRect* rect) {
  if (!rect || rect->width <= 0 || rect->height <= 0) return false;
  const Rect64& u = AsCanvas(object)->userClip;
  Rect64 r = Fixed(*rect);
  return r.x <= u.x + u.width && u.x <= r.x + r.width && r.y <= u.y + u.height && u.y <= r.y + r.height;
}

// An index out of range is ignored yet still returns NVX_OK; GetValue answers 0 for it.
int SetValue(void* object, int32_t index, int32_t value) {
  if (index >= 0 && index < NVX_CANVAS_VALUE_COUNT) AsCanvas(object)->values[index] = value;
  return NVX_OK;
}

int32_t GetValue(void* object, int32_t index) {
  return index >= 0 && index < NVX_CANVAS_VALUE_COUNT ? AsCanvas(object)->values[index] : 0;
}

// Painting does not nest: a second begin before EndPaint returns false, and a single EndPaint ends
// it.
bool BeginPaint(void* object) {
  NvxCanvas* c = AsCanvas(object);
  if (c->painting) return false;
  c->painting = 1;
  return true;
}

void EndPaint(void* object) { AsCanvas(object)->painting = 0; }

// Works in whole pixels, so the translation is rounded to a pixel, unlike the 1/256 precision used
// for the clip.
int ToDevice(void* object, const NvxRect* in, NvxRect* out) {
  return NvxTransform_apply(&AsCanvas(object)->transform, false, in, out, false);
}

int ToUser(void* object, const NvxRect* in, NvxRect* out) {
  return NvxTransform_apply(&AsCanvas(object)->transform, true, in, out, false);
}

}  // namespace

int NvxTransform_apply(const NvxTransform* transform, bool inverse, const NvxRect* in, NvxRect* out, bool fixed) {
  if (!transform || !in || !out) return NVX_INVALID_ARGUMENT;
  Rect64 r;
  int status = Apply(*transform, inverse, FromRect(*in), &r, fixed);
  if (status == NVX_OK) *out = ToRect(r);
  return status;
}

// Overwrites the whole table, so a class built on this one must set its own slots after this call.
// Slots not named below, among them the one for filling a rectangle, keep the unsupported
// function.
void NvxCanvas_fillClass(NvxClassSlot* table) {
  for (int i = 0; i < NVX_CANVAS_SLOT_COUNT; i++) table[i] = reinterpret_cast<NvxClassSlot>(NvxClass_unsupportedSlot);
  auto set = [&](NvxCanvasSlot slot, auto function) { table[slot] = reinterpret_cast<NvxClassSlot>(function); };
  set(NVX_CANVAS_SLOT_RELEASE, NvxRefObject_release);
  set(NVX_CANVAS_SLOT_FINALIZE, NvxCanvas_finalize);
  set(NVX_CANVAS_SLOT_RETAIN, NvxRefObject_retain);
  set(NVX_CANVAS_SLOT_SUPPORTS, CanvasSupports);
  set(NVX_CANVAS_SLOT_GET_PROPERTY, GetProperty);
  set(NVX_CANVAS_SLOT_SET_PROPERTY, SetProperty);
  set(NVX_CANVAS_SLOT_SET_SCALE, SetScale);
  set(NVX_CANVAS_SLOT_GET_SCALE, GetScale);
  set(NVX_CANVAS_SLOT_SET_ROTATION, SetRotation);
  set(NVX_CANVAS_SLOT_GET_ROTATION, GetRotation);
  set(NVX_CANVAS_SLOT_TRANSLATE, Translate);
  set(NVX_CANVAS_SLOT_GET_TRANSLATION, GetTranslation);
  set(NVX_CANVAS_SLOT_SAVE, Save);
  set(NVX_CANVAS_SLOT_RESTORE, Restore);
  set(NVX_CANVAS_SLOT_CLIP, Clip);
  set(NVX_CANVAS_SLOT_POP_CLIP, PopClip);
  set(NVX_CANVAS_SLOT_GET_CLIP, GetClip);
  set(NVX_CANVAS_SLOT_INTERSECTS_CLIP, IntersectsClip);
  set(NVX_CANVAS_SLOT_SET_VALUE, SetValue);
  set(NVX_CANVAS_SLOT_GET_VALUE, GetValue);
  set(NVX_CANVAS_SLOT_BEGIN_PAINT, BeginPaint);
  set(NVX_CANVAS_SLOT_END_PAINT, EndPaint);
  set(NVX_CANVAS_SLOT_TO_DEVICE, ToDevice);
  set(NVX_CANVAS_SLOT_TO_USER, ToUser);
  set(NVX_CANVAS_SLOT_ATTACH, Attach);
  set(NVX_CANVAS_SLOT_ATTACHED, Attached);
  set(NVX_CANVAS_SLOT_DETACH, Detach);
  set(NVX_CANVAS_SLOT_CLEAR_ATTACHED, ClearAttached);
}

// Relies on saveDepth, painting, the values and the property object being zero already, as they
// are not set here. After a failure the canvas may be partly built; NvxCanvas_finalize checks each
// part for null before releasing it.
int NvxCanvas_init(NvxCanvas* canvas) {
  NvxRefObject_init(canvas);
  canvas->painter.attached = static_cast<NvxSList*>(NvxMemory_calloc(1, sizeof(NvxSList)));
  if (!canvas->painter.attached) return NVX_NO_MEMORY;
  NvxSList_init(canvas->painter.attached, FreeEntry);
  canvas->width = canvas->height = -1;
  canvas->transform = {0, NVX_FIXED_ONE, 0, 0};
  if (NvxVector_create(&canvas->clipStack, sizeof(Rect64), nullptr, kClipGrowth) != NVX_OK ||
      NvxVector_create(&canvas->saveStack, sizeof(NvxCanvasSavedState), nullptr, kSaveGrowth) != NVX_OK)
    return NVX_NO_MEMORY;
  // Unbounded: from -2^31 over 2^32 - 1 pixels each way.
  const int64_t start = -(int64_t(1) << 31) * 256, reach = ((int64_t(1) << 32) - 1) * 256;
  // SetClip also pushes the first entry of the clip stack. It does not set the bounds, so
  // Recompute follows.
  int status = SetClip(canvas, {start, start, reach, reach});
  Recompute(canvas);
  return status;
}

// Pointers are cleared once their targets are released, and the base object is finalized last,
// when nothing here needs it any more.
void NvxCanvas_finalize(void* object) {
  NvxCanvas* c = AsCanvas(object);
  if (c->painter.propertyObject) NvxRefObject_release(c->painter.propertyObject);
  c->painter.propertyObject = nullptr;
  if (c->painter.attached) {
    NvxSList_clear(c->painter.attached);
    NvxMemory_free(c->painter.attached);
    c->painter.attached = nullptr;
  }
  if (c->clipStack) NvxVector_destroy(c->clipStack);
  if (c->saveStack) NvxVector_destroy(c->saveStack);
  c->clipStack = c->saveStack = nullptr;
  NvxObject_finalize(object);
}

// Only the bounds depend on the size; the device clip is not cut to it.
void NvxCanvas_setSize(NvxCanvas* canvas, int32_t width, int32_t height) {
  canvas->width = width;
  canvas->height = height;
  Recompute(canvas);
}

// Switches to a scale of one and rewrites `box` so that it still covers the same device area. With
// scale 2 and no translation or rotation, {10, 10, 20, 20} becomes {20, 20, 40, 40}. After success
// the caller must call NvxCanvas_restore; after a failure the saved state has already been taken
// back.
int NvxCanvas_beginUnscaled(void* canvas, NvxRect* box) {
  int status = NvxCanvas_save(canvas);
  if (status != NVX_OK) return status;
  NvxRect device = *box;
  // Must come before the scale changes, as it needs the old transform. `device` starts as a copy
  // of the box so that it holds a defined value even if the mapping fails.
  NvxCanvas_toDevice(canvas, box, &device);
  status = Slot<int (*)(void*, int32_t, int32_t, bool)>(canvas, NVX_CANVAS_SLOT_SET_SCALE)(canvas, NVX_FIXED_ONE,
                                                                                           NVX_FIXED_ONE, false);
  if (status != NVX_OK) {
    NvxCanvas_restore(canvas);
    return status;
  }
  NvxCanvas_toUser(canvas, &device, box);
  return NVX_OK;
}

// Accepts null, unlike the wrappers below, which read the class of the object at once.
void NvxCanvas_release(void* object) {
  if (object) Slot<void (*)(void*)>(object, NVX_CANVAS_SLOT_RELEASE)(object);
}
int NvxCanvas_save(void* object) { return Slot<int (*)(void*)>(object, NVX_CANVAS_SLOT_SAVE)(object); }
int NvxCanvas_restore(void* object) { return Slot<int (*)(void*)>(object, NVX_CANVAS_SLOT_RESTORE)(object); }
int NvxCanvas_fillRect(void* object, int32_t x, int32_t y, int32_t width, int32_t height) {
  return Slot<int (*)(void*, int32_t, int32_t, int32_t, int32_t)>(object, NVX_CANVAS_SLOT_FILL_RECT)(object, x, y,
                                                                                                     width, height);
}
int NvxCanvas_clip(void* object, const NvxRect* rects, int32_t count, int32_t reserved, int32_t mode) {
  return Slot<int (*)(void*, const NvxRect*, int32_t, int32_t, int32_t)>(object, NVX_CANVAS_SLOT_CLIP)(
      object, rects, count, reserved, mode);
}
int NvxCanvas_popClip(void* object) { return Slot<int (*)(void*)>(object, NVX_CANVAS_SLOT_POP_CLIP)(object); }
int NvxCanvas_getClip(void* object, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  return Slot<int (*)(void*, int32_t*, int32_t*, int32_t*, int32_t*)>(object, NVX_CANVAS_SLOT_GET_CLIP)(object, x, y,
                                                                                                        width, height);
}
int NvxCanvas_setValue(void* object, int32_t index, int32_t value) {
  return Slot<int (*)(void*, int32_t, int32_t)>(object, NVX_CANVAS_SLOT_SET_VALUE)(object, index, value);
}
int32_t NvxCanvas_getValue(void* object, int32_t index) {
  return Slot<int32_t (*)(void*, int32_t)>(object, NVX_CANVAS_SLOT_GET_VALUE)(object, index);
}
// NvxCanvas_fillClass does not set this slot, so it does something only for a class that supplies
// its own function.
int NvxCanvas_drawTextPlaceholder(void* object, uint32_t textBytes, int32_t fontInfo, const NvxRect* box, void* paint) {
  return Slot<NvxCanvasDrawTextPlaceholder>(object, NVX_CANVAS_SLOT_DRAW_TEXT_PLACEHOLDER)(object, textBytes, fontInfo,
                                                                                           box, paint);
}
int NvxCanvas_toDevice(void* object, const NvxRect* in, NvxRect* out) {
  return Slot<int (*)(void*, const NvxRect*, NvxRect*)>(object, NVX_CANVAS_SLOT_TO_DEVICE)(object, in, out);
}
int NvxCanvas_toUser(void* object, const NvxRect* in, NvxRect* out) {
  return Slot<int (*)(void*, const NvxRect*, NvxRect*)>(object, NVX_CANVAS_SLOT_TO_USER)(object, in, out);
}
