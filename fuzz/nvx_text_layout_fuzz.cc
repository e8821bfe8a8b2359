// Text laid out in a box with arbitrary flags, boxes, clips, scales and highlighted
// ranges: drawing must end, stay inside its buffers and keep the canvas's values and
// clips as it found them, whatever the text's bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/testing/nvx_test_canvas.h"
#include "runtime/graphics/nvx_char_class.h"
#include "runtime/graphics/text/nvx_text_layout.h"
#include "runtime/graphics/text/nvx_text_run.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"

namespace {

// Hands out the input front to back and yields zeros once it is used up, so a short input still
// sets every option; whatever is left unread becomes the text.
struct Reader {
  const uint8_t* data;
  size_t size;
  uint32_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int32_t signedByte() { return int8_t(byte()); }
};

// The module has to be registered before the globals are initialised; the caller keeps the result
// in a static, so this runs once per process.
bool Init() {
  NvxGlobals_registerModule(&NvxCharClass_globalsModule);
  return NvxGlobals_init() == NVX_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  if (!ready) return 0;
  Reader in{data, size};
  int32_t flags = int32_t(in.byte() | (in.byte() << 8)) & 0x37FC;
  NvxRect box{in.signedByte(), in.signedByte(), int32_t(in.byte()), in.signedByte()};
  // A width byte gives 0 to 254, and 255 becomes -1 so that a negative width is tried too.
  if (box.width == 255) box.width = -1;
  NvxRect clip{in.signedByte(), in.signedByte(), int32_t(in.byte()), int32_t(in.byte())};
  int32_t lineHeight = int32_t(in.byte() & 0x1F);
  uint32_t scale = in.byte();
  std::vector<NvxTextHighlight> ranges(in.byte() & 7);
  for (NvxTextHighlight& r : ranges) r = {in.signedByte(), in.signedByte(), int32_t(0xFF000000u | in.byte())};
  // The text is used in place with no NUL added, so length is its only bound.
  const char* text = reinterpret_cast<const char*>(in.data);
  const int32_t length = int32_t(in.size);

  NvxTestCanvas* canvas = NvxTestCanvas_create(64, 64);
  std::vector<NvxTestDrawCall> calls;
  NvxTestFont* font = NvxTestFont_create(lineHeight, &calls);
  if (!canvas || !font) return 0;
  font->taken = int32_t(scale) << 2 & 0x7FC;
  NvxCanvas_clip(canvas, &clip, 1, 0, NVX_CLIP_SET);
  // The byte that set font->taken also drives scaling: its top bit turns it on and the low seven
  // bits give 1 to 128, so 0x9F passes 32 with 16.
  if (scale & 0x80) {
    auto setScale =
        reinterpret_cast<int (*)(void*, int32_t, int32_t, bool)>(NvxObject_class(canvas)[NVX_CANVAS_SLOT_SET_SCALE]);
    setScale(canvas, int32_t(scale & 0x7F) + 1, 16, false);
  }
  // A marker value, set like the clip and scale before the snapshot, so any later difference comes
  // from the drawing.
  NvxCanvas_setValue(canvas, NVX_CANVAS_VALUE_FILL_COLOUR, 1234);
  int32_t before[4];
  NvxCanvas_getClip(canvas, &before[0], &before[1], &before[2], &before[3]);

  void* iterator = ranges.empty() ? nullptr : NvxTestRanges_create(&ranges);
  NvxText_drawInBox(font, flags, canvas, nullptr, text, length, &box, int32_t(0xFF000001), iterator);
  if (iterator) NvxObject_destroy(iterator);

  int32_t after[4];
  NvxCanvas_getClip(canvas, &after[0], &after[1], &after[2], &after[3]);
  if (std::memcmp(before, after, sizeof(before)) != 0) __builtin_trap();
  if (NvxCanvas_getValue(canvas, NVX_CANVAS_VALUE_FILL_COLOUR) != 1234) __builtin_trap();

  // The iterator alone, wrapping at the box width: every line lies inside the text.
  NvxTextRun run;
  // The wrap width is unsigned: -1 would turn into 4294967295, so it is passed as 0.
  NvxTextRun_initFull(&run, text, length, box.x, 0, flags & NVX_TEXT_LINE_ENDS, uint32_t(box.width < 0 ? 0 : box.width),
                      true, font, nvx_test_font::Measure);
  // A line may end exactly at text + length, but not beyond it.
  while (NvxTextRun_next(&run))
    if (run.lineStart < text || run.lineStart + run.lineLength > text + length) __builtin_trap();

  NvxFontObject_release(font);
  NvxCanvas_release(canvas);
  return 0;
}
