/*
 * Splits UTF-16 text into characters, words, line-break pieces or lines, and lowers its case. Init
 * picks one breaker for the iterator's type, and Advance then moves it and turns its end offset
 * into the prev/pos pair callers read. WordRangeBreaker gives the same words as offsets, going
 * through the iterator when its shortcut for ASCII does not apply. Offsets are UTF-16 units of the
 * caller's string throughout.
 */
#include "services/text/text_break_iterator.h"

#include "sdk/base/utf_string_conversions.h"
#include "sdk/text/string_tokenizer.h"
#include "services/text/breakers.h"
#include "services/text/string_tokenizer.h"

namespace {

// No unpaired surrogate.
bool IsValidUTF16(const base::string16& text) {
  uint32_t c;
  // The loop has no step of its own: ReadUTF16CodePoint moves `i` past what it read, by two units
  // for a surrogate pair.
  for (size_t i = 0; i < text.size();) {
    if (!base::ReadUTF16CodePoint(text, &i, &c)) return false;
  }
  return true;
}

// A piece of the ASCII breaker counts as a word when it holds letters only.
bool IsWordPiece(const sdk::WordPiece& piece) { return !(piece.type & sdk::kCFStringTokenizerTokenHasNonLettersMask); }

}  // namespace

TextBreakIterator::TextBreakIterator(const base::string16& string, TextBreakType type) : string_(string), type_(type) {}

TextBreakIterator::~TextBreakIterator() = default;

// Must succeed before Advance can give anything. The breaker is stored only at the end, so a
// refused text or a tokenizer that could not be made leaves breaker_ as it was. Character breaking
// skips the surrogate check made for the other kinds and stops at an unpaired one during the walk
// instead.
bool TextBreakIterator::Init() {
  std::unique_ptr<BreakIterator> breaker;
  switch (type_) {
    case BREAK_CHARACTER: breaker = std::make_unique<CharacterBreaker>(string_); break;
    case BREAK_WORD:
    case BREAK_SPACE:
    case BREAK_NEWLINE:
      // ASCII text, valid as it is, is broken in words without the tokenizer.
      if (std::vector<sdk::WordPiece> pieces; type_ == BREAK_WORD && sdk::BreakAsciiWords(string_, &pieces)) {
        breaker = std::make_unique<PieceBreaker>(string_, std::move(pieces));
        break;
      }
      // Text is broken as Unicode text: one with an unpaired surrogate is refused rather
      // than broken with a replacement character whose offsets would not fit the caller's
      // string.
      if (!IsValidUTF16(string_)) return false;
      if (type_ == BREAK_NEWLINE) {
        breaker = std::make_unique<NewlineBreaker>(string_);
      } else {
        // The tokenizer's own type numbers: 1 for word boundaries, 2 for line breaks, which serve
        // BREAK_SPACE.
        breaker = TokenBreaker::initWithString(string_, type_ == BREAK_WORD ? 1 : 2);
      }
      break;
    default: return false;
  }
  if (!breaker) return false;
  breaker_ = std::move(breaker);
  return true;
}

bool TextBreakIterator::Advance() {
  // The piece just passed is [prev, pos). For "Hi, you" by words the pairs are 0-2, 2-3, 3-4 and
  // 4-7; the next call answers false with prev at 7 and pos at npos.
  prev_ = pos_;
  if (breaker_ && breaker_->advance()) {
    pos_ = breaker_->location();
    return true;
  }
  pos_ = npos;
  return false;
}

bool TextBreakIterator::IsWord() const { return breaker_ && breaker_->isWord(); }

base::string16 TextBreakIterator::Token() const { return breaker_ ? breaker_->token() : base::string16(); }

// Clears `words` first, so a text that is refused leaves it empty. Only words are listed; the gaps
// between ranges are the blanks and punctuation.
bool WordRangeBreaker::Break(const base::string16& text, std::vector<Range>* words) {
  words->clear();
  // The pieces of ASCII text are worked out as the iterator would, straight into offsets.
  if (sdk::BreakAsciiWords(text, &pieces_)) {
    words->reserve(pieces_.size());
    uint32_t begin = 0;
    for (const sdk::WordPiece& piece : pieces_) {
      // A piece stores just its end, so its start is the end of the piece before. `begin` must
      // move on for non-words too, or the next word would take in the gap: in "Hi, you" the last
      // word is 4-7, not 2-7.
      if (IsWordPiece(piece) && piece.end > begin) words->push_back(Range{begin, piece.end});
      begin = piece.end;
    }
    return true;
  }
  TextBreakIterator iter(text, BREAK_WORD);
  if (!iter.Init()) return false;
  while (iter.Advance()) {
    // Both offsets are valid here, as Advance answered true; the cast narrows them to the 32 bits
    // a Range holds.
    if (iter.IsWord() && iter.pos() > iter.prev())
      words->push_back(Range{static_cast<uint32_t>(iter.prev()), static_cast<uint32_t>(iter.pos())});
  }
  return true;
}

base::string16 String16ToLower(const base::char16* text, size_t length) {
  // ASCII letters have one lower case in every locale-independent mapping: titles and
  // URLs are mostly ASCII, and mapping them by hand spares a round through ICU.
  base::string16 lower(text, length);
  for (base::char16& c : lower) {
    // The first unit outside ASCII drops the partly mapped copy and hands the whole original text
    // to the full mapping.
    if (c > 0x7F) return sdk::LowercaseString(base::string16(text, length));
    if (c >= u'A' && c <= u'Z') c = static_cast<base::char16>(c + (u'a' - u'A'));
  }
  return lower;
}

std::unique_ptr<TokenBreaker> TokenBreaker::initWithString(const base::string16& string, int type) {
  std::unique_ptr<StringTokenizer> tokenizer = StringTokenizer::initWithString(string, type);
  if (!tokenizer) return nullptr;
  return std::unique_ptr<TokenBreaker>(new TokenBreaker(std::move(tokenizer)));
}

TokenBreaker::TokenBreaker(std::unique_ptr<StringTokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}

TokenBreaker::~TokenBreaker() = default;

bool TokenBreaker::advance() { return tokenizer_->advance(); }

bool TokenBreaker::isWord() const { return tokenizer_->isWord(); }

base::string16 TokenBreaker::token() const { return tokenizer_->token(); }

// Meaningful only after a successful advance: before that the range's location is kNotFound.
// TextBreakIterator asks for it only then.
size_t TokenBreaker::location() const {
  const sdk::TextRange range = tokenizer_->range();
  return static_cast<size_t>(range.location + range.length);
}

// next_ counts the pieces passed, so the current one is pieces_[next_ - 1] and 0 means not
// started. At the end it stays put, keeping the last piece current.
bool PieceBreaker::advance() {
  if (next_ == pieces_.size()) return false;
  ++next_;
  return true;
}

bool PieceBreaker::isWord() const { return next_ > 0 && IsWordPiece(pieces_[next_ - 1]); }

base::string16 PieceBreaker::token() const {
  if (next_ == 0) return base::string16();
  // With ends 2, 3, 4 and 7 and next_ at 4, the start is pieces_[2].end, 4, and the text is the
  // three units from there.
  const size_t start = next_ == 1 ? 0 : pieces_[next_ - 2].end;
  return string_.substr(start, pieces_[next_ - 1].end - start);
}

// Moves by one code point, so a surrogate pair takes current_ from 0 to 2, while a letter and a
// combining mark after it are two steps. A false answer leaves the position and the token
// unchanged.
bool CharacterBreaker::advance() {
  if (current_ == static_cast<long>(string_.size())) return false;
  size_t next = static_cast<size_t>(current_);
  uint32_t c;
  if (!base::ReadUTF16CodePoint(string_, &next, &c)) return false;  // unpaired surrogate
  previous_ = current_;
  current_ = static_cast<long>(next);
  return true;
}

base::string16 CharacterBreaker::token() const {
  // previous_ stays -1 until the first character has been passed.
  if (previous_ < 0) return base::string16();
  return string_.substr(static_cast<size_t>(previous_), static_cast<size_t>(current_ - previous_));
}

namespace {

// The length of the line terminator at `i`, or 0.
size_t TerminatorLength(const base::string16& s, size_t i) {
  switch (s[i]) {
    case u'\r': return (i + 1 < s.size() && s[i + 1] == u'\n') ? 2 : 1;
    case u'\n':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029': return 1;
    default: return 0;
  }
}

}  // namespace

// Each line starts where the last one ended, terminator included: "a\r\nb" gives 0-3 and then 3-4.
// A final terminator does not open another line, so "a\n" is a single line, and the empty text has
// none.
bool NewlineBreaker::advance() {
  // location() adds to the range's location, so it may be used only once a line has been found;
  // the checks below rely on this flag.
  const bool started = range_.location != sdk::TextRange::kNotFound;
  if (string_.empty() || (started && location() == string_.size())) return false;
  const size_t start = started ? location() : 0;
  size_t end = start;
  while (end < string_.size()) {
    const size_t terminator = TerminatorLength(string_, end);
    if (terminator) {
      end += terminator;
      break;
    }
    ++end;
  }
  range_.location = start;
  range_.length = end - start;
  return true;
}

base::string16 NewlineBreaker::token() const {
  if (range_.location == sdk::TextRange::kNotFound) return base::string16();
  return string_.substr(static_cast<size_t>(range_.location), static_cast<size_t>(range_.length));
}
