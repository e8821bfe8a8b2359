#include "vesk/view/vark_element_atlas.h"

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/imaging/nvx_image_decoder.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/io/nvx_file.h"
#include "vesk/view/vark_element_atlas_format.h"

namespace {

// The boot stage that records the atlas's decoding and completion.
constexpr int kBootStage = 13;
// Far beyond a picture of a few controls; a larger file is not the atlas.
constexpr int32_t kMaxFileBytes = 1 << 20;

// The decoded picture as an image with one reference, or null with a status.
NvxImage* Decode(void* drawingContext, const uint8_t* bytes, int32_t length, int* status) {
  void* object = nullptr;
  *status = NvxDrawingContext_decodeImage(drawingContext, NVX_DECODE_PREFERRED_TYPE, bytes, length, &object);
  if (*status != NVX_OK) return nullptr;
  void* image = nullptr;
  *status = NvxBitmapInterface_query(object, NVX_INTERFACE_NVX_IMAGE, &image);
  if (*status == NVX_OK && !image) *status = NVX_FAILED;
  // The query hands out a reference of its own; the object goes with ours.
  NvxBitmapInterface_release(object);
  return *status == NVX_OK ? static_cast<NvxImage*>(image) : nullptr;
}

// Cuts the strips. A strip that reaches past the bottom of a picture of 30 to 39 rows
// takes the rows there are: the painter stretches every strip to its control anyway.
int Cut(VarkElementAtlas* atlas) {
  NvxImage* image = atlas->image;
  for (int32_t i = 0; i < VARK_ATLAS_STRIP_COUNT; i++) {
    int32_t top = VarkAtlas_stripTop(i);
    int32_t rows = image->height - top < VARK_ATLAS_STRIP_HEIGHT ? image->height - top : VARK_ATLAS_STRIP_HEIGHT;
    atlas->strips[i] = image->subImage(image, 0, top, image->width, rows, image->width, rows, 0, 0, 0, 0, 1, true);
    if (!atlas->strips[i]) return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int Build(VarkElementAtlas** out, void* drawingContext, const uint8_t* bytes, int32_t length, bool recordStages) {
  int status = NVX_OK;
  NvxImage* image = Decode(drawingContext, bytes, length, &status);
  if (recordStages) NvxBootStage_record(kBootStage, status);
  if (!image) return status;
  if (image->height < VARK_ATLAS_MIN_HEIGHT) {
    NvxImage_release(image);
    return NVX_FAILED;
  }
  auto* atlas = static_cast<VarkElementAtlas*>(NvxMemory_calloc(1, sizeof(VarkElementAtlas)));
  if (!atlas) {
    NvxImage_release(image);
    return NVX_NO_MEMORY;
  }
  atlas->image = image;
  status = Cut(atlas);
  if (status != NVX_OK) {
    VarkElementAtlas_destroy(atlas);
    return status;
  }
  if (recordStages) NvxBootStage_record(kBootStage, NVX_OK);
  *out = atlas;
  return NVX_OK;
}

NvxImage* Strip(int32_t kind, int checked) {
  VarkElementAtlas* atlas = VarkElementAtlas_get();
  return atlas ? atlas->strips[VarkAtlas_strip(kind, checked != 0)] : nullptr;
}

// Bilinear: the strips are small and drawn at a control's size.
constexpr int32_t kStretchMode = 2;

void Draw(NvxImage* strip, NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!strip || !painter || strip->width <= 0 || strip->height <= 0) return;
  painter->drawImageStretched(painter, strip, x, y, width, height, 0, kStretchMode);
}

}  // namespace

int VarkElementAtlas_create(VarkElementAtlas** out, void* drawingContext) {
  if (!out || !drawingContext) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  int status = NvxFile_readAllLimited(VARK_ELEMENT_ATLAS_FILE, kMaxFileBytes, &bytes, &length, nullptr, 0);
  if (status != NVX_OK) {
    NvxBootStage_record(kBootStage, status);
    return status;
  }
  status = Build(out, drawingContext, bytes, length, true);
  NvxMemory_free(bytes);
  return status;
}

int VarkElementAtlas_createFromBytes(VarkElementAtlas** out, void* drawingContext, const uint8_t* bytes,
                                     int32_t length) {
  if (!out || !drawingContext) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  return Build(out, drawingContext, bytes, length, false);
}

void VarkElementAtlas_destroy(VarkElementAtlas* atlas) {
  if (!atlas) return;
  for (NvxImage* strip : atlas->strips) NvxImage_release(strip);
  NvxImage_release(atlas->image);
  NvxMemory_free(atlas);
}

VarkElementAtlas* VarkElementAtlas_get(void) { return NvxGlobals_get()->elementAtlas; }

NvxImage* VarkElementAtlas_getFirstKind(int checked) { return Strip(0, checked); }

NvxImage* VarkElementAtlas_getSecondKind(int checked) { return Strip(1, checked); }

void VarkElementAtlas_drawFirstKind(NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height,
                                    bool checked) {
  Draw(VarkElementAtlas_getFirstKind(checked), painter, x, y, width, height);
}

void VarkElementAtlas_drawSecondKind(NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height,
                                     bool checked) {
  Draw(VarkElementAtlas_getSecondKind(checked), painter, x, y, width, height);
}
