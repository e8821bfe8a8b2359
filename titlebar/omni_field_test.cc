// The address field: address and search state, the pieces of its edit animation, the
// icons and their private pictures, the padlock, the right button's hit slop and when
// it may become first responder.
#include "titlebar/addressfield/omni_field.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/time.h"
#include "services/url/url_zarvo.h"
#include "titlebar/testing/title_bar_scene.h"

namespace {

class OmniFieldTest : public testing::Test {
 protected:
  // The field needs a real bar and root above it, because whether it may begin editing depends on
  // the root's dragging state, which the last test changes.
  OmniFieldTest() {
    field_ = std::make_shared<OmniField>(sdk::CGRectMake(0, 20, 300, 28));
    // In a row of a bar made with the scene's root, as the address-field row holds it.
    rowInBar_ = titlebar_test::MakeRowInBar(scene_.rootShared(), sdk::CGRectMake(0, 0, 320, 60));
    rowInBar_.row->addSubview(field_);
    scene_.window()->addSubview(rowInBar_.bar);
  }
  // Some tests end while the field is still editing or animating, so the animations are finished
  // here, while the field, the bar and the scene still exist.
  ~OmniFieldTest() override { sdk_test::finishAllAnimations(); }

  // Declared first and therefore destroyed last, after the field and the bar that live in its
  // window.
  titlebar_test::TitleBarScene scene_;
  titlebar_test::RowInBar rowInBar_;
  std::shared_ptr<OmniField> field_;
};

TEST_F(OmniFieldTest, AQueryThatReadsAsAnAddressIsKeptAsThatAddress) {
  const struct {
    const char* typed;
    const char* url;  // "" none
    const char* query;
    const char* shown;
  } cases[] = {
      {"www.example.com/a?b", "http://www.example.com/a?b", "", "example.com"},
      {"two words", "", "two words", "two words"},
      {"tel:", "", "tel:", "tel:"},
      {"https://example.org/x", "https://example.org/x", "", "example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field_->setQuery(c.typed);
    EXPECT_EQ(field_->url().isNull() ? "" : field_->url().absoluteString(), c.url);
    EXPECT_EQ(field_->query(), c.query);
    EXPECT_EQ(field_->text(), c.shown) << "the short form while not editing";
  }
  field_->setUrl(sdk::URL::URLWithString("http://example.net/"));
  EXPECT_EQ(field_->query(), "");
  EXPECT_EQ(field_->text(), "example.net");
}

// While editing, a new address is stored but not shown. The text is read after editing has begun,
// since beginning may itself change what the field shows.
TEST_F(OmniFieldTest, SettingTheAddressWhileEditingLeavesTheText) {
  field_->setUrl(sdk::URL::URLWithString("http://example.com/"));
  ASSERT_TRUE(field_->becomeFirstResponder());
  const std::string shown = field_->text();
  field_->setUrl(sdk::URL::URLWithString("http://other.example/"));
  EXPECT_EQ(field_->url().absoluteString(), "http://other.example/");
  EXPECT_EQ(field_->text(), shown);
}

TEST_F(OmniFieldTest, TheAccessibilityValueFollowsTypingAndFallsBackToThePlaceholder) {
  field_->setUrl(sdk::URL::URLWithString("http://example.com/"));
  EXPECT_EQ(field_->accessibilityValue(), "example.com");
  ASSERT_TRUE(field_->becomeFirstResponder());
  // An empty field is read out as its placeholder, so the value never falls silent.
  field_->setText("");
  EXPECT_EQ(field_->accessibilityValue(), OmniField::placeholderText());
  for (const char* key : {"n", "e", "w", "s"}) field_->insertText(key);
  EXPECT_EQ(field_->accessibilityValue(), "news");
  field_->deleteBackward();
  EXPECT_EQ(field_->accessibilityValue(), "new");
}

TEST_F(OmniFieldTest, TheBeginAnimationsPieces) {
  const struct {
    const char* url;
    const char* query;
    const char* prefix;
    const char* text;
    const char* suffix;
  } cases[] = {
      {"http://example.com/x", "", "", "example.com", "/x"},  // full begins with the short form
      {"http://www.example.com/p", "", "www.", "example.com", "/p"},
      {"https://www.example.com/p", "", "https://www.", "example.com", "/p"},
      {"", "just words", "", "just words", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + c.query);
    // An empty address in the table means that the case sets a query instead.
    if (*c.url)
      field_->setUrl(sdk::URL::URLWithString(c.url));
    else
      field_->setQuery(c.query);
    auto animation = field_->addTextAnimationWithBackgroundColor(sdk::Color::redColor());
    EXPECT_EQ(animation->prefix(), c.prefix);
    EXPECT_EQ(animation->text(), c.text);
    EXPECT_EQ(animation->suffix(), c.suffix);
    EXPECT_TRUE(animation->stripColor());
    EXPECT_EQ(animation->superview(), field_.get());
    // The view has been added to the field, so it is taken out again before the next case adds its
    // own.
    animation->removeFromSuperview();
  }
}

// With neither address nor query the placeholder takes the text's place. It gets no strip behind
// it and keeps the placeholder colour of the current state, here the private one.
TEST_F(OmniFieldTest, NothingToShowAnimatesThePlaceholderWithoutHighlight) {
  field_->setQuery("");
  field_->setIncognito(true);
  auto animation = field_->addTextAnimationWithBackgroundColor(sdk::Color::redColor());
  EXPECT_EQ(animation->text(), OmniField::placeholderText());
  EXPECT_FALSE(animation->stripColor());
  EXPECT_TRUE(animation->textColor()->isEqual(*field_->placeholderColorForCurrentState()));
}

TEST_F(OmniFieldTest, IconsTheirPicturesAndThePadlock) {
  field_->setLeftIcon(OmniField::kLeftIconGlobe);
  field_->setRightIcon(OmniField::kRightIconStop);
  EXPECT_EQ(field_->leftImageName(), "skin/omnibar/globe");
  EXPECT_EQ(field_->rightImageName(), "skin/omnibar/stop");
  EXPECT_EQ(field_->leftView(), field_->leftButton());
  // Both buttons come to 25 points: 16 plus a margin of 9, which on the right button is the inset
  // at its right edge.
  EXPECT_EQ(field_->leftButton()->frame().size.width, 9 + 16);
  EXPECT_EQ(field_->rightButton()->frame().size.width, 16 + 9);
  EXPECT_EQ(field_->rightButton()->contentEdgeInsets().right, 9);

  // No icon is set again here; changing the private state must pick both pictures anew.
  field_->setIncognito(true);
  EXPECT_EQ(field_->leftImageName(), "skin/omnibar/globe-private") << "the private state alone re-chooses";
  EXPECT_EQ(field_->rightImageName(), "skin/omnibar/stop-private");
  EXPECT_TRUE(field_->leftButton()->imageForState(sdk::ControlStateNormal));

  field_->setSecurityState(1);
  EXPECT_EQ(field_->leftView(), field_->padlockView()) << "the padlock takes the left side";
  EXPECT_EQ(field_->padlockView()->securityState(), 1);
  // An unknown state counts as 0, so the padlock hides and the left side goes back to the button
  // with its icon.
  field_->setSecurityState(3);
  EXPECT_EQ(field_->securityState(), 0) << "3 is no padlock";
  EXPECT_TRUE(field_->padlockView()->isHidden());
  EXPECT_EQ(field_->leftView(), field_->leftButton());

  // Without an icon the side view is removed altogether, so no empty button is left there.
  field_->setLeftIcon(OmniField::kLeftIconNone);
  field_->setRightIcon(OmniField::kRightIconNone);
  EXPECT_FALSE(field_->leftView());
  EXPECT_FALSE(field_->rightView());
}

TEST_F(OmniFieldTest, TheRightButtonTakesTouchesJustOutsideIt) {
  field_->setRightIcon(OmniField::kRightIconReload);
  // The button's frame is only worth reading after a layout pass.
  field_->layoutIfNeeded();
  const sdk::CGRect frame = field_->rightButton()->frame();
  ASSERT_FALSE(field_->rightButton()->isHidden());
  // 8 points outside still hits the button and 12 no longer does, so the edge of the slop on this
  // side lies somewhere between the two.
  const sdk::CGPoint near = sdk::CGPointMake(frame.origin.x - 8, sdk::CGRectGetMidY(frame));
  EXPECT_EQ(field_->hitTest(near, nullptr), field_->rightButton().get());
  const sdk::CGPoint far = sdk::CGPointMake(frame.origin.x - 12, sdk::CGRectGetMidY(frame));
  EXPECT_NE(field_->hitTest(far, nullptr), field_->rightButton().get());
  int taps = 0;
  field_->addTarget(
      this, [&](sdk::Control*) { taps++; }, OmniField::kEventRightIconTapped);
  field_->onRightIconTapped();
  EXPECT_EQ(taps, 1);
}

// Each condition is tried alone, starting from a field that may begin editing.
TEST_F(OmniFieldTest, NoEditingWhileAnimatingOrWhileThePageIsDragged) {
  EXPECT_TRUE(field_->canBecomeFirstResponder());
  field_->setAnimating(true);
  EXPECT_FALSE(field_->canBecomeFirstResponder());
  field_->setAnimating(false);
  scene_.root().dragging = true;
  EXPECT_FALSE(field_->canBecomeFirstResponder());
  // Dragging is still set here, so it is the deceleration that lifts the block.
  scene_.root().decelerating = true;
  EXPECT_TRUE(field_->canBecomeFirstResponder()) << "a page still moving on its own does not stop it";
}

}  // namespace
