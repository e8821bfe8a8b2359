/*
 * Runs the photo library and the picker on real files in a temporary home. The fixture creates the
 * pictures folder and Add fills it; a Recorder acts as the delegate and collects the URLs picked
 * and the cancels. Asset lookups answer on the main queue, so the tests run it until idle before
 * they look at the result.
 */
#include "sdk/uikit/image_picker_controller.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace sdk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class PhotoLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppHome::setupTemporary();
    fs::create_directories(PhotoLibrary::folder());
  }
  // Writes to whatever folder() names at that moment. The temporary stream closes at the end of
  // the statement, so the bytes are on disk for the next line.
  static void Add(const std::string& name, const std::string& bytes) {
    std::ofstream(PhotoLibrary::folder() + "/" + name, std::ios::binary) << bytes;
  }
};

TEST_F(PhotoLibraryTest, TheLibraryIsThePicturesFolderTheUserDirectoriesName) {
  const std::string home = AppHome::home();
  EXPECT_EQ(PhotoLibrary::folder(), home + "/Pictures");
  Add("home.png", "1");
  fs::create_directories(home + "/.config");
  // No new setup follows: folder() has to notice the changed setting on its next call.
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(PhotoLibrary::folder(), home + "/Bilder");
  EXPECT_TRUE(PhotoLibrary::photoNames().empty()) << "the folder the setting names does not exist yet";
  fs::create_directories(home + "/Bilder");
  Add("saved.jpg", "2");
  EXPECT_THAT(PhotoLibrary::photoNames(), ElementsAre("saved.jpg"));
  EXPECT_TRUE(fs::exists(home + "/Bilder/saved.jpg"));
}

class Recorder : public ImagePickerControllerDelegate {
 public:
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController*,
                                                          const ImagePickerMediaInfo& info) override {
    picked.push_back(info.referenceURL.absoluteString());
  }
  void imagePickerControllerDidCancel(ImagePickerController*) override { cancelled++; }
  std::vector<std::string> picked;
  int cancelled = 0;
};

TEST_F(PhotoLibraryTest, ThePhotosAreThePictureFilesOfTheFolder) {
  Add("b.JPG", "1");
  Add("a.png", "2");
  Add("notes.txt", "3");
  // Both names end like photos, so only the file type can rule them out. The link's target is a
  // regular file, so following it would wrongly list it.
  fs::create_directories(PhotoLibrary::folder() + "/album.jpg");
  fs::create_symlink("/etc/passwd", PhotoLibrary::folder() + "/link.jpg");
  EXPECT_THAT(PhotoLibrary::photoNames(), ElementsAre("a.png", "b.JPG"));

  // Reference URLs name a photo by its escaped name; nothing else names one.
  URL url = PhotoLibrary::referenceURLForName("my photo #1.jpg");
  EXPECT_EQ(url.absoluteString(), "assets-library://asset/?name=my%20photo%20%231.jpg");
  EXPECT_EQ(PhotoLibrary::nameForReferenceURL(url), "my photo #1.jpg");
  // Each fails for its own reason: a separator once decoded, a parent folder, another scheme, and
  // a suffix that is no picture's.
  for (const char* other : {"assets-library://asset/?name=..%2Fsecret.jpg", "assets-library://asset/?name=..",
                            "file:///tmp/a.jpg", "assets-library://asset/?name=notes.txt"})
    EXPECT_EQ(PhotoLibrary::nameForReferenceURL(URL::URLWithString(other)), "") << other;
}

TEST_F(PhotoLibraryTest, APickedPhotoReadsBackInPieces) {
  sdk_test::TestScene scene;
  Add("a.png", "0123456789");
  auto picker = std::make_shared<ImagePickerController>();
  // The picker holds its delegate weakly, so this variable keeps the recorder alive.
  auto recorder = std::make_shared<Recorder>();
  picker->setDelegate(recorder);
  EXPECT_FALSE(picker->pickPhotoNamed("missing.png"));
  EXPECT_TRUE(picker->pickPhotoNamed("a.png"));
  picker->cancel();
  ASSERT_THAT(recorder->picked, ElementsAre("assets-library://asset/?name=a.png"));
  EXPECT_EQ(recorder->cancelled, 1);

  std::shared_ptr<Asset> asset;
  bool answered = false;
  PhotoLibrary::assetForURL(
      URL::URLWithString(recorder->picked[0]),
      [&](std::shared_ptr<Asset> a) {
        answered = true;
        asset = std::move(a);
      },
      nullptr);
  // The callback writes to locals by reference, so the queue must run before this test returns.
  EXPECT_FALSE(answered) << "at a later turn";
  sdk_test::runUntilIdle();
  ASSERT_TRUE(answered);
  ASSERT_NE(asset, nullptr);
  std::shared_ptr<AssetRepresentation> representation = asset->defaultRepresentation();
  EXPECT_EQ(representation->filename(), "a.png");
  EXPECT_EQ(representation->size(), 10);
  uint8_t buffer[4];
  std::string read;
  // Ten bytes through a buffer of four come as 4, 4 and 2, and then 0 ends the loop. A failure
  // (-1) would end it too, which the comparison below would show.
  for (int64_t offset = 0, n; (n = representation->getBytes(buffer, offset, sizeof(buffer), nullptr)) > 0; offset += n)
    read.append(reinterpret_cast<char*>(buffer), size_t(n));
  EXPECT_EQ(read, "0123456789");

  // A photo the library does not hold: no asset.
  answered = false;
  // asset still holds the first photo here, so null afterwards shows that the callback really
  // replaced it.
  PhotoLibrary::assetForURL(
      PhotoLibrary::referenceURLForName("gone.png"),
      [&](std::shared_ptr<Asset> a) {
        answered = true;
        asset = std::move(a);
      },
      nullptr);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_EQ(asset, nullptr);
}

}  // namespace
}  // namespace sdk
