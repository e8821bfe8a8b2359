#include "app/news/news_view_area.h"

#include "news/view/news_view.h"

NewsViewArea::NewsViewArea() = default;

NewsViewArea::~NewsViewArea() = default;

void NewsViewArea::start(std::weak_ptr<NewsViewHost> host) {
  if (view_) return;
  view_ = NewsView::make();
  view_->setHost(std::move(host));
}

void NewsViewArea::enterBackground() {
  if (NewsView* view = NewsView::shared()) view->enterBackground();
}

void NewsViewArea::enterForeground() {
  if (NewsView* view = NewsView::shared()) view->enterForeground();
}
