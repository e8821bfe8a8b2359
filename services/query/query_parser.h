// The matcher of the native suggestion sources: QueryParser turns a typed query into
// query nodes (words, and phrases between quote characters) and tests texts (titles,
// URLs) against them, case-insensitively, giving the ranges to highlight.
//
// A query word matches a text word that equals it, or begins with it when the query word
// is long enough for prefix matching (QueryWordAllowsPrefix); a phrase matches a run of
// consecutive text words, each equal. Every top-level node must match for a text to
// match. All text is UTF-16; offsets count UTF-16 units.
//
// No locks, and no state but buffers kept from one text to the next: callers build a
// QueryParser on the stack, own the nodes they get and use them on their own thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/base/string16.h"
#include "services/text/text_break_iterator.h"

// One word of a text that was split for matching, and where it starts.
struct QueryWord {
  base::string16 word;
  size_t position;
};

// The same, seen in place in the text it belongs to.
struct QueryWordView {
  std::u16string_view word;
  size_t position;
};

// A range [first, second) of a text, in UTF-16 units.
typedef std::pair<size_t, size_t> MatchPosition;
typedef std::vector<MatchPosition> MatchPositions;

// At least 3 UTF-16 units, or 2 when the word starts with a precomposed Hangul syllable
// (U+AC00..U+D7A3), where two units already carry much of a word.
bool QueryWordAllowsPrefix(const base::string16& word);

// Sorts by start and merges overlapping and touching ranges, in place.
void MergeMatchPositions(MatchPositions* positions);

class QueryNode {
 public:
  virtual ~QueryNode() = default;
  // Appends the node's text form and answers the number of words in it.
  virtual int AppendToQuery(base::string16* query) const = 0;
  virtual bool IsWord() const = 0;
  virtual bool MatchesWord(std::u16string_view word, bool exact) const = 0;
  // Appends the matching ranges of `words`; true when there was a match.
  virtual bool MatchInWords(const std::vector<QueryWordView>& words, MatchPositions* positions) const = 0;
  virtual bool AnyMatchInWords(const std::vector<QueryWordView>& words) const = 0;
  virtual void AppendWords(std::vector<base::string16>* words) const = 0;
  // Whether each word of the node occurs somewhere in `text`, as a word or inside one.
  virtual bool WordsOccurIn(const base::string16& text) const = 0;
};

class QueryWordNode : public QueryNode {
 public:
  // `literal`: the word stood inside quotes, so its text form gets no prefix mark.
  QueryWordNode(const base::string16& word, bool literal) : word_(word), literal_(literal) {}

  int AppendToQuery(base::string16* query) const override;
  bool IsWord() const override { return true; }
  bool MatchesWord(std::u16string_view word, bool exact) const override;
  bool MatchInWords(const std::vector<QueryWordView>& words, MatchPositions* positions) const override;
  bool AnyMatchInWords(const std::vector<QueryWordView>& words) const override;
  void AppendWords(std::vector<base::string16>* words) const override;
  bool WordsOccurIn(const base::string16& text) const override;

  const base::string16& word() const { return word_; }

 private:
  base::string16 word_;
  bool literal_;
};

// Owns its children, in query order.
class QueryListNode : public QueryNode {
 public:
  QueryListNode() = default;
  ~QueryListNode() override;
  QueryListNode(const QueryListNode&) = delete;
  QueryListNode& operator=(const QueryListNode&) = delete;

  int AppendToQuery(base::string16* query) const override;
  bool IsWord() const override { return false; }
  bool MatchesWord(std::u16string_view word, bool exact) const override;
  bool MatchInWords(const std::vector<QueryWordView>& words, MatchPositions* positions) const override;
  bool AnyMatchInWords(const std::vector<QueryWordView>& words) const override;
  void AppendWords(std::vector<base::string16>* words) const override;
  bool WordsOccurIn(const base::string16& text) const override;

  void AddChild(QueryNode* node) { children_.push_back(node); }
  std::vector<QueryNode*>* children() { return &children_; }
  // Deletes list children left without children, depth first.
  void RemoveEmptySubnodes();

 protected:
  int AppendChildrenToString(base::string16* query) const;

  std::vector<QueryNode*> children_;
};

// The words between a pair of quotes; matches them as a run of consecutive words.
class QueryPhraseNode : public QueryListNode {
 public:
  int AppendToQuery(base::string16* query) const override;
  bool MatchInWords(const std::vector<QueryWordView>& words, MatchPositions* positions) const override;
  bool AnyMatchInWords(const std::vector<QueryWordView>& words) const override;

 private:
  // The first start at which the phrase matches, or words.size().
  size_t FirstMatch(const std::vector<QueryWordView>& words) const;
};

// A text made ready for matching against many queries: lower-cased once, and broken into
// words the first time a query needs them (a text that cannot match is never broken).
struct MatchText {
  base::string16 lower;
  bool same_length = true;  // lower-casing kept the text's length, so ranges fit the text
  bool broken = false;
  std::vector<WordRangeBreaker::Range> words;  // once broken: where the words of `lower` are
};

class QueryParser {
 public:
  QueryParser() = default;

  // Parses `query` into children of `root`: a word node per word, a phrase node per quoted
  // run. Quote characters (U+0022, U+00AB, U+00BB, U+201C, U+201D, U+201E) open and close
  // phrases in any combination; other punctuation is skipped. False, leaving root alone,
  // when the text cannot be broken into words.
  bool BuildNodeTree(const base::string16& query, QueryListNode* root);
  // Lower-cases and parses the query; the caller owns the nodes, which are swapped into
  // `nodes` (pass an empty vector: what it held is deleted).
  void ParseNodes(const base::string16& query, std::vector<QueryNode*>* nodes);
  // The words of the query as written (not lower-cased), phrases word by word.
  void SplitQueryWords(const base::string16& query, std::vector<base::string16>* words);
  // The words of a text with their offsets.
  void ExtractTextWords(const base::string16& text, std::vector<QueryWord>* words);
  // True when every node matches the lower-cased text; then *positions becomes the merged
  // match ranges, or empty when lower-casing changed the text's length. Unchanged on false.
  bool MatchesText(const base::string16& text, const std::vector<QueryNode*>& nodes, MatchPositions* positions);
  // The same over a text prepared by PrepareText, breaking it into words if it has not been.
  // `positions` may be null when the ranges are not wanted.
  bool MatchesText(MatchText* text, const std::vector<QueryNode*>& nodes, MatchPositions* positions);
  void PrepareText(const base::string16& text, MatchText* out);
  // The same for UTF-8 text, as converted to UTF-16; ASCII text is lower-cased on the way.
  void PrepareUTF8Text(std::string_view text, MatchText* out);
  // The same for text that is ASCII and lower-cased already (as a caller that looked at its
  // bytes first has it): only widened.
  void PrepareLowerASCIIText(std::string_view lower, MatchText* out);

 private:
  WordRangeBreaker breaker_;
  std::vector<QueryWordView> views_;
};
