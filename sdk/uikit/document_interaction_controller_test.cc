#include "sdk/uikit/document_interaction_controller.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sdk {
namespace {

class Dismissals : public DocumentInteractionControllerDelegate {
 public:
  void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController* controller) override {
    dismissed.push_back(controller);
  }
  std::vector<DocumentInteractionController*> dismissed;
};

// The user's association files in a home of the test's own.
class OpenInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("open-in-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    const char* old = std::getenv("HOME");
    oldHome_ = old ? old : "";
    ::setenv("HOME", home_.c_str(), 1);
    std::ofstream(home_ / ".mime.types") << "# types\napplication/x-zarvo-test\tztst ZTS2\n"
                                         << "application/x-zarvo-other other\n";
    std::ofstream(home_ / ".mailcap") << "# viewers\napplication/x-zarvo-test; \\\n  ztest-viewer --open %s; "
                                         "needsterminal\n";
  }
  void TearDown() override {
    DocumentInteractionController::setApplicationLookup(nullptr);
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  std::string oldHome_;
};

TEST_F(OpenInTest, TheSystemAssociationsNameTheApplicationsOfATypeByItsExtension) {
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("a.ztst"), "application/x-zarvo-test");
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("A.B.zts2"), "application/x-zarvo-test");
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("noextension"), "");
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("dot."), "");
  std::vector<std::string> viewer = DocumentInteractionController::systemApplicationsForFileName("f.ztst");
  ASSERT_FALSE(viewer.empty()) << "the continued mailcap line names the viewer";
  EXPECT_EQ(viewer.front(), "ztest-viewer");
  // A type no mailcap entry (and, on a machine without one, no xdg default) opens.
  if (std::system("command -v xdg-mime >/dev/null 2>&1") != 0) {
    EXPECT_TRUE(DocumentInteractionController::systemApplicationsForFileName("f.other").empty());
  }
  EXPECT_TRUE(DocumentInteractionController::systemApplicationsForFileName("f.unknownext").empty());
}

TEST_F(OpenInTest, TheMenuIsPresentedOnlyForAFileSomeApplicationOpensAndTellsItsDismissal) {
  DocumentInteractionController::setApplicationLookup([](const std::string& name) {
    return name == "file.zip" ? std::vector<std::string>{"Archives"} : std::vector<std::string>{};
  });
  auto none = DocumentInteractionController::interactionControllerWithURL(URL::fileURLWithPath("/d/file.xyz"));
  EXPECT_FALSE(none->presentOpenInMenuFromRect(CGRectZero, nullptr, true));
  EXPECT_FALSE(none->isMenuPresented());

  auto dismissals = std::make_shared<Dismissals>();
  auto zip = DocumentInteractionController::interactionControllerWithURL(URL::fileURLWithPath("/d/file.zip"));
  zip->setDelegate(dismissals);
  ASSERT_TRUE(zip->presentOpenInMenuFromRect(CGRectZero, nullptr, true));
  EXPECT_TRUE(zip->presentedAnimated());
  EXPECT_EQ(zip->applications(), std::vector<std::string>{"Archives"});
  EXPECT_EQ(DocumentInteractionController::presentedController(), zip);
  EXPECT_FALSE(zip->presentOpenInMenuFromRect(CGRectZero, nullptr, true)) << "presented already";
  zip->dismissMenuAnimated(false);
  zip->dismissMenuAnimated(false);
  EXPECT_EQ(dismissals->dismissed, std::vector<DocumentInteractionController*>{zip.get()});
  EXPECT_EQ(DocumentInteractionController::presentedController(), nullptr);
}

}  // namespace
}  // namespace sdk
