#include "runtime/graphics/platform/nvx_platform_ops_install.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_text_bitmap.h"
#include "runtime/io/nvx_inflater.h"

namespace {

int InitTable(NvxGlobals*) { return NvxPlatformOps_install(); }
void ShutdownTable(NvxGlobals*) { NvxPlatformOps_destroy(); }

}  // namespace

NvxPlatformOps* NvxPlatformOps_fill(NvxPlatformOps* table) {
  NvxGraphicsPlatform_setDefaults(table);
  NvxCoreText_installOps(table);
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

bool NvxPlatformOps_supportsHebrew(void) { return (NvxPlatform_getScriptCapabilities() & 2) != 0; }

bool NvxPlatformOps_supportsArabic(void) { return (NvxPlatform_getScriptCapabilities() & (4 | 8)) != 0; }
