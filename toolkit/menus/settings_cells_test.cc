// Rows bound to settings, over temporary user defaults: the switch row and its key, the
// slider row's positions, labels, drags, taps, snapping and write-back.
#include "toolkit/menus/settings_cells.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

using sdk::CGPointMake;
using sdk::CGRectMake;

constexpr char kKey[] = "Settings_TestValue";

// Reads the raw user defaults, because Settings::getBool gives false both for an absent key and
// for a stored false.
bool Stored(const char* key) { return !sdk::UserDefaults::standard()->objectForKey(key).isNull(); }

// A slider row that counts its reports.
class CountingSlider : public SliderMenuCell {
 public:
  using SliderMenuCell::SliderMenuCell;
  using SliderMenuCell::sliderMoved;
  // Overrides only the hook without arguments; the using-declaration above keeps
  // sliderMoved(sender) visible, which this override would otherwise hide. A report made inside
  // the base constructor is not counted, since virtual calls there do not reach this class.
  void sliderMoved() override { reports++; }
  int reports = 0;
};

// Every test gets its own temporary home and freshly reset defaults, so a value stored under kKey
// by one test is not there for the next.
class SettingsCellsTest : public ::testing::Test {
 protected:
  SettingsCellsTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
  }
  ~SettingsCellsTest() override {
    // Runs while scene_ and its rows still exist, as members are destroyed only after this body;
    // the defaults are reset once no animation is left.
    sdk_test::finishAllAnimations();
    sdk::UserDefaults::resetStandard();
  }

  // The row on screen, 320 wide at y 100, laid out.
  template <typename Cell>
  std::shared_ptr<Cell> Show(std::shared_ptr<Cell> cell) {
    // A row that already has a height keeps it, so a titled slider stays 105 high; a row of height
    // 0 gets 44.
    cell->setFrame(CGRectMake(0, 100, 320, cell->height() > 0 ? cell->height() : 44));
    // The row has to be in the window before the layout and before any touch, as the tests aim at
    // window points. The window then holds a reference of its own, so dropping the returned
    // pointer alone does not destroy the row.
    scene_.window()->addSubview(cell);
    layoutNow(*cell);
    return cell;
  }
  // A test that wants a stored value must set it before calling this, because the position is read
  // in the constructor. Three labels give maxPosition 2, so the thumb rests at 0, 0.5 or 1.
  std::shared_ptr<SliderMenuCell> Slider(std::optional<std::string> title = std::string("Quality")) {
    return Show(std::make_shared<SliderMenuCell>(title, kKey, std::vector<std::string>{"low", "medium", "high"}));
  }
  // The window point of the thumb's centre, and of a point of the slider's own.
  static sdk::CGPoint ThumbCentre(SliderMenuCell& cell) {
    sdk::CGRect thumb = cell.slider()->thumbRect();
    return cell.slider()->convertPointToView(CGPointMake(sdk::CGRectGetMidX(thumb), sdk::CGRectGetMidY(thumb)),
                                             nullptr);
  }
  // x counts from the slider's left edge: the slider is 290 wide here, so 145 is its middle.
  static sdk::CGPoint SliderPoint(SliderMenuCell& cell, double x) {
    return cell.slider()->convertPointToView(CGPointMake(x, cell.slider()->bounds().size.height / 2), nullptr);
  }

  sdk_test::TestScene scene_;
};

TEST_F(SettingsCellsTest, SwitchBoundToAnAbsentKeyStartsOffAndStoresBeforeTheAction) {
  std::vector<std::pair<bool, bool>> heard;  // the action's state, and the setting then
  auto cell = Show(SwitchMenuCell::initWithTitle("Cookies", kKey,
                                                 [&](bool on) { heard.emplace_back(on, Settings::getBool(kKey)); }));
  EXPECT_FALSE(cell->onOff()->isOn());
  EXPECT_EQ(cell->accessoryView().get(), cell->onOff());
  // Starting off is only what the row shows; building and displaying it must not create the key.
  EXPECT_FALSE(Stored(kKey));

  sdk::Switch& onOff = *cell->onOff();
  sdk_test::tap(
      onOff.convertPointToView(CGPointMake(onOff.bounds().size.width / 2, onOff.bounds().size.height / 2), nullptr));
  EXPECT_TRUE(Settings::getBool(kKey));
  // The second true was read from Settings inside the action, so it would be false if the key were
  // written afterwards. The single entry also shows that one tap is reported once.
  EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(SettingsCellsTest, SwitchStartsFromTheStoredSetting) {
  Settings::setBool(true, kKey);
  auto cell = SwitchMenuCell::initWithTitle("Cookies", kKey);
  EXPECT_TRUE(cell->onOff()->isOn());
  cell->onOff()->setOn(false);
  cell->switchToggled();  // no action: only the key
  EXPECT_FALSE(Settings::getBool(kKey));
}

TEST_F(SettingsCellsTest, UnboundSwitchOnlyCallsItsAction) {
  std::vector<bool> heard;
  auto cell = SwitchMenuCell::initWithTitleOn("Images", true, [&](bool on) { heard.push_back(on); });
  EXPECT_TRUE(cell->onOff()->isOn());
  cell->onOff()->setOn(false);
  cell->switchToggled();
  // Exactly one entry: setOn in code does not call the action, only switchToggled does.
  EXPECT_EQ(heard, std::vector<bool>{false});
  // Checks the whole dictionary rather than kKey, since a row without a key must not write under
  // any name.
  EXPECT_TRUE(sdk::UserDefaults::standard()->dictionaryRepresentation().empty());
}

TEST_F(SettingsCellsTest, MenuSwitchLooks) {
  MenuSwitch onOff;
  EXPECT_TRUE(onOff.onTintColor()->isEqual(
      *sdk::Color::colorWithRedGreenBlueAlpha(0x4E / 255.0, 0xAC / 255.0, 0xC6 / 255.0, 1)));
  EXPECT_TRUE(
      onOff.tintColor()->isEqual(*sdk::Color::colorWithRedGreenBlueAlpha(0xB7 / 255.0, 0xB7 / 255.0, 0xB7 / 255.0, 1)));
  EXPECT_TRUE(onOff.backgroundColor()->isEqual(*onOff.tintColor()));
  EXPECT_EQ(onOff.layer()->cornerRadius(), 16);
}

// Each case stores a value, builds a row and compares the position, the thumb's value and the
// setting afterwards. For five labels and a stored 4, the position is 4 - 1 = 3 and the slider
// value 3 / 4 = 0.75. A stored 9 with three labels gives position 8, clamped to 2, and is written
// back as 3.
TEST_F(SettingsCellsTest, PositionsAndValues) {
  struct Case {
    std::vector<std::string> labels;
    int64_t stored;
    unsigned maxPosition, position;
    float value;
    int64_t writtenBack;  // 0: nothing written
  };
  const Case cases[] = {
      {{"low", "medium", "high"}, 2, 2, 1, 0.5f, 2},
      {{"low", "medium", "high"}, 0, 2, 0, 0, 0},
      {{"low", "medium", "high"}, 1, 2, 0, 0, 0},
      {{"low", "medium", "high"}, 9, 2, 2, 1, 3},  // beyond the last label: the last
      {{"only"}, 2, 1, 1, 1, 2},                   // one label still has a maximum of 1
      {{"a", "b", "c", "d", "e"}, 4, 4, 3, 0.75f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Without this a case with stored 0, which sets nothing below, would read the value left by
    // the case before it.
    sdk::UserDefaults::standard()->removeObjectForKey(kKey);
    if (c.stored) Settings::setInteger(c.stored, kKey);
    auto cell = std::make_shared<CountingSlider>(std::string("t"), kKey, c.labels);
    EXPECT_EQ(cell->maxPosition(), c.maxPosition);
    EXPECT_EQ(cell->position(), c.position);
    EXPECT_FLOAT_EQ(cell->slider()->value(), c.value);
    if (c.writtenBack) {
      EXPECT_EQ(Settings::getInteger(kKey), c.writtenBack);
    } else {
      // At the first position nothing is written back, so an absent key still reads as 0 and not
      // as 1, the value of that position.
      EXPECT_EQ(Settings::getInteger(kKey), c.stored);
    }
  }
  const SliderMenuCell::ValueMapping plain;
  EXPECT_EQ(plain.valueForPosition(0), 1);
  // Values below 1 go to position 0; converting -3 - 1 to unsigned would wrap to a huge position
  // instead.
  EXPECT_EQ(plain.positionForValue(-3), 0u);
  EXPECT_EQ(plain.positionForValue(3), 2u);

  // Without a key: position 0, nothing read or written.
  sdk::UserDefaults::standard()->removeObjectForKey(kKey);
  auto unbound = std::make_shared<SliderMenuCell>(std::nullopt, std::nullopt, std::vector<std::string>{"x", "y"});
  // Two labels give maxPosition 1, so this is a real move to the right end, and the defaults must
  // stay empty even so.
  unbound->setPosition(1);
  EXPECT_EQ(unbound->position(), 1u);
  EXPECT_TRUE(sdk::UserDefaults::standard()->dictionaryRepresentation().empty());
}

TEST_F(SettingsCellsTest, LabelsAreFlushAtTheEndsAndSpreadOverTheThumbsTravel) {
  Settings::setInteger(2, kKey);
  auto cell = Slider();
  const sdk::CGRect track = cell->slider()->frame();
  ASSERT_EQ(track, CGRectMake(15, 105 - 70, 320 - 30, 50));
  const auto& labels = cell->labels();
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_NEAR(labels[0]->frame().origin.x, track.origin.x, 0.5);
  EXPECT_NEAR(sdk::CGRectGetMaxX(labels[2]->frame()), sdk::CGRectGetMaxX(track), 0.5);
  // The middle label is at half of the width left after taking off 40, plus 20: 250 / 2 + 20 =
  // 145, which is x 160 in the row.
  EXPECT_NEAR(labels[1]->center().x, track.origin.x + (track.size.width - 40) / 2 + 20, 0.5);
  for (const auto& label : labels) EXPECT_NEAR(label->center().y, sdk::CGRectGetMaxY(track), 0.5);
  // The thumb sits in the middle.
  EXPECT_NEAR(ThumbCentre(*cell).x, 15 + track.size.width / 2, 0.01);
}

TEST_F(SettingsCellsTest, HeightsWithAndWithoutATitle) {
  for (bool titled : {false, true}) {
    auto cell = Slider(titled ? std::optional<std::string>("Quality") : std::nullopt);
    EXPECT_EQ(cell->height(), titled ? 105 : 75);
    EXPECT_EQ(cell->sliderOffset(), cell->height() - 70);
    EXPECT_EQ(cell->slider()->frame().origin.y, cell->height() - 70);
    // The window would otherwise keep the untitled row in the same place while the titled one is
    // tested.
    cell->removeFromSuperview();
  }
}

TEST_F(SettingsCellsTest, DraggingPastThreeQuartersStoresAtOnceAndReleaseSnaps) {
  Settings::setInteger(2, kKey);
  auto cell =
      std::make_shared<CountingSlider>(std::string("Quality"), kKey, std::vector<std::string>{"low", "medium", "high"});
  Show(cell);
  // Taken as a baseline, so that the counts below cover the drag alone.
  const int reportsAtStart = cell->reports;
  const sdk::CGPoint start = ThumbCentre(*cell);
  sdk_test::touchDown(0, start);
  // Moves are given from the starting point, not from the previous move. The position is the value
  // times 2, rounded: 0.62 gives 1.24 and stays 1, while 0.88 below gives 1.76 and becomes 2,
  // stored as 3. The change falls at 0.75.
  sdk_test::touchMove(0, CGPointMake(start.x + 30, start.y));  // 0.62: still the middle
  EXPECT_EQ(Settings::getInteger(kKey), 2);
  EXPECT_EQ(cell->reports, reportsAtStart);
  sdk_test::touchMove(0, CGPointMake(start.x + 100, start.y));  // 0.88
  EXPECT_EQ(Settings::getInteger(kKey), 3) << "stored while the finger is down";
  EXPECT_EQ(cell->reports, reportsAtStart + 1);
  // The position is already the last one, but the thumb still follows the finger and has not
  // snapped.
  EXPECT_LT(cell->slider()->value(), 1);

  // Let go at the point of the last move, so the change of value comes from the snap and not from
  // more dragging.
  sdk_test::touchUp(0, CGPointMake(start.x + 100, start.y));
  EXPECT_FLOAT_EQ(cell->slider()->value(), 1) << "snapped to the right end";
  // The thumb moves there over 0.2 s.
  double duration = 0;
  // The animation sits on the layer of one of the slider's parts, so all of them are searched; if
  // none is animated, duration stays 0 and the check fails.
  for (const auto& part : cell->slider()->subviews())
    if (auto animation = part->layer()->animationForKey("position")) duration = animation->duration();
  EXPECT_DOUBLE_EQ(duration, 0.2);
  EXPECT_EQ(cell->reports, reportsAtStart + 1) << "no new position: no report";
}

TEST_F(SettingsCellsTest, TapsNearTheThumbAreLeftToTheDrag) {
  Settings::setInteger(2, kKey);
  auto cell = Slider();
  // Within the 30 points around the thumb in which sliderTapped does nothing.
  sdk_test::tap(SliderPoint(*cell, 145 + 10));  // 10 right of the thumb's place
  sdk_test::advance(0.5);
  EXPECT_FLOAT_EQ(cell->slider()->value(), 0.5f);
  EXPECT_EQ(Settings::getInteger(kKey), 2);

  // 135 points from the thumb at 145, so the tap counts; the nearest position is the last, stored
  // as 3.
  sdk_test::tap(SliderPoint(*cell, 280));
  EXPECT_FLOAT_EQ(cell->slider()->value(), 1);
  EXPECT_EQ(Settings::getInteger(kKey), 3);
  sdk_test::tap(SliderPoint(*cell, 20));
  EXPECT_FLOAT_EQ(cell->slider()->value(), 0);
  // Moving to the first position stores 1, unlike construction there, which writes nothing.
  EXPECT_EQ(Settings::getInteger(kKey), 1);
}

TEST_F(SettingsCellsTest, ValueLabelsFollowTheSkin) {
  auto cell = Slider();
  // Red replaces the colours set at construction, so the check below passes only if the
  // notification recolours the labels.
  for (const auto& label : cell->labels()) label->setTextColor(sdk::Color::redColor());
  cell->textLabel()->setTextColor(sdk::Color::redColor());
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  auto expected = Skin::current()->mainMenuStyle()->itemsTextColor();
  for (const auto& label : cell->labels()) EXPECT_TRUE(label->textColor()->isEqual(*expected));
  EXPECT_TRUE(cell->textLabel()->textColor()->isEqual(*sdk::Color::redColor())) << "the title keeps its colour";

  // A row that is gone hears nothing.
  cell->removeFromSuperview();
  // Drops the last reference after the window's, which destroys the row; the notification that
  // follows would reach a dead object if the row were still registered.
  cell.reset();
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
}

}  // namespace
}  // namespace zarvo
