#include "app/news/news_view_area.h"

#include "app/news/news_start_page_view.h"
#include "app/news/title_bar_news_feed.h"
#include "net/raw/raw_requests.h"
#include "news/view/news_view.h"

NewsViewArea::NewsViewArea() = default;

NewsViewArea::~NewsViewArea() = default;

std::shared_ptr<NewsView> NewsViewArea::view() const { return view_; }

void NewsViewArea::start(std::weak_ptr<NewsViewHost> host,
                         const std::function<void(std::shared_ptr<NewsFeed>)>& installFeed) {
  if (view_) return;
  view_ = NewsView::make<NewsStartPageView>();
  // The program's raw requests go out with the news view's copy of the browser's agent:
  // the shared view's of the moment, none while it has not asked the browser yet.
  zarvo::RawRequests::setUserAgentSource([] {
    NewsView* view = NewsView::shared();
    return view ? view->userAgent() : std::string();
  });
  view_->setHost(std::move(host));
  if (installFeed) installFeed(std::make_shared<TitleBarNewsFeed>(view_));
}

void NewsViewArea::enterBackground() {
  if (NewsView* view = NewsView::shared()) view->enterBackground();
}

void NewsViewArea::enterForeground() {
  if (NewsView* view = NewsView::shared()) view->enterForeground();
}

void NewsViewArea::saveState() {
  if (NewsView* view = NewsView::shared()) view->saveState();
}
