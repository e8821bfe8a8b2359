/*
 * Checks the view helpers against views built on the spot, comparing whole frames, recorded setter
 * calls, animated opacity and single pixels of captured images. Tests that depend on the screen,
 * on time or on drawing first set up a TestScene, because the helpers read the main screen's scale
 * when called. Fades are stepped with sdk_test::advance, so the expected state follows from the
 * seconds advanced since the fade began. Captures run at scale 2, so a point at x lies at pixel
 * 2x. Small view subclasses stand in for real ones to record calls, answer a class name, lay out a
 * child or redirect a capture.
 */
#include "toolkit/categories/view_zarvo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_image.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/window.h"

namespace zarvo {
namespace {

using sdk::CGPointMake;
using sdk::CGRectMake;
using sdk::CGSizeMake;
using sdk::Color;
using sdk::View;

// The scale has to be in the options when the scene is built, so each test that needs a certain
// scale passes this to the TestScene constructor.
sdk::LaunchOptions AtScale(double scale) {
  sdk::LaunchOptions options;
  options.screenScale = scale;
  return options;
}

// Counts the geometry setters it hears.
class SpyView : public View {
 public:
  using View::View;
  // Each override records its name and then forwards to View, so the geometry still changes and
  // the resulting frame can be checked along with the calls.
  void setFrame(const CGRect& frame) override {
    calls.push_back("setFrame");
    View::setFrame(frame);
  }
  void setBounds(const CGRect& bounds) override {
    calls.push_back("setBounds");
    View::setBounds(bounds);
  }
  void setCenter(CGPoint center) override {
    calls.push_back("setCenter");
    View::setCenter(center);
  }
  // Setter names in the order heard. Tests clear it just before the call under test, so that it
  // holds that call's writes and nothing earlier.
  std::vector<std::string> calls;
};

// Runs each setter on a view of its own and checks both which platform setter was called, and how
// often, and where the frame ends up. Centre and bounds cases follow from the centre (25, 40):
// width 50 gives x 25 - 25 = 0, and height 20 gives y 40 - 10 = 30.
TEST(ViewZarvoTest, EachSetterWritesOneWholeValueOnce) {
  struct Case {
    const char* name;
    std::function<void(View&)> set;
    const char* call;
    CGRect frame;  // after the call; the view starts at (10, 20, 30, 40)
  };
  const Case cases[] = {
      {"setFrameX", [](View& v) { setFrameX(v, 1); }, "setFrame", CGRectMake(1, 20, 30, 40)},
      {"setFrameY", [](View& v) { setFrameY(v, 2); }, "setFrame", CGRectMake(10, 2, 30, 40)},
      {"setFrameWidth", [](View& v) { setFrameWidth(v, 50); }, "setFrame", CGRectMake(10, 20, 50, 40)},
      {"setFrameHeight", [](View& v) { setFrameHeight(v, 60); }, "setFrame", CGRectMake(10, 20, 30, 60)},
      {"setFrameOrigin",
       [](View& v) {
         setFrameOrigin(v, {3, 4});
       },
       "setFrame", CGRectMake(3, 4, 30, 40)},
      {"setFrameSize",
       [](View& v) {
         setFrameSize(v, {5, 6});
       },
       "setFrame", CGRectMake(10, 20, 5, 6)},
      // The centre is (25, 40).
      {"setCenterX", [](View& v) { setCenterX(v, 35); }, "setCenter", CGRectMake(20, 20, 30, 40)},
      {"setCenterY", [](View& v) { setCenterY(v, 50); }, "setCenter", CGRectMake(10, 30, 30, 40)},
      // A bounds size change keeps the centre; an origin change moves nothing.
      {"setBoundsWidth", [](View& v) { setBoundsWidth(v, 50); }, "setBounds", CGRectMake(0, 20, 50, 40)},
      {"setBoundsHeight", [](View& v) { setBoundsHeight(v, 20); }, "setBounds", CGRectMake(10, 30, 30, 20)},
      {"setBoundsSize",
       [](View& v) {
         // Around the centre (25, 40) a 10 by 10 size puts the frame's origin at (25 - 5, 40 - 5)
         // = (20, 35).
         setBoundsSize(v, {10, 10});
       },
       "setBounds", CGRectMake(20, 35, 10, 10)},
      {"setBoundsX", [](View& v) { setBoundsX(v, 7); }, "setBounds", CGRectMake(10, 20, 30, 40)},
      {"setBoundsY", [](View& v) { setBoundsY(v, 8); }, "setBounds", CGRectMake(10, 20, 30, 40)},
      {"setBoundsOrigin",
       [](View& v) {
         // A bounds origin shifts only the view's own coordinate system, so the frame stays as it
         // was.
         setBoundsOrigin(v, {7, 8});
       },
       "setBounds", CGRectMake(10, 20, 30, 40)},
  };
  for (const Case& c : cases) {
    // A new view for each case keeps one setter's change out of the next case's expected frame.
    auto view = std::make_shared<SpyView>(CGRectMake(10, 20, 30, 40));
    view->calls.clear();
    c.set(*view);
    // The whole list is compared, so a second write fails as surely as a write through the wrong
    // setter.
    EXPECT_EQ(view->calls, std::vector<std::string>{c.call}) << c.name;
    EXPECT_EQ(view->frame(), c.frame) << c.name;
  }
  // The frame cannot show a bounds origin, so it is read back here through the getters, together
  // with the centre and size that must not have moved.
  auto view = std::make_shared<SpyView>(CGRectMake(10, 20, 30, 40));
  setBoundsOrigin(*view, {7, 8});
  EXPECT_EQ(boundsOrigin(*view), CGPointMake(7, 8));
  EXPECT_EQ(centerX(*view), 25);
  EXPECT_EQ(centerY(*view), 40);
  EXPECT_EQ(frameSize(*view), CGSizeMake(30, 40));
}

TEST(ViewZarvoTest, BoundsCenterLeavesTheScrollOffsetOut) {
  auto scroll = std::make_shared<sdk::ScrollView>(CGRectMake(0, 0, 320, 480));
  scroll->setContentSize({320, 2000});
  // Scrolling moves the bounds origin to y 100. The centre must still be 480 / 2 = 240, where
  // adding the origin would give 340.
  scroll->setContentOffset({0, 100});
  EXPECT_EQ(boundsY(*scroll), 100);
  EXPECT_EQ(boundsCenter(*scroll), CGPointMake(160, 240));
}

// Origins round to the nearest pixel and sizes round up, both in pixels and then back to points.
// At scale 2, 0.3 is 0.6 pixels, which becomes 1 pixel or 0.5 points, while 10.2 is 20.4 pixels,
// which becomes 21 pixels or 10.5 points.
TEST(ViewZarvoTest, AlignsToThePixelsOfTheScreen) {
  struct Case {
    double scale;
    CGRect rect;
    CGRect aligned;
  };
  const Case cases[] = {
      {2, CGRectMake(0.3, 0.3, 10.2, 10.2), CGRectMake(0.5, 0.5, 10.5, 10.5)},
      {1, CGRectMake(0.3, 0.3, 10.2, 10.2), CGRectMake(0, 0, 11, 11)},
      // Halves go away from zero; sizes never shrink.
      {1, CGRectMake(0.5, -0.5, 3.0, 0.01), CGRectMake(1, -1, 3, 1)},
      {2, CGRectMake(0.25, -0.25, 0.5, 0.51), CGRectMake(0.5, -0.5, 0.5, 1)},
      {3, CGRectMake(1.0 / 3 + 0.1, 0, 1, 1), CGRectMake(1.0 / 3, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    // The scene must exist before the helpers run, since they take the scale from the main screen
    // at each call. It lives for one pass of the loop, so each case gets its own scale.
    sdk_test::TestScene scene(AtScale(c.scale));
    CGRect aligned = alignRectToPixels(c.rect);
    // A tolerance is needed because values such as 1/3 have no exact binary form.
    EXPECT_NEAR(aligned.origin.x, c.aligned.origin.x, 1e-9) << c.scale;
    EXPECT_NEAR(aligned.origin.y, c.aligned.origin.y, 1e-9) << c.scale;
    EXPECT_NEAR(aligned.size.width, c.aligned.size.width, 1e-9) << c.scale;
    EXPECT_NEAR(aligned.size.height, c.aligned.size.height, 1e-9) << c.scale;
    // The single-value overload must agree with the rectangle's origin, not with its size, which
    // rounds differently.
    EXPECT_NEAR(alignToPixels(c.rect.origin.x), c.aligned.origin.x, 1e-9) << c.scale;
  }
  sdk_test::TestScene scene(AtScale(2));
  auto view = std::make_shared<SpyView>(CGRectMake(0.3, 0.3, 10.2, 10.2));
  view->calls.clear();
  alignToPixels(*view);
  EXPECT_EQ(view->frame(), CGRectMake(0.5, 0.5, 10.5, 10.5));
  EXPECT_EQ(view->calls, std::vector<std::string>{"setFrame"});
}

// The window starts at (10, 20) on the screen and the view at (5, 5) inside it, so the view's own
// origin is screen point (15, 25). Screen point (20, 30) is therefore (5, 5) in the view.
TEST(ViewZarvoTest, ConvertsFromScreenCoordinates) {
  sdk_test::TestScene scene;
  auto window = std::make_shared<sdk::Window>(CGRectMake(10, 20, 200, 200));
  auto view = std::make_shared<View>(CGRectMake(5, 5, 50, 50));
  window->addSubview(view);
  EXPECT_EQ(convertScreenRect(*view, CGRectMake(15, 25, 10, 10)), CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(convertScreenPoint(*view, CGPointMake(20, 30)), CGPointMake(5, 5));

  // Outside a window the zero rectangle is converted, from the root of the view's tree.
  auto root = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  auto child = std::make_shared<View>(CGRectMake(5, 7, 10, 10));
  root->addSubview(child);
  // The rectangle passed in has no effect here: the zero rectangle, seen from a child at (5, 7),
  // is at (-5, -7) and has no size.
  EXPECT_EQ(convertScreenRect(*child, CGRectMake(15, 25, 10, 10)), CGRectMake(-5, -7, 0, 0));
  EXPECT_EQ(convertScreenPoint(*child, CGPointMake(20, 30)), CGPointMake(-5, -7));
}

class NamedView : public View {
 public:
  // The tag goes into the accessibility identifier and plays no part in the lookup, which compares
  // className().
  explicit NamedView(std::string tag) { setAccessibilityIdentifier(std::move(tag)); }
  const char* className() const override { return "NamedView"; }
};

class DerivedNamedView : public NamedView {
 public:
  using NamedView::NamedView;
  // Without its own answer this class would report its base's name and match a search for
  // "NamedView".
  const char* className() const override { return "DerivedNamedView"; }
};

// The grandchild sits under the first subview, so a plain depth-first search would reach it before
// `second`. Expecting `second` proves that all direct subviews are tried before any of their
// children.
TEST(ViewZarvoTest, SubviewOfClassNamedPrefersDirectSubviews) {
  auto root = std::make_shared<View>();
  auto first = std::make_shared<View>();
  auto grandchild = std::make_shared<NamedView>("grandchild");
  auto second = std::make_shared<NamedView>("second");
  auto derived = std::make_shared<DerivedNamedView>("derived");
  root->addSubview(first);
  first->addSubview(grandchild);
  root->addSubview(derived);
  root->addSubview(second);
  EXPECT_EQ(subviewOfClassNamed(*root, "NamedView"), second);
  EXPECT_EQ(subviewOfClassNamed(*root, "DerivedNamedView"), derived);
  EXPECT_EQ(subviewOfClassNamed(*root, "Named"), nullptr);  // whole names only
  // A null name matches nothing and must not be read as a string.
  EXPECT_EQ(subviewOfClassNamed(*root, nullptr), nullptr);
  // With no direct match left, the search has to go down into `first`.
  second->removeFromSuperview();
  EXPECT_EQ(subviewOfClassNamed(*root, "NamedView"), grandchild);
  EXPECT_EQ(subviewOfClassNamed(*grandchild, "NamedView"), nullptr);  // never itself
}

TEST(ViewZarvoTest, LayoutNowAndRemoveAllSubviews) {
  class Counting : public View {
   public:
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
  };
  auto view = std::make_shared<Counting>();
  // Settles any layout still pending, so that the count reset below starts from a view that is up
  // to date. layoutNow must then mark the view itself, as layoutIfNeeded alone would have nothing
  // to do.
  view->layoutIfNeeded();
  view->layouts = 0;
  layoutNow(*view);
  EXPECT_EQ(view->layouts, 1);
  auto a = std::make_shared<View>();
  auto b = std::make_shared<View>();
  view->addSubview(a);
  view->addSubview(b);
  // The local pointers keep both subviews alive after the view drops them, so their superview can
  // still be asked for.
  removeAllSubviews(*view);
  EXPECT_TRUE(view->subviews().empty());
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(b->superview(), nullptr);
}

class FadeTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the scene's window and the view both exist
  // here.
  FadeTest() { scene_.window()->addSubview(view_); }
  sdk_test::TestScene scene_;
  std::shared_ptr<View> view_ = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
};

// Covers both outcomes of the check made when the fade ends. At 0.1 of the default 0.2 seconds the
// view is still in the window, and at 0.3 it has been removed. In the second part a fade-in sets
// alpha to 1 first, so the completion finds a visible view and leaves it in place.
TEST_F(FadeTest, FadeOutAndRemoveRemovesOnlyAViewStillTransparent) {
  fadeOutAndRemove(*view_);
  sdk_test::advance(0.1);
  EXPECT_EQ(view_->superview(), scene_.window());
  sdk_test::advance(0.2);
  EXPECT_EQ(view_->superview(), nullptr);

  scene_.window()->addSubview(view_);
  fadeOutAndRemove(*view_, 0.4);
  fadeIn(*view_);  // supersedes the fade-out, whose completion runs unfinished
  sdk_test::advance(0.3);
  EXPECT_EQ(view_->superview(), scene_.window());
  EXPECT_EQ(view_->alpha(), 1);
  // Goes well past the 0.4 seconds of the fade-out, so a removal that came late would show up too.
  sdk_test::advance(1);
  EXPECT_EQ(view_->superview(), scene_.window());
}

// alpha() takes the end value as soon as the fade starts, so progress has to be read from the
// presentation layer's opacity.
TEST_F(FadeTest, FadesAnimateAlpha) {
  view_->setAlpha(0.4f);
  fadeIn(*view_, 0.5);
  EXPECT_EQ(view_->alpha(), 1);  // the model at once
  // Halfway through the 0.5 seconds, the opacity on screen must lie strictly between 0.4 and 1.
  sdk_test::advance(0.25);
  // It starts from where it was, not from 0.
  EXPECT_GT(view_->layer()->presentationLayer()->opacity(), 0.4f);
  EXPECT_LT(view_->layer()->presentationLayer()->opacity(), 1.0f);
  sdk_test::advance(0.5);

  fadeOut(*view_);
  sdk_test::advance(0.3);
  EXPECT_EQ(view_->alpha(), 0);
  EXPECT_EQ(view_->superview(), scene_.window());

  auto other = std::make_shared<View>(CGRectMake(0, 0, 5, 5));
  fadeInView(*other, view_.get());
  EXPECT_EQ(other->superview(), view_.get());
  EXPECT_EQ(other->alpha(), 1);
  // Half of the default 0.2 seconds, so the view is still on its way in although its alpha() is
  // already 1.
  sdk_test::advance(0.1);
  EXPECT_LT(other->layer()->presentationLayer()->opacity(), 1.0f);

  // The fade waits until 0.5 and ends at 0.7 seconds. The checks fall at 0.45, still waiting, at
  // 0.6, under way, and at 0.8, finished.
  fadeTo(*view_, 0.6f, 0.5);
  sdk_test::advance(0.45);
  EXPECT_EQ(view_->layer()->presentationLayer()->opacity(), 0.0f);  // still waiting
  sdk_test::advance(0.15);
  EXPECT_GT(view_->layer()->presentationLayer()->opacity(), 0.0f);
  sdk_test::advance(0.2);
  EXPECT_FLOAT_EQ(view_->layer()->presentationLayer()->opacity(), 0.6f);
}

// One view for each branch: a plain view drops the inset and reports none, a scroll view uses its
// own, and a view with hooks gets the call itself.
TEST(ViewZarvoTest, ContentInsetHooks) {
  // Deriving from both View and ViewHooks is what lets the free functions find the overrides
  // through a plain view reference.
  class InsetView : public View, public ViewHooks {
   public:
    sdk::EdgeInsets contentInset() const override { return inset; }
    void setContentInset(const sdk::EdgeInsets& value) override { inset = value; }
    sdk::EdgeInsets inset;
  };
  const sdk::EdgeInsets inset = sdk::EdgeInsetsMake(1, 2, 3, 4);
  View plain;
  setContentInset(plain, inset);
  EXPECT_EQ(contentInset(plain), sdk::EdgeInsetsZero);
  sdk::ScrollView scroll;
  setContentInset(scroll, inset);
  EXPECT_EQ(scroll.contentInset(), inset);
  EXPECT_EQ(contentInset(scroll), inset);
  InsetView hooked;
  setContentInset(hooked, inset);
  EXPECT_EQ(hooked.inset, inset);
  EXPECT_EQ(contentInset(hooked), inset);
}

// --- Captures ---

class CaptureTest : public ::testing::Test {
 protected:
  sdk_test::TestScene scene_{AtScale(2)};
};

// Judges by the pixel format, not by the pixels: an image with an alpha channel counts as not
// opaque even if every pixel in it is solid.
bool IsOpaque(const sdk::Image& image) {
  sdk::CGImageAlphaInfo info = sdk::CGImageGetAlphaInfo(image.CGImage());
  return info == sdk::kCGImageAlphaNone || info == sdk::kCGImageAlphaNoneSkipFirst ||
         info == sdk::kCGImageAlphaNoneSkipLast;
}

TEST_F(CaptureTest, ScaledCaptureOverAnOpaqueColourIsOpaque) {
  auto view = std::make_shared<View>(CGRectMake(0, 0, 40, 40));
  view->setBackgroundColor(Color::redColor());
  // 40 points scaled by 2 give 80 points, which at the screen's scale 2 are 160 pixels a side. The
  // pixels 0, 80 and 159 below are thus the first, a middle and the last one on the diagonal.
  std::shared_ptr<sdk::Image> image = captureImage(*view, view->bounds(), view->frame(), 2, Color::redColor());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), CGSizeMake(80, 80));
  EXPECT_TRUE(IsOpaque(*image));
  for (int p : {0, 80, 159}) EXPECT_EQ(sdk_test::pixelAt(image.get(), p, p), 0xFFFF0000u) << p;

  // Its own background colour by default: opaque red again, at scale 1.
  image = captureImage(*view);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), CGSizeMake(40, 40));
  EXPECT_TRUE(IsOpaque(*image));
}

TEST_F(CaptureTest, OpacityFollowsTheBackgroundColour) {
  auto view = std::make_shared<View>(CGRectMake(0, 0, 20, 20));
  // Covers the left 10 points, pixels 0 to 19. Pixel 5 therefore shows blue whatever the
  // background, and pixel 35 shows the background alone.
  auto inner = std::make_shared<View>(CGRectMake(0, 0, 10, 20));
  inner->setBackgroundColor(Color::blueColor());
  view->addSubview(inner);
  struct Case {
    const char* name;
    std::shared_ptr<Color> color;
    bool opaque;
    uint32_t right;  // the pixel of the right half, where only the colour is
  };
  const Case cases[] = {
      {"none", nullptr, false, 0},
      {"half", Color::colorWithRedGreenBlueAlpha(1, 0, 0, 0.5), false, 0x80FF0000},
      {"green", Color::greenColor(), true, 0xFF00FF00},
  };
  for (const Case& c : cases) {
    std::shared_ptr<sdk::Image> image = captureImage(*view, view->bounds(), c.color);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(IsOpaque(*image), c.opaque) << c.name;
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 5, 5), 0xFF0000FFu) << c.name;
    // The top byte is alpha. Half of 255 is 127.5, which may land on either side, hence the
    // tolerance of 1.
    EXPECT_NEAR(sdk_test::pixelAt(image.get(), 35, 5) >> 24, c.right >> 24, 1) << c.name;
    // With no background colour the pixel is fully transparent and its colour bits mean nothing,
    // so only its alpha is checked.
    if (c.right) {
      EXPECT_EQ(sdk_test::pixelAt(image.get(), 35, 5) & 0xFFFFFF, c.right & 0xFFFFFF) << c.name;
    }
  }
}

TEST_F(CaptureTest, EmptyRectanglesGiveNoImage) {
  auto view = std::make_shared<View>(CGRectMake(0, 0, 40, 40));
  const std::shared_ptr<Color> red = Color::redColor();
  EXPECT_EQ(captureImage(*view, CGRectMake(0, 0, 0, 10)), nullptr);
  EXPECT_EQ(captureImage(*view, CGRectMake(0, 0, 10, -1)), nullptr);
  EXPECT_EQ(captureImageWithRect(*view, CGRectMake(0, 0, 10, 0), 1, red, false), nullptr);
  // 0.4 x 1 rounds to no point at all.
  EXPECT_EQ(captureImageWithRect(*view, CGRectMake(0, 0, 0.4, 10), 1, red, false), nullptr);
  // 10 points times 0.01 is 0.1, which rounds to 0, so a rectangle that has an area can still lose
  // it through the scale.
  EXPECT_EQ(captureImageWithRect(*view, CGRectMake(0, 0, 10, 10), 0.01, red, false), nullptr);
  EXPECT_EQ(capture(*view, CGRectMake(0, 0, 0, 10)), nullptr);
}

TEST_F(CaptureTest, PartOfTheViewAtItsPlace) {
  // Four 10-point squares: red, green / blue, white.
  auto view = std::make_shared<View>(CGRectMake(0, 0, 20, 20));
  const std::shared_ptr<Color> colours[] = {Color::redColor(), Color::greenColor(), Color::blueColor(),
                                            Color::whiteColor()};
  for (int i = 0; i < 4; ++i) {
    // i % 2 is the column and i / 2 the row, so i = 2 puts blue at (0, 10).
    auto square = std::make_shared<View>(CGRectMake(10 * (i % 2), 10 * (i / 2), 10, 10));
    square->setBackgroundColor(colours[i]);
    view->addSubview(square);
  }
  // The lower right square, doubled.
  std::shared_ptr<sdk::Image> image = captureImage(*view, CGRectMake(10, 10, 10, 10), view->frame(), 2, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), CGSizeMake(20, 20));
  // Pixels 1 and 38 lie near opposite corners of the 40-pixel image, so a shift of a few pixels
  // would bring in a neighbouring square's colour.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 38, 38), 0xFFFFFFFFu);

  // The snapshot view of the upper right square.
  std::shared_ptr<View> snapshot = capture(*view, CGRectMake(10, 0, 10, 10));
  ASSERT_NE(snapshot, nullptr);
  // The snapshot has the size of the rectangle but starts at zero, not at the rectangle's place in
  // the view.
  EXPECT_EQ(snapshot->frame(), CGRectMake(0, 0, 10, 10));
  std::shared_ptr<sdk::Image> picture = sdk_test::renderImage(snapshot.get());
  EXPECT_EQ(sdk_test::pixelAt(picture.get(), 2, 2), 0xFF00FF00u);
  EXPECT_EQ(sdk_test::pixelAt(picture.get(), 8, 8), 0xFF00FF00u);
}

TEST_F(CaptureTest, HiddenViewIsDrawnAndHiddenAgain) {
  // Runs both ways of drawing, the view's hierarchy and its layer, because hiding must not blank
  // either one.
  for (bool force : {false, true}) {
    auto view = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
    view->setBackgroundColor(Color::redColor());
    view->setHidden(true);
    // No background colour is given, so the red pixel can only come from the view itself.
    std::shared_ptr<sdk::Image> image = captureImageWithRect(*view, view->bounds(), 1, nullptr, force);
    ASSERT_NE(image, nullptr) << force;
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 5, 5), 0xFFFF0000u) << force;
    EXPECT_TRUE(view->isHidden()) << force;
  }
}

// Lays its one subview over its right half.
class HalfView : public View {
 public:
  HalfView() : View(CGRectMake(0, 0, 20, 10)) {
    half->setBackgroundColor(Color::blueColor());
    addSubview(half);
  }
  void layoutSubviews() override {
    // The position depends on the current width, so the picture shows which layout was drawn: blue
    // starts at x 10 for width 20 and at x 20 for width 40.
    half->setFrame(CGRectMake(bounds().size.width / 2, 0, bounds().size.width / 2, 10));
  }
  std::shared_ptr<View> half = std::make_shared<View>();
};

TEST_F(CaptureTest, CaptureAtAnotherFrameLaysOutThereAndRestoresTheFrame) {
  auto view = std::make_shared<HalfView>();
  scene_.window()->addSubview(view);
  // Places the blue half at x 10 to 20 before the capture. If the capture did not lay the view out
  // again, x 15 would be blue and x 25 would not.
  view->layoutIfNeeded();
  const CGRect wide = CGRectMake(0, 0, 40, 10);
  std::shared_ptr<sdk::Image> image = captureImage(*view, wide, wide, 1, Color::whiteColor());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 20, 10));
  // Blue from x 20 on: the layout of the wide frame.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 15, 10), 0xFFFFFFFFu);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 25, 10), 0xFF0000FFu);
}

// A host whose picture is that of an inner view, and only its lower half.
class HostView : public View, public ViewHooks {
 public:
  HostView() : View(CGRectMake(0, 0, 20, 20)) {
    inner->setBackgroundColor(Color::greenColor());
    auto top = std::make_shared<View>(CGRectMake(0, 0, 10, 5));
    top->setBackgroundColor(Color::redColor());
    inner->addSubview(top);
    addSubview(inner);
  }
  View* captureView() override { return inner.get(); }
  // This is in the host's coordinates. The inner view covers y 5 to 15 there, so the rectangle
  // starts halfway down it and runs 5 points past its end.
  CGRect captureRect() override { return CGRectMake(5, 10, 10, 10); }
  std::shared_ptr<View> inner = std::make_shared<View>(CGRectMake(5, 5, 10, 10));
};

TEST_F(CaptureTest, HooksRedirectTheCapture) {
  auto host = std::make_shared<HostView>();
  EXPECT_EQ(captureView(*host), host->inner.get());
  CGRect rect = CGRectMake(5, 10, 10, 10);
  CGRect frame = CGRectMake(1, 2, 3, 4);
  // The host keeps the default conversion, which takes the inner view's origin (5, 5) off the
  // rectangle: (5, 10) becomes (0, 5). The frame must come back unchanged.
  EXPECT_EQ(convertToCaptureView(*host, &rect, &frame), host->inner.get());
  EXPECT_EQ(rect, CGRectMake(0, 5, 10, 10));
  EXPECT_EQ(frame, CGRectMake(1, 2, 3, 4));
  // Both pointers are optional, so a caller may ask for the view alone.
  EXPECT_EQ(convertToCaptureView(*host, nullptr, nullptr), host->inner.get());

  // The inner view from its y 5 down: green, below its red strip.
  std::shared_ptr<sdk::Image> image = captureImage(*host);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), CGSizeMake(10, 10));
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 2, 2), 0xFF00FF00u);
  // The top row of the image is the inner view's y 5, directly below the red strip, so a capture
  // taken slightly too high would read red.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 10, 0), 0xFF00FF00u);

  // The snapshot path must follow the same hooks, giving the 10 by 10 capture rectangle and not
  // the host's 20 by 20 bounds.
  std::shared_ptr<View> snapshot = capture(*host);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->frame(), CGRectMake(0, 0, 10, 10));
}

}  // namespace
}  // namespace zarvo
