/*
 * Owns one news page, made by the first start(), and passes the application's background,
 * foreground and save events on to it; until then those calls do nothing.
 */
#include "app/news/news_view_area.h"

#include "app/news/news_start_page_view.h"
#include "app/news/title_bar_news_feed.h"
#include "news/view/news_view.h"

NewsViewArea::NewsViewArea() = default;

NewsViewArea::~NewsViewArea() = default;

std::shared_ptr<NewsView> NewsViewArea::view() const { return view_; }

void NewsViewArea::start(std::weak_ptr<NewsViewHost> host,
                         const std::function<void(std::shared_ptr<NewsFeed>)>& installFeed) {
  // A repeated start() drops its new host and never calls installFeed, so the first view and feed
  // stay.
  if (view_) return;
  view_ = NewsView::make<NewsStartPageView>();
  view_->setHost(std::move(host));
  if (installFeed) installFeed(std::make_shared<TitleBarNewsFeed>(view_));
}

std::string NewsViewArea::userAgent() const { return view_ ? view_->userAgent() : std::string(); }

std::function<std::string()> NewsViewArea::userAgentSource(std::weak_ptr<const NewsViewArea> area) {
  return [area = std::move(area)] {
    // The closure holds the area weakly, so keeping it does not prolong the area's life; the lock
    // holds the area only until userAgent() returns.
    std::shared_ptr<const NewsViewArea> alive = area.lock();
    return alive ? alive->userAgent() : std::string();
  };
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
