#include "sdk/text/string_tokenizer.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "sdk/foundation/icu_on_demand.h"
#include "sdk/foundation/locale.h"

namespace sdk {
namespace {

UBreakIterator* AsIterator(void* p) { return static_cast<UBreakIterator*>(p); }

std::string IcuLocale(const std::string& locale) {
  if (!locale.empty()) return locale;
  return Locale::firstPreferredLanguage();
}

// ICU's word rule status says what a piece holds; letters are the plain case.
uint32_t WordTokenType(int32_t status) {
  uint32_t type = kCFStringTokenizerTokenNormal;
  if (status < UBRK_WORD_NONE_LIMIT) type |= kCFStringTokenizerTokenHasNonLettersMask;
  if (status >= UBRK_WORD_NUMBER && status < UBRK_WORD_NUMBER_LIMIT) type |= kCFStringTokenizerTokenHasHasNumbersMask;
  if (status >= UBRK_WORD_KANA && status < UBRK_WORD_IDEO_LIMIT) type |= kCFStringTokenizerTokenIsCJWordMask;
  return type;
}

// Opening a break iterator loads and compiles its rules, which costs far more than
// breaking a short text (a title, a query): each thread keeps one iterator per kind and
// locale and hands out clones of it, which share the rules. A clone is itself dear next to
// a short text, so each thread also parks the last finished iterator of a kind and locale
// and gives it out again with the next text.
struct Iterators {
  struct Slot {
    UBreakIterator* prototype = nullptr;
    UBreakIterator* spare = nullptr;
  };
  ~Iterators() {
    for (auto& entry : slots) {
      ubrk_close(entry.second.spare);
      ubrk_close(entry.second.prototype);
    }
  }
  std::map<std::pair<int, std::string>, Slot> slots;
  // Whether a locale's word rules are the root rules, by locale.
  std::map<std::string, bool> rootWordRules;
};

Iterators& ThreadIterators() {
  thread_local Iterators iterators;
  return iterators;
}

// The thread's iterator of a kind and locale that clones are made from; null on failure.
UBreakIterator* Prototype(UBreakIteratorType kind, const std::string& locale, UErrorCode* status) {
  Iterators::Slot& slot = ThreadIterators().slots[std::make_pair(static_cast<int>(kind), locale)];
  if (!slot.prototype) slot.prototype = ubrk_open(kind, locale.c_str(), nullptr, 0, status);
  return U_SUCCESS(*status) ? slot.prototype : nullptr;
}

UBreakIterator* OpenIterator(UBreakIteratorType kind, const std::string& locale, UErrorCode* status) {
  Iterators::Slot& slot = ThreadIterators().slots[std::make_pair(static_cast<int>(kind), locale)];
  if (UBreakIterator* spare = slot.spare) {
    slot.spare = nullptr;
    return spare;
  }
  UBreakIterator* prototype = Prototype(kind, locale, status);
  return prototype ? ubrk_clone(prototype, status) : nullptr;
}

// An iterator's compiled rules; empty when ICU cannot give them.
std::vector<uint8_t> BinaryRules(UBreakIterator* it) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ubrk_getBinaryRules(it, nullptr, 0, &status);
  if (length <= 0 || (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)) return {};
  std::vector<uint8_t> rules(static_cast<size_t>(length));
  status = U_ZERO_ERROR;
  ubrk_getBinaryRules(it, rules.data(), length, &status);
  return U_SUCCESS(status) ? rules : std::vector<uint8_t>();
}

// Whether the locale breaks words by the root rules: the same compiled rules break every
// text the same way.
bool HasRootWordRules(const std::string& icuLocale) {
  Iterators& iterators = ThreadIterators();
  auto found = iterators.rootWordRules.find(icuLocale);
  if (found != iterators.rootWordRules.end()) return found->second;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* mine = Prototype(UBRK_WORD, icuLocale, &status);
  UBreakIterator* root = Prototype(UBRK_WORD, "root", &status);
  bool same = false;
  if (mine && root) {
    const std::vector<uint8_t> rules = BinaryRules(mine);
    same = !rules.empty() && rules == BinaryRules(root);
  }
  iterators.rootWordRules.emplace(icuLocale, same);
  return same;
}

// Whether the locale (empty: the user's first preferred language) breaks words by the root
// rules. The preferred language is asked for under a lock: each thread keeps its answer
// for it until the language list changes.
bool UsesRootWordRules(const std::string& locale) {
  if (!locale.empty()) return HasRootWordRules(locale);
  struct Kept {
    bool valid = false;
    uint64_t version = 0;
    bool root = false;
  };
  thread_local Kept kept;
  // The version is read before the language: a change in between is seen at the next call.
  const uint64_t version = Locale::preferredLanguagesVersion();
  if (!kept.valid || kept.version != version) {
    kept.root = HasRootWordRules(Locale::firstPreferredLanguage());
    kept.version = version;
    kept.valid = true;
  }
  return kept.root;
}

// The word-break classes of ASCII characters under the root rules (where the colon is no
// letter joiner and "@" counts as a letter).
enum WordClass : uint8_t {
  kOther,
  kCR,
  kLF,
  kNewline,
  kSpace,
  kLetter,
  kNumeric,
  kMidNum,     // , ;
  kMidNumLet,  // .
  kQuote,      // '
  kUnderscore,
};

constexpr WordClass AsciiWordClass(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'@') return kLetter;
  if (c >= u'0' && c <= u'9') return kNumeric;
  switch (c) {
    case 0x0D: return kCR;
    case 0x0A: return kLF;
    case 0x0B:
    case 0x0C: return kNewline;
    case u' ': return kSpace;
    case u',':
    case u';': return kMidNum;
    case u'.': return kMidNumLet;
    case u'\'': return kQuote;
    case u'_': return kUnderscore;
    default: return kOther;
  }
}

constexpr auto kAsciiWordClasses = [] {
  std::array<WordClass, 0x80> classes{};
  for (char16_t c = 0; c < 0x80; ++c) classes[c] = AsciiWordClass(c);
  return classes;
}();

constexpr bool IsWordy(WordClass c) { return c == kLetter || c == kNumeric; }
// Characters that keep letters together between them, and those that keep numbers.
constexpr bool JoinsLetters(WordClass c) { return c == kMidNumLet || c == kQuote; }
constexpr bool JoinsNumbers(WordClass c) { return c == kMidNumLet || c == kQuote || c == kMidNum; }

// Pairs that stay together whatever stands around them: CR LF, spaces, letters and
// numbers, and underscores after or before them.
constexpr auto kJoinedPairs = [] {
  std::array<std::array<bool, kUnderscore + 1>, kUnderscore + 1> joined{};
  for (int a = 0; a <= kUnderscore; ++a) {
    for (int b = 0; b <= kUnderscore; ++b) {
      const WordClass x = WordClass(a), y = WordClass(b);
      joined[a][b] = (x == kCR && y == kLF) || (x == kSpace && y == kSpace) || (IsWordy(x) && IsWordy(y)) ||
                     (y == kUnderscore && (IsWordy(x) || x == kUnderscore)) || (x == kUnderscore && IsWordy(y));
    }
  }
  return joined;
}();

// Whether the characters at i - 1 and i stay in one piece; `c` holds a class past the
// text's last character.
inline bool JoinsAsciiWord(const WordClass* c, size_t i) {
  const WordClass a = c[i - 1], b = c[i];
  if (kJoinedPairs[a][b]) return true;
  // A joiner between two letters or two numbers.
  if (JoinsNumbers(b)) {
    const WordClass after = c[i + 1];
    return (a == kLetter && JoinsLetters(b) && after == kLetter) || (a == kNumeric && after == kNumeric);
  }
  if (JoinsNumbers(a) && i >= 2) {
    const WordClass before = c[i - 2];
    return (before == kLetter && JoinsLetters(a) && b == kLetter) || (before == kNumeric && b == kNumeric);
  }
  return false;
}

// The rule status of the piece [start, end), as the root rules give it: the class of its
// last character decides (a letter, or a joining underscore not after a number, makes a
// word; a number a number), a lone character only itself.
inline int32_t AsciiPieceStatus(const WordClass* c, size_t start, size_t end) {
  const WordClass last = c[end - 1];
  if (last == kLetter) return UBRK_WORD_LETTER;
  if (last == kNumeric) return UBRK_WORD_NUMBER;
  if (last == kUnderscore && end - start > 1) return c[end - 2] == kNumeric ? UBRK_WORD_NUMBER : UBRK_WORD_LETTER;
  return UBRK_WORD_NONE;
}

// Parks the iterator when it finishes on the thread that opened it and that thread has no
// spare of its kind and locale; closes it otherwise.
void ReleaseIterator(UBreakIterator* it, const void* owner, int kind, const std::string& locale) {
  Iterators& iterators = ThreadIterators();
  if (owner == &iterators) {
    auto found = iterators.slots.find(std::make_pair(kind, locale));
    if (found != iterators.slots.end() && !found->second.spare) {
      found->second.spare = it;
      return;
    }
  }
  ubrk_close(it);
}

}  // namespace

std::unique_ptr<CFStringTokenizer> CFStringTokenizer::create(std::u16string text, CFStringTokenizerUnit unit,
                                                             const std::string& locale) {
  const UBreakIteratorType kind = unit == kCFStringTokenizerUnitLineBreak ? UBRK_LINE : UBRK_WORD;
  UErrorCode status = U_ZERO_ERROR;
  std::string icuLocale = IcuLocale(locale);
  UBreakIterator* it = OpenIterator(kind, icuLocale, &status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<CFStringTokenizer> tokenizer(new CFStringTokenizer(std::move(text), unit, it));
  tokenizer->owner_ = &ThreadIterators();
  tokenizer->kind_ = static_cast<int>(kind);
  tokenizer->locale_ = std::move(icuLocale);
  ubrk_setText(it, reinterpret_cast<const UChar*>(tokenizer->text_.data()),
               static_cast<int32_t>(tokenizer->text_.size()), &status);
  if (U_FAILURE(status)) return nullptr;
  return tokenizer;
}

CFStringTokenizer::CFStringTokenizer(std::u16string text, CFStringTokenizerUnit unit, void* iterator)
    : text_(std::move(text)), unit_(unit), iterator_(iterator) {}

CFStringTokenizer::~CFStringTokenizer() {
  if (iterator_) ReleaseIterator(AsIterator(iterator_), owner_, kind_, locale_);
}

uint32_t CFStringTokenizer::advanceToNextToken() {
  if (done_) return kCFStringTokenizerTokenNone;
  UBreakIterator* it = AsIterator(iterator_);
  int32_t start = started_ ? ubrk_current(it) : ubrk_first(it);
  started_ = true;
  for (;;) {
    const int32_t end = ubrk_next(it);
    if (end == UBRK_DONE) {
      done_ = true;
      range_ = TextRange();
      return kCFStringTokenizerTokenNone;
    }
    range_.location = static_cast<uint64_t>(start);
    range_.length = static_cast<uint64_t>(end - start);
    if (unit_ == kCFStringTokenizerUnitLineBreak) return kCFStringTokenizerTokenNormal;
    const uint32_t type = WordTokenType(ubrk_getRuleStatus(it));
    if (unit_ != kCFStringTokenizerUnitWord || !(type & kCFStringTokenizerTokenHasNonLettersMask)) return type;
    start = end;  // this unit yields words only
  }
}

uint32_t CFStringTokenizer::goToTokenAtIndex(uint64_t index) {
  UBreakIterator* it = AsIterator(iterator_);
  started_ = true;
  range_ = TextRange();
  if (index >= text_.size()) {
    done_ = true;
    return kCFStringTokenizerTokenNone;
  }
  done_ = false;
  // The boundary at or before the index starts the piece that holds it.
  int32_t start = ubrk_preceding(it, static_cast<int32_t>(index) + 1);
  if (start == UBRK_DONE) start = ubrk_first(it);
  const int32_t end = ubrk_next(it);
  if (end == UBRK_DONE) {
    done_ = true;
    return kCFStringTokenizerTokenNone;
  }
  uint32_t type = kCFStringTokenizerTokenNormal;
  if (unit_ != kCFStringTokenizerUnitLineBreak) type = WordTokenType(ubrk_getRuleStatus(it));
  // The word unit has no token between words; the iterator stays after the piece.
  if (unit_ == kCFStringTokenizerUnitWord && (type & kCFStringTokenizerTokenHasNonLettersMask))
    return kCFStringTokenizerTokenNone;
  range_.location = static_cast<uint64_t>(start);
  range_.length = static_cast<uint64_t>(end - start);
  return type;
}

bool BreakAsciiWords(const std::u16string& text, std::vector<WordPiece>* pieces, const std::string& locale) {
  pieces->clear();
  const size_t n = text.size();
  // Kept from text to text: a thread breaks many short texts in a row.
  thread_local std::vector<WordClass> kept_classes;
  kept_classes.resize(n + 1);
  WordClass* const c = kept_classes.data();
  char16_t any = 0;
  for (size_t i = 0; i < n; ++i) {
    any |= text[i];
    c[i] = kAsciiWordClasses[text[i] & 0x7F];
  }
  if (any > 0x7F || !UsesRootWordRules(locale)) return false;
  c[n] = kOther;  // what follows the last character joins nothing
  // A piece holds at least one character.
  pieces->resize(n);
  WordPiece* const out = pieces->data();
  size_t count = 0, start = 0;
  for (size_t i = 1; i <= n; ++i) {
    if (i < n && JoinsAsciiWord(c, i)) continue;
    out[count++] = WordPiece{static_cast<uint32_t>(i), WordTokenType(AsciiPieceStatus(c, start, i))};
    start = i;
  }
  pieces->resize(count);
  return true;
}

namespace {

enum class CaseMapping { kLower, kUpper, kTitle };

std::u16string MapCase(const std::u16string& text, const std::string& locale, CaseMapping mapping) {
  // Unpaired surrogates would pass through ICU as they are; make them U+FFFD first, as a
  // conversion through UTF-8 would.
  std::u16string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    if (c < 0x10000) {
      clean.push_back(static_cast<char16_t>(c));
    } else {
      clean.push_back(static_cast<char16_t>(U16_LEAD(c)));
      clean.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  std::u16string out(clean.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    auto* dest = reinterpret_cast<UChar*>(out.data());
    const auto capacity = static_cast<int32_t>(out.size());
    const auto* src = reinterpret_cast<const UChar*>(clean.data());
    const auto length = static_cast<int32_t>(clean.size());
    int32_t len = 0;
    switch (mapping) {
      case CaseMapping::kLower: len = u_strToLower(dest, capacity, src, length, locale.c_str(), &status); break;
      case CaseMapping::kUpper: len = u_strToUpper(dest, capacity, src, length, locale.c_str(), &status); break;
      case CaseMapping::kTitle:
        len = u_strToTitle(dest, capacity, src, length, nullptr, locale.c_str(), &status);
        break;
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(len), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::u16string();
    out.resize(static_cast<size_t>(len));
    return out;
  }
  return std::u16string();
}

}  // namespace

std::u16string LowercaseString(const std::u16string& text, const std::string& locale) {
  return MapCase(text, locale, CaseMapping::kLower);
}

std::u16string UppercaseString(const std::u16string& text, const std::string& locale) {
  return MapCase(text, locale, CaseMapping::kUpper);
}

std::u16string CapitalizedString(const std::u16string& text, const std::string& locale) {
  return MapCase(text, locale, CaseMapping::kTitle);
}

}  // namespace sdk
