/*
 * Locks the weak view afresh in each call that reads it, so the view may go between two calls; a
 * call after that gets false, an empty list, no code or null, and a pick is dropped.
 */
#include "app/news/title_bar_news_feed.h"

#include "news/view/news_settings.h"
#include "news/view/news_view.h"

bool TitleBarNewsFeed::hasEngine() const {
  std::shared_ptr<NewsView> view = view_.lock();
  return view && view->newsflow();
}

std::vector<NewsFeedCategory> TitleBarNewsFeed::categories() const {
  std::vector<NewsFeedCategory> list;
  if (std::shared_ptr<NewsView> view = view_.lock())
    for (NewsView::Category& category : view->categories())
      list.push_back({std::move(category.name), std::move(category.code), std::move(category.iconPath)});
  return list;
}

std::optional<std::string> TitleBarNewsFeed::currentCategoryCode() const {
  std::shared_ptr<NewsView> view = view_.lock();
  return view ? view->currentCategoryCode() : std::nullopt;
}

void TitleBarNewsFeed::showCategory(const std::string& code) {
  if (std::shared_ptr<NewsView> view = view_.lock()) view->showCategory(code);
}

std::shared_ptr<sdk::ViewController> TitleBarNewsFeed::newSettingsController() {
  // Null covers both a view that is gone and one without a newsflow, so the caller has to check
  // the result.
  if (!hasEngine()) return nullptr;
  return NewsSettingsController::make(view_);
}
