// The web archive as written, against the same archive built as a libplist tree and
// serialized by libplist: libplist's reader must find the same list in both.
#include "browser/webview/web_archive_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "browser/webview/resource_downloader.h"
#include "browser/webview/testing/libplist_oracle_test_util.h"
#include "sdk/foundation/file_util.h"
#include "sdk/uikit/web_archive.h"
#include "sdk/uikit/web_archive_format.h"

namespace zarvo_test {
namespace {

namespace format = web_archive_format;
using zarvo::WebArchivePage;
using zarvo::WebArchiveResource;

// The text goes over as a C string, so a NUL byte in it would end it early; page bytes that may
// hold one go through Data, which passes their length.
plist_t String(const std::string& text) { return plist_new_string(text.c_str()); }
plist_t Data(const std::string& bytes) { return plist_new_data(bytes.data(), bytes.size()); }

// The archive as a tree, keys in the order the writer gives them.
plist_t ExpectedTree(const WebArchivePage& page, const std::vector<WebArchiveResource>& resources) {
  // Setting an item in a dictionary or appending it to an array hands it over to that container,
  // so no node but the root is left to free.
  plist_t root = plist_new_dict();
  plist_t main = plist_new_dict();
  plist_dict_set_item(main, format::kResourceDataKey, Data(page.html));
  plist_dict_set_item(main, format::kResourceFrameNameKey, String(""));
  plist_dict_set_item(main, format::kResourceMIMETypeKey, String("text/html"));
  plist_dict_set_item(main, format::kResourceTextEncodingNameKey, String("UTF-8"));
  plist_dict_set_item(main, format::kResourceURLKey, String(page.url));
  plist_dict_set_item(main, zarvo::kWebResourceTitleKey, String(page.title));
  plist_dict_set_item(root, format::kMainResourceKey, main);
  // The array is set even when there are no resources, because the writer also names an empty
  // array in its root dictionary.
  plist_t subresources = plist_new_array();
  for (const WebArchiveResource& resource : resources) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, format::kResourceDataKey, Data(resource.data));
    plist_dict_set_item(entry, format::kResourceMIMETypeKey, String(resource.mimeType));
    plist_dict_set_item(entry, format::kResourceURLKey, String(resource.url));
    plist_array_append_item(subresources, entry);
  }
  plist_dict_set_item(root, format::kSubresourcesKey, subresources);
  return root;
}

// The step of 131 is odd, so the pattern runs through all 256 byte values, NUL included, before it
// repeats. With seed 1 it begins 1, 132, 7, the third being 263 less 256.
std::string Bytes(size_t length, int seed) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; i++) out[i] = static_cast<char>(i * 131 + seed);
  return out;
}

// Each resource's index is both in its URL and the seed of its bytes, so a mix-up between
// neighbours shows as a difference. With zero bytes asked for, only the objects are counted, which
// keeps the very long list cheap.
std::vector<WebArchiveResource> Resources(size_t count, size_t bytes) {
  std::vector<WebArchiveResource> out;
  for (size_t i = 0; i < count; i++)
    out.push_back({"http://a.test/r" + std::to_string(i) + ".png", "image/png", Bytes(bytes, int(i))});
  return out;
}

class WebArchiveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders.
    folder_ =
        std::filesystem::temp_directory_path() / ("web-archive-writer-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left a folder after a crash, and its files
    // would upset the checks on folderNames().
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The directory's order is unspecified, so callers compare the count, or a list of one name.
  std::vector<std::string> folderNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }
  std::filesystem::path folder_;
};

// Both sides pass through libplist's reader, so what is compared is the list's content and not its
// bytes: the two writers may lay out or share objects differently.
TEST_F(WebArchiveWriterTest, TheArchiveHoldsWhatLibplistWouldHaveWritten) {
  // The cases walk through the format's width changes. In the last one the 70,000 bytes of HTML
  // push later offsets past 65,535, and the three resources' 18,000,000 bytes push the final ones
  // past 16,777,215.
  const struct {
    const char* name;
    WebArchivePage page;
    std::vector<WebArchiveResource> resources;
  } cases[] = {
      {"an empty archive", {"", "", ""}, {}},
      {"one main resource", {"http://a.test/page", "A page", "<html><body>x</body></html>"}, {}},
      {"sub-resources",
       {"https://b.test/p?q=1#f", "Two", "<img src=a.png><link href=s.css>"},
       {{"https://b.test/a.png", "image/png", Bytes(3000, 1)}, {"https://cdn.test/s.css", "text/css", "p{}"}}},
      {"text needing UTF-16",
       {"http://xn--caf-dma.test/", "T\xC3\xADtulo \xE2\x80\x94 \xF0\x9F\x98\x80",
        "<p>caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC</p>"},
       {{"http://a.test/\xC3\xA9.png", "image/png", "x"}}},
      {"data of 0 bytes", {"http://a.test/", "t", ""}, {{"http://a.test/empty.css", "text/css", ""}}},
      // 300 resources are 1,217 objects: two-byte references.
      {"more than 255 objects", {"http://a.test/", "many", "<p>x</p>"}, Resources(300, 10)},
      // 16,400 resources are 65,617 objects: four-byte references.
      {"more than 65,535 objects", {"http://a.test/", "very many", "<p>x</p>"}, Resources(16400, 0)},
      // Offsets past two bytes' and then three bytes' reach.
      {"large data", {"http://a.test/", "big", Bytes(70000, 9)}, Resources(3, 6000000)},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string expected = LibplistReadsBinary(LibplistWritesBinary(ExpectedTree(c.page, c.resources)));
    // Guards against a comparison of two failures: if libplist gave nothing for its own tree, an
    // unreadable archive could seem to match.
    ASSERT_FALSE(expected.empty()) << c.name;
    // The writer empties the data of the vector it is given, so it gets a copy and the case's own
    // resources stay whole.
    std::vector<WebArchiveResource> resources = c.resources;
    std::string path = (folder_ / ("page" + std::to_string(n++) + ".webarchive")).string();
    std::optional<sdk::Error> error = zarvo::WriteWebArchive(path, c.page, resources);
    ASSERT_FALSE(error) << c.name << ": " << error->localizedDescription();
    for (const WebArchiveResource& resource : resources)
      EXPECT_TRUE(resource.data.empty()) << c.name << ": the bytes are let go once written";
    std::string bytes;
    ASSERT_TRUE(sdk::FileData::read(path, &bytes)) << c.name;
    EXPECT_EQ(LibplistReadsBinary(bytes), expected) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must be the owner's read
    // and write alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
  }
  // Each case wrote under its own number, so the folder must hold exactly one file per case.
  EXPECT_EQ(folderNames().size(), std::size(cases)) << "no temporary file is left behind";
}

TEST_F(WebArchiveWriterTest, TheWebViewOpensWhatWasWritten) {
  std::vector<WebArchiveResource> resources = Resources(300, 100);
  resources.push_back({"http://a.test/%C3%A9t%C3%A9.css", "text/css", "p{}"});
  std::string path = (folder_ / "page.webarchive").string();
  // An empty optional means success. From here on the resources' data is gone, so the checks below
  // make the expected bytes anew.
  ASSERT_FALSE(zarvo::WriteWebArchive(path, {"http://a.test/page", "\xC3\xA9t\xC3\xA9", "<p>saved</p>"}, resources));
  std::string why;
  std::shared_ptr<const sdk::WebArchive> archive = sdk::WebArchive::read(path, &why);
  ASSERT_TRUE(archive) << why;
  EXPECT_EQ(archive->mainResource().data, "<p>saved</p>");
  EXPECT_EQ(archive->subresourceCount(), 301u);
  // The last of the generated resources is looked up, so the reader has to get through two-byte
  // references: 301 resources make 1,221 objects.
  const sdk::WebArchive::Resource* found = archive->find(sdk::URL::URLWithString("http://a.test/r299.png"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data, Bytes(100, 299));
  // The address is found in the percent-encoded form it was written in.
  found = archive->find(sdk::URL::URLWithString("http://a.test/%C3%A9t%C3%A9.css"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->mimeType, "text/css");
}

// Two failures at different stages: one while data is being written, with an old file at the path,
// and one at opening, before there is any data.
TEST_F(WebArchiveWriterTest, AFailedWriteLeavesNoPartialArchiveAndIsReported) {
  std::string path = (folder_ / "page.webarchive").string();
  ASSERT_TRUE(sdk::FileData::writeAtomically(path, "the old archive", 15));

  // The disk fills up in the middle of the resources (the process's file size limit
  // stands in for it): the old file stays as it was and nothing else is left.
  std::vector<WebArchiveResource> resources = Resources(20, 100000);
  // The archive would take over 2,000,000 bytes. With a limit of 500,000 it breaks off within the
  // fifth resource's data, well after the file was opened.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, which is
  // the error checked below.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit goes down. The hard one stays, since a process without privileges could
  // not raise it again.
  small.rlim_cur = 500000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so it is put back straight after this call, before an
  // assertion can leave the test.
  std::optional<sdk::Error> error = zarvo::WriteWebArchive(path, {"http://a.test/", "t", "<p>x</p>"}, resources);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), zarvo::kPOSIXErrorDomain);
  EXPECT_EQ(error->code(), EFBIG);
  std::string bytes;
  ASSERT_TRUE(sdk::FileData::read(path, &bytes));
  EXPECT_EQ(bytes, "the old archive");
  // The old file is the only name left, so the unfinished temporary file has been removed too.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"page.webarchive"});

  // A folder that is not there: reported, nothing made.
  std::vector<WebArchiveResource> none;
  // The writer does not create parent folders, so opening fails and the system's own code, ENOENT,
  // is passed on.
  error = zarvo::WriteWebArchive((folder_ / "missing" / "x.webarchive").string(), {"http://a.test/", "t", ""}, none);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

}  // namespace
}  // namespace zarvo_test
