/*
 * Edits UTF-16 text for a text box and keeps its selection and marked range in step. Keys, cut,
 * delete and paste go through typedEdit, which picks a range, asks the box, calls replace and then
 * notifies; setMarkedText calls replace without asking. These paths share the text, selection,
 * marked range and change counter, and tell the box of a change once all of them are updated. The
 * display methods map the text to bullets for a secure entry, and indices there and back.
 */
#include "sdk/uikit/text_input.h"

#include <algorithm>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/pasteboard.h"

namespace sdk {
namespace {

// One UTF-16 unit, so a count of bullets is also an index into the displayed text.
constexpr char16_t kBullet = u'\u2022';

bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The offset kept within the text and moved out of a surrogate pair: forward past it, or
// back to its start.
int64_t Snap(const std::u16string& text, int64_t offset, bool forward) {
  offset = std::clamp<int64_t>(offset, 0, int64_t(text.size()));
  // With a pair at units 1 and 2, offset 2 becomes 3 forward or 1 back. The two ends of the text
  // are never inside a pair.
  if (offset > 0 && offset < int64_t(text.size()) && IsLow(text[size_t(offset)]) && IsHigh(text[size_t(offset - 1)]))
    offset += forward ? 1 : -1;
  return offset;
}

// Takes an end, not a length; end must not be below start, or the unsigned length wraps.
TextRange Range(int64_t start, int64_t end) { return {uint64_t(start), uint64_t(end - start)}; }
int64_t Start(const TextRange& r) { return int64_t(r.location); }
int64_t End(const TextRange& r) { return int64_t(r.location + r.length); }

}  // namespace

std::string TextInput::text() const { return base::UTF16ToUTF8(text_); }

std::string TextInput::textInRange(TextRange range) const {
  // substr throws for a start past the end, but cuts an overlong length itself.
  if (range.location > text_.size()) return "";
  return base::UTF16ToUTF8(text_.substr(size_t(range.location), size_t(range.length)));
}

// --- Editing ---

std::optional<TextRange> TextInput::editRange(Edit kind) const {
  if (marked_ && kind == Edit::Typed) return marked_;
  if (selection_.length > 0 || kind == Edit::Typed) return selection_;
  int64_t caret = Start(selection_);
  if (caret == 0) return std::nullopt;
  // With a pair at units 0 and 1 and the caret at 2, offset 1 snaps back to 0, so both halves are
  // deleted.
  return Range(Snap(text_, caret - 1, false), caret);
}

bool TextInput::typedEdit(Edit kind, const std::u16string& replacement) {
  CheckMainThread("TextInput");
  std::optional<TextRange> range = editRange(kind);
  if (!range) return false;
  // replace and replaceAllText both raise the counter, so a different value after asking means the
  // range may no longer fit the text.
  uint64_t before = changes_;
  if (!shouldChangeText(*range, base::UTF16ToUTF8(replacement))) return false;
  // The box changed the text while it was asked: the same rule on what it left.
  if (changes_ != before && !(range = editRange(kind))) return false;
  replace(*range, replacement);
  marked_.reset();
  textStateDidChange();
  textDidChange();
  return true;
}

void TextInput::replace(TextRange range, const std::u16string& replacement) {
  // Snapping outward takes in whole pairs: replacing unit 1 of a pair at 0 and 1 removes both
  // units. marked_ is left to the caller.
  int64_t start = Snap(text_, Start(range), false), end = Snap(text_, End(range), true);
  text_.replace(size_t(start), size_t(end - start), replacement);
  int64_t caret = start + int64_t(replacement.size());
  selection_ = Range(caret, caret);
  changes_++;
}

void TextInput::insertText(const std::string& text) { typedEdit(Edit::Typed, base::UTF8ToUTF16(text)); }

void TextInput::deleteBackward() { typedEdit(Edit::Delete, u""); }

void TextInput::replaceAllText(std::u16string text) {
  text_ = std::move(text);
  int64_t end = int64_t(text_.size());
  selection_ = Range(end, end);
  marked_.reset();
  // Lets typedEdit notice a box that sets its text from within shouldChangeText.
  changes_++;
  textStateDidChange();
}

// --- Selection and marked text ---

void TextInput::setSelectedTextRange(TextRange range) {
  CheckMainThread("TextInput::setSelectedTextRange");
  int64_t start = Snap(text_, Start(range), false);
  // An empty range stays a caret: inside a pair at units 1 and 2, snapping both ends outward would
  // select 1 to 3 instead.
  int64_t end = range.length == 0 ? start : std::max(start, Snap(text_, End(range), true));
  selection_ = Range(start, end);
  textStateDidChange();
}

std::optional<TextRange> TextInput::markedTextRange() const { return marked_; }

void TextInput::setMarkedText(const std::string& text, TextRange selectedRange) {
  CheckMainThread("TextInput::setMarkedText");
  std::u16string marked = base::UTF8ToUTF16(text);
  TextRange range = marked_ ? *marked_ : selection_;
  replace(range, marked);
  int64_t start = Start(range);
  if (marked.empty()) {
    marked_.reset();
  } else {
    marked_ = Range(start, start + int64_t(marked.size()));
    // selectedRange counts from the start of the marked text, so it is snapped there and then
    // shifted. Marking "xy" at caret 1 of "ab" with {2, 0} gives "axyb", marked {1, 2} and the
    // caret at 3.
    int64_t from = start + Snap(marked, std::min<int64_t>(Start(selectedRange), int64_t(marked.size())), true);
    int64_t to = start + Snap(marked, std::min<int64_t>(End(selectedRange), int64_t(marked.size())), true);
    selection_ = Range(from, std::max(from, to));
  }
  textStateDidChange();
  textDidChange();
}

void TextInput::unmarkText() {
  CheckMainThread("TextInput::unmarkText");
  if (!marked_) return;
  marked_.reset();
  textStateDidChange();
}

// --- Positions ---

std::optional<TextPosition> TextInput::positionFromPosition(TextPosition position, int64_t offset) const {
  int64_t to = position.offset + offset;
  // Checked before Snap, which would otherwise clamp an overrun to the end instead of giving none.
  if (to < 0 || to > int64_t(text_.size())) return std::nullopt;
  // Snapping in the direction of travel keeps single steps from sticking at a pair: from 3, one
  // back lands on 2 and moves on to 1.
  return TextPosition{Snap(text_, to, offset >= 0)};
}

std::optional<TextPosition> TextInput::positionFromPositionInDirection(TextPosition position,
                                                                       TextLayoutDirection direction, int64_t offset) {
  switch (direction) {
    case TextLayoutDirection::Right: return positionFromPosition(position, offset);
    case TextLayoutDirection::Left: return positionFromPosition(position, -offset);
    case TextLayoutDirection::Up: return offset > 0 ? beginningOfDocument() : position;
    case TextLayoutDirection::Down: return offset > 0 ? endOfDocument() : position;
  }
  return std::nullopt;
}

TextRange TextInput::textRangeFromPosition(TextPosition from, TextPosition to) const {
  int64_t a = Snap(text_, std::min(from.offset, to.offset), false);
  int64_t b = Snap(text_, std::max(from.offset, to.offset), true);
  return Range(a, b);
}

// --- Edit actions ---

bool TextInput::canPerformEditAction(const std::string& action) const {
  bool selected = selection_.length > 0;
  // Hidden text must not reach the pasteboard; performEditAction relies on this check before it
  // copies.
  if (action == "cut:" || action == "copy:") return selected && !isSecureTextEntry();
  if (action == "delete:") return selected;
  if (action == "paste:") return Pasteboard::general().hasStrings();
  if (action == "select:") return !text_.empty() && !selected;
  if (action == "selectAll:") return !text_.empty() && selection_.length < text_.size();
  return false;
}

bool TextInput::performEditAction(const std::string& action) {
  if (!canPerformEditAction(action)) return false;
  // Copied before the edit below, while the selection still covers the text.
  if (action == "copy:" || action == "cut:") Pasteboard::general().setString(textInRange(selection_));
  if (action == "cut:" || action == "delete:") {
    typedEdit(Edit::Typed, u"");
  } else if (action == "paste:") {
    typedEdit(Edit::Typed, base::UTF8ToUTF16(Pasteboard::general().string()));
  } else if (action == "selectAll:") {
    setSelectedTextRange(Range(0, int64_t(text_.size())));
  } else if (action == "select:") {
    // The word the caret is in or at the end of; else the character before it.
    uint64_t caret = selection_.location;
    TextRange word{caret, 0};
    if (auto words = CFStringTokenizer::create(text_, kCFStringTokenizerUnitWord)) {
      while (words->advanceToNextToken() != kCFStringTokenizerTokenNone) {
        TextRange r = words->currentTokenRange();
        // The end counts as touching, so caret 3 in "one two" selects "one". Where two tokens meet
        // at the caret, the first one found wins.
        if (r.location <= caret && caret <= r.location + r.length) {
          word = r;
          break;
        }
      }
    }
    if (word.length == 0 && caret > 0) word = Range(Snap(text_, int64_t(caret) - 1, false), int64_t(caret));
    setSelectedTextRange(word);
  }
  // True means the action was allowed, not that the text changed: typedEdit's answer is dropped,
  // so a refused paste also gives true.
  return true;
}

// --- What the box shows ---

std::u16string TextInput::displayText() const {
  if (!isSecureTextEntry()) return text_;
  std::u16string bullets;
  // Low halves of pairs are skipped, so a pair shows one bullet and an unpaired surrogate its own.
  // displayIndex and textIndex must count the same way, or the caret drifts from the bullets.
  for (size_t i = 0; i < text_.size(); i++)
    if (!(IsLow(text_[i]) && i > 0 && IsHigh(text_[i - 1]))) bullets += kBullet;
  return bullets;
}

size_t TextInput::displayIndex(size_t textIndex) const {
  textIndex = std::min(textIndex, text_.size());
  if (!isSecureTextEntry()) return textIndex;
  size_t shown = 0;
  for (size_t i = 0; i < textIndex; i++)
    if (!(IsLow(text_[i]) && i > 0 && IsHigh(text_[i - 1]))) shown++;
  return shown;
}

size_t TextInput::textIndex(size_t displayIndex) const {
  if (!isSecureTextEntry()) return std::min(displayIndex, text_.size());
  size_t shown = 0, i = 0;
  while (i < text_.size() && shown < displayIndex) {
    // Steps over a whole pair per bullet, so the result never splits one: for a pair followed by
    // "a", display index 1 gives 2 and 2 gives 3. An index past the bullets gives the text's end.
    i += IsHigh(text_[i]) && i + 1 < text_.size() && IsLow(text_[i + 1]) ? 2 : 1;
    shown++;
  }
  return i;
}

}  // namespace sdk
