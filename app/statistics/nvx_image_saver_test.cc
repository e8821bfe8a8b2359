/*
 * Runs the image saver against a loopback HTTP server and checks what its notifier hears and which
 * files reach the pictures folder of a temporary home. Save starts a saver, turns the main run
 * loop until the recording notifier has an outcome, and hands that notifier back for the checks.
 * The memory warning test turns the loop itself, because it has to step in while the load is still
 * open. The last test passes no notifier and looks for the alert instead.
 */
#include "app/statistics/nvx_image_saver.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/media/assets_library.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/scene.h"

namespace {

namespace fs = std::filesystem;

// Keeps a count and a list, not a flag, so that a second report for the same save shows up in the
// checks for exactly one outcome.
class RecordingNotifier : public NvxImageSaverNotifier {
 public:
  void imageSaverDidFinishSaving(NvxImageSaver*) override { ++finished; }
  void imageSaverDidFailLoadWithError(NvxImageSaver*, const sdk::Error& error) override { errors.push_back(error); }
  bool done() const { return finished > 0 || !errors.empty(); }
  int finished = 0;
  std::vector<sdk::Error> errors;
};

class NvxImageSaverTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary();
    ASSERT_TRUE(server_.ok());
  }
  template <typename Done>
  static bool RunUntil(Done done) {
    // The saver works on the main thread, so the wait has to turn its run loop. With 400 turns of
    // up to 0.05 s it ends after about 20 s, and a report that never comes fails the test without
    // hanging it. The closing call of done() also catches an outcome of the last turn.
    for (int i = 0; i < 400 && !done(); i++)
      sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 0.05);
    return done();
  }
  // Saves the URL with a recording notifier and waits for the outcome.
  std::shared_ptr<RecordingNotifier> Save(const std::string& url) {
    auto notifier = std::make_shared<RecordingNotifier>();
    // The returned saver is dropped on purpose, as it keeps itself alive while it works. The
    // notifier is held weakly, so the local shared pointer must last until the outcome is in.
    NvxImageSaver::start(sdk::URL::URLWithString(url), notifier);
    EXPECT_TRUE(RunUntil([&] { return notifier->done(); })) << url;
    return notifier;
  }
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder yields an empty list and no exception, which the tests
    // that expect no files depend on. Directory order is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::string home_;
  sdk_test::TestHTTPServer server_;
};

TEST_F(NvxImageSaverTest, ALoopbackPictureIsSavedUnderANameOfItsOwn) {
  const fs::path pictures = fs::path(home_) / "Pictures";
  EXPECT_EQ(sdk::AssetsLibrary::savedPhotosFolder(), pictures.string());
  for (int round = 0; round < 2; ++round) {
    auto notifier = Save(server_.http("/sample/picture.png"));
    EXPECT_EQ(notifier->finished, 1);
    EXPECT_TRUE(notifier->errors.empty());
  }
  // The second picture does not replace the first; no temporary file is left.
  EXPECT_THAT(Files(pictures), testing::ElementsAre("IMG_0001.png", "IMG_0002.png"));
  EXPECT_EQ(Read(pictures / "IMG_0001.png"), server_.fetch("/sample/picture.png"));
  struct stat st;
  ASSERT_EQ(stat((pictures / "IMG_0002.png").c_str(), &st), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NvxImageSaverTest, ThePicturesFolderIsTheOneTheUserDirectoriesName) {
  fs::create_directories(fs::path(home_) / ".config");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the save looks for the folder.
  std::ofstream(fs::path(home_) / ".config" / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(Save(server_.http("/sample/picture.png"))->finished, 1);
  EXPECT_THAT(Files(fs::path(home_) / "Bilder"), testing::ElementsAre("IMG_0001.png"));
}

TEST_F(NvxImageSaverTest, AFailureIsReportedAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::string url;
    std::string domain;
    // A code of 0 means that the code is not compared, only the domain. The half picture is
    // announced as image/png but breaks off after a few bytes, so a fitting content type must not
    // be enough for a save.
    int64_t code;
  } cases[] = {
      {"not a picture", server_.http("/hello"), sdk::kAssetsLibraryErrorDomain,
       sdk::kAssetsLibraryDataUnavailableError},
      {"half a picture", server_.http("/respond?type=image/png&body=%89PNG%0D%0A%1A%0A%00%00"),
       sdk::kAssetsLibraryErrorDomain, sdk::kAssetsLibraryDataUnavailableError},
      {"a failed load", server_.http("/drop"), sdk::kURLErrorDomain, 0},
      {"not a web address", "file:///etc/hostname", sdk::kURLErrorDomain, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto notifier = Save(c.url);
    EXPECT_EQ(notifier->finished, 0);
    // Asserted, because the lines below read the first error.
    ASSERT_EQ(notifier->errors.size(), 1u);
    EXPECT_EQ(notifier->errors[0].domain(), c.domain);
    if (c.code != 0) {
      EXPECT_EQ(notifier->errors[0].code(), c.code);
    }
  }
  EXPECT_THAT(Files(fs::path(home_) / "Pictures"), testing::IsEmpty());
}

TEST_F(NvxImageSaverTest, AMemoryWarningDuringTheLoadCancelsIt) {
  auto notifier = std::make_shared<RecordingNotifier>();
  NvxImageSaver::start(sdk::URL::URLWithString(server_.http("/slow?delay=2")), notifier);
  sdk::RunLoop::main().runUntil(sdk::Clock::now() + 0.3);  // a moment for the request to leave
  sdk::NotificationCenter::defaultCenter().post(sdk::kApplicationDidReceiveMemoryWarningNotification);
  // Checked without another turn of the loop: the cancellation must be reported while the warning
  // is being posted.
  ASSERT_EQ(notifier->errors.size(), 1u);
  EXPECT_EQ(notifier->errors[0].domain(), "");
  EXPECT_EQ(notifier->errors[0].code(), -1);
  EXPECT_EQ(notifier->errors[0].localizedDescription(), NvxLocalization_getString("IDS_IMAGE_SAVE_CANCELED_OOM", -1));
  // Nothing more comes of the load.
  sdk::RunLoop::main().runUntil(sdk::Clock::now() + 2.5);
  // The answer is delayed by 2 s and a save would follow 0.5 s after the load, at about 2.5 s. The
  // two waits reach 0.3 + 2.5 = 2.8 s, so a load that was not cancelled would have shown itself by
  // now.
  EXPECT_EQ(notifier->finished, 0);
  EXPECT_EQ(notifier->errors.size(), 1u);
  EXPECT_THAT(Files(fs::path(home_) / "Pictures"), testing::IsEmpty());
}

}  // namespace

namespace {

// The runtime's slot saves without a notifier: the saver tells the user itself.
TEST(NvxImageSaverAlertTest, TheRuntimesSlotTellsTheUserInAnAlert) {
  sdk_test::TestScene scene;
  // A file URL is refused without any network, so neither the server nor a temporary home is
  // needed. The test turns no run loop before it looks for the alert.
  NvxImageSaver::saveImageFromURL(nullptr, "file:///etc/hostname");
  sdk_test::AlertProbe alert = sdk_test::alerts();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert.title(), "");
  auto* shown = dynamic_cast<sdk::AlertView*>(alert.sheet());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->message(), NvxLocalization_getString("IDS_DOWNLOAD_FAILED_DIALOG_MESSAGE", -1));
  EXPECT_THAT(alert.buttonTitles(), testing::ElementsAre(NvxLocalization_getString("IDS_OK_BUTTON", -1)));
  EXPECT_TRUE(alert.tapButton(0));
}

}  // namespace
