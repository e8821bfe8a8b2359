// Presenting and dismissing controllers, navigation pushes and pops, and the turns of the
// interface: the calls the controllers hear, in order.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/log.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using sdk_test::advance;
using sdk_test::runUntilIdle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// Overrides the controller callbacks and appends one line per call to a log that several recorders
// can share, so a test compares the order of calls across controllers as well as within one. The
// lines read "name callback", with arguments added where a test checks them. The public fields are
// switches read at the moment of the call, so a test can change them while the controller is on
// screen.
class Recorder : public ViewController {
 public:
  // The log is borrowed: whoever creates the recorder must keep the vector alive as long as a
  // callback can still arrive.
  Recorder(std::string name, Lines* log) : name_(std::move(name)), log_(log) {}
  void loadView() override {
    record("loadView");
    // The base implementation still has to run, since the override would otherwise leave the
    // controller without the view it supplies.
    ViewController::loadView();
  }
  void viewDidLoad() override { record("viewDidLoad"); }
  void viewWillAppear(bool animated) override { record(std::string("viewWillAppear") + (animated ? " animated" : "")); }
  void viewDidAppear(bool) override { record("viewDidAppear"); }
  void viewWillDisappear(bool animated) override {
    record(std::string("viewWillDisappear") + (animated ? " animated" : ""));
  }
  void viewDidDisappear(bool) override { record("viewDidDisappear"); }
  void viewWillLayoutSubviews() override {
    // Layout passes are left out unless a test asks, so the expected lists need no entry for each
    // pass.
    if (recordLayout) record("viewWillLayoutSubviews");
  }
  void willMoveToParentViewController(ViewController* p) override { record("willMoveTo " + Name(p)); }
  void didMoveToParentViewController(ViewController* p) override { record("didMoveTo " + Name(p)); }
  void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) override {
    record("willRotate " + Turn(o, duration));
  }
  void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) override {
    record("willAnimateRotation " + Turn(o, duration));
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation o) override {
    // The argument is the orientation left behind and the number after "in" the one held now, so
    // "didRotateFrom 1 in 3" shows that the change has already taken effect.
    record("didRotateFrom " + std::to_string(int(o)) + " in " + std::to_string(int(interfaceOrientation())));
  }
  bool shouldAutorotate() const override { return autorotate; }
  unsigned supportedInterfaceOrientations() const override {
    // Zero means no override: the base class then answers with its own mask.
    return supported ? supported : ViewController::supportedInterfaceOrientations();
  }

  static std::string Name(const ViewController* c) {
    // A dynamic_cast of a null pointer yields null, so a missing parent falls through both casts
    // to "null". A controller of another type gets the same text, so a new kind of container needs
    // its own case here to be told apart in the logs.
    if (auto* r = dynamic_cast<const Recorder*>(c)) return r->name_;
    if (dynamic_cast<const NavigationController*>(c)) return "nav";
    return "null";
  }

  bool autorotate = true;
  unsigned supported = 0;
  bool recordLayout = false;

 private:
  std::string Turn(InterfaceOrientation o, double duration) const {
    char text[64];
    // Writes target, duration and the orientation in force during the call: "3 0.4 in 1" is a turn
    // to 3 taking 0.4 seconds, heard while the interface is still in 1. The last number lets the
    // tests pin down at which callback the orientation switches.
    std::snprintf(text, sizeof text, "%d %.1f in %d", int(o), duration, int(interfaceOrientation()));
    return text;
  }
  void record(const std::string& what) { log_->push_back(name_ + " " + what); }
  std::string name_;
  Lines* log_;
};

// A scene whose window shows a recording root controller.
class ControllerScene {
 public:
  explicit ControllerScene(LaunchOptions options = {}, std::shared_ptr<ApplicationDelegate> delegate = nullptr)
      : scene(options, std::move(delegate)) {
    root = std::make_shared<Recorder>("root", &log);
    scene.window()->setRootViewController(root);
    // Lets the root's own appearance finish before the log is cleared, so a test starts from an
    // empty log with the root on screen.
    runUntilIdle();
    log.clear();
  }
  // Runs before the members go, so callbacks and completion blocks of unfinished animations still
  // find the log and the scene.
  ~ControllerScene() { sdk_test::finishAllAnimations(); }

  // Declared first and therefore destroyed last: the scene and the controllers it holds may still
  // write to the log while they are torn down.
  Lines log;
  sdk_test::TestScene scene;
  std::shared_ptr<Recorder> root;
};

LaunchOptions Tablet() {
  LaunchOptions o;
  // Default options give the phone the other rows expect, 320 by 568; this gives a portrait
  // tablet.
  o.idiom = UserInterfaceIdiom::Pad;
  o.screenSize = {768, 1024};
  return o;
}

// Each row splits the expected calls by time: the "Now" lists must be complete when the call
// returns, the "Later" lists once the clock has moved on. Even a presentation that is not animated
// delivers its did-calls and its completion later.
TEST(PresentationTest, PresentingAndDismissingCallInThePlatformsOrder) {
  struct Row {
    const char* name;
    bool tablet, animated;
    ModalPresentationStyle style;
    // The tablet's form sheet is centred: (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202. The
    // other rows fill the phone's screen.
    CGRect frame;  // the presented view's, in the window
    Lines presentNow, presentLater, dismissNow, dismissLater;
  } rows[] = {
      {"full screen, animated",
       false,
       true,
       ModalPresentationStyle::FullScreen,
       CGRectMake(0, 0, 320, 568),
       {"modal loadView", "modal viewDidLoad", "root viewWillDisappear animated", "modal viewWillAppear animated"},
       {"root viewDidDisappear", "modal viewDidAppear", "presented"},
       {"modal viewWillDisappear animated", "root viewWillAppear animated"},
       {"modal viewDidDisappear", "root viewDidAppear", "dismissed"}},
      {"full screen, at once",
       false,
       false,
       ModalPresentationStyle::FullScreen,
       CGRectMake(0, 0, 320, 568),
       {"modal loadView", "modal viewDidLoad", "root viewWillDisappear", "modal viewWillAppear"},
       {"root viewDidDisappear", "modal viewDidAppear", "presented"},
       {"modal viewWillDisappear", "root viewWillAppear"},
       {"modal viewDidDisappear", "root viewDidAppear", "dismissed"}},
      {"form sheet on a tablet: the root stays",
       true,
       true,
       ModalPresentationStyle::FormSheet,
       CGRectMake(114, 202, 540, 620),
       {"modal loadView", "modal viewDidLoad", "modal viewWillAppear animated"},
       {"modal viewDidAppear", "presented"},
       {"modal viewWillDisappear animated"},
       {"modal viewDidDisappear", "dismissed"}},
      {"over full screen: the root stays in view under it",
       false,
       true,
       ModalPresentationStyle::OverFullScreen,
       CGRectMake(0, 0, 320, 568),
       {"modal loadView", "modal viewDidLoad", "modal viewWillAppear animated"},
       {"modal viewDidAppear", "presented"},
       {"modal viewWillDisappear animated"},
       {"modal viewDidDisappear", "dismissed"}},
      {"form sheet on a phone: full screen",
       false,
       true,
       ModalPresentationStyle::FormSheet,
       CGRectMake(0, 0, 320, 568),
       {"modal loadView", "modal viewDidLoad", "root viewWillDisappear animated", "modal viewWillAppear animated"},
       {"root viewDidDisappear", "modal viewDidAppear", "presented"},
       {"modal viewWillDisappear animated", "root viewWillAppear animated"},
       {"modal viewDidDisappear", "root viewDidAppear", "dismissed"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new scene for each row, so no presentation or log line carries over to the next.
    ControllerScene s(r.tablet ? Tablet() : LaunchOptions{});
    auto modal = std::make_shared<Recorder>("modal", &s.log);
    modal->setModalPresentationStyle(r.style);
    // The completion writes to the same log as the callbacks, which proves that it runs after the
    // last did-call.
    s.root->presentViewController(modal, r.animated, [&] { s.log.push_back("presented"); });
    EXPECT_EQ(s.log, r.presentNow);
    EXPECT_EQ(s.root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), s.root.get());
    s.log.clear();
    if (r.animated) {
      // Together with the 0.1 below this brackets the animation: at 0.3 seconds no did-call may
      // have come, at 0.4 all must have.
      advance(0.3);
      EXPECT_TRUE(s.log.empty()) << "still coming up";
      // The presentation layer holds the value on screen in mid-animation. A larger y than the
      // final one means the view is still below its place, on its way up.
      EXPECT_GT(modal->view()->layer()->presentationLayer()->frame().origin.y, r.frame.origin.y);
    }
    advance(0.1);
    EXPECT_EQ(s.log, r.presentLater);
    EXPECT_EQ(modal->view()->frame(), r.frame);
    // The tablet flag stands for the form sheet, as that is the one tablet row; a full-screen row
    // on a tablet would need a finer condition.
    const bool rootStays = r.style == ModalPresentationStyle::OverFullScreen || r.tablet;
    EXPECT_EQ(s.root->view()->window() != nullptr, rootStays) << "a full-screen presentation covers the root";
    s.log.clear();

    // The presented controller is asked to dismiss itself. The completion logs a different text if
    // the root still names a presented controller, so the expected "dismissed" also proves that
    // the link is cut before the completion runs.
    modal->dismissViewControllerAnimated(r.animated, [&] {
      s.log.push_back(s.root->presentedViewController() ? "dismissed, still presented" : "dismissed");
    });
    EXPECT_EQ(s.log, r.dismissNow);
    EXPECT_EQ(s.root->presentedViewController(), modal) << "until the end";
    s.log.clear();
    advance(0.4);
    EXPECT_EQ(s.log, r.dismissLater);
    EXPECT_EQ(modal->view()->window(), nullptr);
    EXPECT_EQ(s.root->view()->window(), s.scene.window());
    // The one subview left is the root's view; whatever the presentation put into the window must
    // be gone.
    EXPECT_EQ(s.scene.window()->subviews().size(), 1u) << "nothing left over the root";
  }
}

TEST(PresentationTest, ANavigationControllerPushesAndPopsWhileItIsPresented) {
  ControllerScene s;
  auto first = std::make_shared<Recorder>("first", &s.log);
  auto nav = std::make_shared<NavigationController>(first);
  // Nothing animates for a controller in no window, so both move calls arrive during construction.
  // In the animated push below, didMoveTo waits for the end of the animation.
  EXPECT_THAT(s.log, ElementsAre("first willMoveTo nav", "first didMoveTo nav")) << "off screen: at once";
  EXPECT_EQ(first->navigationController(), nav.get());
  s.log.clear();

  s.root->presentViewController(nav, true, nullptr);
  // The navigation controller is no recorder, so what shows here is its passing the appearance
  // calls on to its top controller.
  EXPECT_THAT(s.log, ElementsAre("first loadView", "first viewDidLoad", "root viewWillDisappear animated",
                                 "first viewWillAppear animated"));
  s.log.clear();
  advance(0.4);
  EXPECT_THAT(s.log, ElementsAre("root viewDidDisappear", "first viewDidAppear"));
  s.log.clear();

  auto second = std::make_shared<Recorder>("second", &s.log);
  nav->pushViewController(second, true);
  // The new controller hears of its parent before its view is loaded, and the old one is told it
  // will go before the new one is told it will appear.
  EXPECT_THAT(s.log, ElementsAre("second willMoveTo nav", "second loadView", "second viewDidLoad",
                                 "first viewWillDisappear animated", "second viewWillAppear animated"));
  EXPECT_EQ(nav->topViewController(), second.get());
  s.log.clear();
  advance(0.4);
  EXPECT_THAT(s.log, ElementsAre("first viewDidDisappear", "second viewDidAppear", "second didMoveTo nav"));
  EXPECT_EQ(second->view()->frame(), nav->view()->bounds());
  // The covered controller stays on the stack, but its view leaves the hierarchy.
  EXPECT_EQ(first->view()->superview(), nullptr);
  s.log.clear();

  // A push while another one moves finishes that one first.
  auto third = std::make_shared<Recorder>("third", &s.log);
  nav->pushViewController(third, true);
  // Called with no time passed since the push, so the push is still moving. The log shows its
  // three closing calls, up to "third didMoveTo nav", before the first call of the pop, "third
  // willMoveTo null".
  std::shared_ptr<ViewController> popped = nav->popViewControllerAnimated(true);
  EXPECT_EQ(popped, third);
  EXPECT_THAT(s.log, ElementsAre("third willMoveTo nav", "third loadView", "third viewDidLoad",
                                 "second viewWillDisappear animated", "third viewWillAppear animated",
                                 "second viewDidDisappear", "third viewDidAppear", "third didMoveTo nav",
                                 "third willMoveTo null", "third viewWillDisappear animated",
                                 "second viewWillAppear animated"));
  s.log.clear();
  advance(0.4);
  EXPECT_THAT(s.log, ElementsAre("third viewDidDisappear", "second viewDidAppear", "third didMoveTo null"));
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  // The stack goes from two controllers to one, so the next pop meets the last one and returns
  // null without removing it.
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr) << "the root stays";
  runUntilIdle();
  s.log.clear();

  // A child dismisses the controller it is shown in.
  first->dismissViewControllerAnimated(true, [&] { s.log.push_back("dismissed"); });
  advance(0.4);
  // The completion belongs to the dismissal of the navigation controller, though the request was
  // made on its child; the root reappears as after any full-screen dismissal.
  EXPECT_THAT(s.log, ElementsAre("first viewWillDisappear animated", "root viewWillAppear animated",
                                 "first viewDidDisappear", "root viewDidAppear", "dismissed"));
}

TEST(PresentationTest, WhatCannotBePresentedOrPushedIsRefusedAndLogged) {
  ControllerScene s;
  std::vector<std::string> lines;
  // The sink refers to a local vector, so it has to be taken out again before the test returns.
  Log::setSink([&](const std::string& line) { lines.push_back(line); });
  auto a = std::make_shared<Recorder>("a", &s.log);
  auto b = std::make_shared<Recorder>("b", &s.log);
  // Occupies the root: the next presentation from it is refused because it already presents a
  // controller.
  s.root->presentViewController(a, false, nullptr);
  bool called = false;
  s.root->presentViewController(b, false, [&] { called = true; });
  auto offScreen = std::make_shared<Recorder>("off", &s.log);
  // The second kind of refusal: the presenter is in no window. With the one before it that makes
  // the two logged lines checked below, and neither completion may run.
  offScreen->presentViewController(b, false, [&] { called = true; });
  runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(s.root->presentedViewController(), a);
  EXPECT_EQ(b->presentingViewController(), nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("cannot be presented"));

  // The refusals left b without a presenter, so it can serve as a navigation root. Pushing it
  // again is refused because it is already on the stack, whose size stays 1.
  auto nav = std::make_shared<NavigationController>(b);
  nav->pushViewController(b, false);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_THAT(lines.back(), HasSubstr("cannot be pushed"));
  Log::setSink(nullptr);
  s.root->dismissViewControllerAnimated(false, nullptr);
}

// Writes down the turn it is told of, and asks for a turn from inside it.
class TurningDelegate : public ApplicationDelegate {
 public:
  explicit TurningDelegate(Lines* log) : log_(log) {}
  void applicationWillChangeStatusBarOrientationDuration(Application* app, InterfaceOrientation o,
                                                         double duration) override {
    char text[64];
    // Reads the status bar orientation during the call: the expected "in 1" shows that the
    // delegate is told before the interface changes.
    std::snprintf(text, sizeof text, "delegate willChange %d %.1f in %d", int(o), duration,
                  int(app->statusBarOrientation()));
    log_->push_back(text);
    // Asks for a turn while one is starting. The expected logs hold a single "delegate willChange"
    // line, so a nested turn that really began would show up as an extra one.
    ViewController::attemptRotationToDeviceOrientation();
  }

 private:
  Lines* log_;
};

// The empty lists are the turns that must not happen, where not even the delegate may be told. The
// layout line appears in the quarter turn, which swaps the root's width and height; the half turn
// leaves its size as it was.
TEST(RotationTest, TheInterfaceTurnsWithTheDeviceInThePlatformsOrder) {
  struct Row {
    const char* name;
    bool tablet;
    DeviceOrientation device;
    bool allow;
    Lines log;
    CGSize bounds;  // the root view's afterwards
  } rows[] = {
      {"a quarter turn",
       false,
       DeviceOrientation::LandscapeLeft,
       true,
       {"delegate willChange 3 0.4 in 1", "root willRotate 3 0.4 in 1", "child willRotate 3 0.4 in 1",
        "root viewWillLayoutSubviews", "root willAnimateRotation 3 0.4 in 3", "child willAnimateRotation 3 0.4 in 3",
        "root didRotateFrom 1 in 3", "child didRotateFrom 1 in 3"},
       {568, 320}},
      {"a half turn on a tablet",
       true,
       DeviceOrientation::PortraitUpsideDown,
       true,
       {"delegate willChange 2 0.8 in 1", "root willRotate 2 0.8 in 1", "child willRotate 2 0.8 in 1",
        "root willAnimateRotation 2 0.8 in 2", "child willAnimateRotation 2 0.8 in 2", "root didRotateFrom 1 in 2",
        "child didRotateFrom 1 in 2"},
       {768, 1024}},
      {"upside down is not for phones", false, DeviceOrientation::PortraitUpsideDown, true, {}, {320, 568}},
      {"the root holds the turn back", false, DeviceOrientation::LandscapeRight, false, {}, {320, 568}},
      {"flat on the table", false, DeviceOrientation::FaceUp, true, {}, {320, 568}},
      {"as it is", false, DeviceOrientation::Portrait, true, {}, {320, 568}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Declared before the scene so that it outlives the delegate and the controllers, which hold a
    // pointer to it.
    Lines log;
    ControllerScene s(r.tablet ? Tablet() : LaunchOptions{}, std::make_shared<TurningDelegate>(&log));
    // The scene's first root writes to the scene's own log, so its being replaced leaves no trace
    // in the one compared here.
    s.root = nullptr;
    auto root = std::make_shared<Recorder>("root", &log);
    auto child = std::make_shared<Recorder>("child", &log);
    // A container's sequence: add the child, then its view, then tell it that the move is done.
    // The child is there to show that each rotation call reaches the root first and then its
    // child.
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    child->didMoveToParentViewController(root.get());
    s.scene.window()->setRootViewController(root);
    runUntilIdle();
    log.clear();
    root->autorotate = r.allow;
    root->recordLayout = true;
    Device::setOrientation(r.device);
    // Stops 0.1 seconds short of the end: 0.3 of the phone's 0.4, 0.7 of the tablet's 0.8.
    advance(r.tablet ? 0.7 : 0.3);
    // The last two expected lines are the didRotateFrom calls of root and child, so the quarter
    // turn must show 8 - 2 = 6 lines by now. The empty lists are handled apart because the size is
    // unsigned and subtracting 2 from 0 would wrap.
    EXPECT_EQ(log.size(), r.log.empty() ? 0 : r.log.size() - 2) << "did-rotate waits for the animation";
    advance(0.2);
    EXPECT_EQ(log, r.log);
    // The bounds are in the view's own, turned coordinates and the frame in the window's, so a
    // quarter turn needs both checks.
    EXPECT_EQ(root->view()->bounds().size, r.bounds);
    EXPECT_EQ(root->view()->frame(), s.scene.window()->bounds());
  }
}

TEST(RotationTest, AHeldBackTurnHappensWhenAskedAgainAndThePresentedControllerDecides) {
  Lines log;
  ControllerScene s({}, std::make_shared<TurningDelegate>(&log));
  s.root = std::make_shared<Recorder>("root", &log);
  s.scene.window()->setRootViewController(s.root);
  runUntilIdle();
  log.clear();
  s.root->autorotate = false;
  // The device turns while the root refuses, so the interface stays in portrait. Setting the flag
  // back starts nothing by itself; the turn comes from the request that follows, which goes by the
  // orientation the device already has.
  Device::setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(s.scene.app()->statusBarOrientation(), InterfaceOrientation::Portrait);
  s.root->autorotate = true;
  ViewController::attemptRotationToDeviceOrientation();
  // Device and interface name the landscapes the other way round: a device turned to LandscapeLeft
  // shows the interface in LandscapeRight, the 3 of the logs.
  EXPECT_EQ(s.scene.app()->statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  // The turn animates: halfway, the root view is turned an eighth of a turn.
  advance(0.2);
  CGAffineTransform halfway =
      CATransform3DGetAffineTransform(s.root->view()->layer()->presentationLayer()->transform());
  // For a rotation a is the cosine and b the sine, so atan2 gives the angle. At 0.2 of 0.4 seconds
  // a quarter turn, pi / 2, has reached pi / 4.
  EXPECT_NEAR(std::atan2(halfway.b, halfway.a), M_PI / 4, 1e-6);
  advance(0.2);

  // A full-screen presented controller decides, and turns with the root.
  auto modal = std::make_shared<Recorder>("modal", &log);
  // The mask governs later turns: the presentation below still happens in landscape, at 568 by
  // 320.
  modal->supported = InterfaceOrientationMaskPortrait;
  s.root->presentViewController(modal, false, nullptr);
  runUntilIdle();
  EXPECT_EQ(modal->view()->bounds().size, CGSizeMake(568, 320)) << "presented in the present orientation";
  log.clear();
  Device::setOrientation(DeviceOrientation::LandscapeRight);
  // Checked without moving the clock, since the will-calls of an accepted turn come at once. The
  // root would allow this turn, so the empty log shows that the presented controller's mask is the
  // one consulted.
  EXPECT_TRUE(log.empty()) << "the presented controller supports portrait only";
  Device::setOrientation(DeviceOrientation::Portrait);
  advance(0.5);
  // At each stage the root hears the call before the controller it presents. No layout line
  // appears, as neither recorder has recordLayout set.
  EXPECT_THAT(log,
              ElementsAre("delegate willChange 1 0.4 in 3", "root willRotate 1 0.4 in 3", "modal willRotate 1 0.4 in 3",
                          "root willAnimateRotation 1 0.4 in 1", "modal willAnimateRotation 1 0.4 in 1",
                          "root didRotateFrom 3 in 1", "modal didRotateFrom 3 in 1"));
  EXPECT_EQ(modal->view()->frame(), CGRectMake(0, 0, 320, 568));
  EXPECT_EQ(modal->view()->bounds().size, CGSizeMake(320, 568));
}

}  // namespace
}  // namespace sdk
