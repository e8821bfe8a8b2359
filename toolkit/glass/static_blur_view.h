// StaticBlurView: a blurred picture of another view (the view to blur) that the caller
// captured once, under a tint, seen through a clipping window (the blur area). It never
// captures or refreshes by itself: the caller hands it pictures, which it blurs (or takes
// as already blurred) and keeps aligned with the view they depict; it can cross-fade to a
// new picture. The blur level, 0 to 1, is the picture's alpha: a new view shows nothing
// until it is raised.
//
// The tree: the view clips through the mask view (its frame is the blur area); the mask
// view holds the image view (its frame is the blur frame: where the picture lies); the
// image view holds the tint view, which covers it and so fades with the picture. The view
// never takes touches. Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/view.h"

namespace zarvo {

// How pictures are blurred, fixed at creation (the numbers are the callers').
enum class BlurType {
  Gaussian = 0,  // at blurRadius pixels
  Box = 1,       // at blurRadius pixels
  Frosted = 2,   // the frosted blur below, on a picture a quarter of the screen scale's size
};

// The frosted type's settings: radius in pixels of the reduced picture on a phone and on
// a tablet, saturation, luminance range reduction, reduction factor.
inline constexpr double kStaticBlurPhoneRadius = 12;
inline constexpr double kStaticBlurTabletRadius = 16;
inline constexpr double kStaticBlurSaturation = 0.8;
inline constexpr double kStaticBlurRangeReduction = 0.4;
inline constexpr int kStaticBlurDownsampling = 4;
// The tint view's alpha on a phone and on a tablet.
inline constexpr double kStaticBlurPhoneTintAlpha = 0.65;
inline constexpr double kStaticBlurTabletTintAlpha = 0.7;
// The cross-fade of updateImageAnimated.
inline constexpr double kStaticBlurCrossFadeDuration = 0.4;

class StaticBlurView : public sdk::View {
 public:
  StaticBlurView(const sdk::CGRect& frame, BlurType type);

  const char* className() const override { return "StaticBlurView"; }

  // Stored as the view's tint colour and shown as the tint view's background.
  void setTintColor(std::shared_ptr<sdk::Color> color);

  float blurLevel() const { return blurLevel_; }
  // Limited to 0-1 (NaN counts as 0); the picture's alpha.
  void setBlurLevel(float level);
  // For the Gaussian and box types; later blurs use it.
  float blurRadius() const { return blurRadius_; }
  void setBlurRadius(float radius) { blurRadius_ = radius; }
  BlurType type() const { return type_; }
  // The view the pictures depict: blurArea and blurFrame are in its coordinates. Weak.
  std::shared_ptr<sdk::View> viewToBlur() const { return viewToBlur_.lock(); }
  void setViewToBlur(const std::shared_ptr<sdk::View>& view) { viewToBlur_ = view; }
  const std::shared_ptr<sdk::ImageView>& blurredImageView() const { return blurredImageView_; }
  const std::shared_ptr<sdk::View>& maskView() const { return maskView_; }
  const std::shared_ptr<sdk::View>& tintView() const { return tintView_; }

  // The clipping window, in the view to blur's coordinates (window coordinates when there
  // is none; then blurArea answers the zero rectangle). Moving it leaves the picture
  // where it is over the view to blur.
  sdk::CGRect blurArea() const;
  void setBlurArea(const sdk::CGRect& area);
  // Where the picture lies, in the view to blur's coordinates (the mask view's when there
  // is none): usually the view to blur's bounds.
  sdk::CGRect blurFrame() const;
  void setBlurFrame(const sdk::CGRect& frame);

  // Shows the picture at once, blurred or taken as already blurred. A missing picture, or
  // one less than a point wide or high, is ignored; so is one the blur fails on. Level,
  // area and frame stay.
  void setImage(const std::shared_ptr<sdk::Image>& image, bool blur = true);
  // As setImage, while the picture shown before fades out over it, under the tint, in
  // kStaticBlurCrossFadeDuration.
  void updateImageAnimated(const std::shared_ptr<sdk::Image>& image, bool blur);
  // The picture blurred as the type says; null when the blur gives nothing. The last
  // picture blurred is remembered with its result: a picture of the same pixels (the same
  // screen captured again) is not blurred a second time, and a frosted blur of one that
  // differs in some rows makes only the rows those reach, so that blurring the screen
  // ahead of need (at idle) spares the tap that shows it.
  std::shared_ptr<sdk::Image> applyBlurToImage(const std::shared_ptr<sdk::Image>& image) const;
  // The picture shown.
  const std::shared_ptr<sdk::Image>& blurImage() const { return blurredImageView_->image(); }
  // The picture the last blur was made of; null before the first.
  const std::shared_ptr<sdk::Image>& lastBlurredPicture() const { return last_.picture; }

  // A new view (in no superview) of the same frame and type with the same level, radius,
  // picture (the same image, not blurred again), view to blur and tint colour. Its mask
  // and image views cover its bounds until its owner sets the area and frame.
  std::shared_ptr<StaticBlurView> makeLightCopy() const;

 private:
  float blurLevel_ = 0;
  float blurRadius_ = 0;
  std::weak_ptr<sdk::View> viewToBlur_;
  std::shared_ptr<sdk::ImageView> blurredImageView_;
  std::shared_ptr<sdk::View> maskView_;
  BlurType type_;
  std::shared_ptr<sdk::View> tintView_;
  // The last blur: its picture, what made its filter (radius, screen scale, idiom) and
  // its result.
  struct LastBlur {
    std::shared_ptr<sdk::Image> picture, result;
    float radius = 0;
    double screenScale = 0;
    bool phone = false;
  };
  // The picture blurred anew; from the previous blur of a picture that differs in a few
  // rows, when given.
  std::shared_ptr<sdk::Image> blur(const std::shared_ptr<sdk::Image>& image, const LastBlur* previous) const;

  mutable LastBlur last_;
};

}  // namespace zarvo
