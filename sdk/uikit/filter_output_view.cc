/*
 * Keeps the picture and gives its CGImage to the layer; a null picture sets null contents.
 */
#include "sdk/uikit/filter_output_view.h"

#include <utility>

#include "sdk/uikit/layer.h"

namespace sdk {

FilterOutputView::FilterOutputView(const CGRect& frame) : View(frame) {}

void FilterOutputView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  layer()->setContents(image_ ? image_->CGImage() : nullptr);
}

}  // namespace sdk
