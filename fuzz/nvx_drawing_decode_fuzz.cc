// Image bytes of any kind through a drawing context over a bitmap context, as the page
// renderer hands them over: the format dispatch, the raw 'R' check, the JPEG and PNG
// decoders, WebP through libwebp, and, when those fail, the graphics context's own 'P',
// 'C' and 'X' decoders; whatever image comes out is drawn, tiled and stretched. The first
// byte chooses the options and the target's pixel format; the rest is the image file.
#include <cstdint>

#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/imaging/nvx_drawing_context.h"
#include "runtime/graphics/imaging/nvx_image_decoder.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

NvxPlatformOps* Ops() {
  static NvxPlatformOps ops = nvx_test::InflatingPlatformOps();
  return &ops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const uint8_t choice = data[0];
  const int32_t options = (choice & 0x80 ? NVX_DECODE_PREFERRED_TYPE : 0) | (choice & 0x40 ? NVX_DECODE_COPY32 : 0);
  NvxImage* target = NvxImage_createFilled(20, 12, (choice & 0x3F) % NVX_PIXEL_FORMAT_COUNT);
  NvxGraphicsContext* context = NvxBitmapContext_createForImage(Ops(), target);
  NvxDrawingContext* drawing = nullptr;
  if (context && NvxDrawingContext_createForGraphicsContext(&drawing, context) == NVX_OK) {
    void* image = nullptr;
    if (NvxDrawingContext_decodeImage(drawing, options, data + 1, int32_t(size - 1), &image) == NVX_OK) {
      int32_t width = 0, height = 0;
      NvxBitmapInterface_getSize(image, &width, &height);
      const NvxRect part = {width / 3, height / 3, width / 2 + 1, height / 2 + 1};
      NvxDrawingContext_drawImage(drawing, image, &part, -2, 3);
      const NvxRect area = {1, 1, 19, 11};
      NvxDrawingContext_drawImageTiled(drawing, image, &area, 0);
      NvxDrawingContext_drawImageScaled(drawing, image, &area);
      NvxBitmapInterface_release(image);
    }
    NvxCanvas_release(drawing);
  }
  if (context) context->release(context);
  NvxImage_release(target);
  return 0;
}
