/*
 * Checks archive reading from both entrances: property lists built in memory go straight to
 * fromPropertyList, and files written to a temporary folder go through read. The helpers build
 * lists shaped as a writer would, and the tests then spoil single parts of them. Lookups are
 * compared through Data, and each refusal must give both a null archive and a reason.
 */
#include "sdk/uikit/web_archive.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/file_util.h"

namespace sdk {
namespace {

// A null type leaves the key out altogether, which is how a resource without a MIME type is made.
Value Resource(const std::string& url, const char* type, const std::string& data) {
  Value entry = Value::emptyDictionary();
  entry.set("WebResourceURL", Value(url));
  if (type) entry.set("WebResourceMIMEType", Value(type));
  entry.set("WebResourceData", Value::withData(data.data(), data.size()));
  return entry;
}

Value Archive(Value main, Value::Array subresources = {}) {
  Value list = Value::emptyDictionary();
  list.set("WebMainResource", std::move(main));
  list.set("WebSubresources", Value(std::move(subresources)));
  return list;
}

// The marker tells a resource that was not found from one found with empty data, and spares the
// callers a null check.
std::string Data(const WebArchive::Resource* resource) { return resource ? resource->data : "<none>"; }

TEST(WebArchiveTest, ResourcesAreFoundByTheirURLWithoutFragment) {
  Value main = Resource("https://a.test/page?q=1#top", "text/html", "<p>saved</p>");
  main.set("WebResourceTextEncodingName", Value("UTF-8"));
  main.set("ZarvoWebResourceTitle", Value("a writer's own key"));
  Value noData = Value::emptyDictionary();
  noData.set("WebResourceURL", Value("https://a.test/empty.css"));
  std::string why;
  // Six subresources go in and three stay: the two i.png entries share one key once "#x" is cut,
  // noData has a URL but no bytes, and the plain string is no dictionary. The unusable ones must
  // not make the archive itself fail.
  auto archive = WebArchive::fromPropertyList(
      Archive(main, {Resource("https://a.test/i.png#x", "image/png", "PNG"),
                     Resource("https://a.test/i.png", "image/png", "second copy"),
                     Resource("https://cdn.test/s.css", nullptr, "css"),
                     Resource("https://cdn.test/t.css", "text/css\r\nSet-Cookie: x=1", "css2"), noData,
                     Value("not a resource")}),
      &why);
  ASSERT_NE(archive, nullptr) << why;
  EXPECT_EQ(archive->mainURL().absoluteString(), "https://a.test/page?q=1#top");
  EXPECT_EQ(archive->mainResource().mimeType, "text/html");
  EXPECT_EQ(archive->mainResource().textEncodingName, "UTF-8");

  // The query is part of the key, so the page without "?q=1" is not found, and neither is i.png
  // under http instead of https.
  const struct {
    const char* url;
    const char* data;
    const char* type;
  } cases[] = {
      {"https://a.test/page?q=1", "<p>saved</p>", "text/html"},
      {"https://a.test/page?q=1#elsewhere", "<p>saved</p>", "text/html"},
      {"https://a.test/page", "<none>", ""},
      {"https://a.test/i.png", "PNG", "image/png"},  // the first of two entries
      {"https://cdn.test/s.css", "css", "application/octet-stream"},
      // A type that would end the header field early is no type.
      {"https://cdn.test/t.css", "css2", "application/octet-stream"},
      {"https://a.test/empty.css", "<none>", ""},
      {"http://a.test/i.png", "<none>", ""},
  };
  for (const auto& c : cases) {
    const WebArchive::Resource* found = archive->find(URL::URLWithString(c.url));
    EXPECT_EQ(Data(found), c.data) << c.url;
    if (found) {
      EXPECT_EQ(found->mimeType, c.type) << c.url;
    }
  }
  // One each for i.png, s.css and t.css; the document is not counted.
  EXPECT_EQ(archive->subresourceCount(), 3u);
}

// Each row breaks one condition for the main resource or the top level. The first four have data
// and differ only in the URL, so it is the URL check that refuses them.
TEST(WebArchiveTest, OnlyADocumentFromTheWebIsShown) {
  const struct {
    const char* name;
    Value list;
  } cases[] = {
      {"a file's document", Archive(Resource("file:///home/user/secret.html", "text/html", "x"))},
      {"a script's", Archive(Resource("javascript:alert(1)", "text/html", "x"))},
      {"inline data", Archive(Resource("data:text/html,x", "text/html", "x"))},
      {"an address without host", Archive(Resource("http:///path", "text/html", "x"))},
      {"no data",
       [] {
         Value main = Value::emptyDictionary();
         main.set("WebResourceURL", Value("http://a.test/"));
         // The URL is good here, but a string value does not count as data, so the resource is
         // refused for its type.
         main.set("WebResourceData", Value("text, not data"));
         return Archive(main);
       }()},
      {"no document", Value::emptyDictionary()},
      {"an array", Value::emptyArray()},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(WebArchive::fromPropertyList(c.list, &why), nullptr) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(WebArchiveTest, FilesAreReadInEitherFormatAndAnythingElseIsRefused) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/web-archive-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string binary = std::string(folder) + "/page.webarchive", xml = std::string(folder) + "/page.xml",
                    junk = std::string(folder) + "/junk.webarchive";
  Value list = Archive(Resource("http://a.test/", "text/html", "<p>hi</p>"), {Resource("http://a.test/i", "a/b", "i")});
  ASSERT_TRUE(PropertyList::writeFile(binary, list, PropertyList::Format::kBinary));
  ASSERT_TRUE(PropertyList::writeFile(xml, list, PropertyList::Format::kXml));
  // The text is 26 bytes long: it starts like a binary property list but has no valid content
  // after that, so parsing has to fail.
  ASSERT_TRUE(FileData::writeAtomically(junk, "bplist00 but nothing after", 26));
  // The XML file has another extension and is still read: read goes by content, and only
  // isArchiveURL looks at the name.
  for (const std::string& path : {binary, xml}) {
    std::string why;
    auto archive = WebArchive::read(path, &why);
    ASSERT_NE(archive, nullptr) << path << ": " << why;
    EXPECT_EQ(Data(archive->find(URL::URLWithString("http://a.test/i"))), "i");
  }
  // Three ways to fail: content that does not parse, a file that does not exist, and a folder in
  // place of a file.
  for (const std::string& path : {junk, std::string(folder) + "/missing.webarchive", std::string(folder)}) {
    std::string why;
    EXPECT_EQ(WebArchive::read(path, &why), nullptr) << path;
    EXPECT_FALSE(why.empty()) << path;
  }

  EXPECT_TRUE(WebArchive::isArchiveURL(URL::fileURLWithPath(binary)));
  // Both conditions are needed: a file URL with another extension fails, and so does a web URL
  // with the right one.
  EXPECT_FALSE(WebArchive::isArchiveURL(URL::fileURLWithPath(xml)));
  EXPECT_FALSE(WebArchive::isArchiveURL(URL::URLWithString("http://a.test/page.webarchive")));
  EXPECT_FALSE(WebArchive::isArchiveURL(URL::fileURLWithPath(std::string(folder) + "/page.WEBARCHIVE2")));
  // rmdir removes only an empty folder, so the files have to go first.
  for (const std::string& path : {binary, xml, junk}) std::remove(path.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace sdk
