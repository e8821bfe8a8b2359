#include "services/query/url_word_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "sdk/base/logging.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/url_escape.h"
#include "services/text/text_break_iterator.h"

namespace {

const size_t kMaxTextLength = 1024;
const size_t kMaxWordLength = 50;
const size_t kInitialTableSize = 100;

// The length of an escaped bidirectional control character at s[i] (9 or 6 bytes), or 0.
// Those stay escaped so that an unescaped URL cannot reorder the text around it.
size_t EscapedBidiControlLength(const std::string& s, size_t i) {
  const int b0 = sdk::PercentEscapedByteAt(s, i);
  if (b0 == 0xD8 && sdk::PercentEscapedByteAt(s, i + 3) == 0x9C) return 6;  // U+061C
  if (b0 != 0xE2) return 0;
  const int b1 = sdk::PercentEscapedByteAt(s, i + 3);
  const int b2 = sdk::PercentEscapedByteAt(s, i + 6);
  if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return 9;
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 9;
  return 0;
}

bool IsAlwaysUnescaped(int b) {
  return b == 0x22 || b == 0x2D || (b >= 0x30 && b <= 0x39) || b == 0x3C || b == 0x3E || (b >= 0x41 && b <= 0x5A) ||
         (b >= 0x61 && b <= 0x7A) || b == 0x5F || b == 0x7E;
}

base::string16 Lower(const base::string16& s) { return String16ToLower(s.data(), s.size()); }

}  // namespace

UrlWordIndex::UrlWordIndex() {
  id_to_word_.reserve(kInitialTableSize);
  word_to_id_.reserve(kInitialTableSize);
  entry_words_.reserve(kInitialTableSize);
}

UrlWordIndex::~UrlWordIndex() = default;

void UrlWordIndex::AddEntry(int64_t id, const base::string16& title, const GURL& url) {
  // Replacing the word set of an indexed entry would leave it in the sets of words it no
  // longer records; removing it first keeps both directions in step.
  RemoveEntry(id);
  WordIdSet word_ids;
  CollectEntryWords(title, url, &word_ids);
  StoreEntryWords(id, word_ids);
}

void UrlWordIndex::StoreEntryWords(int64_t id, const WordIdSet& word_ids) {
  for (int word_id : word_ids) {
    EntryList& entries = word_entries_[id_to_word_[word_id]];
    if (entries.empty() || entries.back() < id) {
      entries.push_back(id);
    } else {
      auto at = std::lower_bound(entries.begin(), entries.end(), id);
      if (at == entries.end() || *at != id) entries.insert(at, id);
    }
  }
  entry_words_[id] = word_ids;
}

base::string16 UrlWordIndex::UnescapedURLContent(const GURL& url) {
  if (!url.is_valid()) return base::string16();
  GURL copy = url;
  if (copy.has_username() || copy.has_password()) {
    url::Replacements strip;
    strip.ClearUsername();
    strip.ClearPassword();
    copy = copy.ReplaceComponents(strip);
  }
  const std::string content = copy.GetContent();
  std::string bytes;
  bytes.reserve(content.size());
  for (size_t i = 0; i < content.size();) {
    const unsigned char c = static_cast<unsigned char>(content[i]);
    const int escaped = sdk::PercentEscapedByteAt(content, i);
    if (escaped >= 0) {
      if (const size_t bidi = EscapedBidiControlLength(content, i)) {
        bytes.append(content, i, bidi);
        i += bidi;
      } else if (escaped >= 0x80 || IsAlwaysUnescaped(escaped) || escaped == 0x20) {
        bytes.push_back(static_cast<char>(escaped));
        i += 3;
      } else {
        bytes.push_back('%');  // the digits follow as they are: the escape stays
        i += 1;
      }
    } else if (c == '+') {
      bytes.push_back(' ');
      ++i;
    } else {
      bytes.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return base::UTF8ToUTF16(base::IsStringUTF8(bytes) ? bytes : content);
}

void UrlWordIndex::CollectEntryWords(const base::string16& title, const GURL& url, WordIdSet* word_ids) {
  const base::string16 lower_title = Lower(title.substr(0, kMaxTextLength));
  if (!lower_title.empty()) AddTextWords(lower_title, word_ids);

  base::string16 text = Lower(UnescapedURLContent(url).substr(0, kMaxTextLength));
  for (const base::string16& prefix : {base::string16(u"www."), base::string16(u"ftp.")}) {
    if (text.starts_with(prefix)) {
      text.erase(0, prefix.size());
      break;
    }
  }
  if (!text.empty()) AddTextWords(text, word_ids);
}

void UrlWordIndex::AddTextWords(const base::string16& text, WordIdSet* word_ids) {
  std::vector<QueryWord> words;
  QueryParser().ExtractTextWords(text, &words);
  for (const QueryWord& w : words) word_ids->insert(WordIdFor(w.word.substr(0, kMaxWordLength)));
}

int UrlWordIndex::WordIdFor(const base::string16& word) {
  auto found = word_to_id_.find(word);
  if (found != word_to_id_.end()) return found->second;
  const int id = next_word_id_++;
  word_to_id_[word] = id;
  id_to_word_[id] = word;
  return id;
}

void UrlWordIndex::RemoveEntry(int64_t id) {
  auto entry = entry_words_.find(id);
  if (entry == entry_words_.end()) return;
  for (int word_id : entry->second) {
    auto word = id_to_word_.find(word_id);
    if (word == id_to_word_.end()) continue;
    auto entries = word_entries_.find(word->second);
    if (entries == word_entries_.end()) continue;
    EntryList& list = entries->second;
    auto at = std::lower_bound(list.begin(), list.end(), id);
    if (at != list.end() && *at == id) list.erase(at);
    if (entries->second.empty()) RemoveWordId(word_id);
  }
  entry_words_.erase(entry);
}

void UrlWordIndex::RemoveWordId(int word_id) {
  auto word = id_to_word_.find(word_id);
  if (word == id_to_word_.end()) return;
  word_entries_.erase(word->second);
  word_to_id_.erase(word->second);
  id_to_word_.erase(word);
  if (id_to_word_.empty()) next_word_id_ = 1;
}

void UrlWordIndex::Clear() {
  id_to_word_.clear();
  word_to_id_.clear();
  word_entries_.clear();
  entry_words_.clear();
  next_word_id_ = 1;
}

UrlWordIndex::MatchingSets UrlWordIndex::SetsForWord(const base::string16& word) const {
  MatchingSets matching;
  auto it = word_entries_.lower_bound(word);
  const bool prefix = QueryWordAllowsPrefix(word);
  for (; it != word_entries_.end() && (prefix ? it->first.starts_with(word) : it->first == word); ++it) {
    matching.sets.push_back(&it->second);
    matching.total += it->second.size();
    if (!prefix) break;
  }
  return matching;
}

namespace {

typedef std::vector<int64_t> IdVector;

// The offset of `id` from `low` (id >= low). Unsigned: ids far apart overflow a signed
// difference.
uint64_t Offset(int64_t id, int64_t low) { return static_cast<uint64_t>(id) - static_cast<uint64_t>(low); }

// Lists whose ids lie within this many bytes per id, and within kMaxUnionSpan, are united
// through a map of their range instead of being sorted together: the many lists of a
// short prefix hold most of the entries, and sorting them all costs milliseconds.
const uint64_t kUnionSpanPerId = 32;
const uint64_t kMaxUnionSpan = uint64_t{1} << 24;

// The ids of all the lists, ascending, each once.
IdVector Union(const std::vector<const IdVector*>& sets) {
  IdVector ids;
  size_t total = 0;
  int64_t low = std::numeric_limits<int64_t>::max(), high = std::numeric_limits<int64_t>::min();
  for (const IdVector* set : sets) {
    if (set->empty()) continue;
    total += set->size();
    low = std::min(low, set->front());
    high = std::max(high, set->back());
  }
  if (total == 0) return ids;
  const uint64_t span = Offset(high, low);
  if (span / kUnionSpanPerId >= total || span >= kMaxUnionSpan) {
    for (const IdVector* set : sets) ids.insert(ids.end(), set->begin(), set->end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }
  std::vector<uint8_t> marks(span + 1);
  for (const IdVector* set : sets)
    for (int64_t id : *set) marks[Offset(id, low)] = 1;
  ids.reserve(total);
  // Eight marks at a time: most of a sparse range is skipped a word at a time, and the
  // ids of a word are its set bytes, lowest address first.
  static_assert(std::endian::native == std::endian::little);
  uint64_t at = 0;
  for (; at + 8 <= marks.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, marks.data() + at, 8);
    for (; word; word &= word - 1)
      ids.push_back(static_cast<int64_t>(static_cast<uint64_t>(low) + at + std::countr_zero(word) / 8));
  }
  for (; at < marks.size(); ++at)
    if (marks[at]) ids.push_back(static_cast<int64_t>(static_cast<uint64_t>(low) + at));
  return ids;
}

// A place in one ascending list that only moves forward, for ids asked in ascending order.
class ListCursor {
 public:
  explicit ListCursor(const IdVector* list) : list_(list) {}

  // Whether the list holds `id`; the cursor moves to the first id not below it.
  bool Reach(int64_t id) {
    at_ = Skip([id](int64_t x) { return x < id; });
    return at_ < list_->size() && (*list_)[at_] == id;
  }

  // Keeps, in place, the ids of ids[0, count) that the list holds (ids ascending, none
  // below an id asked before); answers how many. Both sides are walked in step, without
  // a branch on the comparisons, which follow no pattern.
  size_t Intersect(int64_t* ids, size_t count) {
    const int64_t* data = list_->data();
    const size_t n = list_->size();
    size_t i = 0, j = at_, kept = 0;
    while (i < count && j < n) {
      const int64_t a = ids[i], b = data[j];
      ids[kept] = a;
      kept += a == b;
      i += a <= b;
      j += b <= a;
    }
    at_ = j;
    return kept;
  }

  // Sets marks[Offset(id, low)] for every id of the list in [low, high] (none below an id
  // asked before); the cursor moves past them. Answers how many were marked.
  size_t Mark(int64_t low, int64_t high, uint8_t* marks) {
    Reach(low);
    const size_t end = Skip([high](int64_t x) { return x <= high; });
    const int64_t* data = list_->data();
    for (size_t j = at_; j < end; ++j) marks[Offset(data[j], low)] = 1;
    const size_t marked = end - at_;
    at_ = end;
    return marked;
  }
  // Zeroes the marks the last Mark set.
  void Unmark(int64_t low, size_t marked, uint8_t* marks) const {
    const int64_t* data = list_->data();
    for (size_t j = at_ - marked; j < at_; ++j) marks[Offset(data[j], low)] = 0;
  }

 private:
  // The first place from the cursor on whose id is not `below` (a test that holds for a
  // start of the list), found in steps that double, then by halving the last step.
  template <typename Below>
  size_t Skip(Below below) const {
    const int64_t* data = list_->data();
    const size_t n = list_->size();
    if (at_ >= n || !below(data[at_])) return at_;
    size_t low = at_, step = 1;
    while (low + step < n && below(data[low + step])) {
      low += step;
      step *= 2;
    }
    return static_cast<size_t>(std::partition_point(data + low + 1, data + std::min(low + step, n), below) - data);
  }

  const IdVector* list_;
  size_t at_ = 0;
};

// A byte per id of a range of ids, all zero between uses, shared by the filters of one
// query: the ids of a word's lists in the range are marked, then each candidate is tested
// with one load. Unlike a walk of both lists in step, neither the stores nor the loads
// wait for one another.
class IdMarks {
 public:
  // The widest range marked. Ids farther apart (as after many removals) are walked
  // instead: the map would no longer stay in the cache.
  static constexpr uint64_t kMaxSpan = 1 << 16;

  // Room for the ids low..low + span (span below kMaxSpan).
  uint8_t* Take(uint64_t span) {
    CHECK_LT(span, kMaxSpan);
    if (bytes_.size() <= span) bytes_.resize(std::max<uint64_t>(span + 1, 4096));
    return bytes_.data();
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The entry lists of one query word, as a filter of ascending ids.
class WordFilter {
 public:
  // `ids` is the number of ids of the rarest word, `total` the length of the lists. Few
  // ids against several long lists are looked up in each list; otherwise the lists are
  // merged into one. `merged` keeps the merged lists and must not move them.
  WordFilter(const std::vector<const IdVector*>& sets, size_t total, size_t ids, std::deque<IdVector>* merged)
      : total_(total), ids_(ids) {
    if (sets.size() == 1 || ids * 16 < total) {
      for (const IdVector* set : sets) lists_.emplace_back(set);
    } else {
      lists_.emplace_back(&merged->emplace_back(Union(sets)));
    }
  }

  // Keeps, in place, the ids of ids[0, count) that the word's lists hold; answers how many.
  // The ids are what is left of `taken` ids of the rarest word.
  size_t Filter(int64_t* ids, size_t count, size_t taken, IdMarks* marks) {
    // About this many ids of the lists lie among the ids taken. Marking one costs about a
    // cycle, walking one in step with the ids a few, a look-up a few mispredicted branches
    // per list.
    const size_t among = taken * total_ / ids_;
    if (among <= count * lists_.size() * 16 && Offset(ids[count - 1], ids[0]) < IdMarks::kMaxSpan)
      return FilterByMarks(ids, count, marks);
    if (lists_.size() == 1 && among <= count * 8) return lists_.front().Intersect(ids, count);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      for (ListCursor& list : lists_) {
        if (list.Reach(ids[i])) {
          ids[kept++] = ids[i];
          break;
        }
      }
    }
    return kept;
  }

 private:
  size_t FilterByMarks(int64_t* ids, size_t count, IdMarks* marks) {
    const int64_t low = ids[0], high = ids[count - 1];
    const uint64_t span = Offset(high, low);
    uint8_t* map = marks->Take(span);
    marked_.resize(lists_.size());
    size_t all_marked = 0;
    for (size_t l = 0; l < lists_.size(); ++l) all_marked += marked_[l] = lists_[l].Mark(low, high, map);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      const int64_t id = ids[i];
      ids[kept] = id;
      kept += map[Offset(id, low)];
    }
    // Zeroed whole when the range is dense in marks, mark by mark when it is not.
    if (span / 32 <= all_marked) {
      std::fill_n(map, span + 1, 0);
    } else {
      for (size_t l = 0; l < lists_.size(); ++l) lists_[l].Unmark(low, marked_[l], map);
    }
    return kept;
  }

  const size_t total_, ids_;
  std::vector<ListCursor> lists_;
  std::vector<size_t> marked_;  // per list, by the last FilterByMarks
};

// Ids of the rarest word taken at a time: the walk stops within this many of the last id
// asked for.
const size_t kIdsPerStep = 512;

}  // namespace

std::vector<int64_t> UrlWordIndex::FindEntries(const std::vector<QueryNode*>& nodes, size_t max_count) const {
  std::vector<base::string16> words;
  for (const QueryNode* node : nodes) node->AppendWords(&words);
  std::set<base::string16> distinct;
  for (const base::string16& w : words) distinct.insert(w.substr(0, kMaxWordLength));
  if (distinct.empty()) return IdVector();
  std::vector<MatchingSets> terms;
  for (const base::string16& word : distinct) {
    terms.push_back(SetsForWord(word));
    if (terms.back().sets.empty()) return IdVector();
  }
  // Starting from the rarest word keeps every step as small as the answer allows; its ids
  // are taken in ascending order, a step at a time, so that the walk ends soon after it
  // has `max_count` of them.
  std::sort(terms.begin(), terms.end(), [](const MatchingSets& a, const MatchingSets& b) { return a.total < b.total; });
  std::deque<IdVector> merged;
  const IdVector* rarest = terms.front().sets.front();
  if (terms.front().sets.size() > 1) rarest = &merged.emplace_back(Union(terms.front().sets));
  std::vector<WordFilter> filters;
  for (size_t i = 1; i < terms.size(); ++i)
    filters.emplace_back(terms[i].sets, terms[i].total, rarest->size(), &merged);
  // One word's entries are the answer as they stand.
  if (filters.empty())
    return IdVector(rarest->begin(), rarest->begin() + static_cast<long>(std::min(max_count, rarest->size())));
  IdVector ids;
  IdMarks marks;
  for (size_t start = 0; start < rarest->size() && ids.size() < max_count; start += kIdsPerStep) {
    const size_t kept = ids.size();
    const size_t taken = std::min(kIdsPerStep, rarest->size() - start);
    ids.insert(ids.end(), rarest->begin() + static_cast<long>(start),
               rarest->begin() + static_cast<long>(start + taken));
    size_t count = taken;
    for (size_t f = 0; f < filters.size() && count > 0; ++f)
      count = filters[f].Filter(ids.data() + kept, count, taken, &marks);
    ids.resize(kept + count);
  }
  if (ids.size() > max_count) ids.resize(max_count);
  return ids;
}
