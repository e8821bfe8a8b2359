// The edit menu: items offered only when the responder chain can perform them, taps that
// reach the responder that can, the notifications around showing and hiding, and a
// field's own edit items.
#include "sdk/uikit/menu_controller.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/menus.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A responder that performs the actions it is given and writes what it performed.
class ActingView : public View {
 public:
  ActingView(const CGRect& frame, std::set<std::string> actions) : View(frame), actions_(std::move(actions)) {}
  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(const std::string& action, const void*) override { return actions_.count(action) > 0; }
  bool performAction(const std::string& action, const void* sender) override {
    if (!actions_.count(action)) return false;
    log.push_back(action + (sender == &MenuController::sharedMenuController() ? " from the menu" : ""));
    return true;
  }
  std::vector<std::string> log;

 private:
  std::set<std::string> actions_;
};

// A view that counts the touches that begin on it.
class TouchedView : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet&, Event*) override { touches++; }
  int touches = 0;
};

class MenuControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menu_.setMenuItems({{"Open", "performOpen:"}, {"Remove", "performRemove:"}, {"Nobody", "performNothing:"}});
    for (const char* name : {kMenuControllerWillShowMenuNotification, kMenuControllerDidShowMenuNotification,
                             kMenuControllerWillHideMenuNotification, kMenuControllerDidHideMenuNotification}) {
      NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& n) {
        EXPECT_EQ(n.object().objectIdentity(), &menu_);
        notes_.push_back(n.name().substr(std::string("UIMenuController").size()));
      });
    }
  }
  void TearDown() override {
    menu_.setMenuVisible(false);
    menu_.setMenuItems({});
    NotificationCenter::defaultCenter().removeObserver(this);
  }

  sdk_test::TestScene scene_;
  MenuController& menu_ = MenuController::sharedMenuController();
  std::vector<std::string> notes_;
};

TEST_F(MenuControllerTest, ItemsReachTheResponderChainFromTheFirstResponder) {
  // The page performs "performRemove:" and copies; the row inside it, the first
  // responder, opens.
  auto page =
      std::make_shared<ActingView>(CGRectMake(0, 0, 320, 568), std::set<std::string>{"performRemove:", "copy:"});
  auto row = std::make_shared<ActingView>(CGRectMake(0, 200, 320, 44), std::set<std::string>{"performOpen:"});
  scene_.window()->addSubview(page);
  page->addSubview(row);
  menu_.setTargetRectInView(row->bounds(), row.get());
  menu_.setMenuVisible(true);
  EXPECT_FALSE(menu_.isMenuVisible()) << "without a first responder nothing is offered";

  ASSERT_TRUE(row->becomeFirstResponder());
  menu_.setMenuVisible(true, true);
  ASSERT_TRUE(sdk_test::menu());
  EXPECT_THAT(sdk_test::menu().titles(), ElementsAre("Copy", "Open", "Remove"));
  CGRect frame = menu_.menuFrame();
  EXPECT_LT(CGRectGetMaxY(frame), 200) << "over the target";
  EXPECT_THAT(notes_, ElementsAre("WillShowMenuNotification"));
  sdk_test::advance(0.5);
  EXPECT_THAT(notes_, ElementsAre("WillShowMenuNotification", "DidShowMenuNotification"));

  notes_.clear();
  EXPECT_TRUE(sdk_test::menu().tapItem("Remove"));
  EXPECT_THAT(page->log, ElementsAre("performRemove: from the menu"));
  EXPECT_THAT(row->log, IsEmpty());
  EXPECT_FALSE(menu_.isMenuVisible());
  sdk_test::advance(0.5);
  EXPECT_THAT(notes_, ElementsAre("WillHideMenuNotification", "DidHideMenuNotification"));

  menu_.setMenuVisible(true);
  EXPECT_TRUE(sdk_test::menu().tapItem("Open"));
  EXPECT_THAT(row->log, ElementsAre("performOpen: from the menu"));

  // A touch away from the menu hides it, performing nothing.
  menu_.setMenuVisible(true);
  sdk_test::tap({10, 550});
  EXPECT_FALSE(menu_.isMenuVisible());
  EXPECT_EQ(row->log.size() + page->log.size(), 2u);

  // Near the top there is no room over the target: the menu goes under it.
  row->setFrame(CGRectMake(0, 10, 320, 44));
  menu_.setTargetRectInView(row->bounds(), row.get());
  menu_.setMenuVisible(true);
  EXPECT_GT(menu_.menuFrame().origin.y, 54);
}

TEST_F(MenuControllerTest, AFieldOffersItsEditItemsAndPerformsThem) {
  auto field = std::make_shared<TextField>(CGRectMake(20, 100, 280, 31));
  scene_.window()->addSubview(field);
  field->setText("hello there");
  ASSERT_TRUE(field->becomeFirstResponder());
  menu_.setMenuItems({});
  Pasteboard::general().setString("clip");
  menu_.setTargetRectInView(field->bounds(), field.get());
  menu_.setMenuVisible(true);
  EXPECT_THAT(sdk_test::menu().titles(), ElementsAre("Paste", "Select", "Select All"));
  ASSERT_TRUE(sdk_test::menu().tapItem("Select All"));
  EXPECT_EQ(field->selectedTextRange(), (TextRange{0, 11}));
  menu_.setMenuVisible(true);
  EXPECT_THAT(sdk_test::menu().titles(), ElementsAre("Cut", "Copy", "Paste", "Delete"));
  ASSERT_TRUE(sdk_test::menu().tapItem("Copy"));
  EXPECT_EQ(Pasteboard::general().string(), "hello there");
  // The field keeps the keyboard through the taps on the menu.
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(sdk_test::typeText("!"));
  EXPECT_EQ(field->text(), "!");
}

TEST_F(MenuControllerTest, ALongPressOnAFieldShowsTheMenuAtTheCaret) {
  auto field = std::make_shared<TextField>(CGRectMake(20, 300, 280, 31));
  scene_.window()->addSubview(field);
  field->setText("abc");
  Pasteboard::general().setString("clip");
  sdk_test::longPress({100, 315}, 0.6);
  EXPECT_TRUE(field->isFirstResponder());
  ASSERT_TRUE(sdk_test::menu());
  EXPECT_THAT(sdk_test::menu().titles(), ::testing::Contains("Paste"));
  EXPECT_LT(CGRectGetMaxY(menu_.menuFrame()), 300);
}

TEST_F(MenuControllerTest, AHiddenMenuTakesNoTouchWhileItGoes) {
  auto row = std::make_shared<ActingView>(CGRectMake(0, 200, 320, 44), std::set<std::string>{"performOpen:"});
  auto below = std::make_shared<TouchedView>(CGRectMake(0, 400, 320, 100));
  scene_.window()->addSubview(row);
  scene_.window()->addSubview(below);
  ASSERT_TRUE(row->becomeFirstResponder());
  menu_.setTargetRectInView(row->bounds(), row.get());
  int expected = 0;
  for (bool animated : {true, false}) {
    SCOPED_TRACE(animated);
    menu_.setMenuVisible(true);
    ASSERT_TRUE(menu_.isMenuVisible());
    menu_.setMenuVisible(false, animated);
    // Before the fade ends (or, unanimated, before the next turn removes the menu).
    sdk_test::tap({160, 450});
    EXPECT_EQ(below->touches, ++expected);
    sdk_test::advance(0.5);
  }
  // A visible menu still takes a touch around it, only to go away.
  menu_.setMenuVisible(true);
  sdk_test::tap({160, 450});
  EXPECT_FALSE(menu_.isMenuVisible());
  EXPECT_EQ(below->touches, expected);
}

}  // namespace
}  // namespace sdk
