// An article list delegate that records each call as text ("add 0-19 -> 20", "update 7",
// "remove 0-4 -> 0": the positions, and the list's length the update left) and runs the
// update blocks at once, as the pager does inside its update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "news/article/news_article_data_source.h"

class RecordingArticleListDelegate : public NewsArticleDataSourceDelegate {
 public:
  explicit RecordingArticleListDelegate(const NewsArticleDataSource* source) : source_(source) {}

  void addedIndexes(const NewsArticleIndexes& indexes, const std::function<void()>& performUpdate) override {
    performUpdate();
    calls.push_back("add " + Text(indexes) + " -> " + std::to_string(source_->count()));
  }
  void updatedIndexes(const NewsArticleIndexes& indexes) override { calls.push_back("update " + Text(indexes)); }
  void removedIndexes(const NewsArticleIndexes& indexes, const std::function<void()>& performUpdate) override {
    performUpdate();
    calls.push_back("remove " + Text(indexes) + " -> " + std::to_string(source_->count()));
  }

  // Runs of consecutive positions: "0-2,5".
  static std::string Text(const NewsArticleIndexes& indexes) {
    std::string text;
    for (auto it = indexes.begin(); it != indexes.end();) {
      const uint64_t first = *it;
      uint64_t last = *it;
      for (++it; it != indexes.end() && *it == last + 1; ++it) last = *it;
      if (!text.empty()) text += ",";
      text += std::to_string(first) + (last != first ? "-" + std::to_string(last) : "");
    }
    return text;
  }

  std::vector<std::string> calls;

 private:
  const NewsArticleDataSource* source_;
};
