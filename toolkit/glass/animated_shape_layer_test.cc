// A view backed by an animated shape layer morphs its outline with the view animation its
// path is set in, and jumps with path animation off.
#include "toolkit/glass/animated_shape_layer.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace zarvo {
namespace {

class BubbleView : public sdk::View {
 public:
  explicit BubbleView(const sdk::CGRect& frame) : sdk::View(frame, AnimatedShapeLayer::layer()) {}
  AnimatedShapeLayer& shape() const { return static_cast<AnimatedShapeLayer&>(*layer()); }
};

std::shared_ptr<const sdk::CGPath> Bar(sdk::CGFloat width) {
  return std::make_shared<const sdk::CGPath>(sdk::CGPath::pathWithRect(sdk::CGRectMake(0, 0, width, 40)));
}

TEST(AnimatedShapeLayerTest, APathSetInAViewAnimationMorphsWithItUnlessTurnedOff) {
  sdk_test::TestScene scene;
  for (bool animate : {true, false}) {
    SCOPED_TRACE(animate);
    auto bubble = std::make_shared<BubbleView>(sdk::CGRectMake(0, 100, 100, 40));
    scene.window()->addSubview(bubble);
    EXPECT_TRUE(bubble->shape().animatePathChanges()) << "on by default";
    bubble->shape().setAnimatePathChanges(animate);
    sdk::View::performWithoutAnimation([&] { bubble->shape().setPath(Bar(20)); });
    sdk_test::runUntilIdle();
    sdk::View::animateWithDuration(0.3, [&] { bubble->shape().setPath(Bar(80)); });
    auto running = bubble->layer()->animationForKey("path");
    ASSERT_EQ(running != nullptr, animate);
    if (running) {
      EXPECT_EQ(running->duration(), 0.3);
      ASSERT_TRUE(running->timingFunction()) << "the block's curve";
    }
    sdk_test::advance(0.15);
    auto image = sdk_test::renderImage(bubble.get());
    // Half way along ease in and out: 50 points wide; the model is 80 wide at once.
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 45, 20), 0xFF000000u);
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 55, 20), animate ? 0u : 0xFF000000u);
    sdk_test::advance(0.2);
    EXPECT_EQ(sdk_test::pixelAt(sdk_test::renderImage(bubble.get()).get(), 75, 20), 0xFF000000u);
    bubble->removeFromSuperview();
  }
}

// Other keys keep the shape layer's own behaviour: a view animation leaves them alone.
TEST(AnimatedShapeLayerTest, OtherKeysAreNotAnimatedByTheLayer) {
  sdk_test::TestScene scene;
  auto bubble = std::make_shared<BubbleView>(sdk::CGRectMake(0, 100, 100, 40));
  scene.window()->addSubview(bubble);
  sdk_test::runUntilIdle();
  sdk::View::animateWithDuration(0.3, [&] { bubble->shape().setStrokeEnd(0.5); });
  EXPECT_TRUE(bubble->layer()->animationKeys().empty());
}

}  // namespace
}  // namespace zarvo
