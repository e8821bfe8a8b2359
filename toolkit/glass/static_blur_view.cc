#include "toolkit/glass/static_blur_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sdk/graphics/cg_image.h"
#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/picture_source.h"
#include "sdk/uikit/screen.h"

namespace zarvo {

using sdk::CGRect;
using sdk::View;

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

}  // namespace

StaticBlurView::StaticBlurView(const CGRect& frame, BlurType type) : View(frame), type_(type) {
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  setUserInteractionEnabled(false);
  maskView_ = std::make_shared<View>(bounds());
  maskView_->setAutoresizingMask(flexible);
  addSubview(maskView_);
  maskView_->setClipsToBounds(true);
  blurredImageView_ = std::make_shared<sdk::ImageView>(maskView_->bounds());
  blurredImageView_->setAutoresizingMask(flexible);
  maskView_->addSubview(blurredImageView_);
  blurredImageView_->setAlpha(0);
  tintView_ = std::make_shared<View>(blurredImageView_->bounds());
  tintView_->setAutoresizingMask(flexible);
  blurredImageView_->addSubview(tintView_);
  tintView_->setAlpha(IsPhone() ? kStaticBlurPhoneTintAlpha : kStaticBlurTabletTintAlpha);
  setBlurArea(bounds());
}

void StaticBlurView::setTintColor(std::shared_ptr<sdk::Color> color) {
  View::setTintColor(color);
  tintView_->setBackgroundColor(std::move(color));
}

void StaticBlurView::setBlurLevel(float level) {
  if (std::isnan(level)) level = 0;
  blurLevel_ = std::clamp(level, 0.0f, 1.0f);
  blurredImageView_->setAlpha(blurLevel_);
}

CGRect StaticBlurView::blurArea() const {
  std::shared_ptr<View> target = viewToBlur();
  return target ? convertRectToView(maskView_->frame(), target.get()) : sdk::CGRectZero;
}

void StaticBlurView::setBlurArea(const CGRect& area) {
  // The picture keeps its place over the view it depicts: read where it lies before the
  // window moves, and put it back there after.
  CGRect frame = blurFrame();
  std::shared_ptr<View> target = viewToBlur();
  maskView_->setFrame(convertRectFromView(area, target.get()));
  setBlurFrame(frame);
}

CGRect StaticBlurView::blurFrame() const {
  std::shared_ptr<View> target = viewToBlur();
  CGRect frame = blurredImageView_->frame();
  return target ? maskView_->convertRectToView(frame, target.get()) : frame;
}

void StaticBlurView::setBlurFrame(const CGRect& frame) {
  std::shared_ptr<View> target = viewToBlur();
  blurredImageView_->setFrame(target ? maskView_->convertRectFromView(frame, target.get()) : frame);
}

void StaticBlurView::setImage(const std::shared_ptr<sdk::Image>& image, bool blur) {
  if (!image || image->size().width < 1 || image->size().height < 1) return;
  std::shared_ptr<sdk::Image> shown = blur ? applyBlurToImage(image) : image;
  if (shown) blurredImageView_->setImage(std::move(shown));
}

void StaticBlurView::updateImageAnimated(const std::shared_ptr<sdk::Image>& image, bool blur) {
  // The old picture lies over the new one, under the tint, and fades away.
  auto old = std::make_shared<sdk::ImageView>(blurImage());
  old->setFrame(blurredImageView_->bounds());
  blurredImageView_->insertSubviewBelowSubview(old, tintView_.get());
  setImage(image, blur);
  View::animateWithDuration(
      kStaticBlurCrossFadeDuration, [&old] { old->setAlpha(0); }, [old](bool) { old->removeFromSuperview(); });
}

std::shared_ptr<sdk::Image> StaticBlurView::applyBlurToImage(const std::shared_ptr<sdk::Image>& image) const {
  if (!image) return nullptr;
  const double screenScale = sdk::Screen::mainScreen()->scale();
  const LastBlur& last = last_;
  const bool sameFilter = last.picture && last.result && last.radius == blurRadius_ &&
                          last.screenScale == screenScale && last.phone == IsPhone() &&
                          last.picture->scale() == image->scale() &&
                          last.picture->imageOrientation() == image->imageOrientation();
  if (sameFilter && sdk::CGImageEqualToImage(last.picture->CGImage(), image->CGImage())) return last.result;
  std::shared_ptr<sdk::Image> result = blur(image, sameFilter ? &last : nullptr);
  last_ = {image, result, blurRadius_, screenScale, IsPhone()};
  return result;
}

std::shared_ptr<sdk::Image> StaticBlurView::blur(const std::shared_ptr<sdk::Image>& image,
                                                 const LastBlur* previous) const {
  std::shared_ptr<sdk::ImageFilter> filter;
  switch (type_) {
    case BlurType::Gaussian: filter = std::make_shared<sdk::GaussianBlurFilter>(blurRadius_); break;
    case BlurType::Box: filter = std::make_shared<sdk::BoxBlurFilter>(blurRadius_); break;
    case BlurType::Frosted: {
      // The reduction is meant for a picture at the screen's scale; one of fewer pixels per
      // point (a backdrop drawn as a desktop window shows the screen) is reduced less, to a
      // picture of the same size, blurred alike.
      const double screen = sdk::Screen::mainScreen()->scale();
      const double ratio = image->scale() > 0 && screen > 0 ? image->scale() / screen : 1;
      const int reduction = std::max(1, int(std::lround(kStaticBlurDownsampling * std::min(ratio, 1.0))));
      auto frosted =
          std::make_shared<sdk::FrostedBlurFilter>(IsPhone() ? kStaticBlurPhoneRadius : kStaticBlurTabletRadius,
                                                   kStaticBlurSaturation, kStaticBlurRangeReduction, reduction);
      if (previous) {
        // The screen as the last blur saw it but for a few rows (a pressed button): only
        // the rows of the blur those reach are made again.
        sdk::CGImageRef made =
            frosted->createImageUpdating(image->CGImage(), previous->picture->CGImage(), previous->result->CGImage());
        if (!made) return nullptr;
        std::shared_ptr<sdk::Image> result = sdk::Image::imageWithCGImage(made, 1, image->imageOrientation());
        sdk::CGImageRelease(made);
        return result;
      }
      filter = std::move(frosted);
      break;
    }
  }
  sdk::PictureSource source(image, std::move(filter));
  source.processImage();
  return source.outputImage();
}

std::shared_ptr<StaticBlurView> StaticBlurView::makeLightCopy() const {
  auto copy = std::make_shared<StaticBlurView>(frame(), type_);
  copy->setBlurLevel(blurLevel_);
  copy->setBlurRadius(blurRadius_);
  copy->setImage(blurImage(), false);
  copy->setViewToBlur(viewToBlur());
  // Only a colour of its own: an inherited one is the new view's superview's business.
  if (hasOwnTintColor()) copy->setTintColor(View::tintColor());
  return copy;
}

}  // namespace zarvo
