/*
 * Paints the page of a page view into a small bitmap and hands it out as encoded image data.
 * Setting a size or rendering makes the image and its drawing context, rendering paints into them,
 * and the data is encoded only when first asked for, then kept. A new render or a memory event
 * drops the encoded data; a size change or strong memory pressure drops the image too. A graphics
 * context must be set before the first render.
 */
#include "vesk/engine/vark_thumbnail_renderer.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/image/nvx_raw_image_encoder.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/platform/nvx_png_encoder.h"
#include "vesk/page/vark_page.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/view/vark_page_view.h"

namespace {

constexpr uint16_t kDefaultSize = 80;
// Five digits reach 99999, which cannot overflow the 32-bit value; the 16-bit limit is checked by
// the caller.
constexpr int kMaxDigits = 5;
// A picture has no alpha: 24 bits of colour in a 32-bit word.
constexpr int32_t kFormat = NVX_PIXEL_BGRX;

void FreeData(VarkThumbnailRenderer* r) {
  NvxMemory_free(r->data);
  r->data = nullptr;
  r->length = 0;
}

void DropImage(VarkThumbnailRenderer* r) {
  // The drawing context was made for the image, so it is released before it.
  if (r->drawingContext) r->drawingContext->release(r->drawingContext);
  r->drawingContext = nullptr;
  if (r->image) r->image->release(r->image);
  r->image = nullptr;
  r->hasContent = 0;
}

int MakeImage(VarkThumbnailRenderer* r) {
  // An image of the right size is reused together with its drawing context, since the two are made
  // and dropped as a pair.
  if (r->image && r->image->width == r->width && r->image->height == r->height) return NVX_OK;
  DropImage(r);
  NvxGraphicsContext* g = r->graphicsContext;
  if (!g) return NVX_INVALID_ARGUMENT;
  r->image = g->createImage ? g->createImage(g, r->width, r->height, kFormat) : nullptr;
  if (r->image) r->drawingContext = NvxBitmapContext_createForImage(g->platformOps, r->image);
  // A half-made pair is dropped, so an image that is present has its drawing context.
  if (!r->image || !r->drawingContext) {
    DropImage(r);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

void MemoryListener(void* userData, int32_t event, void* data) {
  auto* r = static_cast<VarkThumbnailRenderer*>(userData);
  // Every event frees the encoded data, as it can be encoded again from the image.
  FreeData(r);
  bool strong = event == NVX_MEMORY_EVENT_FREE_ALL ||
                (event == NVX_MEMORY_EVENT_PRESSURE && data && *static_cast<int*>(data) > 1);
  // Without the image there is nothing to encode until the next render makes and paints a new one.
  if (strong) DropImage(r);
}

// Up to five digits; false for none or more.
bool ParseNumber(const char** p, uint32_t* out) {
  uint32_t value = 0;
  int digits = 0;
  while (**p >= '0' && **p <= '9') {
    // A sixth digit fails at once: "123456" is refused, not cut to 12345.
    if (++digits > kMaxDigits) return false;
    value = value * 10 + uint32_t(**p - '0');
    ++*p;
  }
  *out = value;
  return digits > 0;
}

int Encode(VarkThumbnailRenderer* r, const NvxBitmapDescription* bitmap) {
  // Create makes the raw encoder only when there is no PNG encoder, so one of the two is present
  // here.
  if (r->png) {
    int status = r->png->encode(r->png, bitmap);
    if (status == NVX_OK) r->data = r->png->take(r->png, &r->length);
    return status;
  }
  int status = r->raw->encode(r->raw, bitmap);
  if (status == NVX_OK) r->data = r->raw->takeResult(r->raw, &r->length);
  return status;
}

}  // namespace

int VarkThumbnailRenderer_create(VarkThumbnailRenderer** out, VarkPageView* pageView) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!pageView) return NVX_INVALID_ARGUMENT;
  auto* r = static_cast<VarkThumbnailRenderer*>(NvxMemory_calloc(1, sizeof(VarkThumbnailRenderer)));
  if (!r) return NVX_NO_MEMORY;
  // The view is borrowed: destroy does not release it, so it must outlive every render.
  r->pageView = pageView;
  r->width = r->height = kDefaultSize;
  int status = NvxPngEncoder_create(&r->png);
  if (status != NVX_OK) status = NvxRawImageEncoder_create(&r->raw);
  if (status != NVX_OK) {
    // The zeroed allocation lets destroy take the half-built object: pointers not set yet are null
    // and skipped.
    VarkThumbnailRenderer_destroy(r);
    return status;
  }
  // Registered last, so that an event finds a complete object.
  NvxMemoryEvents_addListener(MemoryListener, r);
  *out = r;
  return NVX_OK;
}

void VarkThumbnailRenderer_destroy(VarkThumbnailRenderer* r) {
  if (!r) return;
  // Comes first, so that no memory event reaches a renderer that is being taken apart.
  NvxMemoryEvents_removeListener(MemoryListener, r);
  DropImage(r);
  FreeData(r);
  if (r->png) r->png->destroy(r->png);
  if (r->raw) r->raw->destroy(r->raw);
  VarkThumbnailRenderer_setGraphicsContext(r, nullptr);
  NvxMemory_free(r);
}

void VarkThumbnailRenderer_setGraphicsContext(VarkThumbnailRenderer* r, NvxGraphicsContext* context) {
  // The new reference is taken before the old one is released, so setting the same context again
  // cannot drop its last reference in between.
  if (context) ++context->refCount;
  if (r->graphicsContext) r->graphicsContext->release(r->graphicsContext);
  r->graphicsContext = context;
}

int VarkThumbnailRenderer_setSizeText(VarkThumbnailRenderer* r, const char* text) {
  uint32_t width = 0, height = 0;
  const char* p = text;
  bool ok = p && ParseNumber(&p, &width);
  if (ok && (*p == 'x' || *p == 'X')) {
    ++p;
    ok = ParseNumber(&p, &height);
  } else {
    // A single number means a square: "120" gives 120x120, while "120x80" gives 120 by 80.
    height = width;
  }
  // The upper limit matters because of the casts below: 70000 passes the parser but would become
  // 4464 in 16 bits.
  if (!ok || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
    DropImage(r);
    return NVX_FAILED;
  }
  return VarkThumbnailRenderer_setSize(r, uint16_t(width), uint16_t(height));
}

int VarkThumbnailRenderer_setSize(VarkThumbnailRenderer* r, uint16_t width, uint16_t height) {
  if (width == 0 || height == 0) return NVX_FAILED;
  // Keeps the image and what is painted in it when the size stays the same.
  if (r->image && r->width == width && r->height == height) return NVX_OK;
  DropImage(r);
  r->width = width;
  r->height = height;
  // Without a graphics context yet, the image is made at the first render.
  return r->graphicsContext ? MakeImage(r) : NVX_OK;
}

int VarkThumbnailRenderer_render(VarkThumbnailRenderer* r) {
  // Frees the old data first, so that the next request encodes the new picture.
  FreeData(r);
  int status = MakeImage(r);
  if (status != NVX_OK) return status;
  VarkPage* page = VarkPageView_getPage(r->pageView);
  if (VarkPage_getDocumentWidth(page) == 0) return NVX_OK;

  // The view's fold state, or the page's own blocks when the views gave none.
  const uint32_t* words = VarkPageView_getFoldOffsets(r->pageView);
  int32_t count = VarkPageView_getFoldCount(r->pageView);
  uint32_t* own = nullptr;
  if (!words) {
    count = VarkPage_getBlockCount(page);
    // The zeroed words mean not shown, so a block whose information cannot be read stays hidden.
    own = static_cast<uint32_t*>(NvxMemory_calloc(size_t(count) + VARK_BLOCK_OFFSETS_HEADER, sizeof(uint32_t)));
    if (!own) return NVX_NO_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
      VarkBlockInfo block{};
      if (VarkPage_getBlocks(page, i, 1, &block) == NVX_OK && (block.flags & VARK_BLOCK_FLAG_SHOWN))
        own[VARK_BLOCK_OFFSETS_HEADER + i] = VARK_BLOCK_SHOWN;
    }
    // This call takes the buffer from its header on, while the paint parameters want the words
    // after it.
    VarkPage_calculateOffsets(page, own, count);
    words = own + VARK_BLOCK_OFFSETS_HEADER;
  }
  NvxPaintParameters parameters{};
  parameters.noInteraction = 1;
  parameters.areaWords = words;
  parameters.areaCount = count;
  // Steps back to the header, so the view's fold words must have one directly before them, just as
  // the page's own do.
  parameters.contentHeight = VarkPage_getContentHeight(page, words - VARK_BLOCK_OFFSETS_HEADER);
  VarkRenderSource* surface = VarkPageView_acquirePaintSurface(r->pageView);
  NvxGraphicsContext* c = r->drawingContext;
  c->setClip(c, 0, 0, r->image->width, r->image->height);
  // Without a surface nothing is painted and the renderer reports no data, though the render
  // itself still succeeds.
  r->hasContent = surface && NvxContentLayout_paint(c, surface, &parameters, 0, 0, r->image->width) ? 1 : 0;
  if (surface) VarkPageView_releasePaintSurface(r->pageView);
  // Freed only now because the paint parameters point into it; it is null when the view gave the
  // words.
  NvxMemory_free(own);
  return NVX_OK;
}

bool VarkThumbnailRenderer_hasData(const VarkThumbnailRenderer* r) { return r && r->image && r->hasContent; }

const uint8_t* VarkThumbnailRenderer_getData(VarkThumbnailRenderer* r, int32_t* length) {
  if (length) *length = 0;
  if (!r) return nullptr;
  // Encodes at most once per picture: later calls return the kept data. Only a bitmap image has
  // pixels that can be read here.
  if (!r->data && VarkThumbnailRenderer_hasData(r) && r->image->kind == NVX_IMAGE_BITMAP) {
    auto* bitmap = reinterpret_cast<NvxBitmap*>(r->image);
    NvxBitmapDescription description{};
    description.pixels = bitmap->pixels;
    description.type = NVX_PIXEL_TYPE_ARGB;
    description.alphaKind = 0;
    description.bitsPerPixel = 32;
    description.stride = bitmap->stride;
    // The casts lose nothing, since the image was made from 16-bit sizes.
    description.width = uint16_t(r->image->width);
    description.height = uint16_t(r->image->height);
    if (bitmap->pixels && Encode(r, &description) != NVX_OK) FreeData(r);
  }
  if (length) *length = r->data ? r->length : 0;
  // The data stays the renderer's own and is valid until the next render, memory event or destroy.
  return r->data;
}
