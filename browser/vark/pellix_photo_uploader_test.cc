// The photo uploader over the home's photo library: a pick copies the photo's file byte
// for byte, in 512 KiB chunks, into the temporary folder and hands the engine the path;
// the tablet picks in a popover; a page gone before the pick ends hears nothing.
#include "browser/vark/pellix_photo_uploader.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/io/testing/nvx_test_home.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "vesk/engine/nvx_document_lite.h"

namespace {

using zarvo::PellixPhotoUploader;

struct Report {
  void* document;
  std::string field, path;
};
std::vector<Report> gReports;

int RecordReport(void* document, const char* field, const char* path) {
  gReports.push_back({document, field, path});
  return 0;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

class PhotoUploaderTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    gReports.clear();
    NvxDocumentHandle_register(&page_);
  }
  void Start(sdk::UserInterfaceIdiom idiom) {
    sdk::LaunchOptions options;
    options.screenScale = 1;
    options.idiom = idiom;
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<sdk::ViewController>();
    scene_->window()->setRootViewController(root_);
    sdk_test::runUntilIdle();
  }
  void TearDown() override {
    NvxDocumentHandle_unregister(&page_);
    if (root_ && root_->presentedViewController()) root_->dismissViewControllerAnimated(false, nullptr);
    if (scene_) sdk_test::runUntilIdle();
    scene_.reset();
    TempHomeTest::TearDown();
  }
  std::string AddPhoto(const std::string& name, const std::string& bytes) {
    std::string path = sdk::PhotoLibrary::folder() + "/" + name;
    WriteFile(path, bytes);
    return path;
  }
  // Asks for a photo for the field, picks the named one and lets the copy happen.
  void Pick(const std::string& name) {
    PellixPhotoUploader::getPhotoForFormService(nullptr, &page_, "upload", RecordReport);
    sdk_test::runUntilIdle();
    ASSERT_NE(PellixPhotoUploader::shared()->picker(), nullptr);
    ASSERT_TRUE(PellixPhotoUploader::shared()->picker()->pickPhotoNamed(name));
    Settle();
  }
  // The picker's animations end and the library answers.
  static void Settle() {
    sdk_test::finishAllAnimations();
    sdk_test::runUntilIdle();
  }

  NvxDocumentLite page_{};
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<sdk::ViewController> root_;
};

TEST_F(PhotoUploaderTest, APickedPhotoArrivesWholeUnderItsNameInTheTemporaryFolder) {
  Start(sdk::UserInterfaceIdiom::Phone);
  struct Case {
    size_t size;
    size_t chunks;
  } cases[] = {{3 * 1024 * 1024 + 123, 7}, {PellixPhotoUploader::kCopyChunk, 1}, {1, 1}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    gReports.clear();
    std::string bytes = RandomBytes(c.size, seed++);
    AddPhoto("holiday.jpg", bytes);
    PellixPhotoUploader::getPhotoForFormService(nullptr, &page_, "upload", RecordReport);
    sdk_test::runUntilIdle();
    // The phone picks in a screen over the interface, no popover.
    EXPECT_EQ(root_->presentedViewController(), PellixPhotoUploader::shared()->picker());
    EXPECT_EQ(PellixPhotoUploader::shared()->pickerPopup(), nullptr);
    ASSERT_TRUE(PellixPhotoUploader::shared()->picker()->pickPhotoNamed("holiday.jpg"));
    Settle();
    EXPECT_EQ(root_->presentedViewController(), nullptr) << "the picker went";
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].document, &page_);
    EXPECT_EQ(gReports[0].field, "upload");
    EXPECT_EQ(gReports[0].path, sdk::AppHome::tmp() + "/holiday.jpg");
    // A second pick of the same name replaced the first copy.
    EXPECT_EQ(ReadFile(gReports[0].path), bytes);
    EXPECT_EQ(PellixPhotoUploader::shared()->lastCopyChunks(), c.chunks);
  }
}

TEST_F(PhotoUploaderTest, APageGoneBeforeThePickEndsHearsNothing) {
  Start(sdk::UserInterfaceIdiom::Phone);
  AddPhoto("cat.png", RandomBytes(1000, 7));
  PellixPhotoUploader::getPhotoForFormService(nullptr, &page_, "upload", RecordReport);
  sdk_test::runUntilIdle();
  // The page's engine is freed (and another may take its place) while the picker shows.
  NvxDocumentHandle_unregister(&page_);
  NvxDocumentHandle_register(&page_);
  ASSERT_TRUE(PellixPhotoUploader::shared()->picker()->pickPhotoNamed("cat.png"));
  Settle();
  EXPECT_TRUE(gReports.empty());
  // Neither does a photo the library does not hold, nor an empty one.
  EXPECT_FALSE(PellixPhotoUploader::shared()->picker() &&
               PellixPhotoUploader::shared()->picker()->pickPhotoNamed("../cat.png"));
  AddPhoto("empty.jpg", "");
  Pick("empty.jpg");
  EXPECT_TRUE(gReports.empty());
  EXPECT_FALSE(std::filesystem::exists(sdk::AppHome::tmp() + "/empty.jpg"));
}

TEST_F(PhotoUploaderTest, TheTabletPicksInAPopover) {
  Start(sdk::UserInterfaceIdiom::Pad);
  AddPhoto("sea.jpeg", RandomBytes(2000, 9));
  PellixPhotoUploader::getPhotoForFormService(nullptr, &page_, "file", RecordReport);
  sdk_test::runUntilIdle();
  const std::shared_ptr<sdk::PopoverController>& popover = PellixPhotoUploader::shared()->pickerPopup();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isPopoverVisible());
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  ASSERT_TRUE(PellixPhotoUploader::shared()->picker()->pickPhotoNamed("sea.jpeg"));
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_FALSE(popover->isPopoverVisible());
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].field, "file");
  EXPECT_EQ(gReports[0].path, sdk::AppHome::tmp() + "/sea.jpeg");

  // The uploader is shared: a later pick presents its own picker and keeps no popover of
  // an earlier one.
  scene_.reset();
  Start(sdk::UserInterfaceIdiom::Phone);
  PellixPhotoUploader::getPhotoForFormService(nullptr, &page_, "file", RecordReport);
  sdk_test::runUntilIdle();
  EXPECT_EQ(PellixPhotoUploader::shared()->pickerPopup(), nullptr);
  EXPECT_EQ(root_->presentedViewController(), PellixPhotoUploader::shared()->picker());
}

}  // namespace
