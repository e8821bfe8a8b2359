/*
 * Scales an image to cover the view from its top left corner and leaves the cutting to the view's
 * clipping; a new image only marks the layout that recomputes the frame.
 */
#include "toolkit/categories/aspect_image_view.h"

#include "sdk/uikit/color.h"

// imageView_ is declared before image_, so it is initialised first and gets the pointer before
// std::move empties it.
AspectImageView::AspectImageView(std::shared_ptr<sdk::Image> image)
    : sdk::View(sdk::CGRectZero), imageView_(std::make_shared<sdk::ImageView>(image)), image_(std::move(image)) {
  setClipsToBounds(true);
  imageView_->setBackgroundColor(sdk::Color::whiteColor());
  addSubview(imageView_);
}

void AspectImageView::setImage(std::shared_ptr<sdk::Image> image) {
  image_ = std::move(image);
  imageView_->setImage(image_);
  setNeedsLayout();
}

void AspectImageView::layoutSubviews() {
  if (!image_) return;
  sdk::CGSize picture = image_->size();
  // Written as negated comparisons so that a NaN size is turned away too.
  if (!(picture.width > 0) || !(picture.height > 0)) return;
  double aspect = picture.width / picture.height;
  sdk::CGSize bounds = this->bounds().size;
  // A view of no height is wider than any image (the division gives infinity).
  bool widerView = aspect < bounds.width / bounds.height;
  sdk::CGSize size = widerView || keepWidth_ ? sdk::CGSize{bounds.width, bounds.width / aspect}
                                             : sdk::CGSize{aspect * bounds.height, bounds.height};
  imageView_->setFrame(sdk::CGRect{{0, 0}, size});
}
