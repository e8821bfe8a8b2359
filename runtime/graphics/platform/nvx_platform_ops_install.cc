/*
 * Builds the graphics platform function table, keeps it in the global record and supplies the
 * image-decoding and script-test functions placed in it. The globals module calls install at start
 * and destroy at shutdown, and both work on the one platformOps pointer. Image bytes go through a
 * temporary drawing context to the built-in decoder, and the image is then queried out of the
 * decoded object.
 */
#include "runtime/graphics/platform/nvx_platform_ops_install.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/context/nvx_image_decode.h"
#include "runtime/graphics/imaging/nvx_drawing_context.h"
#include "runtime/graphics/imaging/nvx_image_decoder.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_text_bitmap.h"
#include "runtime/io/nvx_inflater.h"

namespace {

int InitTable(NvxGlobals*) { return NvxPlatformOps_install(); }
void ShutdownTable(NvxGlobals*) { NvxPlatformOps_destroy(); }

}  // namespace

NvxPlatformOps* NvxPlatformOps_fill(NvxPlatformOps* table) {
  // Defaults must go in first: they would overwrite the runtime's own functions if set later.
  NvxGraphicsPlatform_setDefaults(table);
  NvxCoreText_installOps(table);
  table->decodeImage = NvxPlatformOps_decodeImage;
  table->inflateCreate = NvxPlatformOps_inflateCreate;
  table->inflateDestroy = NvxPlatformOps_inflateDestroy;
  table->inflateStep = NvxPlatformOps_inflateStep;
  table->supportsHebrew = NvxPlatformOps_supportsHebrew;
  table->supportsArabic = NvxPlatformOps_supportsArabic;
  return table;
}

int NvxPlatformOps_install(void) {
  auto* table = static_cast<NvxPlatformOps*>(NvxMemory_calloc(1, sizeof(NvxPlatformOps)));
  if (!table) return NVX_NO_MEMORY;
  // The old table goes only once the new one is allocated, so running out of memory leaves the
  // installed table in place.
  NvxPlatformOps_destroy();
  NvxGlobals_get()->platformOps = NvxPlatformOps_fill(table);
  return NVX_OK;
}

void NvxPlatformOps_destroy(void) {
  NvxGlobals* globals = NvxGlobals_get();
  NvxMemory_free(globals->platformOps);
  globals->platformOps = nullptr;
}

const NvxGlobalsModule NvxPlatformOps_globalsModule = {"graphics platform operations", NVX_STAGE_PLATFORM_OPS,
                                                       InitTable, ShutdownTable};

NvxImage* NvxPlatformOps_decodeImage(NvxGraphicsContext* context, const uint8_t* bytes, int32_t length, int32_t,
                                     int32_t* status) {
  NvxDrawingContext* drawing = nullptr;
  // Failures keep this starting value unless the query below reports a lack of memory.
  int32_t result = NVX_DECODE_BAD_DATA;
  NvxImage* image = nullptr;
  if (NvxDrawingContext_createForGraphicsContext(&drawing, context) == NVX_OK) {
    void* decoded = nullptr;
    int decodeStatus =
        NvxDrawingContext_decodeImageBuiltin(drawing, NVX_DECODE_PREFERRED_TYPE, bytes, length, &decoded);
    if (decodeStatus == NVX_OK) {
      void* own = nullptr;
      int queryStatus = NvxBitmapInterface_query(decoded, NVX_INTERFACE_NVX_IMAGE, &own);
      if (queryStatus == NVX_OK && own) {
        image = static_cast<NvxImage*>(own);
        result = NVX_DECODE_OK;
      } else if (queryStatus == NVX_NO_MEMORY) {
        result = NVX_DECODE_NO_MEMORY;
      }
    }
    // The queried image holds its own reference, so it outlives both the decoded object and the
    // drawing context.
    NvxBitmapInterface_release(decoded);
    NvxCanvas_release(drawing);
  }
  if (status) *status = result;
  return image;
}

bool NvxPlatformOps_supportsHebrew(void) { return (NvxPlatform_getScriptCapabilities() & 2) != 0; }

// Either bit is enough: capabilities of 8 give 8 & 12 = 8, so true, while 2 gives 0.
bool NvxPlatformOps_supportsArabic(void) { return (NvxPlatform_getScriptCapabilities() & (4 | 8)) != 0; }
