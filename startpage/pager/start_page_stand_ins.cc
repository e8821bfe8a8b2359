/*
 * An empty scroll view that fills a start page's place with a localized title and a pair of
 * images.
 */
#include "startpage/pager/start_page_stand_ins.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/color.h"

EmptyStartPageStandIn::EmptyStartPageStandIn(const sdk::CGRect& frame, const char* titleKey, std::string image)
    : sdk::ScrollView(frame), titleKey_(titleKey), image_(std::move(image)) {
  setBackgroundColor(sdk::Color::clearColor());
  // Lets the page be pulled vertically although it has no content to scroll.
  setAlwaysBounceVertical(true);
  setShowsHorizontalScrollIndicator(false);
}

std::string EmptyStartPageStandIn::title() const { return NvxLocalization_getString(titleKey_, -1); }
std::shared_ptr<sdk::Image> EmptyStartPageStandIn::image() const { return sdk::Image::imageNamed(image_); }
// The selected image is found by suffix: "a" gives "a-selected".
std::shared_ptr<sdk::Image> EmptyStartPageStandIn::selectedImage() const {
  return sdk::Image::imageNamed(image_ + "-selected");
}
