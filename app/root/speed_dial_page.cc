#include "app/root/speed_dial_page.h"

#include "app/root/main_view_controller.h"
#include "browser/content/content_browser_view.h"
#include "startpage/speeddial/favorites_view.h"

SpeedDialPage::SpeedDialPage() = default;

SpeedDialPage::~SpeedDialPage() = default;

void SpeedDialPage::start(const std::shared_ptr<MainViewController>& controller) {
  if (view_ || !controller) return;
  const std::shared_ptr<StartPageViewStandIn>& startPage = controller->startPage();
  view_ = FavoritesView::make(startPage->view()->bounds(), std::static_pointer_cast<zarvo::StartPageRoot>(controller),
                              std::static_pointer_cast<zarvo::StartPageHost>(startPage));
  startPage->setSpeedDial(view_);
  startPage->setFavorites(shared_from_this());
}

void SpeedDialPage::flush() {
  if (view_) view_->flush();
}

void SpeedDialPage::addFavoriteFromBrowser(zarvo::ContentBrowserView* browser) {
  if (view_ && browser) view_->addFavoriteFromBrowser(browser->title(), browser->url().absoluteString());
}
