// Theme packages handed over to the application: the theme of a ".theme" file joins the
// theme model after the built-in themes; a file that is no package installs nothing.
#include "toolkit/themes/testing/theme_packages.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/delegate/app_areas.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace fs = std::filesystem;

namespace {

class ThemePackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    sdk::Device::reset();
    ThemeGalleryModel::resetForTesting();
    // The sending application's folder, outside the browser's home.
    outside_ = fs::temp_directory_path() / ("zarvo-theme-handover-" + std::to_string(getpid()));
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    sdk::Log::setSink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    sdk::Log::setSink(nullptr);
    ThemeGalleryModel::resetForTesting();
    sdk::UserDefaults::resetStandard();
    fs::remove_all(outside_);
  }
  bool logged(const std::string& text) const {
    for (const std::string& line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path outside_;
  std::vector<std::string> log_;
};

TEST_F(ThemePackagesTest, AHandedOverPackageFollowsTheBuiltInThemes) {
  const std::string file = (outside_ / "My Aurora.theme").string();
  themes_test::ThemePackage package;
  package.name = "Aurora";
  ASSERT_TRUE(themes_test::WriteThemePackage(file, package));
  ThemePackages packages;
  std::string why;
  EXPECT_TRUE(packages.installThemeFromURL(sdk::URL::fileURLWithPath(file).absoluteString(), &why)) << why;
  // The sender may remove its file once it has handed it over.
  fs::remove(file);

  std::vector<std::shared_ptr<Theme>> themes = ThemeGalleryModel::instance()->themes();
  ASSERT_EQ(themes.size(), 19u);
  const std::vector<std::shared_ptr<Theme>>& builtIn = ThemeGalleryModel::builtIniPhoneThemes();
  for (size_t i = 0; i < builtIn.size(); ++i) {
    EXPECT_EQ(themes[i], builtIn[i]) << i;
    EXPECT_NE(themes[i]->thumbnail(), nullptr) << themes[i]->name();
  }
  EXPECT_EQ(themes[18]->name(), "Aurora");
  EXPECT_NE(themes[18]->thumbnail(), nullptr);
  EXPECT_NE(themes[18]->skin(), nullptr);
  // Installing changes nothing of the choice.
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "Geometric");
}

// Neither a damaged package nor an address that is no file installs anything; each is
// refused with why, logged naming the file.
TEST_F(ThemePackagesTest, WhatDoesNotLoadIsRefusedWithWhyAndInstallsNothing) {
  const std::string broken = (outside_ / "broken.theme").string();
  themes_test::ThemePackage noConfig;
  noConfig.withConfig = false;
  ASSERT_TRUE(themes_test::WriteThemePackage(broken, noConfig));
  const std::string text = (outside_ / "text.theme").string();
  std::ofstream(text) << "no zip at all";
  const std::string missing = (outside_ / "missing.theme").string();
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {broken, "is no complete theme"},
      {text, "cannot be unpacked as a zip archive"},
      {missing, "is missing"},
      {outside_.string(), "is a folder"},
  };
  ThemePackages packages;
  for (const auto& c : cases) {
    log_.clear();
    std::string why;
    EXPECT_FALSE(packages.installThemeFromURL(sdk::URL::fileURLWithPath(c.path).absoluteString(), &why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_TRUE(logged(c.path)) << c.path;
  }
  log_.clear();
  std::string why;
  EXPECT_FALSE(packages.installThemeFromURL("https://example.com/a.theme", &why));
  EXPECT_EQ(why, "is no file");
  EXPECT_FALSE(log_.empty());
  EXPECT_EQ(ThemeGalleryModel::instance()->themes().size(), 18u);
  EXPECT_FALSE(ThemeGalleryModel::instance()->containsThemeNamed("Aurora"));
}

// A package that loads but that the theme model cannot install (here its folder cannot
// take the copy) is refused with the model's reason, to be told as the others are.
TEST_F(ThemePackagesTest, APackageTheModelDoesNotInstallIsRefusedWithWhy) {
  const std::string file = (outside_ / "Aurora.theme").string();
  ASSERT_TRUE(themes_test::WriteThemePackage(file, themes_test::ThemePackage()));
  const std::string folder = sdk::AppHome::documents() + "/themes";
  ASSERT_NE(ThemeGalleryModel::instance(), nullptr);
  fs::remove_all(folder);
  std::ofstream(folder) << "in the way";
  ThemePackages packages;
  std::string why;
  EXPECT_FALSE(packages.installThemeFromURL(sdk::URL::fileURLWithPath(file).absoluteString(), &why));
  EXPECT_EQ(why, "cannot be copied into the folder " + folder);
  EXPECT_FALSE(ThemeGalleryModel::instance()->containsThemeNamed("Aurora"));
}

}  // namespace
