// BookmarkIndex: the title-word index of the bookmark collection. A bookmark with a URL
// is entered under the words of its lower-cased title (GetTitleWords); folders, which
// have no URL, and bookmarks with an empty title are never found. UI thread only, like
// the collection that owns it.
#pragma once

#include <vector>

#include "sdk/base/string16.h"
#include "services/query/query_parser.h"
#include "stores/suggestion/title_word_index.h"

namespace zarvo {
class Bookmark;
}

struct BookmarkTitleMatch {
  zarvo::Bookmark* node;
  // Ranges of the title, in UTF-16 units, sorted and merged; empty when lower-casing
  // changed the title's length.
  MatchPositions positions;
};

class BookmarkIndex {
 public:
  BookmarkIndex() = default;
  BookmarkIndex(const BookmarkIndex&) = delete;
  BookmarkIndex& operator=(const BookmarkIndex&) = delete;

  void Add(zarvo::Bookmark* item);
  // Forgets the item under the words it was entered with, whatever its title is now.
  void Remove(zarvo::Bookmark* item);
  // Appends matches while `out` holds fewer than max_count (counting what it held).
  void GetMatches(const base::string16& query, int max_count, std::vector<BookmarkTitleMatch>* out) const;

 private:
  zarvo::TitleWordIndex index_;
};
