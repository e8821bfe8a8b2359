/*
 * Checks the controller's callbacks by their order as well as their presence. Recording
 * controllers and a recording view write into one shared log, which each test compares with the
 * full expected sequence and clears between steps. The first tests work with bare controllers and
 * windows; those on ApplicationControllerTest launch an Application first, for orientation, memory
 * warnings, the status bar and the first responder. Presentation and dismissal are not exercised
 * here.
 */
#include "sdk/uikit/view_controller.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

// Writes each callback as "name event" into a log that several controllers can share, so one
// comparison shows how their calls interleave. The log is borrowed, not owned.
class RecordingController : public ViewController {
 public:
  RecordingController(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void loadView() override {
    record("loadView");
    // The base class makes the view and sets it; without this call view() would fall back to its
    // own plain view.
    ViewController::loadView();
  }
  void viewDidLoad() override { record("viewDidLoad"); }
  void viewWillAppear(bool) override { record("viewWillAppear"); }
  void viewDidAppear(bool) override { record("viewDidAppear"); }
  void viewWillDisappear(bool) override { record("viewWillDisappear"); }
  void viewDidDisappear(bool) override { record("viewDidDisappear"); }
  void viewWillLayoutSubviews() override { record("viewWillLayoutSubviews"); }
  void viewDidLayoutSubviews() override { record("viewDidLayoutSubviews"); }
  void willMoveToParentViewController(ViewController* p) override { record("willMoveTo " + Name(p)); }
  void didMoveToParentViewController(ViewController* p) override { record("didMoveTo " + Name(p)); }
  void didReceiveMemoryWarning() override { record("didReceiveMemoryWarning"); }
  bool canBecomeFirstResponder() const override { return true; }
  bool prefersStatusBarHidden() const override { return hideStatusBar; }

  // Gives "null" for a null pointer and also for a controller of another class, since the cast
  // fails in both cases.
  static std::string Name(const ViewController* c) {
    auto* r = dynamic_cast<const RecordingController*>(c);
    return r ? r->name_ : "null";
  }
  bool hideStatusBar = false;

 private:
  void record(const std::string& what) { log_->push_back(name_ + " " + what); }
  std::string name_;
  std::vector<std::string>* log_;
};

// Records its layout between the controller's brackets.
class LaidOutView : public View {
 public:
  LaidOutView(const CGRect& frame, std::vector<std::string>* log) : View(frame), log_(log) {}
  // Takes the place of the base layout, so the log shows one entry exactly where the view's own
  // layout runs between the two controller calls.
  void layoutSubviews() override { log_->push_back("layoutSubviews"); }

 private:
  std::vector<std::string>* log_;
};

TEST(ViewControllerTest, TheViewLoadsOnceAsLargeAsTheScreenAndJoinsTheResponderChain) {
  std::vector<std::string> log;
  auto controller = std::make_shared<RecordingController>("c", &log);
  EXPECT_FALSE(controller->isViewLoaded());
  View* view = controller->view().get();
  // A second request must add nothing to the log: loading happens once, on the first call.
  controller->view();
  EXPECT_THAT(log, ElementsAre("c loadView", "c viewDidLoad"));
  EXPECT_EQ(view->frame(), Screen::mainScreen()->bounds());
  EXPECT_EQ(view->nextResponder(), controller.get());
  auto parent = std::make_shared<View>();
  // In a superview the chain runs from the view to its controller and from there to the superview.
  parent->addSubview(controller->view());
  EXPECT_EQ(controller->nextResponder(), parent.get());

  auto replacement = std::make_shared<View>();
  controller->setView(replacement);
  // setView has cleared the old view's link to the controller, so its next responder is the
  // superview again. The raw pointer stays good because the parent still holds the view.
  EXPECT_EQ(view->nextResponder(), parent.get()) << "the old view is no longer the controller's";
  EXPECT_EQ(replacement->nextResponder(), controller.get());
}

TEST(ViewControllerTest, TheRootControllerAppearsWhenItsWindowShowsAndLayoutIsBracketed) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 568));
  auto root = std::make_shared<RecordingController>("root", &log);
  window->setRootViewController(root);
  EXPECT_FALSE(root->isViewLoaded()) << "a hidden window installs nothing";
  window->makeKeyAndVisible();
  // The view is loaded when the window is shown, not when the root controller is set, and loading
  // comes before both appearance calls.
  EXPECT_THAT(log, ElementsAre("root loadView", "root viewDidLoad", "root viewWillAppear", "root viewDidAppear"));
  EXPECT_EQ(root->view()->frame(), window->bounds());
  EXPECT_EQ(root->view()->autoresizingMask(), ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  log.clear();

  auto laidOut = std::make_shared<LaidOutView>(window->bounds(), &log);
  // The new view is not put into the window here, and setView sends no appearance calls, so the
  // log holds the layout entries alone.
  root->setView(laidOut);
  laidOut->setNeedsLayout();
  laidOut->layoutIfNeeded();
  EXPECT_THAT(log, ElementsAre("root viewWillLayoutSubviews", "layoutSubviews", "root viewDidLayoutSubviews"));
}

TEST(ViewControllerTest, ChildrenAppearAndDisappearWithTheirParentParentsFirst) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 568));
  // The window is visible before it gets its root controller, so setting the root installs the
  // view at once. The parent's own loading and appearance are then cleared from the log.
  window->setHidden(false);
  auto parent = std::make_shared<RecordingController>("parent", &log);
  auto child = std::make_shared<RecordingController>("child", &log);
  window->setRootViewController(parent);
  log.clear();

  // Containment, as a container adds a child: the child's view joins the visible tree.
  parent->addChildViewController(child);
  // The child's view loads while the argument is worked out, then enters a visible window. Its
  // appearance calls therefore come from the window move, with nothing sent by hand.
  parent->view()->addSubview(child->view());
  child->didMoveToParentViewController(parent.get());
  EXPECT_THAT(log, ElementsAre("child willMoveTo parent", "child loadView", "child viewDidLoad", "child viewWillAppear",
                               "child viewDidAppear", "child didMoveTo parent"));
  log.clear();

  // Each phase goes through the whole tree before the next begins: both will-calls, parent first,
  // then both did-calls in the same order.
  window->setRootViewController(nullptr);
  EXPECT_THAT(log, ElementsAre("parent viewWillDisappear", "child viewWillDisappear", "parent viewDidDisappear",
                               "child viewDidDisappear"));
  log.clear();
  window->setRootViewController(parent);
  EXPECT_THAT(
      log, ElementsAre("parent viewWillAppear", "child viewWillAppear", "parent viewDidAppear", "child viewDidAppear"));
  log.clear();

  // By hand: a repeated transition is skipped.
  child->beginAppearanceTransition(true, false);
  child->beginAppearanceTransition(false, true);
  child->endAppearanceTransition();
  child->endAppearanceTransition();
  EXPECT_THAT(log, ElementsAre("child viewWillDisappear", "child viewDidDisappear"));
  log.clear();

  // Removing a child: the container says will-move, the removal says did-move.
  child->willMoveToParentViewController(nullptr);
  // The calls by hand left the child in the disappeared state though its view was still in the
  // window. Taking the view out now would repeat that state, so no appearance entries are logged.
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_THAT(log, ElementsAre("child willMoveTo null", "child didMoveTo null"));
  EXPECT_TRUE(parent->childViewControllers().empty());
  EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST(ViewControllerTest, AChildMovesBetweenParents) {
  std::vector<std::string> log;
  auto a = std::make_shared<RecordingController>("a", &log);
  auto b = std::make_shared<RecordingController>("b", &log);
  auto child = std::make_shared<RecordingController>("child", &log);
  a->addChildViewController(child);
  a->addChildViewController(child);  // already there: nothing
  b->addChildViewController(child);
  // The second add to a returns early because the parent is unchanged. The move to b logs the
  // departure from a first. No "didMoveTo b" follows, since that call is left to whoever adds the
  // child's view.
  EXPECT_THAT(log, ElementsAre("child willMoveTo a", "child didMoveTo null", "child willMoveTo b"));
  EXPECT_EQ(child->parentViewController(), b.get());
  EXPECT_TRUE(a->childViewControllers().empty());
  ASSERT_EQ(b->childViewControllers().size(), 1u);
}

// Gives each test a launched application and a window as large as the main screen. The window is
// released before the application, in the reverse of the order in which launch() makes them.
class ApplicationControllerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    window_.reset();
    app_.reset();
    Device::reset();
  }
  void launch(InterfaceOrientation orientation) {
    LaunchOptions options;
    options.orientation = orientation;
    app_ = std::make_unique<Application>(nullptr, options);
    window_ = std::make_shared<Window>(Screen::mainScreen()->bounds());
  }
  std::unique_ptr<Application> app_;
  std::shared_ptr<Window> window_;
};

TEST_F(ApplicationControllerTest, TheRootViewStandsUprightInEveryOrientation) {
  // The expected values assume a main screen of 320 by 568. The window keeps that size in every
  // case; what changes is the root view's bounds and its turn inside the window.
  struct Case {
    InterfaceOrientation orientation;
    CGSize bounds;
    CGAffineTransform turn;
    CGPoint interfaceTopLeftOnScreen;
  } cases[] = {
      {InterfaceOrientation::Portrait, {320, 568}, CGAffineTransformIdentity, {0, 0}},
      {InterfaceOrientation::PortraitUpsideDown, {320, 568}, CGAffineTransformMake(-1, 0, 0, -1, 0, 0), {320, 568}},
      // Home button on the left: the top of the interface runs along the screen's left edge.
      {InterfaceOrientation::LandscapeLeft, {568, 320}, CGAffineTransformMake(0, -1, 1, 0, 0, 0), {0, 568}},
      {InterfaceOrientation::LandscapeRight, {568, 320}, CGAffineTransformMake(0, 1, -1, 0, 0, 0), {320, 0}},
  };
  for (const Case& c : cases) {
    // Adds the orientation's number to a failure message, since all four cases share the same
    // checks.
    SCOPED_TRACE(static_cast<int>(c.orientation));
    launch(c.orientation);
    std::vector<std::string> log;
    auto root = std::make_shared<RecordingController>("root", &log);
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    View* view = root->view().get();
    EXPECT_EQ(root->interfaceOrientation(), c.orientation);
    EXPECT_EQ(view->bounds().size, c.bounds);
    EXPECT_EQ(view->transform(), c.turn);
    // A quarter turn swaps the sides back: bounds of 568 by 320 cover a frame of 320 by 568, which
    // fills the window.
    EXPECT_EQ(view->frame(), window_->bounds());
    // In LandscapeLeft the view's centre is (160, 284) and its top left lies at (-284, -160) from
    // there. The turn (0, -1, 1, 0) makes that (-160, 284), which added to the centre gives (0,
    // 568), the screen's bottom left corner.
    EXPECT_EQ(view->convertPointToView({0, 0}, nullptr), c.interfaceTopLeftOnScreen);
    // Run by hand so that the next case launches a new application and window. The fixture's own
    // call after the test then finds both pointers empty.
    TearDown();
  }
}

TEST_F(ApplicationControllerTest, MemoryWarningsAndStatusBarPreferencesReachTheControllers) {
  launch(InterfaceOrientation::Portrait);
  std::vector<std::string> log;
  auto root = std::make_shared<RecordingController>("root", &log);
  // Never gets a view or a window. It hears the warning all the same, because every controller
  // starts observing in its constructor.
  auto loose = std::make_shared<RecordingController>("loose", &log);
  window_->setRootViewController(root);
  window_->makeKeyAndVisible();
  log.clear();
  app_->receiveMemoryWarning();
  // Compared without order, so the test does not depend on which observer is told first.
  EXPECT_THAT(log, testing::UnorderedElementsAre("root didReceiveMemoryWarning", "loose didReceiveMemoryWarning"));

  EXPECT_FALSE(app_->isStatusBarHidden());
  root->hideStatusBar = true;
  EXPECT_FALSE(app_->isStatusBarHidden()) << "read again only when asked";
  // The application keeps the answer it read earlier, so changing the preference shows no effect
  // until this call makes it read again.
  root->setNeedsStatusBarAppearanceUpdate();
  EXPECT_TRUE(app_->isStatusBarHidden());
}

TEST_F(ApplicationControllerTest, AControllerThatGoesAwayAsFirstResponderLeavesNoTrace) {
  launch(InterfaceOrientation::Portrait);
  std::vector<std::string> log;
  auto root = std::make_shared<RecordingController>("root", &log);
  window_->setRootViewController(root);
  window_->makeKeyAndVisible();
  EXPECT_TRUE(root->becomeFirstResponder());
  // Watches the controller without keeping it alive. Once the window has a new root and the local
  // reference is dropped, it expires only if nothing else, such as the first responder's place,
  // still owns the controller.
  std::weak_ptr<RecordingController> weak = root;
  window_->setRootViewController(std::make_shared<RecordingController>("next", &log));
  root.reset();
  EXPECT_TRUE(weak.expired());
  auto field = std::make_shared<RecordingController>("field", &log);
  // Loads the second controller's view and puts it into the window, so the controller has a window
  // when it asks to become first responder.
  window_->addSubview(field->view());
  EXPECT_TRUE(field->becomeFirstResponder()) << "no dangling first responder stands in the way";
}

}  // namespace
}  // namespace sdk
