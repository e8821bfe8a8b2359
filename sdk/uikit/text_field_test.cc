// Text fields: typing (should-change, the change, editing-changed) with refusals,
// replacements and Return; marked text over surrogate pairs; beginning and ending
// editing through the delegate; the side views and rectangles; the edit actions.
#include "sdk/uikit/text_field.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/button.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/text_layout.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Gives "[location,length]", so {1, 3} becomes "[1,3]". The expected log lines in the tests spell
// out this form, so a change here changes them too.
std::string Show(TextRange r) { return "[" + std::to_string(r.location) + "," + std::to_string(r.length) + "]"; }

// Writes every delegate call and editing event, with the text at the time.
class Recorder : public TextFieldDelegate {
 public:
  // The call is logged before the answer is given, so a refusal leaves an entry as well. The other
  // questions below work the same way.
  bool textFieldShouldBeginEditing(TextField*) override {
    log.push_back("should begin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField*) override { log.push_back("did begin"); }
  bool textFieldShouldEndEditing(TextField*) override {
    log.push_back("should end");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField*) override { log.push_back("did end"); }
  bool textFieldShouldChangeCharactersInRange(TextField* field, TextRange range,
                                              const std::string& replacement) override {
    // The text is read before `change` runs, so the entry shows what the field held when it asked,
    // even where the callback then replaces the text.
    log.push_back("should change " + Show(range) + " '" + replacement + "' in '" + field->text() + "'");
    // An empty function counts as a yes, so a test that sets no `change` sees plain typing.
    return change ? change(field, range, replacement) : true;
  }
  bool textFieldShouldClear(TextField*) override {
    log.push_back("should clear");
    return allowClear;
  }
  bool textFieldShouldReturn(TextField*) override {
    log.push_back("should return");
    return allowReturn;
  }

  // Delegate calls and the control events of the fixture go into this one list, so a test can
  // check the order between the two kinds.
  std::vector<std::string> log;
  std::function<bool(TextField*, TextRange, const std::string&)> change;
  bool allowBegin = true, allowEnd = true, allowClear = true, allowReturn = true;
};

// Puts one field of 280 by 31 points in a window and joins its delegate and its four editing
// events to one log. Tests clear that log after their setup, so that it holds just the calls they
// are about.
class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    field_ = std::make_shared<TextField>(CGRectMake(20, 100, 280, 31));
    // The field keeps its delegate weakly. The fixture's shared pointer is what keeps the Recorder
    // alive, and without it `delegate()` would return null.
    field_->setDelegate(delegate_);
    // The tests tap at window points and end editing through the window, so the field has to be in
    // its view tree.
    scene_.window()->addSubview(field_);
    static const std::pair<unsigned, const char*> kEvents[] = {
        {ControlEventEditingDidBegin, "editing began"},
        {ControlEventEditingChanged, "editing changed"},
        {ControlEventEditingDidEnd, "editing ended"},
        {ControlEventEditingDidEndOnExit, "ended on exit"},
    };
    for (const auto& [event, name] : kEvents) {
      // The lambda needs a variable of its own to capture, since a structured binding cannot be
      // captured before C++20.
      std::string n = name;
      field_->addTarget(
          this,
          [this, n](Control*) {
            // Only the change event carries the text, read as the event arrives. An entry such as
            // "editing changed 'abc'" therefore proves that the change was made before the event
            // was sent.
            delegate_->log.push_back(n + (n == "editing changed" ? " '" + field_->text() + "'" : ""));
          },
          event);
    }
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<Recorder> delegate_ = std::make_shared<Recorder>();
  std::shared_ptr<TextField> field_;
};

// The rows share one field, which stays first responder from the first row on because nothing in
// the loop resigns it. Ranges count UTF-16 units, so the emoji row starts its caret at 3: one unit
// for "a" and two for the pair.
TEST_F(TextFieldTest, TypingAsksThenChangesThenTells) {
  struct Row {
    const char* name;
    std::string start;
    TextRange selection;
    std::function<bool(TextField*, TextRange, const std::string&)> change;
    std::function<void()> keys;
    std::vector<std::string> log;
    std::string text;
    TextRange after;
  } rows[] = {
      {"two keys at the end",
       "ab",
       {2, 0},
       nullptr,
       [] { sdk_test::typeText("cd"); },
       {"should change [2,0] 'c' in 'ab'", "editing changed 'abc'", "should change [3,0] 'd' in 'abc'",
        "editing changed 'abcd'"},
       "abcd",
       {4, 0}},
      {"a key replaces the selection",
       "hello",
       {1, 3},
       nullptr,
       [] { sdk_test::typeText("E"); },
       {"should change [1,3] 'E' in 'hello'", "editing changed 'hEo'"},
       "hEo",
       {2, 0}},
      {"a refused key changes nothing and tells nothing",
       "ab",
       {2, 0},
       [](TextField*, TextRange, const std::string& r) { return r != "x"; },
       [] { sdk_test::typeText("xy"); },
       {"should change [2,0] 'x' in 'ab'", "should change [2,0] 'y' in 'ab'", "editing changed 'aby'"},
       "aby",
       {3, 0}},
      {"a delegate that replaces the text itself and refuses",
       "ab",
       {2, 0},
       [](TextField* f, TextRange, const std::string& r) {
         // `setText` asks and tells nobody, so the log holds the question alone. The refusal then
         // keeps the field from adding its own "c": the text is "[c]", three units, with the caret
         // at its end.
         f->setText("[" + r + "]");
         return false;
       },
       [] { sdk_test::typeText("c"); },
       {"should change [2,0] 'c' in 'ab'"},
       "[c]",
       {3, 0}},
      {"delete takes the character before the caret",
       "abc",
       {2, 0},
       nullptr,
       [] { sdk_test::deleteBackward(); },
       {"should change [1,1] '' in 'abc'", "editing changed 'ac'"},
       "ac",
       {1, 0}},
      {"delete takes a surrogate pair whole",
       "a\U0001F600",
       {3, 0},
       nullptr,
       [] { sdk_test::deleteBackward(); },
       {"should change [1,2] '' in 'a\U0001F600'", "editing changed 'a'"},
       "a",
       {1, 0}},
      {"delete at the start asks nothing",
       "abc",
       {0, 0},
       nullptr,
       [] { sdk_test::deleteBackward(); },
       {},
       "abc",
       {0, 0}},
      {"a delegate that empties the text while a delete is asked: nothing is left to delete",
       "query",
       {5, 0},
       [](TextField* f, TextRange, const std::string&) {
         // The delegate agrees to delete [4,1], but by then the text is empty and that range is
         // gone. The field has to check the range against the text again after the delegate
         // returns. Here it changes nothing and sends no event.
         f->setText("");
         return true;
       },
       [] { sdk_test::deleteBackward(); },
       {"should change [4,1] '' in 'query'"},
       "",
       {0, 0}},
      {"return asks the delegate and ends on exit, typing nothing",
       "go",
       {2, 0},
       nullptr,
       [] { sdk_test::pressReturn(); },
       {"should return", "ended on exit"},
       "go",
       {2, 0}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    field_->setText(row.start);
    // From the second row on the field is already first responder, and the call must still return
    // true.
    ASSERT_TRUE(field_->becomeFirstResponder());
    // This has to follow `setText`, which moves the caret to the end and would undo the row's
    // selection.
    field_->setSelectedTextRange(row.selection);
    // Beginning to edit in the first row logs its own entries. Clearing here leaves just what the
    // keys cause.
    delegate_->log.clear();
    delegate_->change = row.change;
    row.keys();
    EXPECT_THAT(delegate_->log, ElementsAreArray(row.log));
    EXPECT_EQ(field_->text(), row.text);
    EXPECT_EQ(field_->selectedTextRange(), row.after);
    delegate_->change = nullptr;
  }
  delegate_->log.clear();
  // The Return row sent its exit event without a "did end" entry, so the field is still editing
  // and this second Return reaches it.
  delegate_->allowReturn = false;
  sdk_test::pressReturn();
  EXPECT_THAT(delegate_->log, ElementsAre("should return")) << "a refused return sends no event";
}

// Follows text from an input method: it replaces the earlier marked text without a question, yet
// sends a change event each time. Ordinary typing over it asks about the marked range.
TEST_F(TextFieldTest, MarkedTextIsReplacedWithoutAskingAndCommittedByTyping) {
  ASSERT_TRUE(field_->becomeFirstResponder());
  field_->setText("x");
  delegate_->log.clear();
  // The input method's text holds a surrogate pair; a selection inside the pair moves
  // past it.
  ASSERT_TRUE(sdk_test::setMarkedText("a\U0001F600", 2));
  EXPECT_EQ(field_->text(), "xa\U0001F600");
  ASSERT_TRUE(field_->markedTextRange().has_value());
  // The "x" takes unit 0. The marked "a" is unit 1 and the pair units 2 and 3, which gives start 1
  // and length 3.
  EXPECT_EQ(*field_->markedTextRange(), (TextRange{1, 3}));
  // The selection 2 counts from the start of the marked text, so it means 1 + 2 = 3, between the
  // two halves of the pair. It moves on to 4, the end of the pair.
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{4, 0}));
  // Here the pair takes units 1 and 2 and "b" unit 3. The selection 3 means 1 + 3 = 4, a whole
  // position, and needs no moving.
  sdk_test::setMarkedText("\U0001F600b", 3);
  EXPECT_EQ(field_->text(), "x\U0001F600b") << "the marked text is replaced, not added to";
  EXPECT_EQ(*field_->markedTextRange(), (TextRange{1, 3}));
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{4, 0}));
  EXPECT_THAT(delegate_->log, ElementsAre("editing changed 'xa\U0001F600'", "editing changed 'x\U0001F600b'"))
      << "marked text is not asked for";

  delegate_->log.clear();
  // The typed character takes the place of the whole marked range [1,3]. What is left is "x" and
  // one unit more, so the caret lands at 2 and nothing is marked.
  sdk_test::typeText("\u00E9");
  EXPECT_THAT(delegate_->log,
              ElementsAre("should change [1,3] '\u00E9' in 'x\U0001F600b'", "editing changed 'x\u00E9'"));
  EXPECT_FALSE(field_->markedTextRange().has_value());
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{2, 0}));

  sdk_test::setMarkedText("ni", 2);
  field_->unmarkText();
  EXPECT_FALSE(field_->markedTextRange().has_value());
  EXPECT_EQ(field_->text(), "x\u00E9ni") << "unmarking keeps the text";
  // "ha" goes in at the caret, after the "ni" that is plain text by now. The empty marked text
  // then removes "ha" alone, which shows that unmarking really let go of "ni".
  sdk_test::setMarkedText("ha", 2);
  sdk_test::setMarkedText("", 0);
  EXPECT_EQ(field_->text(), "x\u00E9ni") << "empty marked text takes the marked text away";
  EXPECT_FALSE(field_->markedTextRange().has_value());
}

// In this text "a" is unit 0, the pair units 1 and 2, and "b" unit 3. Offset 2 is thus the one
// place where a position must not stay.
TEST_F(TextFieldTest, PositionsNeverFallInsideASurrogatePair) {
  field_->setText("a\U0001F600b");
  EXPECT_EQ(field_->endOfDocument().offset, 4);
  // Offsets count units but steps count characters: one step from 1 crosses the pair to 3, and one
  // step back from 3 returns to 1.
  EXPECT_EQ(field_->positionFromPosition({1}, 1)->offset, 3);
  EXPECT_EQ(field_->positionFromPosition({3}, -1)->offset, 1);
  // The first step from 3 reaches the end at 4 and the second has nowhere to go. The result is no
  // position, rather than one held at the end.
  EXPECT_FALSE(field_->positionFromPosition({3}, 2).has_value());
  // Offset 2 lies inside the pair and moves back to 1, and the two ends are put in order, giving
  // start 1 and length 2.
  EXPECT_EQ(field_->textRangeFromPosition({3}, {2}), (TextRange{1, 2})) << "reversed, from inside a pair";
  EXPECT_EQ(field_->textInRange({1, 2}), "\U0001F600");
  // A selection set inside the pair moves back to its start, unlike the selection of marked text,
  // which moves past the pair.
  field_->setSelectedTextRange({2, 0});
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{1, 0}));
  field_->setSelectedTextRange({0, 10});
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{0, 4})) << "kept within the text";
}

// Each row sets its own selection first, so the rows do not depend on each other. The Down row
// starts from 2, inside the pair, which the field turns into 1 before the key comes.
TEST_F(TextFieldTest, ArrowKeysMoveTheCaretByCharactersAndCollapseASelection) {
  field_->setText("a\U0001F600b");
  ASSERT_TRUE(field_->becomeFirstResponder());
  struct Case {
    TextRange from;
    TextLayoutDirection key;
    TextRange to;
  } cases[] = {
      {{1, 0}, TextLayoutDirection::Right, {3, 0}},  // over the pair
      {{3, 0}, TextLayoutDirection::Left, {1, 0}},
      {{0, 0}, TextLayoutDirection::Left, {0, 0}},  // stays at the start
      {{4, 0}, TextLayoutDirection::Right, {4, 0}},
      {{1, 2}, TextLayoutDirection::Left, {1, 0}},  // a selection collapses
      {{1, 2}, TextLayoutDirection::Right, {3, 0}},
      {{2, 0}, TextLayoutDirection::Down, {4, 0}},  // one line: to its end
      {{3, 0}, TextLayoutDirection::Up, {0, 0}},
  };
  for (const Case& c : cases) {
    field_->setSelectedTextRange(c.from);
    // The answer is true even where the caret has no room to move, as with Left at the start: it
    // says that a field took the key, not that the caret moved.
    EXPECT_TRUE(Keyboard::shared().moveCaret(c.key));
    EXPECT_EQ(field_->selectedTextRange(), c.to) << Show(c.from) << " key " << int(c.key);
  }
  EXPECT_EQ(field_->text(), "a\U0001F600b");
  field_->resignFirstResponder();
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Keyboard::shared().moveCaret(TextLayoutDirection::Left)) << "no field, no caret";
}

TEST_F(TextFieldTest, EditingBeginsAndEndsThroughTheDelegateAndBringsTheKeyboard) {
  field_->setText("old");
  field_->setClearsOnBeginEditing(true);
  delegate_->allowBegin = false;
  EXPECT_FALSE(field_->becomeFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
  delegate_->allowBegin = true;
  // The refused attempt above logged a "should begin" of its own, which must not count towards the
  // tap.
  delegate_->log.clear();
  // A tap on the field begins editing.
  sdk_test::tap({60, 115});
  // The field's frame is (20, 100, 280, 31), so the tapped point (60, 115) lies 40 points across
  // and 15 down inside it.
  EXPECT_TRUE(field_->isEditing());
  EXPECT_TRUE(field_->isFirstResponder());
  EXPECT_EQ(field_->text(), "") << "clears on begin";
  EXPECT_EQ(Keyboard::shared().responder(), field_.get());
  // Clearing on begin is silent: the text went from "old" to empty, yet there is no "editing
  // changed" entry.
  EXPECT_THAT(delegate_->log, ElementsAre("should begin", "did begin", "editing began"));

  delegate_->log.clear();
  delegate_->allowEnd = false;
  EXPECT_FALSE(field_->resignFirstResponder());
  EXPECT_TRUE(field_->isEditing());
  // An unforced `endEditing` on the window asks the delegate just as resigning does. That gives
  // the second "should end" in the log below, and the forced call adds no third.
  EXPECT_FALSE(scene_.window()->endEditing(false));
  EXPECT_TRUE(scene_.window()->endEditing(true)) << "forced, the delegate is not asked";
  EXPECT_FALSE(field_->isEditing());
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_THAT(delegate_->log, ElementsAre("should end", "should end", "did end", "editing ended"));
  EXPECT_FALSE(Keyboard::shared().isVisible());
  // The keyboard counts as hidden at once, but its window is checked only after the animations
  // have been run to their end.
  sdk_test::finishAllAnimations();
  EXPECT_EQ(Keyboard::shared().window(), nullptr);
}

TEST_F(TextFieldTest, ATapWhileEditingMovesTheCaretToTheNearestPosition) {
  field_->setFont(Font::systemFontOfSize(17));
  field_->setText("abcdef");
  ASSERT_TRUE(field_->becomeFirstResponder());
  CGRect caret = field_->caretRectForPosition({3});
  EXPECT_GT(caret.origin.x, field_->caretRectForPosition({2}).origin.x);
  // One point right of the caret is still nearer to position 3 than to 4, since a letter of this
  // size is wider than two points.
  EXPECT_EQ(field_->closestPositionToPoint({caret.origin.x + 1, 15}).offset, 3);
  // Caret rectangles are in the field's coordinates while a tap takes window coordinates.
  // Converting to a null view gives the latter.
  sdk_test::tap(field_->convertPointToView({caret.origin.x, 15}, nullptr));
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{3, 0}));
  // The range {1, 2} runs from position 1 to position 3, so its left and right edges must meet the
  // carets of those two positions.
  CGRect word = field_->firstRectForRange({1, 2});
  EXPECT_NEAR(word.origin.x, field_->caretRectForPosition({1}).origin.x, 0.01);
  EXPECT_NEAR(CGRectGetMaxX(word), field_->caretRectForPosition({3}).origin.x, 0.01);
}

TEST_F(TextFieldTest, TheInnerViewScrollsTheCaretIntoView) {
  field_->setText(std::string(80, 'w'));
  ASSERT_TRUE(field_->becomeFirstResponder());
  ScrollView* inner = nullptr;
  // The field has no accessor for its inner view, so it is found by type among the direct
  // subviews.
  for (const auto& sub : field_->subviews())
    if (auto* s = dynamic_cast<ScrollView*>(sub.get())) inner = s;
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->className(), "UIFieldEditor");
  EXPECT_GT(inner->contentOffset().x, 0) << "the caret at the end of a long text";
  CGRect caret = field_->caretRectForPosition(field_->endOfDocument());
  // Both rectangles are in the field's coordinates, as the inner view is a direct subview. The
  // caret must therefore be given with the scroll offset already taken off.
  EXPECT_LE(CGRectGetMaxX(caret), CGRectGetMaxX(inner->frame()) + 0.01);
  // Moving the selection scrolls straight away, without a layout call from the test.
  field_->setSelectedTextRange({0, 0});
  EXPECT_EQ(inner->contentOffset().x, 0);
  field_->resignFirstResponder();
  EXPECT_EQ(inner->contentOffset().x, 0);
}

TEST_F(TextFieldTest, SideViewsShowByTheirModesAndNarrowTheText) {
  auto right = std::make_shared<View>(CGRectMake(0, 0, 40, 20));
  field_->setRightView(right);
  field_->setRightViewMode(TextFieldViewMode::UnlessEditing);
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  const CGRect b = field_->bounds();
  // The field is 280 wide and the right view 40, which leaves 240. With no border there is no
  // inset.
  EXPECT_EQ(field_->textRectForBounds(b), CGRectMake(0, 0, 240, 31)) << "the right view shows while not editing";
  EXPECT_FALSE(right->isHidden());
  // Centring 20 points in 31 gives 5.5, and the view is placed at the whole point 6.
  EXPECT_EQ(right->frame(), CGRectMake(240, 6, 40, 20));
  ASSERT_TRUE(field_->becomeFirstResponder());
  EXPECT_TRUE(right->isHidden());
  EXPECT_TRUE(field_->clearButton()->isHidden()) << "an empty text shows no clear button";
  sdk_test::typeText("a");
  EXPECT_FALSE(field_->clearButton()->isHidden());
  CGRect clear = field_->clearButtonRectForBounds(b);
  // While editing the right view is hidden and takes no room, so the text runs up to the left edge
  // of the clear button.
  EXPECT_EQ(field_->editingRectForBounds(b), CGRectMake(0, 0, clear.origin.x, 31));
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  EXPECT_EQ(field_->textRectForBounds(b).origin.x, 7) << "a border insets the text";

  // The clear button asks, then empties the field as if the user had deleted the text.
  delegate_->log.clear();
  delegate_->allowClear = false;
  // The point (9, 9) is near the middle of the 19-point button. It is converted at the time of the
  // tap because the new border style may have moved the button.
  sdk_test::tap(field_->clearButton()->convertPointToView({9, 9}, nullptr));
  EXPECT_EQ(field_->text(), "a");
  delegate_->allowClear = true;
  sdk_test::tap(field_->clearButton()->convertPointToView({9, 9}, nullptr));
  EXPECT_EQ(field_->text(), "");
  EXPECT_THAT(delegate_->log, ElementsAre("should clear", "should clear", "editing changed ''"));
}

// A field sized to fit is one line of its font high, empty or not (a tap can reach it),
// and as wide as its text, or its placeholder while it has none, plus a border's margins.
TEST_F(TextFieldTest, SizeToFitGivesOneLineOfTheFontAndTheWidthOfWhatShows) {
  std::shared_ptr<Font> font = Font::systemFontOfSize(14);
  // Measures with the same class the field uses for its line and rounds up to whole points, so the
  // sizes can be compared exactly.
  auto widthOf = [&](std::u16string_view text) {
    MeasuredLine line;
    line.setText(text, font);
    return std::ceil(line.width());
  };
  auto field = std::make_shared<TextField>(CGRectZero);
  field->setFont(font);
  field->sizeToFit();
  // With nothing to show the width is zero, but the height is still that of a line.
  EXPECT_EQ(field->bounds().size, CGSizeMake(0, std::ceil(font->lineHeight()))) << "empty, no placeholder";
  field->setAttributedPlaceholder({TextRun{"Folder", font, nullptr}});
  field->sizeToFit();
  EXPECT_EQ(field->bounds().size, CGSizeMake(widthOf(u"Folder"), std::ceil(font->lineHeight())));
  field->setText("Flowers and trees");
  field->sizeToFit();
  EXPECT_EQ(field->bounds().size.width, widthOf(u"Flowers and trees")) << "the text, not the placeholder";
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->sizeToFit();
  // The border's margin counts once on each side and widens the field only: the height stays one
  // line of the font.
  EXPECT_EQ(field->bounds().size.width, std::ceil(widthOf(u"Flowers and trees") + 2 * metrics::kTextInset));
  EXPECT_EQ(field->bounds().size.height, std::ceil(font->lineHeight()));
}

TEST_F(TextFieldTest, EditActionsFollowTheSelectionAndThePasteboard) {
  field_->setText("hello world");
  EXPECT_FALSE(field_->canPerformAction("selectAll:", nullptr)) << "only while editing";
  ASSERT_TRUE(field_->becomeFirstResponder());
  // Setting the text left the caret at the end with nothing selected, so there is nothing to copy,
  // while a word can still be selected.
  EXPECT_FALSE(field_->canPerformAction("copy:", nullptr));
  EXPECT_TRUE(field_->canPerformAction("select:", nullptr));
  field_->setSelectedTextRange({2, 0});
  EXPECT_TRUE(field_->performAction("select:", nullptr));
  // The caret at 2 is inside "hello", so the selection grows to units 0 to 5 and stops before the
  // space.
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{0, 5})) << "the word around the caret";
  EXPECT_TRUE(field_->performAction("cut:", nullptr));
  EXPECT_EQ(Pasteboard::general().string(), "hello");
  EXPECT_EQ(field_->text(), " world");
  // " world" is six units long with its leading space, so this is the end of the text.
  field_->setSelectedTextRange({6, 0});
  delegate_->log.clear();
  EXPECT_TRUE(field_->performAction("paste:", nullptr));
  EXPECT_EQ(field_->text(), " worldhello");
  // A paste asks once, for the whole string, and sends one change event, unlike typing, which asks
  // key by key.
  EXPECT_THAT(delegate_->log, ElementsAre("should change [6,0] 'hello' in ' world'", "editing changed ' worldhello'"));
  field_->setSecureTextEntry(true);
  // Something has to be selected first. Otherwise the refusal to copy below could come from the
  // empty selection instead of the secure entry.
  field_->performAction("selectAll:", nullptr);
  EXPECT_FALSE(field_->canPerformAction("copy:", nullptr)) << "a secure entry is not copied";
  EXPECT_FALSE(field_->performAction("frobnicate:", nullptr));
}

// Whether `inner` lies wholly within `outer`.
bool Within(const CGRect& inner, const CGRect& outer) {
  // The hundredth of a point on each side allows for rounding in the layout's arithmetic.
  return CGRectGetMinX(inner) >= CGRectGetMinX(outer) - 0.01 && CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) + 0.01 &&
         CGRectGetMinY(inner) >= CGRectGetMinY(outer) - 0.01 && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer) + 0.01;
}

// The desktop's editing keys go up the responder chain to the field being edited.
TEST_F(TextFieldTest, EditingKeysActOnTheFieldBeingEdited) {
  Application* app = scene_.app();
  field_->setText("http://example.com/");
  EXPECT_FALSE(HandleKeyCommand(app, kKeyInputSelectAll)) << "no field is edited";
  ASSERT_TRUE(field_->becomeFirstResponder());
  EXPECT_TRUE(HandleKeyCommand(app, kKeyInputSelectAll));
  EXPECT_EQ(field_->selectedTextRange(), (TextRange{0, 19}));
  EXPECT_TRUE(HandleKeyCommand(app, kKeyInputCopy));
  EXPECT_EQ(Pasteboard::general().string(), "http://example.com/");
  field_->setSelectedTextRange({7, 12});
  EXPECT_TRUE(HandleKeyCommand(app, kKeyInputCut));
  EXPECT_EQ(field_->text(), "http://");
  EXPECT_EQ(Pasteboard::general().string(), "example.com/");
  Pasteboard::general().setString("www.example.org/a?b=c");
  delegate_->log.clear();
  EXPECT_TRUE(HandleKeyCommand(app, kKeyInputPaste));
  EXPECT_EQ(field_->text(), "http://www.example.org/a?b=c");
  EXPECT_THAT(delegate_->log, ElementsAre("should change [7,0] 'www.example.org/a?b=c' in 'http://'",
                                          "editing changed 'http://www.example.org/a?b=c'"));
  // The paste left a caret and no selection, so the key is not handled although the field is still
  // editing.
  EXPECT_FALSE(HandleKeyCommand(app, kKeyInputCopy)) << "nothing selected to copy";
  EXPECT_FALSE(HandleKeyCommand(app, "\x02")) << "not an editing key";
}

// Of a field's picture, the pixels within width x height that hold ink, and those that
// differ from another picture's.
struct Compared {
  int inked = 0, differ = 0;
};
Compared Compare(const Image& picture, const Image& other, int width, int height) {
  Compared compared;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32_t p = sdk_test::pixelAt(&picture, x, y);
      // The top byte is the pixel's alpha: a pixel counts as ink when it is more than about half
      // opaque. This works for a field drawn without a background.
      compared.inked += (p >> 24) > 128;
      // Differences of 16 or less are ignored, so that tiny changes in shading do not count as
      // different text.
      compared.differ += sdk_test::channelDifference(p, sdk_test::pixelAt(&other, x, y)) > 16;
    }
  }
  return compared;
}

// An address of thousands of characters, edited at its end: the field shows the text
// before the caret exactly as a field holding only that end shows it (both scrolled to
// the caret), and not a blank line.
TEST_F(TextFieldTest, ALineOfAnyLengthShowsTheTextAroundTheCaret) {
  std::shared_ptr<Font> font = Font::fontWithName("DejaVuSans", 16);
  field_->setFont(font);
  std::string address = "http://www.example.com/search?";
  for (int i = 0; address.size() < 2000; i++) address += "q" + std::to_string(i) + "=word+and+more&";
  // The end from the start of a piece of the line, so that it is measured as in the whole.
  const std::u16string address16(address.begin(), address.end());  // ASCII
  MeasuredLine line;
  line.setText(address16, font);
  // Ends as the start of the last piece that has at least 120 characters from there to the end.
  // Cutting at a piece's start matters: a cut inside one could measure the letters differently and
  // shift the picture.
  size_t from = 0;
  for (const MeasuredLine::Piece& piece : line.pieces())
    if (address16.size() - piece.start >= 120) from = piece.start;
  ASSERT_GT(from, 1800u);
  const std::string end = address.substr(from);

  // Renders while the field still edits, since the line is scrolled to the caret only then.
  // Resigning afterwards lets the next text start from the same state.
  auto edited = [&](const std::string& text) {
    field_->setText(text);
    EXPECT_TRUE(field_->becomeFirstResponder());
    std::shared_ptr<Image> image = sdk_test::renderImage(field_.get(), 2);
    EXPECT_TRUE(Within(field_->caretRectForPosition(field_->endOfDocument()), field_->bounds()));
    EXPECT_TRUE(field_->resignFirstResponder());
    return image;
  };
  std::shared_ptr<Image> whole = edited(address), alone = edited(end);
  ASSERT_TRUE(whole && alone);
  // The pictures are drawn at two pixels a point, so 280 by 31 points make 560 by 62 pixels.
  const Compared compared = Compare(*whole, *alone, 560, 62);
  EXPECT_GT(compared.inked, 1000) << "the text before the caret is drawn";
  EXPECT_EQ(compared.differ, 0);
}

// Marked text, else a selection, shows on a tinted band behind its characters while the
// field is edited, and only there.
TEST_F(TextFieldTest, MarkedOrSelectedTextShowsOnABand) {
  // White gives the tint test a neutral ground: its red and blue are equal, and grey edges of
  // black letters keep them equal too.
  field_->setBackgroundColor(Color::whiteColor());
  field_->setFont(Font::fontWithName("DejaVuSans", 16));
  // Pixels of the band: bluer than they are red, where the field is white.
  auto tinted = [&](CGRect r) {
    std::shared_ptr<Image> image = sdk_test::renderImage(field_.get(), 2);
    int n = 0;
    // Rectangles come in points and the picture has two pixels a point, hence the factor of 2 on
    // both axes.
    for (int y = int(r.origin.y * 2); y < int(CGRectGetMaxY(r) * 2); y++) {
      for (int x = int(r.origin.x * 2); x < int(CGRectGetMaxX(r) * 2); x++) {
        uint32_t p = sdk_test::pixelAt(image.get(), x, y);
        // Blue is the lowest byte and red the third. The margin of 25 keeps out slight colour
        // differences, and white, with 255 in both, never counts.
        n += int(p & 0xFF) > int((p >> 16) & 0xFF) + 25;
      }
    }
    return n;
  };
  const struct {
    const char* name;
    bool editing;
    const char* text;
    const char* marked;  // put in after the text, when not null
    TextRange selection;
    TextRange shown;  // {0, 0}: no band
  } kCases[] = {
      {"a marked block", true, "ab", "cd ef", {}, {2, 5}},
      {"a selection", true, "ab cd ef", nullptr, {3, 2}, {3, 2}},
      {"a caret", true, "ab cd ef", nullptr, {3, 0}, {0, 0}},
      {"a selection while not editing", false, "ab cd ef", nullptr, {3, 2}, {0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Editing begins before the text is set, as marked text goes in through the keyboard to the
    // field being edited.
    if (c.editing) {
      ASSERT_TRUE(field_->becomeFirstResponder());
    }
    field_->setText(c.text);
    if (c.marked) {
      // The 0 puts the caret at the start of the marked text and selects nothing, so a band in
      // this row can come only from the marking. "ab" comes first, so it covers [2,5].
      ASSERT_TRUE(sdk_test::setMarkedText(c.marked, 0));
    } else {
      field_->setSelectedTextRange(c.selection);
    }
    field_->layoutIfNeeded();
    // The tinted pixels of the line left and right of [from, to).
    const CGRect all = field_->firstRectForRange({0, 8});
    // Leaves out one point on each side of the span, so that soft edges of the band or the caret
    // are not counted as tint beside it.
    auto beside = [&](CGFloat from, CGFloat to) {
      return tinted(CGRectMake(all.origin.x, all.origin.y, from - 1 - all.origin.x, all.size.height)) +
             tinted(CGRectMake(to + 1, all.origin.y, CGRectGetMaxX(all) - to - 1, all.size.height));
    };
    if (c.shown.length == 0) {
      // The caret is blue as well, so its own rectangle is left out and only the ground to its
      // left and right is searched.
      const CGRect caret = field_->caretRectForPosition({3});
      EXPECT_EQ(beside(caret.origin.x, CGRectGetMaxX(caret)), 0) << "none beside the caret, of the band's blue";
    } else {
      const CGRect band = field_->firstRectForRange(c.shown);
      // A point holds four pixels, so a count above the area in points means that over a quarter
      // of the band's pixels are tinted. The rest leaves room for the letters drawn on top.
      EXPECT_GT(tinted(CGRectInset(band, 1, 1)), int(band.size.width * band.size.height)) << "the band";
      EXPECT_EQ(beside(band.origin.x, CGRectGetMaxX(band)), 0) << "none beside it";
    }
    // In the last row editing never began, and resigning must still return true.
    EXPECT_TRUE(field_->resignFirstResponder());
  }
}

// A paste far longer than a line shows its end at once, drawn as a field holding that end
// alone draws it, though most of it has not been measured; a caret moved into its middle
// shows there, where a tap finds it again.
TEST_F(TextFieldTest, ALongPasteShowsItsEndAndItsMiddleWhereTheCaretGoes) {
  std::shared_ptr<Font> font = Font::fontWithName("DejaVuSans", 16);
  field_->setFont(font);
  // Short words in a wide field: it shows many pieces at a time.
  field_->setFrame(CGRectMake(0, 100, 900, 31));
  std::string text;
  // Makes words of one to three equal letters, each followed by a space: "a ", "hh ", "ooo " and
  // so on. The letter moves on by 7 in the alphabet each time, so neighbouring words look
  // different.
  for (int i = 0; text.size() < 200000; i++) text += std::string(1 + i % 3, char('a' + i * 7 % 26)) + " ";
  ASSERT_GT(text.size(), MeasuredLine::kEagerLength);
  // The end from the start of a piece, so that it is measured as in the whole.
  const std::u16string text16(text.begin(), text.end());  // ASCII
  size_t from = 0;
  {
    MeasuredLine line;
    line.setText(text16, font);
    for (const MeasuredLine::Piece& piece : line.pieces())
      if (text16.size() - piece.start >= 400) from = piece.start;
  }
  // The cut lies between 400 and 500 characters from the end, so the short text is a small part of
  // the whole.
  ASSERT_GT(from, text.size() - 500);
  // Empties the field silently and then pastes, so that the text comes in as a user's edit. It
  // leaves the field editing, and the caller resigns between the two pictures.
  auto pasted = [&](const std::string& t) {
    field_->setText("");
    EXPECT_TRUE(field_->becomeFirstResponder());
    Pasteboard::general().setString(t);
    EXPECT_TRUE(field_->performAction("paste:", nullptr));
    field_->layoutIfNeeded();
    return sdk_test::renderImage(field_.get(), 2);
  };
  std::shared_ptr<Image> alone = pasted(text.substr(from));
  EXPECT_TRUE(field_->resignFirstResponder());
  std::shared_ptr<Image> whole = pasted(text);
  ASSERT_TRUE(whole && alone);
  const Compared compared = Compare(*whole, *alone, 1800, 62);
  EXPECT_GT(compared.inked, 3000) << "the text before the caret is drawn";
  EXPECT_EQ(compared.differ, 0);

  // Goes to the middle, back to a third, then to 40 characters past the middle, so the line is
  // asked for places both before and after those it has just shown.
  for (int64_t at : {int64_t(text.size() / 2), int64_t(text.size() / 3), int64_t(text.size() / 2) + 40}) {
    // The cast is needed because the range's location is unsigned, and braces do not allow a
    // signed variable to be narrowed.
    field_->setSelectedTextRange({uint64_t(at), 0});
    field_->layoutIfNeeded();
    CGRect caret = field_->caretRectForPosition({at});
    ASSERT_TRUE(Within(caret, field_->bounds())) << at;
    // Half a point right of the caret must lead back to the same offset, so hit testing and caret
    // placement have to use the same measurements.
    EXPECT_EQ(field_->closestPositionToPoint({caret.origin.x + 0.5, 15}).offset, at);
    CGRect range = field_->firstRectForRange({uint64_t(at), 1});
    EXPECT_NEAR(range.origin.x, caret.origin.x, 0.01);
  }
}

// A tap, a range and the caret agree on where the positions of a long line are.
TEST_F(TextFieldTest, PositionsOfALongLineAgreeWithWhatIsShown) {
  field_->setFont(Font::fontWithName("DejaVuSans", 16));
  std::string text;
  for (int i = 0; text.size() < 3000; i++) text += "part" + std::to_string(i) + "/";
  field_->setText(text);
  ASSERT_TRUE(field_->becomeFirstResponder());
  // The caret stays at the end throughout. These positions, 1, 17 and 30 characters before it,
  // must lie in the part of the line that shows without any scrolling.
  for (int64_t at : {int64_t(text.size()) - 1, int64_t(text.size()) - 17, int64_t(text.size()) - 30}) {
    CGRect caret = field_->caretRectForPosition({at});
    ASSERT_TRUE(Within(caret, field_->bounds())) << at;
    EXPECT_EQ(field_->closestPositionToPoint({caret.origin.x + 0.5, 15}).offset, at);
    CGRect range = field_->firstRectForRange({uint64_t(at), 1});
    EXPECT_NEAR(range.origin.x, caret.origin.x, 0.01);
    // One character's range ends where the next position's caret stands, so neighbouring
    // rectangles meet without a gap.
    EXPECT_NEAR(CGRectGetMaxX(range), field_->caretRectForPosition({at + 1}).origin.x, 0.01);
  }
  sdk_test::tap(field_->convertPointToView({field_->bounds().size.width / 2, 15}, nullptr));
  TextRange caret = field_->selectedTextRange();
  // If the scroll offset were left out, this tap would land among the first characters of the line
  // instead of the last 60.
  EXPECT_GT(caret.location, text.size() - 60) << "a tap in the middle lands in the shown end of the line";
  EXPECT_EQ(caret.length, 0u);
}

}  // namespace
}  // namespace sdk
