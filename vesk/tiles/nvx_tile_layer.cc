/*
 * Holds the one table of callbacks through which layers are reached, filled at first with stubs
 * that report nothing, and reads the two words stored ahead of an area list.
 */
#include "vesk/tiles/nvx_tile_layer.h"

namespace {

// Layers without pages: the renderer finds nothing to render or paint.
void NoLayerRetain(void*) {}
void* NoLayerPage(void*) { return nullptr; }
int32_t NoLayerWidth(void*) { return 0; }
bool NoLayerAreas(void*, const uint32_t** words, uint32_t* count) {
  *words = nullptr;
  *count = 0;
  return false;
}
bool NoLayerUpdate(void*, int32_t) { return false; }
void NoLayerViewport(void*, NvxTileViewport* out) { *out = {}; }
void* NoLayerWorkerSurface(void*) { return nullptr; }
void NoLayerReleaseWorkerSurface(void*) {}
void* NoLayerSurface(void*, int32_t) { return nullptr; }
void NoLayerReleaseSurface(void*, int32_t) {}

// Entries are positional, so their order must match NvxTileLayerOps; NoLayerRetain fills both
// retain and release.
constexpr NvxTileLayerOps kNoLayers = {
    NoLayerRetain,   NoLayerRetain,         NoLayerPage,
    NoLayerWidth,    NoLayerAreas,          NoLayerUpdate,
    NoLayerViewport, NoLayerWorkerSurface,  NoLayerReleaseWorkerSurface,
    NoLayerSurface,  NoLayerReleaseSurface,
};

NvxTileLayerOps gOps = kNoLayers;

}  // namespace

// Overwrites the table in place, so pointers already obtained from NvxTileLayerOps_get see the new
// entries.
void NvxTileLayerOps_install(const NvxTileLayerOps* ops) { gOps = ops ? *ops : kNoLayers; }

const NvxTileLayerOps* NvxTileLayerOps_get(void) { return &gOps; }

uint32_t NvxTileAreas_contentHeight(const uint32_t* areaWords) { return areaWords ? areaWords[-2] : 0; }

uint32_t NvxTileAreas_unscaledTop(const uint32_t* areaWords) { return areaWords ? areaWords[-1] : 0; }
