// The texture-layer bridge: the runtime's global graphics context (the Core Graphics
// context that NvxGraphicsContext_getGlobal answers) registers every new image it
// prepares for the screen as a texture, and a hidden view attaches each one as a nearly
// invisible layer, so that the display uploads it before a paint needs it. The count of
// textures registered since the view's last layout is the context's used memory: the
// tile worker waits when it reaches the worker's limit, until the view has been laid out.
//
// A texture goes: registered (image, no layer) -> attached (a layer at the view's next
// layout) -> released (the image's last reference went; image cleared) -> removed (at the
// next layout). The view's display link runs only while a synchronisation is pending:
// syncTextures starts it, the first frame after lays the view out, the next quiet frame
// pauses it.
//
// Threads: images are prepared and released on the tile worker and on the main thread, so
// registration and texture release run on either, under the bridge's lock (which also
// guards the pending count and the sync flag). The view, its layout and its display link
// belong to the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/nvx_globals.h"
#include "sdk/uikit/view.h"

struct NvxGraphicsContext;
struct NvxImage;
struct NvxPlatformOps;

namespace sdk {
class CADisplayLink;
class CALayer;
}  // namespace sdk

// One image the display should have uploaded.
class Texture {
 public:
  std::shared_ptr<sdk::CALayer> _layer;         // the layer showing it, once attached
  NvxImage* _image = nullptr;                   // not retained; cleared when its last reference goes
  void (*_dispose)(NvxImage* image) = nullptr;  // the image's own release operation
};

// The hidden view that holds a layer for each texture.
class TextureView : public sdk::View {
 public:
  // A view whose display link (frame interval 1, common modes of the current run loop)
  // calls drew each frame.
  static std::shared_ptr<TextureView> create();
  ~TextureView() override;
  const char* className() const override { return "TextureView"; }

  bool syncAgain() const;
  const std::shared_ptr<sdk::CADisplayLink>& displayLink() const { return _displayLink; }

  // A texture came or went: the view is laid out at the next frame. Any thread.
  void syncTextures();
  // Each frame: a pending synchronisation marks the view for layout, else the link
  // pauses.
  void drew();
  // Attaches new textures, drops released ones, and clears the pending count.
  void layoutSubviews() override;

 private:
  bool _syncAgain = false;
  std::shared_ptr<sdk::CADisplayLink> _displayLink;
};

// Creates the global graphics context over the platform operations (format 12, the
// screen's size in pixels) into *out, makes its prepareImage register new images and its
// usedMemory answer the pending count, and schedules the texture view's creation on the
// main queue (it joins the key window's root view controller's view; without one no
// view is made and images are not registered). 0; 4 without out; 2 when the context
// cannot be made.
int NvxTextureLayer_install(NvxGraphicsContext** out, NvxPlatformOps* platformOperations);
// Drops the texture view and the textures (images that are still alive get their own
// release back) and releases the context. Main thread, with no other thread drawing.
void NvxTextureLayer_uninstall(NvxGraphicsContext* context);
// The texture view once made, else null. Main thread.
std::shared_ptr<TextureView> NvxTextureLayer_getView(void);
// Textures in the list (tests and diagnostics).
int32_t NvxTextureLayer_textureCount(void);

// Fills the global record's texture-bridge slot at start-up (stage
// NVX_STAGE_TEXTURE_BRIDGE, after the platform operations) and empties it at shutdown.
extern const NvxGlobalsModule NvxTextureLayer_globalsModule;
