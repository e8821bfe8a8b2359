// PNG encoding of the page pictures swipe navigation moves out of memory, through libpng
// (layout: snapshot_file_format.h). Any thread: it only reads the image.
#pragma once

#include <string>

#include "sdk/uikit/image.h"

namespace zarvo {

// The image as PNG bytes at the zlib level; an image whose every pixel is opaque is
// written as RGB. Empty for a null image or when libpng fails (logged).
std::string EncodeSnapshotPNG(const sdk::Image* image, int zlibLevel);

}  // namespace zarvo
