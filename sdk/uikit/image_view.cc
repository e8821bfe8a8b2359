/*
 * Keeps the layer in step with two images and a highlight flag. The setters and tint changes all
 * end in updateContents, which picks the image to show and writes it to the layer.
 */
#include "sdk/uikit/image_view.h"

namespace sdk {

ImageView::ImageView(const CGRect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(CGRectZero) {
  if (image) setFrame(CGRect{{0, 0}, image->size()});
  setImage(std::move(image));
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  updateContents();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
  highlightedImage_ = std::move(image);
  updateContents();
}

void ImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  updateContents();
}

void ImageView::tintColorDidChange() { updateContents(); }

void ImageView::updateContents() {
  const std::shared_ptr<Image>& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  CALayer* l = layer().get();
  l->setContents(shown ? shown->CGImage() : nullptr);
  // Scale, centre and tint keep their old values here; the next image shown sets all three again.
  if (!shown) return;
  l->setContentsScale(shown->scale());
  l->setContentsCenter(shown->contentsCenter());
  // Null clears the tint that an earlier template image left.
  l->setContentsTint(shown->renderingMode() == ImageRenderingMode::AlwaysTemplate ? tintColor() : nullptr);
}

CGSize ImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSizeZero; }

}  // namespace sdk
