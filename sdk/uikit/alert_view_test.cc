// Alerts and action sheets: button order, layout by the fixed sizes, and taps reaching
// the delegate in order.
#include "sdk/uikit/alert_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/text_field.h"

namespace sdk {
namespace {

using sdk_test::alerts;
using ::testing::ElementsAre;

// Writes each delegate call down as text, so that a test can compare order and indices in one go.
// One object serves alerts and sheets because the two interfaces share no method names. The
// sheet's willDismiss is not recorded.
struct Recorder : AlertViewDelegate, ActionSheetDelegate {
  std::vector<std::string> calls;
  bool enableFirstOther = true;
  void alertViewClickedButtonAtIndex(AlertView*, int64_t i) override {
    calls.push_back("clicked " + std::to_string(i));
  }
  void alertViewWillDismissWithButtonIndex(AlertView*, int64_t i) override {
    calls.push_back("willDismiss " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(AlertView* a, int64_t i) override {
    // The suffix would break the expected lists if the alert still counted as visible at
    // didDismiss, so they also check that the window is let go before that call.
    calls.push_back("didDismiss " + std::to_string(i) + (a->isVisible() ? " visible" : ""));
  }
  bool alertViewShouldEnableFirstOtherButton(AlertView* a) override {
    // An alert with fields is judged by the text of its first one; the flag counts only for an
    // alert without fields.
    if (a->textFieldAtIndex(0)) return a->textFieldAtIndex(0)->hasText();
    return enableFirstOther;
  }
  void actionSheetClickedButtonAtIndex(ActionSheet*, int64_t i) override {
    calls.push_back("sheet clicked " + std::to_string(i));
  }
  void actionSheetDidDismissWithButtonIndex(ActionSheet*, int64_t i) override {
    calls.push_back("sheet didDismiss " + std::to_string(i));
  }
};

// Follows one alert from show to dismissal after the test has dropped its own reference to it.
TEST(AlertViewTest, ATapReachesTheDelegateAndTheKeyWindowComesBack) {
  sdk_test::TestScene scene;
  auto recorder = std::make_shared<Recorder>();
  {
    auto alert = std::make_shared<AlertView>("555 0100?", "", recorder, "Cancel", std::vector<std::string>{"Call"});
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    alert->show();
  }  // the shown alert keeps itself
  ASSERT_TRUE(alerts());
  EXPECT_EQ(alerts().title(), "555 0100?");
  EXPECT_THAT(alerts().buttonTitles(), ElementsAre("Cancel", "Call"));
  // The alert's own window has become key, which gives the last check of this test something to
  // restore.
  EXPECT_NE(scene.app()->keyWindow(), scene.window());
  // Two buttons side by side, the cancel button on the left, each 44 high.
  CGRect cancel = alerts().sheet()->screenFrameOfButtonAtIndex(0);
  CGRect call = alerts().sheet()->screenFrameOfButtonAtIndex(1);
  EXPECT_LT(cancel.origin.x, call.origin.x);
  // Equal tops show that the pair shares one row and is not stacked.
  EXPECT_EQ(cancel.origin.y, call.origin.y);
  EXPECT_NEAR(alerts().sheet()->frame().size.width, metrics::kAlertWidth, 1e-9);
  // A tap on the dimmed screen does nothing.
  sdk_test::tap({5, 5});
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_TRUE(alerts().tapButton("Call"));
  // The index is that of the tapped button, in the order the buttons were added, and the same in
  // all three calls.
  EXPECT_THAT(recorder->calls, ElementsAre("clicked 1", "willDismiss 1", "didDismiss 1"));
  EXPECT_FALSE(alerts());
  EXPECT_EQ(scene.app()->keyWindow(), scene.window());
}

TEST(AlertViewTest, MoreButtonsStackWithTheCancelButtonLast) {
  sdk_test::TestScene scene;
  auto recorder = std::make_shared<Recorder>();
  auto alert = std::make_shared<AlertView>("Remember password?", "For this site", recorder, "Never",
                                           std::vector<std::string>{"Save", "No"});
  alert->show();
  std::vector<double> ys;
  // Tops are gathered by index: ys[0] is the cancel button, ys[1] and ys[2] the others in the
  // order given.
  for (int64_t i = 0; i < 3; i++) ys.push_back(alert->screenFrameOfButtonAtIndex(i).origin.y);
  EXPECT_LT(ys[1], ys[2]);
  EXPECT_LT(ys[2], ys[0]) << "cancel last";
  // Both tops lie 0.5 below the start of their row, so the offsets cancel out and exactly one
  // button height remains.
  EXPECT_NEAR(ys[2] - ys[1], metrics::kAlertButtonHeight, 1e-9);
  alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  EXPECT_THAT(recorder->calls, ElementsAre("willDismiss 0", "didDismiss 0")) << "no click when dismissed by code";
  EXPECT_FALSE(alert->isVisible());
  EXPECT_FALSE(alerts().tapButton(0)) << "nothing shown";
}

// There are no text fields, so the recorder answers with its flag, and button 1, the first after
// cancel, is disabled as the alert shows.
TEST(AlertViewTest, ADisabledFirstOtherButtonTakesNoTap) {
  sdk_test::TestScene scene;
  auto recorder = std::make_shared<Recorder>();
  recorder->enableFirstOther = false;
  auto alert = std::make_shared<AlertView>("Add search engine", "", recorder, "Cancel", std::vector<std::string>{"OK"});
  alert->show();
  alerts().tapButton("OK");
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_TRUE(alert->isVisible());
  // Cancel at index 0 is untouched by the delegate's answer and must still dismiss the alert.
  alerts().tapButton("Cancel");
  EXPECT_THAT(recorder->calls, ElementsAre("clicked 0", "willDismiss 0", "didDismiss 0"));
}

// Covers both orders of a sheet, by index and on screen, which differ once a button is added after
// cancel.
TEST(ActionSheetTest, ButtonsRunDestructiveOthersCancelAndTheSheetStandsAtTheBottom) {
  sdk_test::TestScene scene;
  auto recorder = std::make_shared<Recorder>();
  auto sheet = std::make_shared<ActionSheet>("http://example.com/", recorder, "Cancel", "Delete",
                                             std::vector<std::string>{"Copy URL"});
  // The constructor has used 0 for the destructive button, 1 for the other and 2 for cancel, so
  // the next is 3.
  EXPECT_EQ(sheet->addButtonWithTitle("Open image"), 3);
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  sheet->showInView(scene.window());
  EXPECT_THAT(alerts().buttonTitles(), ElementsAre("Delete", "Copy URL", "Cancel", "Open image"));
  CGRect frame = sheet->frame();
  CGRect screen = scene.window()->bounds();
  // A title, three buttons, the gap, the cancel button.
  EXPECT_NEAR(frame.size.height, 44 + 3 * 44 + 8 + 44, 1e-9);
  EXPECT_NEAR(frame.origin.y + frame.size.height, screen.size.height - 8, 1e-9);
  EXPECT_NEAR(frame.size.width, screen.size.width - 16, 1e-9);
  // Index 2 lies below index 3, because the layout leaves cancel out of the run and places it
  // last.
  EXPECT_GT(sheet->screenFrameOfButtonAtIndex(2).origin.y, sheet->screenFrameOfButtonAtIndex(3).origin.y)
      << "the cancel button below the others";
  alerts().tapButton("Open image");
  // Two entries, not three, as the recorder does not override the sheet's willDismiss.
  EXPECT_THAT(recorder->calls, ElementsAre("sheet clicked 3", "sheet didDismiss 3"));
}

// Goes through the login style: fields made, keyboard taken, button enabled by typing, keyboard
// given up.
TEST(AlertViewTest, TextFieldsTakeTheKeyboardAndTheTextDecidesTheFirstOtherButton) {
  sdk_test::TestScene scene;
  auto recorder = std::make_shared<Recorder>();
  auto alert = std::make_shared<AlertView>("Sign in", "", recorder, "Cancel", std::vector<std::string>{"OK"});
  alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  ASSERT_NE(alert->textFieldAtIndex(1), nullptr);
  EXPECT_EQ(alert->textFieldAtIndex(2), nullptr);
  EXPECT_FALSE(alert->textFieldAtIndex(0)->isSecureTextEntry());
  EXPECT_TRUE(alert->textFieldAtIndex(1)->isSecureTextEntry());
  alert->show();
  EXPECT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
  EXPECT_EQ(Keyboard::shared().responder(), alert->textFieldAtIndex(0));
  // The alert was moved after the keyboard came up; its bottom edge may touch the keyboard's top
  // but not pass it.
  EXPECT_LE(CGRectGetMaxY(alert->frame()), Keyboard::shared().frame().origin.y) << "above the keyboard";
  // Finds out by really tapping the middle of the OK button and looking for a recorded call. A tap
  // that works also dismisses the alert, so the call expected to give true has to be the last.
  auto okEnabled = [&] {
    CGRect ok = alerts().sheet()->screenFrameOfButtonAtIndex(1);
    sdk_test::tap({CGRectGetMidX(ok), CGRectGetMidY(ok)});
    return !recorder->calls.empty();
  };
  EXPECT_FALSE(okEnabled()) << "no login yet";
  // The text goes to the login field, the first responder. Its change makes the alert ask the
  // delegate again, and the recorder now finds text there.
  sdk_test::typeText("ann");
  EXPECT_TRUE(okEnabled());
  // The test's own reference keeps the dismissed alert and its fields alive to be read.
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "ann");
  EXPECT_FALSE(Keyboard::shared().isVisible()) << "the dismissed alert's fields gave the keyboard up";
}

}  // namespace
}  // namespace sdk
