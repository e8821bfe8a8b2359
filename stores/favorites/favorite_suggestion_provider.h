// FavoriteSuggestionProvider: the favorites as a native suggestion source. It answers
// inside Query from the collection's title-word index, at most one suggestion per
// top-level item, with a relevance from 900 to 1199 (zarvo::TitleMatchRelevance).
// UI thread only; the collection outlives the provider.
#pragma once

#include "stores/favorites/favorite_index.h"
#include "stores/suggestion/suggestion_provider.h"

namespace zarvo {
class FavoriteCollection;
}

class FavoriteSuggestionProvider : public zarvo::SuggestionProvider {
 public:
  explicit FavoriteSuggestionProvider(zarvo::FavoriteCollection* collection) : collection_(collection) {}

  void Query(const SuggestionQuery& query, bool flag, const std::string& extra,
             const ResultsCallback& callback) override;
  // Nothing is ever in flight.
  void Stop() override {}

  static int Relevance(const FavoriteTitleMatch& match);

 private:
  zarvo::FavoriteCollection* const collection_;
};
