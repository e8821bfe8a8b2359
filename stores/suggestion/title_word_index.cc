/*
 * Keeps two maps in step, word to items for searching and item to words for removal, and answers
 * queries by narrowing. GetMatches splits the query into terms and passes them in turn to
 * MatchTerm, which rewrites one shared list of partial results. What survives is flattened to
 * distinct items and tested against their titles. The partial results point into the word map, so
 * the index must not change during a query.
 */
#include "stores/suggestion/title_word_index.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "services/text/text_break_iterator.h"

namespace zarvo {
namespace {

// Both sets must share one sort order. The output arrives ascending, so the end is the right
// insertion hint.
template <typename Set>
Set Intersect(const Set& a, const Set& b) {
  Set result;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
  return result;
}

// Owns the nodes ParseNodes hands out.
struct QueryNodes {
  ~QueryNodes() {
    for (QueryNode* node : nodes) delete node;
  }
  std::vector<QueryNode*> nodes;
};

}  // namespace

TitleWordIndex::TitleWordIndex() = default;
TitleWordIndex::~TitleWordIndex() = default;

std::vector<base::string16> TitleWordIndex::ExtractWords(const base::string16& text) {
  std::vector<base::string16> words;
  if (text.empty()) return words;
  QueryParser parser;
  parser.SplitQueryWords(String16ToLower(text.data(), text.size()), &words);
  return words;
}

void TitleWordIndex::Add(Item item, const std::vector<base::string16>& words) {
  for (const base::string16& word : words) {
    // The reverse entry is written only when the item is new under the word, so a repeated word
    // changes neither map.
    if (word_map_[word].insert(item).second) item_words_[item].insert(word);
  }
}

void TitleWordIndex::Remove(Item item) {
  auto found = item_words_.find(item);
  if (found == item_words_.end()) return;
  for (const base::string16& word : found->second) {
    auto entry = word_map_.find(word);
    if (entry == word_map_.end()) continue;
    entry->second.erase(item);
    // No word keeps an empty set: IsEmpty relies on this.
    if (entry->second.empty()) word_map_.erase(entry);
  }
  item_words_.erase(found);
}

bool TitleWordIndex::MatchTerm(const base::string16& term, bool first, std::vector<PartialResult>* results) const {
  // The map is sorted, so the words beginning with the term form one run starting here.
  auto word = word_map_.lower_bound(term);
  if (word == word_map_.end()) return false;

  if (!QueryWordAllowsPrefix(term)) {
    // Too short to stand for the start of a word: it must be a whole word.
    if (word->first != term) return false;
    if (first) {
      results->push_back(PartialResult{&word->second, {}});
      return true;
    }
    std::vector<PartialResult> kept;
    for (PartialResult& result : *results) {
      ItemSet both = Intersect(result.candidates(), word->second);
      // An empty intersection must be dropped: candidates() would read it as everything under
      // first_word.
      if (!both.empty()) kept.push_back(PartialResult{result.first_word, std::move(both)});
    }
    results->swap(kept);
    return !results->empty();
  }

  if (first) {
    for (; word != word_map_.end() && word->first.starts_with(term); ++word)
      results->push_back(PartialResult{&word->second, {}});
    return !results->empty();
  }

  std::vector<PartialResult> combined;
  // Words of the later term form the outer loop: partial results A, B and words x, y give A∩x,
  // B∩x, A∩y, B∩y.
  for (; word != word_map_.end() && word->first.starts_with(term); ++word) {
    for (const PartialResult& result : *results) {
      ItemSet both = Intersect(result.candidates(), word->second);
      if (!both.empty()) combined.push_back(PartialResult{result.first_word, std::move(both)});
    }
  }
  results->swap(combined);
  return !results->empty();
}

void TitleWordIndex::GetMatches(const base::string16& query, int max_count, TitleFunction title,
                                std::vector<Match>* out) const {
  const std::vector<base::string16> terms = ExtractWords(query);
  if (terms.empty()) return;

  std::vector<PartialResult> results;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (!MatchTerm(terms[i], i == 0, &results)) return;
  }

  std::vector<Item> candidates;
  // Under "new" and "news", an item is reached twice by a prefix "new".
  std::unordered_set<Item> seen;
  for (const PartialResult& result : results) {
    for (Item item : result.candidates()) {
      if (seen.insert(item).second) candidates.push_back(item);
    }
  }

  QueryParser parser;
  QueryNodes nodes;
  parser.ParseNodes(query, &nodes.nodes);
  for (Item item : candidates) {
    // Matches already in *out count: with 3 there and max_count 5, at most 2 are added.
    if (static_cast<int>(out->size()) >= max_count) break;
    MatchPositions positions;
    if (parser.MatchesText(title(item), nodes.nodes, &positions)) out->push_back(Match{item, std::move(positions)});
  }
}

}  // namespace zarvo
