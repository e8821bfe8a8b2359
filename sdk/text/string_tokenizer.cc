#include "sdk/text/string_tokenizer.h"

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
  return Locale::preferredLanguages().front();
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
};

Iterators& ThreadIterators() {
  thread_local Iterators iterators;
  return iterators;
}

UBreakIterator* OpenIterator(UBreakIteratorType kind, const std::string& locale, UErrorCode* status) {
  Iterators::Slot& slot = ThreadIterators().slots[std::make_pair(static_cast<int>(kind), locale)];
  if (UBreakIterator* spare = slot.spare) {
    slot.spare = nullptr;
    return spare;
  }
  if (!slot.prototype) {
    slot.prototype = ubrk_open(kind, locale.c_str(), nullptr, 0, status);
    if (U_FAILURE(*status)) return nullptr;
  }
  return ubrk_clone(slot.prototype, status);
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
