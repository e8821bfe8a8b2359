// Text breaking and lower-casing for the native text indexes (favorites, bookmarks,
// history) and the suggestion query parser, over UTF-16 strings.
//
// TextBreakIterator walks a string in pieces: words and the runs between them (word
// mode), pieces ending at line-break opportunities (space mode), lines with their
// terminators (newline mode) or characters (character mode). Usage:
//
//   TextBreakIterator iter(text, BREAK_WORD);
//   if (!iter.Init()) return;
//   while (iter.Advance()) {
//     // the piece is text[iter.prev(), iter.pos()); iter.IsWord(), iter.Token()
//   }
//
// The pieces cover the text without gaps. Objects of this file belong to the thread that
// made them; String16ToLower may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/base/string16.h"
#include "sdk/text/string_tokenizer.h"

enum TextBreakType : int {
  BREAK_WORD = 0,       // word boundaries: words, white space and punctuation runs
  BREAK_SPACE = 1,      // line-break opportunities: each piece ends after its spaces
  BREAK_NEWLINE = 2,    // lines, each with its terminator
  BREAK_CHARACTER = 3,  // Unicode characters (a surrogate pair is one)
};

// One way of breaking text: the iterator's breaker.
class BreakIterator {
 public:
  virtual ~BreakIterator() = default;
  // Moves past the next piece; false at the end.
  virtual bool advance() = 0;
  // Whether the piece just passed is a word.
  virtual bool isWord() const = 0;
  // The piece just passed.
  virtual base::string16 token() const = 0;
  // Where the piece just passed ends.
  virtual size_t location() const = 0;
};

class TextBreakIterator {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // Keeps a reference to `string`, which must outlive the iterator unchanged.
  TextBreakIterator(const base::string16& string, TextBreakType type);
  ~TextBreakIterator();
  TextBreakIterator(const TextBreakIterator&) = delete;
  TextBreakIterator& operator=(const TextBreakIterator&) = delete;

  // Makes the breaker. False (and the iterator unusable) for an unknown type, and in the
  // word, space and newline modes for text that is not valid UTF-16 (an unpaired
  // surrogate).
  bool Init();
  // Moves past the next piece: prev() becomes the old pos(), pos() the piece's end. At the
  // end answers false and pos() becomes npos.
  bool Advance();
  bool IsWord() const;
  base::string16 Token() const;

  size_t prev() const { return prev_; }
  size_t pos() const { return pos_; }

 private:
  std::unique_ptr<BreakIterator> breaker_;
  const base::string16& string_;
  const TextBreakType type_;
  size_t prev_ = npos;
  size_t pos_ = 0;
};

// Where the words of a text are: the pieces of the word mode that are words, as ranges
// [begin, end) of the text, without a string per word. For callers that break many texts
// one after another: the breaker keeps its buffers from text to text.
class WordRangeBreaker {
 public:
  struct Range {
    uint32_t begin, end;
  };

  // Fills `words` (cleared first) with the word ranges of `text`, in order. False, with
  // `words` empty, when the text cannot be broken (an unpaired surrogate).
  bool Break(const base::string16& text, std::vector<Range>* words);

 private:
  std::vector<sdk::WordPiece> pieces_;
};

// The text lower-cased with the locale-independent Unicode case mapping; invalid UTF-16
// is replaced first. The result may differ in length from the text (U+0130 becomes two
// units).
base::string16 String16ToLower(const base::char16* text, size_t length);
