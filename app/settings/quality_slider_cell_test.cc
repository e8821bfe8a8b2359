// The image-quality rows: stored levels to positions and back, the preview's pictures and
// layout, and the plain quality row's preview area.
#include "app/settings/quality_slider_cell.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/settings/testing/settings_fixture.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/view_controller.h"

namespace zarvo_test {
namespace {

using zarvo::ImageSliderCell;
using zarvo::QualitySliderCell;

// Shared by the image cells here. The plain quality row stores under a key of its own, because the
// two kinds write different numbers for the same position.
constexpr char kKey[] = "Settings_KestoImageQuality";

class QualitySliderCellTest : public SettingsPageTest {
 protected:
  using SettingsPageTest::SettingsPageTest;

  // Puts the cell in the fixture's window and lays it out at once, so that frames can be read
  // straight after the call. The height stays the cell's own; only the width is chosen, 320 unless
  // the test gives another.
  template <typename Cell>
  std::shared_ptr<Cell> Shown(std::shared_ptr<Cell> cell, double width = 320) {
    cell->setFrame(sdk::CGRectMake(0, 0, width, cell->height()));
    scene_.window()->addSubview(cell);
    zarvo::layoutNow(*cell);
    return cell;
  }
  // A null picture counts as zero size, so callers can compare sizes without a null check first.
  static sdk::CGSize SizeOf(const std::shared_ptr<sdk::Image>& image) {
    return image ? image->size() : sdk::CGSizeZero;
  }
};

TEST_F(QualitySliderCellTest, StoredLevelsReadAsPositionsAndAreNotRewritten) {
  struct Case {
    std::optional<int64_t> stored;
    unsigned position;
    const char* quality;
  };
  // Only 4, 3 and 2 are levels of their own. The values 1, 0 and 7 and an absent key (nullopt) all
  // fall back to position 0, "low".
  const Case cases[] = {{4, 2, "high"}, {3, 1, "medium"}, {2, 0, "low"},           {1, 0, "low"},
                        {0, 0, "low"},  {7, 0, "low"},    {std::nullopt, 0, "low"}};
  for (const Case& c : cases) {
    // Each round must start without the key: the absent case comes right after the round that
    // stored 7 and would otherwise read that value.
    sdk::UserDefaults::standard()->removeObjectForKey(kKey);
    if (c.stored) Settings::setInteger(*c.stored, kKey);
    auto cell = std::make_shared<ImageSliderCell>(kKey);
    EXPECT_EQ(cell->position(), c.position) << c.stored.value_or(-1);
    EXPECT_EQ(cell->quality(), std::optional<std::string>(c.quality)) << c.stored.value_or(-1);
    // Reading the setting never changes it.
    EXPECT_EQ(sdk::UserDefaults::standard()->objectForKey(kKey).isNull(), !c.stored);
    // A present key is not enough: this catches a fallback that writes back its own level, for
    // example 7 turned into 2.
    if (c.stored) {
      EXPECT_EQ(Settings::getInteger(kKey), *c.stored);
    }
  }
}

TEST_F(QualitySliderCellTest, MovesStoreTheLevelsNeverOne) {
  auto cell = std::make_shared<ImageSliderCell>(kKey);
  // Indexed by position, so position 1 expects level 3.
  const int64_t expected[] = {2, 3, 4};
  // With nothing stored the cell starts at position 0, so the first move goes to 2, and each later
  // position differs from the one before it. No step relies on storing an unchanged position.
  for (unsigned position : {2u, 0u, 1u, 2u, 0u}) {
    cell->setPosition(position);
    EXPECT_EQ(Settings::getInteger(kKey), expected[position]) << position;
  }
  // The plain row keeps position + 1.
  auto plain = std::make_shared<QualitySliderCell>("Settings_TestQuality");
  plain->setPosition(0);
  plain->setPosition(2);
  // Position 2 stores 2 + 1 = 3 here, where the image cell stores 4 for the same position.
  EXPECT_EQ(Settings::getInteger("Settings_TestQuality"), 3);
  EXPECT_EQ(plain->height(), 265);
  EXPECT_EQ(plain->labels().size(), 3u);
}

TEST_F(QualitySliderCellTest, MovingChangesBothPicturesAtOnceWithinAPositionNothing) {
  Settings::setInteger(3, kKey);
  auto cell = std::make_shared<ImageSliderCell>(kKey);
  // Pictures are compared by pointer in this test: both halves must hold the very same image
  // object, and another quality must bring a different one.
  std::shared_ptr<sdk::Image> medium = cell->imageView1()->image();
  ASSERT_TRUE(medium);
  EXPECT_EQ(cell->imageView2()->image(), medium);

  // A drag that stays within the medium position: nothing stored, same pictures.
  sdk::UserDefaults::standard()->removeObjectForKey(kKey);
  // With the key removed, even a repeated write of the same level 3 would show as a present key.
  // The slider's value is set directly and the handler is then called by hand, as a drag would do.
  cell->slider()->setValue(0.6f, false);
  cell->sliderMoved(cell->slider());
  EXPECT_TRUE(sdk::UserDefaults::standard()->objectForKey(kKey).isNull());
  EXPECT_EQ(cell->imageView1()->image(), medium);

  cell->setPosition(2);
  std::shared_ptr<sdk::Image> high = cell->imageView1()->image();
  ASSERT_TRUE(high);
  EXPECT_NE(high, medium);
  EXPECT_EQ(cell->imageView2()->image(), high);
  EXPECT_EQ(Settings::getInteger(kKey), 4);
}

TEST_F(QualitySliderCellTest, PreviewLayout) {
  auto plain = std::make_shared<QualitySliderCell>("Settings_TestQuality");
  auto area = std::make_shared<sdk::View>();
  plain->setPreview(area);
  plain->addSubview(area);
  Shown(plain);
  // The width is 320 less a margin of 15 on both sides, 290; the height is the row's 265 less 100,
  // 165.
  EXPECT_EQ(area->frame(), sdk::CGRectMake(15, 15, 290, 265 - 100));

  auto cell = Shown(std::make_shared<ImageSliderCell>(kKey));
  EXPECT_EQ(cell->preview()->frame(), sdk::CGRectMake(15, 10, 290, 165));
  // The 290 points of the preview hold two halves with a gap of 10: (290 - 10) / 2 = 140, so the
  // second half starts at 150.
  EXPECT_EQ(cell->preview1()->frame(), sdk::CGRectMake(0, 0, 140, 165));
  EXPECT_EQ(cell->preview2()->frame(), sdk::CGRectMake(150, 0, 140, 165));
  EXPECT_TRUE(cell->preview1()->clipsToBounds());
  EXPECT_TRUE(cell->preview2()->clipsToBounds());
  for (sdk::ImageView* image : {cell->imageView1(), cell->imageView2()}) {
    // Bounds and centre are untouched by a view's transform, so the same check fits both the plain
    // and the magnified picture. The centre is that of a half: 140 / 2 = 70 and 165 / 2 = 82.5.
    EXPECT_EQ(image->bounds().size, SizeOf(image->image()));
    EXPECT_EQ(image->center(), sdk::CGPointMake(70, 82.5));
  }
  // The right picture magnified 2.5 times from 50 points in; the left one moved for
  // the narrower portrait half.
  const sdk::CGAffineTransform magnified = cell->imageView2()->transform();
  EXPECT_DOUBLE_EQ(magnified.a, 2.5);
  EXPECT_DOUBLE_EQ(magnified.d, 2.5);
  // The shift is counted in magnified points: 50 * 2.5 = 125, to the left.
  EXPECT_DOUBLE_EQ(magnified.tx, -125);
  EXPECT_TRUE(cell->imageView2()->layer()->shouldRasterize());
  EXPECT_DOUBLE_EQ(cell->imageView2()->layer()->rasterizationScale(), 2.5);
  EXPECT_DOUBLE_EQ(cell->imageView1()->transform().tx, -35);
}

// A picture of one-pixel black and white stripes, `size` pixels square.
std::shared_ptr<sdk::Image> Stripes(int size) {
  // A scale of 1 makes one point one pixel, so that each filled rectangle below is exactly one
  // pixel column.
  sdk::GraphicsBeginImageContextWithOptions(sdk::CGSizeMake(size, size), true, 1);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  sdk::CGColorRef white = sdk::Color::whiteColor()->createCGColor();
  sdk::CGColorRef black = sdk::Color::blackColor()->createCGColor();
  for (int x = 0; x < size; x++) {
    // Even columns are black and odd ones white.
    sdk::CGContextSetFillColorWithColor(context, x % 2 ? white : black);
    sdk::CGContextFillRect(context, sdk::CGRectMake(x, 0, 1, size));
  }
  // The create calls handed over owned references, so both colours are released here once the
  // drawing is done.
  sdk::CGColorRelease(white);
  sdk::CGColorRelease(black);
  // The image has to be taken while the context is still current, before the call that ends it.
  std::shared_ptr<sdk::Image> stripes = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return stripes;
}

// The magnified half draws each pixel of the picture as a hard-edged block: one-pixel
// stripes come out in black and white only, never the greys a blend gives (the half at
// its own size blends as usual).
TEST_F(QualitySliderCellTest, TheMagnifiedHalfShowsHardPixelEdges) {
  auto cell = Shown(std::make_shared<ImageSliderCell>(kKey));
  EXPECT_EQ(cell->imageView2()->layer()->magnificationFilter(), sdk::kCAFilterNearest);
  // Large enough that the magnified picture covers its whole half.
  cell->imageView2()->setImage(Stripes(200));
  // The picture was exchanged after the first layout, so a second one must fit the image view to
  // the new size. At 200 points magnified 2.5 times it is 500 wide, well over the half's 140.
  cell->setNeedsLayout();
  zarvo::layoutNow(*cell);
  std::shared_ptr<sdk::Image> screen = sdk_test::renderImage(scene_.window(), 1);
  // Converting to a null view gives window coordinates. The window is rendered at scale 1, so
  // these points serve directly as pixel positions.
  const sdk::CGRect half = cell->preview2()->convertRectToView(cell->preview2()->bounds(), nullptr);
  int black = 0, white = 0, grey = 0;
  // The outermost pixel on each side is left out, so that blending at the border of the half does
  // not count.
  for (int y = int(half.origin.y) + 1; y < int(half.origin.y + half.size.height) - 1; y++)
    for (int x = int(half.origin.x) + 1; x < int(half.origin.x + half.size.width) - 1; x++) {
      const uint32_t pixel = sdk_test::pixelAt(screen.get(), x, y);
      if (sdk_test::channelDifference(pixel, 0xFF000000u) <= 8)
        black++;
      else if (sdk_test::channelDifference(pixel, 0xFFFFFFFFu) <= 8)
        white++;
      else
        grey++;
    }
  // The loop visits 138 * 163 = 22494 pixels. The two lower bounds make sure that stripes were
  // really drawn; a half left blank would also have no grey.
  EXPECT_GT(black, 1000);
  EXPECT_GT(white, 1000);
  EXPECT_EQ(grey, 0) << "blended pixels in the magnified half";
}

class LandscapeQualitySliderCellTest : public QualitySliderCellTest {
 protected:
  LandscapeQualitySliderCellTest() : QualitySliderCellTest(LandscapeOptions()) {
    scene_.window()->setRootViewController(std::make_shared<sdk::ViewController>());
  }
};

TEST_F(LandscapeQualitySliderCellTest, LandscapeDropsTheLeftShift) {
  auto cell = Shown(std::make_shared<ImageSliderCell>(kKey), 568);
  // Identity means neither shift nor scale, where the portrait layout moves the same view by -35.
  EXPECT_TRUE(sdk::CGAffineTransformIsIdentity(cell->imageView1()->transform()));
}

}  // namespace
}  // namespace zarvo_test
