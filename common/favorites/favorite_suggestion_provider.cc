/*
 * Answers a query with favorites whose titles match. The text goes to the collection as UTF-16,
 * and each match becomes one suggestion carrying the caller's extra string. The callback runs
 * once, before Query returns, with an empty list when nothing matched.
 */
#include "common/favorites/favorite_suggestion_provider.h"

#include "common/favorites/favorite_collection.h"
#include "sdk/base/utf_string_conversions.h"

void FavoriteSuggestionProvider::Query(const SuggestionQuery& query, bool, const std::string& extra,
                                       const ResultsCallback& callback) {
  std::vector<FavoriteTitleMatch> matches;
  // At most one suggestion per top-level item, whatever the folders hold.
  collection_->Match(base::UTF8ToUTF16(query.text), collection_->ChildCount(), &matches);
  std::vector<zarvo::SuggestionItem> items;
  items.reserve(matches.size());
  for (const FavoriteTitleMatch& match : matches) {
    const base::string16& title = match.item->title();
    items.emplace_back(zarvo::TitleMatchRelevance(title.size(), match.positions), base::UTF16ToUTF8(title),
                       match.item->url().spec(), extra);
  }
  callback.Run(items);
}
