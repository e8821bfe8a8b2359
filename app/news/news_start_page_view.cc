#include "app/news/news_start_page_view.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/image.h"

std::string NewsStartPageView::title() const { return NvxLocalization_getString("IDS_NUVEX_HEADING", -1); }

std::shared_ptr<sdk::Image> NewsStartPageView::image() const {
  return sdk::Image::imageNamed("skin/startpage/nuvex");
}

std::shared_ptr<sdk::Image> NewsStartPageView::selectedImage() const {
  return sdk::Image::imageNamed("skin/startpage/nuvex-selected");
}

void NewsStartPageView::didMoveToWindow() {
  NewsView::didMoveToWindow();
  if (!window()) return;
  // Once the window has taken the start page in: moving the feed while the start page was
  // being put into the window left the history page's list under the title bar.
  std::weak_ptr<sdk::View> weak = weak_from_this();
  sdk::DispatchQueue::main()->async([weak] {
    std::shared_ptr<sdk::View> view = weak.lock();
    auto* page = static_cast<NewsStartPageView*>(view.get());
    if (page && page->window() && page->feedTable()) page->updateContentInset();
  });
}
