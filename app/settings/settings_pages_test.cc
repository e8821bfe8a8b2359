// The main menu's pages as the settings area makes them: each page is made with what the
// shell gave, the add-bookmark sheet with the page on screen, the settings page with the
// theme gallery's opener, the data-savings page and the totals with the counters.
#include "app/settings/settings_pages.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/settings_menu.h"
#include "app/settings/testing/settings_fixture.h"
#include "bookmarks/add_bookmark_menu.h"
#include "net/kesto/kesto_connection_data.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/testing/test_certificates.h"

namespace {

using zarvo_test::SettingsPageTest;

// A page on screen that answers with its title and address and has nothing to picture.
class PageOnScreen : public BookmarkPageSource {
 public:
  std::string pageTitle() const override { return "Page on screen"; }
  sdk::URL pageURL() const override { return sdk::URL::URLWithString("http://screen.test/page"); }
  bool isVarkMode() const override { return false; }
  void getStringifiedIconsList(std::function<void(std::optional<std::string>)> completion) override {
    completion(std::nullopt);
  }
  std::shared_ptr<sdk::Image> captureVisibleRect() override { return nullptr; }
};

TEST_F(SettingsPageTest, EachPageIsMadeWithWhatTheShellGave) {
  int galleryOpens = 0;
  std::shared_ptr<zarvo::MainMenuPages> pages = zarvo::NewSettingsPages(
      std::make_shared<PageOnScreen>(), [&] { ++galleryOpens; }, counters_.sources());

  auto sheet = std::dynamic_pointer_cast<AddBookmarkMenu>(pages->newAddBookmarkPage());
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->isEditing());
  EXPECT_EQ(sheet->pageTitleCell()->titleTextField()->text(), "Page on screen");
  EXPECT_EQ(sheet->pageTitleCell()->urlLabel()->text(), "http://screen.test/page");

  auto settings = std::dynamic_pointer_cast<zarvo::SettingsMenu>(Open(pages->newSettingsPage()));
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(zarvo::MenuCellOf(settings->sections().at(0).at(0))->didSelect());  // the theme row
  EXPECT_EQ(galleryOpens, 1);
  sdk_test::finishAllAnimations();

  counters_.proxyCompressed = 30;
  counters_.proxyUncompressed = 100;
  counters_.veskUncompressed = 20;
  int64_t compressed = -1, uncompressed = -1;
  pages->getTotalCompressedBytes(&compressed, &uncompressed);
  EXPECT_EQ(compressed, 30);
  EXPECT_EQ(uncompressed, 120);
  auto savings = std::dynamic_pointer_cast<zarvo::CompressionMenu>(Open(pages->newDataSavingsPage()));
  ASSERT_NE(savings, nullptr);
  ASSERT_FALSE(savings->resetCell()->isDisabled());
  savings->resetCounter();
  EXPECT_EQ(counters_.calls, (std::vector<std::string>{"clear proxy", "clear vesk"}));
}

// The standard sources count the compressing proxy as set up once a root it can be trusted
// through is pinned: none, or bytes that are no certificate, leave it not set up.
TEST_F(SettingsPageTest, TheProxyIsSetUpOnceItsRootIsPinned) {
  const zarvo::DataCounterSources sources = zarvo::DataCounterSources::standard();
  ASSERT_TRUE(sources.proxySetUp);
  EXPECT_FALSE(sources.proxySetUp()) << "a fresh home";
  const std::string garbage = "not a certificate";
  sdk::UserDefaults::standard()->setObject(sdk::Value::withData(garbage.data(), garbage.size()),
                                           kKestoRootCertificateKey);
  EXPECT_FALSE(sources.proxySetUp());
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  ASSERT_TRUE(certificates.ok());
  const std::string root = certificates.certificate("root")->data();
  sdk::UserDefaults::standard()->setObject(sdk::Value::withData(root.data(), root.size()), kKestoRootCertificateKey);
  EXPECT_TRUE(sources.proxySetUp());
  sdk::UserDefaults::standard()->removeObjectForKey(kKestoRootCertificateKey);
}

// Counters a caller left out count nothing and clear nothing.
TEST_F(SettingsPageTest, CountersLeftOutCountNothing) {
  int64_t compressed = -1, uncompressed = -1;
  zarvo::CompressionMenu::getTotalCompressedBytes(zarvo::DataCounterSources(), &compressed, &uncompressed);
  EXPECT_EQ(compressed, 0);
  EXPECT_EQ(uncompressed, 0);
  auto savings = Open(std::make_shared<zarvo::CompressionMenu>(zarvo::DataCounterSources()));
  savings->resetCounter();
  EXPECT_TRUE(savings->resetCell()->isDisabled());
}

}  // namespace
