#include "vesk/tiles/nvx_tile_paint.h"

#include <algorithm>

#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/context/nvx_region.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "vesk/tiles/nvx_tile_cache.h"
#include "vesk/tiles/nvx_tile_content.h"

namespace {

// How deep the bands are by which a shown set grows toward the viewport, and how far
// around the viewport the cover test looks.
constexpr int32_t kBand = 128;

// What a walk accepts; the marking ones set a shown flag of each piece they accept.
enum Predicate {
  kValid,              // not stale
  kValidMarkSettled,   // not stale, marked settled now
  kValidMarkIncoming,  // not stale, marked incoming now
  kKeepSettled,        // settled in the previous paint (marked settled now), or already settled now
  kKeepIncoming,       // incoming in the previous paint (marked incoming now), or already incoming now
  kStaleSettled,       // stale and settled now
  kStaleIncoming,      // stale and incoming now
  kValidSettled,       // not stale and settled now
  kSettled,            // settled now
  kSettledIncoming,    // settled and incoming now
  kIncoming,           // incoming now
};

bool Accept(NvxTileEntry& e, Predicate predicate) {
  switch (predicate) {
    case kValid: return !e.stale;
    case kValidMarkSettled:
      if (e.stale) return false;
      e.settledNow = 1;
      return true;
    case kValidMarkIncoming:
      if (e.stale) return false;
      e.incomingNow = 1;
      return true;
    case kKeepSettled:
      if (e.settledPrev) e.settledNow = 1;
      return e.settledNow;
    case kKeepIncoming:
      if (e.incomingPrev) e.incomingNow = 1;
      return e.incomingNow;
    case kStaleSettled: return e.stale && e.settledNow;
    case kStaleIncoming: return e.stale && e.incomingNow;
    case kValidSettled: return !e.stale && e.settledNow;
    case kSettled: return e.settledNow;
    case kSettledIncoming: return e.settledNow && e.incomingNow;
    case kIncoming: return e.incomingNow;
  }
  return false;
}

bool IsEmpty(const NvxTileRect& r) { return r.right <= r.left || r.bottom <= r.top; }

NvxTileRect Intersect(const NvxTileRect& a, const NvxTileRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A set of shown tiles: the rectangle lies in the layer at `zoom` for layout width
// `layoutWidth`. zoom 0: no set.
struct TileSet {
  uint32_t layoutWidth;
  uint32_t zoom;
  NvxTileRect rect;
};

struct Painter {
  NvxTileCache* cache;
  NvxGraphicsContext* target;
  void* layer;
  int32_t originX, originY;
  const uint32_t* words;
  uint32_t count;
  uint32_t layoutWidth, contentHeight, unscaledTop;
  NvxRegion* region;  // the work region of every walk
};

void SetRegion(NvxRegion* region, const NvxTileRect& r) {
  NvxRegion_intersectRect(region, 0, 0, 0, 0);
  if (!IsEmpty(r)) NvxRegion_addBox(region, r.left, r.top, r.right, r.bottom);
}

bool RegionEmpty(const NvxRegion* region) { return region->count == 0; }

NvxTileRect MapRect(const Painter& p, const NvxTileRect& r, uint32_t zoom0, uint32_t layoutWidth0, uint32_t zoom1,
                    uint32_t layoutWidth1) {
  if (zoom0 == zoom1 && layoutWidth0 == layoutWidth1) return r;
  return NvxTileCache_mapRect(r, zoom0, layoutWidth0, zoom1, layoutWidth1, p.contentHeight, p.unscaledTop);
}

// The index of the first break after `index`, or the list's length.
uint32_t NextBreak(const Painter& p, uint32_t index) {
  for (uint32_t i = index + 1; i < p.count; i++) {
    if (p.words[i] & NVX_TILE_AREA_BREAK) return i;
  }
  return p.count;
}

// Whether the piece can be shown as part of a set of that layout width and zoom; its
// rectangle at the set's zoom in *rect.
bool Qualifies(const Painter& p, const NvxTileEntry& e, uint32_t layoutWidth, uint32_t zoom, NvxTileRect* rect) {
  if (e.layer != p.layer || e.height == 0 || e.layoutWidth != layoutWidth) return false;
  if (!e.unscaled && e.renderedWidth != zoom) return false;
  return NvxTileCache_entryRect(p.cache, &e, p.words, p.count, p.unscaledTop, rect);
}

// One drawn piece (or run of merged pieces) of a list's surface.
struct PieceDraw {
  const Painter* painter;
  NvxImage* image;
  NvxTileRect source;  // in the layer at the rendered zoom
  NvxTileRect target;  // the same at the requested zoom
  int32_t surfaceTop, surfaceBottom;
  bool direct;
  float back;    // requested zoom to rendered zoom
  int32_t copy;  // tiles are opaque: settled ones replace what is under them
};

float BackX(const PieceDraw& d, int32_t v) { return float(v) * d.back; }
float BackY(const PieceDraw& d, int32_t v) {
  float t = float(d.painter->unscaledTop);
  return v <= int32_t(d.painter->unscaledTop) ? float(v) : t + (float(v) - t) * d.back;
}

// Draws the part of a work-region rectangle that the piece covers.
void DrawPieceRect(void* data, int32_t x, int32_t y, int32_t width, int32_t height) {
  const PieceDraw& d = *static_cast<const PieceDraw*>(data);
  NvxTileRect r = Intersect({x, y, x + width, y + height}, d.target);
  if (IsEmpty(r)) return;
  const Painter& p = *d.painter;
  NvxGraphicsContext* target = p.target;
  if (d.direct) {
    target->drawImagePart(target, d.image, r.left - d.source.left, r.top - d.source.top + d.surfaceTop,
                          r.right - r.left, r.bottom - r.top, r.left + p.originX, r.top + p.originY, d.copy);
    return;
  }
  // Mapped back to the rendered zoom, and kept inside the piece's own rows and column so
  // that rounding never samples a neighbouring piece of the surface.
  float columnWidth = float(d.source.right - d.source.left);
  float top = float(d.surfaceTop), bottom = float(d.surfaceBottom);
  float sl = std::clamp(BackX(d, r.left) - float(d.source.left), 0.0f, columnWidth);
  float sr = std::clamp(BackX(d, r.right) - float(d.source.left), 0.0f, columnWidth);
  float st = std::clamp(BackY(d, r.top) - float(d.source.top) + top, top, bottom);
  float sb = std::clamp(BackY(d, r.bottom) - float(d.source.top) + top, top, bottom);
  target->drawImageScaledF(target, d.image, sl, st, sr, sb, float(r.left + p.originX), float(r.top + p.originY),
                           float(r.right + p.originX), float(r.bottom + p.originY), d.copy, NVX_SCALE_BILINEAR);
}

// The piece walk. Pieces of the layer shown in a set of (layoutWidth, zoom) that touch the
// work region are offered to the predicate. With a walk zoom (and its layout width) the
// rectangles are taken there and each accepted one is taken out of the work region, so
// that what remains is what the accepted pieces leave uncovered; with draw set, the
// accepted pieces are drawn into the work region's rectangles first, followed pieces of
// the same column merged into one draw. Without a walk zoom the walk only tests and
// marks. True when any piece was accepted.
bool Walk(const Painter& p, uint32_t layoutWidth, uint32_t zoom, uint32_t walkZoom, uint32_t walkLayoutWidth,
          Predicate predicate, bool draw) {
  if (zoom == 0) return false;
  bool any = false;
  for (NvxTileList* list = p.cache->lists; list; list = list->next) {
    int32_t surfaceTop = 0;
    uint32_t i = 0;
    while (i < list->count) {
      NvxTileEntry& e = list->entries[i];
      int32_t top = surfaceTop;
      surfaceTop += int32_t(e.height);
      i++;
      NvxTileRect rect;
      if (!Qualifies(p, e, layoutWidth, zoom, &rect)) continue;
      NvxTileRect at = rect;
      if (walkZoom && !e.unscaled) at = MapRect(p, rect, zoom, layoutWidth, walkZoom, walkLayoutWidth);
      if (!NvxRegion_intersectsRect(p.region, at.left, at.top, at.right - at.left, at.bottom - at.top)) continue;
      if (!Accept(e, predicate)) continue;
      any = true;
      if (draw && walkZoom) {
        // Pieces that continue this one in the same column: the next break, no offset.
        const NvxTileEntry* last = &e;
        while (i < list->count) {
          NvxTileEntry& n = list->entries[i];
          NvxTileRect nextRect;
          if (n.layer != e.layer || n.x != e.x || n.unscaled != e.unscaled || n.layoutWidth != e.layoutWidth ||
              n.renderedWidth != e.renderedWidth || n.offset != 0 || n.breakIndex != NextBreak(p, last->breakIndex) ||
              !Qualifies(p, n, layoutWidth, zoom, &nextRect) || !Accept(n, predicate)) {
            break;
          }
          rect.bottom = std::max(rect.bottom, nextRect.bottom);
          surfaceTop += int32_t(n.height);
          last = &n;
          i++;
        }
        at = e.unscaled ? rect : MapRect(p, rect, zoom, layoutWidth, walkZoom, walkLayoutWidth);
        if (list->surface) {
          PieceDraw d;
          d.painter = &p;
          d.image = list->surface;
          d.source = rect;
          d.target = at;
          d.surfaceTop = top;
          d.surfaceBottom = surfaceTop;
          d.direct = e.unscaled || (e.renderedWidth == walkZoom && e.layoutWidth == walkLayoutWidth);
          d.back = float(e.renderedWidth) * float(walkLayoutWidth) / (float(e.layoutWidth) * float(walkZoom));
          // Fading pieces are blended over the settled ones.
          d.copy = predicate == kIncoming ? 0 : 1;
          NvxRegion_forEachRect(p.region, DrawPieceRect, &d);
        }
      }
      if (walkZoom) NvxRegion_subtractRect(p.region, at.left, at.top, at.right - at.left, at.bottom - at.top);
    }
  }
  return any;
}

// Whether valid pieces at the set's zoom cover the rectangle wholly.
bool Covered(const Painter& p, const TileSet& set, const NvxTileRect& r) {
  SetRegion(p.region, r);
  Walk(p, set.layoutWidth, set.zoom, set.zoom, set.layoutWidth, kValid, false);
  return RegionEmpty(p.region);
}

// Grows the set toward the viewport rectangle, band by band, over valid pieces only,
// marking them with `mark`.
void Extend(const Painter& p, TileSet* set, const NvxTileRect& viewport, Predicate mark) {
  NvxTileRect& s = set->rect;
  if (IsEmpty(s)) return;
  auto take = [&](const NvxTileRect& band) {
    if (IsEmpty(band) || !Covered(p, *set, band)) return false;
    SetRegion(p.region, band);
    Walk(p, set->layoutWidth, set->zoom, set->zoom, set->layoutWidth, mark, false);
    return true;
  };
  while (s.top > viewport.top && take({s.left, std::max(viewport.top, s.top - kBand), s.right, s.top})) {
    s.top = std::max(viewport.top, s.top - kBand);
  }
  while (s.bottom < viewport.bottom && take({s.left, s.bottom, s.right, std::min(viewport.bottom, s.bottom + kBand)})) {
    s.bottom = std::min(viewport.bottom, s.bottom + kBand);
  }
  while (s.left > viewport.left && take({std::max(viewport.left, s.left - kBand), s.top, s.left, s.bottom})) {
    s.left = std::max(viewport.left, s.left - kBand);
  }
  while (s.right < viewport.right && take({s.right, s.top, std::min(viewport.right, s.right + kBand), s.bottom})) {
    s.right = std::min(viewport.right, s.right + kBand);
  }
}

// Whether any piece the set shows (by the predicate) is stale.
bool AnyStale(const Painter& p, const TileSet& set, Predicate predicate) {
  SetRegion(p.region, set.rect);
  return Walk(p, set.layoutWidth, set.zoom, 0, 0, predicate, false);
}

// The vertical position of a break at a zoom; false when the index is no break.
bool BreakY(const Painter& p, uint32_t index, uint32_t zoom, uint32_t layoutWidth, int64_t* y) {
  if (index >= p.count || !(p.words[index] & NVX_TILE_AREA_BREAK)) return false;
  *y = NvxTileCache_mapY(p.words[index] & NVX_TILE_AREA_POSITION, zoom, layoutWidth, p.unscaledTop);
  return true;
}

bool FromDescriptor(const Painter& p, const NvxTileSetDescriptor& d, TileSet* out) {
  if (d.zoomWidth == 0) return false;
  int64_t top, bottom;
  if (!BreakY(p, d.firstBreak, d.zoomWidth, d.layoutWidth, &top) ||
      !BreakY(p, d.lastBreak, d.zoomWidth, d.layoutWidth, &bottom)) {
    return false;
  }
  top += d.firstOffset;
  bottom += d.lastOffset;
  out->layoutWidth = d.layoutWidth;
  out->zoom = d.zoomWidth;
  out->rect = {d.left, int32_t(std::min<int64_t>(top, INT32_MAX)), d.right,
               int32_t(std::min<int64_t>(bottom, INT32_MAX))};
  return true;
}

// The last break at or above the position, and how far below it the position lies.
void BreakAbove(const Painter& p, int32_t y, uint32_t zoom, uint32_t layoutWidth, uint32_t* index, uint32_t* offset) {
  bool found = false;
  int64_t at = 0;
  for (uint32_t i = 0; i < p.count; i++) {
    int64_t breakY;
    if (!BreakY(p, i, zoom, layoutWidth, &breakY)) continue;
    if (found && breakY > y) break;
    // Above every break the first one stands in, with the position clamped to it.
    *index = i;
    at = breakY;
    found = true;
  }
  if (!found) {
    *index = 0;
    *offset = 0;
    return;
  }
  *offset = uint32_t(std::max<int64_t>(0, y - at));
}

NvxTileSetDescriptor ToDescriptor(const Painter& p, const TileSet& set) {
  NvxTileSetDescriptor d = {};
  if (set.zoom == 0 || IsEmpty(set.rect)) return d;
  d.layoutWidth = set.layoutWidth;
  d.zoomWidth = set.zoom;
  BreakAbove(p, set.rect.top, set.zoom, set.layoutWidth, &d.firstBreak, &d.firstOffset);
  BreakAbove(p, set.rect.bottom, set.zoom, set.layoutWidth, &d.lastBreak, &d.lastOffset);
  d.left = set.rect.left;
  d.right = set.rect.right;
  return d;
}

// The zoom of the first piece of the layer that was shown; a scaled piece wins over
// unscaled ones. 0 when none was shown.
uint32_t ShownZoom(const Painter& p) {
  uint32_t unscaledZoom = 0;
  for (NvxTileList* list = p.cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      const NvxTileEntry& e = list->entries[i];
      if (e.layer != p.layer || !(e.settledNow || e.settledPrev)) continue;
      if (!e.unscaled) return e.renderedWidth;
      if (!unscaledZoom) unscaledZoom = e.renderedWidth;
    }
  }
  return unscaledZoom;
}

// Chooses the settled and incoming sets of a layer that has the cache's only slot.
void ChooseSets(const Painter& p, uint32_t slotIndex, const NvxTileRect& viewport, uint32_t tileZoom, TileSet* s,
                TileSet* in) {
  NvxTileCache* cache = p.cache;
  NvxTileLayer& slot = cache->layers[slotIndex];
  slot.painted = 1;
  // A fade commit needs the break positions this paint uses.
  NvxTileCache_setLayerAreas(cache, slotIndex, p.words, p.count, p.unscaledTop);
  bool hasS = FromDescriptor(p, slot.settled, s);
  bool hasI = FromDescriptor(p, slot.incoming, in);
  if (hasS && s->zoom == tileZoom) s->rect = Intersect(s->rect, viewport);
  if (hasI && in->zoom == tileZoom) in->rect = Intersect(in->rect, viewport);
  if (slot.incoming.zoomWidth == 0) {
    cache->fadeRunning = 0;
    cache->fadeAlpha = 1;
  }
  // Whether valid pieces at the tile zoom leave part of the viewport uncovered (the
  // neighbourhood is walked so that pieces just outside count too).
  NvxTileRect around = {std::max(0, viewport.left - kBand), std::max(0, viewport.top - kBand), viewport.right + kBand,
                        viewport.bottom + kBand};
  SetRegion(p.region, around);
  Walk(p, p.layoutWidth, tileZoom, tileZoom, p.layoutWidth, kValid, false);
  bool uncovered = NvxRegion_intersectsRect(p.region, viewport.left, viewport.top, viewport.right - viewport.left,
                                            viewport.bottom - viewport.top);

  if (hasS) {
    SetRegion(p.region, s->rect);
    if (!Walk(p, s->layoutWidth, s->zoom, s->zoom, s->layoutWidth, kKeepSettled, false)) {
      hasS = false;
    } else if (s->zoom == tileZoom && !AnyStale(p, *s, kStaleSettled)) {
      Extend(p, s, viewport, kValidMarkSettled);
    }
  }
  if (hasI) {
    SetRegion(p.region, in->rect);
    if (!Walk(p, in->layoutWidth, in->zoom, in->zoom, in->layoutWidth, kKeepIncoming, false)) {
      hasI = false;
    } else if (in->zoom == tileZoom && !AnyStale(p, *in, kStaleIncoming)) {
      Extend(p, in, viewport, kValidMarkIncoming);
    }
  }
  if (!hasI && !uncovered && !cache->fadeRunning && tileZoom && !IsEmpty(viewport)) {
    // What the valid settled pieces at the tile zoom leave of the viewport is newer
    // content that can be shown.
    SetRegion(p.region, viewport);
    Walk(p, p.layoutWidth, tileZoom, tileZoom, p.layoutWidth, kValidSettled, false);
    if (!RegionEmpty(p.region)) {
      TileSet fresh = {p.layoutWidth, tileZoom, viewport};
      SetRegion(p.region, viewport);
      if (slot.reset || !cache->fadeEnabled) {
        *s = fresh;
        hasS = true;
        Walk(p, p.layoutWidth, tileZoom, tileZoom, p.layoutWidth, kValidMarkSettled, false);
      } else {
        *in = fresh;
        hasI = true;
        Walk(p, p.layoutWidth, tileZoom, tileZoom, p.layoutWidth, kValidMarkIncoming, false);
        cache->fadeRunning = 1;
        cache->fadeStart = cache->tickCount();
      }
    }
  }
  if (!hasS) *s = {};
  if (!hasI) *in = {};
  slot.viewport = ToDescriptor(p, {p.layoutWidth, tileZoom, viewport});
  slot.incoming = ToDescriptor(p, *in);
  slot.settled = ToDescriptor(p, *s);
  slot.reset = 0;
}

// The part of the visible rectangle that the page itself must fill: when the settled set
// spans the visible rectangle one way and reaches one of its ends the other way, only the
// strip it leaves there and any hole its pieces leave inside it; otherwise everything.
NvxTileRect FrontArea(const Painter& p, const TileSet& s, const NvxTileRect& shown, const NvxTileRect& visible,
                      uint32_t displayZoom) {
  if (s.zoom == 0 || IsEmpty(shown)) return visible;
  bool spansX = shown.left <= visible.left && shown.right >= visible.right;
  bool spansY = shown.top <= visible.top && shown.bottom >= visible.bottom;
  NvxTileRect strip;
  if (spansX && shown.top <= visible.top) {
    strip = {visible.left, shown.bottom, visible.right, visible.bottom};
  } else if (spansX && shown.bottom >= visible.bottom) {
    strip = {visible.left, visible.top, visible.right, shown.top};
  } else if (spansY && shown.left <= visible.left) {
    strip = {shown.right, visible.top, visible.right, visible.bottom};
  } else if (spansY && shown.right >= visible.right) {
    strip = {visible.left, visible.top, shown.left, visible.bottom};
  } else {
    return visible;
  }
  SetRegion(p.region, shown);
  Walk(p, s.layoutWidth, s.zoom, displayZoom, p.layoutWidth, kSettled, false);
  int32_t hx = 0, hy = 0, hw = 0, hh = 0;
  NvxRegion_getBounds(p.region, &hx, &hy, &hw, &hh);
  if (hw <= 0 || hh <= 0) return strip;
  NvxTileRect holes = {hx, hy, hx + hw, hy + hh};
  if (IsEmpty(strip)) return holes;
  return {std::min(strip.left, holes.left), std::min(strip.top, holes.top), std::max(strip.right, holes.right),
          std::max(strip.bottom, holes.bottom)};
}

void ClipTo(const Painter& p, const NvxTileRect& r) {
  p.target->clipTo(p.target, r.left + p.originX, r.top + p.originY, r.right - r.left, r.bottom - r.top);
}

// Paints the layer straight from its front or back surface within the target's clip.
// Without a front surface the clip is filled white; without a back surface nothing is
// painted.
void PaintSurface(const Painter& p, int32_t which, uint32_t displayZoom) {
  NvxTileCache* cache = p.cache;
  void* surface = cache->acquireSurface ? cache->acquireSurface(p.layer, which) : nullptr;
  if (!surface) {
    NvxGraphicsContext* t = p.target;
    if (which == NVX_TILE_FRONT_SURFACE) t->fillRect(t, t->clipX, t->clipY, t->clipWidth, t->clipHeight, 0xFFFFFFFF);
    return;
  }
  NvxTileContent_paint(
      p.target, surface, which == NVX_TILE_FRONT_SURFACE ? NVX_TILE_CONTENT_FRONT : NVX_TILE_CONTENT_OVERLAY, p.words,
      p.count, p.contentHeight, p.unscaledTop, cache->overlayColour, p.originX, p.originY, int32_t(displayZoom));
  if (cache->releaseSurface) cache->releaseSurface(p.layer, which);
}

}  // namespace

bool NvxTileCache_paintLayer(NvxTileCache* cache, NvxGraphicsContext* target, void* layer, int32_t x, int32_t y,
                             const NvxTileViewport* viewport, uint32_t layoutWidth, uint32_t contentHeight,
                             uint32_t unscaledTop, uint32_t displayZoom, uint32_t tileZoom, const uint32_t* areaWords,
                             uint32_t areaCount, bool* frontPainted) {
  cache->paintActive = 1;
  if (frontPainted) *frontPainted = false;
  Painter p = {cache,       target,           layer, x, y, areaWords, areaCount, layoutWidth, contentHeight,
               unscaledTop, cache->regions[0]};
  int64_t shownHeight = NvxTileCache_mapY(contentHeight, displayZoom, layoutWidth, unscaledTop);
  int64_t clipLeft = int64_t(target->clipX) - x, clipTop = int64_t(target->clipY) - y;
  NvxTileRect visible = {
      int32_t(std::clamp<int64_t>(clipLeft, 0, displayZoom)),
      int32_t(std::clamp<int64_t>(clipTop, 0, shownHeight)),
      int32_t(std::clamp<int64_t>(clipLeft + target->clipWidth, 0, displayZoom)),
      int32_t(std::clamp<int64_t>(clipTop + target->clipHeight, 0, shownHeight)),
  };
  if (layoutWidth == 0 || contentHeight == 0 || IsEmpty(visible)) {
    NvxMutex_unlock(cache->mutex);
    target->fillRect(target, target->clipX, target->clipY, target->clipWidth, target->clipHeight, 0xFFFFFFFF);
    return false;
  }

  NvxTileRect viewportRect = {};
  if (viewport && viewport->zoomWidth > 0) {
    viewportRect = NvxTileCache_mapRect(
        {viewport->x, viewport->y, viewport->x + viewport->width, viewport->y + viewport->height},
        uint32_t(viewport->zoomWidth), layoutWidth, tileZoom, layoutWidth, contentHeight, unscaledTop);
  }
  TileSet s = {}, in = {};
  int32_t slotIndex = NvxTileCache_findLayer(cache, layer);
  if (slotIndex >= 0 && cache->layerCount <= 1) {
    ChooseSets(p, uint32_t(slotIndex), viewportRect, tileZoom, &s, &in);
  } else if (slotIndex >= 0) {
    cache->layers[slotIndex].painted = 1;
    s = {layoutWidth, tileZoom, viewportRect};
    SetRegion(p.region, viewportRect);
    Walk(p, layoutWidth, tileZoom, tileZoom, layoutWidth, kValidMarkSettled, false);
  } else {
    NvxTileRect wanted = MapRect(p, visible, displayZoom, layoutWidth, tileZoom, layoutWidth);
    if (tileZoom && !IsEmpty(wanted) && Covered(p, {layoutWidth, tileZoom, wanted}, wanted)) {
      s = {layoutWidth, tileZoom, wanted};
      SetRegion(p.region, wanted);
      Walk(p, layoutWidth, tileZoom, tileZoom, layoutWidth, kValidMarkSettled, false);
    } else if (uint32_t shownZoom = ShownZoom(p)) {
      s = {layoutWidth, shownZoom, MapRect(p, visible, displayZoom, layoutWidth, shownZoom, layoutWidth)};
      SetRegion(p.region, s.rect);
      Walk(p, layoutWidth, shownZoom, shownZoom, layoutWidth, kKeepSettled, false);
    }
  }

  NvxGraphicsState outer;
  target->getState(target, &outer);
  ClipTo(p, visible);
  NvxGraphicsState inner;
  target->getState(target, &inner);
  NvxTileRect shownS = {}, shownI = {};
  if (s.zoom) shownS = Intersect(MapRect(p, s.rect, s.zoom, s.layoutWidth, displayZoom, layoutWidth), visible);
  if (in.zoom) shownI = Intersect(MapRect(p, in.rect, in.zoom, in.layoutWidth, displayZoom, layoutWidth), visible);

  NvxTileRect front = FrontArea(p, s, shownS, visible, displayZoom);
  if (frontPainted) {
    // Only the viewport counts: its tiles are the ones the worker renders (the target's
    // clip may reach a little beyond it).
    NvxTileRect wanted = visible;
    if (viewport && viewport->zoomWidth > 0 && tileZoom)
      wanted = Intersect(visible, MapRect(p, viewportRect, tileZoom, layoutWidth, displayZoom, layoutWidth));
    *frontPainted = !IsEmpty(Intersect(front, wanted));
  }
  if (!IsEmpty(front)) {
    ClipTo(p, front);
    PaintSurface(p, NVX_TILE_FRONT_SURFACE, displayZoom);
    target->setState(target, &inner);
  }
  if (s.zoom && !IsEmpty(shownS)) {
    ClipTo(p, shownS);
    SetRegion(p.region, shownS);
    Walk(p, s.layoutWidth, s.zoom, displayZoom, layoutWidth, kSettled, true);
    target->setState(target, &inner);
  }
  if (in.zoom && !IsEmpty(shownI)) {
    ClipTo(p, shownI);
    target->modulateColor(target, (uint32_t(cache->fadeAlpha) << 24) | 0xFFFFFF);
    SetRegion(p.region, shownI);
    // Pieces in both sets are already there at full strength.
    if (s.zoom == in.zoom) Walk(p, in.layoutWidth, in.zoom, displayZoom, layoutWidth, kSettledIncoming, false);
    Walk(p, in.layoutWidth, in.zoom, displayZoom, layoutWidth, kIncoming, true);
    target->setState(target, &inner);
  }
  target->setState(target, &outer);
  NvxMutex_unlock(cache->mutex);

  target->getState(target, &outer);
  ClipTo(p, visible);
  PaintSurface(p, NVX_TILE_BACK_SURFACE, displayZoom);
  target->setState(target, &outer);
  return in.zoom != 0;
}
