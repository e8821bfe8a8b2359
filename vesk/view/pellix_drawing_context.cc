/*
 * Connects the tile renderer to the view that currently shows it. Creation fills two slots of the
 * global record, the tiles container and the element atlas, and the destructor empties them
 * through the same release path that cleans up a failed creation. The container is given this
 * object as its owner together with two static callbacks, which cast the owner back and forward to
 * the active view if it still exists.
 */
#include "vesk/view/pellix_drawing_context.h"

#include <utility>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/imaging/nvx_drawing_context.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/host/pellix_runtime.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/view/vark_element_atlas.h"
#include "vesk/view/vark_page_view.h"

namespace {

// Boot stages of the container's creation.
constexpr int kStageTilesContainer = 260;
constexpr int kStageDrawingContext = 261;
constexpr int kStageElementAtlas = 9;

}  // namespace

std::unique_ptr<PellixDrawingContext> PellixDrawingContext::initWithRuntime(PellixRuntime* runtime) {
  std::unique_ptr<PellixDrawingContext> self(new PellixDrawingContext);
  self->_graphicsContext = NvxGraphicsContext_getGlobal();
  if (self->_graphicsContext) self->_graphicsContext->refCount++;
  // Returning null destroys self, and the destructor then frees whatever slots were filled and
  // gives the reference back. That is why the creation steps can return early without cleaning up.
  if (self->createTilesContainerWithRuntime(runtime) != NVX_OK) return nullptr;
  return self;
}

PellixDrawingContext::~PellixDrawingContext() {
  releaseTilesContainer();
  if (_graphicsContext) _graphicsContext->release(_graphicsContext);
}

_NvxTilesContainer* PellixDrawingContext::tilesContainer() const { return NvxGlobals_get()->tiles; }

int PellixDrawingContext::createTilesContainerWithRuntime(PellixRuntime* runtime) {
  NvxGlobals* g = NvxGlobals_get();
  // The page views are the renderer's layers from the first container on.
  VarkPageView_installLayerOps();
  // The container keeps this as the owner for both callbacks, so it must be gone before this
  // object is; the destructor releases it first.
  int status = NvxTilesContainer_create(&g->tiles, _graphicsContext, this, invalidate, layerChanged);
  NvxBootStage_record(kStageTilesContainer, status);
  if (status != NVX_OK) return status;

  NvxDrawingContext* drawing = nullptr;
  status = NvxDrawingContext_createForGraphicsContext(&drawing, NvxTilesContainer_getGraphicsContext(g->tiles));
  NvxBootStage_record(kStageDrawingContext, status);
  if (status != NVX_OK) return status;

  status = VarkElementAtlas_create(&g->elementAtlas, drawing);
  // The atlas has already recorded its own stage 13 by now, so a failure shows up there before it
  // is recorded here.
  NvxBootStage_record(kStageElementAtlas, status);
  // Needed only for decoding the atlas, so it is released before the status check and both
  // outcomes give it back.
  NvxCanvas_release(drawing);
  if (status != NVX_OK) return status;

  NvxTilesContainer_setVM(g->tiles, runtime ? &runtime->vm()->base : nullptr);
  return NVX_OK;
}

void PellixDrawingContext::releaseTilesContainer() {
  NvxCoreText_releaseCaches();
  NvxGlobals* g = NvxGlobals_get();
  if (g->tiles) {
    // The tile thread paints with the atlas strips, so it has to stop before the container and
    // then the atlas are destroyed.
    NvxTilesContainer_stopThread(g->tiles);
    NvxTilesContainer_destroy(g->tiles);
    g->tiles = nullptr;
  }
  if (g->elementAtlas) {
    VarkElementAtlas_destroy(g->elementAtlas);
    g->elementAtlas = nullptr;
  }
}

void PellixDrawingContext::pushGraphicsContext(sdk::CGContextRef context) {
  NvxCGContext_attach(_graphicsContext, context);
}

void PellixDrawingContext::popGraphicsContext() { NvxCGContext_detach(_graphicsContext); }

bool PellixDrawingContext::resizeContext(sdk::CGSize size) {
  if (!_graphicsContext) return false;
  // Fractions are cut off before comparing: 320.7 becomes 320, which is no change for a context
  // already 320 wide.
  auto width = uint32_t(size.width), height = uint32_t(size.height);
  if (width == uint32_t(_graphicsContext->width) && height == uint32_t(_graphicsContext->height)) return false;
  _graphicsContext->width = int32_t(width);
  _graphicsContext->height = int32_t(height);
  return true;
}

void PellixDrawingContext::makeViewActive(std::shared_ptr<PellixDrawingContextView> view) { _activeView = view; }

void PellixDrawingContext::makeViewInactive(const std::shared_ptr<PellixDrawingContextView>& view) {
  if (_activeView.lock() == view) _activeView.reset();
}

void PellixDrawingContext::invalidate(void* owner, NvxGraphicsContext*, int32_t changed, int32_t) {
  auto* self = static_cast<PellixDrawingContext*>(owner);
  // A nonzero value only asks the active view to paint again. Zero reports changed content to the
  // graphics context and wakes the container instead, without telling the view.
  if (changed) {
    if (auto view = self->_activeView.lock()) view->setNeedsLayout();
    return;
  }
  if (self->_graphicsContext) self->_graphicsContext->contentChanged(self->_graphicsContext);
  if (_NvxTilesContainer* tiles = self->tilesContainer()) NvxTilesContainer_wake(tiles, nullptr);
}

void PellixDrawingContext::layerChanged(void* owner, void*, int32_t, int32_t, int32_t, int32_t) {
  auto* self = static_cast<PellixDrawingContext*>(owner);
  if (auto view = self->_activeView.lock()) view->setNeedsAdditionalLayout(true);
}
