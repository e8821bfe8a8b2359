/*
 * Fits the favorites to a word index that knows them only as untyped pointers, gathering each
 * site's words on the way in and casting matches back to items on the way out.
 */
#include "stores/favorites/favorite_index.h"

#include "stores/favorites/favorite_item.h"

namespace {

// Reads the item's current title through the stored pointer, so an item must leave the index
// before it is deleted.
base::string16 TitleOf(zarvo::TitleWordIndex::Item item) {
  return static_cast<const FavoriteItem*>(item)->title();
}

}  // namespace

void FavoriteIndex::Add(FavoriteItem* item) {
  if (!item->IsSite() || item->url().spec().empty()) return;
  std::vector<base::string16> words = zarvo::TitleWordIndex::ExtractWords(item->title());
  const std::vector<base::string16>& keywords = item->data().keywords;
  words.insert(words.end(), keywords.begin(), keywords.end());
  index_.Add(item, words);
}

void FavoriteIndex::Remove(FavoriteItem* item) { index_.Remove(item); }

void FavoriteIndex::GetMatches(const base::string16& query, int max_count,
                               std::vector<FavoriteTitleMatch>* out) const {
  std::vector<zarvo::TitleWordIndex::Match> found;
  // Passes only the room left: with max_count 5 and 3 matches already in `out`, 2.
  index_.GetMatches(query, max_count - static_cast<int>(out->size()), &TitleOf, &found);
  for (zarvo::TitleWordIndex::Match& match : found) {
    // The index holds the items the collection entered; it hands them back as they were.
    FavoriteItem* item = const_cast<FavoriteItem*>(static_cast<const FavoriteItem*>(match.item));
    out->push_back(FavoriteTitleMatch{item, std::move(match.positions)});
  }
}
