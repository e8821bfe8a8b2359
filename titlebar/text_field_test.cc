// The skinned text field: the right side's arbitration between the clear button and the
// owner's view, the text rectangle's cap, the minimized keyboard and the quiet second
// after it, the hidden caret's first touch, clearing; and the text-field rows' delegate
// answers and tablet arithmetic.
#include "titlebar/text_field.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/time.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar_headers.h"

namespace {

using Mode = sdk::TextFieldViewMode;

// Each test gets a phone scene built afresh, so that focus, fields and layouts of one test do not
// reach the next.
class TextFieldTest : public testing::Test {
 protected:
  // The width can be chosen because the cap on the side insets depends on it.
  std::shared_ptr<TextField> AddField(sdk::CGFloat width = 200) {
    auto field = std::make_shared<TextField>(sdk::CGRectMake(10, 40, width, 28));
    scene_.window()->addSubview(field);
    return field;
  }

  titlebar_test::TitleBarScene scene_;
};

// An owner's view that is due comes first, then the clear button if there is text and its mode
// allows it, and otherwise nothing. In the sixth case the field is being edited, so an
// UnlessEditing owner's view is not due and the WhileEditing clear button takes the place.
TEST_F(TextFieldTest, TheRightSideShowsTheOwnersViewOrTheClearButton) {
  enum Shows { kNothing, kClear, kOwners };
  const struct {
    const char* text;
    Mode clearMode;
    bool rightView;
    Mode rightMode;
    bool editing;
    Shows shows;
  } cases[] = {
      {"", Mode::Always, false, Mode::Never, true, kNothing},  // empty text: never the clear button
      {"", Mode::Always, true, Mode::Always, false, kOwners},
      {"abc", Mode::WhileEditing, false, Mode::Never, true, kClear},
      {"abc", Mode::WhileEditing, false, Mode::Never, false, kNothing},
      {"abc", Mode::WhileEditing, true, Mode::WhileEditing, true, kOwners},  // the due view wins
      {"abc", Mode::WhileEditing, true, Mode::UnlessEditing, true, kClear},
      {"abc", Mode::UnlessEditing, true, Mode::WhileEditing, false, kClear},
      {"abc", Mode::Never, true, Mode::Always, true, kOwners},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "' clear " << int(c.clearMode) << " right " << c.rightView
                                    << "/" << int(c.rightMode) << " editing " << c.editing);
    auto field = AddField();
    auto owners = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 20, 20));
    field->setText(c.text);
    field->setClearButtonMode(c.clearMode);
    if (c.rightView) field->setRightView(owners);
    field->setRightViewMode(c.rightMode);
    // The field is already in the window here, which it must be to become first responder.
    if (c.editing) {
      ASSERT_TRUE(field->becomeFirstResponder());
    }
    // The choice rests on text, modes and focus together, so it is refreshed once all three are
    // set, and laid out before any frame is read.
    field->updateClearButton();
    field->layoutIfNeeded();
    // The qualified call reads the platform class's own slot, which the clear button and the
    // owner's view share.
    const sdk::View* shown = field->sdk::TextField::rightView().get();
    const bool visible = shown && !shown->isHidden();
    switch (c.shows) {
      // An empty slot, a hidden view or some other view all pass; only a visible clear button
      // fails.
      case kNothing: EXPECT_FALSE(visible && shown == field->ownClearButton().get()); break;
      case kClear:
        ASSERT_EQ(shown, field->ownClearButton().get());
        EXPECT_TRUE(visible);
        EXPECT_EQ(field->ownClearButton()->frame().size.width,
                  field->ownClearButton()->imageForState(sdk::ControlStateNormal)->size().width + 10);
        break;
      case kOwners:
        EXPECT_EQ(shown, owners.get());
        EXPECT_TRUE(visible);
        break;
    }
    EXPECT_TRUE(field->clearButton()->isHidden()) << "the platform's own clear button never shows";
    // Focus is given up before the next case, so that a case marked as not editing does not start
    // beside a field that still is.
    field->resignFirstResponder();
    field->removeFromSuperview();
  }
}

// Each side is inset by its view's width plus 6, or by 6 alone without a view, and the result
// stops at half the field's width. Centred text takes the larger inset on both sides, so that its
// middle stays the field's middle.
TEST_F(TextFieldTest, SideInsetsNeverExceedHalfTheWidth) {
  auto field = AddField(100);
  field->setTextAlignment(sdk::TextAlignment::Left);
  field->setLeftView(std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 80, 20)));
  sdk::CGRect rect = field->textRectForBounds(field->bounds());
  EXPECT_EQ(rect.origin.x, 50) << "80 + 6 is capped at half of 100";
  EXPECT_EQ(rect.size.width, 100 - 50 - 6) << "no right view: the inset alone";

  field->setTextAlignment(sdk::TextAlignment::Center);
  rect = field->textRectForBounds(field->bounds());
  EXPECT_EQ(rect.origin.x, 50);
  // Without the cap the width would be 100 - 2 * 86 = -72; with it, 50 from each side leaves
  // exactly 0.
  EXPECT_EQ(rect.size.width, 0) << "centred: both sides by the wider view";
  field->setLeftView(std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 20)));
  rect = field->textRectForBounds(field->bounds());
  // 10 + 6 = 16 is under the cap of 50, so 16 goes from each side and 68 is left for the text.
  EXPECT_EQ(rect.origin.x, 16);
  EXPECT_EQ(rect.size.width, 100 - 32);
  field->setHorizontalInset(0);
  // A zero inset gives back the whole bounds even though the 10-point left view is still set.
  EXPECT_TRUE(sdk::CGRectEqualToRect(field->textRectForBounds(field->bounds()), field->bounds()));
}

// Minimizing puts an empty input view in the keyboard's place while the field keeps its focus.
// Bringing the keyboard back records the time, and the edit menu is refused until a second has
// passed since then.
TEST_F(TextFieldTest, MinimizedKeyboardAndTheQuietSecondAfterIt) {
  auto field = AddField();
  field->setText("some text");
  ASSERT_TRUE(field->becomeFirstResponder());
  // The selection gives copy: something to act on, so the refusals further down come from the
  // quiet second and not from an empty selection.
  field->setSelectedTextRange({0, 4});
  EXPECT_TRUE(field->canPerformAction("copy:", nullptr));

  field->setKeyboardMinimized(false);
  EXPECT_FALSE(field->keyboardLastShown()) << "restoring a field that is not minimized records no date";

  field->setKeyboardMinimized(true);
  // A repeated call must leave the same state as one call: the single showKeyboard() below undoes
  // both.
  field->setKeyboardMinimized(true);
  EXPECT_TRUE(field->isKeyboardMinimized());
  EXPECT_TRUE(field->isCaretHidden());
  EXPECT_TRUE(field->inputView()) << "an empty view in place of the keyboard";
  EXPECT_TRUE(field->isFirstResponder());
  // The platform draws the caret in this rectangle, so an empty one keeps it off the screen.
  EXPECT_TRUE(sdk::CGRectIsEmpty(field->caretRectForPosition({2})));

  field->showKeyboard();
  EXPECT_FALSE(field->isKeyboardMinimized());
  EXPECT_FALSE(field->isCaretHidden());
  EXPECT_FALSE(field->inputView()) << "the keyboard again";
  EXPECT_TRUE(field->keyboardLastShown());
  EXPECT_FALSE(field->canPerformAction("copy:", nullptr)) << "no edit menu right after the keyboard came back";
  // On virtual time 0.9 s is still inside the quiet second; the 0.2 s that follow bring it to 1.1
  // s, just past it.
  sdk_test::advance(0.9);
  EXPECT_FALSE(field->canPerformAction("copy:", nullptr));
  sdk_test::advance(0.2);
  EXPECT_TRUE(field->canPerformAction("copy:", nullptr));
}

// The touch is spent on the reveal: the marked block becomes ordinary text, all of it selected,
// and the caret shows again. An empty block goes the same way but leaves nothing to select.
TEST_F(TextFieldTest, TheFirstTouchOnAHiddenCaretRevealsIt) {
  const struct {
    const char* marked;
    bool selectsAll;
  } cases[] = {{"example.com/path", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marked);
    auto field = AddField();
    field->setText("typed");
    ASSERT_TRUE(field->becomeFirstResponder());
    // The field is emptied before the block is marked, so the block is the whole text and
    // selecting everything must give its length.
    field->setText("");
    field->setMarkedText(c.marked, {0, 0});
    field->setCaretHidden(true);
    sdk::TapGestureRecognizer tap;
    EXPECT_FALSE(field->gestureRecognizerShouldBegin(&tap)) << "the tap is refused";
    EXPECT_FALSE(field->markedTextRange());
    EXPECT_FALSE(field->isCaretHidden());
    // For "example.com/path" the selection is 16 long, for the empty block 0.
    EXPECT_EQ(field->selectedTextRange().length, c.selectsAll ? std::string(c.marked).size() : 0u);
    field->setCaretHidden(false);
    // The qualified call asks the platform's class directly, so the comparison holds whichever
    // answer it gives.
    EXPECT_EQ(field->gestureRecognizerShouldBegin(&tap), field->sdk::TextField::gestureRecognizerShouldBegin(&tap))
        << "with the caret shown, the platform's answer";
    field->resignFirstResponder();
    field->removeFromSuperview();
  }
}

// Refuses to be cleared until allow is set, so one field can be taken through both answers.
class RefusingDelegate : public sdk::TextFieldDelegate {
 public:
  bool textFieldShouldClear(sdk::TextField*) override { return allow; }
  bool allow = false;
};

// The delegate is asked before anything changes. A refusal leaves the text alone and sends no
// event; consent empties the field and sends a single editing-changed event.
TEST_F(TextFieldTest, ClearingAsksTheDelegateAndTellsTheTargets) {
  auto field = AddField();
  auto delegate = std::make_shared<RefusingDelegate>();
  field->setDelegate(delegate);
  field->setText("keep me");
  int changes = 0;
  field->addTarget(
      this, [&](sdk::Control*) { changes++; }, sdk::ControlEventEditingChanged);
  field->clearText();
  EXPECT_EQ(field->text(), "keep me");
  EXPECT_EQ(changes, 0);
  delegate->allow = true;
  field->clearText();
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(changes, 1);
}

// --- The rows that hold a text field ---

class FieldRow : public TextFieldHeader {
 public:
  // The field is given to the base class, whose delegate answers are reached through textField().
  FieldRow() { setTextField(std::make_shared<TextField>(sdk::CGRectMake(0, 0, 200, 28))); }
};

TEST_F(TextFieldTest, DeletingInAHiddenCaretFieldEmptiesTheMarkedBlock) {
  auto row = std::make_shared<FieldRow>();
  // The field goes into the window by itself, since a view outside a window cannot take the focus.
  scene_.window()->addSubview(row->textField());
  // With the row as delegate, the field's questions about deleting and typing are answered by
  // TextFieldHeader.
  row->textField()->setDelegate(row);
  ASSERT_TRUE(row->textField()->becomeFirstResponder());
  // The caret at the block's end: a deletion there asks the delegate.
  row->textField()->setMarkedText("example.com", {11, 0});
  row->textField()->setCaretHidden(true);
  sdk_test::deleteBackward();
  EXPECT_EQ(row->textField()->text(), "");
  EXPECT_FALSE(row->textField()->isCaretHidden());

  // The block is marked again with the caret at its other end, so that replacing it cannot depend
  // on where the caret stands.
  row->textField()->setMarkedText("example.com", {0, 0});
  row->textField()->setCaretHidden(true);
  ASSERT_TRUE(sdk_test::typeText("n"));
  EXPECT_EQ(row->textField()->text(), "n") << "a typed character replaces the block";
  EXPECT_FALSE(row->textField()->isCaretHidden());
  EXPECT_EQ(scene_.root().stops, 1) << "beginning to edit stopped the page";
}

TEST(TextFieldHeaderTest, TabletRowArithmetic) {
  titlebar_test::TitleBarScene scene(true);
  auto picture = [] {
    auto button = std::make_shared<sdk::Button>();
    button->setImageForState(sdk::Image::imageNamed("skin/omnibar/padlock"), sdk::ControlStateNormal);
    return button;
  };
  auto text = [](const char* title) {
    auto button = std::make_shared<sdk::Button>();
    button->setTitleForState(title, sdk::ControlStateNormal);
    return button;
  };
  std::vector<std::shared_ptr<sdk::Button>> left = {picture(), text("A"), picture()};
  std::vector<std::shared_ptr<sdk::Button>> right = {text("B"), picture()};
  sdk::View field;
  const sdk::CGSize row = sdk::CGSizeMake(700, 52);

  // Each left button starts 10 after the one before: 0, then 60, then 143. The last ends at 193,
  // so the field starts at 203. The right group takes 73 + 10 + 50 and ends at 700, so it starts
  // at 567 and the field ends at 557.
  TextFieldHeader::layoutTabletTextField(field, left, right, false, row, 34);
  EXPECT_EQ(left[0]->frame().size.width, 50) << "a picture button is widened to 50";
  EXPECT_EQ(left[1]->frame().size.width, 73) << "a text button to 73";
  EXPECT_EQ(left[1]->frame().origin.x, 60);
  EXPECT_EQ(left[2]->frame().origin.x, 143);
  EXPECT_EQ(left[0]->frame().size.height, 52);
  EXPECT_EQ(right[0]->frame().origin.x, 700 - (73 + 10 + 50 + 10) + 10);
  EXPECT_TRUE(sdk::CGRectEqualToRect(field.frame(), sdk::CGRectMake(203, 0, 567 - 10 - 203, 34)));

  // The same buttons are laid out a second time, so the frames of the first pass must all be
  // replaced. The field's height follows the last argument, 40 here and 34 before.
  TextFieldHeader::layoutTabletTextField(field, left, right, true, row, 40);
  EXPECT_TRUE(sdk::CGRectEqualToRect(field.frame(), sdk::CGRectMake(0, 0, 700, 40))) << "hidden buttons: the whole row";
  // The buttons must lie wholly outside the row, or they would overlap the field that now fills
  // it.
  for (const auto& button : left) EXPECT_LE(sdk::CGRectGetMaxX(button->frame()), 0);
  for (const auto& button : right) EXPECT_GE(button->frame().origin.x, 700);
}

}  // namespace
