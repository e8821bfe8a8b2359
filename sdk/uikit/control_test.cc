// Controls tracking a finger: the events they send, the highlight while the finger is
// inside (with the slop around the bounds), cancellation and the disabled state.
#include "sdk/uikit/control.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/button.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes the events a control sends, by name, with the highlight at the time.
void RecordEvents(Control* control, std::vector<std::string>* log) {
  // One send may carry two bits. Each name gets its own action, and actions run in the order
  // added, so this table's order is the order in the log: "inside" comes before "enter".
  static const std::pair<unsigned, const char*> kNames[] = {
      {ControlEventTouchDown, "down"},          {ControlEventTouchDownRepeat, "down repeat"},
      {ControlEventTouchDragInside, "inside"},  {ControlEventTouchDragOutside, "outside"},
      {ControlEventTouchDragEnter, "enter"},    {ControlEventTouchDragExit, "exit"},
      {ControlEventTouchUpInside, "up inside"}, {ControlEventTouchUpOutside, "up outside"},
      {ControlEventTouchCancel, "cancel"},      {ControlEventValueChanged, "value"},
  };
  for (const auto& [event, name] : kNames) {
    std::string n = name;
    // The log's address serves as the target tag; n is copied into the block because it dies with
    // this turn of the loop.
    control->addTarget(
        log, [log, n](Control* c) { log->push_back(n + (c->isHighlighted() ? " (lit)" : "")); }, event);
  }
}

// Stands above the control to catch touches that climb the responder chain; its log stays empty as
// long as the control keeps them.
class ResponderView : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet&, Event*) override { log.push_back("superview began"); }
  void touchesEnded(const TouchSet&, Event*) override { log.push_back("superview ended"); }
  std::vector<std::string> log;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder_ = std::make_shared<ResponderView>(scene_.window()->bounds());
    scene_.window()->addSubview(holder_);
    // Covers x 100 to 200 and y 100 to 144, so with the slop a finger counts as inside for x 30 to
    // 270 and y 30 to 214.
    control_ = std::make_shared<Control>(CGRectMake(100, 100, 100, 44));
    holder_->addSubview(control_);
    RecordEvents(control_.get(), &log_);
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<ResponderView> holder_;
  std::shared_ptr<Control> control_;
  std::vector<std::string> log_;
};

TEST_F(ControlTest, ItTracksAFingerWithinTheSlopAroundItsBounds) {
  const CGPoint in{150, 120};
  struct Row {
    const char* gesture;
    std::function<void()> perform;
    std::vector<std::string> log;
  } rows[] = {
      {"a tap", [&] { sdk_test::tap(in); }, {"down (lit)", "up inside"}},
      {"60 points below the bottom is still inside",
       [&] {
         sdk_test::touchDown(0, in);
         // 204 is 60 below the bottom edge at 144, within the 70 of slop.
         sdk_test::touchMove(0, {150, 204});
         sdk_test::touchUp(0, {150, 204});
       },
       {"down (lit)", "inside (lit)", "up inside"}},
      {"80 points out is outside",
       [&] {
         sdk_test::touchDown(0, in);
         // 224 is 10 past the limit of 214. One move sends both drag-outside and drag-exit, and
         // the highlight is already off when they are logged.
         sdk_test::touchMove(0, {150, 224});
         sdk_test::touchUp(0, {150, 224});
       },
       {"down (lit)", "outside", "exit", "up outside"}},
      {"out and back in",
       [&] {
         sdk_test::touchDown(0, in);
         // 300 is 100 past the right edge, 260 only 60, so the second move crosses back in.
         sdk_test::touchMove(0, {300, 120});
         sdk_test::touchMove(0, {260, 120});
         sdk_test::touchUp(0, {260, 120});
       },
       {"down (lit)", "outside", "exit", "inside (lit)", "enter (lit)", "up inside"}},
      {"cancelled",
       [&] {
         sdk_test::touchDown(0, in);
         sdk_test::touchCancel(0);
       },
       {"down (lit)", "cancel"}},
      {"a second quick tap",
       [&] {
         // With no time between them the second tap counts 2, so its touch-down carries the repeat
         // bit as well.
         sdk_test::tap(in);
         sdk_test::tap(in);
       },
       {"down (lit)", "up inside", "down (lit)", "down repeat (lit)", "up inside"}},
  };
  for (const Row& row : rows) {
    log_.clear();
    row.perform();
    EXPECT_THAT(log_, ElementsAreArray(row.log)) << row.gesture;
    EXPECT_FALSE(control_->isHighlighted()) << row.gesture;
    EXPECT_FALSE(control_->isTracking()) << row.gesture;
    // Time passes so that the next row's touch does not count as a repeat of this one.
    sdk_test::advance(0.5);
  }
  EXPECT_THAT(holder_->log, ElementsAre()) << "an enabled control keeps its touches";

  // Disabled: no tracking, no events; the touches climb the responder chain.
  control_->setEnabled(false);
  log_.clear();
  sdk_test::touchDown(0, in);
  EXPECT_FALSE(control_->isHighlighted());
  EXPECT_FALSE(control_->isTracking());
  sdk_test::touchUp(0, in);
  EXPECT_THAT(log_, ElementsAre());
  EXPECT_THAT(holder_->log, ElementsAre("superview began", "superview ended"));
  EXPECT_EQ(control_->state(), unsigned(ControlStateDisabled));
}

TEST_F(ControlTest, TargetsLoseEventsAndActionsMayRemoveTargets) {
  int a = 0, b = 0;
  control_->addTarget(
      &a, [&](Control*) { a++; }, ControlEventTouchUpInside | ControlEventValueChanged);
  control_->addTarget(
      &b,
      [&](Control* c) {
        b++;
        // Removes its own entry while the send is going on, which works because the send walks a
        // copy of the list.
        c->removeTarget(&b, ControlEventAllEvents);
      },
      ControlEventTouchUpInside);
  control_->sendActionsForControlEvents(ControlEventTouchUpInside);
  control_->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1) << "it removed itself";
  // a's entry keeps its value-changed bit, so of the next two sends only the second counts: 2
  // becomes 3.
  control_->removeTarget(&a, ControlEventTouchUpInside);
  control_->sendActionsForControlEvents(ControlEventTouchUpInside);
  control_->sendActionsForControlEvents(ControlEventValueChanged);
  EXPECT_EQ(a, 3) << "value changes only";
  // Null reaches the recorder's entries too, which is why the mask falls to 0.
  control_->removeTarget(nullptr, ControlEventAllEvents);
  EXPECT_EQ(control_->allControlEvents(), 0u);
  // The application's own event bits.
  control_->addTarget(
      &a, [&](Control*) { a = 100; }, 0x4000000);
  // 0x4000000 lies within ControlEventApplicationReserved (0x0F000000); such bits are matched like
  // the built-in ones.
  control_->sendActionsForControlEvents(0x4000000);
  EXPECT_EQ(a, 100);
}

TEST_F(ControlTest, AButtonShowsItsHighlightedLookWhileTheFingerIsInside) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(CGRectMake(20, 300, 100, 44));
  button->setTitleForState("Go", ControlStateNormal);
  button->setTitleForState("Going", ControlStateHighlighted);
  holder_->addSubview(button);
  int taps = 0;
  button->addTarget(
      &taps, [&](Control*) { taps++; }, ControlEventTouchUpInside);
  sdk_test::touchDown(0, {70, 320});
  EXPECT_EQ(button->currentTitle(), "Going");
  // The button ends at y 344 and the slop at 414: 500 is outside and 330 inside again.
  sdk_test::touchMove(0, {70, 500});
  EXPECT_EQ(button->currentTitle(), "Go");
  sdk_test::touchMove(0, {70, 330});
  // Read from the label this time, to show that the text on view follows and not just the lookup.
  EXPECT_EQ(button->titleLabel()->text(), "Going");
  sdk_test::touchUp(0, {70, 330});
  EXPECT_EQ(button->currentTitle(), "Go");
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace sdk
