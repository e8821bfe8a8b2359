// TitleWordIndex: the in-memory word index behind the favorites and bookmark title
// searches. Each item (an opaque pointer owned by the store) is entered under the words
// it is given; a query finds the items entered under every query word, then keeps those
// whose title matches the parsed query (QueryParser::MatchesText), with the ranges that
// matched.
//
// Query words come from the lower-cased query split by QueryParser::SplitQueryWords. A
// word too short for prefix matching (QueryWordAllowsPrefix) must equal an index word;
// a longer one matches every index word that begins with it. Candidates come out in the
// order of the index words they were reached through, and, under one word, in the order
// of the items' addresses; each item once. The title test runs only on candidates, and
// only until the wanted number of matches is found.
//
// Not thread-safe: the stores use it on the UI thread only.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "sdk/base/string16.h"
#include "services/query/query_parser.h"

namespace zarvo {

class TitleWordIndex {
 public:
  typedef const void* Item;
  // The title of an item, for the final test of the query.
  typedef base::string16 (*TitleFunction)(Item item);

  struct Match {
    Item item;
    MatchPositions positions;  // empty when lower-casing changed the title's length
  };

  TitleWordIndex();
  ~TitleWordIndex();
  TitleWordIndex(const TitleWordIndex&) = delete;
  TitleWordIndex& operator=(const TitleWordIndex&) = delete;

  // Enters the item under each of the words (repeats have no further effect) and records
  // them for the item.
  void Add(Item item, const std::vector<base::string16>& words);
  // Takes the item out under the words recorded for it, whatever its title is now.
  void Remove(Item item);
  bool IsEmpty() const { return word_map_.empty(); }

  // Appends to *out, while it holds fewer than max_count matches, the items whose title
  // (given by `title`) matches the query.
  void GetMatches(const base::string16& query, int max_count, TitleFunction title, std::vector<Match>* out) const;

  // The lower-cased words of a text, as items and queries are split.
  static std::vector<base::string16> ExtractWords(const base::string16& text);

 private:
  typedef std::set<Item> ItemSet;
  typedef std::map<base::string16, ItemSet> WordMap;

  // Items reached by the query terms so far: `items`, or when it is empty (only the
  // first term has been matched), everything under `first_word`.
  struct PartialResult {
    const ItemSet* first_word;
    ItemSet items;
    const ItemSet& candidates() const { return items.empty() ? *first_word : items; }
  };

  bool MatchTerm(const base::string16& term, bool first, std::vector<PartialResult>* results) const;

  WordMap word_map_;
  std::map<Item, std::set<base::string16>> item_words_;
};

}  // namespace zarvo
