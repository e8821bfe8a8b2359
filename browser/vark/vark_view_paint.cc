// The paint pass of VarkView: the visible part of the page is replayed into a recording
// graphics context whose fills, images and text runs become CALayers under the view's
// layer, recycled from the last pass by their properties.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>

#include "bindings/vm_entry.h"
#include "browser/vark/vark_paint_context.h"
#include "browser/vark/vark_view.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_region.h"
#include "runtime/graphics/image/nvx_bitmap_cache.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/color.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/tiles/nvx_tile_layer.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/view/vark_page_view.h"

using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGSize;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
// Highlights (ARGB): link candidates, then the focused link; fill and outline.
constexpr uint32_t kCandidateFill = 0x29807028, kCandidateOutline = 0xFFC0B890;
constexpr uint32_t kFocusFill = 0x293078F0, kFocusOutline = 0xFF90A8D0;
// The pixel format of the recording context and the alpha kind of text bitmaps.
constexpr int32_t kRecordingFormat = 12;
constexpr int32_t kTextAlphaKind = 3;
// What drawImageScaledF is given for a text bitmap: composited, bilinear.
constexpr int32_t kTextCopy = 0, kTextMode = 2;

// Where an image's mark lies in VarkView::_poolImages.
size_t PoolMark(sdk::CGImageRef image) {
  // The low four bits are dropped because they vary little between aligned addresses. For example
  // 0x12340 gives 0x1234 ^ 0x1 = 0x1235, which is mark 0x235. Null gives mark 0, so layers without
  // an image have a mark too. The modulus must equal the size of the bitset.
  const auto address = reinterpret_cast<uintptr_t>(image);
  return ((address >> 4) ^ (address >> 16)) % 4096;
}

// Images of these two kinds do not become one layer here; the draw functions below pass them to
// the shared NvxGraphicsContext routines instead.
bool IsComposite(const NvxImage* image) { return image->kind == NVX_IMAGE_SUB || image->kind == NVX_IMAGE_GRID; }

// The bitmap context a run is rendered with, over a bitmap that starts clear. Coverage put
// over clear pixels comes out as the colour times the coverage, which is what copying it
// gives, and copying is cheaper: the first thing drawn, when it is coverage, is copied;
// anything drawn after anything else is drawn as asked.
struct RunDrawing {
  NvxBitmapContext context;  // first: the drawing operations see the record as their context
  NvxGraphicsContext own;    // the bitmap context's operations
  bool clear;

  // The cast is valid only while context is the first member and its base lies at its start.
  static RunDrawing* of(NvxGraphicsContext* c) { return reinterpret_cast<RunDrawing*>(c); }
  // The first drawing ends the clear state.
  static NvxGraphicsContext& drawn(NvxGraphicsContext* c) {
    of(c)->clear = false;
    return of(c)->own;
  }

  // Prepares the record for one bitmap: the plain context is set up, its operations are saved in
  // own, and then the drawing ones are replaced by wrappers that first note that something was
  // drawn.
  void begin(NvxPlatformOps* ops, NvxImage* bitmap, uint32_t colour) {
    NvxBitmapContext_init(ops, &context, bitmap, reinterpret_cast<NvxBitmap*>(bitmap)->format);
    context.base.setColor(&context.base, colour);
    // This copy must come before the replacements below; taken later, own would hold the wrappers
    // and each would call itself without end.
    own = context.base;
    clear = true;
    NvxGraphicsContext& b = context.base;
    b.drawImagePart = [](NvxGraphicsContext* c, NvxImage* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         int32_t x, int32_t y, int32_t copy) {
      // Coverage means an alpha-only bitmap. Null and images of other kinds keep the copy flag
      // they came with.
      const bool coverage =
          image && image->kind == NVX_IMAGE_BITMAP && reinterpret_cast<NvxBitmap*>(image)->format == NVX_PIXEL_A8;
      // The clear state is read before drawn() ends it on the next line; in the other order the
      // first glyph would never be copied.
      if (of(c)->clear && coverage) copy = 1;
      drawn(c).drawImagePart(c, image, sx, sy, sw, sh, x, y, copy);
    };
    b.fillRect = [](NvxGraphicsContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
      drawn(c).fillRect(c, x, y, w, h, colour);
    };
    b.drawImage = [](NvxGraphicsContext* c, NvxImage* image, int32_t x, int32_t y, int32_t copy) {
      drawn(c).drawImage(c, image, x, y, copy);
    };
    b.drawImageStretched = [](NvxGraphicsContext* c, NvxImage* image, int32_t x, int32_t y, int32_t w, int32_t h,
                              int32_t copy,
                              int32_t mode) { drawn(c).drawImageStretched(c, image, x, y, w, h, copy, mode); };
    b.drawImageScaled = [](NvxGraphicsContext* c, NvxImage* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                           int32_t x, int32_t y, int32_t w, int32_t h, int32_t copy, int32_t mode) {
      drawn(c).drawImageScaled(c, image, sx, sy, sw, sh, x, y, w, h, copy, mode);
    };
    b.drawImageScaledF = [](NvxGraphicsContext* c, NvxImage* image, float sl, float st, float sr, float sb, float l,
                            float t, float r, float bottom, int32_t copy, int32_t mode) {
      drawn(c).drawImageScaledF(c, image, sl, st, sr, sb, l, t, r, bottom, copy, mode);
    };
    b.drawImageNinePatch = [](NvxGraphicsContext* c, NvxImage* image, int32_t x, int32_t y, int32_t w, int32_t h,
                              int32_t il, int32_t it, int32_t ir, int32_t ib, uint32_t centre, int32_t copy,
                              int32_t mode) {
      drawn(c).drawImageNinePatch(c, image, x, y, w, h, il, it, ir, ib, centre, copy, mode);
    };
  }
};

}  // namespace

// Turns a fill into a layer without contents. The rectangle is cut to the page but only tested
// against the clip, so its frame does not change as the page scrolls and the next pass can find
// the same record again.
void VarkPaintContext::fillRect(NvxGraphicsContext* c, int32_t x, int32_t y, int32_t width, int32_t height,
                                uint32_t colour) {
  // The sums are made in 64 bits, since a position plus a size, or the negation of the smallest
  // int, can overflow 32.
  int64_t w = width, h = height;
  if (x < 0) {
    // The cut is at most the width itself, so the result does not go below zero: x -10 with width
    // 30 leaves 20, with width 5 it leaves 0.
    w -= std::min<int64_t>(-int64_t(x), w);
    x = 0;
  }
  if (y < 0) {
    h -= std::min<int64_t>(-int64_t(y), h);
    y = 0;
  }
  if (x >= int64_t(c->clipX) + c->clipWidth) return;
  // Cut at the page's right edge: on a page 1000 wide, x 900 with width 300 leaves 100.
  w = std::min<int64_t>(int64_t(c->width) - x, w);
  if (c->clipX >= x + w) return;
  if (y >= int64_t(c->clipY) + c->clipHeight) return;
  h = std::min<int64_t>(int64_t(c->height) - y, h);
  if (c->clipY >= y + h) return;
  // Catches what the cuts left empty, and sizes that were zero or negative from the start.
  if (w <= 0 || h <= 0) return;
  viewOf(c)->createLayer({{double(x), double(y)}, {double(w), double(h)}},
                         NvxCGColor_get(NvxColor_modulate(c->colour, colour)), 1.0f, nullptr, {{0, 0}, {1, 1}});
}

// The layer of a prepared image over the clipped destination; the source span is cut
// in proportion.
void VarkPaintContext::imageLayer(NvxGraphicsContext* c, NvxImage* image, float sx0, float sy0, float sx1, float sy1,
                                  float left, float top, float right, float bottom, bool integral) {
  // The prepared image carries a reference of its own, given back at the end whether or not a
  // layer was made.
  NvxImage* p = NvxGraphicsContext_getGlobal()
                    ? NvxGraphicsContext_getGlobal()->prepareImage(NvxGraphicsContext_getGlobal(), image, 0)
                    : nullptr;
  if (!p) return;
  // Of the context's colour only the alpha counts for an image: it becomes the layer's opacity,
  // and at 0 no layer is made.
  uint32_t alpha = c->colour >> 24;
  float l = left, t = top, r = right, b = bottom;
  bool visible = false;
  if (alpha != 0) {
    // Integer callers are clipped with the integer routine, so their edges stay on whole document
    // units; text runs come with fractional edges and need the float one.
    if (integral) {
      int32_t x = int32_t(left), y = int32_t(top), w = int32_t(right - left), h = int32_t(bottom - top);
      visible = NvxGraphicsContext_clipRect(c, &x, &y, &w, &h);
      l = float(x), t = float(y), r = float(x + w), b = float(y + h);
    } else {
      visible = NvxGraphicsContext_clipRectF(c, &l, &t, &r, &b);
    }
  }
  if (visible) {
    float tw = float(p->width), th = float(p->height);
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    // The destination is already cut to the clip, so the source span has to shrink by the same
    // share, or the whole image would be squeezed into the visible part.
    NvxTexCoords_clip(&u0, &u1, sx0, sx1, left, right, float(c->clipX), float(c->clipWidth));
    NvxTexCoords_clip(&v0, &v1, sy0, sy1, top, bottom, float(c->clipY), float(c->clipHeight));
    // Contents rectangles are fractions of the image. The vertical origin is counted from the
    // other end because the layers are flipped: rows 0 to 25 of an image 100 high give origin 0.75
    // and height 0.25. An empty or reversed span is taken as one pixel, so the rectangle never has
    // zero size.
    CGRect contentsRect = {{u0 / tw, 1 - v1 / th}, {(u1 > u0 ? u1 - u0 : 1) / tw, (v1 > v0 ? v1 - v0 : 1) / th}};
    viewOf(c)->createLayer({{l, t}, {r - l, b - t}}, NvxCGColor_get(0), float(alpha) / 255.0f, NvxImage_getCGImage(p),
                           contentsRect);
  }
  // Reached also when the image was clipped away, so the reference from prepareImage is dropped on
  // both paths.
  p->release(p);
}

void VarkPaintContext::drawImageScaled(NvxGraphicsContext* c, NvxImage* image, int32_t sx, int32_t sy, int32_t sw,
                                       int32_t sh, int32_t x, int32_t y, int32_t w, int32_t h, int32_t copy,
                                       int32_t mode) {
  if (!image) return;
  if (IsComposite(image)) {
    // The same context is passed on, so whatever the shared routine draws through it is recorded
    // by these functions as well.
    NvxGraphicsContext_drawImageScaled(c, image, sx, sy, sw, sh, x, y, w, h, copy, mode);
    return;
  }
  // Source and destination are handed over as edges, not as position and size, which is the form
  // the clipping works on.
  imageLayer(c, image, float(sx), float(sy), float(sx + sw), float(sy + sh), float(x), float(y), float(x + w),
             float(y + h), true);
}

void VarkPaintContext::drawImageScaledF(NvxGraphicsContext* c, NvxImage* image, float sl, float st, float sr, float sb,
                                        float l, float t, float r, float b, int32_t copy, int32_t mode) {
  if (!image) return;
  if (IsComposite(image)) {
    NvxGraphicsContext_drawImageScaledF(c, image, sl, st, sr, sb, l, t, r, b, copy, mode);
    return;
  }
  imageLayer(c, image, sl, st, sr, sb, l, t, r, b, false);
}

// A text run as a bitmap of the cache: rendered once per text, font, ratio and colour,
// at paint resolution when the page is painted wider than the document.
void VarkPaintContext::drawRun(NvxGraphicsContext* c, const char* text, int32_t length, int32_t option, int32_t x,
                               int32_t y, int32_t scaleNumerator, int32_t scaleDenominator, NvxFont* font,
                               uint32_t runColour) {
  if (!text || length <= 0) return;
  VarkView* view = viewOf(c);
  // The colour is final here and part of the cache key, so the same text under another context
  // colour gets a bitmap of its own.
  uint32_t colour = NvxColor_modulate(c->colour, runColour);
  int32_t num = 1, den = 1;
  uint32_t dw = uint32_t(std::lround(view->documentSize().width)), pw = view->paintWidth();
  // The ratio is document width over paint width in lowest terms, so equal zooms share cache
  // entries. With 320 and 480 the divisor is 160 and the ratio 2 to 3: the bitmap is rendered at
  // 3/2 size and shown at 2/3 of it. At paint widths up to the document's it stays 1 to 1.
  if (dw < pw && dw != 0 && pw != 0) {
    uint32_t g = std::gcd(dw, pw);
    num = int32_t(dw / g);
    den = int32_t(pw / g);
  }
  num *= scaleNumerator;
  den *= scaleDenominator;
  NvxBitmapCache* cache = VarkView::bitmapCache();
  NvxGraphicsContext* gc = NvxGraphicsContext_getGlobal();
  // A ratio that is not positive would give an empty bitmap or a division by zero below, so such a
  // run is left out.
  if (!cache || !gc || num <= 0 || den <= 0) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  NvxBitmapCacheEntry* entry =
      NvxBitmapCache_find(cache, bytes, length, intptr_t(font), 0, 0, num, den, int32_t(colour));
  if (!entry) {
    // The platform's scaled operations scale by their second number over their first.
    NvxPlatformOps* ops = c->platformOps;
    // Measured with the same ratio as the drawing below, so the bitmap fits the scaled run and not
    // the plain one.
    int32_t width = ops->stringWidthScaled(gc, font, text, length, option, num, den);
    int32_t height = 0;
    ops->fontMetricsScaled(gc, font, nullptr, nullptr, &height, nullptr, num, den);
    // Nothing is cached for a run without extent; it is measured again the next time.
    if (width <= 0 || height <= 0) return;
    NvxImage* bitmap = gc->createImage(gc, width, height, c->preferredFormat(c, kTextAlphaKind));
    if (!bitmap) return;
    // The run is put over what the bitmap holds: it starts transparent, not with whatever
    // the memory held before.
    if (bitmap->kind == NVX_IMAGE_BITMAP) {
      auto* b = reinterpret_cast<NvxBitmap*>(bitmap);
      // With a negative stride the pixel pointer is at the row that lies last in memory, so
      // clearing starts at the lowest address: with 10 rows and stride -64 that is 576 bytes
      // before it. The byte size then covers every row.
      std::memset(b->stride < 0 ? b->pixels + int64_t(height - 1) * b->stride : b->pixels, 0, size_t(b->byteSize));
    }
    RunDrawing drawing;
    drawing.begin(ops, bitmap, colour);
    // Colour 0: the run takes the context's colour set above.
    ops->drawTextScaled(&drawing.context.base, text, length, option, 0, 0, num, den, font, 0);
    // The drawing is finished before the image is prepared, so that the prepared image gets the
    // complete run.
    NvxBitmapContext_finish(&drawing.context);
    // Nothing draws into the bitmap after this: the context may keep its pixels.
    NvxImage* prepared = gc->prepareImage(gc, bitmap, NVX_CG_PREPARE_HAND_OVER);
    // From here on only the prepared image is used, so this function's reference to the bitmap
    // goes, also when preparing failed.
    bitmap->release(bitmap);
    if (!prepared) return;
    entry = NvxBitmapCache_insert(cache, bytes, length, intptr_t(font), 0, 0, num, den, int32_t(colour), prepared);
    // On success the cache keeps the reference to the prepared image; when it takes none, the
    // reference is dropped here and the run is not drawn in this pass.
    if (!entry) {
      prepared->release(prepared);
      return;
    }
  }
  // The entry and its image belong to the cache, so nothing is released after the drawing.
  NvxImage* image = entry->image;
  float iw = float(image->width), ih = float(image->height);
  // The bitmap is brought back to document units: in the 2 to 3 case a bitmap 150 wide covers 2 *
  // 150 / 3 = 100 units. The float variant is used because this size is often not whole.
  drawImageScaledF(c, image, 0, 0, iw, ih, float(x), float(y), float(x) + float(num) * iw / float(den),
                   float(y) + float(num) * ih / float(den), kTextCopy, kTextMode);
}

void VarkPaintContext::drawText(NvxGraphicsContext* c, const char* text, int32_t length, int32_t option, int32_t x,
                                int32_t y, NvxFont* font, uint32_t colour) {
  drawRun(c, text, length, option, x, y, 1, 1, font, colour);
}

void VarkPaintContext::drawTextScaled(NvxGraphicsContext* c, const char* text, int32_t length, int32_t option,
                                      int32_t x, int32_t y, int32_t denominator, int32_t numerator, NvxFont* font,
                                      uint32_t colour) {
  drawRun(c, text, length, option, x, y, denominator, numerator, font, colour);
}

// Looks for the record that needs the least change: an exact match is taken as it is, any other
// has only its differing properties set. Sublayer order is painting order, so where a record sits
// matters as much as what it shows.
sdk::CALayer* VarkView::createLayer(const CGRect& frameInDocument, sdk::CGColorRef color, float opacity,
                                    sdk::CGImageRef contents, const CGRect& contentsRect) {
  // The frame holds neither scroll offset nor zoom; both are in the sublayer transform set by
  // beginLayerPass. That is why an unchanged page finds matching frames while it scrolls.
  const CGRect f = {{frameInDocument.origin.x / _scale, frameInDocument.origin.y / _scale},
                    {frameInDocument.size.width / _scale, frameInDocument.size.height / _scale}};
  std::shared_ptr<VarkLayer> record;
  bool matched = false;
  // The pool is used up, so this pass needs more layers than the ones before it left behind.
  if (_oldHead == _oldLayers.size()) {
    record = std::make_shared<VarkLayer>();
    record->calayer = sdk::CALayer::layer();
    // Contents are drawn flipped vertically.
    record->calayer->setTransform(sdk::CATransform3DMakeScale(1, -1, 1));
  } else {
    // The first record that matches in every property, else the first of the same
    // contents, else the last of the pool. Only records of the same contents can match,
    // so one walk over the contents finds both.
    size_t sameContents = SIZE_MAX;
    // Without a mark the walk is given an empty range, which spares a new image the search through
    // the whole pool. A mark may come from another image with the same hash; then the walk simply
    // finds nothing.
    const bool inPool = _poolImages.test(PoolMark(contents));
    const size_t end = inPool ? _oldLayers.size() : _oldHead;
    for (size_t i = _oldHead; i < end; i++) {
      if (_oldContents[i] != contents || !_oldLayers[i]) continue;
      const VarkLayer& r = *_oldLayers[i];
      // The comparison is exact, without tolerance: a property that differs slightly takes the
      // path that sets it anew.
      if (sdk::CGColorEqualToColor(r.backgroundColor, color) && r.opacity == opacity &&
          sdk::CGRectEqualToRect(r.contentsRect, contentsRect) && sdk::CGRectEqualToRect(r.frame, f)) {
        record = std::move(_oldLayers[i]);
        // The records this pass skipped over are drawn later if at all: they go to the back
        // of the pool, detached, so that the matched layer keeps its place.
        for (size_t j = i; j-- > _oldHead;) {
          if (!_oldLayers[j]) continue;
          // Each record moves together with its contents, since the two arrays must stay in step
          // by index. The appending may move the arrays in memory, so the reference r is not used
          // after this loop, and the search ends here.
          std::shared_ptr<VarkLayer> skipped = std::move(_oldLayers[j]);
          if (skipped->calayer->superlayer()) skipped->calayer->removeFromSuperlayer();
          sdk::CGImageRef skippedContents = _oldContents[j];
          _oldLayers.push_back(std::move(skipped));
          _oldContents.push_back(skippedContents);
        }
        // Everything before the match has been moved away, so the pool now starts right after it.
        _oldHead = i + 1;
        matched = true;
        break;
      }
      if (sameContents == SIZE_MAX) sameContents = i;
    }
    // Keeping a layer with the same image avoids setting its contents again. Fills have no image
    // to keep, so they go on to the last record.
    if (!matched && contents && sameContents != SIZE_MAX) {
      record = std::move(_oldLayers[sameContents]);
    } else if (!matched) {
      // The search for a record ends without a bounds test because the pool is not empty and its
      // first slot always holds one: the trimming below sees to that after every taking.
      size_t last = _oldLayers.size();
      while (!_oldLayers[last - 1]) last--;
      record = std::move(_oldLayers[last - 1]);
      // Detached, so that the insertion at the end of this function gives it the position of the
      // pass's next layer instead of its old one.
      if (record->calayer->superlayer()) record->calayer->removeFromSuperlayer();
    }
    // Taken slots at either end leave the pool.
    while (_oldHead < _oldLayers.size() && !_oldLayers[_oldHead]) _oldHead++;
    // The contents array is shortened with the records; otherwise later appended entries would
    // land at different indexes.
    while (_oldLayers.size() > _oldHead && !_oldLayers.back()) {
      _oldLayers.pop_back();
      _oldContents.pop_back();
    }
  }
  if (!matched) {
    sdk::CALayer* layer = record->calayer.get();
    if (!sdk::CGRectEqualToRect(record->frame, f)) {
      record->frame = f;
      layer->setFrame(f);
    }
    // The layer shows the record's colour already when the colour is the same object.
    if (record->backgroundColor != color) {
      // The new colour is retained before the old one is released, and the record's reference
      // keeps it alive when the colour cache replaces the entry.
      sdk::CGColorRetain(color);
      sdk::CGColorRelease(record->backgroundColor);
      record->backgroundColor = color;
      // A colour without components, such as null, clears the background; otherwise four
      // components are read.
      const sdk::CGFloat* c = sdk::CGColorGetComponents(color);
      layer->setBackgroundColor(c ? std::make_shared<sdk::Color>(c[0], c[1], c[2], c[3]) : nullptr);
    }
    record->opacity = opacity;
    layer->setOpacity(opacity);
    // The record does not store contents, so the layer itself is asked; endLayerPass may have
    // emptied it since the record was last used.
    if (layer->contents() != contents) layer->setContents(contents);
    if (!sdk::CGRectEqualToRect(record->contentsRect, contentsRect)) {
      record->contentsRect = contentsRect;
      layer->setContentsRect(contentsRect);
    }
  }
  // The index is the number of layers this pass has placed so far, read before the record is added
  // below, so a newly inserted layer comes after those.
  if (!record->calayer->superlayer()) this->layer()->insertSublayerAtIndex(record->calayer, _layers.size());
  _layers.push_back(record);
  return record->calayer.get();
}

// The steps build on each other: the pools are swapped, the contents and marks are taken from the
// old records, and then the recording context gets its operations and clip. Each call needs its
// endLayerPass, which empties the pool for the next swap.
void VarkView::beginLayerPass(VarkPaintContext* paint) {
  // _oldLayers holds the last pass's records, used ones first.
  _oldLayers.swap(_layers);
  _layers.clear();
  _oldHead = 0;
  _oldContents.clear();
  // Contents are read from the layers, so records emptied at the end of an earlier pass count as
  // having no image.
  for (const std::shared_ptr<VarkLayer>& record : _oldLayers) _oldContents.push_back(record->calayer->contents());
  _poolImages.reset();
  for (sdk::CGImageRef contents : _oldContents) _poolImages.set(PoolMark(contents));
  sdk::ScrollView* sv = scrollView();
  CGPoint o = sv ? sv->contentOffset() : CGPoint{0, 0};
  double z = sv ? sv->zoomScale() : 1, s = _scale;
  double bw = bounds().size.width, bh = bounds().size.height;
  // Without a drawing context the operations are null; the pass still works for plain fills such
  // as the white page.
  NvxPlatformOps* ops =
      _drawingContext && _drawingContext->graphicsContext() ? _drawingContext->graphicsContext()->platformOps : nullptr;
  NvxGraphicsContext_init(ops, &paint->base, NVX_CONTEXT_CG, kRecordingFormat);
  paint->view = this;
  // These operations are replaced after the initialisation, which would otherwise overwrite them.
  // They find the view again through the field set above.
  paint->base.fillRect = VarkPaintContext::fillRect;
  paint->base.drawImageScaled = VarkPaintContext::drawImageScaled;
  paint->base.drawImageScaledF = VarkPaintContext::drawImageScaledF;
  paint->base.drawText = VarkPaintContext::drawText;
  paint->base.drawTextScaled = VarkPaintContext::drawTextScaled;
  const uint32_t W = uint32_t(_documentSize.width), H = uint32_t(_documentSize.height);
  paint->base.width = int32_t(W);
  paint->base.height = int32_t(H);
  // The offset is in zoomed points: times scale gives pixels, divided by the zoom gives document
  // units. Offset 300 at scale 2 and zoom 1.5 is 400. Pulled beyond the top or left edge, the
  // offset is negative and the clip starts at 0.
  int32_t x0 = std::max(0, int32_t(std::floor(o.x * s / z))), y0 = std::max(0, int32_t(std::floor(o.y * s / z)));
  paint->base.clipX = x0;
  paint->base.clipY = y0;
  // One unit is added because rounding the start down can leave the far edge short: 320 points at
  // scale 2 and zoom 1.5 are 426.7, so 427 + 1 = 428. The page's remaining width limits this and
  // makes it zero or less when the view is scrolled past the end.
  paint->base.clipWidth = int32_t(std::min<int64_t>(int64_t(std::ceil(bw * s / z)) + 1, int64_t(W) - x0));
  paint->base.clipHeight = int32_t(std::min<int64_t>(int64_t(std::ceil(bh * s / z)) + 1, int64_t(H) - y0));
  // The scale applies to the layers first and the offset after it, so the offset, already in
  // zoomed points, is not scaled again. A frame edge at 400 units is stored as 200 at scale 2, and
  // zoom 1.5 makes it 300 points.
  layer()->setSublayerTransform(sdk::CATransform3DScale(sdk::CATransform3DMakeTranslation(-o.x, -o.y, 0), z, z, 1));
}

// Unused records are appended after the used ones, so the next pass meets the layers most likely
// to match at the front of its pool.
void VarkView::endLayerPass() {
  for (size_t i = _oldHead; i < _oldLayers.size(); i++) {
    std::shared_ptr<VarkLayer>& record = _oldLayers[i];
    if (!record) continue;
    if (record->calayer->superlayer()) record->calayer->removeFromSuperlayer();
    // An idle record gives up its image here, so the pool does not keep images of parts of the
    // page that are no longer shown.
    record->calayer->setContents(nullptr);
    _layers.push_back(std::move(record));
  }
  _oldLayers.clear();
  _oldContents.clear();
  _oldHead = 0;
}

// Paints through a context made for this one call. Everything taken on the way, the context, the
// wrapper's reference and the paint surface, is given back at the end on both the page path and
// the white one.
void VarkView::renderInContext(sdk::CGContextRef c, const CGRect& r) {
  NvxPlatformOps* ops =
      _drawingContext && _drawingContext->graphicsContext() ? _drawingContext->graphicsContext()->platformOps : nullptr;
  NvxGraphicsContext* s = ops ? NvxCGContext_create(ops) : nullptr;
  // Nothing has been saved or scaled yet on this path, so the rectangle is filled in points.
  if (!s) {
    sdk::CGColorRef white = sdk::Color::whiteColor()->createCGColor();
    sdk::CGContextSetFillColorWithColor(c, white);
    sdk::CGColorRelease(white);
    sdk::CGContextFillRect(c, {{0, 0}, r.size});
    return;
  }
  sdk::CGContextSaveGState(c);
  // The page is painted in pixels.
  sdk::CGContextScaleCTM(c, 1 / _scale, 1 / _scale);
  // Read after the scaling, so the size comes out in pixels like everything painted below.
  CGRect clip = sdk::CGContextGetClipBoundingBox(c);
  s->width = int32_t(uint32_t(std::max<double>(clip.size.width, 0)));
  s->height = int32_t(uint32_t(std::max<double>(clip.size.height, 0)));
  NvxCGContext_attach(s, c);
  // The wrapper's reference is held until the painting is over, since the document, its page view
  // and the surface are used all that time.
  NvxObjectWrapper* wrapper = documentWrapper();
  auto* document = wrapper ? static_cast<NvxDocumentLite*>(NvxObjectWrapper_getObject(wrapper)) : nullptr;
  VarkPageView* pv = document ? NvxDocumentLite_getPageView(document) : nullptr;
  VarkRenderSource* surface = pv ? VarkPageView_acquirePaintSurface(pv) : nullptr;
  const uint32_t* areas = pv ? VarkPageView_getFoldOffsets(pv) : nullptr;
  const double bw = bounds().size.width;
  // The width of the bounds and the paint width are both divisors below, so a view without size or
  // zoom is painted white instead.
  if (surface && areas && bw > 0 && _paintWidth > 0) {
    // The width the part is painted at, and where the page's origin falls for the part's
    // origin to be the context's.
    const int32_t sw = int32_t(std::lround(r.size.width * _paintWidth / bw));
    sdk::ScrollView* sv = scrollView();
    const CGPoint o = sv ? sv->contentOffset() : CGPoint{0, 0};
    const double top = sv ? sv->contentInset().top : 0;
    NvxPaintParameters parameters{};
    parameters.noInteraction = 1;
    parameters.areaWords = areas;
    parameters.areaCount = VarkPageView_getFoldCount(pv);
    parameters.contentHeight = int32_t(NvxTileAreas_contentHeight(areas));
    parameters.unscaledTop = int32_t(NvxTileAreas_unscaledTop(areas));
    const int32_t x = int32_t(-(o.x * sw * _scale) / _paintWidth - r.origin.x);
    const int32_t y = int32_t(_scale * sw * (-o.y - top) / _paintWidth + top - r.origin.y);
    NvxContentLayout_paint(s, surface, &parameters, x, y, sw);
  } else {
    s->fillRect(s, 0, 0, uint32_t(s->width), uint32_t(s->height), kWhite);
  }
  // The surface goes back before the wrapper is released, while the page view it came from is
  // still held.
  if (surface) VarkPageView_releasePaintSurface(pv);
  if (wrapper) NvxObjectWrapper_release(wrapper);
  NvxCGContext_detach(s);
  s->release(s);
  sdk::CGContextRestoreGState(c);
}

// One paint: the document is held, a layer pass is opened, the page and then its highlights are
// recorded, and the pass is closed. Without a document the page is a single white fill, and the
// pass still runs so that the layers of the old page are removed.
void VarkView::layoutSubviews() {
  NvxObjectWrapper* wrapper = documentWrapper();
  if (wrapper) _didHaveDocument = true;
  auto* document = wrapper ? static_cast<NvxDocumentLite*>(NvxObjectWrapper_getObject(wrapper)) : nullptr;
  VarkPaintContext paint;
  beginLayerPass(&paint);
  const uint32_t W = uint32_t(_documentSize.width), H = uint32_t(_documentSize.height);
  // Cleared on each paint, so without a document or tiles the answer does not stay from an earlier
  // page.
  _paintLeftTilesMissing = false;
  if (document) {
    _NvxTilesContainer* tc = _drawingContext ? _drawingContext->tilesContainer() : nullptr;
    VarkPageView* pv = NvxDocumentLite_getPageView(document);
    if (tc && pv) {
      const uint32_t* areas = VarkPageView_getFoldOffsets(pv);
      // The begin and end calls enclose the tile painting; the highlights are recorded after it
      // and so lie above the page.
      NvxTilesContainer_beginPaint(tc);
      // The tiles are asked for at the paint width, but not below the view's width in pixels: a
      // view of 320 points at scale 2 asks for at least 640.
      NvxTilesContainer_paint(tc, &paint.base, pv, areas, uint32_t(VarkPageView_getFoldCount(pv)), 0, 0, int32_t(W),
                              int32_t(std::max<double>(_paintWidth, bounds().size.width * _scale)),
                              &_paintLeftTilesMissing);
      NvxTilesContainer_endPaint(tc);
    }
    // Only one of the two lists is painted, and link candidates come first.
    if (_linkCandidateAreas.size != 0)
      paintAreaList(&paint.base, &_linkCandidateAreas, kCandidateFill, kCandidateOutline);
    else if (_focusAreas.size != 0)
      paintAreaList(&paint.base, &_focusAreas, kFocusFill, kFocusOutline);
  } else {
    VarkPaintContext::fillRect(&paint.base, 0, 0, int32_t(W), int32_t(H), kWhite);
  }
  // Released after the highlights, whose painting asks the document for its size again.
  if (wrapper) NvxObjectWrapper_release(wrapper);
  endLayerPass();

  if (_needsAdditionalLayout) {
    // Reset before the new layout is queued, so that the next paint can ask for another one.
    _needsAdditionalLayout = false;
    std::weak_ptr<VarkView> weak = std::static_pointer_cast<VarkView>(shared_from_this());
    // Queued on the main queue instead of asked for directly, so the request comes after this
    // layout has finished. The weak reference lets the view go away in the meantime.
    sdk::DispatchQueue::main()->after(0, [weak] {
      if (auto view = weak.lock()) view->setNeedsLayout();
    });
  }
}

// Paints the groups of a list as outlined rectangles. They are in the units of the document's own
// width; when the page is laid out at another width, the program maps them once and the result is
// kept in scaledArea.
void VarkView::paintAreaList(NvxGraphicsContext* context, VarkAreaList* list, uint32_t fill, uint32_t outline) {
  NvxGraphicsState saved;
  context->getState(context, &saved);
  const uint32_t W = uint32_t(_documentSize.width);
  const int32_t* source = list->area;
  int32_t d = 0, dh = 0;
  // When there is no document the width stays 0, which differs from a page that has a width, so
  // the scaled rectangles are used.
  withDocument([&](NvxDocumentLite* document) { NvxDocumentLite_getDocumentSize(document, &d, &dh); });
  if (uint32_t(d) != W) {
    // The scaled copy is made again only for a new width; resizing the list sets the stored width
    // to 0 and so forces it too.
    if (list->scaledPaintWidth != W) {
      for (uint32_t i = 0; i < list->size;) {
        int32_t n = list->area[i];
        list->scaledArea[i++] = n;
        // The bound on the list's size stops a count that promises more rectangles than the list
        // holds.
        for (int32_t k = 0; k < n && i + 4 <= list->size; k++, i += 4) {
          int32_t x = list->area[i], y = list->area[i + 1], w = list->area[i + 2], h = list->area[i + 3];
          withDovraBrowser([&](dovra_ref_t* browser) {
            // Both edges are mapped and the size is their difference, so rectangles that touch
            // still touch after rounding. If edges 10 and 15 map to 15 and 23, the width is 8.
            int32_t sx = VMEntry::nativeui_api_NativeUIBrowser_getScaledX(x, y, int32_t(W), *browser);
            int32_t sy = VMEntry::nativeui_api_NativeUIBrowser_rescaleY(y, int32_t(W), *browser);
            list->scaledArea[i] = sx;
            list->scaledArea[i + 1] = sy;
            list->scaledArea[i + 2] =
                VMEntry::nativeui_api_NativeUIBrowser_getScaledX(x + w, y, int32_t(W), *browser) - sx;
            list->scaledArea[i + 3] = VMEntry::nativeui_api_NativeUIBrowser_rescaleY(y + h, int32_t(W), *browser) - sy;
          });
        }
        if (n <= 0) break;
      }
      list->scaledPaintWidth = W;
    }
    source = list->scaledArea;
  }
  for (uint32_t i = 0; i < list->size;) {
    int32_t n = source[i++];
    // A count of zero or one that reaches past the end stops the painting, so no rectangle is read
    // from outside the list. A list of 9 ints with count 2 just fits: 1 + 4 * 2 = 9.
    if (n <= 0 || i + 4 * uint32_t(n) > list->size) break;
    NvxGraphicsContext_fillRectsOutlined(context, 0, 0, source + i, n, fill, outline);
    i += 4 * uint32_t(n);
  }
  // Puts back what the outlined fills may have changed in the context, since the pass goes on
  // using it.
  context->setState(context, &saved);
}

// Fills one list at most: the focused link is asked for only when no candidates came, and the list
// not in use is freed. A program call that fails or gives no array counts as no highlight.
void VarkView::repaintOverlay() {
  _NvxVMInstance* instance = _pellix ? &_pellix->vm()->base : nullptr;
  dovra_t* vm = _pellix ? _pellix->dovra() : nullptr;
  dovra_ref_t rects = 0;
  if (!instance || !vm || !_dovraBrowser.ptr ||
      NvxVMEntry_getLinkCandidateRects(instance, _dovraBrowser.ptr, &rects) != 0 || !rects) {
    VarkAreaList_free(&_linkCandidateAreas);
  } else {
    // This array is copied unchanged: it already has the form of groups with their counts, unlike
    // the focused link's below.
    int32_t n = dovra_int_array_length(vm, rects);
    if (n > 0 && VarkAreaList_resize(&_linkCandidateAreas, uint32_t(n)))
      std::copy_n(dovra_int_array_data(vm, rects, 0), n, _linkCandidateAreas.area);
    else
      VarkAreaList_free(&_linkCandidateAreas);
  }
  if (_linkCandidateAreas.size == 0) {
    rects = 0;
    if (instance && vm && _dovraBrowser.ptr &&
        NvxVMEntry_getFocusedLinkRects(instance, _dovraBrowser.ptr, &rects) == 0 && rects) {
      int32_t n = dovra_int_array_length(vm, rects);
      // The focused link comes as bare rectangles, so one more int is reserved for the count in
      // front: 8 ints become a list of 9 that starts with 2. An empty array gives a single count
      // of 0, which paints nothing.
      if (n >= 0 && VarkAreaList_resize(&_focusAreas, uint32_t(n) + 1)) {
        _focusAreas.area[0] = n / 4;
        std::copy_n(dovra_int_array_data(vm, rects, 0), n, _focusAreas.area + 1);
      } else {
        VarkAreaList_free(&_focusAreas);
      }
    } else {
      VarkAreaList_free(&_focusAreas);
    }
  } else {
    // Candidates are highlighted in place of the focused link.
    VarkAreaList_free(&_focusAreas);
  }
  if (auto host = browserView()) host->setNeedsLayout();
}

// Makes a list of one group with one rectangle, 5 ints in all. It lasts until the next
// repaintOverlay, which replaces or frees it. An empty rectangle removes the highlight.
void VarkView::setFocusRect(const CGRect& rect) {
  if (rect.size.width > 0 && rect.size.height > 0 && VarkAreaList_resize(&_focusAreas, 5)) {
    _focusAreas.area[0] = 1;
    // Origins are rounded down and sizes up to whole units: x 10.6 with width 20.2 becomes 10 and
    // 21.
    _focusAreas.area[1] = int32_t(std::floor(rect.origin.x));
    _focusAreas.area[2] = int32_t(std::floor(rect.origin.y));
    _focusAreas.area[3] = int32_t(std::ceil(rect.size.width));
    _focusAreas.area[4] = int32_t(std::ceil(rect.size.height));
  } else {
    VarkAreaList_free(&_focusAreas);
  }
  if (auto host = browserView()) host->setNeedsLayout();
}
