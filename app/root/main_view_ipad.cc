#include "app/root/main_view_ipad.h"

void MainView_iPad::setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) {
  placeBrowserInContainer(std::move(browser));
}

void MainView_iPad::layoutSubviews() {
  MainView::layoutSubviews();
  browserContainer_->setFrame(bounds());
}
