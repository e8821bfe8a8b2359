/*
 * Parses a query into a small tree of words and phrases and tests texts against it. Query and text
 * are both lower-cased first, because the nodes compare code units as they are. Matching runs from
 * cheap to costly: a substring search for each query word, then word breaking, then the nodes' own
 * tests over the broken words. A prepared text keeps its word ranges, so later queries skip the
 * breaking, while the parser itself keeps only scratch buffers.
 */
#include "services/query/query_parser.h"

#include <algorithm>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"

namespace {

// Opening and closing forms are not told apart, so BuildNodeTree pairs quotes purely by their
// order.
bool IsQueryQuote(base::char16 c) {
  return c == 0x22 || c == 0xAB || c == 0xBB || c == 0x201C || c == 0x201D || c == 0x201E;
}

}  // namespace

bool QueryWordAllowsPrefix(const base::string16& word) {
  if (word.empty()) return false;
  const bool hangul = word[0] >= 0xAC00 && word[0] <= 0xD7A3;
  return word.size() >= (hangul ? 2u : 3u);
}

void MergeMatchPositions(MatchPositions* positions) {
  std::sort(positions->begin(), positions->end(),
            [](const MatchPosition& a, const MatchPosition& b) { return a.first < b.first; });
  // Each range absorbs its successors until one starts past its end: {4,8},{2,5} sorts to
  // {2,5},{4,8} and becomes {2,8}. A start equal to the current end also merges.
  for (size_t i = 0; i < positions->size(); ++i) {
    MatchPosition& current = (*positions)[i];
    while (i + 1 < positions->size()) {
      const MatchPosition& next = (*positions)[i + 1];
      if (next.first < current.first || next.first > current.second) break;
      // The larger end is kept because a range may lie inside the current one, as {2,3} does in
      // {0,10}. This must come before the erase, which invalidates `next` but not `current`.
      current.second = std::max(current.second, next.second);
      positions->erase(positions->begin() + static_cast<long>(i) + 1);
    }
  }
}

// ---- QueryWordNode ----

int QueryWordNode::AppendToQuery(base::string16* query) const {
  query->append(word_);
  // literal_ affects this text form only; exact comparison inside a phrase comes from the flag
  // FirstMatch passes to MatchesWord.
  if (!literal_ && QueryWordAllowsPrefix(word_)) query->push_back(u'*');
  return 1;
}

bool QueryWordNode::MatchesWord(std::u16string_view word, bool exact) const {
  // A word too short for prefixes must be equal: "ne" does not match "new", while "new" matches
  // "news".
  if (exact || !QueryWordAllowsPrefix(word_)) return word == word_;
  return word.starts_with(word_);
}

bool QueryWordNode::MatchInWords(const std::vector<QueryWordView>& words, MatchPositions* positions) const {
  bool matched = false;
  // The loop goes on after a match so that every occurrence gets a range.
  for (const QueryWordView& w : words) {
    if (MatchesWord(w.word, false)) {
      // A prefix match highlights only the prefix.
      positions->push_back(MatchPosition(w.position, w.position + word_.size()));
      matched = true;
    }
  }
  return matched;
}

// Has to apply the same test as MatchInWords, since MatchesText chooses between the two only by
// whether ranges are wanted.
bool QueryWordNode::AnyMatchInWords(const std::vector<QueryWordView>& words) const {
  for (const QueryWordView& w : words)
    if (MatchesWord(w.word, false)) return true;
  return false;
}

void QueryWordNode::AppendWords(std::vector<base::string16>* words) const { words->push_back(word_); }

// Necessary for a match but not sufficient: "new" is found inside "wsnew", though that word does
// not start with it.
bool QueryWordNode::WordsOccurIn(const base::string16& text) const { return text.find(word_) != base::string16::npos; }

// ---- QueryListNode ----

QueryListNode::~QueryListNode() {
  for (QueryNode* child : children_) delete child;
}

int QueryListNode::AppendChildrenToString(base::string16* query) const {
  int count = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (i > 0) query->push_back(u' ');
    count += children_[i]->AppendToQuery(query);
  }
  return count;
}

int QueryListNode::AppendToQuery(base::string16* query) const { return AppendChildrenToString(query); }

// A plain list never matches by itself; MatchesText tests the top-level nodes one by one, and
// phrases override the two word-list tests below.
bool QueryListNode::MatchesWord(std::u16string_view, bool) const { return false; }

bool QueryListNode::MatchInWords(const std::vector<QueryWordView>&, MatchPositions*) const { return false; }

bool QueryListNode::AnyMatchInWords(const std::vector<QueryWordView>&) const { return false; }

void QueryListNode::AppendWords(std::vector<base::string16>* words) const {
  for (const QueryNode* child : children_) child->AppendWords(words);
}

bool QueryListNode::WordsOccurIn(const base::string16& text) const {
  for (const QueryNode* child : children_)
    if (!child->WordsOccurIn(text)) return false;
  return true;
}

void QueryListNode::RemoveEmptySubnodes() {
  for (size_t i = 0; i < children_.size();) {
    if (children_[i]->IsWord()) {
      ++i;
      continue;
    }
    QueryListNode* list = static_cast<QueryListNode*>(children_[i]);
    // Children are cleaned first, so a list that becomes empty through this is removed as well.
    list->RemoveEmptySubnodes();
    if (list->children()->empty()) {
      delete list;
      // The index stays put because the next child has moved into this slot.
      children_.erase(children_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

// ---- QueryPhraseNode ----

int QueryPhraseNode::AppendToQuery(base::string16* query) const {
  // The text form uses U+0022 whichever quote character opened the phrase.
  query->push_back(u'"');
  const int count = AppendChildrenToString(query);
  query->push_back(u'"');
  return count;
}

size_t QueryPhraseNode::FirstMatch(const std::vector<QueryWordView>& words) const {
  const size_t n = children_.size();
  if (words.size() < n) return words.size();
  // Tries each start that leaves room for n words. For "new york" over in, new, york, city, start
  // 0 fails and start 1 matches.
  for (size_t i = 0; i + n <= words.size(); ++i) {
    bool all = true;
    for (size_t j = 0; j < n && all; ++j) all = children_[j]->MatchesWord(words[i + j].word, true);
    if (all) return i;
  }
  return words.size();
}

bool QueryPhraseNode::MatchInWords(const std::vector<QueryWordView>& words, MatchPositions* positions) const {
  const size_t i = FirstMatch(words);
  if (i == words.size()) return false;
  // Relies on the phrase having a child, which RemoveEmptySubnodes ensures for parsed queries. The
  // range covers the separators too: "new york" in "in new york city" gives {3,11}. Only the first
  // run is reported.
  const QueryWordView& last = words[i + children_.size() - 1];
  positions->push_back(MatchPosition(words[i].position, last.position + last.word.size()));
  return true;
}

bool QueryPhraseNode::AnyMatchInWords(const std::vector<QueryWordView>& words) const {
  return FirstMatch(words) != words.size();
}

// ---- QueryParser ----

bool QueryParser::BuildNodeTree(const base::string16& query, QueryListNode* root) {
  TextBreakIterator iter(query, BREAK_WORD);
  if (!iter.Init()) return false;
  // The stack only borrows nodes; a phrase belongs to its parent from AddChild on. It holds the
  // root and at most one open phrase.
  std::vector<QueryListNode*> stack = {root};
  bool in_quotes = false;
  while (iter.Advance()) {
    if (iter.IsWord()) {
      stack.back()->AddChild(new QueryWordNode(iter.Token(), in_quotes));
      continue;
    }
    const base::string16 token = iter.Token();
    if (token.empty() || !IsQueryQuote(token[0])) continue;
    if (!in_quotes) {
      QueryPhraseNode* phrase = new QueryPhraseNode;
      stack.back()->AddChild(phrase);
      stack.push_back(phrase);
      in_quotes = true;
    } else {
      stack.pop_back();
      in_quotes = false;
    }
  }
  // Drops phrases that got no words, such as the one in `x "" y`. A phrase still open at the end
  // of the query keeps its words.
  root->RemoveEmptySubnodes();
  return true;
}

void QueryParser::ParseNodes(const base::string16& query, std::vector<QueryNode*>* nodes) {
  const base::string16 lower = String16ToLower(query.data(), query.size());
  QueryListNode root;
  // The swap leaves root holding the vector's former contents, so its destructor does not delete
  // the nodes handed over. If parsing fails, *nodes stays as it was.
  if (BuildNodeTree(lower, &root)) nodes->swap(*root.children());
}

void QueryParser::SplitQueryWords(const base::string16& query, std::vector<base::string16>* words) {
  QueryListNode root;
  if (!BuildNodeTree(query, &root)) return;
  for (const QueryNode* node : *root.children()) node->AppendWords(words);
}

void QueryParser::ExtractTextWords(const base::string16& text, std::vector<QueryWord>* words) {
  std::vector<WordRangeBreaker::Range> ranges;
  breaker_.Break(text, &ranges);
  for (const WordRangeBreaker::Range& range : ranges)
    words->push_back(QueryWord{text.substr(range.begin, range.end - range.begin), range.begin});
}

bool QueryParser::MatchesText(const base::string16& text, const std::vector<QueryNode*>& nodes,
                              MatchPositions* positions) {
  if (nodes.empty()) return false;
  MatchText prepared;
  PrepareText(text, &prepared);
  return MatchesText(&prepared, nodes, positions);
}

void QueryParser::PrepareText(const base::string16& text, MatchText* out) {
  out->lower = String16ToLower(text.data(), text.size());
  // Lower-casing can change the length: U+0130 becomes two units, which shifts the offsets after
  // it.
  out->same_length = out->lower.size() == text.size();
  // A MatchText may be reused, so the ranges of its previous text must be forgotten here.
  out->broken = false;
  out->words.clear();
}

void QueryParser::PrepareUTF8Text(std::string_view text, MatchText* out) {
  // ASCII bytes are UTF-16 units of the same value, and their lower case is the ASCII one.
  out->lower.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c > 0x7F) {
      // One byte outside ASCII sends the whole text through the general path, which overwrites the
      // units filled in so far.
      PrepareText(base::UTF8ToUTF16(text), out);
      return;
    }
    out->lower[i] = static_cast<base::char16>(sdk::AsciiToLower(static_cast<char>(c)));
  }
  out->same_length = true;
  out->broken = false;
  out->words.clear();
}

void QueryParser::PrepareLowerASCIIText(std::string_view lower, MatchText* out) {
  // Widens byte by byte, so the caller must have made sure that the text is lower-case ASCII;
  // nothing checks it here.
  out->lower.assign(lower.begin(), lower.end());
  out->same_length = true;
  out->broken = false;
  out->words.clear();
}

bool QueryParser::MatchesText(MatchText* text, const std::vector<QueryNode*>& nodes, MatchPositions* positions) {
  if (nodes.empty()) return false;
  // Whatever a node matches is a text word equal to or starting with each of its words, so
  // each of them is somewhere in the text. Looking for them first spares the word breaking
  // (the costly part) for most texts that cannot match.
  for (const QueryNode* node : nodes)
    if (!node->WordsOccurIn(text->lower)) return false;
  if (!text->broken) {
    breaker_.Break(text->lower, &text->words);
    text->broken = true;
  }
  if (text->words.empty()) return false;
  views_.clear();
  // Taking substr of a view keeps the words pointing into text->lower; substr of the string itself
  // would make temporaries and leave the views dangling.
  const std::u16string_view lower = text->lower;
  for (const WordRangeBreaker::Range& range : text->words)
    views_.push_back(QueryWordView{lower.substr(range.begin, range.end - range.begin), range.begin});
  if (!positions) {
    for (const QueryNode* node : nodes)
      if (!node->AnyMatchInWords(views_)) return false;
    return true;
  }
  // Ranges are collected locally because a later node may still fail, and *positions must then be
  // unchanged.
  MatchPositions matches;
  for (const QueryNode* node : nodes)
    if (!node->MatchInWords(views_, &matches)) return false;
  if (text->same_length) {
    MergeMatchPositions(&matches);
    positions->swap(matches);
  } else {
    // Offsets in the lower-cased text would not fit the caller's text.
    positions->clear();
  }
  return true;
}
