// The cursor control driven by synthesized touches on the virtual clock: dimmed while the
// field is empty, steps of 8 points, the edge repeat, the long press's selection and the
// release that every touch sends.
#include "titlebar/addressfield/cursor_control.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "titlebar/testing/title_bar_scene.h"
#include "toolkit/themes/skin.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Turns finger movement on the cursor control into caret and selection changes in a text field and
// checks them at exact moments. Edit first makes the field first responder, fills it and places
// the caret; touches then run along one horizontal line, and the tests read the field's selected
// range and the delegate calls in order. A touch becomes active after a short delay or at its
// first move, and a longer hold turns moving into selecting. Time passes only through advance, so
// whatever a test expects after a delay needs an advance past it.
class RecordingDelegate : public CursorControlDelegate {
 public:
  void didTouchCursorControl() override { calls.push_back("touch"); }
  void didReleaseCursorControl() override { calls.push_back("release"); }
  std::vector<std::string> calls;
};

// A field and a control above the keyboard of a 320-point phone window.
class CursorControlTest : public testing::Test {
 protected:
  void SetUp() override {
    scene_.root().bounds = scene_.window()->bounds();
    field_ = std::make_shared<TextField>(sdk::CGRectMake(0, 100, 320, 30));
    // The field lies in a row of a bar made with the scene's root, as the address field does.
    rowInBar_ = titlebar_test::MakeRowInBar(scene_.rootShared(), sdk::CGRectMake(0, 0, 320, 150));
    rowInBar_.row->addSubview(field_);
    scene_.window()->addSubview(rowInBar_.bar);
    control_ = std::make_shared<CursorControl>(sdk::CGRectMake(0, 200, 320, 40));
    scene_.window()->addSubview(control_);
    control_->setDelegate(delegate_);
    // The field is still empty when it is attached, which is the dimmed state the first test reads
    // without touching anything.
    control_->setTextField(field_);
  }
  // Ends editing and plays out what is still animating while the scene exists, so nothing of one
  // test runs into the next.
  void TearDown() override {
    field_->resignFirstResponder();
    sdk_test::finishAllAnimations();
  }
  // Text with the caret at `caret`, as typing leaves it.
  void Edit(const std::string& text, uint64_t caret) {
    // The menu a release shows lies over the window until a tap elsewhere closes it.
    sdk::MenuController::sharedMenuController().setMenuVisible(false);
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(field_->becomeFirstResponder());
    field_->setText(text);
    // The event is sent by hand, as typing would send it, because the control's dimming has to
    // follow the new text. The caret comes last, since its position refers to that text.
    field_->sendActionsForControlEvents(sdk::ControlEventEditingChanged);
    field_->setSelectedTextRange({caret, 0});
  }
  // The control spans 200 to 240 vertically, so 220 keeps the finger on its middle line and only x
  // varies.
  static sdk::CGPoint At(sdk::CGFloat x) { return sdk::CGPointMake(x, 220); }
  sdk::TextRange Selection() const { return field_->selectedTextRange(); }

  titlebar_test::TitleBarScene scene_;
  titlebar_test::RowInBar rowInBar_;
  std::shared_ptr<TextField> field_;
  std::shared_ptr<CursorControl> control_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(CursorControlTest, AnEmptyFieldDimsTheControlAndItHearsNoTouch) {
  EXPECT_FLOAT_EQ(control_->alpha(), Skin::current()->alphaForEnabled(false));
  EXPECT_FALSE(control_->isUserInteractionEnabled());
  sdk_test::touchDown(0, At(160));
  // Longer than the 0.2 s activation delay, so the silence below comes from the disabled
  // interaction and not from too short a touch.
  sdk_test::advance(0.3);
  sdk_test::touchUp(0, At(160));
  EXPECT_THAT(delegate_->calls, IsEmpty());

  Edit("abc", 3);
  EXPECT_FLOAT_EQ(control_->alpha(), Skin::current()->alphaForEnabled(true));
  EXPECT_TRUE(control_->isUserInteractionEnabled());
  EXPECT_EQ(control_->value(), 0.5f);
}

TEST_F(CursorControlTest, EightPointsMoveOneCharacterAndTheRestWaits) {
  Edit("hello world", 3);
  sdk_test::touchDown(0, At(160));
  sdk_test::advance(0.25);
  EXPECT_THAT(delegate_->calls, ElementsAre("touch")) << "active after 0.2 s";
  EXPECT_TRUE(control_->isHighlighted());
  // From 160 to 180 is 20 points, which is 2 steps of 8 and a rest of 4: the caret goes from 3 to
  // 5 and the 4 are kept for the next move.
  sdk_test::touchMove(0, At(180));
  EXPECT_EQ(Selection(), (sdk::TextRange{5, 0})) << "20 points: 2 characters";
  EXPECT_EQ(control_->pendingMovement(), 4);
  // The expected track begins 15 points in and is 290 long, which is 320 less 15 at either end;
  // 180 therefore gives about 0.569.
  EXPECT_NEAR(control_->value(), (180 - 15) / 290.0, 1e-6) << "the thumb follows the finger";
  sdk_test::touchMove(0, At(176));
  EXPECT_EQ(control_->pendingMovement(), 0) << "4 points back cancel the rest";
  EXPECT_EQ(Selection(), (sdk::TextRange{5, 0}));
  // 16 points back with nothing waiting are exactly two steps, from 5 to 3, so a round trip of the
  // finger brings the caret home.
  sdk_test::touchMove(0, At(160));
  EXPECT_EQ(Selection(), (sdk::TextRange{3, 0}));
  sdk_test::touchUp(0, At(160));
  EXPECT_THAT(delegate_->calls, ElementsAre("touch", "release"));
  EXPECT_FALSE(control_->isHighlighted());
  sdk_test::advance(0.3);
  EXPECT_EQ(control_->value(), 0.5f) << "back in the middle";
}

TEST_F(CursorControlTest, AMoveBeforeTheDelayActivatesAtOnce) {
  Edit("hello", 0);
  sdk_test::touchDown(0, At(100));
  // No time has passed since the touch went down. The 8 points that activate the control must also
  // count as a step and not be swallowed by the activation.
  sdk_test::touchMove(0, At(108));
  EXPECT_THAT(delegate_->calls, ElementsAre("touch"));
  EXPECT_FALSE(control_->isActivationPending());
  EXPECT_EQ(Selection(), (sdk::TextRange{1, 0}));
  sdk_test::touchUp(0, At(108));
}

TEST_F(CursorControlTest, HoldingAtTheEdgeKeepsSteppingUntilTheEnd) {
  Edit("abcdef", 0);
  sdk_test::touchDown(0, At(290));
  sdk_test::advance(0.25);
  // 15 points make one step. 305 is past 300, where the last 20 points of the 320-point control
  // begin; the start at 290 was not.
  sdk_test::touchMove(0, At(305));
  EXPECT_EQ(Selection(), (sdk::TextRange{1, 0}));
  EXPECT_TRUE(control_->isRepeating()) << "within 20 points of the right edge, moving right";
  sdk_test::advance(0.105);
  EXPECT_EQ(Selection(), (sdk::TextRange{2, 0}));
  sdk_test::advance(0.2);
  EXPECT_EQ(Selection(), (sdk::TextRange{4, 0})) << "every 0.1 s";
  // A second would be enough for ten steps, but only two characters are left, so the caret stops
  // at 6.
  sdk_test::advance(1.0);
  EXPECT_EQ(Selection(), (sdk::TextRange{6, 0})) << "the end of the text stops it";
  sdk_test::touchUp(0, At(305));
  EXPECT_FALSE(control_->isRepeating());

  // Moving right away from the edge does not repeat; moving left near the left edge does.
  Edit("abcdef", 3);
  sdk_test::touchDown(0, At(40));
  sdk_test::advance(0.25);
  // Moving right at 50 is near neither edge in the direction of travel. The next move goes left
  // and ends at 15, inside the first 20 points.
  sdk_test::touchMove(0, At(50));
  EXPECT_FALSE(control_->isRepeating());
  sdk_test::touchMove(0, At(15));
  EXPECT_TRUE(control_->isRepeating());
  sdk_test::advance(1.0);
  EXPECT_EQ(Selection(), (sdk::TextRange{0, 0}));
  sdk_test::touchUp(0, At(15));
}

TEST_F(CursorControlTest, ALongPressAtTheEndSelectsTheLastCharacterAndMovesExtendIt) {
  Edit("abcd", 4);
  sdk_test::touchDown(0, At(160));
  // Long enough for activation and for the long press. At caret 4 no character follows, so the one
  // before it, from 3 to 4, is taken.
  sdk_test::advance(0.6);
  EXPECT_EQ(Selection(), (sdk::TextRange{3, 1})) << "the character before the cursor";
  // 8 points left move the start from 3 to 2 while the end stays at 4, giving a length of 2.
  sdk_test::touchMove(0, At(152));
  EXPECT_EQ(Selection(), (sdk::TextRange{2, 2})) << "extended leftwards from the end";
  sdk_test::touchMove(0, At(144));
  EXPECT_EQ(Selection(), (sdk::TextRange{1, 3}));
  sdk_test::touchUp(0, At(144));
  EXPECT_TRUE(sdk::MenuController::sharedMenuController().isMenuVisible()) << "the edit menu over the selection";
}

TEST_F(CursorControlTest, ALongPressElsewhereSelectsTheCharacterAfterTheCursor) {
  Edit("abcd", 1);
  sdk_test::touchDown(0, At(160));
  sdk_test::advance(0.6);
  EXPECT_EQ(Selection(), (sdk::TextRange{1, 1}));
  // Here the start stays at 1 and the end moves right, the mirror image of the selection made at
  // the end of the text.
  sdk_test::touchMove(0, At(168));
  EXPECT_EQ(Selection(), (sdk::TextRange{1, 2}));
  sdk_test::touchUp(0, At(168));
}

TEST_F(CursorControlTest, AQuickTapStillReleasesAndCollapsesTheSelection) {
  Edit("abcdef", 0);
  field_->setSelectedTextRange({1, 3});
  sdk_test::touchDown(0, At(160));
  // Half the activation delay, so the delegate must see a release with no touch before it.
  sdk_test::advance(0.1);
  sdk_test::touchUp(0, At(160));
  EXPECT_THAT(delegate_->calls, ElementsAre("release")) << "never active, still released";
  // The selection ran from 1 for 3 characters, so its end is 4.
  EXPECT_EQ(Selection(), (sdk::TextRange{4, 0})) << "at the end of the selection";
  // Runs well past the activation delay: lifting the finger must have cancelled the pending
  // activation.
  sdk_test::advance(0.5);
  EXPECT_THAT(delegate_->calls, ElementsAre("release")) << "no late activation";
}

TEST_F(CursorControlTest, OnceTheMenuOfALongPressIsHiddenTheNextTouchReachesTheControl) {
  Edit("abcd", 4);
  sdk_test::touchDown(0, At(160));
  sdk_test::advance(0.6);
  sdk_test::touchMove(0, At(152));
  sdk_test::touchUp(0, At(152));
  ASSERT_TRUE(sdk::MenuController::sharedMenuController().isMenuVisible());
  sdk::MenuController::sharedMenuController().setMenuVisible(false);
  // Drops the calls of the long press so that the expectations below speak of the second touch
  // alone.
  delegate_->calls.clear();
  sdk_test::touchDown(0, At(160));
  sdk_test::advance(CursorControl::kActivationDelay + 0.05);
  EXPECT_THAT(delegate_->calls, ElementsAre("touch"));
  sdk_test::touchUp(0, At(160));
  EXPECT_THAT(delegate_->calls, ElementsAre("touch", "release"));
}

}  // namespace
