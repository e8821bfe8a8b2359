/*
 * Checks which applications are offered for opening a file and how the menu that offers them is
 * shown and dismissed. The fixture writes small type and mailcap files and makes them the
 * controller's only sources. The first test follows a name through its extension to a MIME type,
 * and from there to a viewer command. The second replaces that search with a lookup function, then
 * presents and dismisses the menu. Sources and lookup are static state of the controller, so each
 * test has to leave them reset.
 */
#include "sdk/uikit/document_interaction_controller.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// Records each dismissal in order, so that a repeated notification would show up as a second
// entry.
class Dismissals : public DocumentInteractionControllerDelegate {
 public:
  void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController* controller) override {
    dismissed.push_back(controller);
  }
  std::vector<DocumentInteractionController*> dismissed;
};

// Association files of the test's own, a user's and a system's, read in that order; the
// machine's own files and xdg-mime play no part.
class OpenInTest : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps test processes running at the same time from
  // overwriting each other's files.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("open-in-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "user.types") << "# types\napplication/x-zarvo-test\tztst ZTS2\n"
                                          << "application/x-zarvo-other other\n";
    std::ofstream(folder_ / "system.types") << "application/x-zarvo-test\tsys\ntext/x-zarvo-text ztxt\n"
                                            << "image/x-zarvo-pic zpic\nvideo/x-zarvo-film zfilm\n";
    std::ofstream(folder_ / "user.mailcap") << "# viewers\napplication/x-zarvo-test; \\\n  ztest-viewer --open %s; "
                                               "needsterminal\n";
    std::ofstream(folder_ / "system.mailcap") << "application/x-zarvo-test; system-viewer %s\n"
                                                 "text/x-zarvo-text; text-viewer %s\nimage/*; picture-viewer %s\n";
    DocumentInteractionController::AssociationSources sources;
    // missing.types is never written: a listed file that does not exist must not stop the ones
    // after it from being read.
    sources.mimeTypesFiles = {(folder_ / "user.types").string(), (folder_ / "missing.types").string(),
                              (folder_ / "system.types").string()};
    sources.mailcapFiles = {(folder_ / "user.mailcap").string(), (folder_ / "system.mailcap").string()};
    sources.askXdgMime = false;
    DocumentInteractionController::setAssociationSources(sources);
  }
  // Later tests in this process would otherwise keep the lookup, or sources that point into the
  // deleted folder.
  void TearDown() override {
    DocumentInteractionController::setApplicationLookup(nullptr);
    DocumentInteractionController::setAssociationSources(std::nullopt);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST_F(OpenInTest, TheAssociationFilesNameTheApplicationsOfATypeByItsExtension) {
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("a.ztst"), "application/x-zarvo-test");
  // Only the part after the last dot counts, and case does not: the file lists ZTS2, the name ends
  // in zts2.
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("A.B.zts2"), "application/x-zarvo-test");
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("a.sys"), "application/x-zarvo-test")
      << "a later file adds extensions";
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("noextension"), "");
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("dot."), "");
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("a.zip"), "") << "only the files named are read";
  struct Case {
    const char* name;
    std::vector<std::string> applications;
  } cases[] = {
      {"f.ztst", {"ztest-viewer"}},    // the continued line of the first file wins over the later one
      {"f.ztxt", {"text-viewer"}},     // only the later file names it
      {"f.zpic", {"picture-viewer"}},  // by its major type
      {"f.zfilm", {}},                 // a type no entry opens
      {"f.other", {}},
      {"f.unknownext", {}},  // no type at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(DocumentInteractionController::systemApplicationsForFileName(c.name), c.applications) << c.name;

  // With no files at all nothing opens, whatever the machine has installed.
  DocumentInteractionController::setAssociationSources(
      DocumentInteractionController::AssociationSources{{}, {}, false});
  EXPECT_TRUE(DocumentInteractionController::systemApplicationsForFileName("f.ztst").empty());
  EXPECT_EQ(DocumentInteractionController::MIMETypeForFileName("a.ztst"), "");
}

TEST_F(OpenInTest, TheMenuIsPresentedOnlyForAFileSomeApplicationOpensAndTellsItsDismissal) {
  // The lookup is given the bare file name, file.zip, and not the path /d/file.zip.
  DocumentInteractionController::setApplicationLookup([](const std::string& name) {
    return name == "file.zip" ? std::vector<std::string>{"Archives"} : std::vector<std::string>{};
  });
  // An empty list of applications makes the presentation fail and leaves the controller
  // unpresented.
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
  // The second call finds no menu to dismiss, so the delegate must have been told just once.
  zip->dismissMenuAnimated(false);
  EXPECT_EQ(dismissals->dismissed, std::vector<DocumentInteractionController*>{zip.get()});
  EXPECT_EQ(DocumentInteractionController::presentedController(), nullptr);
}

}  // namespace
}  // namespace sdk
