#include "sdk/text/font_catalog_cache.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/file_util.h"
#include "sdk/text/font_catalog_format.h"

namespace sdk::text_internal {
namespace {

class FontCatalogCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/font-catalog-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    fonts_ = dir_ + "/fonts";
    ASSERT_EQ(mkdir(fonts_.c_str(), 0700), 0);
    path_ = dir_ + "/cache/zarvo/font-catalog";
    stamp_.paths = {{fonts_, FontCatalogChangeTime(fonts_)}, {dir_ + "/absent", -1}};
    stamp_.environment = FontCatalogEnvironment();
    faces_ = {{"Alpha-Regular", "/fonts/a.ttf", 0, {{32, 126}, {160, 255}}, "Alpha", 80, 0, 100, 0},
              {"Beta-Bold", "/fonts/b.ttc", 3, {}, "Beta Sans", 200, 110, 87, 0},
              {"Gamma", "/fonts/\xC3\xA9.otf", 1, {{0x4E00, 0x9FFF}}, "Gamma Mono", 80, 0, 100, 100}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 public:  // for the cases' functions
  std::string Bytes() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static bool Same(const std::vector<FontCatalogFace>& a, const std::vector<FontCatalogFace>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i].postScriptName != b[i].postScriptName || a[i].file != b[i].file || a[i].index != b[i].index ||
          a[i].bmpRanges != b[i].bmpRanges || a[i].family != b[i].family || a[i].weight != b[i].weight ||
          a[i].slant != b[i].slant || a[i].width != b[i].width || a[i].spacing != b[i].spacing) {
        return false;
      }
    }
    return true;
  }

  std::string dir_, fonts_, path_;

 protected:
  FontCatalogStamp stamp_;
  std::vector<FontCatalogFace> faces_;
};

TEST_F(FontCatalogCacheTest, WrittenFacesAreReadBackWhileTheStampHolds) {
  std::vector<FontCatalogFace> read;
  EXPECT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kMissing);
  ASSERT_TRUE(WriteFontCatalog(path_, stamp_, faces_));
  struct stat s;
  ASSERT_EQ(stat(path_.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/cache/zarvo").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0700u);
  ASSERT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kLoaded);
  EXPECT_TRUE(Same(read, faces_));
  // Another version's file (the first one kept no styles) is made again, not kept aside.
  const std::string good = Bytes();
  Put(good.substr(0, 4) + std::string("\x01\0\0\0", 4) + good.substr(8));
  EXPECT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kStale);
  EXPECT_FALSE(FileData::hasKeptAside(path_));
  // No faces at all is a catalogue too.
  ASSERT_TRUE(WriteFontCatalog(path_, stamp_, {}));
  EXPECT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kLoaded);
  EXPECT_TRUE(read.empty());
}

TEST_F(FontCatalogCacheTest, AChangedFolderPathOrEnvironmentMakesItStale) {
  struct Case {
    const char* name;
    void (*change)(FontCatalogCacheTest*);
  } cases[] = {
      {"a font added", [](FontCatalogCacheTest* t) { std::ofstream(t->fonts_ + "/new.ttf") << "x"; }},
      {"a font folder gone", [](FontCatalogCacheTest* t) { std::filesystem::remove_all(t->fonts_); }},
      {"a path now there", [](FontCatalogCacheTest* t) { mkdir((t->dir_ + "/absent").c_str(), 0700); }},
      {"another configuration", [](FontCatalogCacheTest*) { setenv("FONTCONFIG_FILE", "/elsewhere.conf", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(WriteFontCatalog(path_, stamp_, faces_));
    usleep(10000);  // change times a coarse clock can tell apart
    c.change(this);
    std::vector<FontCatalogFace> read;
    EXPECT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kStale);
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(FileData::hasKeptAside(path_));
    unsetenv("FONTCONFIG_FILE");
  }
}

TEST_F(FontCatalogCacheTest, DamagedFilesAreKeptAsideAndNeverTakenAsEmpty) {
  ASSERT_TRUE(WriteFontCatalog(path_, stamp_, faces_));
  const std::string good = Bytes();
  std::vector<std::string> damaged = {"", "ZFC", "ZFCX" + good.substr(4), good + "x",
                                      // The last range of the last face turned around (last below first);
                                      // its family (4 + 10 bytes) and style (16 bytes) follow it.
                                      good.substr(0, good.size() - 34) + std::string("\xFF\x9F\x00\x4E", 4) +
                                          good.substr(good.size() - 30)};
  for (size_t cut = 1; cut < good.size(); cut += 7) damaged.push_back(good.substr(0, cut));
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    std::filesystem::remove_all(dir_ + "/cache");
    ASSERT_TRUE(WriteFontCatalog(path_, stamp_, faces_));
    Put(bytes);
    std::vector<FontCatalogFace> read = {faces_[0]};
    EXPECT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kDamaged);
    EXPECT_EQ(read.size(), 1u);  // left as it was
    EXPECT_TRUE(FileData::hasKeptAside(path_));
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
  // A folder where the file goes.
  std::filesystem::remove_all(dir_ + "/cache");
  std::filesystem::create_directories(path_);
  std::vector<FontCatalogFace> read;
  EXPECT_EQ(ReadFontCatalog(path_, &read), FontCatalogRead::kDamaged);
}

TEST_F(FontCatalogCacheTest, WhatAReaderWouldRefuseIsNotWritten) {
  std::vector<FontCatalogFace> longName = faces_;
  longName[1].file = "/" + std::string(font_catalog_format::kMaxStringLength, 'f');
  EXPECT_FALSE(WriteFontCatalog(path_, stamp_, longName));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace sdk::text_internal
