/*
 * Fits the general title-word index to bookmarks: items go in under their title words, and each
 * match is cast back to the bookmark it came from.
 */
#include "stores/bookmarks/bookmark_index.h"

#include "stores/bookmarks/bookmark.h"

namespace {

base::string16 TitleOf(zarvo::TitleWordIndex::Item item) { return static_cast<const zarvo::Bookmark*>(item)->title(); }

}  // namespace

void BookmarkIndex::Add(zarvo::Bookmark* item) {
  if (item->url().empty()) return;
  index_.Add(item, item->GetTitleWords());
}

void BookmarkIndex::Remove(zarvo::Bookmark* item) { index_.Remove(item); }

void BookmarkIndex::GetMatches(const base::string16& query, int max_count,
                               std::vector<BookmarkTitleMatch>* out) const {
  std::vector<zarvo::TitleWordIndex::Match> found;
  // Asks only for what is still missing: with max_count 10 and 4 entries already in `out`, the
  // limit passed is 6.
  index_.GetMatches(query, max_count - static_cast<int>(out->size()), &TitleOf, &found);
  for (zarvo::TitleWordIndex::Match& match : found) {
    // The index holds the items the collection entered; it hands them back as they were.
    zarvo::Bookmark* node = const_cast<zarvo::Bookmark*>(static_cast<const zarvo::Bookmark*>(match.item));
    out->push_back(BookmarkTitleMatch{node, std::move(match.positions)});
  }
}
