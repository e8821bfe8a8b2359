#include "app/news/news_view_area.h"

#include "news/view/news_view.h"

NewsViewArea::NewsViewArea() = default;

NewsViewArea::~NewsViewArea() = default;

void NewsViewArea::start() {
  if (!view_) view_ = NewsView::make();
}

void NewsViewArea::enterBackground() {
  if (NewsView* view = NewsView::shared()) view->enterBackground();
}

void NewsViewArea::enterForeground() {
  if (NewsView* view = NewsView::shared()) view->enterForeground();
}
