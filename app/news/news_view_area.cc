#include "app/news/news_view_area.h"

#include "app/news/news_start_page_view.h"
#include "app/news/title_bar_news_feed.h"
#include "news/view/news_view.h"

NewsViewArea::NewsViewArea() = default;

NewsViewArea::~NewsViewArea() = default;

std::shared_ptr<NewsView> NewsViewArea::view() const { return view_; }

void NewsViewArea::start(std::weak_ptr<NewsViewHost> host,
                         const std::function<void(std::shared_ptr<NewsFeed>)>& installFeed) {
  if (view_) return;
  view_ = NewsView::make<NewsStartPageView>();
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
