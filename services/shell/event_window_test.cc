// The key window offers events to its interceptors, newest first, before its views.
#include "services/shell/event_window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/touches.h"

namespace {

using sdk::CGRectMake;

// One ordered record shared by the view and the interceptors, so that a single comparison checks
// both who was asked and in which order. It outlives each test, which is why SetUp empties it.
std::vector<std::string> gLog;

// Stands for the views at the end of the dispatch: an entry from it shows that no interceptor took
// the event. The number logged is that of the touches handed to touchesBegan, not of the fingers
// down, so a second finger logs "view began 1" again.
class RecordingView : public sdk::View {
 public:
  using View::View;
  void touchesBegan(const sdk::TouchSet& touches, sdk::Event*) override {
    gLog.push_back("view began " + std::to_string(touches.size()));
  }
  void touchesEnded(const sdk::TouchSet&, sdk::Event*) override { gLog.push_back("view ended"); }
};

class Interceptor : public EventInterceptor {
 public:
  Interceptor(std::string name, bool takesTouch, bool takesEvent = false)
      : name_(std::move(name)), takesTouch_(takesTouch), takesEvent_(takesEvent) {}
  // Logs before running onTouch, so the entry is there even when the callback removes this
  // interceptor. The touch pointers are kept without ownership and the tests only count them.
  bool interceptTouch(sdk::Touch* touch) override {
    gLog.push_back(name_ + " touch");
    touches.push_back(touch);
    // Runs in the middle of a dispatch, which lets a test change the window's list while the
    // window is going through it.
    if (onTouch) onTouch();
    return takesTouch_;
  }
  bool interceptEvent(sdk::Event* event) override {
    // Counts the touches of the whole event: 1 for the first finger, 2 once a second one is down.
    gLog.push_back(name_ + " event " + std::to_string(event->allTouches().size()));
    return takesEvent_;
  }
  std::function<void()> onTouch;
  std::vector<sdk::Touch*> touches;

 private:
  std::string name_;
  bool takesTouch_, takesEvent_;
};

// Only interceptTouch is written: the event itself is never asked for.
class TouchOnly : public EventInterceptor {
 public:
  bool interceptTouch(sdk::Touch*) override {
    // Answering false passes the event on, so older interceptors and the view still get their
    // turn.
    gLog.push_back("touch-only");
    return false;
  }
};

class EventWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    window_ = std::make_shared<EventWindow>(sdk::Screen::mainScreen()->bounds());
    // Covers the points the tests touch, (100, 100) and (200, 200), so a touch nobody intercepts
    // lands here.
    view_ = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 568));
    window_->addSubview(view_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override { window_->setHidden(true); }

  // Declared first and so destroyed last: the window and the view go away while the scene still
  // exists.
  sdk_test::TestScene scene_;
  std::shared_ptr<EventWindow> window_;
  std::shared_ptr<RecordingView> view_;
};

TEST_F(EventWindowTest, WithoutInterceptorsTheViewsGetEveryEvent) {
  sdk_test::tap({100, 100});
  EXPECT_EQ(gLog, (std::vector<std::string>{"view began 1", "view ended"}));
}

TEST_F(EventWindowTest, TheNewestInterceptorIsAskedFirstTouchThenEvent) {
  auto a = std::make_shared<Interceptor>("A", false);
  auto b = std::make_shared<Interceptor>("B", false);
  window_->addEventInterceptor(a);
  window_->addEventInterceptor(b);
  // Added last and therefore asked first; it leaves one entry in the log, where A and B leave two
  // each.
  window_->addEventInterceptor(std::make_shared<TouchOnly>());
  sdk_test::touchDown(0, {100, 100});
  EXPECT_EQ(gLog,
            (std::vector<std::string>{"touch-only", "B touch", "B event 1", "A touch", "A event 1", "view began 1"}));
}

TEST_F(EventWindowTest, AnInterceptorThatTakesTheEventEndsTheDispatch) {
  auto a = std::make_shared<Interceptor>("A", false);
  // Declines the touch but takes the event, so it is the second answer that stops the dispatch
  // before A and the view.
  auto taker = std::make_shared<Interceptor>("T", false, true);
  window_->addEventInterceptor(a);
  window_->addEventInterceptor(taker);
  sdk_test::touchDown(0, {100, 100});
  EXPECT_EQ(gLog, (std::vector<std::string>{"T touch", "T event 1"}));

  // Removed (every occurrence), it no longer stands in the way.
  window_->addEventInterceptor(taker);
  // The line above put the taker in a second time; this single call has to clear it completely, or
  // "T" would show up again below.
  window_->removeEventInterceptor(taker.get());
  gLog.clear();
  sdk_test::touchUp(0, {100, 100});
  // The view gets the end of a touch whose beginning it never saw, as T took that event: each
  // event is offered afresh, with no memory of who took the last one.
  EXPECT_EQ(gLog, (std::vector<std::string>{"A touch", "A event 1", "view ended"}));
}

TEST_F(EventWindowTest, AnInterceptorRemovingItselfLetsTheOthersBeAsked) {
  auto a = std::make_shared<Interceptor>("A", false);
  auto b = std::make_shared<Interceptor>("B", false);
  // Captures the raw pointer, because a shared_ptr to b stored in b's own callback would keep b
  // alive forever. The test's own b keeps the object valid after the window lets go of it.
  b->onTouch = [this, b = b.get()] { window_->removeEventInterceptor(b); };
  window_->addEventInterceptor(a);
  window_->addEventInterceptor(b);
  sdk_test::touchDown(0, {100, 100});
  // B is still asked for the event after removing itself during its touch, and A is not skipped
  // although the list has shrunk.
  EXPECT_EQ(gLog, (std::vector<std::string>{"B touch", "B event 1", "A touch", "A event 1", "view began 1"}));
  gLog.clear();
  sdk_test::touchUp(0, {100, 100});
  EXPECT_EQ(gLog, (std::vector<std::string>{"A touch", "A event 1", "view ended"}));
}

TEST_F(EventWindowTest, AMultiTouchEventIsOfferedWithOneOfItsTouches) {
  auto a = std::make_shared<Interceptor>("A", false);
  window_->addEventInterceptor(a);
  sdk_test::touchDown(0, {100, 100});
  sdk_test::touchDown(1, {200, 200});
  // Two events, two touches recorded: the second event holds both fingers ("A event 2"), yet A is
  // asked about just one of them.
  ASSERT_EQ(a->touches.size(), 2u) << "one touch per event";
  EXPECT_EQ(gLog,
            (std::vector<std::string>{"A touch", "A event 1", "view began 1", "A touch", "A event 2", "view began 1"}));
  sdk_test::touchUp(0, {100, 100});
  sdk_test::touchUp(1, {200, 200});
}

// Takes the Escape key when told to; logs being asked.
class EscapeTaker : public EventInterceptor {
 public:
  EscapeTaker(std::string name, bool takes) : name_(std::move(name)), takes_(takes) {}
  bool interceptKeyCommand(const std::string& input) override {
    // Any other input would be logged too, so a key passed on by mistake shows up in the
    // comparison.
    gLog.push_back(name_ + (input == sdk::kKeyInputEscape ? " escape" : " other key"));
    return takes_;
  }

 private:
  std::string name_;
  bool takes_;
};

// A first responder that may answer Escape itself.
class Responding : public sdk::View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
  // Claims Escape only while takesEscape is set; otherwise the base class answers, and the action
  // can go on up the chain.
  bool canPerformAction(const std::string& action, const void* sender) override {
    return (takesEscape && action == sdk::kEscapeKeyAction) || sdk::View::canPerformAction(action, sender);
  }
  // Does not look at takesEscape itself: it relies on canPerformAction having been asked first.
  bool performAction(const std::string& action, const void* sender) override {
    if (action != sdk::kEscapeKeyAction) return sdk::View::performAction(action, sender);
    gLog.push_back("first responder escape");
    return true;
  }
  bool takesEscape = false;
};

// Escape goes up the chain from the first responder to the window, which offers it to
// its interceptors newest first until one takes it.
TEST_F(EventWindowTest, EscapeReachesTheInterceptorsNewestFirstFromTheFirstResponder) {
  auto field = std::make_shared<Responding>(CGRectMake(0, 0, 10, 10));
  view_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  sdk::Application* app = sdk::Application::shared();
  EXPECT_FALSE(sdk::HandleKeyCommand(app, sdk::kKeyInputEscape)) << "no interceptor";

  window_->addEventInterceptor(std::make_shared<EscapeTaker>("A", true));
  window_->addEventInterceptor(std::make_shared<EscapeTaker>("B", false));
  // The newest interceptor here does not override interceptKeyCommand; the inherited answer has to
  // let Escape through to B.
  window_->addEventInterceptor(std::make_shared<TouchOnly>());
  gLog.clear();
  EXPECT_TRUE(sdk::HandleKeyCommand(app, sdk::kKeyInputEscape));
  EXPECT_EQ(gLog, (std::vector<std::string>{"B escape", "A escape"}));

  gLog.clear();
  // The log is not cleared after this call, so the comparison below also proves that "q" reached
  // no interceptor.
  EXPECT_FALSE(sdk::HandleKeyCommand(app, "q")) << "not a key command";
  field->takesEscape = true;
  EXPECT_TRUE(sdk::HandleKeyCommand(app, sdk::kKeyInputEscape));
  EXPECT_EQ(gLog, (std::vector<std::string>{"first responder escape"})) << "taken below the window";
  field->resignFirstResponder();
}

TEST_F(EventWindowTest, TheInstanceIsTheLaunchWindowWhileItLives) {
  EXPECT_EQ(EventWindow::instance(), nullptr);
  EventWindow::setInstance(window_);
  EXPECT_EQ(EventWindow::instance(), window_.get());
  // The instance is static and shared by all tests in the process, so it is set back to null; the
  // first expectation above depends on nobody leaving one behind.
  EventWindow::setInstance(nullptr);
  EXPECT_EQ(EventWindow::instance(), nullptr);
}

}  // namespace
