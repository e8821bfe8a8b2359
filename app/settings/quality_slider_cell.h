// The image-quality rows of the data-savings page. QualitySliderCell is a slider over the
// three qualities low, medium and high with an area under it for a preview;
// ImageSliderCell shows a sample photograph compressed at the chosen quality there, at
// its natural size on the left and magnified 2.5 times with hard pixel edges on the
// right, so that the artefacts of the quality show.
//
// ImageSliderCell stores the compressing modes' quality levels: 2 low, 3 medium, 4 high
// (any other stored value reads as low); a bare QualitySliderCell stores position + 1.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/uikit/image_view.h"
#include "sdk/uikit/view.h"
#include "toolkit/menus/settings_cells.h"

namespace zarvo {

class QualitySliderCell : public SliderMenuCell {
 public:
  // No title, 265 high.
  explicit QualitySliderCell(const std::string& key) : QualitySliderCell(key, ValueMapping()) {}

  const char* className() const override { return "QualitySliderCell"; }

  const std::shared_ptr<sdk::View>& preview() const { return preview_; }
  void setPreview(std::shared_ptr<sdk::View> preview) { preview_ = std::move(preview); }

  // "low", "medium", "high" for the positions 0, 1, 2.
  std::optional<std::string> quality() const;

  // Every change of position redraws the preview.
  using SliderMenuCell::sliderMoved;
  void sliderMoved() override { updatePreview(); }
  virtual void updatePreview() {}

  void layoutSubviews() override;

 protected:
  QualitySliderCell(const std::string& key, ValueMapping mapping);

 private:
  std::shared_ptr<sdk::View> preview_;
};

class ImageSliderCell : public QualitySliderCell {
 public:
  explicit ImageSliderCell(const std::string& key);

  const char* className() const override { return "ImageSliderCell"; }

  static int64_t valueForQualityPosition(unsigned position);
  static unsigned positionForQualityValue(int64_t value);

  sdk::View* preview1() const { return preview1_.get(); }
  sdk::View* preview2() const { return preview2_.get(); }
  sdk::ImageView* imageView1() const { return imageView1_.get(); }
  sdk::ImageView* imageView2() const { return imageView2_.get(); }

  // Both halves show "skin/compression/image-<quality>.jpg".
  void updatePreview() override;

  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::View> preview1_;
  std::shared_ptr<sdk::View> preview2_;
  std::shared_ptr<sdk::ImageView> imageView1_;
  std::shared_ptr<sdk::ImageView> imageView2_;
};

}  // namespace zarvo
