// A web archive the web-view browser writes is a saved page the favorites store's list
// reads: its title and URL come back as written, from a file named as the browser names
// saved pages.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/webview/web_archive_writer.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/savedpages/saved_page_parsers.h"

namespace {

TEST(SavedPageArchiveTest, TheSavedPagesListReadsWhatTheBrowserWrites) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("saved-page-archive-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    std::string title;
    std::string url;
  } pages[] = {
      {"Plain", "http://a.example/page"},
      {"T\xC3\xADtulo \xE2\x80\x94 \xF0\x9F\x98\x80", "https://b.example/p?q=1#f"},
      {"", "http://untitled.example/"},
  };
  int n = 0;
  for (const auto& page : pages) {
    std::vector<zarvo::WebArchiveResource> resources = {
        {"http://a.example/x.png", "image/png", std::string(3000, 'x')}};
    std::filesystem::path path = folder / ("9F1C4E1A-0000-4000-8000-00000000000" + std::to_string(n++) + ".webarchive");
    ASSERT_FALSE(zarvo::WriteWebArchive(path.string(), {page.url, page.title, "<p>x</p>"}, resources));
    SavedPageInfo info;
    ASSERT_TRUE(ParseSavedPage(base::FilePath(path.string()), &info)) << page.url;
    EXPECT_EQ(base::UTF16ToUTF8(info.title), page.title);
    EXPECT_EQ(info.url, page.url);
    EXPECT_EQ(info.name, path.stem().string());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
