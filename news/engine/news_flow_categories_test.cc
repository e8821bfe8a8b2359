// Categories, their icons and hint, the country and language pairs with the default
// edition, and the template reply, on an engine without the network.
#include "news/engine/news_flow_categories.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/testing/news_test_host.h"

namespace {

// Each test gets a new host and a new engine built on it, so cache entries, recorded events and
// hidden flags do not pass from one test to the next. Tests feed reply texts straight to the
// loaders and read the result from the engine's records, the cache entries and the recorded
// events.
class NewsFlowCategoriesTest : public testing::Test {
 protected:
  void SetUp() override {
    // A phone of device class 2.
    flow_ = NewsFlow_create(host_.platform(), nullptr, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                            host_.listener(), true, false, false);
    // A fatal failure here makes gtest skip the test body, so the tests can use the engine without
    // checking it for null.
    ASSERT_NE(flow_, nullptr);
    // The host can learn of the engine only now, since creating the engine already needs the
    // host's platform and listener.
    host_.setFlow(flow_);
  }
  // Runs before the fixture's members are destroyed, so the platform and listener still exist
  // while the engine shuts down.
  void TearDown() override { NewsFlow_destroy(flow_); }

  // The exact length goes along with the text, which the test of the longest document depends on.
  bool loadCategories(const std::string& text) { return NewsFlow_loadCategories(flow_, text.data(), text.size()); }
  bool installCountries(const std::string& text) {
    return NewsFlow_installCountries(flow_, text.data(), text.size());
  }
  // The codes in list order, copied into strings so that they stay usable after the list is
  // replaced.
  std::vector<std::string> codes() {
    std::vector<std::string> list;
    for (NewsFlowCategory* c = NewsFlow_getCategories(flow_); c; c = NewsFlowCategory_getNext(c))
      list.push_back(NewsFlowCategory_getCode(c));
    return list;
  }
  // The recorded events since the last clearEvents, in order, without those that start with
  // "remove " or "wake ", so that a test can compare the whole sequence of the rest.
  std::vector<std::string> told() const {
    std::vector<std::string> lines;
    // rfind with position 0 can match only at the very start, so each test asks whether the event
    // has that prefix.
    for (const std::string& event : host_.events())
      if (event.rfind("remove ", 0) != 0 && event.rfind("wake ", 0) != 0) lines.push_back(event);
    return lines;
  }
  // A category list whose categories have one icon of 48 pixels each.
  static std::string List(const std::vector<std::string>& categoryCodes) {
    // The icon URL is made from the code: "top" gives "i/top.png", the URL from which the icon
    // path test derives its cache entry name.
    std::string text = R"({"version": "18/1", "categories": [)";
    for (size_t i = 0; i < categoryCodes.size(); i++)
      text += (i ? "," : "") + std::string(R"({"code": ")") + categoryCodes[i] + R"(", "name": "N", "icons": [{"url": "i/)" +
              categoryCodes[i] + R"(.png", "width": 48, "height": 48}]})";
    // The text ends with the brace of the outer object, so blanks inserted before the last
    // character stay inside the document and keep it valid.
    return text + "]}";
  }

  news_test::NewsTestHost host_;
  NewsFlow* flow_ = nullptr;
};

// One icon of a generated category. The texts go into the JSON as they are, so they must not
// contain quotes or backslashes.
struct Icon {
  const char* url;
  int width, height;
  const char* filename;  // null: none
};

// Builds a single category element, not a whole list, for NewsFlowCategory_parse. A null filename
// leaves the key out altogether, which is valid, unlike a filename of another type.
std::string CategoryJSON(const std::vector<Icon>& icons) {
  std::string text = R"({"code": "top", "name": "Top", "icons": [)";
  for (size_t i = 0; i < icons.size(); i++) {
    text += i ? "," : "";
    text += std::string(R"({"url": ")") + icons[i].url + R"(", "width": )" + std::to_string(icons[i].width) +
            R"(, "height": )" + std::to_string(icons[i].height);
    if (icons[i].filename) text += std::string(R"(, "filename": ")") + icons[i].filename + "\"";
    text += "}";
  }
  return text + "]}";
}

// An icon counts as mono when "icon-mono-" appears in its filename, or in its URL when it has no
// filename. The colour and mono picks are the largest of their kind and do not depend on the size;
// only the chosen icon does.
TEST_F(NewsFlowCategoriesTest, IconsArePickedForTheIconSize) {
  // For size 64, the icons of 24 and 48 are too small and 96 is the smallest colour icon that
  // reaches it. The mono icon of exactly 64 is passed over, because mono icons do not compete
  // while there are colour ones.
  const std::vector<Icon> colours = {{"a/24.png", 24, 24, nullptr}, {"a/48.png", 48, 48, nullptr},
                                     {"a/96.png", 96, 96, nullptr}, {"a/m.png", 64, 64, "x/icon-mono-top.png"}};
  // With no colour icon at all, the colour pick falls back to the mono one. The 48 by 40 icon and
  // the 48 by 48 icon have the same longer side, 48, so the earlier one wins.
  const std::vector<Icon> onlyMono = {{"a/icon-mono-24.png", 24, 24, nullptr}, {"a/icon-mono-48.png", 48, 40, nullptr},
                                      {"b.png", 48, 48, "icon-mono-b.png"}};
  const struct {
    const std::vector<Icon>* icons;
    uint32_t size;
    const char *chosen, *colour, *mono;
  } cases[] = {
      {&colours, 64, "a/96.png", "a/96.png", "a/m.png"},
      {&colours, 128, "a/96.png", "a/96.png", "a/m.png"},  // none reaches it: the largest
      {&colours, 48, "a/48.png", "a/96.png", "a/m.png"},
      {&colours, 20, "a/24.png", "a/96.png", "a/m.png"},
      {&colours, 0, "a/96.png", "a/96.png", "a/m.png"},  // before the tile template
      {&onlyMono, 32, "a/icon-mono-48.png", "a/icon-mono-48.png", "a/icon-mono-48.png"},  // ties keep the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.chosen);
    std::string text = CategoryJSON(*c.icons);
    cJSON* element = NewsFlowJSON_parse(text.data(), text.size());
    NewsFlowCategory* category = NewsFlowCategory_parse(flow_, element, false);
    // The JSON tree is deleted before the checks read the category, so the record must hold its
    // own copies of the strings.
    cJSON_Delete(element);
    ASSERT_NE(category, nullptr);
    // The size is passed in, so the pick is tested apart from the engine's own icon size. The
    // result is an index into the category's icons, as colourIcon and monoIcon are.
    EXPECT_STREQ(category->icons[NewsFlowCategory_pickChosenIcon(category, c.size)].url, c.chosen);
    EXPECT_STREQ(category->icons[category->colourIcon].url, c.colour);
    EXPECT_STREQ(category->icons[category->monoIcon].url, c.mono);
    // The category was parsed but never installed, so it still belongs to the test.
    NewsFlowCategory_freeList(category);
  }
}

// An icon that breaks a rule is dropped without rejecting its category; the category fails only
// when no icon is left.
TEST_F(NewsFlowCategoriesTest, IconsWithoutAWholePositiveSizeOrAStringFilenameAreSkipped) {
  // In order: a fraction, a number far out of range, a size given as text, zero, a negative size,
  // an empty URL, a filename that is not text, and an element that is not an object.
  const char* icons[] = {
      R"({"url": "a.png", "width": 2.5, "height": 48})",      R"({"url": "a.png", "width": 1e300, "height": 48})",
      R"({"url": "a.png", "width": "48", "height": 48})",     R"({"url": "a.png", "width": 0, "height": 48})",
      R"({"url": "a.png", "width": 48, "height": -48})",      R"({"url": "", "width": 48, "height": 48})",
      R"({"url": "a.png", "width": 48, "height": 48, "filename": 5})", R"("a.png")",
  };
  // Each bad icon is tried twice: alone, where the category must fail, and in front of a valid
  // icon, where the category must survive.
  for (const char* icon : icons) {
    SCOPED_TRACE(icon);
    std::string text = std::string(R"({"code": "top", "name": "Top", "icons": [)") + icon + "]}";
    cJSON* element = NewsFlowJSON_parse(text.data(), text.size());
    EXPECT_EQ(NewsFlowCategory_parse(flow_, element, false), nullptr);  // no valid icon left
    // The width 4294967296 is 2 to the power 32, one more than a uint32_t can hold. Cut to 32 bits
    // it would become 0, so it has to be refused by its full value.
    std::string withGood = std::string(R"({"code": "top", "name": "Top", "icons": [)") + icon +
                           R"(, {"url": "b.png", "width": 4294967296, "height": 1}, {"url": "c.png", "width": 9, "height": 9}]})";
    cJSON* both = NewsFlowJSON_parse(withGood.data(), withGood.size());
    NewsFlowCategory* category = NewsFlowCategory_parse(flow_, both, false);
    ASSERT_NE(category, nullptr);
    // Skipped icons leave no gap: of the three listed, c.png alone remains, at index 0.
    EXPECT_EQ(category->iconCount, 1u);
    EXPECT_STREQ(category->icons[0].url, "c.png");
    NewsFlowCategory_freeList(category);
    cJSON_Delete(element);
    cJSON_Delete(both);
  }
}

// The hint names the visible categories except top, sorted by code and joined by commas. It exists
// only while some category other than top is hidden.
TEST_F(NewsFlowCategoriesTest, HiddenCategoriesGiveTheHint) {
  // The codes are not in alphabetical order, which makes the sorting visible: with sports hidden,
  // list order would give "world,tech" instead of "tech,world".
  ASSERT_TRUE(loadCategories(List({"top", "world", "sports", "tech"})));
  // An empty hint and no hint are different results: hiding everything but top gives "", while
  // hiding nothing, or only top, gives null.
  const struct {
    std::vector<const char*> hidden;
    const char* hint;  // null: no hint
  } cases[] = {{{"sports"}, "tech,world"}, {{"world", "sports", "tech"}, ""}, {{}, nullptr}, {{"top"}, nullptr}};
  for (const auto& c : cases) {
    // Clears the flags left by the case before, so that each case starts with nothing hidden.
    for (NewsFlowCategory* category = NewsFlow_getCategories(flow_); category; category = category->next)
      NewsFlowCategory_setIgnored(category, false);
    for (const char* code : c.hidden) NewsFlowCategory_setIgnored(NewsFlow_findCategory(flow_, code), true);
    if (c.hint)
      EXPECT_STREQ(flow_->categoryHint, c.hint);
    else
      EXPECT_EQ(flow_->categoryHint, nullptr);
  }
  // A new list keeps the hidden flags by code and rebuilds the hint.
  NewsFlowCategory_setIgnored(NewsFlow_findCategory(flow_, "sports"), true);
  ASSERT_TRUE(loadCategories(List({"top", "sports", "arts", "business"})));
  // Looked up by code again, because the new list has replaced the records of the old one.
  EXPECT_TRUE(NewsFlowCategory_isIgnored(NewsFlow_findCategory(flow_, "sports")));
  // Of the new list, top never counts and sports is still hidden, which leaves arts and business;
  // tech and world are gone with the old list.
  EXPECT_STREQ(flow_->categoryHint, "arts,business");
}

TEST_F(NewsFlowCategoriesTest, AListWithOneInvalidCategoryKeepsTheOldList) {
  ASSERT_TRUE(loadCategories(List({"top", "tech"})));
  // Keeping the pointer lets the test see that the list itself stayed, not that an equal one was
  // built in its place.
  NewsFlowCategory* before = NewsFlow_getCategories(flow_);
  host_.clearEvents();
  // In order: an empty code after a valid category, no icons, no name, categories that are not an
  // array, a document that is not an object, and JSON that breaks off. The first shows that one
  // bad category rejects the whole list, unlike a bad icon, which is only skipped.
  const char* invalid[] = {
      R"({"categories": [{"code": "top", "name": "Top", "icons": [{"url": "a", "width": 1, "height": 1}]},
                         {"code": "", "name": "Empty", "icons": [{"url": "a", "width": 1, "height": 1}]}]})",
      R"({"categories": [{"code": "top", "name": "Top", "icons": []}]})",
      R"({"categories": [{"code": "top", "icons": [{"url": "a", "width": 1, "height": 1}]}]})",
      R"({"categories": {}})",
      R"([])",
      R"({"categories": [)",
  };
  for (const char* text : invalid) EXPECT_FALSE(loadCategories(text)) << text;
  EXPECT_EQ(NewsFlow_getCategories(flow_), before);
  EXPECT_EQ(codes(), (std::vector<std::string>{"top", "tech"}));
  // A rejected list must not make the listener look at the categories again.
  EXPECT_TRUE(told().empty());
  // A document of the longest length read (4 MiB) is parsed; one byte longer is not parsed
  // at all.
  constexpr size_t kLongestDocument = 4 << 20;
  std::string longest = List({"top", "tech"});
  // Pads with blanks in front of the closing brace up to exactly 4194304 bytes; JSON ignores them
  // there, so the length is the only thing that changes.
  longest.insert(longest.size() - 1, std::string(kLongestDocument - longest.size(), ' '));
  ASSERT_EQ(longest.size(), kLongestDocument);
  EXPECT_TRUE(loadCategories(longest));
  // One more blank makes 4194305 bytes. The document is still valid JSON, so only the length limit
  // can reject it.
  longest.insert(longest.size() - 1, " ");
  EXPECT_FALSE(loadCategories(longest));
}

TEST_F(NewsFlowCategoriesTest, TheCurrentCategoryFollowsTheListOrFallsBackToTop) {
  ASSERT_TRUE(loadCategories(List({"top", "tech", "sports"})));
  // No category was set, so the first list makes top the current one.
  EXPECT_STREQ(NewsFlow_getCategory(flow_)->code, "top");
  NewsFlow_setCategory(flow_, NewsFlow_findCategory(flow_, "sports"));
  EXPECT_STREQ(NewsFlow_getCategory(flow_)->code, "sports");

  host_.clearEvents();
  // The records are new, so sports can stay current only by being matched by its code.
  ASSERT_TRUE(loadCategories(List({"top", "sports"})));  // still there: kept, nothing cleared
  EXPECT_STREQ(NewsFlow_getCategory(flow_)->code, "sports");
  EXPECT_EQ(told(), std::vector<std::string>{"categoriesUpdated"});

  host_.clearEvents();
  ASSERT_TRUE(loadCategories(List({"top", "tech"})));  // lost: top, and the articles go
  // Compares pointers: the current category must be the record in the new list, not one left from
  // the old list.
  EXPECT_EQ(NewsFlow_getCategory(flow_), NewsFlow_findCategory(flow_, "top"));
  // The order matters to a listener: the articles are already cleared when it hears of the new
  // categories.
  EXPECT_EQ(told(), (std::vector<std::string>{"articleCountUpdated 0 0", "columnHeightUpdated 0 0",
                                              "categoriesUpdated"}));
  NewsFlow_setCategory(flow_, nullptr);  // top already: nothing
  EXPECT_TRUE(NewsFlowCategory_isTop(NewsFlow_getCategory(flow_)));
  EXPECT_TRUE(NewsFlowCategory_isTop(nullptr));
}

// An icon whose URL carries its own bytes needs no fetch: installing the list writes it to the
// cache at once.
TEST_F(NewsFlowCategoriesTest, DataURLIconsAreDecodedIntoTheCache) {
  // The percent codes are decoded before the base64, and the line break that appears is then
  // ignored.
  const std::string base64 = "data:image/png;base64,aGVs%0AbG8=";  // "hello", with a percent-encoded line break
  // Without the base64 mark the data is only percent-decoded, so %20 becomes a blank.
  const std::string plain = "data:text/plain,hello%20world";
  // The first icon is the colour one and also the chosen one, since the icon size is still
  // unknown. The second is mono because of its filename.
  ASSERT_TRUE(loadCategories(R"({"categories": [{"code": "top", "name": "Top", "icons": [
      {"url": ")" + base64 + R"(", "width": 48, "height": 48},
      {"url": ")" + plain + R"(", "width": 24, "height": 24, "filename": "icon-mono-top.png"}]}]})"));
  // The name is malloc'd and owned by the caller, so it is copied and freed here.
  auto name = [&](const std::string& url) {
    char* text = NewsFlow_categoryIconName(flow_, url.c_str());
    std::string copy = text;
    std::free(text);
    return copy;
  };
  EXPECT_EQ(host_.entry(name(base64)), "hello");
  EXPECT_EQ(host_.entry(name(plain)), "hello world");
  NewsFlowCategory* top = NewsFlow_findCategory(flow_, "top");
  // All three flags are set as soon as the load returns, without the image queue having been run
  // by the test.
  EXPECT_TRUE(top->chosenPresent && top->colourPresent && top->monoPresent);
  EXPECT_EQ(told(), (std::vector<std::string>{"categoriesUpdated", "categoryIconAvailable top 1 1"}));
  // A file gone is written again from its URL.
  std::remove((host_.cacheFolder() + "/" + name(base64)).c_str());
  // The file was removed behind the engine's back. This call notices, writes it again from the URL
  // and returns the path at once; an icon with an ordinary URL gives null at this point.
  char* path = NewsFlowCategory_getIconPath(top);
  ASSERT_NE(path, nullptr);
  std::free(path);
  EXPECT_EQ(host_.entry(name(base64)), "hello");
}

TEST_F(NewsFlowCategoriesTest, IconPathsAreThoseOfPresentFilesOnly) {
  ASSERT_TRUE(loadCategories(List({"top"})));
  NewsFlowCategory* top = NewsFlow_findCategory(flow_, "top");
  EXPECT_FALSE(top->chosenPresent);
  EXPECT_EQ(NewsFlowCategory_getIconPath(top), nullptr);
  // The entry name comes from the URL that List gives the category top. It is kept to the end, as
  // later checks build the file's path from it.
  char* name = NewsFlow_categoryIconName(flow_, "i/top.png");
  ASSERT_TRUE(host_.putEntry(name, "png"));
  host_.clearEvents();
  // Putting a file in the cache does not change the flags by itself; installing a list checks
  // every icon again.
  ASSERT_TRUE(loadCategories(List({"top"})));  // checked against the cache again
  // The earlier pointer belonged to the list that was just replaced.
  top = NewsFlow_findCategory(flow_, "top");
  char* path = NewsFlowCategory_getIconPath(top);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), host_.cacheFolder() + "/" + name);
  std::free(path);
  EXPECT_EQ(told(), (std::vector<std::string>{"categoriesUpdated", "categoryIconAvailable top 1 1"}));
  // There is just one category, so its chosen icon being present is enough.
  EXPECT_TRUE(flow_->iconsReady);
  // Gone from the folder: missing again, and no longer all present.
  std::remove((host_.cacheFolder() + "/" + name).c_str());
  // The call itself finds the file missing, and by doing so clears both the category's flag and
  // the engine's iconsReady.
  EXPECT_EQ(NewsFlowCategory_getIconPath(top), nullptr);
  EXPECT_FALSE(top->chosenPresent);
  EXPECT_FALSE(flow_->iconsReady);
  std::free(name);
}

// The pairs cover a language in several countries (pt, de, en), a language in one (fr), a country
// with two languages (ch) and a language code with a hyphen (zh-tw). Order counts: ch/de comes
// before ch/fr, so it is the result wherever a case falls back to the first pair of ch.
constexpr char kPairs[] = R"({"version": "18/5", "countries": [
    {"country": {"code": "br", "name": "Brasil"}, "language": {"code": "pt", "name": "Português"}},
    {"country": {"code": "pt", "name": "Portugal"}, "language": {"code": "pt", "name": "Português"}},
    {"country": {"code": "de", "name": "Deutschland"}, "language": {"code": "de", "name": "Deutsch"}},
    {"country": {"code": "ch", "name": "Schweiz"}, "language": {"code": "de", "name": "Deutsch"}},
    {"country": {"code": "ch", "name": "Suisse"}, "language": {"code": "fr", "name": "Français"}},
    {"country": {"code": "us", "name": "United States"}, "language": {"code": "en", "name": "English"}},
    {"country": {"code": "gb", "name": "United Kingdom"}, "language": {"code": "en", "name": "English"}},
    {"country": {"code": "zz", "name": "International"}, "language": {"code": "en", "name": "English"}},
    {"country": {"code": "tw", "name": "Taiwan"}, "language": {"code": "zh-tw", "name": "中文"}}]})";

// Each case gives an earlier source that fails or is missing, or a later one that must not win.
// Codes match without regard to case: "DE" finds de and "zh-TW" finds zh-tw.
TEST_F(NewsFlowCategoriesTest, TheDefaultEditionFollowsTheSavedChoiceLanguageLocaleAndCarrier) {
  ASSERT_TRUE(installCountries(kPairs));
  const struct {
    const char* label;
    const char *savedCountry, *savedLanguage, *preferred, *localeCountry, *localeLanguage;
    // The carrier can move an edition to its own country only within the same language: 268 turns
    // br/pt into pt/pt, and 228 turns de/de into ch/de. With 268, de/de stays, because pt has no
    // pair in de. On its own the carrier picks the country, as 262 does when the locale's fi is
    // not offered.
    uint32_t carrier;
    const char* expected;  // "cc/ll", or null
  } cases[] = {
      {"preferred ll-CC", nullptr, nullptr, "pt-BR", nullptr, nullptr, 0, "br/pt"},
      {"preferred ll-CC, carrier in Portugal", nullptr, nullptr, "pt-BR", nullptr, nullptr, 268, "pt/pt"},
      {"preferred whole code", nullptr, nullptr, "zh-TW", nullptr, nullptr, 0, "tw/zh-tw"},
      {"preferred ll of one pair", nullptr, nullptr, "fr", nullptr, nullptr, 0, "ch/fr"},
      {"preferred ll of several pairs: locale", nullptr, nullptr, "de", "ch", "de", 0, "ch/de"},
      {"saved pair", "DE", "de", "fr", "us", "en", 0, "de/de"},
      {"saved pair gone: the saved country's first", "ch", "it", "pt-BR", nullptr, nullptr, 0, "ch/de"},
      {"saved country only", "gb", nullptr, nullptr, nullptr, nullptr, 0, "gb/en"},
      {"locale country, its first pair", nullptr, nullptr, "xx", "ch", "it", 0, "ch/de"},
      {"carrier", nullptr, nullptr, nullptr, "fi", "fi", 262, "de/de"},
      {"carrier of a shared code, unknown country", nullptr, nullptr, nullptr, nullptr, nullptr, 505, "zz/en"},
      {"nothing: zz", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "zz/en"},
      {"locale country adjusted to the carrier", nullptr, nullptr, nullptr, "de", "fr", 228, "ch/de"},
      {"locale country, no pair in the carrier's country", nullptr, nullptr, nullptr, "de", "fr", 268, "de/de"},
  };
  for (const auto& c : cases) {
    // Names the case in any failure below, since all cases share the same lines.
    SCOPED_TRACE(c.label);
    NewsFlowCountryLanguage* pair = NewsFlow_chooseCountryLanguage(flow_, c.savedCountry, c.savedLanguage, c.preferred,
                                                                   c.localeCountry, c.localeLanguage, c.carrier);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(std::string(pair->country.code) + "/" + pair->language.code, c.expected);
  }

  // Without zz: us, then gb, then the first pair; none in an empty list.
  const struct {
    // The lists put us last and gb after fi, so us/en and gb/en can win only by the rule and not
    // by their place in the list.
    const char* pairs;
    const char* expected;
  } fallBacks[] = {
      {R"({"countries": [{"country": {"code": "fi", "name": "F"}, "language": {"code": "fi", "name": "F"}},
                         {"country": {"code": "gb", "name": "G"}, "language": {"code": "en", "name": "E"}},
                         {"country": {"code": "us", "name": "U"}, "language": {"code": "en", "name": "E"}}]})",
       "us/en"},
      {R"({"countries": [{"country": {"code": "fi", "name": "F"}, "language": {"code": "fi", "name": "F"}},
                         {"country": {"code": "gb", "name": "G"}, "language": {"code": "en", "name": "E"}}]})",
       "gb/en"},
      {R"({"countries": [{"country": {"code": "fi", "name": "F"}, "language": {"code": "fi", "name": "F"}}]})",
       "fi/fi"},
      {R"({"countries": []})", nullptr},
  };
  // Each reply replaces the list of the one before. The language ja is in none of them and nothing
  // else is given, so only the last fallback decides.
  for (const auto& c : fallBacks) {
    // An empty array is a valid reply too: it installs an empty list, for which the choice is
    // null.
    ASSERT_TRUE(installCountries(c.pairs));
    NewsFlowCountryLanguage* pair = NewsFlow_chooseCountryLanguage(flow_, nullptr, nullptr, "ja", nullptr, nullptr, 0);
    if (!c.expected) {
      EXPECT_EQ(pair, nullptr);
      continue;
    }
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(std::string(pair->country.code) + "/" + pair->language.code, c.expected);
  }
}

TEST_F(NewsFlowCategoriesTest, TheCountryReplyReplacesTheListAndIsKeptUnderItsVersion) {
  ASSERT_TRUE(installCountries(kPairs));
  EXPECT_STREQ(flow_->countriesVersion, "18/5");
  // The entry name holds the engine's language and the version, with the slash written as %2F so
  // that it stays a single file name.
  EXPECT_EQ(host_.entryNames(), std::vector<std::string>{"countries_en_18%2F5"});
  std::string stored = host_.entry("countries_en_18%2F5");
  // The entry holds only the array of pairs, written again without blanks; the version appears in
  // the entry's name instead. The rfind at position 0 tests how the text begins.
  EXPECT_EQ(stored.rfind(R"([{"country":{"code":"br","name":"Brasil"},"language":{"code":"pt","name":"Português"}},)",
                         0),
            0u)
      << stored;
  // An edition is selected so that the later lists show what becomes of it. It is not the first
  // pair of ch, so keeping it differs from falling back.
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "ch", "fr"));
  NewsFlowCountryLanguage* list = NewsFlow_getCountryLanguages(flow_);

  // An invalid pair rejects the reply; the old list stays.
  for (const char* invalid : {R"({"countries": [{"country": {"code": "de"}, "language": {"code": "de", "name": "D"}}]})",
                              R"({"countries": [{"country": {"code": "de", "name": "D"}}]})",
                              R"({"countries": [5]})", R"({"countries": {}})", R"([])"})
    EXPECT_FALSE(installCountries(invalid)) << invalid;
  // The same pointer as before: a rejected reply leaves the list in place rather than building it
  // again.
  EXPECT_EQ(NewsFlow_getCountryLanguages(flow_), list);

  // The same edition stays selected in a new list without clearing anything; the entry
  // of the version before goes.
  host_.clearEvents();
  ASSERT_TRUE(installCountries(R"({"version": "18/6", "countries": [
      {"country": {"code": "ch", "name": "Schweiz"}, "language": {"code": "de", "name": "Deutsch"}},
      {"country": {"code": "ch", "name": "Suisse"}, "language": {"code": "fr", "name": "Français"}}]})"));
  // Suisse belongs to ch/fr, the second pair; a fallback to the first pair of ch would give
  // Schweiz.
  EXPECT_STREQ(NewsFlowCountry_getName(NewsFlowCountryLanguage_getCountry(NewsFlow_getCountryLanguage(flow_))),
               "Suisse");
  // Just the one event: the edition was found again by its codes, so the articles stay.
  EXPECT_EQ(told(), std::vector<std::string>{"countriesAndLanguagesUpdated"});
  EXPECT_EQ(host_.entryNames(), std::vector<std::string>{"countries_en_18%2F6"});

  // The edition gone: the first pair of its country.
  ASSERT_TRUE(installCountries(R"({"version": "18/7", "countries": [
      {"country": {"code": "ch", "name": "Svizzera"}, "language": {"code": "it", "name": "Italiano"}},
      {"country": {"code": "ch", "name": "Schweiz"}, "language": {"code": "de", "name": "Deutsch"}}]})"));
  // The new list has no ch/fr, so the selection moves to ch/it, the first pair listed for ch.
  EXPECT_STREQ(NewsFlowLanguage_getCode(NewsFlowCountryLanguage_getLanguage(NewsFlow_getCountryLanguage(flow_))),
               "it");
  EXPECT_STREQ(NewsFlowLanguage_getName(NewsFlow_findLanguage(flow_, "de")), "Deutsch");
  // Countries and languages are searched apart: de is now only a language, so the country search
  // finds nothing.
  EXPECT_EQ(NewsFlow_findCountry(flow_, "de"), nullptr);
}

TEST_F(NewsFlowCategoriesTest, TheTemplateReplyIsInstalledProbedAndKept) {
  NewsFlowTemplateRequest record{flow_, "article-box-simple", {}};
  // Stands for three earlier attempts. A reply that is refused must leave the count alone, and one
  // that is installed sets it back to 0.
  record.gate.tries = 3;
  auto install = [&](const std::string& body) {
    return NewsFlow_installTemplate(flow_, &record, body.data(), body.size());
  };
  flow_->expectedTemplatesVersion = strdup("18/9");
  EXPECT_FALSE(install(R"({"content": "<b/>", "version": "18/8"})"));  // not the version expected
  EXPECT_FALSE(install(R"({"content": "{{if x}}", "version": "18/9"})"));  // does not parse
  // Here the content is not text, and in the next reply the document is an array instead of an
  // object; both are refused.
  EXPECT_FALSE(install(R"({"content": 5, "version": "18/9"})"));
  EXPECT_FALSE(install(R"(["content"])"));
  // None of the refused replies may leave anything behind: no template, no icon size and no change
  // to the count.
  EXPECT_EQ(flow_->simpleTileTemplate, nullptr);
  EXPECT_EQ(flow_->iconSize, 0u);
  EXPECT_EQ(record.gate.tries, 3u);

  // Without categoryicon(...) the sizes are 256, 64, 32 and 24.
  ASSERT_TRUE(install(R"({"content": "<box>{{: title}}</box>", "version": "18/9"})"));
  // For this device class the third of the four sizes is used: 32 out of 256, 64, 32 and 24.
  EXPECT_EQ(flow_->iconSize, 32u);
  EXPECT_EQ(record.gate.tries, 0u);
  EXPECT_STREQ(flow_->templatesVersion, "18/9");
  // The entry holds the template text alone, without the reply around it.
  EXPECT_EQ(host_.entry("template_article-box-simple_en_18%2F9"), "<box>{{: title}}</box>");

  // The first call with four positive integers counts, also inside a condition the probe
  // takes; the categories pick their icons again for the new size.
  ASSERT_TRUE(loadCategories(R"({"categories": [{"code": "top", "name": "Top", "icons": [
      {"url": "a/24.png", "width": 24, "height": 24}, {"url": "a/48.png", "width": 48, "height": 48},
      {"url": "a/96.png", "width": 96, "height": 96}]}]})"));
  // At size 32 the icon of 24 is too small, so the one of 48 is the smallest that reaches it.
  EXPECT_STREQ(NewsFlow_findCategory(flow_, "top")->icons[NewsFlow_findCategory(flow_, "top")->chosenIcon].url,
               "a/48.png");
  // The first call is passed over because of its 0, the second gives 300, 120, 90 and 60, and the
  // last is valid but comes too late.
  ASSERT_TRUE(install(R"({"content": "{{if image}}{{: categoryicon(0, 1, 2, 3)}}{{: categoryicon(300, 120, 90, 60)}}{{/if}}{{: categoryicon(1, 2, 3, 4)}}",
                          "version": "18/9"})"));
  EXPECT_EQ(flow_->iconSizes[0], 300u);
  EXPECT_EQ(flow_->iconSizes[3], 60u);
  // The third size again, now 90.
  EXPECT_EQ(flow_->iconSize, 90u);
  NewsFlowCategory* top = NewsFlow_findCategory(flow_, "top");
  // The list was not loaded again: installing the template made the category pick anew, and 48 no
  // longer reaches 90 while 96 does.
  EXPECT_STREQ(top->icons[top->chosenIcon].url, "a/96.png");

  // The other mode's tile is installed but not probed.
  NewsFlowTemplateRequest preview{flow_, "article-box-preview", {}};
  // If this template were probed, all four sizes would be 8, so the icon size would visibly
  // change.
  std::string body = R"({"content": "{{: categoryicon(8, 8, 8, 8)}}", "version": "18/9"})";
  ASSERT_TRUE(NewsFlow_installTemplate(flow_, &preview, body.data(), body.size()));
  EXPECT_NE(flow_->previewTileTemplate, nullptr);
  EXPECT_EQ(flow_->iconSize, 90u);
}

}  // namespace
