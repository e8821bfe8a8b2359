/*
 * Answers a suggestion query on the spot: bookmarks whose titles match are scored and copied into
 * a list, which the callback receives before Query returns.
 */
#include "stores/bookmarks/bookmark_suggestion_provider.h"

#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark.h"
#include "stores/bookmarks/bookmark_collection.h"

int BookmarkSuggestionProvider::MatchRelevance(const BookmarkTitleMatch& match) {
  return zarvo::TitleMatchRelevance(match.node->title().size(), match.positions);
}

void BookmarkSuggestionProvider::Query(const SuggestionQuery& query, bool, const std::string& extra,
                                       const ResultsCallback& callback) {
  std::vector<BookmarkTitleMatch> matches;
  // Bounded by the items directly in the root folder, not by the bookmarks of the tree.
  collection_->Match(base::UTF8ToUTF16(query.text), collection_->ChildCount(), &matches);
  std::vector<zarvo::SuggestionItem> items;
  items.reserve(matches.size());
  for (const BookmarkTitleMatch& match : matches) {
    items.emplace_back(MatchRelevance(match), base::UTF16ToUTF8(match.node->title()), match.node->url(), extra);
  }
  // Runs with an empty list too, so a query that matches nothing still gets its answer.
  callback.Run(items);
}
