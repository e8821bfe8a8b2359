/*
 * Hands each new page to the browser container and, once the base has laid out, sizes that
 * container to the whole view.
 */
#include "app/root/main_view_ipad.h"

MainView_iPad::MainView_iPad(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                             std::shared_ptr<ThemeGallerySpeedDial> speedDial)
    : MainView(frame, std::move(root), std::move(speedDial)),
      toolbar_(std::dynamic_pointer_cast<OmniFieldHeader_iPad>(OmniFieldHeader::instance())) {}

void MainView_iPad::setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) {
  placeBrowserInContainer(std::move(browser));
}

void MainView_iPad::layoutSubviews() {
  MainView::layoutSubviews();
  // Set after the base's layout, so this frame is the one that stays.
  browserContainer_->setFrame(bounds());
}
