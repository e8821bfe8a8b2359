// The keyboard: its frames per idiom and orientation, the order of its notifications,
// input and accessory views swapped by reloadInputViews, responders taking over from
// one another, and what is left when it goes down.
#include "sdk/uikit/keyboard.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

// Writes the keyboard notifications: name (without the platform's prefix), begin and end
// frames.
class NotificationLog {
 public:
  // Each name is observed with the log itself as observer, so one removeObserver(this) ends all
  // six. The callback writes into this object through the captured pointer, which ties the log to
  // its address while it is registered.
  NotificationLog() {
    for (const char* name :
         {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
          kKeyboardDidHideNotification, kKeyboardWillChangeFrameNotification, kKeyboardDidChangeFrameNotification}) {
      NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& n) {
        const Value::Dictionary& info = n.userInfo().dictionary();
        // Cuts the 10 letters in front and the 12 at the end: "UIKeyboardWillShowNotification" is
        // written as "WillShow".
        std::string name = n.name().substr(std::string("UIKeyboard").size());
        name = name.substr(0, name.size() - std::string("Notification").size());
        // An entry reads "WillShow {{...}} -> {{...}}". names() relies on the first space and the
        // frame test on "-> ", so this shape must stay in step with both.
        entries.push_back(name + " " + info.at(kKeyboardFrameBeginUserInfoKey).string() + " -> " +
                          info.at(kKeyboardFrameEndUserInfoKey).string());
        durations.push_back(info.at(kKeyboardAnimationDurationUserInfoKey).doubleValue());
      });
    }
  }
  // The callbacks hold a bare pointer to this log, so they have to be gone before its vectors are.
  ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(this); }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const std::string& e : entries) n.push_back(e.substr(0, e.find(' ')));
    return n;
  }
  std::vector<std::string> entries;
  std::vector<double> durations;
};

// A view that takes the keyboard with views of its own choosing.
class InputOwner : public View {
 public:
  using View::View;
  // Being willing to become first responder does not by itself bring the keyboard: with `input`
  // null this view takes the place and the keyboard stays away, which the last test uses.
  bool canBecomeFirstResponder() const override { return true; }
  // Answers whatever the member holds at the moment of asking, so a test can change it and then
  // see that nothing moves until reloadInputViews.
  std::shared_ptr<View> inputView() const override { return input; }
  std::shared_ptr<View> inputAccessoryView() const override { return accessory; }
  std::shared_ptr<View> input, accessory;
};

std::shared_ptr<TextField> AddField(View* window, CGFloat y) {
  auto field = std::make_shared<TextField>(CGRectMake(10, y, 200, 30));
  window->addSubview(field);
  return field;
}

// The frames are the interface's bottom strip seen on a portrait screen. A phone turned
// LandscapeLeft has a strip 162 high along the screen's right edge, so x is 320 - 162 = 158, while
// LandscapeRight puts it at x 0. The pad's rows work the same way: 1024 - 264 = 760 upright and
// 768 - 352 = 416 turned.
TEST(KeyboardTest, FramesFollowTheIdiomAndTheOrientation) {
  struct Row {
    UserInterfaceIdiom idiom;
    InterfaceOrientation orientation;
    const char* frame;  // in screen coordinates, the screen staying portrait
  } rows[] = {
      {UserInterfaceIdiom::Phone, InterfaceOrientation::Portrait, "{{0, 352}, {320, 216}}"},
      {UserInterfaceIdiom::Phone, InterfaceOrientation::PortraitUpsideDown, "{{0, 0}, {320, 216}}"},
      {UserInterfaceIdiom::Phone, InterfaceOrientation::LandscapeLeft, "{{158, 0}, {162, 568}}"},
      {UserInterfaceIdiom::Phone, InterfaceOrientation::LandscapeRight, "{{0, 0}, {162, 568}}"},
      {UserInterfaceIdiom::Pad, InterfaceOrientation::Portrait, "{{0, 760}, {768, 264}}"},
      {UserInterfaceIdiom::Pad, InterfaceOrientation::LandscapeLeft, "{{416, 0}, {352, 1024}}"},
  };
  for (const Row& row : rows) {
    LaunchOptions options;
    options.idiom = row.idiom;
    options.orientation = row.orientation;
    if (row.idiom == UserInterfaceIdiom::Pad) options.screenSize = {768, 1024};
    // A scene for each row, since the idiom and orientation are given when it is made. The field
    // and the log are declared after it and so go before it does.
    sdk_test::TestScene scene(options);
    SCOPED_TRACE(row.frame);
    auto field = AddField(scene.window(), 100);
    NotificationLog log;
    ASSERT_TRUE(field->becomeFirstResponder());
    // frame() tells the destination at once, before any of the animation has run.
    EXPECT_EQ(StringFromCGRect(Keyboard::shared().frame()), row.frame);
    sdk_test::finishAllAnimations();
    // The last entry after the move has ended; the 3 skips "-> ", leaving the end frame alone.
    EXPECT_EQ(log.entries.back().substr(log.entries.back().find("-> ") + 3), row.frame);
    field->resignFirstResponder();
    sdk_test::finishAllAnimations();
  }
}

TEST(KeyboardTest, ShowingAndHidingAreToldInOrderAroundTheMove) {
  sdk_test::TestScene scene;
  auto field = AddField(scene.window(), 100);
  NotificationLog log;
  ASSERT_TRUE(field->becomeFirstResponder());
  // The hidden keyboard starts at y 568, just below a screen 568 high, and ends at 568 - 216 =
  // 352. Both will- notifications are there as soon as becomeFirstResponder returns.
  EXPECT_THAT(log.entries, ElementsAre("WillChangeFrame {{0, 568}, {320, 216}} -> {{0, 352}, {320, 216}}",
                                       "WillShow {{0, 568}, {320, 216}} -> {{0, 352}, {320, 216}}"));
  EXPECT_TRUE(Keyboard::shared().isVisible());
  // 0.125 s of a 0.25 s move; the next step brings the time to 0.375 s, past its end.
  sdk_test::advance(kKeyboardAnimationDuration / 2);
  EXPECT_EQ(log.entries.size(), 2u) << "the did- notifications wait for the move to end";
  sdk_test::advance(kKeyboardAnimationDuration);
  EXPECT_THAT(log.names(), ElementsAre("WillChangeFrame", "WillShow", "DidChangeFrame", "DidShow"));
  EXPECT_EQ(log.durations.front(), kKeyboardAnimationDuration);

  // Another field taking over keeps the keyboard up: nothing moves, nothing is told.
  auto other = AddField(scene.window(), 200);
  log.entries.clear();
  ASSERT_TRUE(other->becomeFirstResponder());
  EXPECT_EQ(Keyboard::shared().responder(), other.get());
  // Far longer than a move takes, so that a late did- notification would show up too.
  sdk_test::advance(1);
  EXPECT_TRUE(log.entries.empty());

  other->resignFirstResponder();
  // Visibility and responder change when the keyboard starts down, before the move has run; the
  // window is looked at only after it has ended.
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_EQ(Keyboard::shared().responder(), nullptr);
  sdk_test::advance(1);
  EXPECT_THAT(log.entries, ElementsAre("WillChangeFrame {{0, 352}, {320, 216}} -> {{0, 568}, {320, 216}}",
                                       "WillHide {{0, 352}, {320, 216}} -> {{0, 568}, {320, 216}}",
                                       "DidChangeFrame {{0, 352}, {320, 216}} -> {{0, 568}, {320, 216}}",
                                       "DidHide {{0, 352}, {320, 216}} -> {{0, 568}, {320, 216}}"));
  EXPECT_EQ(Keyboard::shared().window(), nullptr);
  for (Window* w : scene.app()->windows()) EXPECT_EQ(w, scene.window()) << "the keyboard's window went";
}

TEST(KeyboardTest, InputAndAccessoryViewsAreShownAndSwappedByReload) {
  sdk_test::TestScene scene;
  auto owner = std::make_shared<InputOwner>(CGRectMake(0, 0, 10, 10));
  scene.window()->addSubview(owner);
  // Made 100 wide on purpose: the keyboard keeps the view's height of 180 but stretches it to the
  // interface's 320.
  auto picker = std::make_shared<View>(CGRectMake(0, 0, 100, 180));
  auto bar = std::make_shared<View>(CGRectMake(0, 0, 320, 44));
  // A bar made as wide as the screen that follows its container's width.
  bar->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  owner->input = picker;
  owner->accessory = bar;
  ASSERT_TRUE(owner->becomeFirstResponder());
  sdk_test::finishAllAnimations();
  Keyboard& keyboard = Keyboard::shared();
  EXPECT_EQ(keyboard.shownInputView(), picker.get());
  EXPECT_EQ(keyboard.shownAccessoryView(), bar.get());
  // The top edge is 568 - 224 = 344.
  EXPECT_EQ(StringFromCGRect(keyboard.frame()), "{{0, 344}, {320, 224}}") << "180 + 44 high";
  EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 320, 44)) << "as wide as the interface";
  // The input view starts where the bar ends, at y 44 within their container.
  EXPECT_EQ(picker->frame(), CGRectMake(0, 44, 320, 180));

  // An empty input view leaves only the accessory; reloading shows it.
  NotificationLog log;
  // A view made without a frame has no height, so only the bar's 44 remain and the top edge is 568
  // - 44 = 524.
  owner->input = std::make_shared<View>();
  EXPECT_EQ(keyboard.shownInputView(), picker.get()) << "nothing changes before the reload";
  owner->reloadInputViews();
  EXPECT_EQ(picker->superview(), nullptr) << "the old input view is given back";
  EXPECT_EQ(StringFromCGRect(keyboard.frame()), "{{0, 524}, {320, 44}}");
  // The log was made after the first move had ended, so it holds just this reload's notifications;
  // the did- ones are absent because no time has passed.
  EXPECT_THAT(log.names(), ElementsAre("WillChangeFrame", "WillShow"));
  // Back to the keyboard itself.
  owner->input = nullptr;
  owner->accessory = nullptr;
  // This reload comes while the move of the one before is still under way; the frame must already
  // be the new destination.
  owner->reloadInputViews();
  EXPECT_STREQ(keyboard.shownInputView()->className(), "UIKeyboard");
  EXPECT_EQ(keyboard.shownAccessoryView(), nullptr);
  EXPECT_EQ(StringFromCGRect(keyboard.frame()), "{{0, 352}, {320, 216}}");
  EXPECT_EQ(bar->superview(), nullptr);
  sdk_test::finishAllAnimations();
  EXPECT_THAT(sdk_test::findAll<View>(keyboard.window()), ::testing::Contains(keyboard.shownInputView()));
}

TEST(KeyboardTest, TouchesOutsideTheKeyboardReachTheWindowsBelow) {
  sdk_test::TestScene scene;
  auto field = AddField(scene.window(), 100);
  ASSERT_TRUE(field->becomeFirstResponder());
  sdk_test::finishAllAnimations();
  // The point lies in the field's frame, x 10 to 210 and y 100 to 130, though the keyboard's
  // window stands above the field's. The second point, at y 500, is inside the strip from 352 to
  // 568.
  EXPECT_EQ(sdk_test::viewAt({20, 110}), field.get());
  EXPECT_STREQ(sdk_test::viewAt({160, 500})->className(), "UIKeyboard");
}

TEST(KeyboardTest, ATurnOfTheInterfaceMovesTheKeyboard) {
  sdk_test::TestScene scene;
  auto root = std::make_shared<ViewController>();
  scene.window()->setRootViewController(root);
  auto field = AddField(root->view().get(), 100);
  ASSERT_TRUE(field->becomeFirstResponder());
  sdk_test::finishAllAnimations();
  NotificationLog log;
  // Sets the device's orientation first; the application is then asked to turn the interface to
  // match it.
  Device::setOrientation(DeviceOrientation::LandscapeLeft);
  scene.app()->attemptRotationToDeviceOrientation();
  // The device turned left: the interface turns right.
  EXPECT_EQ(StringFromCGRect(Keyboard::shared().frame()), "{{0, 0}, {162, 568}}");
  sdk_test::finishAllAnimations();
  // A turn while the keyboard is up is told as showing, with no hide in between.
  EXPECT_THAT(log.names(), ElementsAre("WillChangeFrame", "WillShow", "DidChangeFrame", "DidShow"));
  EXPECT_EQ(log.durations.front(), 0.4) << "the turn's duration";
}

TEST(KeyboardTest, AResponderWithoutKeysTakingThePlaceBringsTheKeyboardDown) {
  sdk_test::TestScene scene;
  auto field = AddField(scene.window(), 100);
  ASSERT_TRUE(field->becomeFirstResponder());
  // With neither input nor accessory set, and taking no keys, this view gives the keyboard nothing
  // to show.
  auto plain = std::make_shared<InputOwner>(CGRectMake(0, 0, 10, 10));
  scene.window()->addSubview(plain);
  // Takes the place straight from the field, without the field being resigned first.
  ASSERT_TRUE(plain->becomeFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
  // A first responder going away takes the keyboard with it.
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(Keyboard::shared().isVisible());
  // The test still holds the field, so it is leaving the window, not destruction, that takes the
  // keyboard down here.
  field->removeFromSuperview();
  EXPECT_FALSE(Keyboard::shared().isVisible());
  // Shows that the keyboard can come up again for a new field after its responder was removed.
  ASSERT_TRUE(AddField(scene.window(), 200)->becomeFirstResponder());
  EXPECT_TRUE(Keyboard::shared().isVisible());
}

}  // namespace
}  // namespace sdk
