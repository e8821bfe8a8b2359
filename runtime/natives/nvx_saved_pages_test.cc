// The saved-page natives through the real VM and host: saved-page files the test builds
// byte by byte. (Saving a page is the page client's: vesk/natives.)
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/io/nvx_file.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_saved_page_format.h"
#include "runtime/natives/testing/nvx_native_args_test_host.h"

namespace {

using nvx_test::BigEndian;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;

namespace fmt = nvx_saved_page_format;

// What a saved page's file holds, as the readers see it.
struct PageFile {
  // The fields stand in file order, apart from the fixed filler that Build adds, because the tests
  // fill them by position.
  std::string prefix;  // 0xFF units
  int format = 16;
  std::string title, favicon, url, tail;
};

// The length is the byte count, not the character count: "T\xC3\xADtulo" has 6 letters and a
// length of 7.
std::string Field(const std::string& bytes) { return BigEndian(bytes.size(), 2) + bytes; }

// Fills each skipped stretch with its own letter, so a reader that stops too early or too late
// picks up filler as a length or text and the comparison fails. Filler sizes come from the format
// header's constants.
std::string Build(const PageFile& p) {
  std::string s = p.prefix + "\x01" + std::string(fmt::kSkipAfterLead, 'h') + char(p.format) +
                  std::string(fmt::kSkipAfterFormat, 'i');
  if (p.format <= fmt::kLastLongHeaderFormat) s += std::string(fmt::kSkipLongHeader, 'j');
  s += std::string(fmt::kSkipBeforeTitle, 'k');
  return s + Field(p.title) + Field(p.favicon) + Field(p.url) + Field(p.tail);
}

class SavedPagesTest : public nvx_test::NativeArgsTest {
 protected:
  void SetUp() override {
    NativeArgsTest::SetUp();
    // By their use below, -109 removes a page, -110 gives its path, -111 tells whether a format
    // can be opened, -112 lists the pages, and -113, -114 and -115 read title, favicon and URL.
    BootForwards({-109, -110, -111, -112, -113, -114, -115});
  }

  std::string Folder() { return documents() + "/savedpages/"; }
  void WritePage(const std::string& name, const std::string& bytes) {
    // The result is ignored because the folder already exists from the second page on.
    mkdir(Folder().c_str(), 0700);
    WriteFile(Folder() + name, bytes);
  }
  std::string Title(int32_t n) { return Text(dovra_ref_t(Native(-113, {I(n), I(0)}).value)); }
  std::string Url(int32_t n) { return Text(dovra_ref_t(Native(-115, {I(n), I(0)}).value)); }
  std::vector<int32_t> Ints(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    std::vector<int32_t> v;
    // A null result becomes an empty vector; tests that care about null look at the value itself.
    if (!r.value) return v;
    dovra_ref_t ref = dovra_ref_t(r.value);
    for (int32_t i = 0; i < dovra_int_array_length(vm(), ref); i++) v.push_back(*dovra_int_array_data(vm(), ref, i));
    return v;
  }
};

// Three files cover the branches of the walk: file7 has no prefix, the short header and a joined
// tail; file8 has two prefix units, the long header and a tail without the marker, which must not
// show; file9 has a unit whose second byte is also 0xFF, format 0 and a tail of just the marker.
// Strings with NUL bytes need an explicit length, or they would end at the first one.
TEST_F(SavedPagesTest, ReadersFollowBothHeaderFormsAndThePrefix) {
  struct {
    const char* name;
    PageFile page;
    const char* url;
  } rows[] = {
      {"file7", {"", 16, "T\xC3\xADtulo", "\x89PNG", "http://a/", std::string("\0bc", 3)}, "http://a/bc"},
      {"file8", {std::string("\xFF\x00\xFF\x00", 4), 15, "Fifteen", "", "http://b/", "ab"}, "http://b/"},
      {"file9", {"\xFF\xFF", 0, "", "i", "", std::string("\0", 1)}, ""},
  };
  for (const auto& row : rows) WritePage(row.name, Build(row.page));
  // The format byte sits behind the prefix, the lead and 8 bytes; the title 20 bytes after
  // the prefix for format 15, 17 for format 16.
  std::string eight = ReadFile(Folder() + "file8");
  // 4 prefix bytes, the lead and 8 skipped bytes put the format at index 13.
  EXPECT_EQ(eight[13], 15);
  EXPECT_EQ(eight.substr(4 + 20, 2), BigEndian(7, 2));
  EXPECT_EQ(ReadFile(Folder() + "file7").substr(17, 2), BigEndian(7, 2));

  for (const auto& row : rows) {
    // Takes the fifth character as the number, so the names in the rows must keep a single digit.
    int32_t n = row.name[4] - '0';
    EXPECT_EQ(Title(n), row.page.title) << row.name;
    std::string icon = row.page.favicon.empty() ? "<null>" : row.page.favicon;
    EXPECT_EQ(Bytes(Native(-114, {I(n), I(0)})), icon) << row.name;
    EXPECT_EQ(Url(n), row.url) << row.name;
    EXPECT_EQ(Text(dovra_ref_t(Native(-110, {I(n), I(5)}).value)), std::string(fmt::kFolder) + row.name);
  }
  EXPECT_EQ(Ints(Native(-112, {})), std::vector<int32_t>({7, 16, 8, 15, 9, 0}));
}

TEST_F(SavedPagesTest, DamagedAndMissingPagesRaiseTheirExceptions) {
  std::string good = Build({"", 16, "Title", "icon", "http://u/", ""});
  // Without a prefix, format 16 puts the title's length at 1 + 8 + 1 + 5 + 2 = 17. "Title" then
  // puts the favicon's length at 24, and "icon" the URL's at 30.
  size_t title = 17, favicon = title + 2 + 5, url = favicon + 2 + 4;
  WritePage("file1", good.substr(0, title + 2 + 2));  // the title ends inside its bytes
  WritePage("file2", good.substr(0, title));          // the file ends before the title
  WritePage("file3", good.substr(0, favicon + 2 + 1));
  WritePage("file4", good.substr(0, url + 1));  // the URL's length is cut
  struct {
    int32_t id, n, exception;
  } rows[] = {
      {-113, 1, 33}, {-113, 2, 34}, {-114, 3, 33}, {-115, 4, 34}, {-113, 5, 33}, {-114, 5, 33},
      {-115, 5, 33}, {-113, 0, 26}, {-114, 0, 26}, {-115, 0, 26}, {-110, 0, 26}, {-109, 0, 26},
  };
  // A cut inside a field's bytes and a page with no file both expect 33, a cut before or inside a
  // length expects 34, and page number 0 expects 26.
  for (const auto& row : rows)
    EXPECT_EQ(Native(row.id, {I(row.n), I(0)}).exception, row.exception) << row.id << " page " << row.n;
  // A page whose favicon is whole still gives its title; nothing above removed a file.
  EXPECT_EQ(Title(3), "Title");
  // Even the shortest file, cut at 17 bytes, still has its format byte at index 9, so all four are
  // listed with 16.
  EXPECT_EQ(Ints(Native(-112, {})), std::vector<int32_t>({1, 16, 2, 16, 3, 16, 4, 16}));
}

TEST_F(SavedPagesTest, ListTakesOnlyPageNames) {
  // The list function reports a folder that does not exist as a failure, but the native must turn
  // that into null without an exception, the same answer as for an empty folder.
  EXPECT_EQ(Native(-112, {}).value, 0) << "no folder: null";
  EXPECT_EQ(Native(-112, {}).exception, 0);
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  EXPECT_EQ(Native(-112, {}).value, 0) << "no page: null";
  std::string page = Build({"", 16, "t", "", "u", ""});
  for (const char* name : {"file0", "fileabc", "other", "file12.mhtml", "file007", "file", "file3", "file-5"})
    WritePage(name, page);
  ASSERT_EQ(mkdir((Folder() + "file9").c_str(), 0700), 0);
  WritePage("file42", Build({"", 15, "t", "", "u", ""}));
  // Page -5 is expected first though file3 was written before it, so the test relies on an ordered
  // listing, not on creation order. The folder named file9 is left out despite its fitting name.
  EXPECT_EQ(Ints(Native(-112, {})), std::vector<int32_t>({-5, 16, 3, 16, 42, 15}));
}

TEST_F(SavedPagesTest, RemoveDeletesThePageAndAnythingAtItsName) {
  WritePage("file7", Build({"", 16, "t", "", "u", ""}));
  ASSERT_EQ(symlink("/nonexistent", (Folder() + "file8").c_str()), 0);
  EXPECT_EQ(Native(-109, {I(7), I(0)}).value, 1);
  EXPECT_FALSE(NvxFile_exists("~/Documents/savedpages/file7"));
  EXPECT_EQ(Native(-109, {I(7), I(0)}).value, 1) << "nothing there is gone too";
  EXPECT_EQ(Native(-109, {I(8), I(0)}).value, 1) << "a link to nothing goes";
  struct stat st;
  // lstat looks at the link itself; stat would follow it to the absent target and fail even if the
  // link were still there.
  EXPECT_NE(lstat((Folder() + "file8").c_str(), &st), 0);
}

TEST_F(SavedPagesTest, CanOpenFormat) {
  struct {
    int32_t format;
    int32_t open;
  } rows[] = {{-1, 1}, {0, 1}, {1, 0}, {5, 0}, {6, 1}, {15, 1}, {16, 1}, {17, 0}, {255, 0}};
  // The rows sit on both sides of each limit: 0 and 1, 5 and 6, 16 and 17. A negative format
  // counts as openable.
  for (const auto& row : rows) EXPECT_EQ(Native(-111, {I(row.format)}).value, row.open) << row.format;
}

}  // namespace
