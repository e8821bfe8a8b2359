/*
 * Checks the VM's file-system layer against a temporary home: first the single drive and its
 * constant answers, then a real folder that is made, filled, listed and emptied. The fixture
 * registers the module and starts the globals before each test, so the record made by
 * NvxFileSystem_get is released by the shutdown in TearDown. Paths built from the drive's root are
 * absolute, while others use the "~/" form, so both ways of naming the same file are covered.
 */
#include "runtime/io/nvx_file_system.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/io/testing/nvx_test_home.h"

namespace {

class NvxFileSystemTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The module is registered before the globals start, and TearDown goes the other way round:
    // the shutdown must still find the module to free the record.
    ASSERT_EQ(NvxGlobals_registerModule(&NvxFileSystem_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override {
    NvxGlobals_shutdown();  // frees the file system (LeakSanitizer checks)
    NvxGlobals_unregisterModule(&NvxFileSystem_globalsModule);
    TempHomeTest::TearDown();
  }
};

TEST_F(NvxFileSystemTest, OneDownloadDriveThatIsTheDefault) {
  NvxFileSystem* fs = NvxFileSystem_get();
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(NvxFileSystem_get(), fs);  // made once
  EXPECT_EQ(NvxFileSystem_getDriveCount(fs), 1);
  NvxFileSystemDrive* drive = NvxFileSystem_getDrive(fs, 0);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(NvxFileSystem_getDefaultDrive(fs), drive);
  EXPECT_EQ(NvxFileSystem_getDrive(fs, 1), nullptr);
  EXPECT_EQ(NvxFileSystem_getDrive(fs, -1), nullptr);
  EXPECT_EQ(std::string(NvxFileSystemDrive_getRoot(drive)), documents() + "/download/");
  EXPECT_STREQ(NvxFileSystemDrive_getName(drive), "iPhone");
  EXPECT_EQ(NvxFileSystemDrive_isAccessible(drive), 1);
  EXPECT_EQ(NvxFileSystemDrive_isWritable(drive), 1);
  EXPECT_EQ(NvxFileSystemDrive_isRemovable(drive), 0);
  EXPECT_EQ(NvxFileSystemDrive_getAvailableSpace(drive), -1);
  EXPECT_EQ(NvxFileSystemDrive_getPredefinedPath(drive, 0), nullptr);
  EXPECT_EQ(NvxFileSystemDrive_getPathForMimeType(drive, "image/png"), nullptr);
  EXPECT_EQ(NvxFileSystem_openDocument(fs, "x"), 0);
  EXPECT_EQ(NvxFileSystem_isMimeTypeSupported(fs, "text/html"), 0);
}

TEST_F(NvxFileSystemTest, FoldersFilesAndListings) {
  NvxFileSystem* fs = NvxFileSystem_get();
  std::string root = NvxFileSystemDrive_getRoot(NvxFileSystem_getDefaultDrive(fs));
  // The download folder does not exist until this call. It has to come before "sub", because a
  // call makes one level.
  EXPECT_EQ(NvxFileSystem_createFolder(fs, root.c_str()), NVX_OK);
  EXPECT_EQ(NvxFileSystem_createFolder(fs, root.c_str()), NVX_FAILED);  // exists
  EXPECT_EQ(NvxFileSystem_createFolder(fs, (root + "sub").c_str()), NVX_OK);
  EXPECT_EQ(NvxFileSystem_createFolder(nullptr, "x"), NVX_INVALID_ARGUMENT);
  WriteFile(root + "song.mp3", "12345");

  EXPECT_TRUE(NvxFileSystem_fileExists(fs, ("file://" + root + "song.mp3").c_str()));
  EXPECT_TRUE(NvxFileSystem_fileExists(fs, "~/Documents/download/song.mp3"));
  EXPECT_FALSE(NvxFileSystem_fileExists(fs, "~/Documents/download/none"));
  EXPECT_FALSE(NvxFileSystem_fileExists(nullptr, "x"));
  EXPECT_FALSE(NvxFileSystem_fileExists(fs, "file:///etc/passwd"));  // outside the home
  // Without its first 7 bytes this is "../../x", which climbs out of Documents and is refused by
  // the mapping.
  EXPECT_FALSE(NvxFileSystem_deleteFile(fs, "file://../../x"));

  NvxDirectory* it = NvxDirectory_open(fs, root.c_str(), "*.mp3");
  ASSERT_NE(it, nullptr);
  EXPECT_STREQ(it->filter, "*.mp3");
  std::set<std::string> seen;
  NvxDirectoryEntry entry;
  while (NvxDirectory_readEntry(it, &entry) == 1) {
    // Each item becomes one text, so "song.mp3" with 5 bytes gives "song.mp3:5" and the folder
    // gives "sub/:0". A set keeps the check free of the listing order.
    seen.insert(std::string(entry.name) + (entry.isFolder ? "/" : "") + ":" + std::to_string(entry.size));
    EXPECT_EQ(std::string(entry.path), root + entry.name);
  }
  // The filter is kept, but every item comes back.
  EXPECT_EQ(seen, (std::set<std::string>{"song.mp3:5", "sub/:0"}));
  // Reading past the end has closed the handle, yet the iterator must still be destroyed below.
  EXPECT_EQ(it->dir, nullptr);  // closed at the end
  EXPECT_EQ(NvxDirectory_readEntry(it, &entry), 0);
  NvxDirectory_destroy(it);

  EXPECT_EQ(NvxDirectory_open(nullptr, root.c_str(), ""), nullptr);
  EXPECT_EQ(NvxDirectory_open(fs, (root + "none").c_str(), ""), nullptr);
  EXPECT_EQ(NvxDirectory_open(fs, "/etc", ""), nullptr);

  EXPECT_TRUE(NvxFileSystem_deleteFile(fs, ("file://" + root + "song.mp3").c_str()));
  EXPECT_FALSE(NvxFileSystem_deleteFile(fs, ("file://" + root + "song.mp3").c_str()));
}

}  // namespace
