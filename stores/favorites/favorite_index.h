// FavoriteIndex: the title-word index of the favorites collection's sites. A site is
// entered under the words of its lower-cased title and under its keywords as given; a
// search answers the sites whose titles match every query word, with the matched ranges.
// Folders, references and sites without a URL are never entered. UI thread only, like
// the collection that owns it.
#pragma once

#include <vector>

#include "sdk/base/string16.h"
#include "services/query/query_parser.h"
#include "stores/suggestion/title_word_index.h"

class FavoriteItem;

struct FavoriteTitleMatch {
  FavoriteItem* item;
  // Ranges of the title, in UTF-16 units, sorted and merged; empty when lower-casing
  // changed the title's length.
  MatchPositions positions;
};

class FavoriteIndex {
 public:
  FavoriteIndex() = default;
  FavoriteIndex(const FavoriteIndex&) = delete;
  FavoriteIndex& operator=(const FavoriteIndex&) = delete;

  void Add(FavoriteItem* item);
  // Forgets the item under the words it was entered with, whatever its title is now.
  void Remove(FavoriteItem* item);
  // Appends matches while `out` holds fewer than max_count (counting what it held).
  void GetMatches(const base::string16& query, int max_count, std::vector<FavoriteTitleMatch>* out) const;

 private:
  zarvo::TitleWordIndex index_;
};
