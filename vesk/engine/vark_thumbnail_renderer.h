// VarkThumbnailRenderer: the small picture of a page that the client draws itself when
// the page server sent none, for the tab gallery and the start page. It paints the page
// view's page from the top, scaled to the picture's width, into an image made through the
// VM instance's graphics context, and encodes it as PNG on demand.
//
// The size the program asks for is a text: one to five decimal digits give the width;
// 'x' or 'X' and a number give the height, otherwise the height equals the width.
//
// Memory events drop the encoded picture; a strong one (free everything, or pressure above
// level 1) drops the image as well, until the next render makes it again.
//
// Main thread only (the paint takes the page view's paint surface).
#pragma once

#include <cstdint>

struct NvxGraphicsContext;
struct NvxImage;
struct NvxImageEncoder;
struct NvxPngEncoder;
struct VarkPageView;

struct VarkThumbnailRenderer {
  NvxGraphicsContext* graphicsContext;  // retained; images are made through it
  NvxGraphicsContext* drawingContext;   // draws into the image
  NvxImage* image;                      // null when dropped
  NvxPngEncoder* png;                   // the encoder, or
  NvxImageEncoder* raw;                 // the runtime's 'R' encoder when PNG cannot be had
  VarkPageView* pageView;               // not retained
  uint8_t* data;                        // the last encoded picture, owned
  int32_t length;
  uint8_t hasContent;  // the last render painted something
  uint16_t width;
  uint16_t height;
};

// A renderer of the page view's page (80 by 80 until a size is set). 0; 4 for null
// arguments; 2; an encoder's failure.
int VarkThumbnailRenderer_create(VarkThumbnailRenderer** out, VarkPageView* pageView);
// Null is allowed.
void VarkThumbnailRenderer_destroy(VarkThumbnailRenderer* renderer);
// Releases the old context and retains the new one (null allowed).
void VarkThumbnailRenderer_setGraphicsContext(VarkThumbnailRenderer* renderer, NvxGraphicsContext* context);
// Parses the size text: 0 with the size set; 1 (and no image) for null, a text that does
// not begin with a digit, more than five digits or a zero number.
int VarkThumbnailRenderer_setSizeText(VarkThumbnailRenderer* renderer, const char* text);
// 1 when either is 0; nothing for the size the image has; else a new image of the size.
int VarkThumbnailRenderer_setSize(VarkThumbnailRenderer* renderer, uint16_t width, uint16_t height);
// Paints the page into the image: 0 when it was drawn or there was nothing to draw; 4
// without a graphics context; the image's failure.
int VarkThumbnailRenderer_render(VarkThumbnailRenderer* renderer);
// An image exists and the last render painted something.
bool VarkThumbnailRenderer_hasData(const VarkThumbnailRenderer* renderer);
// The encoded picture (owned by the renderer), encoding first when needed; null and 0
// when there is none.
const uint8_t* VarkThumbnailRenderer_getData(VarkThumbnailRenderer* renderer, int32_t* length);
