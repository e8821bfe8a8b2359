#include "services/query/url_word_index.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "sdk/base/utf_string_conversions.h"
#include "services/text/text_break_iterator.h"

namespace {

const size_t kMaxTextLength = 1024;
const size_t kMaxWordLength = 50;
const size_t kInitialTableSize = 100;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The byte of "%XY" at s[i], or -1.
int EscapedByteAt(const std::string& s, size_t i) {
  if (i + 2 >= s.size() || s[i] != '%' || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return -1;
  return HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]);
}

// The length of an escaped bidirectional control character at s[i] (9 or 6 bytes), or 0.
// Those stay escaped so that an unescaped URL cannot reorder the text around it.
size_t EscapedBidiControlLength(const std::string& s, size_t i) {
  const int b0 = EscapedByteAt(s, i);
  if (b0 == 0xD8 && EscapedByteAt(s, i + 3) == 0x9C) return 6;  // U+061C
  if (b0 != 0xE2) return 0;
  const int b1 = EscapedByteAt(s, i + 3);
  const int b2 = EscapedByteAt(s, i + 6);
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
    const int escaped = EscapedByteAt(content, i);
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

// The ids of all the lists, ascending, each once.
IdVector Union(const std::vector<const IdVector*>& sets) {
  IdVector ids;
  for (const IdVector* set : sets) ids.insert(ids.end(), set->begin(), set->end());
  if (sets.size() > 1) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  return ids;
}

// The ids (ascending) that one of the lists holds. Few ids against long lists are
// searched for; otherwise both sides are walked in order.
IdVector Intersect(const IdVector& ids, const std::vector<const IdVector*>& sets, size_t total) {
  IdVector kept;
  if (ids.size() * 16 < total) {
    for (int64_t id : ids) {
      for (const IdVector* set : sets) {
        if (std::binary_search(set->begin(), set->end(), id)) {
          kept.push_back(id);
          break;
        }
      }
    }
  } else if (sets.size() == 1) {
    std::set_intersection(ids.begin(), ids.end(), sets[0]->begin(), sets[0]->end(), std::back_inserter(kept));
  } else {
    const IdVector all = Union(sets);
    std::set_intersection(ids.begin(), ids.end(), all.begin(), all.end(), std::back_inserter(kept));
  }
  return kept;
}

}  // namespace

std::vector<int64_t> UrlWordIndex::FindEntries(const std::vector<QueryNode*>& nodes) const {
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
  // Starting from the rarest word keeps every step as small as the answer allows.
  std::sort(terms.begin(), terms.end(), [](const MatchingSets& a, const MatchingSets& b) { return a.total < b.total; });
  IdVector ids = Union(terms.front().sets);
  for (size_t i = 1; i < terms.size() && !ids.empty(); ++i) ids = Intersect(ids, terms[i].sets, terms[i].total);
  return ids;
}
