// VarkElementAtlas: the picture of the form controls that the render sources draw, one per
// process, kept in the runtime's global record. It is decoded from the bundle's
// "elements.png" (vark_element_atlas_format.h) through a drawing context and cut into
// four strips, each the full width and 10 rows high.
//
// Made and destroyed on the main thread by the drawing-context host; the strips are read
// by the painter on the tile thread while the atlas lives.
#pragma once

#include <cstdint>

struct NvxGraphicsContext;
struct NvxImage;

struct VarkElementAtlas {
  NvxImage* image;      // the whole picture
  NvxImage* strips[4];  // first kind unchecked, checked; second kind unchecked, checked
};

// Decodes the atlas file through the drawing context (an object of the runtime's canvas
// classes) into *out, recording boot stage 13 with the decode status and again when the
// atlas is complete. 0; 4 without out or drawing context; 1 for a picture of fewer than
// 30 rows; the file's or the decoder's status when it cannot be read or decoded; 2 when
// a strip cannot be cut. On failure nothing is left and *out is null.
int VarkElementAtlas_create(VarkElementAtlas** out, void* drawingContext);
// The same from the bytes of a picture, without boot stages.
int VarkElementAtlas_createFromBytes(VarkElementAtlas** out, void* drawingContext, const uint8_t* bytes,
                                     int32_t length);
// Null is allowed.
void VarkElementAtlas_destroy(VarkElementAtlas* atlas);
// The process's atlas (the global record's); null when none is loaded.
VarkElementAtlas* VarkElementAtlas_get(void);
// The strip of the first control kind (check box), borrowed; null without an atlas.
NvxImage* VarkElementAtlas_getFirstKind(int checked);
// The strip of the second control kind (radio button), borrowed; null without an atlas.
NvxImage* VarkElementAtlas_getSecondKind(int checked);

// Draw a control of the first or second kind from the process's atlas, stretched into the
// rectangle of the painter's context; nothing without an atlas. The render sources' control
// slots (vark_render_source.h).
void VarkElementAtlas_drawFirstKind(NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height,
                                    bool checked);
void VarkElementAtlas_drawSecondKind(NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height,
                                     bool checked);
