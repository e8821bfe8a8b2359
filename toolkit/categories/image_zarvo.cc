/*
 * Resizes images in an off-screen context, reads them from the application's folder, writes them
 * as PNG and fetches them from a URL. The file loader that takes a size is the plain one followed
 * by scaleToSize. A URL load is carried by one ImageFetch, which collects the chunks and reports
 * once through the main queue, where the decoding also takes place. The other functions return
 * their result directly.
 */
#include "toolkit/categories/image_zarvo.h"

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/relative_path.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_request.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/screen.h"
#include "services/shell/utility.h"

namespace {

// One load of asyncLoadFromURL: gathers the body on the loading thread, then hands it to
// the main queue.
class ImageFetch : public sdk::URLLoaderDelegate {
 public:
  using Callback = std::function<void(std::shared_ptr<sdk::Image>)>;
  explicit ImageFetch(Callback callback) : callback_(std::move(callback)) {}

  void didReceiveData(sdk::URLLoader& loader, const std::string& data) override {
    // Checked before the append, so the buffer never grows past the limit; a body of exactly
    // kMaxFileBytes is still accepted.
    if (data_.size() + data.size() > sdk::Image::kMaxFileBytes) {
      loader.cancel();
      finish(false);
      return;
    }
    data_ += data;
  }
  void didFinishLoading(sdk::URLLoader&) override { finish(true); }
  void didFailWithError(sdk::URLLoader&, const sdk::Error&) override { finish(false); }

 private:
  void finish(bool loaded) {
    // An empty callback_ marks a load already reported, so an event arriving after the cancel
    // above has no effect.
    if (!callback_) return;
    sdk::DispatchQueue::main()->async([callback = std::move(callback_),
                                       data = loaded ? std::move(data_) : std::string(),
                                       loaded] { callback(loaded ? sdk::Image::imageWithData(data) : nullptr); });
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly for the
    // check above to work.
    callback_ = nullptr;
  }

  Callback callback_;
  std::string data_;
};

}  // namespace

std::shared_ptr<sdk::Image> ImageZarvo::scaleToSize(const sdk::Image& image, sdk::CGSize size, bool opaque) {
  // Written as !(x > 0) so that a NaN side is refused along with zero and negative ones.
  if (!(size.width > 0) || !(size.height > 0)) return nullptr;
  // A size beyond the contexts' limit pushes nothing; drawing must not then go into
  // whatever context the caller has current.
  sdk::CGContextRef before = sdk::GraphicsGetCurrentContext();
  sdk::GraphicsBeginImageContextWithOptions(size, opaque, sdk::Screen::mainScreen()->scale());
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  // The end call is skipped as well: with nothing pushed, it would pop the caller's context.
  if (!context || context == before) return nullptr;
  sdk::CGContextSetInterpolationQuality(context, sdk::kCGInterpolationHigh);
  image.drawInRect(sdk::CGRect{{0, 0}, size});
  std::shared_ptr<sdk::Image> scaled = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return scaled;
}

std::shared_ptr<sdk::Image> ImageZarvo::imageFromDovraPath(const std::string& path) {
  if (path.empty() || !sdk::RelativePathStaysInside(path)) return nullptr;
  std::shared_ptr<sdk::Image> image = sdk::Image::imageWithContentsOfFile(Utility::appBasePath() + "/" + path);
  // Same pixels, new scale: 200 pixels across become 100 points.
  if (image && sdk::Screen::mainScreen()->scale() == 2)
    return sdk::Image::imageWithCGImage(image->CGImage(), 2.0, sdk::ImageOrientation::Up);
  return image;
}

std::shared_ptr<sdk::Image> ImageZarvo::imageFromDovraPath(const std::string& path, sdk::CGSize size) {
  std::shared_ptr<sdk::Image> image = imageFromDovraPath(path);
  return image ? scaleToSize(*image, size, false) : nullptr;
}

bool ImageZarvo::saveToFile(const sdk::Image& image, const std::string& path) {
  std::string png = sdk::ImagePNGRepresentation(&image);
  return !png.empty() && sdk::FileData::writeAtomically(path, png.data(), png.size(), 0600);
}

void ImageZarvo::asyncLoadFromURL(const sdk::URL& url, std::function<void(std::shared_ptr<sdk::Image>)> callback) {
  if (!callback) return;
  sdk::URLLoader::start(sdk::URLRequest(url), std::make_shared<ImageFetch>(std::move(callback)));
}
