// BookmarkSuggestionProvider: the bookmarks as a native suggestion source. It answers
// inside Query from the collection's title-word index, with at most as many suggestions
// as there are items directly in the root folder, each scored from 900 to 1199
// (zarvo::TitleMatchRelevance). UI thread only; the collection outlives the provider.
#pragma once

#include "stores/bookmarks/bookmark_index.h"
#include "stores/suggestion/suggestion_provider.h"

namespace zarvo {
class BookmarkCollection;
}

class BookmarkSuggestionProvider : public zarvo::SuggestionProvider {
 public:
  explicit BookmarkSuggestionProvider(zarvo::BookmarkCollection* collection) : collection_(collection) {}

  void Query(const SuggestionQuery& query, bool flag, const std::string& extra,
             const ResultsCallback& callback) override;
  // Nothing is ever in flight.
  void Stop() override {}

  static int MatchRelevance(const BookmarkTitleMatch& match);

 private:
  zarvo::BookmarkCollection* const collection_;
};
