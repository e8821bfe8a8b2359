/*
 * Builds the Speed Dial grid once, hands it to the start page between the history and news pages,
 * and passes later favorites calls on to it. Until start() has made the grid, view_ is null and
 * flushing, saving and adding do nothing.
 */
#include "app/root/speed_dial_page.h"

#include "app/root/main_view_controller.h"
#include "browser/content/content_browser_view.h"
#include "startpage/history/history_view.h"
#include "startpage/speeddial/favorites_view.h"
#include "stores/history_db/history_db.h"

SpeedDialPage::SpeedDialPage() = default;

SpeedDialPage::~SpeedDialPage() = default;

void SpeedDialPage::start(const std::shared_ptr<MainViewController>& controller, std::shared_ptr<sdk::View> news) {
  if (view_ || !controller) return;
  const std::shared_ptr<StartPageView>& startPage = controller->startPage();
  const sdk::CGRect bounds = startPage->scrollView()->bounds();
  const auto root = std::static_pointer_cast<zarvo::StartPageRoot>(controller);
  const auto host = std::static_pointer_cast<zarvo::StartPageHost>(startPage);
  // The history page and the history suggestions' ranking by favorites read the one
  // history store.
  const std::shared_ptr<HistoryDB> history = HistoryDB::shared();
  view_ = FavoritesView::make(bounds, root, host, history);
  // Without a history store the history page is still made, with a null collection.
  startPage->setPages(HistoryView::make(bounds, history ? history->historyCollection() : nullptr, root, host), view_,
                      std::move(news));
  // shared_from_this() needs a shared_ptr to own this object already, so start() cannot be called
  // on a stack object or from the constructor.
  controller->setSpeedDialFavorites(shared_from_this());
}

sdk::View* SpeedDialPage::speedDialView() { return view_.get(); }

void SpeedDialPage::flush() {
  if (view_) view_->flush();
}

void SpeedDialPage::saveBeforeExit() {
  if (view_) view_->flushAndWait();
}

void SpeedDialPage::addFavoriteFromBrowser(zarvo::ContentBrowserView* browser) {
  if (view_ && browser) view_->addFavoriteFromBrowser(browser->title(), browser->url().absoluteString());
}
