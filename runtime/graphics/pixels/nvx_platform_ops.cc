/*
 * Gives every slot of a platform table a function that can be called with no platform behind it,
 * so callers need no null test on a slot. The defaults keep no state and report 0, null or false
 * where they return a value. NvxGraphicsPlatform_setDefaults assigns the whole table, so it has to
 * run before real functions are installed; a later call would replace them.
 */
#include "runtime/graphics/pixels/nvx_platform_ops.h"

#include <initializer_list>

namespace {

void DefaultFontMetrics(NvxGraphicsContext*, NvxFont*, int32_t* ascent, int32_t* descent, int32_t* height,
                        int32_t* lineHeight) {
  for (int32_t* out : {ascent, descent, height, lineHeight}) {
    if (out) *out = 0;
  }
}
// Unlike DefaultFontMetrics this writes no output, so a caller must initialise its variables
// first.
void DefaultFontMetricsScaled(NvxGraphicsContext*, NvxFont*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t) {
}
int32_t DefaultStringWidth(NvxGraphicsContext*, NvxFont*, const char*, int32_t, int32_t) { return 0; }
int32_t DefaultStringWidthScaled(NvxGraphicsContext*, NvxFont*, const char*, int32_t, int32_t, int32_t, int32_t) {
  return 0;
}
void DefaultDrawText(NvxGraphicsContext*, const char*, int32_t, int32_t, int32_t, int32_t, NvxFont*, uint32_t) {}
void DefaultDrawTextDirected(NvxGraphicsContext*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, NvxFont*,
                             uint32_t) {}
void DefaultDrawTextScaled(NvxGraphicsContext*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           NvxFont*, uint32_t) {}
NvxImage* DefaultDecodeImage(NvxGraphicsContext*, const uint8_t*, int32_t, int32_t, int32_t*) { return nullptr; }
NvxInflater* DefaultInflateCreate(const void*, int32_t) { return nullptr; }
void DefaultInflateDestroy(NvxInflater*) {}
// The length keeps the requested count, so the result must be tested before the length is used.
bool DefaultInflateStep(NvxInflater*, void*, int32_t*) { return false; }
bool DefaultSupportsScript() { return false; }

}  // namespace

NvxPlatformOps* NvxGraphicsPlatform_setDefaults(NvxPlatformOps* table) {
  // A null table is handed back as null with nothing written.
  if (!table) return nullptr;
  table->fontMetrics = DefaultFontMetrics;
  table->fontMetricsScaled = DefaultFontMetricsScaled;
  table->stringWidth = DefaultStringWidth;
  table->stringWidthScaled = DefaultStringWidthScaled;
  table->drawText = DefaultDrawText;
  table->drawTextDirected = DefaultDrawTextDirected;
  table->drawTextScaled = DefaultDrawTextScaled;
  table->decodeImage = DefaultDecodeImage;
  table->inflateCreate = DefaultInflateCreate;
  table->inflateDestroy = DefaultInflateDestroy;
  table->inflateStep = DefaultInflateStep;
  table->supportsHebrew = DefaultSupportsScript;
  table->supportsArabic = DefaultSupportsScript;
  return table;
}
