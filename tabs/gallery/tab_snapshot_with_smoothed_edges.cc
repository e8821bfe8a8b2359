/*
 * Shows a tab's page picture inside a transparent ring, stacks the shading, loading and
 * close-swipe views over it, and moves the picture between memory, kept PNG bytes and a file.
 * Installing a picture resets what was known of the last one; encoded_, backedByFile_ and
 * shownEncoding_ then record where its bytes can be found. Archive reads try the kept bytes first,
 * then the shown image, then the file. Unloading drops the image once it can be restored, or at
 * once without a path, and reloading decodes it again. Encodings are shared with archives, so one
 * can outlive the view and run on another thread.
 */
#include "tabs/gallery/tab_snapshot_with_smoothed_edges.h"

#include <mutex>
#include <string_view>

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/shape_layer.h"
#include "toolkit/categories/packed_color.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
// The trash icon's top edge below the picture's.
constexpr sdk::CGFloat kTrashTop = 30;
// A full swipe of 1 darkens to 0.8, so the picture still shows faintly through the black.
constexpr sdk::CGFloat kDarkeningShare = 0.8;
constexpr sdk::CGFloat kStripesAlpha = 0.25;

std::shared_ptr<sdk::Image> Sketch() { return sdk::Image::imageNamed("skin/tabs/webpage-sketch"); }

}  // namespace

std::shared_ptr<TabSnapshotWithSmoothedEdges> TabSnapshotWithSmoothedEdges::smoothEdgedThumbnail(
    std::shared_ptr<sdk::ImageView> picture, const sdk::CGRect& frame, std::string tempFilePath) {
  if (!picture) return nullptr;
  auto view = std::make_shared<TabSnapshotWithSmoothedEdges>(std::move(tempFilePath));
  // The frame goes first: setChild lays out the picture and its overlays from the bounds, and the
  // trash icon is given no resizing mask that would recentre it later.
  view->setFrame(frame);
  view->setChild(std::move(picture));
  return view;
}

// The base view starts at the zero rectangle as frame() reads it, so that the subviews
// that follow the bounds keep the ring from the first frame set on.
TabSnapshotWithSmoothedEdges::TabSnapshotWithSmoothedEdges(std::string tempFilePath)
    : sdk::View(sdk::CGRectMake(-kEdge, -kEdge, 2 * kEdge, 2 * kEdge)), tempFilePath_(std::move(tempFilePath)) {
  sdk::CALayer& base = *layer();
  base.setBorderWidth(kEdge);
  base.setBorderColor(sdk::Color::clearColor());
  base.setShouldRasterize(true);
  // A rasterized layer defaults to one pixel per point, which would blur the picture on a denser
  // screen. Without a main screen that default is kept.
  base.setRasterizationScale(sdk::Screen::mainScreen() ? sdk::Screen::mainScreen()->scale() : 1);

  auto placeholder = std::make_shared<sdk::ImageView>(Sketch());
  placeholder->setFrame(insetBounds());
  placeholder->setAutoresizingMask(kFlexibleSize);
  addSubview(placeholder);

  stripesView_ = std::make_shared<sdk::ImageView>();
  stripesView_->setContentMode(sdk::ViewContentMode::TopRight);
  // The band stays out of the view tree until setChild puts it above a picture, and invisible
  // until loading starts.
  stripesView_->setAlpha(0);
}

sdk::CGRect TabSnapshotWithSmoothedEdges::frame() const { return sdk::CGRectInset(sdk::View::frame(), kEdge, kEdge); }

void TabSnapshotWithSmoothedEdges::setFrame(const sdk::CGRect& frame) {
  sdk::View::setFrame(sdk::CGRectInset(frame, -kEdge, -kEdge));
}

// In this view's own coordinates: bounds of 104 x 204 give the origin (2, 2) and the size 100 x
// 200.
sdk::CGRect TabSnapshotWithSmoothedEdges::insetBounds() const { return sdk::CGRectInset(bounds(), kEdge, kEdge); }

void TabSnapshotWithSmoothedEdges::setChild(std::shared_ptr<sdk::ImageView> picture) {
  if (picture == child_) return;
  if (child_) child_->removeFromSuperview();
  child_ = std::move(picture);
  // The file and the kept bytes hold the picture that was there, not this one.
  backedByFile_ = false;
  encoded_.clear();
  forgetShownEncoding();
  if (!child_ || child_->superview() == this) return;

  const sdk::CGRect inner = insetBounds();
  addSubview(child_);
  child_->setAutoresizingMask(kFlexibleSize);
  child_->setFrame(inner);
  child_->setBackgroundColor(sdk::Color::clearColor());

  stripesView_->setFrame(inner);
  stripesView_->setAutoresizingMask(kFlexibleSize);
  // The band is kept from picture to picture, and adding it again moves it to the front, above the
  // new picture. The views added after it rely on this order to end up on top.
  addSubview(stripesView_);

  if (dimView_) dimView_->removeFromSuperview();
  dimView_ = std::make_shared<Gradient>(inner, sdk::Color::clearColor(), sdk::Color::colorWithWhiteAlpha(0, 0.67));
  dimView_->setVertical(false);
  dimView_->setAutoresizingMask(kFlexibleSize);
  addSubview(dimView_);

  if (darkeningView_) darkeningView_->removeFromSuperview();
  darkeningView_ = std::make_shared<sdk::View>(child_->frame());
  darkeningView_->setBackgroundColor(sdk::Color::blackColor());
  darkeningView_->setAutoresizingMask(kFlexibleSize);
  darkeningView_->setAlpha(0);
  addSubview(darkeningView_);

  if (trashView_) trashView_->removeFromSuperview();
  trashView_ = std::make_shared<sdk::ImageView>(sdk::Image::imageNamed("skin/tabs/trashcan"));
  trashView_->layer()->setAnchorPoint(sdk::CGPointMake(0.5, 0.5));
  trashView_->setCenter(
      sdk::CGPointMake(sdk::CGRectGetMidX(child_->frame()), trashView_->bounds().size.height / 2 + kTrashTop));
  trashView_->setAlpha(0);
  addSubview(trashView_);

  setDarkAlpha(0, true);
}

void TabSnapshotWithSmoothedEdges::setDimAlpha(sdk::CGFloat alpha) {
  if (dimView_) dimView_->setAlpha(alpha);
}

void TabSnapshotWithSmoothedEdges::setDarkAlpha(sdk::CGFloat alpha, bool force) {
  if (!trashView_ || !darkeningView_) return;
  std::shared_ptr<sdk::View> darkening = darkeningView_;
  std::shared_ptr<sdk::ImageView> trash = trashView_;
  // The icon's alpha is the reference for both comparisons, and the darkening is derived from the
  // same value: 0.7 gives 0.56. An unforced 0.5 after 0.7 matches neither branch and is ignored.
  const sdk::CGFloat trashAlpha = trash->alpha();
  if (force || (!animating_ && alpha > trashAlpha)) {
    sdk::View::animateWithDuration(
        0, 0, sdk::ViewAnimationOptionBeginFromCurrentState,
        [&] {
          darkening->setAlpha(kDarkeningShare * alpha);
          trash->setAlpha(alpha);
        },
        nullptr);
  } else if (alpha < 0.1 && alpha < trashAlpha) {
    // Stays set until the completion runs, so that unforced growth waits for the fade; a forced
    // value still gets through.
    animating_ = true;
    // The completion may run after this view is gone, so it holds a weak reference. The animation
    // blocks can capture locals by reference because they run before the call returns.
    std::weak_ptr<sdk::View> weak = weak_from_this();
    sdk::View::animateWithDuration(
        kDarkFadeDuration, 0, sdk::ViewAnimationOptionBeginFromCurrentState,
        [&] {
          darkening->setAlpha(0);
          trash->setAlpha(0);
        },
        [weak](bool) {
          if (auto self = std::static_pointer_cast<TabSnapshotWithSmoothedEdges>(weak.lock())) self->animating_ = false;
        });
  }
}

void TabSnapshotWithSmoothedEdges::setLoadingIndicatorActive(bool active) {
  if (active == loadingIndicatorActive_) return;
  loadingIndicatorActive_ = active;
  sdk::CALayer& stripes = *stripesView_->layer();
  if (!active) {
    // The mask stays on the layer, standing still; turning the indicator on again replaces it.
    stripes.removeAllAnimations();
    if (stripes.mask()) stripes.mask()->removeAllAnimations();
    stripesView_->setAlpha(0);
    return;
  }
  stripesView_->setAlpha(kStripesAlpha);
  stripes.setBackgroundColor(sdk::Color::blackColor());
  // A band with a soft top edge that starts above the picture and sweeps down over it.
  auto mask = sdk::CAGradientLayer::layer();
  mask->setStartPoint(sdk::CGPointMake(0.5, 0));
  mask->setEndPoint(sdk::CGPointMake(0.5, 1));
  mask->setColors({sdk::Color::clearColor(), sdk::Color::whiteColor()});
  mask->setFrame(stripes.bounds());
  const sdk::CGFloat height = mask->frame().size.height;
  // For a picture 150 points high the centre moves from 75 to -75, which puts the band just above
  // the top edge.
  mask->setPosition(sdk::CGPointMake(mask->position().x, mask->position().y - height));
  stripes.setMask(mask);
  auto pulse = sdk::CABasicAnimation::animationWithKeyPath("position.y");
  // At a height of 150 the band travels 600 points. The first 300 take it from above the picture
  // to below it, and the rest is a pause before the next sweep.
  pulse->setByValue(4 * height);
  pulse->setDuration(kPulseDuration);
  pulse->setRepeatCount(sdk::kCAHugeRepeatCount);
  mask->addAnimation(pulse, kPulseKey);
}

void TabSnapshotWithSmoothedEdges::setEncodedPicture(std::string png, double scale) {
  if (!child_) return;
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // Just the first eight bytes are checked here: a cut PNG passes and is dropped when reloadImage
  // fails to decode it. Rejected bytes still replace the old picture, leaving the view white with
  // nothing kept.
  if (!std::string_view(png).starts_with(kSignature)) png.clear();
  if (child_->image()) child_->setImage(nullptr);
  child_->setBackgroundColor(sdk::Color::whiteColor());
  backedByFile_ = false;
  encoded_ = std::move(png);
  encodedScale_ = scale;
  forgetShownEncoding();
}

// The encoder function holds the picture until it has run, while `from` holds it weakly, so a
// finished encoding does not keep the pixels in memory. The counter is shared because an archive
// may run the encoding after the view is gone.
class TabSnapshotWithSmoothedEdges::SharedEncoding {
 public:
  SharedEncoding(const std::shared_ptr<sdk::Image>& image, std::shared_ptr<std::atomic<size_t>> count)
      : from(image), make_(sdk::ImagePNGRepresentationLater(image)), count_(std::move(count)) {}

  // Any thread; a second caller waits for the first one's encoding.
  const std::string& bytes() {
    std::call_once(once_, [this] {
      bytes_ = make_();
      make_ = nullptr;  // lets the picture go
      ++*count_;
    });
    return bytes_;
  }

  // The picture the bytes are of (main thread only).
  std::weak_ptr<const sdk::Image> from;

 private:
  std::once_flag once_;
  std::function<std::string()> make_;
  std::string bytes_;
  std::shared_ptr<std::atomic<size_t>> count_;
};

std::shared_ptr<TabSnapshotWithSmoothedEdges::SharedEncoding> TabSnapshotWithSmoothedEdges::shownEncoding() const {
  const std::shared_ptr<sdk::Image>& image = child_ ? child_->image() : nullptr;
  if (!image) {
    forgetShownEncoding();
    return nullptr;
  }
  // Comparing with the shown image also catches one put straight into the child view, past
  // setChild. A picture that is gone locks to null, so it cannot be mistaken for a new one at the
  // same address.
  if (!shownEncoding_ || shownEncoding_->from.lock() != image)
    shownEncoding_ = std::make_shared<SharedEncoding>(image, pixelEncodes_);
  return shownEncoding_;
}

// The returned reference holds until shownEncoding_ is replaced or forgotten, so callers copy or
// use the bytes at once.
const std::string& TabSnapshotWithSmoothedEdges::shownPictureBytes() const {
  static const std::string kNone;
  std::shared_ptr<SharedEncoding> encoding = shownEncoding();
  // The view keeps the encoding, and with it the bytes referred to.
  return encoding ? encoding->bytes() : kNone;
}

void TabSnapshotWithSmoothedEdges::forgetShownEncoding() const { shownEncoding_ = nullptr; }

TabSnapshotWithSmoothedEdges::StoredPicture TabSnapshotWithSmoothedEdges::storedPicture() const {
  if (!encoded_.empty()) return {encoded_, encodedScale_};
  if (child_ && child_->image()) return {shownPictureBytes(), child_->image()->scale()};
  StoredPicture filed;
  // Whatever a failed read left in the string is discarded, so the caller sees no picture.
  if (backedByFile_ && !sdk::FileData::read(tempFilePath_, &filed.png)) filed.png.clear();
  return filed;
}

TabSnapshotWithSmoothedEdges::PictureForArchive TabSnapshotWithSmoothedEdges::pictureForArchive() const {
  if (!encoded_.empty()) return {encoded_, nullptr, encodedScale_};
  // The function captures the encoding, not the view, so it still works after the picture changes
  // or the view goes. A non-null encoding implies a child with an image, whose scale can then be
  // read.
  if (std::shared_ptr<SharedEncoding> encoding = shownEncoding())
    return {"", [encoding] { return encoding->bytes(); }, child_->image()->scale()};
  // A picture kept only in its file is read now: the file may be rewritten or go before a
  // later reader would get to it.
  return {storedPicture().png, nullptr, 1};
}

bool TabSnapshotWithSmoothedEdges::writeImageToFile() {
  if (tempFilePath_.empty() || !child_) return false;
  const std::string& png = !encoded_.empty() ? encoded_ : shownPictureBytes();
  // Empty means no shown picture or an encoding that yielded nothing; the file is left as it was.
  if (png.empty()) return false;
  if (!sdk::FileData::writeAtomically(tempFilePath_, png.data(), png.size(), 0600)) {
    sdk::Log::write("tab snapshot: %s could not be written; the picture stays in memory", tempFilePath_.c_str());
    return false;
  }
  backedByFile_ = true;
  return true;
}

void TabSnapshotWithSmoothedEdges::unloadImage() {
  if (isUnloaded()) return;
  // Kept bytes bring the picture back without a file.
  if (encoded_.empty() && !tempFilePath_.empty() && !backedByFile_ && !writeImageToFile()) return;
  child_->setImage(nullptr);
  child_->setBackgroundColor(sdk::Color::whiteColor());
  // Out of memory with the picture: its file or its kept bytes hold it now.
  forgetShownEncoding();
}

void TabSnapshotWithSmoothedEdges::saveToFile() {
  if (backedByFile_ || !writeImageToFile()) return;
  // A picture written from its kept bytes is already what the file holds.
  if (!encoded_.empty() || !child_->image()) return;
  // If reading back fails, the present image stays shown.
  if (std::shared_ptr<sdk::Image> read = sdk::Image::imageWithContentsOfFile(tempFilePath_)) {
    child_->setImage(read);
    // The picture read back is the one whose bytes were just written.
    if (shownEncoding_) shownEncoding_->from = read;
  }
}

void TabSnapshotWithSmoothedEdges::reloadImage() {
  if (!child_ || !isUnloaded()) return;
  std::shared_ptr<sdk::Image> image;
  // Kept bytes come before the file and are decoded at the scale they arrived with.
  if (!encoded_.empty()) {
    image = sdk::Image::imageWithData(encoded_, encodedScale_);
    // Bytes that do not decode are no picture: they are not tried again.
    if (!image) encoded_.clear();
  } else if (backedByFile_) {
    image = sdk::Image::imageWithContentsOfFile(tempFilePath_);
  }
  child_->setImage(image);
  child_->setBackgroundColor(image ? sdk::Color::clearColor() : sdk::Color::whiteColor());
}
