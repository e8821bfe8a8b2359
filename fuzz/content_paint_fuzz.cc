// Paints a page laid out from arbitrary document bytes, as tiles at several zooms and in
// each paint mode, into the middle of a larger bitmap through a clip.
//
// Input: u8 mode bits (1 overlay, 2 blocks only, 4 interaction, 8 unscaled top, 16 fold
// every other block, then zoom choice in bits 5-7), then the document bytes.
// Nothing may be drawn outside the clip, and the clip is the caller's again afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/paint/testing/nvx_paint_test_support.h"
#include "vesk/vark/vark_document.h"

namespace {

// Builds a document, page, form state and render source from the input, paints them tile by tile
// into a bitmap filled with a marker colour, and checks the border and the clip after each tile.
// Init runs first and sets up the runtime, font and platform operations once for the process; the
// other objects belong to one run and are freed at its end.
constexpr int32_t kSize = 96;    // the bitmap
constexpr int32_t kMargin = 16;  // around the clip
constexpr uint32_t kMarker = 0xFF123456;

std::vector<NvxTestDrawCall> calls;
NvxTestFont* font = nullptr;
NvxPlatformOps ops;

// Ids such as 2 and 5 get no font, so layout and painting also meet a missing one.
void* GetFont(void*, int32_t id) { return id % 3 == 2 ? nullptr : font; }
const VarkFontProviderClass kFonts{GetFont, nullptr, nullptr, nullptr};

// The bytes are not looked at; the size comes from their length alone, so a length of 100 gives an
// image 21 wide and 9 high.
NvxImage* Decode(NvxGraphicsContext*, const uint8_t*, int32_t length, int32_t, int32_t* status) {
  *status = 0;
  return NvxImage_createFilled(1 + length % 40, 1 + length % 23, NVX_PIXEL_BGRA);
}

void Init() {
  static bool started = false;
  if (started) return;
  started = true;
  if (NvxGlobals_registerModule(&VarkNode_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK) abort();
  NvxGlobals_get()->mutex = NvxMutex_create();
  font = NvxTestFont_create(16, &calls);
  // The decoder is replaced after CellOps has been given the table, so that its own setup cannot
  // overwrite it.
  paint_test::CellOps(&ops)->decodeImage = Decode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 1 || size > (1 << 18)) return 0;
  uint8_t mode = data[0];
  // The mode byte is taken off here, so an input of one byte still runs, with an empty document.
  data++;
  size--;

  VarkDocument* document = nullptr;
  if (VarkDocument_create(&document, data, uint32_t(size), uint32_t(size) + 1) != NVX_OK) abort();
  VarkPage* page = nullptr;
  if (VarkPage_create(&page) != NVX_OK) abort();
  VarkPage_setDocument(page, document, -1);
  VarkPage_update(page);
  VarkPage_setFontProvider(page, font, &kFonts);

  VarkFormState* form = nullptr;
  if (VarkFormState_create(&form) != NVX_OK) abort();
  VarkFormState_setText(form, 0, "value", -1);
  paint_test::FakeView* view = paint_test::FakeView_create(page);
  if (!view) abort();
  view->components[VARK_COMPONENT_FORM_STATE] = form;
  VarkRenderSource* source = nullptr;
  if (VarkRenderSource_create(&source) != NVX_OK) abort();
  // A failed attach skips the painting but still reaches the releases below.
  if (VarkRenderSource_attach(source, view) == NVX_OK) {
    int32_t count = VarkPage_getBlockCount(page);
    // Header words come first, then one word per block; the sum keeps the vector non-empty even
    // for a page without blocks.
    std::vector<uint32_t> areas(size_t(count) + VARK_BLOCK_OFFSETS_HEADER, 0);
    for (int32_t i = 0; i < count; i++) {
      // With bit 16 set, blocks 1, 3, 5 and so on are folded.
      bool folded = (mode & 16) && i % 2 == 1;
      areas[size_t(i) + VARK_BLOCK_OFFSETS_HEADER] = folded ? 0 : VARK_BLOCK_SHOWN;
    }
    VarkPage_calculateOffsets(page, areas.data(), count);
    NvxPaintParameters parameters{};
    parameters.overlay = mode & 1;
    parameters.blocksOnly = (mode & 2) >> 1;
    // The bit is inverted: setting 4 turns interaction on.
    parameters.noInteraction = (mode & 4) ? 0 : 1;
    parameters.selectionColour = 0xFF3399FF;
    // Points into the vector, which must not be resized while the parameters are in use.
    parameters.areaWords = areas.data() + VARK_BLOCK_OFFSETS_HEADER;
    parameters.areaCount = count;
    // Read after calculateOffsets, as the word is still zero before it.
    parameters.contentHeight = int32_t(areas[0]);
    parameters.unscaledTop = (mode & 8) ? 24 : 0;

    NvxImage* image = NvxImage_create(kSize, kSize, kSize * 4, NVX_PIXEL_BGRA);
    NvxGraphicsContext* context = image ? NvxBitmapContext_createForImage(&ops, image) : nullptr;
    if (!context) abort();
    uint32_t* pixels = reinterpret_cast<uint32_t*>(reinterpret_cast<NvxBitmap*>(image)->pixels);
    // The top three mode bits give an index from 0 to 7, so it stays inside the table; mode 0xE0
    // picks the negative width.
    const int32_t widths[8] = {source->pageWidth, 1, 7, 64, 333, 1000, 2047, -5};
    int32_t width = widths[mode >> 5];
    for (int32_t tile = 0; tile < 6; tile++) {
      // Refilled for each tile, so that a stray pixel is caught in the tile that drew it.
      for (int32_t i = 0; i < kSize * kSize; i++) pixels[i] = kMarker;
      int32_t inner = kSize - 2 * kMargin;
      context->setClip(context, kMargin, kMargin, inner, inner);
      // Each tile moves the content up by one clip height of 64, and odd tiles also move it left
      // by 64: tile 0 starts at (16, 16), tile 1 at (-48, -48), tile 2 at (16, -112).
      NvxContentLayout_paint(context, source, &parameters, kMargin - (tile % 2) * inner, kMargin - tile * inner, width);
      if (context->clipX != kMargin || context->clipY != kMargin || context->clipWidth != inner ||
          context->clipHeight != inner) {
        abort();
      }
      for (int32_t y = 0; y < kSize; y++)
        for (int32_t x = 0; x < kSize; x++) {
          // The clip covers 16 to 79 on both axes; pixels within it may hold anything.
          bool outside = x < kMargin || y < kMargin || x >= kSize - kMargin || y >= kSize - kMargin;
          if (outside && pixels[y * kSize + x] != kMarker) abort();
        }
    }
    context->release(context);
    NvxImage_release(image);
  }
  // Released in the reverse order of creation, so the source goes before the view it was attached
  // to.
  VarkRenderSource_destroy(source);
  NvxObject_destroy(view);
  VarkFormState_release(form);
  VarkPage_release(page);
  VarkDocument_release(document);
  return 0;
}
