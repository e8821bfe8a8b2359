// The built-in themes and the theme model, each test in a fresh temporary home over the
// build's bundle pictures and a strings table of the test's own.
#include "toolkit/themes/theme_gallery_model.h"

#include <unistd.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/devices.h"
#include "services/shell/notification.h"
#include "toolkit/themes/built_in_themes.h"
#include "toolkit/themes/skin.h"

namespace {

sdk::DeviceConfiguration Phone() { return {}; }

sdk::DeviceConfiguration Tablet() { return sdk_test::TabletDevice(); }

std::vector<std::string> Names(const std::vector<std::shared_ptr<Theme>>& themes) {
  std::vector<std::string> names;
  for (const auto& theme : themes) names.push_back(theme->name());
  return names;
}

const std::vector<std::string> kPhoneNames = {"Geometric", "Greeny", "Fluffy", "Vivid",  "Calyx3", "Calyx1",
                                              "Calyx5",    "Calyx2", "Brisa1", "Brisa3", "Brisa4", "SpaceGrey",
                                              "White",     "Gold",   "Yellow", "Green",  "Blue",   "Pink"};
const std::vector<std::string> kTabletNames = {"Geometric", "Greeny",    "Fluffy", "Vivid",  "Calyx3",
                                               "Calyx5",    "Calyx2",    "Brisa1", "Brisa3", "Brisa4",
                                               "Brisa5",    "SpaceGrey", "White"};

class ThemeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bundle of the build's skin pictures and an English strings table with the author.
    bundle_ = ::testing::TempDir() + "/theme-model-bundle-" + std::to_string(getpid());
    std::filesystem::remove_all(bundle_);
    std::filesystem::create_directories(bundle_ + "/en.lproj");
    std::filesystem::create_directory_symlink(std::string(ZARVO_BUNDLE_DIR) + "/skin", bundle_ + "/skin");
    sdk::Value table = sdk::Value::emptyDictionary();
    table.set("IDS_DEFAULT_THEME_AUTHOR", "The Zarvo team");
    ASSERT_TRUE(sdk::PropertyList::writeFile(bundle_ + "/en.lproj/Localizable.strings", table,
                                             sdk::PropertyList::Format::kXml));
    sdk::AppHome::setupTemporary(bundle_);
    sdk::UserDefaults::resetStandard();
    sdk::Locale::setPreferredLanguages({"en"});
    NvxLocalization_reset();
    sdk::Device::configure(Phone());
    ThemeGalleryModel::resetForTesting();
  }
  void TearDown() override {
    ThemeGalleryModel::resetForTesting();
    sdk::Device::reset();
    DefaultSkin::forgetSettledValuesForTesting();
    NvxLocalization_reset();
    sdk::Locale::reset();
    sdk::UserDefaults::resetStandard();
    std::filesystem::remove_all(bundle_);
  }
  // A new process of the idiom, with `saved` (if any) as the saved theme name.
  std::shared_ptr<ThemeGalleryModel> launch(const sdk::DeviceConfiguration& device, const char* saved = nullptr) {
    ThemeGalleryModel::resetForTesting();
    sdk::Device::configure(device);
    if (saved) sdk::UserDefaults::standard()->setString(saved, kCurrentThemeNameKey);
    return ThemeGalleryModel::instance();
  }
  std::shared_ptr<Theme> theme(const std::string& name) {
    std::shared_ptr<Theme> found = ThemeGalleryModel::instance()->findThemeNamed(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  std::string bundle_;
};

TEST_F(ThemeModelTest, TheListsOfEachIdiom) {
  EXPECT_EQ(Names(ThemeGalleryModel::builtIniPhoneThemes()), kPhoneNames);
  EXPECT_EQ(Names(ThemeGalleryModel::builtIniPadThemes()), kTabletNames);
  EXPECT_EQ(&ThemeGalleryModel::builtInThemes(), &ThemeGalleryModel::builtIniPhoneThemes());
  sdk::Device::configure(Tablet());
  EXPECT_EQ(&ThemeGalleryModel::builtInThemes(), &ThemeGalleryModel::builtIniPadThemes());

  // The default object heads both lists; the other themes are each list's own objects,
  // sharing one skin per theme class.
  const auto& phone = ThemeGalleryModel::builtIniPhoneThemes();
  const auto& tablet = ThemeGalleryModel::builtIniPadThemes();
  EXPECT_EQ(phone[0], ThemeGalleryModel::defaultTheme());
  EXPECT_EQ(tablet[0], ThemeGalleryModel::defaultTheme());
  EXPECT_NE(phone[1], tablet[1]);
  EXPECT_EQ(phone[1]->skin(), tablet[1]->skin());
  EXPECT_NE(dynamic_cast<GreenySkin*>(phone[1]->skin().get()), nullptr);

  for (const auto* list : {&phone, &tablet}) {
    for (const auto& theme : *list) {
      SCOPED_TRACE(theme->name());
      EXPECT_EQ(theme->author(), "The Zarvo team");
      EXPECT_NE(theme->thumbnail(), nullptr);  // every thumbnail name is in the bundle
      ASSERT_NE(theme->skin(), nullptr);
    }
  }
  // The themes offered in neither list still have their skins and thumbnails.
  for (BuiltInSkinId id : {BuiltInSkinId::Brisa2, BuiltInSkinId::Calyx4}) {
    BuiltInTheme hidden(id);
    EXPECT_NE(hidden.thumbnail(), nullptr);
    EXPECT_EQ(BuiltInTheme(id).skin(), hidden.skin());
    EXPECT_EQ(static_cast<BuiltInSkin*>(hidden.skin().get())->id(), id);
  }
}

// The themes are all made whenever the current one is looked up by name; each reads its
// picture only when asked for it. Here the pictures reach the bundle after the lookup.
TEST_F(ThemeModelTest, ABuiltInThumbnailIsReadWhenFirstAskedFor) {
  const std::string late = bundle_ + "-late";  // a bundle path no earlier test named pictures in
  std::filesystem::remove_all(late);
  std::filesystem::create_directories(late);
  std::filesystem::copy(bundle_ + "/en.lproj", late + "/en.lproj", std::filesystem::copy_options::recursive);
  sdk::AppHome::setupTemporary(late);
  sdk::UserDefaults::resetStandard();
  NvxLocalization_reset();
  std::shared_ptr<ThemeGalleryModel> model = launch(Phone(), "White");
  ASSERT_EQ(model->currentTheme()->name(), "White");
  const std::vector<std::shared_ptr<Theme>>& phone = ThemeGalleryModel::builtIniPhoneThemes();

  std::filesystem::create_directory_symlink(std::string(ZARVO_BUNDLE_DIR) + "/skin", late + "/skin");
  for (const auto& theme : phone) {
    SCOPED_TRACE(theme->name());
    std::shared_ptr<sdk::Image> thumbnail = theme->thumbnail();
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_GT(thumbnail->size().width, 0);
    EXPECT_EQ(theme->thumbnail(), thumbnail);  // read once, then kept
  }
  std::filesystem::remove_all(late);
}

TEST_F(ThemeModelTest, FirstStartGivesTheDefaultWithoutChanges) {
  auto model = ThemeGalleryModel::instance();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model, ThemeGalleryModel::instance());
  EXPECT_EQ(model->currentTheme(), ThemeGalleryModel::defaultTheme());
  EXPECT_EQ(model->currentTheme()->name(), "Geometric");
  EXPECT_FALSE(model->hasChanges());
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "");  // the default is not written back
  EXPECT_EQ(Names(model->themes()), kPhoneNames);        // nothing installed
}

TEST_F(ThemeModelTest, SavedNamesOutsideTheIdiomsListGiveTheDefault) {
  struct Case {
    const char* idiom;
    sdk::DeviceConfiguration device;
    const char* saved;
    const char* current;
  } cases[] = {
      {"phone", Phone(), "Brisa5", "Geometric"},    // the tablet's only
      {"tablet", Tablet(), "Calyx1", "Geometric"},  // the phone's only
      {"phone", Phone(), "Brisa2", "Geometric"},    // in neither list
      {"tablet", Tablet(), "Calyx4", "Geometric"},
      {"phone", Phone(), "white", "Geometric"},  // built-in names match exactly
      {"phone", Phone(), "", "Geometric"},
      {"phone", Phone(), "Calyx1", "Calyx1"},
      {"tablet", Tablet(), "Brisa5", "Brisa5"},
      {"tablet", Tablet(), "White", "White"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idiom) + " " + c.saved);
    auto model = launch(c.device, c.saved);
    EXPECT_EQ(model->currentTheme()->name(), c.current);
    EXPECT_FALSE(model->hasChanges());
    // The current theme is the list's own object, not a copy.
    const auto& list = ThemeGalleryModel::builtInThemes();
    EXPECT_NE(std::find(list.begin(), list.end(), model->currentTheme()), list.end());
  }
}

TEST_F(ThemeModelTest, PendingChangeRemembersTheFirstThemeOnly) {
  auto model = ThemeGalleryModel::instance();
  std::shared_ptr<Theme> a = model->currentTheme(), b = theme("Fluffy"), c = theme("White");

  model->setCurrentTheme(a);  // the current object itself
  EXPECT_FALSE(model->hasChanges());
  model->setCurrentTheme(nullptr);
  EXPECT_EQ(model->currentTheme(), a);
  EXPECT_FALSE(model->hasChanges());

  model->setCurrentTheme(b);
  model->setCurrentTheme(a);  // back by hand still counts as a change
  EXPECT_TRUE(model->hasChanges());
  model->resetChanges();
  EXPECT_EQ(model->currentTheme(), a);
  EXPECT_FALSE(model->hasChanges());

  model->setCurrentTheme(b);
  model->setCurrentTheme(c);
  model->resetChanges();
  EXPECT_EQ(model->currentTheme(), a);
  model->resetChanges();  // nothing pending: nothing happens
  EXPECT_EQ(model->currentTheme(), a);
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "");  // a reset saves nothing
}

TEST_F(ThemeModelTest, SavingKeepsTheChoiceAcrossLaunches) {
  auto model = ThemeGalleryModel::instance();
  model->setCurrentTheme(theme("Vivid"));
  model->saveChanges();
  EXPECT_FALSE(model->hasChanges());
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "Vivid");
  model->resetChanges();  // after a save, a reset does nothing
  EXPECT_EQ(model->currentTheme()->name(), "Vivid");

  // Saving without a change still writes the current name.
  sdk::UserDefaults::standard()->removeObjectForKey(kCurrentThemeNameKey);
  model->saveChanges();
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "Vivid");

  ASSERT_TRUE(sdk::UserDefaults::standard()->synchronize());
  sdk::UserDefaults::resetStandard();  // read back from the defaults file
  auto relaunched = launch(Phone());
  EXPECT_NE(relaunched, model);
  EXPECT_EQ(relaunched->currentTheme()->name(), "Vivid");
  EXPECT_FALSE(relaunched->hasChanges());
}

// A saved choice is in the defaults file as soon as the save returns, so a crash right
// after it keeps the choice; a file that cannot be written is named in the log.
TEST_F(ThemeModelTest, SavingWritesTheDefaultsFileAtOnceAndLogsAFailedWrite) {
  const std::string file = sdk::AppHome::preferences() + "/" + sdk::AppHome::bundleIdentifier() + ".plist";
  auto model = ThemeGalleryModel::instance();
  model->setCurrentTheme(theme("Gold"));
  model->saveChanges();
  sdk::Value stored;
  ASSERT_TRUE(sdk::PropertyList::readFile(file, &stored));
  EXPECT_EQ(stored[kCurrentThemeNameKey].string(), "Gold");

  std::vector<std::string> lines;
  sdk::Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/in-the-way");  // a folder where the file goes
  model->setCurrentTheme(theme("Pink"));
  model->saveChanges();
  sdk::Log::setSink(nullptr);
  EXPECT_EQ(model->currentTheme()->name(), "Pink");  // the choice holds for this run
  bool named = false;
  for (const std::string& line : lines)
    named = named || (line.find(file) != std::string::npos && line.find("Pink") != std::string::npos);
  EXPECT_TRUE(named) << ::testing::PrintToString(lines);
  std::filesystem::remove_all(file);
}

TEST_F(ThemeModelTest, TheCurrentSkinFollowsTheCurrentTheme) {
  auto model = ThemeGalleryModel::instance();
  EXPECT_EQ(Skin::current(), ThemeGalleryModel::defaultTheme()->skin());
  std::shared_ptr<Theme> fluffy = theme("Fluffy");
  model->setCurrentTheme(fluffy);
  EXPECT_EQ(Skin::current(), fluffy->skin());
  EXPECT_NE(dynamic_cast<FluffySkin*>(Skin::current().get()), nullptr);
  model->resetChanges();
  EXPECT_NE(dynamic_cast<GeometricSkin*>(Skin::current().get()), nullptr);

  // A theme with no skin of its own shows the default look rather than none.
  model->setCurrentTheme(std::make_shared<Theme>("Bare", "", nullptr));
  EXPECT_EQ(Skin::current(), ThemeGalleryModel::defaultTheme()->skin());
}

TEST_F(ThemeModelTest, ThemesAreEqualByName) {
  std::shared_ptr<Theme> white = theme("White");
  Theme plain("White", "someone else", nullptr);
  EXPECT_TRUE(*white == plain);
  EXPECT_FALSE(*white == *theme("Gold"));
  EXPECT_FALSE(plain == Theme("white", "", nullptr));
  EXPECT_EQ(white->compare(plain), std::strong_ordering::equal);
  EXPECT_EQ(theme("Blue")->compare(*white), std::strong_ordering::less);
  EXPECT_EQ(Theme("Z", "", nullptr).compare(Theme("a", "", nullptr)), std::strong_ordering::less);  // bytes
}

TEST_F(ThemeModelTest, BuiltInObjectsStayTheSameThroughCacheDrops) {
  auto db = themes::ThemesMetadataDatabase::initWithFileName("themes.db");
  ASSERT_NE(db, nullptr);
  ThemeGalleryModel model(db, std::make_shared<themes::ThemesDirectory>("themes"));
  std::vector<std::shared_ptr<Theme>> first = model.themes();
  std::vector<std::shared_ptr<Skin>> skins;
  for (const auto& theme : first) skins.push_back(theme->skin());

  // The list is kept until dropped: a row that arrives meanwhile shows after the drop.
  Theme installed("Mine", "me", nullptr);
  for (const char* warning :
       {sdk::kApplicationDidReceiveMemoryWarningNotification, ZARVO_kNotificationDidReceiveHeavyMemoryWarning}) {
    SCOPED_TRACE(warning);
    db->removeTheme(installed);
    model.resetThemesCache();
    EXPECT_EQ(model.themes(), first);
    db->addTheme(installed, "", "");
    EXPECT_EQ(model.themes(), first);
    Notification::postNotification(warning, sdk::Value());
    std::vector<std::shared_ptr<Theme>> again = model.themes();
    ASSERT_EQ(again.size(), first.size() + 1);
    EXPECT_EQ(again.back()->name(), "Mine");
    for (size_t i = 0; i < first.size(); i++) {
      EXPECT_EQ(again[i], first[i]);
      EXPECT_EQ(again[i]->skin(), skins[i]);
    }
  }
}

TEST_F(ThemeModelTest, InstalledThemesComeAfterTheBuiltInOnesAndWinLookups) {
  auto db = themes::ThemesMetadataDatabase::initWithFileName("themes.db");
  ASSERT_NE(db, nullptr);
  db->addTheme(Theme("White", "someone", nullptr), "", "");
  db->addTheme(Theme("Other", "someone", nullptr), "", "");
  ThemeGalleryModel model(db, nullptr);
  std::vector<std::string> names = kPhoneNames;
  names.push_back("Other");
  names.push_back("White");
  EXPECT_EQ(Names(model.themes()), names);
  EXPECT_EQ(model.findThemeNamed("White")->author(), "someone");
  EXPECT_EQ(model.findThemeNamed("WHITE")->name(), "White");  // the database ignores letter case
  EXPECT_EQ(model.findThemeNamed("GOLD"), nullptr);           // the built-in lists do not
  EXPECT_EQ(model.findThemeNamed("Gold"), ThemeGalleryModel::builtIniPhoneThemes()[13]);
}

TEST_F(ThemeModelTest, AModelWithoutADatabaseServesTheBuiltInThemes) {
  sdk::UserDefaults::standard()->setString("Pink", kCurrentThemeNameKey);
  ThemeGalleryModel model(nullptr, nullptr);
  EXPECT_EQ(model.themes(), ThemeGalleryModel::builtIniPhoneThemes());
  EXPECT_EQ(model.currentTheme()->name(), "Pink");
  EXPECT_EQ(model.findThemeNamed("Other"), nullptr);
  Notification::postNotification(ZARVO_kNotificationDidReceiveHeavyMemoryWarning, sdk::Value());
  EXPECT_EQ(model.themes(), ThemeGalleryModel::builtIniPhoneThemes());
}

TEST_F(ThemeModelTest, AModelGoneStopsObservingMemoryWarnings) {
  sdk::NotificationCenter& center = sdk::NotificationCenter::defaultCenter();
  // The model lives in storage of the test's, which outlasts it: its address is asked
  // about once it is gone.
  alignas(ThemeGalleryModel) unsigned char storage[sizeof(ThemeGalleryModel)];
  auto* model = new (storage) ThemeGalleryModel(nullptr, nullptr);
  EXPECT_EQ(center.registrationCount(storage), 2u) << "both memory warnings are observed";
  model->~ThemeGalleryModel();
  // A warning after this would reach a destroyed model.
  EXPECT_EQ(center.registrationCount(storage), 0u);
}

}  // namespace
