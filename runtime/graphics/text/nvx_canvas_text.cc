#include "runtime/graphics/text/nvx_canvas_text.h"

#include <cstring>
#include <initializer_list>

#include "runtime/core/nvx_hash_table.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/text/nvx_scaled_font.h"

namespace {

constexpr int32_t kPolicySlot = 12;
constexpr size_t kKeySize = 12;  // numerator, denominator, flags

template <size_t N>
void* CopyBytes(const void* value) {
  void* copy = NvxMemory_alloc(N);
  if (copy) std::memcpy(copy, value, N);
  return copy;
}
int CompareKeys(const void* a, const void* b) { return std::memcmp(a, b, kKeySize); }
int CompareByte(const void* a, const void* b) {
  return *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b);
}
uint32_t HashKey(const void* key) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < kKeySize; i++) h = (h ^ static_cast<const uint8_t*>(key)[i]) * 16777619u;
  return h;
}
const NvxTypeDescriptor kKeyType = {CopyBytes<kKeySize>, NvxMemory_free, CompareKeys};
const NvxTypeDescriptor kValueType = {CopyBytes<1>, NvxMemory_free, CompareByte};

void ReleaseMap(void* map) { NvxMap_release(static_cast<NvxMap*>(map)); }

template <typename F>
F Slot(void* object, int32_t slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

// What the property object answers for the scale and flags, asked once per canvas.
int32_t PolicyAnswer(NvxCanvas* canvas, int32_t numerator, int32_t denominator, int32_t flags) {
  void* policy = canvas->painter.propertyObject;
  if (!policy) return 1;
  const int32_t key[3] = {numerator, denominator, flags};
  auto attached = Slot<void* (*)(void*, uint32_t)>(canvas, NVX_CANVAS_SLOT_ATTACHED);
  auto* map = static_cast<NvxMap*>(attached(canvas, NVX_CANVAS_TEXT_POLICY_KEY));
  void* cached = nullptr;
  if (map && NvxMap_get(map, key, &cached) == NVX_OK && cached) return *static_cast<uint8_t*>(cached);
  int32_t answer = Slot<int32_t (*)(void*, int32_t, int32_t)>(policy, kPolicySlot)(policy, numerator, denominator);
  if (!map && NvxMap_create(&map, 0, &kKeyType, HashKey, &kValueType) == NVX_OK) {
    auto attach = Slot<int (*)(void*, uint32_t, void*, NvxAttachedFree)>(canvas, NVX_CANVAS_SLOT_ATTACH);
    if (attach(canvas, NVX_CANVAS_TEXT_POLICY_KEY, map, ReleaseMap) != NVX_OK) {
      NvxMap_release(map);
      map = nullptr;
    }
  }
  // Without room to remember it the answer is simply asked again next time.
  uint8_t value = uint8_t(answer);
  if (map) NvxMap_put(map, const_cast<int32_t*>(key), &value, 1, 1);
  return answer;
}

// Sets up the record for a request; the caller releases it.
void Begin(NvxScaledFontRecord* record, void* canvas, void* font, int32_t flags, bool withFactory) {
  auto* c = static_cast<NvxCanvas*>(canvas);
  const int32_t scale = c->transform.scale;
  int32_t mode;
  if (scale == NVX_FIXED_ONE) {
    mode =
        (c->painter.flag0 & 1) ? NVX_SCALED_FONT_ALLOW_TINY | NVX_SCALED_FONT_FORCE_TINY : NVX_SCALED_FONT_ALLOW_TINY;
  } else {
    mode = PolicyAnswer(c, scale, NVX_FIXED_ONE, flags) == 1 ? NVX_SCALED_FONT_ALLOW_TINY
                                                             : NVX_SCALED_FONT_ALLOW_TINY | NVX_SCALED_FONT_FORCE_TINY;
  }
  auto* factory =
      withFactory && scale != NVX_FIXED_ONE ? static_cast<NvxFontsCollection*>(c->painter.propertyObject) : nullptr;
  NvxScaledFont_init(record, font, flags, scale, NVX_FIXED_ONE, mode, factory);
}

}  // namespace

int NvxCanvasText_draw(void* canvas, void* paint, void* font, int32_t flags, const char* text, int32_t length,
                       const NvxRect* box, void* highlights) {
  if (!canvas || !font || !box) return NVX_INVALID_ARGUMENT;
  NvxScaledFontRecord record;
  Begin(&record, canvas, font, flags, true);
  int status = NvxScaledFont_draw(&record, canvas, paint, text, length, box,
                                  NvxCanvas_getValue(canvas, NVX_CANVAS_VALUE_TEXT_COLOUR), highlights);
  NvxScaledFont_release(&record);
  return status;
}

int NvxCanvasText_measure(void* canvas, void*, void* font, int32_t flags, const char* text, int32_t length,
                          int32_t widthLimit, int32_t* fittingBytes, int32_t* width) {
  if (!canvas || !font) return NVX_INVALID_ARGUMENT;
  NvxScaledFontRecord record;
  Begin(&record, canvas, font, flags, false);
  int status = NvxScaledFont_measure(&record, text, length, widthLimit, fittingBytes, width);
  const int32_t scale = static_cast<NvxCanvas*>(canvas)->transform.scale;
  if (status == NVX_OK && width && scale != NVX_FIXED_ONE) *width = NvxFixed_mulRound(*width, scale);
  NvxScaledFont_release(&record);
  return status;
}

int NvxCanvasText_fontMetrics(void* canvas, void* font, int32_t* ascent, int32_t* descent, int32_t* lineHeight) {
  if (!canvas || !font) return NVX_INVALID_ARGUMENT;
  NvxScaledFontRecord record;
  Begin(&record, canvas, font, 0, false);
  int status = NvxScaledFont_metrics(&record, ascent, descent, lineHeight);
  const int32_t scale = static_cast<NvxCanvas*>(canvas)->transform.scale;
  if (status == NVX_OK && scale != NVX_FIXED_ONE && record.font != record.baseFont) {
    for (int32_t* value : {ascent, descent, lineHeight})
      if (value) *value = NvxFixed_mulRound(*value, scale);
  }
  NvxScaledFont_release(&record);
  return status;
}
