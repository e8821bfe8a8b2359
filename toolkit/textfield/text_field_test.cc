// The skinned text field: the right side's arbitration between the clear button and the
// owner's view, the text rectangle's cap, the minimized keyboard and the quiet second
// after it, the hidden caret's first touch, clearing.
#include "toolkit/textfield/text_field.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace {

using Mode = sdk::TextFieldViewMode;

// Each test gets a fresh scene, and its fields go into that scene's window so that they can become
// first responder.
class TextFieldTest : public testing::Test {
 protected:
  std::shared_ptr<TextField> AddField(sdk::CGFloat width = 200) {
    auto field = std::make_shared<TextField>(sdk::CGRectMake(10, 40, width, 28));
    scene_.window()->addSubview(field);
    return field;
  }

  // Runs before a test makes its first field, because the field's constructor looks up its skin
  // pictures by name.
  void SetUp() override { sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR); }

  sdk_test::TestScene scene_;
};

// Each row sets text, modes, owner's view and editing state, then names the view expected on the
// right. The rows with both candidates matter most: they show that the owner's view wins when its
// mode is met and that the clear button steps in when it is not.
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
    if (c.editing) {
      ASSERT_TRUE(field->becomeFirstResponder());
    }
    // Needed after becomeFirstResponder: the modes were judged when they were set, before editing
    // began.
    field->updateClearButton();
    field->layoutIfNeeded();
    // Asks the platform field what it really holds. The field's own rightView() would return the
    // owner's view in the clear button rows as well.
    const sdk::View* shown = field->sdk::TextField::rightView().get();
    const bool visible = shown && !shown->isHidden();
    switch (c.shows) {
      // These rows have no owner's view, so the clear button is the one thing that could wrongly
      // appear.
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
    // The rows share one scene, so the field gives up first responder and leaves the window before
    // the next row adds its own.
    field->resignFirstResponder();
    field->removeFromSuperview();
  }
}

TEST_F(TextFieldTest, TheAccessibilityValueIsTheTextOrElseThePlaceholder) {
  auto field = AddField();
  field->setPlaceholder("Find in page");
  EXPECT_EQ(field->accessibilityValue(), "Find in page");
  ASSERT_TRUE(field->becomeFirstResponder());
  // Typed in two steps to go through the editing path, where textStateDidChange keeps the value
  // current; the setText below covers the owner's path.
  field->insertText("w");
  field->insertText("ord");
  EXPECT_EQ(field->accessibilityValue(), "word");
  field->setText("");
  EXPECT_EQ(field->accessibilityValue(), "Find in page");
}

TEST_F(TextFieldTest, SideInsetsNeverExceedHalfTheWidth) {
  auto field = AddField(100);
  field->setTextAlignment(sdk::TextAlignment::Left);
  // Wide enough that 80 plus the default inset of 6 passes half of the field's 100.
  field->setLeftView(std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 80, 20)));
  sdk::CGRect rect = field->textRectForBounds(field->bounds());
  EXPECT_EQ(rect.origin.x, 50) << "80 + 6 is capped at half of 100";
  EXPECT_EQ(rect.size.width, 100 - 50 - 6) << "no right view: the inset alone";

  field->setTextAlignment(sdk::TextAlignment::Center);
  rect = field->textRectForBounds(field->bounds());
  // Both sides take the capped 50, which leaves no width for the text.
  EXPECT_EQ(rect.origin.x, 50);
  EXPECT_EQ(rect.size.width, 0) << "centred: both sides by the wider view";
  field->setLeftView(std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 20)));
  rect = field->textRectForBounds(field->bounds());
  // Now 10 + 6 = 16 stays under the cap and is taken from both sides, although only the left has a
  // view.
  EXPECT_EQ(rect.origin.x, 16);
  EXPECT_EQ(rect.size.width, 100 - 32);
  field->setHorizontalInset(0);
  // A centred field without an inset gives its text the full bounds, even though the left view of
  // 10 is still there.
  EXPECT_TRUE(sdk::CGRectEqualToRect(field->textRectForBounds(field->bounds()), field->bounds()));
}

TEST_F(TextFieldTest, MinimizedKeyboardAndTheQuietSecondAfterIt) {
  auto field = AddField();
  field->setText("some text");
  ASSERT_TRUE(field->becomeFirstResponder());
  // A selection is made first, so that the platform field has something to copy and agrees to the
  // action before any quiet time starts.
  field->setSelectedTextRange({0, 4});
  EXPECT_TRUE(field->canPerformAction("copy:", nullptr));

  field->setKeyboardMinimized(false);
  EXPECT_FALSE(field->keyboardLastShown()) << "restoring a field that is not minimized records no date";

  field->setKeyboardMinimized(true);
  // The repeated call must change nothing, as the setter returns early for the value it already
  // has.
  field->setKeyboardMinimized(true);
  EXPECT_TRUE(field->isKeyboardMinimized());
  EXPECT_TRUE(field->isCaretHidden());
  EXPECT_TRUE(field->inputView()) << "an empty view in place of the keyboard";
  EXPECT_TRUE(field->isFirstResponder());
  // While the caret is hidden its rectangle is empty for whatever position is asked.
  EXPECT_TRUE(sdk::CGRectIsEmpty(field->caretRectForPosition({2})));

  field->showKeyboard();
  EXPECT_FALSE(field->isKeyboardMinimized());
  EXPECT_FALSE(field->isCaretHidden());
  EXPECT_FALSE(field->inputView()) << "the keyboard again";
  EXPECT_TRUE(field->keyboardLastShown());
  EXPECT_FALSE(field->canPerformAction("copy:", nullptr)) << "no edit menu right after the keyboard came back";
  // The two steps straddle the limit of one second: 0.9 is still refused, and 0.9 + 0.2 = 1.1 is
  // past it.
  sdk_test::advance(0.9);
  EXPECT_FALSE(field->canPerformAction("copy:", nullptr));
  sdk_test::advance(0.2);
  EXPECT_TRUE(field->canPerformAction("copy:", nullptr));
}

// One row has marked text, as when an address is shown as a single block, and one has an empty
// mark. Both must refuse the tap, drop the mark and show the caret; they differ in the selection
// that is left.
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
    // Emptied so that the marked text becomes the field's whole content, and selecting everything
    // gives exactly its length.
    field->setText("");
    field->setMarkedText(c.marked, {0, 0});
    field->setCaretHidden(true);
    // A real tap recognizer, since the field refuses by the recognizer's type.
    sdk::TapGestureRecognizer tap;
    EXPECT_FALSE(field->gestureRecognizerShouldBegin(&tap)) << "the tap is refused";
    EXPECT_FALSE(field->markedTextRange());
    EXPECT_FALSE(field->isCaretHidden());
    // The sample is plain ASCII, so its byte count equals the UTF-16 units of the selection.
    EXPECT_EQ(field->selectedTextRange().length, c.selectsAll ? std::string(c.marked).size() : 0u);
    field->setCaretHidden(false);
    // The qualified call skips the override and gives the platform's answer to compare with,
    // whatever that is.
    EXPECT_EQ(field->gestureRecognizerShouldBegin(&tap), field->sdk::TextField::gestureRecognizerShouldBegin(&tap))
        << "with the caret shown, the platform's answer";
    field->resignFirstResponder();
    field->removeFromSuperview();
  }
}

// Refuses to clear until the test sets allow, so one field can be taken through both answers.
class RefusingDelegate : public sdk::TextFieldDelegate {
 public:
  bool textFieldShouldClear(sdk::TextField*) override { return allow; }
  bool allow = false;
};

TEST_F(TextFieldTest, ClearingAsksTheDelegateAndTellsTheTargets) {
  auto field = AddField();
  auto delegate = std::make_shared<RefusingDelegate>();
  field->setDelegate(delegate);
  field->setText("keep me");
  int changes = 0;
  field->addTarget(
      this, [&](sdk::Control*) { changes++; }, sdk::ControlEventEditingChanged);
  field->clearText();
  // A refusal must leave the text alone and also keep the targets from hearing of a change.
  EXPECT_EQ(field->text(), "keep me");
  EXPECT_EQ(changes, 0);
  delegate->allow = true;
  field->clearText();
  EXPECT_EQ(field->text(), "");
  // Exactly one: clearText sends the event itself, and the setText inside it adds none.
  EXPECT_EQ(changes, 1);
}

}  // namespace
