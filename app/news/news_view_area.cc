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
  // The program's raw requests go out with this news view's copy of the browser's agent:
  // none while it has not asked the browser yet, or once it is gone.
  std::weak_ptr<NewsView> weak = view_;
  zarvo::RawRequests::setUserAgentSource([weak] {
    std::shared_ptr<NewsView> view = weak.lock();
    return view ? view->userAgent() : std::string();
  });
  view_->setHost(std::move(host));
  if (installFeed) installFeed(std::make_shared<TitleBarNewsFeed>(view_));
}

void NewsViewArea::enterBackground() {
  if (view_) view_->enterBackground();
}

void NewsViewArea::enterForeground() {
  if (view_) view_->enterForeground();
}

void NewsViewArea::saveState() {
  if (view_) view_->saveState();
}
