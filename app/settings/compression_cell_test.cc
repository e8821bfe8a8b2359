// The data-savings row and its ring: the mode's texts, icon and colours, the share saved
// and the amounts, the two places of the amounts by row height, and the ring's pixels and
// sweep.
#include "app/settings/compression_cell.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/donut_chart.h"
#include "app/settings/main_menu.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

// Looks texts up just as the row does, so the expectations follow the localization in use rather
// than fixed wording.
std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

// Stands in for the real pages: the totals and the proxy state are plain fields a test sets, and
// the page factories return null, so selecting a row would push nothing.
class TotalsPages : public MainMenuPages {
 public:
  std::shared_ptr<sdk::View> newDataSavingsPage() override { return nullptr; }
  std::shared_ptr<sdk::View> newSettingsPage() override { return nullptr; }
  std::shared_ptr<sdk::View> newAddBookmarkPage() override { return nullptr; }
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    *compressed = compressed_;
    *uncompressed = uncompressed_;
  }
  bool isCompressingProxySetUp() override { return proxySetUp_; }
  int64_t compressed_ = 0, uncompressed_ = 0;
  bool proxySetUp_ = true;
};

// A null on either side gives false, so a colour that was not set fails the expectation instead of
// crashing it.
bool Same(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->isEqual(*b);
}

class CompressionCellTest : public ::testing::Test {
 protected:
  // The defaults are reset here and again in the destructor, so a mode stored by one test does not
  // reach the next.
  CompressionCellTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
  }
  ~CompressionCellTest() override {
    // Ends running animations while the scene and its views still exist; the members are destroyed
    // after this body.
    sdk_test::finishAllAnimations();
    sdk::UserDefaults::resetStandard();
  }

  std::shared_ptr<CompressionCell> Cell(int64_t mode) {
    // The mode is stored before the row is built because the row's constructor already reads it.
    Settings::setInteger(mode, kSettingsCompressionMode);
    auto cell = std::make_shared<CompressionCell>(pages_);
    cell->setFrame(sdk::CGRectMake(0, 0, 320, kCompressionCellHeight));
    scene_.window()->addSubview(cell);
    return cell;
  }

  sdk_test::TestScene scene_;
  // Shared with the row, which asks it again at each update(): a test changes the fields here and
  // then calls update().
  std::shared_ptr<TotalsPages> pages_ = std::make_shared<TotalsPages>();
};

// One row goes through all the cases, so each also shows that update() replaces the previous value
// and percentage.
TEST_F(CompressionCellTest, TheRingShowsTheShareSavedAndTheAmountsTheBytes) {
  struct Case {
    int64_t compressed, uncompressed;
    const char* percent;
    float value;
  };
  // No traffic (or the first run, whose counters answer zeros) shows an empty ring.
  const Case cases[] = {{0, 0, "0%", 0},
                        {250'000, 1'000'000, "75%", 0.75f},
                        {875, 1000, "13%", 0.125f},
                        {996, 1000, "0%", 0.004f},
                        {1000, 1000, "0%", 0}};
  // 875 of 1000 saves 0.125, and 12.5 per cent is shown rounded up as 13%. 996 of 1000 saves
  // 0.004, which rounds to 0% although the ring's value is not zero.
  auto cell = Cell(CompressionModeKesto);
  for (const Case& c : cases) {
    pages_->compressed_ = c.compressed;
    pages_->uncompressed_ = c.uncompressed;
    cell->update();
    // The share is computed in float, where 1 - 0.996 is not exactly 0.004, hence a tolerance
    // instead of equality.
    EXPECT_NEAR(cell->value(), c.value, 1e-6) << c.compressed;
    EXPECT_EQ(cell->donut()->label()->text(), c.percent) << c.compressed;
  }
  pages_->compressed_ = 250'000;
  pages_->uncompressed_ = 1'000'000;
  cell->update();
  const std::string format = Text("IDS_DATA_RECEIVED");
  // An assertion, not an expectation: without a placeholder, find() below would return npos and
  // replace() would throw.
  ASSERT_NE(format.find("%@"), std::string::npos);
  std::string expected = format;
  // Each replacement removes the first placeholder left, so the received amount goes into the
  // first and the uncompressed amount into the second.
  expected.replace(expected.find("%@"), 2, "250 KB");
  expected.replace(expected.find("%@"), 2, "1 MB");
  EXPECT_EQ(cell->savingsSubtitle()->text(), expected);
  // 1500 bytes are 1.5 decimal KB and round to 2; in units of 1024 they would be about 1.46 and
  // round to 1, so the value tells the two apart.
  EXPECT_EQ(CompressionCell::sizeStringForBytes(1500), "2 KB") << "decimal units";
}

TEST_F(CompressionCellTest, TheModeSetsTextsIconAndColours) {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  // Built from the current style by the row's own rule, so the test holds for dark and light glass
  // alike.
  const std::shared_ptr<sdk::Color> faint =
      style->isDarkGlass() ? WhiteColorWithAlpha(0.15) : BlackColorWithAlpha(0.15);
  // Half is saved by these totals, yet the Off mode must still show the inactive line: the mode
  // decides that, not the amounts.
  pages_->compressed_ = 500;
  pages_->uncompressed_ = 1000;
  auto cell = Cell(CompressionModeNormal);
  EXPECT_EQ(cell->textLabel()->text(), Text("IDS_TITLE_SAVINGS_DISABLED"));
  EXPECT_EQ(cell->modeLabel()->text(), Text("IDS_TAP_TO_CONFIGURE"));
  EXPECT_EQ(cell->savingsSubtitle()->text(), Text("IDS_DATA_RECEIVED_INACTIVE"));
  EXPECT_EQ(cell->savingsTitle()->text(), Text("IDS_DATA_SAVED"));
  EXPECT_EQ(cell->imageView()->image(), style->wifiIcon());
  EXPECT_TRUE(Same(cell->donut()->fillColor(), faint));
  EXPECT_TRUE(Same(cell->donut()->baseColor(), faint));
  EXPECT_TRUE(Same(cell->donut()->textColor(), faint));
  EXPECT_DOUBLE_EQ(cell->savingsTitle()->alpha(), style->alphaForEnabled(false));
  EXPECT_DOUBLE_EQ(cell->savingsSubtitle()->alpha(), style->alphaForEnabled(false));

  struct Case {
    int64_t mode;
    const char* modeKey;
    // The colours are written out in the table because the row's constants are private to its
    // source file.
    uint32_t fill, base;
    std::shared_ptr<sdk::Image> icon;
  };
  const Case cases[] = {
      {CompressionModeKesto, "IDS_SETTINGS_COMPRESSION_KESTO_BUTTON", 0x529EE7, 0x40529EE7, style->kestoIcon()},
      {CompressionModeVesk, "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON", 0x18B33B, 0x4018B33B, style->ruvakIcon()},
      // An unknown mode keeps the previous look and name, with the enabled title.
      {7, "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON", 0x18B33B, 0x4018B33B, style->ruvakIcon()},
  };
  // The order matters: one row runs through the table, and mode 7 expects the look and name that
  // Vesk left behind.
  for (const Case& c : cases) {
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    cell->update();
    EXPECT_EQ(cell->textLabel()->text(), Text("IDS_TITLE_SAVINGS_ENABLED")) << c.mode;
    EXPECT_EQ(cell->modeLabel()->text(), Text(c.modeKey)) << c.mode;
    EXPECT_EQ(cell->imageView()->image(), c.icon) << c.mode;
    EXPECT_TRUE(Same(cell->donut()->fillColor(), ColorFromRGB(c.fill))) << c.mode;
    EXPECT_TRUE(Same(cell->donut()->baseColor(), ColorFromARGB(c.base))) << c.mode;
    // The Off mode above turned the ring's text faint, so this also checks that a saving mode
    // restores it.
    EXPECT_TRUE(Same(cell->donut()->textColor(), style->itemsTextColor())) << c.mode;
    EXPECT_DOUBLE_EQ(cell->savingsTitle()->alpha(), style->alphaForEnabled(true)) << c.mode;
    // Only the absence of the inactive line is checked here; the exact amounts are covered by the
    // test of the bytes.
    EXPECT_NE(cell->savingsSubtitle()->text(), Text("IDS_DATA_RECEIVED_INACTIVE")) << c.mode;
  }
}

// A skin change recolours the row at once and leaves its texts alone.
// The Kesto mode chosen with no proxy set up loads pages directly: the row says savings
// are off, as for the Off mode, with the inactive line instead of amounts that are all
// uncompressed, and a faint ring; it still names the chosen mode with its icon. Once a
// proxy is set up the row shows the mode's savings again. The Vesk mode needs no proxy.
TEST_F(CompressionCellTest, TheKestoModeWithoutAProxySaysSavingsAreOff) {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  const std::shared_ptr<sdk::Color> faint =
      style->isDarkGlass() ? WhiteColorWithAlpha(0.15) : BlackColorWithAlpha(0.15);
  // Equal totals are what uncompressed traffic gives, a share of 1 - 597 / 597 = 0.
  pages_->compressed_ = 597;
  pages_->uncompressed_ = 597;
  pages_->proxySetUp_ = false;
  auto cell = Cell(CompressionModeKesto);
  EXPECT_EQ(cell->textLabel()->text(), Text("IDS_TITLE_SAVINGS_DISABLED"));
  EXPECT_EQ(cell->savingsSubtitle()->text(), Text("IDS_DATA_RECEIVED_INACTIVE"));
  EXPECT_EQ(cell->modeLabel()->text(), Text("IDS_SETTINGS_COMPRESSION_KESTO_BUTTON"));
  EXPECT_EQ(cell->imageView()->image(), style->kestoIcon());
  EXPECT_TRUE(Same(cell->donut()->fillColor(), faint));
  EXPECT_TRUE(Same(cell->donut()->baseColor(), faint));
  EXPECT_DOUBLE_EQ(cell->savingsTitle()->alpha(), style->alphaForEnabled(false));
  EXPECT_DOUBLE_EQ(cell->savingsSubtitle()->alpha(), style->alphaForEnabled(false));

  // The proxy is still missing at this point, so the enabled title can come only from the change
  // of mode.
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
  cell->update();
  EXPECT_EQ(cell->textLabel()->text(), Text("IDS_TITLE_SAVINGS_ENABLED")) << "Vesk needs no proxy";
  EXPECT_NE(cell->savingsSubtitle()->text(), Text("IDS_DATA_RECEIVED_INACTIVE"));

  // The flag and the stored mode are both set before update(), which is what makes the row read
  // them again.
  pages_->proxySetUp_ = true;
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  cell->update();
  EXPECT_EQ(cell->textLabel()->text(), Text("IDS_TITLE_SAVINGS_ENABLED"));
  EXPECT_NE(cell->savingsSubtitle()->text(), Text("IDS_DATA_RECEIVED_INACTIVE"));
  EXPECT_TRUE(Same(cell->donut()->fillColor(), ColorFromRGB(0x529EE7)));
  EXPECT_DOUBLE_EQ(cell->savingsTitle()->alpha(), style->alphaForEnabled(true));
}

// Plants a text, a colour and a missing image that the row would not choose itself, then posts the
// skin notification. The colour and the icon must come back, and the text must stay.
TEST_F(CompressionCellTest, ASkinChangeRecoloursOnly) {
  auto cell = Cell(CompressionModeKesto);
  cell->modeLabel()->setText("kept");
  cell->donut()->setFillColor(sdk::Color::redColor());
  cell->imageView()->setImage(nullptr);
  // There is no update() call after this: the observer alone has to restore the colour and the
  // icon.
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  EXPECT_TRUE(Same(cell->donut()->fillColor(), ColorFromRGB(0x529EE7)));
  EXPECT_EQ(cell->imageView()->image(), Skin::current()->mainMenuStyle()->kestoIcon());
  EXPECT_EQ(cell->modeLabel()->text(), "kept");
}

// At 132 the amounts sit under the title beside the ring; at 176 they run under the ring.
TEST_F(CompressionCellTest, TheRowHeightPlacesTheAmountsBesideOrUnderTheRing) {
  pages_->compressed_ = 250'000;
  pages_->uncompressed_ = 1'000'000;
  auto cell = Cell(CompressionModeKesto);
  struct Case {
    double height;
    bool under;
  };
  for (const Case& c : {Case{kCompressionCellHeight, false}, Case{kCompressionCellHeightLandscape, true}}) {
    cell->setHeight(c.height);
    // The layout works from the row's bounds, so the frame is given the new height as well as
    // setHeight().
    cell->setFrame(sdk::CGRectMake(0, 0, 320, c.height));
    cell->layoutIfNeeded();
    const sdk::CGRect ring = cell->donut()->frame();
    // The ring stands at x = 235 at both heights; only the texts move.
    EXPECT_EQ(ring, sdk::CGRectMake(320 - 85, 40, 75, 75)) << c.height;
    const sdk::CGRect subtitle = cell->savingsSubtitle()->frame();
    const sdk::CGRect title = cell->savingsTitle()->frame();
    EXPECT_EQ(title.origin.y, 55) << c.height;
    if (c.under) {
      // The ring's bottom, 40 + 75 = 115, plus the gap of 10.
      EXPECT_EQ(subtitle.origin.y, 115 + 10);
    } else {
      EXPECT_EQ(subtitle.origin.y, 55 + title.size.height + 5);
      // The right edge of the amounts may not pass x = 235, where the ring begins.
      EXPECT_LE(subtitle.origin.x + subtitle.size.width, ring.origin.x) << "beside the ring";
      EXPECT_EQ(cell->savingsTitle()->numberOfLines(), 1);
    }
  }
}

// A title too long for one line beside the ring: at 176 it wraps to two whole lines at its
// own size within the room left of the ring; back at 132 it keeps one line that shrinks.
TEST_F(CompressionCellTest, At176ALongTitleTakesTwoWholeLines) {
  auto cell = Cell(CompressionModeKesto);
  const std::string title = "Data saved by compressing pages";
  cell->savingsTitle()->setText(title);
  // The tall height comes twice, so the second pass starts from the one-line state and shows that
  // the line count and the width recover from it.
  for (double height : {kCompressionCellHeightLandscape, kCompressionCellHeight, kCompressionCellHeightLandscape}) {
    cell->setHeight(height);
    cell->setFrame(sdk::CGRectMake(0, 0, 320, height));
    cell->layoutIfNeeded();
    sdk::Label& label = *cell->savingsTitle();
    const sdk::CGRect frame = label.frame();
    // The same room the layout computes: the row's width less the text's left edge, the ring and
    // the right margin.
    const double room = 320 - frame.origin.x - 75 - 15;
    // Lays the text out in the label's own bounds, which reveals the line breaks, the font scale
    // and any truncation that the frame alone does not show.
    const sdk::LabelLayout shown = label.layoutInRect(label.bounds());
    const double lineHeight = label.font()->lineHeight();
    EXPECT_EQ(frame.origin.y, 55) << height;
    if (height == kCompressionCellHeightLandscape) {
      EXPECT_EQ(label.numberOfLines(), 2);
      ASSERT_EQ(shown.lines.size(), 2u) << "two lines at " << height;
      EXPECT_FALSE(shown.truncated) << "the whole title shows";

      EXPECT_DOUBLE_EQ(shown.fontScale, 1) << "at its own size";
      // The space at the line break may stay at the end of the first line. It is trimmed so that
      // joining the lines with one space gives the title back.
      std::string first = shown.lines[0].text;
      while (!first.empty() && first.back() == ' ') first.pop_back();
      EXPECT_EQ(first + " " + shown.lines[1].text, title);
      EXPECT_LE(frame.size.width, room) << "left of the ring";
      // One point of slack allows for rounding in the measured height.
      EXPECT_GE(frame.size.height, 2 * lineHeight - 1);
      EXPECT_LE(frame.origin.y + frame.size.height, cell->savingsSubtitle()->frame().origin.y)
          << "above the amounts under the ring";
    } else {
      EXPECT_EQ(label.numberOfLines(), 1);
      ASSERT_EQ(shown.lines.size(), 1u);
      // An exact match: with one line the layout restores the full width after sizing, while with
      // two lines the width may be smaller.
      EXPECT_EQ(frame.size.width, room);
      EXPECT_LT(shown.fontScale, 1) << "the one line shrinks to fit";
      EXPECT_LE(frame.size.height, lineHeight + 1);
    }
  }
}

class DonutChartTest : public ::testing::Test {
 protected:
  sdk_test::TestScene scene_;
};

// 0.25 fills the bottom-left quarter: the arc runs clockwise on screen from the bottom.
TEST_F(DonutChartTest, TheArcGrowsClockwiseFromTheBottom) {
  auto chart = std::make_shared<DonutChart>(sdk::CGRectMake(0, 0, 100, 100));
  scene_.window()->addSubview(chart);
  // Two opaque, distinct colours, so a sampled pixel shows whether the arc covers that point.
  chart->setBaseColor(ColorFromRGB(0x0000FF));
  chart->setFillColor(ColorFromRGB(0xFF0000));
  chart->setValue(0.25f);
  // The four samples lie 32 points from the centre along both axes, one in each quarter: 50 - 32 =
  // 18 and 50 + 32 = 82. A filled point reads 0xFFFF0000 and a base point 0xFF0000FF.
  auto image = sdk_test::renderImage(chart.get());
  // The ring's middle line is 45 from the centre; 31.8 along each axis on a diagonal.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 18, 82), 0xFFFF0000u) << "bottom left: filled";
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 82, 82), 0xFF0000FFu) << "bottom right: base";
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 18, 18), 0xFF0000FFu) << "top left: base";
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 82, 18), 0xFF0000FFu) << "top right: base";
  EXPECT_EQ(chart->label()->text(), "25%");
  // The label's text is made of two runs, the number and the sign, so that the sign can have a
  // style of its own.
  ASSERT_EQ(chart->label()->attributedText().size(), 2u);
  EXPECT_EQ(chart->label()->attributedText()[1].text, "%");
  EXPECT_EQ(chart->label()->attributedText()[1].superscript, 1) << "the per-cent sign is raised";
}

// The label shows the new value at once; the arc sweeps from empty to full over a second and
// then settles on the value.
TEST_F(DonutChartTest, TheAnimatedValueSweepsOverASecondWithTheLabelAlreadySet) {
  auto chart = std::make_shared<DonutChart>(sdk::CGRectMake(0, 0, 100, 100));
  scene_.window()->addSubview(chart);
  // Set without animation first, so there is a settled path to compare with once the sweep starts.
  chart->setValue(0.25f);
  const auto before = chart->fillLayer()->path();
  chart->setValue(0.5f, true);
  EXPECT_EQ(chart->label()->text(), "50%");
  EXPECT_EQ(chart->fillLayer()->path(), before) << "the path waits for the sweep";
  auto sweep = chart->fillLayer()->animationForKey("pathAnimation");
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->duration(), 1.0);
  sdk_test::advance(0.5);
  // The presentation layer carries the values in flight; the layer itself does not show how far
  // the animation has come.
  const auto* shown = static_cast<const sdk::CAShapeLayer*>(chart->fillLayer()->presentationLayer());
  EXPECT_GT(shown->strokeEnd(), 0.5) << "easing out: past half way at half time";
  EXPECT_LT(shown->strokeEnd(), 1.0);
  // Brings the total to 1.1 seconds, just past the end of the one-second sweep.
  sdk_test::advance(0.6);
  EXPECT_FALSE(chart->fillLayer()->animationForKey("pathAnimation"));
  // Compares the contents of the paths, since the expected arc is built afresh by this call.
  EXPECT_EQ(*chart->fillLayer()->path(), *chart->arcBetweenValues(0, 0.5f));
}

}  // namespace
}  // namespace zarvo
