// The renderer, probed pixel by pixel on small layer trees: each drawing feature puts
// colour exactly where it belongs and nowhere else.
#include "sdk/uikit/renderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using sdk_test::pixelAt;
using sdk_test::renderImage;

constexpr uint32_t kClear = 0;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

std::shared_ptr<CALayer> Box(CGRect frame, std::shared_ptr<Color> color) {
  auto layer = CALayer::layer();
  layer->setFrame(frame);
  layer->setBackgroundColor(std::move(color));
  return layer;
}

// An image of straight 0xAARRGGBB pixels, row 0 first.
CGImageRef MakeImage(int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> premultiplied(pixels.size());
  for (size_t i = 0; i < pixels.size(); i++) {
    uint32_t p = pixels[i], a = p >> 24, out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) out |= (((p >> shift) & 0xFF) * a + 127) / 255 << shift;
    premultiplied[i] = out;
  }
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(nullptr, premultiplied.data(), premultiplied.size() * 4, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(width) * 4, space,
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr,
                                   false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  return image;
}

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

struct Probe {
  int x, y;
  uint32_t expected;
};

void ExpectProbes(const Image* image, const std::vector<Probe>& probes, const std::string& what) {
  for (const Probe& p : probes)
    EXPECT_EQ(pixelAt(image, p.x, p.y), p.expected)
        << what << " at (" << p.x << ", " << p.y << "): 0x" << std::hex << pixelAt(image, p.x, p.y);
}

TEST(RendererTest, CornerRadiusRoundsTheBackgroundAndClipsSublayersOnlyWhenMasking) {
  for (bool masks : {false, true}) {
    auto root = Box(CGRectMake(0, 0, 20, 20), Color::redColor());
    root->setCornerRadius(10);
    root->setMasksToBounds(masks);
    root->addSublayer(Box(CGRectMake(10, 10, 10, 10), Color::blueColor()));
    auto image = renderImage(root.get());
    ASSERT_TRUE(image);
    ExpectProbes(image.get(),
                 {{0, 0, kClear}, {10, 1, kRed}, {5, 10, kRed}, {15, 15, kBlue}, {19, 19, masks ? kClear : kBlue}},
                 masks ? "masking" : "not masking");
  }
}

TEST(RendererTest, BorderIsDrawnInsideTheBoundsOverTheSublayers) {
  auto parent = CALayer::layer();
  parent->setBounds(CGRectMake(0, 0, 30, 30));
  auto box = Box(CGRectMake(5, 5, 20, 20), Color::redColor());
  box->setBorderWidth(2);
  box->setBorderColor(Color::greenColor());
  box->addSublayer(Box(CGRectMake(0, 0, 20, 20), Color::blueColor()));
  parent->addSublayer(box);
  auto image = renderImage(parent.get());
  ExpectProbes(image.get(),
               {{4, 4, kClear}, {5, 5, kGreen}, {6, 15, kGreen}, {7, 7, kBlue}, {24, 24, kGreen}, {25, 25, kClear}},
               "border");
}

TEST(RendererTest, ShadowFallsOutsideTheLayerByItsOffsetAndSpreadsByItsRadius) {
  for (double radius : {0.0, 3.0}) {
    auto parent = CALayer::layer();
    parent->setBounds(CGRectMake(0, 0, 40, 40));
    auto box = Box(CGRectMake(10, 10, 10, 10), Color::redColor());
    box->setShadowOpacity(1);
    box->setShadowOffset(CGSizeMake(0, 10));
    box->setShadowRadius(radius);
    parent->addSublayer(box);
    auto image = renderImage(parent.get());
    // The layer covers its own shadow where they overlap.
    EXPECT_EQ(pixelAt(image.get(), 15, 15), kRed);
    // Straight below, the shadow's middle is solid black even when blurred.
    EXPECT_EQ(pixelAt(image.get(), 15, 25), 0xFF000000u) << radius;
    EXPECT_EQ(pixelAt(image.get(), 15, 5), kClear) << "no shadow above: " << radius;
    // Just beyond the shadow's side: nothing sharp, something blurred.
    uint32_t side = Alpha(pixelAt(image.get(), 20, 25));
    if (radius == 0) {
      EXPECT_EQ(side, 0u);
    } else {
      EXPECT_GT(side, 20u);
      EXPECT_LT(side, 235u);
      EXPECT_EQ(Alpha(pixelAt(image.get(), 25, 25)), 0u) << "the blur reaches only its radius";
    }
  }
}

TEST(RendererTest, ShadowPathGivesTheShapeEvenWithoutBackground) {
  auto parent = CALayer::layer();
  parent->setBounds(CGRectMake(0, 0, 30, 30));
  auto box = CALayer::layer();
  box->setFrame(CGRectMake(0, 0, 10, 10));
  box->setShadowOpacity(0.5);
  box->setShadowRadius(0);
  box->setShadowOffset(CGSizeMake(0, 0));
  box->setShadowPath(std::make_shared<CGPath>(CGPath::pathWithRect(CGRectMake(10, 10, 5, 5))));
  parent->addSublayer(box);
  auto image = renderImage(parent.get());
  EXPECT_NEAR(double(Alpha(pixelAt(image.get(), 12, 12))), 128, 1);
  EXPECT_EQ(pixelAt(image.get(), 5, 5), kClear);
}

// A faded, masked or shadowed layer is drawn as one picture kept to what it draws: the parts
// it draws beyond its bounds come out whole (a sublayer outside them, contents placed larger
// than them, a shape's path and its stroke, a shadow of a path of its own), faded as the rest.
TEST(RendererTest, AGroupedLayerKeepsWhatItDrawsBeyondItsBounds) {
  struct Row {
    const char* what;
    std::function<std::shared_ptr<CALayer>()> make;  // a 4x4 layer at (10, 10), red beyond
    CGPoint beyond;                                    // a point outside its bounds it paints
  };
  CGImageRef picture = MakeImage(12, 12, std::vector<uint32_t>(144, kRed));
  const Row rows[] = {
      {"a sublayer outside",
       [] {
         auto layer = CALayer::layer();
         layer->addSublayer(Box(CGRectMake(12, 0, 6, 4), Color::redColor()));
         return layer;
       },
       {25, 11}},
      {"contents larger than the bounds",
       [picture] {
         auto layer = CALayer::layer();
         layer->setContents(picture);
         layer->setContentsGravity(kCAGravityCenter);
         return layer;
       },
       {7, 7}},
      {"a shape's fill",
       [] {
         auto shape = CAShapeLayer::layer();
         CGPath path;
         path.addRect(CGRectMake(-8, -8, 6, 6));
         shape->setPath(std::make_shared<CGPath>(path));
         shape->setFillColor(Color::redColor());
         return std::static_pointer_cast<CALayer>(shape);
       },
       {5, 5}},
      {"a shape's stroke",
       [] {
         auto shape = CAShapeLayer::layer();
         CGPath path;
         path.moveToPoint(14, 2);
         path.addLineToPoint(20, 2);
         shape->setPath(std::make_shared<CGPath>(path));
         shape->setFillColor(nullptr);
         shape->setStrokeColor(Color::redColor());
         shape->setLineWidth(4);
         return std::static_pointer_cast<CALayer>(shape);
       },
       {27, 11}},
  };
  for (const Row& row : rows) {
    for (const char* how : {"faded", "masked", "shadowed"}) {
      SCOPED_TRACE(std::string(row.what) + ", " + how);
      auto parent = CALayer::layer();
      parent->setBounds(CGRectMake(0, 0, 40, 40));
      std::shared_ptr<CALayer> layer = row.make();
      layer->setFrame(CGRectMake(10, 10, 4, 4));
      parent->addSublayer(layer);
      uint32_t alpha = 0xFF;
      if (how == std::string("faded")) {
        layer->setOpacity(0.5f);
        alpha = 128;
      } else if (how == std::string("masked")) {
        layer->setMask(Box(CGRectMake(-10, -10, 40, 40), Color::colorWithWhiteAlpha(0, 1)));
      } else {
        layer->setShadowOpacity(0.5);
        layer->setShadowOffset(CGSizeMake(100, 100));  // cast where no probe looks
      }
      auto image = renderImage(parent.get());
      EXPECT_NEAR(double(Alpha(pixelAt(image.get(), int(row.beyond.x), int(row.beyond.y)))), alpha, 1);
    }
  }
  CGImageRelease(picture);
}

TEST(RendererTest, MaskAlphaCutsTheLayerAndItsSublayers) {
  auto box = Box(CGRectMake(0, 0, 20, 20), Color::redColor());
  box->addSublayer(Box(CGRectMake(0, 10, 20, 10), Color::blueColor()));
  auto mask = CALayer::layer();
  mask->setFrame(CGRectMake(0, 0, 10, 20));
  mask->setBackgroundColor(Color::colorWithWhiteAlpha(0, 1));
  auto half = Box(CGRectMake(10, 0, 5, 20), Color::colorWithWhiteAlpha(1, 0.5));
  auto maskRoot = CALayer::layer();
  maskRoot->setFrame(CGRectMake(0, 0, 20, 20));
  maskRoot->addSublayer(mask);
  maskRoot->addSublayer(half);
  box->setMask(maskRoot);
  auto image = renderImage(box.get());
  ExpectProbes(image.get(), {{5, 5, kRed}, {5, 15, kBlue}, {17, 5, kClear}, {17, 15, kClear}}, "mask");
  EXPECT_NEAR(double(Alpha(pixelAt(image.get(), 12, 5))), 128, 1);
  EXPECT_EQ(pixelAt(image.get(), 12, 5) & 0xFFFFFF, 0xFF0000u);
}

TEST(RendererTest, AMaskCannotBeInATree) {
  auto a = CALayer::layer(), b = CALayer::layer(), child = CALayer::layer();
  a->addSublayer(child);
  b->setMask(child);
  EXPECT_EQ(b->mask(), nullptr);
}

TEST(RendererTest, OpacityFadesTheSubtreeAsOnePicture) {
  auto group = CALayer::layer();
  group->setFrame(CGRectMake(0, 0, 20, 10));
  group->setOpacity(0.5);
  group->addSublayer(Box(CGRectMake(0, 0, 15, 10), Color::redColor()));
  group->addSublayer(Box(CGRectMake(5, 0, 15, 10), Color::blueColor()));
  auto image = renderImage(group.get());
  uint32_t overlap = pixelAt(image.get(), 10, 5);
  // Faded as a whole, the blue on top hides the red; faded one by one, red would show.
  EXPECT_NEAR(double(Alpha(overlap)), 128, 1);
  EXPECT_EQ(overlap & 0xFFFFFF, 0x0000FFu);
}

TEST(RendererTest, HiddenAndTransparentLayersDrawNothing) {
  auto root = CALayer::layer();
  root->setBounds(CGRectMake(0, 0, 10, 10));
  auto hidden = Box(CGRectMake(0, 0, 5, 10), Color::redColor());
  hidden->setHidden(true);
  auto clear = Box(CGRectMake(5, 0, 5, 10), Color::redColor());
  clear->setOpacity(0);
  root->addSublayer(hidden);
  root->addSublayer(clear);
  auto image = renderImage(root.get());
  ExpectProbes(image.get(), {{2, 5, kClear}, {7, 5, kClear}}, "invisible");
}

TEST(RendererTest, SublayersArePlacedByAnchorTransformAndBoundsOrigin) {
  auto root = CALayer::layer();
  root->setBounds(CGRectMake(0, 0, 40, 40));
  // 10x10 about its centre at (20, 20), doubled: it covers 10-30.
  auto scaled = Box(CGRectMake(15, 15, 10, 10), Color::redColor());
  scaled->setTransform(CATransform3DMakeScale(2, 2, 1));
  root->addSublayer(scaled);
  // A bounds origin moves what the layer holds up and left.
  auto scrolled = CALayer::layer();
  scrolled->setFrame(CGRectMake(0, 0, 10, 40));
  scrolled->setBounds(CGRectMake(0, 20, 10, 40));
  scrolled->addSublayer(Box(CGRectMake(0, 25, 5, 5), Color::blueColor()));
  root->addSublayer(scrolled);
  auto image = renderImage(root.get());
  ExpectProbes(image.get(), {{11, 11, kRed}, {28, 28, kRed}, {31, 31, kClear}, {2, 7, kBlue}, {2, 27, kClear}},
               "placement");
}

// A 4x2 picture: red and green on the first row, blue and opaque white on the second,
// each colour two pixels wide.
CGImageRef Quadrants() {
  const uint32_t w = 0xFFFFFFFF;
  return MakeImage(4, 2, {kRed, kRed, kGreen, kGreen, kBlue, kBlue, w, w});
}

TEST(RendererTest, ContentsGravityPlacesTheImage) {
  const uint32_t w = 0xFFFFFFFF;
  // The gravities name their edges with y up: "topLeft" is the bottom-left corner of a
  // view.
  struct Row {
    const char* gravity;
    std::vector<Probe> probes;
  } rows[] = {
      {kCAGravityCenter, {{8, 9, kRed}, {11, 10, w}, {7, 9, kClear}, {8, 8, kClear}, {12, 10, kClear}}},
      {kCAGravityTopLeft, {{0, 18, kRed}, {3, 19, w}, {0, 17, kClear}, {4, 18, kClear}}},
      {kCAGravityBottomRight, {{16, 0, kRed}, {19, 1, w}, {15, 0, kClear}, {16, 2, kClear}}},
      {kCAGravityResize, {{0, 0, kRed}, {19, 19, w}, {12, 2, kGreen}}},
      {kCAGravityResizeAspect, {{1, 6, kRed}, {18, 13, w}, {10, 4, kClear}, {10, 15, kClear}}},
      {kCAGravityResizeAspectFill, {{1, 1, kRed}, {18, 1, kGreen}, {18, 18, w}, {1, 18, kBlue}}},
  };
  CGImageRef picture = Quadrants();
  for (const Row& row : rows) {
    auto layer = CALayer::layer();
    layer->setBounds(CGRectMake(0, 0, 20, 20));
    layer->setContents(picture);
    layer->setContentsGravity(row.gravity);
    ExpectProbes(renderImage(layer.get()).get(), row.probes, row.gravity);
  }
  CGImageRelease(picture);
}

TEST(RendererTest, ContentsRectAndScaleChooseThePartAndItsSize) {
  CGImageRef picture = Quadrants();
  auto layer = CALayer::layer();
  layer->setBounds(CGRectMake(0, 0, 10, 10));
  layer->setContents(picture);
  layer->setContentsGravity(kCAGravityTopLeft);
  // The right half at 2 pixels per point: a 1x1 point picture of green over white.
  layer->setContentsRect(CGRectMake(0.5, 0, 0.5, 1));
  layer->setContentsScale(2);
  auto image = renderImage(layer.get(), 2);
  ExpectProbes(image.get(), {{1, 18, kGreen}, {1, 19, 0xFFFFFFFF}, {2, 18, kClear}, {1, 17, kClear}}, "part");
  CGImageRelease(picture);
}

TEST(RendererTest, APatternColourRepeatsItsImageFromTheLayersOrigin) {
  // Red then blue, one pixel each; at scale 2 each takes half a point.
  CGImageRef stripes = MakeImage(2, 1, {kRed, kBlue});
  auto parent = CALayer::layer();
  parent->setBounds(CGRectMake(0, 0, 8, 2));
  auto plain = Box(CGRectMake(1, 0, 5, 2), Color::colorWithPatternImage(Image::imageWithCGImage(stripes)));
  parent->addSublayer(plain);
  ExpectProbes(renderImage(parent.get()).get(),
               {{0, 0, kClear}, {1, 0, kRed}, {2, 0, kBlue}, {3, 1, kRed}, {5, 1, kRed}, {6, 0, kClear}},
               "repeated from the layer's origin");

  plain->setBackgroundColor(Color::colorWithPatternImage(Image::imageWithCGImage(stripes, 2)));
  ExpectProbes(renderImage(parent.get(), 2).get(), {{2, 0, kRed}, {3, 0, kBlue}, {4, 3, kRed}, {11, 0, kBlue}},
               "at the image's scale");

  auto faded = Color::colorWithPatternImage(Image::imageWithCGImage(stripes))->colorWithAlphaComponent(0.5);
  ASSERT_TRUE(faded->patternImage());
  plain->setBackgroundColor(faded);
  EXPECT_NEAR(Alpha(pixelAt(renderImage(parent.get()).get(), 2, 0)), 128, 1);
  EXPECT_FALSE(Color::colorWithPatternImage(nullptr));
  CGImageRelease(stripes);
}

TEST(RendererTest, StretchableCapsKeepTheirSizeAndTheMiddleStretchesCleanly) {
  // 5x5: a red frame one pixel wide around a blue middle.
  std::vector<uint32_t> pixels(25, kRed);
  for (int y = 1; y < 4; y++)
    for (int x = 1; x < 4; x++) pixels[size_t(y * 5 + x)] = kBlue;
  CGImageRef picture = MakeImage(5, 5, pixels);
  auto layer = CALayer::layer();
  layer->setBounds(CGRectMake(0, 0, 40, 30));
  layer->setContents(picture);
  layer->setContentsCenter(CGRectMake(0.2, 0.2, 0.6, 0.6));
  auto image = renderImage(layer.get());
  ExpectProbes(
      image.get(),
      {{0, 0, kRed}, {0, 15, kRed}, {39, 15, kRed}, {20, 29, kRed}, {1, 1, kBlue}, {38, 28, kBlue}, {20, 15, kBlue}},
      "nine pieces");
  // Template tint: the picture's alpha in one colour.
  layer->setContentsTint(Color::greenColor());
  image = renderImage(layer.get());
  ExpectProbes(image.get(), {{0, 0, kGreen}, {20, 15, kGreen}}, "tinted");
  CGImageRelease(picture);
}

TEST(RendererTest, ShapeLayerFillsByItsRuleAndStrokesThePartAsked) {
  auto shape = CAShapeLayer::layer();
  shape->setBounds(CGRectMake(0, 0, 30, 30));
  CGPath path;
  path.addRect(CGRectMake(0, 0, 30, 30));
  path.addRect(CGRectMake(10, 10, 10, 10));
  shape->setPath(std::make_shared<CGPath>(path));
  shape->setFillColor(Color::redColor());
  shape->setFillRule(kCAFillRuleEvenOdd);
  auto image = renderImage(shape.get());
  ExpectProbes(image.get(), {{5, 5, kRed}, {15, 15, kClear}}, "even-odd");
  shape->setFillRule(kCAFillRuleNonZero);
  image = renderImage(shape.get());
  ExpectProbes(image.get(), {{15, 15, kRed}}, "non-zero");

  auto line = CAShapeLayer::layer();
  line->setBounds(CGRectMake(0, 0, 40, 10));
  CGPath stroke;
  stroke.moveToPoint(0, 5);
  stroke.addLineToPoint(40, 5);
  line->setPath(std::make_shared<CGPath>(stroke));
  line->setFillColor(nullptr);
  line->setStrokeColor(Color::blueColor());
  line->setLineWidth(2);
  line->setStrokeStart(0.25);
  line->setStrokeEnd(0.5);
  image = renderImage(line.get());
  ExpectProbes(image.get(), {{5, 4, kClear}, {15, 4, kBlue}, {15, 5, kBlue}, {25, 4, kClear}, {15, 2, kClear}},
               "stroke part");
}

TEST(RendererTest, GradientRunsFromStartToEndThroughItsLocations) {
  auto gradient = CAGradientLayer::layer();
  gradient->setBounds(CGRectMake(0, 0, 10, 100));
  gradient->setColors({Color::redColor(), Color::blueColor()});
  gradient->setLocations({0.5, 1});
  auto image = renderImage(gradient.get());
  EXPECT_EQ(pixelAt(image.get(), 5, 10), kRed) << "before the first location: its colour";
  uint32_t mid = pixelAt(image.get(), 5, 75);
  EXPECT_NEAR(double((mid >> 16) & 0xFF), 127, 3);
  EXPECT_NEAR(double(mid & 0xFF), 127, 3);
  gradient->setStartPoint(CGPointMake(0, 0.5));
  gradient->setEndPoint(CGPointMake(1, 0.5));
  gradient->setLocations({});
  image = renderImage(gradient.get());
  EXPECT_GT((pixelAt(image.get(), 0, 50) >> 16) & 0xFF, 200u);
  EXPECT_GT(pixelAt(image.get(), 9, 50) & 0xFF, 200u);
}

class FilledView : public View {
 public:
  using View::View;
  void drawRect(const CGRect& rect) override {
    drawn = rect;
    CGContextRef context = GraphicsGetCurrentContext();
    CGColorRef green = Color::greenColor()->createCGColor();
    CGContextSetFillColorWithColor(context, green);
    CGColorRelease(green);
    // Reaches past the bounds: the drawing is clipped to them.
    CGContextFillRect(context, CGRectMake(-5, 5, 30, 5));
  }
  CGRect drawn = CGRectNull;
};

TEST(RendererTest, DrawRectDrawsInTheViewsCoordinatesClippedToItsBounds) {
  auto root = std::make_shared<View>(CGRectMake(0, 0, 40, 20));
  auto view = std::make_shared<FilledView>(CGRectMake(10, 0, 20, 20));
  view->setBackgroundColor(Color::redColor());
  root->addSubview(view);
  auto image = renderImage(root.get());
  EXPECT_EQ(view->drawn, CGRectMake(0, 0, 20, 20));
  ExpectProbes(image.get(), {{15, 2, kRed}, {15, 7, kGreen}, {10, 7, kGreen}, {9, 7, kClear}, {30, 7, kClear}},
               "drawRect");
}

// A square of blue at a point of the view, drawn in drawRect.
class SquareView : public View {
 public:
  SquareView(CGRect frame, CGPoint at) : View(frame), at_(at) {}
  void drawRect(const CGRect&) override {
    CGContextRef context = GraphicsGetCurrentContext();
    CGColorRef blue = Color::blueColor()->createCGColor();
    CGContextSetFillColorWithColor(context, blue);
    CGColorRelease(blue);
    CGContextFillRect(context, CGRectMake(at_.x, at_.y, 10, 10));
  }

 private:
  CGPoint at_;
};

// A view far longer or wider than the picture, as the content view of a long page is:
// its background and what it draws show where the picture sees them, and its far border
// and rounded corners do not, however far away its far edge lies (the drawing library's
// coordinates wrap around beyond about 8 million pixels).
TEST(RendererTest, AViewFarLargerThanThePictureDrawsWhereThePictureSeesIt) {
  for (bool tall : {true, false}) {
    for (double reach : {1e3, 5e6, 3e7}) {
      auto root = std::make_shared<View>(CGRectMake(0, 0, 40, 40));
      CGRect frame = tall ? CGRectMake(0, -10, 40, reach) : CGRectMake(-10, 0, reach, 40);
      auto view = std::make_shared<SquareView>(frame, tall ? CGPointMake(20, 30) : CGPointMake(30, 20));
      view->setBackgroundColor(Color::redColor());
      view->layer()->setBorderWidth(2);
      view->layer()->setBorderColor(Color::greenColor());
      view->layer()->setCornerRadius(5);
      root->addSubview(view);
      auto image = renderImage(root.get(), 2);
      ASSERT_TRUE(image);
      std::vector<Probe> probes = {{10, 70, kRed}, {45, 45, kBlue}, {70, 10, kRed}};
      // The near border shows; the far one lies beyond the picture.
      probes.push_back(tall ? Probe{1, 40, kGreen} : Probe{40, 1, kGreen});
      ExpectProbes(image.get(), probes, std::string(tall ? "tall " : "wide ") + std::to_string(reach));
    }
  }
}

// What lies above a view: its later siblings and what they hold, an ancestor's border
// (drawn over its sublayers) and later windows; nothing of the view, what it holds or what
// lies below it.
TEST(RendererTest, ThePictureAboveALayerHoldsOnlyWhatIsDrawnAfterIt) {
  sdk_test::TestScene scene;
  scene.window()->setBackgroundColor(Color::whiteColor());
  auto holder = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  holder->setBackgroundColor(Color::redColor());
  holder->layer()->setBorderWidth(2);
  holder->layer()->setBorderColor(Color::blackColor());
  auto below = std::make_shared<View>(CGRectMake(10, 10, 30, 30));
  below->setBackgroundColor(Color::greenColor());
  auto page = std::make_shared<View>(CGRectMake(20, 20, 60, 60));
  page->setBackgroundColor(Color::blueColor());
  auto inPage = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
  inPage->setBackgroundColor(Color::greenColor());
  page->addSubview(inPage);
  auto above = std::make_shared<View>(CGRectMake(50, 50, 20, 20));
  above->setBackgroundColor(Color::greenColor());
  holder->addSubview(below);
  holder->addSubview(page);
  holder->addSubview(above);
  scene.window()->addSubview(holder);
  CGImageRef picture = Renderer::createScreenImageAbove(page->layer().get(), 1);
  ASSERT_TRUE(picture);
  auto image = Image::imageWithCGImage(picture);
  CGImageRelease(picture);
  EXPECT_EQ(pixelAt(image.get(), 60, 60), kGreen) << "a later sibling";
  EXPECT_EQ(pixelAt(image.get(), 0, 50), 0xFF000000) << "the holder's border";
  EXPECT_EQ(pixelAt(image.get(), 15, 15), kClear) << "an earlier sibling";
  EXPECT_EQ(pixelAt(image.get(), 25, 25), kClear) << "what the view holds";
  EXPECT_EQ(pixelAt(image.get(), 45, 45), kClear) << "the view";
  EXPECT_EQ(pixelAt(image.get(), 90, 10), kClear) << "the holder's background";
  EXPECT_EQ(pixelAt(image.get(), 150, 150), kClear) << "the window";
  EXPECT_EQ(Renderer::createScreenImageAbove(nullptr, 1), nullptr);
}

TEST(RendererTest, ThePresentationIsDrawnWhileTheModelHasMovedOn) {
  sdk_test::TestScene scene;
  auto view = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
  view->setBackgroundColor(Color::redColor());
  scene.window()->addSubview(view);
  sdk_test::advance(1.0 / 60);
  View::animateWithDuration(
      1, 0, ViewAnimationOptionCurveLinear, [&] { view->setFrame(CGRectMake(100, 0, 10, 10)); }, nullptr);
  sdk_test::advance(0.5);
  CGImageRef screen = Renderer::createScreenImage(1);
  ASSERT_TRUE(screen);
  auto image = Image::imageWithCGImage(screen);
  CGImageRelease(screen);
  EXPECT_EQ(pixelAt(image.get(), 55, 5), kRed);
  EXPECT_NE(pixelAt(image.get(), 105, 5), kRed);
  EXPECT_FALSE(scene.window()->needsRedraw());
}

TEST(RendererTest, TheMagnificationFilterKeepsHardPixelEdgesOnlyWhenNearest) {
  // A red and a blue pixel side by side, shown ten times their size either by the
  // layer's bounds or by a transform of a layer as large as the picture.
  CGImageRef picture = MakeImage(2, 1, {kRed, kBlue});
  struct Case {
    const char* filter;
    bool byTransform;
    bool hardEdge;
  };
  for (const Case& c :
       {Case{kCAFilterLinear, false, false}, Case{kCAFilterLinear, true, false}, Case{kCAFilterNearest, false, true},
        Case{kCAFilterNearest, true, true}, Case{"unknown", false, false}}) {
    auto root = CALayer::layer();
    root->setBounds(CGRectMake(0, 0, 30, 20));
    auto layer = CALayer::layer();
    if (c.byTransform) {
      layer->setBounds(CGRectMake(0, 0, 2, 1));
      layer->setPosition({10, 5});
      layer->setTransform(CATransform3DMakeScale(10, 10, 1));
    } else {
      layer->setFrame(CGRectMake(0, 0, 20, 10));
    }
    layer->setContents(picture);
    layer->setMagnificationFilter(c.filter);
    root->addSublayer(layer);
    auto image = renderImage(root.get());
    ASSERT_TRUE(image);
    std::string what = std::string(c.filter) + (c.byTransform ? " by transform" : " by bounds");
    ExpectProbes(image.get(), {{2, 5, kRed}, {17, 5, kBlue}}, what);
    if (c.hardEdge) {
      ExpectProbes(image.get(), {{9, 5, kRed}, {10, 5, kBlue}}, what);
    } else {
      EXPECT_GT(sdk_test::channelDifference(pixelAt(image.get(), 9, 5), kRed), 40) << what << ": blended";
      EXPECT_GT(sdk_test::channelDifference(pixelAt(image.get(), 10, 5), kBlue), 40) << what << ": blended";
    }
  }
  // Drawn smaller than its pixels, a nearest layer still blends: four columns into two.
  CGImageRef stripes = MakeImage(4, 1, {kRed, kBlue, kRed, kBlue});
  auto root = CALayer::layer();
  root->setBounds(CGRectMake(0, 0, 2, 1));
  auto small = CALayer::layer();
  small->setFrame(CGRectMake(0, 0, 2, 1));
  small->setContents(stripes);
  small->setMagnificationFilter(kCAFilterNearest);
  root->addSublayer(small);
  auto image = renderImage(root.get());
  ASSERT_TRUE(image);
  uint32_t left = pixelAt(image.get(), 0, 0);
  EXPECT_GT(sdk_test::channelDifference(left, kRed), 40) << "0x" << std::hex << left;
  EXPECT_GT(sdk_test::channelDifference(left, kBlue), 40) << "0x" << std::hex << left;
  CGImageRelease(stripes);
  CGImageRelease(picture);
}

// Two cards tilted about their vertical axes through a perspective, the later one over
// the earlier, as the tab gallery shows its cards: what is drawn and what a tap hits
// agree everywhere.
class TiltedCardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_shared<View>(CGRectMake(0, 0, 220, 140));
    back_ = Card(CGRectMake(30, 30, 100, 80), Color::blueColor(), -40);
    front_ = Card(CGRectMake(80, 30, 100, 80), Color::redColor(), 0);
    root_->addSubview(back_);
    root_->addSubview(front_);
  }

  static std::shared_ptr<View> Card(CGRect frame, std::shared_ptr<Color> color, double depth) {
    auto card = std::make_shared<View>(frame);
    card->setBackgroundColor(std::move(color));
    CATransform3D perspective;
    perspective.m34 = -1.0 / 250;
    CATransform3D t = CATransform3DConcat(CATransform3DMakeTranslation(0, 0, depth), perspective);
    card->layer()->setTransform(CATransform3DConcat(CATransform3DMakeRotation(0.6, 0, 1, 0), t));
    return card;
  }

  uint32_t ColourOf(const View* hit) const {
    if (hit == front_.get()) return kRed;
    if (hit == back_.get()) return kBlue;
    return kClear;
  }

  std::shared_ptr<View> root_, back_, front_;
};

TEST_F(TiltedCardsTest, TheProjectedQuadIsWhatIsDrawnAndWhatIsHit) {
  // The front card's flat rectangle against its projection: the near (left) edge grows
  // taller, the far (right) edge shorter.
  CGPoint nearTop = front_->convertPointToView({0, 0}, root_.get());
  CGPoint farBottom = front_->convertPointToView({100, 80}, root_.get());
  ASSERT_LT(nearTop.y, 29) << "the near edge reaches above the flat rectangle";
  ASSERT_LT(farBottom.y, 108) << "the far edge ends above the flat bottom";
  ASSERT_LT(farBottom.x, 178) << "the far edge is drawn in from the flat right edge";
  // Inside the projection, above the flat rectangle.
  CGPoint aboveFlat{nearTop.x + 2, 29};
  // Inside the flat rectangle, below the far bottom corner: outside the projection.
  CGPoint flatOnly{farBottom.x - 1, 109};
  auto image = renderImage(root_.get());
  ASSERT_TRUE(image);
  EXPECT_EQ(root_->hitTest(aboveFlat, nullptr), front_.get());
  EXPECT_EQ(pixelAt(image.get(), int(aboveFlat.x), int(aboveFlat.y)), kRed);
  EXPECT_EQ(root_->hitTest(flatOnly, nullptr), root_.get());
  EXPECT_EQ(pixelAt(image.get(), int(flatOnly.x), int(flatOnly.y)), kClear);

  // Every pixel that lies wholly on one side of every edge (the same view is hit at its
  // corners and its centre) shows that view's colour; the overlap shows the front card.
  int checked = 0, overlap = 0;
  for (int y = 0; y < 140; y++) {
    for (int x = 0; x < 220; x++) {
      const View* hit = root_->hitTest({x + 0.5, y + 0.5}, nullptr);
      bool whole = true;
      for (CGPoint corner : {CGPoint{double(x), double(y)}, CGPoint{x + 1.0, double(y)}, CGPoint{double(x), y + 1.0},
                             CGPoint{x + 1.0, y + 1.0}})
        whole = whole && root_->hitTest(corner, nullptr) == hit;
      if (!whole) continue;
      checked++;
      CGPoint inBack = back_->convertPointFromView({x + 0.5, y + 0.5}, root_.get());
      if (hit == front_.get() && CGRectContainsPoint(back_->bounds(), inBack)) overlap++;
      uint32_t drawn = pixelAt(image.get(), x, y);
      ASSERT_LE(sdk_test::channelDifference(drawn, ColourOf(hit)), 2)
          << "pixel (" << x << ", " << y << ") is 0x" << std::hex << drawn;
    }
  }
  EXPECT_GT(overlap, 100) << "the cards overlap";
  EXPECT_GT(checked, 220 * 140 * 9 / 10);
}

// While something moves, a tilted card's pictures are sampled more cheaply; what lies outside
// the card is drawn as at rest, and once everything rests the card is drawn as before.
TEST_F(TiltedCardsTest, WhileSomethingMovesOnlyTheCardsPicturesAreSampledOtherwise) {
  sdk_test::TestScene scene;
  scene.window()->addSubview(root_);
  std::vector<uint32_t> columns;
  for (int i = 0; i < 40; i++) columns.push_back(i % 2 ? kRed : kBlue);
  CGImageRef stripes = MakeImage(40, 4, [&] {
    std::vector<uint32_t> rows;
    for (int y = 0; y < 4; y++) rows.insert(rows.end(), columns.begin(), columns.end());
    return rows;
  }());
  // Shrunk to 26 points: each on the card, and one beside it, drawn after it.
  for (CALayer* holder : {front_->layer().get(), root_->layer().get()}) {
    auto picture = CALayer::layer();
    picture->setFrame(holder == root_->layer().get() ? CGRectMake(190, 110, 26, 20) : CGRectMake(10, 10, 26, 20));
    picture->setContents(stripes);
    holder->addSublayer(picture);
  }
  auto atRest = renderImage(root_.get());
  auto mover = std::make_shared<View>(CGRectMake(0, 0, 1, 1));
  scene.window()->addSubview(mover);
  View::animateWithDuration(1, [&mover] { mover->setAlpha(0); });
  sdk_test::advance(1.0 / 60);
  auto moving = renderImage(root_.get());
  sdk_test::finishAllAnimations();
  auto rested = renderImage(root_.get());
  ASSERT_TRUE(atRest && moving && rested);
  int changedOnTheCard = 0;
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 220; x++) changedOnTheCard += pixelAt(moving.get(), x, y) != pixelAt(atRest.get(), x, y);
  EXPECT_GT(changedOnTheCard, 0) << "the card's picture is sampled otherwise while the mover moves";
  // Beside the card the picture is shrunk as Core Graphics shrinks it by default, moving or
  // not (inside its edges, which the two clip alike).
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef reference = CGBitmapContextCreate(nullptr, 26, 20, 8, 0, space,
                                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  ASSERT_TRUE(reference);
  CGContextDrawImage(reference, CGRectMake(0, 0, 26, 20), stripes);
  CGImageRef drawn = CGBitmapContextCreateImage(reference);
  auto expected = Image::imageWithCGImage(drawn);
  CGImageRelease(drawn);
  CGContextRelease(reference);
  for (int y = 1; y < 19; y++)
    for (int x = 1; x < 25; x++) {
      ASSERT_LE(sdk_test::channelDifference(pixelAt(moving.get(), 190 + x, 110 + y), pixelAt(expected.get(), x, y)), 2)
          << "beside the card at " << x << ", " << y;
      ASSERT_EQ(pixelAt(moving.get(), 190 + x, 110 + y), pixelAt(atRest.get(), 190 + x, 110 + y));
    }
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 220; x++)
      ASSERT_EQ(pixelAt(rested.get(), x, y), pixelAt(atRest.get(), x, y)) << "at rest again at " << x << ", " << y;
  CGImageRelease(stripes);
}

TEST_F(TiltedCardsTest, WhatASublayerDrawsBeyondTheBoundsIsSeenThroughTheSamePerspective) {
  // A picture twice the card's size around it, as a gallery card shows its snapshot.
  auto picture = std::make_shared<View>(CGRectMake(-50, -40, 200, 160));
  picture->setBackgroundColor(Color::greenColor());
  front_->addSubview(picture);
  auto image = renderImage(root_.get());
  ASSERT_TRUE(image);
  for (CGPoint inPicture : {CGPoint{10, 10}, CGPoint{190, 10}, CGPoint{10, 150}, CGPoint{190, 150}, CGPoint{100, 80}}) {
    CGPoint seen = picture->convertPointToView(inPicture, root_.get());
    if (!CGRectContainsPoint(root_->bounds(), seen)) continue;
    EXPECT_EQ(pixelAt(image.get(), int(seen.x), int(seen.y)), kGreen)
        << "(" << inPicture.x << ", " << inPicture.y << ") seen at (" << seen.x << ", " << seen.y << ")";
  }
  // Just outside the picture's far corner the eye sees nothing of it.
  CGPoint corner = picture->convertPointToView({200, 160}, root_.get());
  ASSERT_TRUE(CGRectContainsPoint(root_->bounds(), {corner.x + 2, corner.y + 2}));
  EXPECT_NE(pixelAt(image.get(), int(corner.x + 2), int(corner.y + 2)), kGreen);
}

// A tilted card that is clear but for a box (as a gallery card is around its scaled-down
// picture) is drawn as one whose whole plane holds something: the box's edges, soft where
// they fall between pixels, also on the card's own edges, and clear beyond.
TEST_F(TiltedCardsTest, ACardClearButForABoxShowsItAsAFilledCardWould) {
  auto render = [](const CGRect& box, const std::shared_ptr<Color>& plane) {
    auto root = std::make_shared<View>(CGRectMake(0, 0, 220, 140));
    auto card = Card(CGRectMake(60, 30, 100, 80), plane, 0);
    auto sub = std::make_shared<View>(box);
    sub->setBackgroundColor(Color::redColor());
    card->addSubview(sub);
    root->addSubview(card);
    return renderImage(root.get());
  };
  // Compared as they are blended (premultiplied): the faint plane's colour means nothing.
  auto difference = [](uint32_t p, uint32_t q) {
    int most = 0;
    for (int shift : {0, 8, 16, 24}) {
      auto blended = [shift](uint32_t pixel) {
        const int channel = int((pixel >> shift) & 255);
        return shift == 24 ? channel : channel * int(Alpha(pixel)) / 255;
      };
      most = std::max(most, std::abs(blended(p) - blended(q)));
    }
    return most;
  };
  // Inside the card off the pixel grid, on whole points, and on the card's corners.
  for (CGRect box : {CGRectMake(20.3, 25.6, 30.4, 20.2), CGRectMake(40, 30, 20, 15), CGRectMake(0, 0, 12, 9),
                     CGRectMake(85, 68, 15, 12)}) {
    SCOPED_TRACE(testing::Message() << "box at " << box.origin.x << ", " << box.origin.y);
    auto clear = render(box, Color::clearColor());
    // A plane of the faintest alpha holds something everywhere.
    auto filled = render(box, Color::colorWithRedGreenBlueAlpha(0, 0, 0, 1.0 / 255));
    ASSERT_TRUE(clear && filled);
    int shown = 0, soft = 0;
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 220; x++) {
        const uint32_t drawn = pixelAt(clear.get(), x, y);
        ASSERT_LE(difference(drawn, pixelAt(filled.get(), x, y)), 2)
            << "pixel (" << x << ", " << y << ") is 0x" << std::hex << drawn << ", filled 0x"
            << pixelAt(filled.get(), x, y);
        shown += Alpha(drawn) > 0;
        soft += Alpha(drawn) > 0 && Alpha(drawn) < 255;
      }
    EXPECT_GT(shown, 100) << "the box is drawn";
    EXPECT_GT(soft, 20) << "with soft edges";
  }
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

// One picture of the features together: a rounded, bordered card with a shadow, cut
// by a circular mask on one corner, holding a label. Compared with a golden because
// the look is the behaviour here; the probes above pin each feature down alone.
TEST(RendererGoldenTest, MaskedBorderedShadowedLabelledView) {
  auto root = std::make_shared<View>(CGRectMake(0, 0, 120, 80));
  root->setBackgroundColor(Color::whiteColor());
  auto card = std::make_shared<View>(CGRectMake(15, 10, 90, 50));
  card->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.8, 1));
  card->layer()->setCornerRadius(8);
  card->layer()->setBorderWidth(3);
  card->layer()->setBorderColor(Color::colorWithRedGreenBlueAlpha(0.9, 0.6, 0.1, 1));
  card->layer()->setShadowOpacity(0.6);
  card->layer()->setShadowRadius(4);
  card->layer()->setShadowOffset(CGSizeMake(3, 5));
  auto mask = CAShapeLayer::layer();
  mask->setFrame(CGRectMake(-10, -10, 110, 70));
  CGPath cut;
  cut.addRect(CGRectMake(0, 0, 110, 70));
  cut.addEllipseInRect(CGRectMake(80, 0, 30, 30));
  mask->setPath(std::make_shared<CGPath>(cut));
  mask->setFillRule(kCAFillRuleEvenOdd);
  card->layer()->setMask(mask);
  auto label = std::make_shared<Label>(CGRectMake(8, 10, 74, 30));
  label->setFont(Font::fontWithName("OpenSans-Bold", 14));
  label->setTextColor(Color::whiteColor());
  label->setTextAlignment(TextAlignment::Center);
  label->setText("Zarvo");
  card->addSubview(label);
  root->addSubview(card);
  auto image = renderImage(root.get(), 2);
  // The mask's hole at the card's top-right corner shows the white behind it.
  EXPECT_EQ(pixelAt(image.get(), 2 * 104, 2 * 11), 0xFFFFFFFFu);
  EXPECT_MATCHES_GOLDEN(image.get(), "masked_bordered_shadowed_labelled_view", 8);
}

}  // namespace
}  // namespace sdk
