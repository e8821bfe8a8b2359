// PellixDrawingContext: the runtime's drawing-context host, one per runtime (the runtime
// host keeps it; the Vark views hold it as their drawing context). It owns the runtime's
// tiles container and the element atlas of the page views (both kept in the runtime's
// global record), lends the runtime's global Core Graphics context to the views for each
// paint, and remembers which Vark view is active, so that the tile renderer's
// notifications reach that view.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/geometry.h"

struct NvxGraphicsContext;
struct _NvxTilesContainer;
class PellixRuntime;

// What the drawing context asks of the Vark view that is active.
class PellixDrawingContextView {
 public:
  virtual ~PellixDrawingContextView() = default;
  // Rendered tiles became visible: the view paints again.
  virtual void setNeedsLayout() = 0;
  // A paint left work for the next frame (a cross-fade, a page size to take).
  virtual void setNeedsAdditionalLayout(bool needed) = 0;
};

class PellixDrawingContext {
 public:
  // Takes a reference to the runtime's global graphics context and makes the tiles
  // container; null when that fails (nothing is left behind, the context's count is as
  // it was). A null runtime leaves the container without a VM (it then reports forced
  // areas to nobody).
  static std::unique_ptr<PellixDrawingContext> initWithRuntime(PellixRuntime* runtime);
  // Releases the tiles container and the atlas, then the graphics context.
  ~PellixDrawingContext();
  PellixDrawingContext(const PellixDrawingContext&) = delete;
  PellixDrawingContext& operator=(const PellixDrawingContext&) = delete;

  NvxGraphicsContext* graphicsContext() const { return _graphicsContext; }
  // Held weakly: a view that goes away stops being the active one, and the views that
  // hold the context are not kept alive by it.
  std::shared_ptr<PellixDrawingContextView> activeView() const { return _activeView.lock(); }
  void setActiveView(std::shared_ptr<PellixDrawingContextView> view) { _activeView = view; }
  // The runtime's container, from its global record.
  _NvxTilesContainer* tilesContainer() const;

  // In order, each step recorded as a boot stage and the first failure returned: the
  // tiles container over the graphics context (260), a drawing context over the
  // container's render context (261), the element atlas loaded through it (9), the
  // runtime's VM given to the container.
  int createTilesContainerWithRuntime(PellixRuntime* runtime);
  // Drops the text backend's caches, stops and destroys the container and destroys the
  // atlas, clearing their slots.
  void releaseTilesContainer();

  // Attaches the view's context for one paint (its clip box becomes the context's clip);
  // popGraphicsContext detaches it.
  void pushGraphicsContext(sdk::CGContextRef context);
  void popGraphicsContext();
  // Sets the context's size in whole pixels; false when it already has that size.
  bool resizeContext(sdk::CGSize size);
  void makeViewActive(std::shared_ptr<PellixDrawingContextView> view);
  // Clears the active view only when it is the one given.
  void makeViewInactive(const std::shared_ptr<PellixDrawingContextView>& view);

 private:
  PellixDrawingContext() = default;
  static void invalidate(void* owner, NvxGraphicsContext* graphicsContext, int32_t changed, int32_t forced);
  static void layerChanged(void* owner, void* page, int32_t x, int32_t y, int32_t width, int32_t height);

  NvxGraphicsContext* _graphicsContext = nullptr;  // one reference held
  std::weak_ptr<PellixDrawingContextView> _activeView;
};
