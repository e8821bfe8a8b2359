// The runtime's image formats and the image information sniffer on arbitrary bytes: the
// sniffer, the size reader and the information records, the 'R' length check, and the
// 'P', 'C' and 'X' decoders through a graphics context's decodeImage (with and without the
// 32-bit copy, prepared by a bitmap context of a chosen format or not at all), the result
// then drawn part by part and scaled. The first byte chooses the options; the rest is the
// image file.
#include <cstdint>
#include <cstring>

#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/image/nvx_image_format.h"
#include "runtime/graphics/image/nvx_image_info.h"
#include "runtime/graphics/pixels/nvx_blit.h"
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
  const uint8_t options = data[0];
  const uint8_t* file = data + 1;
  const int32_t length = int32_t(size - 1);

  NvxImage_sniffFormat(file, length);
  int32_t width = 0, height = 0;
  NvxImage_readHeaderSize(file, length, &width, &height);
  NvxImageInfo_destroy(NvxImageInfo_createFromData(file, length));
  NvxRawImage_check(file, length, &width, &height, nullptr);

  // A bitmap context over a small target of one of the formats prepares the decoded
  // image, or a bare context whose prepareImage hands it back as it is decodes it.
  const int32_t format = options % NVX_PIXEL_FORMAT_COUNT;
  NvxImage* target = NvxImage_createFilled(24, 16, format);
  NvxGraphicsContext* context = NvxBitmapContext_createForImage(Ops(), target);
  if (!context) {
    NvxImage_release(target);
    return 0;
  }
  NvxGraphicsContext bare;
  NvxGraphicsContext_init(Ops(), &bare, NVX_CONTEXT_BITMAP, format);
  bare.prepareImage = [](NvxGraphicsContext*, NvxImage* image, int32_t) { return NvxImage_retain(image); };
  NvxGraphicsContext* decoder = options & 0x20 ? context : &bare;
  int32_t status = 0;
  NvxImage* image = decoder->decodeImage(decoder, file, length, options & 0x40, &status);
  if (image) {
    context->drawImage(context, image, -3, 2, options & 1);
    context->drawImagePart(context, image, 1, 1, 5, 4, 20, 12, 0);
    context->drawImageScaled(context, image, 0, 0, image->width, image->height, 0, 0, 24, 16, 1, 1 + options % 5);
    context->drawImageNinePatch(context, image, 2, 2, 20, 12, 1, 1, 1, 1, 0, 0, NVX_SCALE_BILINEAR);
    NvxImage_release(image);
  }
  context->release(context);
  NvxImage_release(target);
  return 0;
}
