// TitleBarNewsFeed: the news view as the title bar's news rows reach it (NewsFeed in
// titlebar/rows/news_headers.h). It copies the engine's categories out for the category
// popup, hands a pick to the view and makes the settings screens for the gear. Held by the
// root controller; it holds the view weakly and answers as a feed without an engine once
// the view is gone.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "titlebar/rows/news_headers.h"

class NewsView;

class TitleBarNewsFeed : public NewsFeed {
 public:
  explicit TitleBarNewsFeed(std::weak_ptr<NewsView> view) : view_(std::move(view)) {}

  bool hasEngine() const override;
  std::vector<NewsFeedCategory> categories() const override;
  std::optional<std::string> currentCategoryCode() const override;
  void showCategory(const std::string& code) override;
  std::shared_ptr<sdk::ViewController> newSettingsController() override;

 private:
  std::weak_ptr<NewsView> view_;
};
