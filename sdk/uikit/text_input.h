// Text input: what the keyboard talks to (KeyInput), the settings a text box gives the
// keyboard (TextInputTraits), and the text-input protocol of the sdk's text boxes
// (TextInput: TextField, TextView) with the editing they share.
//
// Positions and ranges count UTF-16 units (TextRange, sdk/text/string_tokenizer.h, is
// the location and length). A position never falls inside a surrogate pair: one that
// would moves past the pair.
//
// Editing. A typed change (insertText, deleteBackward, paste, cut) asks the box first
// (shouldChangeText: the delegate's should-change, with the range and the replacement),
// then changes the text and puts the caret after the replacement, then tells the box
// (textDidChange: the editing-changed event, the did-change call). It replaces the
// marked text when there is some, else the selection; deleteBackward deletes the
// selection, else the character (code point) before the caret, and nothing at the
// start. When the box changes the text while it is being asked, the range is taken again
// from what it left. A typed change leaves no marked text.
//
// Marked text (the provisional text of an input method): setMarkedText replaces the
// marked text, else the selection, without asking, marks what it put in (nothing for an
// empty text), selects within it and tells the box like a typed change; insertText
// commits it by replacing it; unmarkText keeps it as plain text.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/text/string_tokenizer.h"

namespace sdk {

// A place in the text: before the unit at `offset`.
struct TextPosition {
  int64_t offset = 0;
  auto operator<=>(const TextPosition&) const = default;
};

enum class TextLayoutDirection { Right = 2, Left = 3, Up = 4, Down = 5 };

// The platform's numbers.
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };
enum class TextAutocorrectionType { Default = 0, No = 1, Yes = 2 };
enum class TextSpellCheckingType { Default = 0, No = 1, Yes = 2 };
enum class KeyboardType {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  NamePhonePad = 6,
  EmailAddress = 7,
  DecimalPad = 8,
  Twitter = 9,
  WebSearch = 10,
};
enum class KeyboardAppearance { Default = 0, Dark = 1, Light = 2 };
enum class ReturnKeyType {
  Default = 0,
  Go = 1,
  Google = 2,
  Join = 3,
  Next = 4,
  Route = 5,
  Search = 6,
  Send = 7,
  Yahoo = 8,
  Done = 9,
  EmergencyCall = 10,
};

// What the keyboard takes its keys to.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual bool hasText() const = 0;
  // One key's text, or several (an input method's commit); "\n" is the Return key.
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
};

// How a text box wants the keyboard to behave. Stored for the keyboard; the keyboard
// draws no keys, so only the secure entry changes what a box shows.
class TextInputTraits {
 public:
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalizationType_; }
  void setAutocapitalizationType(TextAutocapitalizationType type) { autocapitalizationType_ = type; }
  TextAutocorrectionType autocorrectionType() const { return autocorrectionType_; }
  virtual void setAutocorrectionType(TextAutocorrectionType type) { autocorrectionType_ = type; }
  TextSpellCheckingType spellCheckingType() const { return spellCheckingType_; }
  void setSpellCheckingType(TextSpellCheckingType type) { spellCheckingType_ = type; }
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  KeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
  void setKeyboardAppearance(KeyboardAppearance appearance) { keyboardAppearance_ = appearance; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
  bool enablesReturnKeyAutomatically() const { return enablesReturnKeyAutomatically_; }
  void setEnablesReturnKeyAutomatically(bool enables) { enablesReturnKeyAutomatically_ = enables; }
  bool isSecureTextEntry() const { return secureTextEntry_; }
  virtual void setSecureTextEntry(bool secure) { secureTextEntry_ = secure; }

 protected:
  ~TextInputTraits() = default;

 private:
  TextAutocapitalizationType autocapitalizationType_ = TextAutocapitalizationType::Sentences;
  TextAutocorrectionType autocorrectionType_ = TextAutocorrectionType::Default;
  TextSpellCheckingType spellCheckingType_ = TextSpellCheckingType::Default;
  KeyboardType keyboardType_ = KeyboardType::Default;
  KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  bool enablesReturnKeyAutomatically_ = false;
  bool secureTextEntry_ = false;
};

class TextInput : public KeyInput, public TextInputTraits {
 public:
  // --- Text ---

  std::string text() const;
  const std::u16string& text16() const { return text_; }
  std::string textInRange(TextRange range) const;

  // --- Keys ---

  bool hasText() const override { return !text_.empty(); }
  void insertText(const std::string& text) override;
  void deleteBackward() override;

  // --- Selection and marked text ---

  // The caret is an empty range. Setting it keeps it within the text.
  TextRange selectedTextRange() const { return selection_; }
  void setSelectedTextRange(TextRange range);
  // None when no text is marked.
  std::optional<TextRange> markedTextRange() const;
  // `selectedRange` is within the new marked text.
  void setMarkedText(const std::string& text, TextRange selectedRange);
  void unmarkText();

  // --- Positions ---

  TextPosition beginningOfDocument() const { return {0}; }
  TextPosition endOfDocument() const { return {int64_t(text_.size())}; }
  // `offset` units on (back when negative); none when that leaves the text.
  std::optional<TextPosition> positionFromPosition(TextPosition position, int64_t offset) const;
  // Right and left as positionFromPosition; up and down by lines (a box of one line: to
  // its start or end).
  virtual std::optional<TextPosition> positionFromPositionInDirection(TextPosition position,
                                                                      TextLayoutDirection direction, int64_t offset);
  TextRange textRangeFromPosition(TextPosition from, TextPosition to) const;
  int64_t offsetFromPosition(TextPosition from, TextPosition to) const { return to.offset - from.offset; }

  // --- Geometry, in the box's own coordinates ---

  // The rectangle of the range's first line.
  virtual CGRect firstRectForRange(TextRange range) = 0;
  virtual CGRect caretRectForPosition(TextPosition position) = 0;
  virtual TextPosition closestPositionToPoint(CGPoint point) = 0;

 protected:
  TextInput() = default;
  ~TextInput() = default;

  // Replaces all the text, without asking or telling (a program's change): the caret
  // goes to the end, nothing stays marked.
  void replaceAllText(std::u16string text);

  // What the box says about typed changes (see above).
  virtual bool shouldChangeText(TextRange /*range*/, const std::string& /*replacement*/) { return true; }
  virtual void textDidChange() {}
  // The text, the selection or the marked text changed in any way.
  virtual void textStateDidChange() {}

  // The edit menu's actions on the text: "cut:", "copy:", "paste:", "select:",
  // "selectAll:", "delete:".
  bool canPerformEditAction(const std::string& action) const;
  bool performEditAction(const std::string& action);

  // The text as the box shows it: bullets for a secure entry (one per character).
  std::u16string displayText() const;
  // The unit of the displayed text that stands for the text's unit (or the end).
  size_t displayIndex(size_t textIndex) const;
  size_t textIndex(size_t displayIndex) const;

 private:
  enum class Edit { Typed, Delete };
  // Replaces what the rule picks (the marked text or the selection; for a deletion the
  // character before the caret when nothing is selected) after asking.
  bool typedEdit(Edit kind, const std::u16string& replacement);
  std::optional<TextRange> editRange(Edit kind) const;
  void replace(TextRange range, const std::u16string& replacement);

  std::u16string text_;
  TextRange selection_{0, 0};
  std::optional<TextRange> marked_;
  uint64_t changes_ = 0;
};

}  // namespace sdk
