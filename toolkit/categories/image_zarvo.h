// UIImage(Zarvo): images scaled to a size, loaded from the application's own files or
// from a URL, saved as PNG.
//
// Main thread only (drawing uses the current image context).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/image.h"

class ImageZarvo {
 public:
  ImageZarvo() = delete;

  // A new image of that size in points, at the screen's scale, the image drawn into the
  // whole of it with high interpolation quality. Null for an empty size or one too large
  // to draw.
  static std::shared_ptr<sdk::Image> scaleToSize(const sdk::Image& image, sdk::CGSize size, bool opaque);
  // The image of the file at `path` under the application base folder (Utility::appBasePath);
  // on a screen of scale 2 its point size is half its pixel size. Null when the file cannot
  // be read or decoded, and for a path that is absolute or climbs out with "..".
  static std::shared_ptr<sdk::Image> imageFromDovraPath(const std::string& path);
  // The same, scaled to the size (not opaque).
  static std::shared_ptr<sdk::Image> imageFromDovraPath(const std::string& path, sdk::CGSize size);
  // Writes the image's PNG form to the path atomically, readable by the owner only; false
  // when it cannot be encoded or written (the file is then left as it was).
  static bool saveToFile(const sdk::Image& image, const std::string& path);
  // Loads the URL's data through the URL loading system, off the main thread; then, on
  // the main queue, makes an image of it and calls the block with it: null when the load
  // failed, the data is no image, or it is larger than any image file the system reads.
  static void asyncLoadFromURL(const sdk::URL& url, std::function<void(std::shared_ptr<sdk::Image>)> callback);
};
