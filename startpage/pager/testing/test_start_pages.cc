/*
 * Builds an empty scrolling page that resolves its title and pictures afresh at each call, keeping
 * only the keys.
 */
#include "startpage/pager/testing/test_start_pages.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/color.h"

// titleKey is stored as a bare pointer, so its characters must outlive the page.
TestStartPage::TestStartPage(const sdk::CGRect& frame, const char* titleKey, std::string image)
    : sdk::ScrollView(frame), titleKey_(titleKey), image_(std::move(image)) {
  setBackgroundColor(sdk::Color::clearColor());
  setAlwaysBounceVertical(true);
  setShowsHorizontalScrollIndicator(false);
}

std::string TestStartPage::title() const { return NvxLocalization_getString(titleKey_, -1); }
std::shared_ptr<sdk::Image> TestStartPage::image() const { return sdk::Image::imageNamed(image_); }
std::shared_ptr<sdk::Image> TestStartPage::selectedImage() const {
  return sdk::Image::imageNamed(image_ + "-selected");
}
