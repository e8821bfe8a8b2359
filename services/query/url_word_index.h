// UrlWordIndex: the in-memory word index over the browsing history behind the history
// suggestions. It maps each word of an entry's title and cleaned-up URL to the entries
// holding it, and finds the entries that contain every word of a query (equal words, or
// for words long enough for prefix matching, words that begin with them).
//
// Words are stored lower-case, at most 50 UTF-16 units long; titles and URL texts count
// with their first 1024 units. The URL text is the URL from its host on, without user
// name and password, unescaped, lower-cased, without a leading "www." or "ftp.".
//
// No lock of its own: the owner holds its lock around every call, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "sdk/base/string16.h"
#include "sdk/url/gurl.h"
#include "services/query/query_parser.h"

class UrlWordIndex {
 public:
  UrlWordIndex();
  ~UrlWordIndex();
  UrlWordIndex(const UrlWordIndex&) = delete;
  UrlWordIndex& operator=(const UrlWordIndex&) = delete;

  // Indexes the entry's words. An entry already indexed is re-indexed from scratch.
  void AddEntry(int64_t id, const base::string16& title, const GURL& url);
  // Forgets the entry, and the words no other entry holds. Unknown ids change nothing.
  void RemoveEntry(int64_t id);
  void Clear();
  bool IsEmpty() const { return word_entries_.empty(); }
  // The entries holding every distinct word of the nodes (phrases count word by word),
  // ascending, the first `max_count` of them; empty when the nodes hold no word.
  std::vector<int64_t> FindEntries(const std::vector<QueryNode*>& nodes, size_t max_count = SIZE_MAX) const;

  // The URL text that is indexed for `url`, before lower-casing and the prefix rule:
  // the content from the host on, without credentials, unescaped.
  static base::string16 UnescapedURLContent(const GURL& url);

 private:
  typedef std::set<int> WordIdSet;
  // The entries holding one word, ascending: a sorted vector, so that queries walk
  // contiguous memory (entries are mostly added in id order, at the end).
  typedef std::vector<int64_t> EntryList;

  void CollectEntryWords(const base::string16& title, const GURL& url, WordIdSet* word_ids);
  void StoreEntryWords(int64_t id, const WordIdSet& word_ids);
  void AddTextWords(const base::string16& text, WordIdSet* word_ids);
  int WordIdFor(const base::string16& word);
  void RemoveWordId(int word_id);
  // The entry sets of the indexed words a query word matches (no copies), and their
  // total size.
  struct MatchingSets {
    std::vector<const EntryList*> sets;
    size_t total = 0;
  };
  MatchingSets SetsForWord(const base::string16& word) const;

  std::unordered_map<int, base::string16> id_to_word_;
  std::unordered_map<base::string16, int> word_to_id_;
  int next_word_id_ = 1;
  // Ordered by UTF-16 code units, so that the words with one prefix are adjacent.
  std::map<base::string16, EntryList> word_entries_;
  std::unordered_map<int64_t, WordIdSet> entry_words_;
};
