#include "stores/favorites/favorite_suggestion_provider.h"

#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/favorite_collection.h"

int FavoriteSuggestionProvider::Relevance(const FavoriteTitleMatch& match) {
  return zarvo::TitleMatchRelevance(match.item->title().size(), match.positions);
}

void FavoriteSuggestionProvider::Query(const SuggestionQuery& query, bool, const std::string& extra,
                                       const ResultsCallback& callback) {
  std::vector<FavoriteTitleMatch> matches;
  // At most one suggestion per top-level item, whatever the folders hold.
  collection_->Match(base::UTF8ToUTF16(query.text), collection_->ChildCount(), &matches);
  std::vector<zarvo::SuggestionItem> items;
  items.reserve(matches.size());
  for (const FavoriteTitleMatch& match : matches) {
    items.emplace_back(Relevance(match), base::UTF16ToUTF8(match.item->title()), match.item->url().spec(), extra);
  }
  callback.Run(items);
}
