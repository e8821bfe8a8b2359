/*
 * Lets the user pick low, medium or high on a three-stop slider and shows above it what the choice
 * does to a picture. The base row turns the slider's position into a quality name and makes room
 * for a preview. The image row maps positions to stored numbers and shows one sample picture
 * twice, plain on the left and magnified on the right. updatePreview loads the picture for the
 * current position, and layout then sizes both image views from it.
 */
#include "app/settings/quality_slider_cell.h"

#include <iterator>
#include <vector>

#include "app/settings/settings_text.h"
#include "sdk/uikit/image.h"
#include "toolkit/categories/screen_zarvo.h"

namespace zarvo {

namespace {

// Indexed by slider position and used in the picture's file name, so the order must match the
// labels and the words must match the files.
constexpr const char* kQualityNames[] = {"low", "medium", "high"};
// The right half magnifies this much, from this far into the picture.
constexpr double kMagnification = 2.5;
// Applied before the scaling, so on screen the picture moves 50 * 2.5 = 125 points to the left.
constexpr double kMagnifiedShift = -50;
// In portrait the left picture moves left, to show its middle in the narrower half.
constexpr double kPortraitShift = -35;

}  // namespace

// --- QualitySliderCell ---

QualitySliderCell::QualitySliderCell(const std::string& key, ValueMapping mapping)
    : SliderMenuCell(std::nullopt, key,
                     std::vector<std::string>{LocalizedText("IDS_SETTINGS_COMPRESSION_QUALITY_LOW"),
                                              LocalizedText("IDS_SETTINGS_COMPRESSION_QUALITY_MEDIUM"),
                                              LocalizedText("IDS_SETTINGS_COMPRESSION_QUALITY_HIGH")},
                     mapping) {
  // Leaves 265 - 100 = 165 points of height for the preview, with the slider below it.
  setHeight(265);
}

// Empty when the position is past the last name, so callers must be ready for no quality.
std::optional<std::string> QualitySliderCell::quality() const {
  const unsigned now = position();
  if (now >= std::size(kQualityNames)) return std::nullopt;
  return std::string(kQualityNames[now]);
}

void QualitySliderCell::layoutSubviews() {
  SliderMenuCell::layoutSubviews();
  if (!preview_) return;
  const sdk::CGRect b = bounds();
  preview_->setFrame(sdk::CGRectMake(b.origin.x + 15, b.origin.y + 15, b.size.width - 30, b.size.height - 100));
}

// --- ImageSliderCell ---

int64_t ImageSliderCell::valueForQualityPosition(unsigned position) {
  switch (position) {
    case 2: return 4;
    case 1: return 3;
    default: return 2;
  }
}

// The inverse of valueForQualityPosition for 2, 3 and 4. Any other stored value lands on the
// lowest stop.
unsigned ImageSliderCell::positionForQualityValue(int64_t value) {
  switch (value) {
    case 4: return 2;
    case 3: return 1;
    default: return 0;
  }
}

ImageSliderCell::ImageSliderCell(const std::string& key)
    : QualitySliderCell(key, ValueMapping{valueForQualityPosition, positionForQualityValue}),
      preview1_(std::make_shared<sdk::View>()),
      preview2_(std::make_shared<sdk::View>()),
      imageView1_(std::make_shared<sdk::ImageView>()),
      imageView2_(std::make_shared<sdk::ImageView>()) {
  auto preview = std::make_shared<sdk::View>();
  setPreview(preview);
  addSubview(preview);
  // The pictures are laid out at their own size and may be larger than their halves; without
  // clipping they would spill over each other.
  preview1_->setClipsToBounds(true);
  preview2_->setClipsToBounds(true);
  preview->addSubview(preview1_);
  preview->addSubview(preview2_);
  imageView1_->setContentMode(sdk::ViewContentMode::ScaleAspectFill);
  preview1_->addSubview(imageView1_);
  imageView2_->setContentMode(sdk::ViewContentMode::ScaleAspectFill);
  imageView2_->setTransform(
      sdk::CGAffineTransformConcat(sdk::CGAffineTransformMakeTranslation(kMagnifiedShift, 0),
                                   sdk::CGAffineTransformMakeScale(kMagnification, kMagnification)));
  // The magnified half shows the picture's pixels as hard-edged blocks, so that the
  // compression's artefacts are seen as they are.
  imageView2_->layer()->setMagnificationFilter(sdk::kCAFilterNearest);
  imageView2_->layer()->setShouldRasterize(true);
  imageView2_->layer()->setRasterizationScale(kMagnification);
  preview2_->addSubview(imageView2_);
  // Loads the first picture, which needs the image views built above.
  updatePreview();
}

// Without a quality name both views are emptied rather than left showing the previous picture.
void ImageSliderCell::updatePreview() {
  std::optional<std::string> name = quality();
  std::shared_ptr<sdk::Image> image =
      name ? sdk::Image::imageNamed("skin/compression/image-" + *name + ".jpg") : nullptr;
  imageView1_->setImage(image);
  imageView2_->setImage(image);
}

void ImageSliderCell::layoutSubviews() {
  QualitySliderCell::layoutSubviews();
  const double width = bounds().size.width;
  imageView1_->setTransform(ScreenZarvo::isLandscape() ? sdk::CGAffineTransformIdentity
                                                       : sdk::CGAffineTransformMakeTranslation(kPortraitShift, 0));
  // Replaces the frame the base class has just set, so this must come after its layout.
  preview()->setFrame(sdk::CGRectMake(15, 10, width - 30, 165));
  const double p = preview()->bounds().size.width, q = preview()->bounds().size.height;
  // Two equal halves with a gap of 10: in a row 320 wide the preview is 290, each half 140, and
  // the right one starts at 150.
  preview1_->setFrame(sdk::CGRectMake(0, 0, p * 0.5 - 5, q));
  preview2_->setFrame(sdk::CGRectMake(p * 0.5 + 5, 0, p * 0.5 - 5, q));
  for (const auto& [half, image] :
       {std::pair{preview1_.get(), imageView1_.get()}, std::pair{preview2_.get(), imageView2_.get()}}) {
    // Bounds, not frame: the magnified picture carries a transform.
    const sdk::CGSize size = image->sizeThatFits(sdk::CGSizeZero);
    image->setBounds(sdk::CGRectMake(0, 0, size.width, size.height));
    const sdk::CGRect b = half->bounds();
    // Centring sets where the untransformed picture sits; the portrait shift and the magnification
    // then act from there.
    image->setCenter(sdk::CGPointMake(sdk::CGRectGetMidX(b), sdk::CGRectGetMidY(b)));
  }
}

}  // namespace zarvo
