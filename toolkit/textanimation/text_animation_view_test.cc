// The text animation's start and end placements on phone and tablet, its fades, its strip
// and its cancel.
#include "toolkit/textanimation/text_animation_view.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace zarvo {
namespace {

sdk::LaunchOptions Tablet() {
  sdk::LaunchOptions options;
  options.idiom = sdk::UserInterfaceIdiom::Pad;
  options.screenSize = sdk::CGSizeMake(768, 1024);
  return options;
}

std::shared_ptr<TextAnimationView> MakeView(sdk::View* parent, const char* prefix, const char* suffix) {
  auto view = std::make_shared<TextAnimationView>(sdk::CGRectMake(0, 0, 300, 28));
  view->setFont(sdk::Font::systemFontOfSize(16));
  view->setTextColor(sdk::Color::blackColor());
  view->setPrefix(prefix);
  view->setText("example.com");
  view->setSuffix(suffix);
  parent->addSubview(view);
  return view;
}

TEST(TextAnimationViewTest, FadingInFromTheCentreEndsWithThePrefixAtTheLeftEdge) {
  sdk_test::TestScene scene;
  auto view = MakeView(scene.window(), "http://www.", "/a/b");
  view->setAlignment(1);
  view->setStripColor(sdk::Color::redColor());
  view->setup();
  const double textWidth = view->widthOfText("example.com");
  const double prefixWidth = view->widthOfText("http://www.");
  ASSERT_GT(prefixWidth, 0);
  // The text starts centred; the hidden prefix lies just left of it.
  EXPECT_NEAR(view->textLabel()->frame().origin.x, (300 - textWidth) * 0.5, 0.5);
  EXPECT_NEAR(view->prefixLabel()->frame().origin.x, (300 - textWidth) * 0.5 - prefixWidth, 0.5);
  EXPECT_EQ(view->prefixLabel()->alpha(), 0);
  EXPECT_EQ(view->suffixLabel()->alpha(), 0);
  EXPECT_EQ(view->textLabel()->alpha(), 1);
  ASSERT_TRUE(view->strip());
  EXPECT_EQ(view->strip()->alpha(), 0);
  EXPECT_NEAR(view->strip()->frame().size.width, view->widthOfText(view->combinedText()), 1);
  EXPECT_EQ(view->alpha(), 1) << "the view's own opacity is untouched";
  EXPECT_FALSE(view->backgroundColor()) << "the view's own background is untouched";

  bool completed = false;
  view->animateWithDuration(0.3, [&] { completed = true; });
  auto prefix = view->prefixLabel();
  auto text = view->textLabel();
  auto suffix = view->suffixLabel();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(prefix->frame().origin.x, 0);
  EXPECT_NEAR(text->frame().origin.x, prefix->frame().size.width, 0.01);
  // The phone's suffix sits a point before the text's end when there is a prefix.
  EXPECT_NEAR(suffix->frame().origin.x, prefix->frame().size.width + text->frame().size.width - 1.0, 0.01);
  EXPECT_EQ(prefix->alpha(), 1);
  EXPECT_EQ(suffix->alpha(), 1);
  EXPECT_TRUE(completed);
  EXPECT_FALSE(text->superview()) << "the pieces leave when the animation ends";
  EXPECT_EQ(view->superview(), scene.window()) << "removing the view is the caller's step";
}

TEST(TextAnimationViewTest, EndPlacements) {
  const struct {
    bool tablet;
    const char* prefix;
    double alpha;
    int targetAlignment;
    // Expected end x of the text relative to (prefix end x), and of the suffix relative
    // to the text's end.
    double textShift;
    double suffixShift;
    bool textAtLeftEdge;
  } cases[] = {
      {false, "www.", 1.0, 0, 0, -1.0, true},    // prefix slides out, text ends at 0
      {true, "www.", 1.0, 0, -1.0, -2.0, true},  // a point further left on the tablet
      {false, "", 1.0, 0, 0, -0.5, true},        // no prefix: the suffix 0.5 before the end
      {true, "", 1.0, 0, -1.0, -1.5, true},     {false, "www.", 0.0, 1, 0, -1.0, false},  // centred at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tablet " << c.tablet << " prefix '" << c.prefix << "' alignment "
                                    << c.targetAlignment);
    sdk_test::TestScene scene(c.tablet ? Tablet() : sdk::LaunchOptions{});
    auto view = MakeView(scene.window(), c.prefix, "/path");
    view->setPiecesAlpha(c.alpha);
    view->setTargetAlpha(1.0 - c.alpha);
    view->setTargetAlignment(c.targetAlignment);
    view->setup();
    auto prefix = view->prefixLabel();
    auto text = view->textLabel();
    auto suffix = view->suffixLabel();
    view->animateWithDuration(0.3, nullptr);
    sdk_test::finishAllAnimations();
    const double textWidth = view->widthOfText("example.com");
    if (c.textAtLeftEdge) {
      // The labels are sized to whole pixels, the placement by the measured width.
      EXPECT_NEAR(text->frame().origin.x, c.textShift, 0.5);
    } else {
      EXPECT_NEAR(text->frame().origin.x, (300 - textWidth) * 0.5, 0.5);
    }
    EXPECT_NEAR(suffix->frame().origin.x,
                text->frame().origin.x - c.textShift + text->frame().size.width + c.suffixShift, 0.01);
    EXPECT_EQ(prefix->alpha(), 1.0 - c.alpha);
    EXPECT_FALSE(view->strip()) << "no strip without its colour";
  }
}

TEST(TextAnimationViewTest, CancelRemovesEverythingAndDropsTheCompletion) {
  sdk_test::TestScene scene;
  auto view = MakeView(scene.window(), "www.", "");
  view->setStripColor(sdk::Color::blueColor());
  view->setup();
  bool completed = false;
  view->animateWithDuration(0.3, [&] { completed = true; });
  auto strip = view->strip();
  view->cancel();
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(completed);
  EXPECT_FALSE(view->superview());
  EXPECT_FALSE(strip->superview());
  EXPECT_TRUE(view->subviews().empty());
}

}  // namespace
}  // namespace zarvo
