/*
 * Turns image preparation into a list of textures and keeps the view's sublayers in step with it.
 * Install hooks a Core Graphics context, and the prepare hook puts a release hook on each new
 * image, so both ends of an image's life reach the one shared Bridge. Neither end touches layers:
 * they mark a synchronisation, the display link turns it into a layout, and the layout pass
 * attaches and removes.
 */
#include "runtime/graphics/texture/nvx_texture_layer.h"

#include <mutex>
#include <utility>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/display_link.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace {

// Nearly invisible: the display still uploads the contents of a layer it composites.
constexpr float kTextureOpacity = 0.0039f;
constexpr size_t kInitialCapacity = 64;

using PrepareImage = NvxImage* (*)(NvxGraphicsContext* context, NvxImage* image, int32_t copy);

struct Bridge {
  // Recursive: syncTextures takes it and is also sent while it is held.
  std::recursive_mutex lock;
  std::vector<std::shared_ptr<Texture>> textures;
  std::shared_ptr<TextureView> view;
  // Releases do not lower it: an image prepared and released before a layout still counts as 1.
  int32_t pending = 0;  // textures registered since the view's last layout
  // Read without the lock: install sets it before the hook goes in, and uninstall clears it after
  // the context's release.
  PrepareImage keptPrepare = nullptr;
  // Counts installs and uninstalls, so that a view creation queued by an earlier install
  // does nothing.
  uint64_t generation = 0;
};

Bridge& TheBridge() {
  static Bridge* bridge = new Bridge;  // never destroyed: images may be released at exit
  return *bridge;
}

// The image's release while it is a texture: a release that ends the image clears the
// texture (whose layer goes at the next layout) before the image's own release runs.
void TextureRelease(NvxImage* image) {
  Bridge& b = TheBridge();
  void (*dispose)(NvxImage*) = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(b.lock);
    for (const std::shared_ptr<Texture>& texture : b.textures) {
      if (texture->_image != image) continue;
      dispose = texture->_dispose;
      // The count is read before this release lowers it, so 1 means the last reference and 2
      // leaves the entry alone.
      if (__atomic_load_n(&image->refCount, __ATOMIC_SEQ_CST) <= 1) {
        texture->_image = nullptr;
        if (b.view) b.view->syncTextures();
      }
      break;
    }
  }
  if (dispose) dispose(image);
}

// Null and the input itself pass through: only a newly made image gets an entry. The list takes no
// reference, so the caller's release is what ends the entry.
NvxImage* RegisteringPrepare(NvxGraphicsContext* context, NvxImage* image, int32_t copy) {
  Bridge& b = TheBridge();
  NvxImage* prepared = b.keptPrepare ? b.keptPrepare(context, image, copy) : nullptr;
  if (!prepared || prepared == image) return prepared;
  std::lock_guard<std::recursive_mutex> lock(b.lock);
  // Without a view no layout would ever clear the count, and a worker waiting on it would stay
  // stuck.
  if (!b.view) return prepared;
  auto texture = std::make_shared<Texture>();
  texture->_image = prepared;
  // Saved before the hook replaces it; the other way round, TextureRelease would call itself
  // without end.
  texture->_dispose = prepared->release;
  prepared->release = TextureRelease;
  b.textures.push_back(std::move(texture));
  b.pending++;
  b.view->syncTextures();
  return prepared;
}

int32_t PendingCount(NvxGraphicsContext*) {
  Bridge& b = TheBridge();
  std::lock_guard<std::recursive_mutex> lock(b.lock);
  return b.pending;
}

// With the count at 0, install, uninstall and install again make it 1, 2, 3: the creation queued
// with 1 stops here and the one queued with 3 goes on.
void CreateView(uint64_t generation) {
  Bridge& b = TheBridge();
  if (generation != b.generation) return;
  sdk::Application* app = sdk::Application::shared();
  sdk::Window* window = app ? app->keyWindow() : nullptr;
  std::shared_ptr<sdk::ViewController> root = window ? window->rootViewController() : nullptr;
  if (!root) return;
  std::shared_ptr<TextureView> view = TextureView::create();
  root->view()->addSubview(view);
  std::lock_guard<std::recursive_mutex> lock(b.lock);
  b.view = std::move(view);
}

int InitModule(NvxGlobals* globals) {
  NvxGraphicsContext* context = nullptr;
  int status = NvxTextureLayer_install(&context, globals->platformOps);
  globals->textureBridge = context;
  return status;
}

void ShutdownModule(NvxGlobals* globals) {
  NvxTextureLayer_uninstall(static_cast<NvxGraphicsContext*>(globals->textureBridge));
  globals->textureBridge = nullptr;
}

}  // namespace

std::shared_ptr<TextureView> TextureView::create() {
  std::shared_ptr<TextureView> view(new TextureView);
  // The link's callback holds the view weakly: a strong reference would form a cycle through
  // _displayLink and the destructor would not run.
  std::weak_ptr<TextureView> weak = view;
  view->_displayLink = sdk::CADisplayLink::create([weak](sdk::CADisplayLink&) {
    if (std::shared_ptr<TextureView> self = weak.lock()) self->drew();
  });
  view->_displayLink->addToRunLoop(sdk::RunLoop::current(), sdk::kCommonRunLoopModes);
  return view;
}

TextureView::~TextureView() {
  if (_displayLink) _displayLink->invalidate();
}

bool TextureView::syncAgain() const {
  std::lock_guard<std::recursive_mutex> lock(TheBridge().lock);
  return _syncAgain;
}

void TextureView::syncTextures() {
  std::lock_guard<std::recursive_mutex> lock(TheBridge().lock);
  // drew takes the same lock, so it cannot pause the link between these two steps and leave the
  // request waiting.
  _syncAgain = true;
  if (_displayLink) _displayLink->setPaused(false);
}

void TextureView::drew() {
  std::lock_guard<std::recursive_mutex> lock(TheBridge().lock);
  if (_syncAgain) {
    // Cleared before the layout runs, so a texture that arrives in between sets it again and gets
    // another pass.
    _syncAgain = false;
    setNeedsLayout();
  } else if (_displayLink) {
    _displayLink->setPaused(true);
  }
}

void TextureView::layoutSubviews() {
  Bridge& b = TheBridge();
  std::lock_guard<std::recursive_mutex> lock(b.lock);
  b.pending = 0;
  if (_displayLink) _displayLink->setPaused(false);
  // The index moves on only past kept entries. With [kept, released, new], erasing index 1 brings
  // the new one to index 1, where it gets its layer in the same pass.
  for (size_t i = 0; i < b.textures.size();) {
    Texture& texture = *b.textures[i];
    if (texture._image) {
      if (!texture._layer) {
        NvxImage* image = texture._image;
        auto layer = sdk::CALayer::layer();
        layer->setContents(NvxImage_getCGImage(image));
        // Its bottom-right pixel covers the view's origin.
        layer->setFrame(sdk::CGRectMake(1 - image->width, 1 - image->height, image->width, image->height));
        layer->setOpacity(kTextureOpacity);
        this->layer()->addSublayer(layer);
        texture._layer = std::move(layer);
      }
      i++;
      continue;
    }
    // Taken out first, since erase destroys the entry. It is null when the image came and went
    // between two layouts.
    std::shared_ptr<sdk::CALayer> layer = std::move(texture._layer);
    if (layer) layer->removeFromSuperlayer();
    b.textures.erase(b.textures.begin() + static_cast<ptrdiff_t>(i));
    if (layer) layer->setContents(nullptr);
  }
}

int NvxTextureLayer_install(NvxGraphicsContext** out, NvxPlatformOps* platformOperations) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  Bridge& b = TheBridge();
  {
    std::lock_guard<std::recursive_mutex> lock(b.lock);
    b.textures.clear();
    b.textures.reserve(kInitialCapacity);
    b.pending = 0;
  }
  NvxGraphicsContext* context = NvxCGContext_create(platformOperations);
  if (!context) return NVX_NO_MEMORY;
  uint16_t width = 0, height = 0;
  NvxScreen_getPixelSize(&width, &height);
  context->width = width;
  context->height = height;
  b.keptPrepare = context->prepareImage;
  context->prepareImage = RegisteringPrepare;
  context->usedMemory = PendingCount;
  uint64_t generation = ++b.generation;
  sdk::DispatchQueue::main()->async([generation] { CreateView(generation); });
  *out = context;
  return NVX_OK;
}

void NvxTextureLayer_uninstall(NvxGraphicsContext* context) {
  Bridge& b = TheBridge();
  std::shared_ptr<TextureView> view;
  {
    std::lock_guard<std::recursive_mutex> lock(b.lock);
    b.generation++;
    // Once the list is empty TextureRelease finds no entry and calls no release, so live images
    // must have theirs back first.
    for (const std::shared_ptr<Texture>& texture : b.textures)
      if (texture->_image) texture->_image->release = texture->_dispose;
    b.textures.clear();
    b.pending = 0;
    view = std::move(b.view);
  }
  if (view) {
    // Stopped here rather than left to the destructor, since a caller of NvxTextureLayer_getView
    // may still hold the view.
    if (view->displayLink()) view->displayLink()->invalidate();
    view->removeFromSuperview();
  }
  if (context) context->release(context);
  b.keptPrepare = nullptr;
}

std::shared_ptr<TextureView> NvxTextureLayer_getView(void) {
  Bridge& b = TheBridge();
  std::lock_guard<std::recursive_mutex> lock(b.lock);
  return b.view;
}

int32_t NvxTextureLayer_textureCount(void) {
  Bridge& b = TheBridge();
  std::lock_guard<std::recursive_mutex> lock(b.lock);
  // Released entries count too until a layout removes them.
  return int32_t(b.textures.size());
}

const NvxGlobalsModule NvxTextureLayer_globalsModule = {"texture layer", NVX_STAGE_TEXTURE_BRIDGE, InitModule,
                                                        ShutdownModule};
