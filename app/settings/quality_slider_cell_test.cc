// The image-quality rows: stored levels to positions and back, the preview's pictures and
// layout, and the plain quality row's preview area.
#include "app/settings/quality_slider_cell.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/settings/settings_fixture.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/view_controller.h"

namespace zarvo_test {
namespace {

using zarvo::ImageSliderCell;
using zarvo::QualitySliderCell;

constexpr char kKey[] = "Settings_KestoImageQuality";

class QualitySliderCellTest : public SettingsPageTest {
 protected:
  using SettingsPageTest::SettingsPageTest;

  template <typename Cell>
  std::shared_ptr<Cell> Shown(std::shared_ptr<Cell> cell, double width = 320) {
    cell->setFrame(sdk::CGRectMake(0, 0, width, cell->height()));
    scene_.window()->addSubview(cell);
    zarvo::layoutNow(*cell);
    return cell;
  }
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
  const Case cases[] = {{4, 2, "high"}, {3, 1, "medium"}, {2, 0, "low"},           {1, 0, "low"},
                        {0, 0, "low"},  {7, 0, "low"},    {std::nullopt, 0, "low"}};
  for (const Case& c : cases) {
    sdk::UserDefaults::standard()->removeObjectForKey(kKey);
    if (c.stored) Settings::setInteger(*c.stored, kKey);
    auto cell = std::make_shared<ImageSliderCell>(kKey);
    EXPECT_EQ(cell->position(), c.position) << c.stored.value_or(-1);
    EXPECT_EQ(cell->quality(), std::optional<std::string>(c.quality)) << c.stored.value_or(-1);
    // Reading the setting never changes it.
    EXPECT_EQ(sdk::UserDefaults::standard()->objectForKey(kKey).isNull(), !c.stored);
    if (c.stored) {
      EXPECT_EQ(Settings::getInteger(kKey), *c.stored);
    }
  }
}

TEST_F(QualitySliderCellTest, MovesStoreTheLevelsNeverOne) {
  auto cell = std::make_shared<ImageSliderCell>(kKey);
  const int64_t expected[] = {2, 3, 4};
  for (unsigned position : {2u, 0u, 1u, 2u, 0u}) {
    cell->setPosition(position);
    EXPECT_EQ(Settings::getInteger(kKey), expected[position]) << position;
  }
  // The plain row keeps position + 1.
  auto plain = std::make_shared<QualitySliderCell>("Settings_TestQuality");
  plain->setPosition(0);
  plain->setPosition(2);
  EXPECT_EQ(Settings::getInteger("Settings_TestQuality"), 3);
  EXPECT_EQ(plain->height(), 265);
  EXPECT_EQ(plain->labels().size(), 3u);
}

TEST_F(QualitySliderCellTest, MovingChangesBothPicturesAtOnceWithinAPositionNothing) {
  Settings::setInteger(3, kKey);
  auto cell = std::make_shared<ImageSliderCell>(kKey);
  std::shared_ptr<sdk::Image> medium = cell->imageView1()->image();
  ASSERT_TRUE(medium);
  EXPECT_EQ(cell->imageView2()->image(), medium);

  // A drag that stays within the medium position: nothing stored, same pictures.
  sdk::UserDefaults::standard()->removeObjectForKey(kKey);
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
  EXPECT_EQ(area->frame(), sdk::CGRectMake(15, 15, 290, 265 - 100));

  auto cell = Shown(std::make_shared<ImageSliderCell>(kKey));
  EXPECT_EQ(cell->preview()->frame(), sdk::CGRectMake(15, 10, 290, 165));
  EXPECT_EQ(cell->preview1()->frame(), sdk::CGRectMake(0, 0, 140, 165));
  EXPECT_EQ(cell->preview2()->frame(), sdk::CGRectMake(150, 0, 140, 165));
  EXPECT_TRUE(cell->preview1()->clipsToBounds());
  EXPECT_TRUE(cell->preview2()->clipsToBounds());
  for (sdk::ImageView* image : {cell->imageView1(), cell->imageView2()}) {
    EXPECT_EQ(image->bounds().size, SizeOf(image->image()));
    EXPECT_EQ(image->center(), sdk::CGPointMake(70, 82.5));
  }
  // The right picture magnified 2.5 times from 50 points in; the left one moved for
  // the narrower portrait half.
  const sdk::CGAffineTransform magnified = cell->imageView2()->transform();
  EXPECT_DOUBLE_EQ(magnified.a, 2.5);
  EXPECT_DOUBLE_EQ(magnified.d, 2.5);
  EXPECT_DOUBLE_EQ(magnified.tx, -125);
  EXPECT_TRUE(cell->imageView2()->layer()->shouldRasterize());
  EXPECT_DOUBLE_EQ(cell->imageView2()->layer()->rasterizationScale(), 2.5);
  EXPECT_DOUBLE_EQ(cell->imageView1()->transform().tx, -35);
}

class LandscapeQualitySliderCellTest : public QualitySliderCellTest {
 protected:
  LandscapeQualitySliderCellTest() : QualitySliderCellTest(LandscapeOptions()) {
    scene_.window()->setRootViewController(std::make_shared<sdk::ViewController>());
  }
};

TEST_F(LandscapeQualitySliderCellTest, LandscapeDropsTheLeftShift) {
  auto cell = Shown(std::make_shared<ImageSliderCell>(kKey), 568);
  EXPECT_TRUE(sdk::CGAffineTransformIsIdentity(cell->imageView1()->transform()));
}

}  // namespace
}  // namespace zarvo_test
