// Text on a drawing-context object (a canvas, nvx_canvas.h): the drawText, measureText
// and fontMetrics slots that drawing contexts fill with these functions. Each request
// wraps the font in a scaled-font record at the canvas's scale (numerator the 16.16
// scale, denominator 0x10000) with a mode: at scale 1.0, forced tiny text when bit 0 of
// the painter's flag0 is set, else tiny text allowed; at another scale, the property
// object's text-size policy (its slot 12 with numerator and denominator) decides: an
// answer of 1 allows tiny text, any other forces it. The policy's answers are cached per
// scale and flags in a map attached to the canvas under key 2; a canvas without a
// property object answers 1.
//
// One thread at a time per canvas, as the canvas itself.
#pragma once

#include <cstdint>

#include "runtime/graphics/canvas/nvx_rect.h"

// The attached-value key of the text-size policy cache.
constexpr uint32_t NVX_CANVAS_TEXT_POLICY_KEY = 2;

// Slot 27 (NvxCanvasDrawText): draws with value 0 as the text colour and the highlight
// iterator; length -1 means up to the NUL. At a scale other than 1.0 the property object
// is the record's font factory. The record's status.
int NvxCanvasText_draw(void* canvas, void* paint, void* font, int32_t flags, const char* text, int32_t length,
                       const NvxRect* box, void* highlights);
// Slot 28 (NvxCanvasMeasureText): the record measures; at a scale other than 1.0 the
// width is multiplied back by the scale.
int NvxCanvasText_measure(void* canvas, void* paint, void* font, int32_t flags, const char* text, int32_t length,
                          int32_t widthLimit, int32_t* fittingBytes, int32_t* width);
// Slot 29: the record's metrics; at a scale other than 1.0 they are multiplied by the
// scale when the record's effective font is not the base font.
int NvxCanvasText_fontMetrics(void* canvas, void* font, int32_t* ascent, int32_t* descent, int32_t* lineHeight);
