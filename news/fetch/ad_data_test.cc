/*
 * Checks the ad reader together with the XML parser: Read() parses a literal document with a fresh
 * ADData as delegate, and the tests compare what its getters return. One test walks a table of
 * documents with good ads, ignored elements, replaced values and errors; the other checks that
 * text split by entities and CDATA ends up whole.
 */
#include "news/fetch/ad_data.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Text = std::optional<std::string>;
using List = std::optional<std::vector<std::string>>;

// The outcome of the parse is not returned separately; a failure shows in error() of the result.
std::shared_ptr<zarvo::ADData> Read(const std::string& document) {
  auto data = std::make_shared<zarvo::ADData>();
  sdk::XMLParser parser(document);
  parser.setDelegate(data);
  parser.parse();
  return data;
}

// In the table {} means none, which differs from an empty string or an empty list, while a size of
// 0 also stands for one that was never read.
TEST(ADDataTest, ReadsTheAdDocument) {
  struct Case {
    const char* name;
    std::string document;
    Text error;
    Text imageURL;
    uint32_t width, height;
    Text text;
    Text clickURL;
    List pixels;
  } cases[] = {
      {"an image ad",
       "<ad type=\"image\"><image><url>http://i/1.png</url><alt>Buy</alt><width>300</width><height> 50</height>"
       "</image><clickurl>http://c/1</clickurl><pixels><pixel>http://p/1</pixel><pixel>http://p/2</pixel></pixels></"
       "ad>",
       {},
       "http://i/1.png",
       300,
       50,
       "Buy",
       "http://c/1",
       std::vector<std::string>{"http://p/1", "http://p/2"}},
      {"a text ad",
       "<ad type=\"text\"><text>Read &amp; buy</text><clickurl>http://c/2</clickurl></ad>",
       {},
       {},
       0,
       0,
       "Read & buy",
       "http://c/2",
       {}},
      {"an unsupported type is named and nothing else is read",
       "<ad type=\"banner\"><text>t</text><clickurl>http://c</clickurl></ad>",
       "ad.type \"banner\" is unsupported",
       {},
       0,
       0,
       {},
       {},
       {}},
      {"a missing type", "<ad><clickurl>http://c</clickurl></ad>", "ad.type is missing", {}, 0, 0, {}, {}, {}},
      {"an ad below the root is ignored",
       "<feed><ad type=\"text\"><text>t</text><clickurl>http://c</clickurl></ad></feed>",
       {},
       {},
       0,
       0,
       {},
       {},
       {}},
      {"a root other than ad gives no error and no click URL",
       "<offer><clickurl>http://c</clickurl></offer>",
       {},
       {},
       0,
       0,
       {},
       {},
       {}},
      {"the second clickurl wins",
       "<ad type=\"text\"><clickurl>http://1</clickurl><clickurl>http://2</clickurl></ad>",
       {},
       {},
       0,
       0,
       {},
       "http://2",
       {}},
      {"a width that is not a number is 0, a negative height too",
       "<ad type=\"image\"><image><width>wide</width><height>-20</height></image></ad>",
       {},
       {},
       0,
       0,
       {},
       {},
       {}},
      {"pixel outside pixels is ignored",
       "<ad type=\"text\"><pixel>http://p</pixel><text><pixel>x</pixel></text></ad>",
       {},
       {},
       0,
       0,
       "x",
       {},
       {}},
      {"an empty pixels is an empty list",
       "<ad type=\"text\"><pixels/></ad>",
       {},
       {},
       0,
       0,
       {},
       {},
       std::vector<std::string>{}},
      {"a text in an image ad and an image in a text ad are ignored",
       "<ad type=\"image\"><text>no</text><image><alt>yes</alt></image></ad>",
       {},
       {},
       0,
       0,
       "yes",
       {},
       {}},
      {"an alt in a text ad is ignored",
       "<ad type=\"text\"><image><alt>no</alt><url>u</url></image></ad>",
       {},
       {},
       0,
       0,
       {},
       {},
       {}},
      {"a malformed document",
       "<ad type=\"text\"><clickurl>http://c</ad>",
       "Parser error: mismatched tag at line 1, column 36",
       {},
       0,
       0,
       {},
       "http://c",
       {}},
  };
  for (const Case& c : cases) {
    // The checks below don't stop the loop and are shared by all rows, so this trace is what names
    // the failing document.
    SCOPED_TRACE(c.name);
    auto data = Read(c.document);
    // The column in the malformed row counts from 0: the ad tag takes 16 characters, the clickurl
    // tag 10 and the address 8, so the closing tag starts at 34 and its name at 36.
    EXPECT_EQ(data->error(), c.error);
    EXPECT_EQ(data->imageURL(), c.imageURL);
    EXPECT_EQ(data->imageWidth(), c.width);
    EXPECT_EQ(data->imageHeight(), c.height);
    // In the stray pixel row x lands in the text, because a pixel outside pixels neither replaces
    // nor ends the collector of the element around it.
    EXPECT_EQ(data->text(), c.text);
    // The malformed row still has its click URL: the field shares the collector from the start tag
    // on, so no end tag is needed.
    EXPECT_EQ(data->clickURL(), c.clickURL);
    EXPECT_EQ(data->pixelURLs(), c.pixels);
  }
}

TEST(ADDataTest, TextInPiecesIsJoinedInOrder) {
  // The two escaped forms each give one &, and the & inside CDATA is literal, so the pieces join
  // to a=1&b=2&c=3&d=4.
  auto data = Read("<ad type=\"text\"><clickurl>http://c/?a=1&amp;b=2<![CDATA[&c=3]]>&#x26;d=4</clickurl></ad>");
  EXPECT_EQ(data->clickURL(), Text("http://c/?a=1&b=2&c=3&d=4"));
}

}  // namespace
