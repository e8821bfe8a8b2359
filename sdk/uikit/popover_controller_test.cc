// Popovers: placement by the permitted arrow directions (and without an arrow) within the
// interface, the content in the box, dismissal by a touch outside through the delegate
// and by program, and presenting again to move.
#include "sdk/uikit/popover_controller.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

class Content : public ViewController {
 public:
  void viewDidAppear(bool) override { log.push_back("did appear"); }
  void viewDidDisappear(bool) override { log.push_back("did disappear"); }
  std::vector<std::string> log;
};

class Listener : public PopoverControllerDelegate {
 public:
  bool popoverControllerShouldDismissPopover(PopoverController*) override {
    log.push_back("should dismiss");
    return allow;
  }
  void popoverControllerDidDismissPopover(PopoverController* popover) override {
    log.push_back(popover->isPopoverVisible() ? "did dismiss (visible)" : "did dismiss");
  }
  bool allow = true;
  std::vector<std::string> log;
};

LaunchOptions Tablet() {
  LaunchOptions options;
  options.idiom = UserInterfaceIdiom::Pad;
  options.screenSize = {768, 1024};
  return options;
}

class PopoverControllerTest : public ::testing::Test {
 protected:
  PopoverControllerTest() : scene_(Tablet()) {
    anchor_ = std::make_shared<View>(CGRectMake(0, 0, 768, 1024));
    scene_.window()->addSubview(anchor_);
    popover_ = std::make_unique<PopoverController>(content_);
    popover_->setDelegate(listener_);
    popover_->setPopoverContentSize({300, 400});
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<View> anchor_;
  std::shared_ptr<Content> content_ = std::make_shared<Content>();
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  std::unique_ptr<PopoverController> popover_;
};

TEST_F(PopoverControllerTest, TheBoxGoesWhereTheArrowCanPointAndStaysInTheInterface) {
  struct Case {
    const char* name;
    CGRect from;
    unsigned permitted;
    unsigned direction;
    CGRect box;
  } cases[] = {
      // Room below a button at the top: the arrow points up, the box centred under it.
      {"below", CGRectMake(300, 30, 40, 40), PopoverArrowDirectionAny, PopoverArrowDirectionUp,
       CGRectMake(170, 83, 300, 400)},
      // Near the bottom only above fits.
      {"above", CGRectMake(300, 900, 40, 40), PopoverArrowDirectionAny, PopoverArrowDirectionDown,
       CGRectMake(170, 487, 300, 400)},
      // Only sideways permitted: to the right, centred on it vertically.
      {"right", CGRectMake(10, 500, 40, 40), PopoverArrowDirectionLeft | PopoverArrowDirectionRight,
       PopoverArrowDirectionLeft, CGRectMake(63, 320, 300, 400)},
      // Pushed in from the edge.
      {"edge", CGRectMake(740, 30, 20, 20), PopoverArrowDirectionUp, PopoverArrowDirectionUp,
       CGRectMake(458, 63, 300, 400)},
      // No arrow: over the middle of the rectangle.
      {"no arrow", CGRectMake(0, 0, 768, 1024), 0, 0, CGRectMake(234, 312, 300, 400)},
  };
  for (const Case& c : cases) {
    popover_->presentPopoverFromRect(c.from, anchor_.get(), c.permitted, false);
    EXPECT_TRUE(popover_->isPopoverVisible()) << c.name;
    EXPECT_EQ(popover_->popoverArrowDirection(), c.direction) << c.name;
    EXPECT_EQ(popover_->popoverFrame(), c.box) << c.name;
    popover_->dismissPopoverAnimated(false);
  }
  // A box too tall for the room is shortened to it.
  popover_->setPopoverContentSize({300, 2000});
  popover_->presentPopoverFromRect(CGRectMake(300, 30, 40, 40), anchor_.get(), PopoverArrowDirectionUp, false);
  EXPECT_EQ(popover_->popoverFrame(), CGRectMake(170, 83, 300, 1024 - 10 - 83));
}

TEST_F(PopoverControllerTest, TheContentFillsTheBoxAndHearsItAppearAndGo) {
  popover_->presentPopoverFromRect(CGRectMake(300, 30, 40, 40), anchor_.get(), PopoverArrowDirectionAny, true);
  ASSERT_TRUE(content_->isViewLoaded());
  View* view = content_->view().get();
  EXPECT_EQ(view->window(), popover_->window());
  EXPECT_EQ(view->convertRectToView(view->bounds(), nullptr), popover_->popoverFrame());
  EXPECT_GT(popover_->window()->windowLevel(), scene_.window()->windowLevel());
  sdk_test::finishAllAnimations();
  EXPECT_THAT(content_->log, ElementsAre("did appear"));

  // Presenting again moves the visible box.
  popover_->presentPopoverFromRect(CGRectMake(300, 900, 40, 40), anchor_.get(), PopoverArrowDirectionAny, false);
  EXPECT_EQ(popover_->popoverArrowDirection(), PopoverArrowDirectionDown);
  EXPECT_THAT(content_->log, ElementsAre("did appear"));

  popover_->dismissPopoverAnimated(true);
  EXPECT_FALSE(popover_->isPopoverVisible()) << "at once";
  EXPECT_EQ(popover_->popoverArrowDirection(), PopoverArrowDirectionUnknown);
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_THAT(content_->log, ElementsAre("did appear", "did disappear"));
  EXPECT_EQ(view->window(), nullptr);
  EXPECT_TRUE(listener_->log.empty()) << "a program's dismissal tells no delegate";
}

TEST_F(PopoverControllerTest, ATouchOutsideDismissesWhenTheDelegateAgrees) {
  popover_->presentPopoverFromRect(CGRectMake(300, 30, 40, 40), anchor_.get(), PopoverArrowDirectionAny, false);
  // Inside the box: nothing asked.
  sdk_test::tap({320, 200});
  EXPECT_TRUE(listener_->log.empty());
  listener_->allow = false;
  sdk_test::tap({700, 900});
  EXPECT_TRUE(popover_->isPopoverVisible());
  EXPECT_THAT(listener_->log, ElementsAre("should dismiss"));
  listener_->allow = true;
  sdk_test::tap({700, 900});
  EXPECT_FALSE(popover_->isPopoverVisible());
  EXPECT_THAT(listener_->log, ElementsAre("should dismiss", "should dismiss", "did dismiss"));
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  // The touch that dismissed it went nowhere else; the next reaches the window.
  EXPECT_EQ(scene_.window()->hitTest({700, 900}, nullptr), anchor_.get());
}

TEST_F(PopoverControllerTest, AViewOutsideAWindowIsRefused) {
  View loose(CGRectMake(0, 0, 100, 100));
  popover_->presentPopoverFromRect(CGRectMake(0, 0, 10, 10), &loose, PopoverArrowDirectionAny, false);
  EXPECT_FALSE(popover_->isPopoverVisible());
  EXPECT_FALSE(content_->isViewLoaded());
}

}  // namespace
}  // namespace sdk
