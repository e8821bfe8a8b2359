// The engine's cache entries: their names, the versions a name may carry, and the
// read-back of fixture cache folders at start.
#include "news/engine/news_flow_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/testing/news_test_host.h"

namespace {

// A bare array of pairs, the form NewsFlow_installCountries writes to the cache. The service's
// reply wraps the same array in an object under "countries", so this text would not do as a reply.
constexpr char kCountries[] =
    R"([{"country": {"code": "de", "name": "Deutschland"}, "language": {"code": "de", "name": "Deutsch"}}])";
// The tile asks for icons of 200, 96, 48 and 24 pixels; the engine's phone is of class 2.
constexpr char kTile[] = "<box>{{if image}}{{: categoryicon(200, 96, 48, 24)}}{{/if}}{{: title}}</box>";
constexpr char kPage[] = "<html>{{: title}}</html>";

// Three colour icons and a mono one, told apart by the last path component beginning with
// "icon-mono". For a wanted size of 48 the chosen icon is the 48 pixel one, while the colour icon
// is the largest, 96.
std::string Icons(const std::string& code) {
  return R"([{"url": "icons/)" + code + R"(-24.png", "width": 24, "height": 24},
             {"url": "icons/)" + code + R"(-48.png", "width": 48, "height": 48},
             {"url": "icons/)" + code + R"(-96.png", "width": 96, "height": 96},
             {"url": "icons/icon-mono-)" + code + R"(.png", "width": 48, "height": 48}])";
}

class NewsFlowCacheTest : public testing::Test {
 protected:
  // The engine holds the host's platform and listener, so it is destroyed here, before the member
  // host_ goes.
  void TearDown() override {
    if (flow_) NewsFlow_destroy(flow_);
  }
  // May be called again within a test: the engine before is destroyed, but host_ and its cache
  // folder stay, so a second call plays the next start of the app. The overview flag selects the
  // other tile template.
  void create(bool overview = false) {
    if (flow_) NewsFlow_destroy(flow_);
    host_.setFlow(nullptr);
    flow_ = NewsFlow_create(host_.platform(), nullptr, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                            host_.listener(), true, false, overview);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
  }
  // Needs create() first, since the name is built through flow_. A null name becomes "", and the
  // allocated text is freed here.
  std::string iconName(const std::string& url) {
    char* name = NewsFlow_categoryIconName(flow_, url.c_str());
    std::string text = name ? name : "";
    std::free(name);
    return text;
  }
  // The listener's calls since the last clear.
  std::vector<std::string> told() const {
    // Removals and wake-ups are left out, so the expected lists hold what a listener is told and
    // do not depend on timers or on the order of the clean-up.
    std::vector<std::string> lines;
    for (const std::string& event : host_.events())
      if (event.rfind("remove ", 0) != 0 && event.rfind("wake ", 0) != 0) lines.push_back(event);
    return lines;
  }

  news_test::NewsTestHost host_;
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowCacheTest, NamesEncodeWhatTheServiceGives) {
  create();
  // Copies an allocated name into a string and frees it; a null shows up as "(null)" in a failed
  // comparison.
  auto take = [](char* name) {
    std::string text = name ? name : "(null)";
    std::free(name);
    return text;
  };
  EXPECT_EQ(take(NewsFlow_countryListName(flow_, "18/3")), "countries_en_18%2F3");
  EXPECT_EQ(take(NewsFlow_countryListName(flow_, nullptr)), "countries_en_");
  // Dots are not escaped. The prefix in front keeps the whole name from being "..", as it does for
  // the article page "article-...html" below.
  EXPECT_EQ(take(NewsFlow_countryListName(flow_, "..")), "countries_en_..");
  EXPECT_EQ(take(NewsFlow_templateName(flow_, "article-box-simple", "18/7")),
            "template_article-box-simple_en_18%2F7");
  EXPECT_EQ(take(NewsFlow_templateName(flow_, "../x\\y", "18/7")), "template_..%2Fx%5Cy_en_18%2F7");
  EXPECT_EQ(take(NewsFlow_articlePageName("a/../b")), "article-a%2F..%2Fb.html");
  EXPECT_EQ(take(NewsFlow_articlePageName("..")), "article-...html");

  // Long names are cut to 511 bytes, never inside an escape.
  std::string version = "18" + std::string(300, '/');
  std::string cut = take(NewsFlow_countryListName(flow_, version.c_str()));
  EXPECT_LE(cut.size(), 511u);
  EXPECT_GE(cut.size(), 509u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "%2F");
  // The cut falls on the id and not on the ending: "article-" and ".html" take 13 bytes, and the
  // 498 left hold exactly 166 escapes.
  std::string page = take(NewsFlow_articlePageName(std::string(600, '/').c_str()));
  EXPECT_LE(page.size(), 511u);
  EXPECT_EQ(page.substr(page.size() - 8), "%2F.html");

  // Icons are named by the MD5 of their URL; without a digest by the URL's safe characters.
  EXPECT_EQ(iconName("icons/top-48.png"), "caticon_c78283d15d7f05fd0b38e9c23ea9b215");
  // A copy of the platform without the digest function takes the fallback path, where each
  // character that is not safe becomes "_": the two dots and the slash at the front give three of
  // them.
  NewsFlowPlatform withoutDigest = *host_.platform();
  withoutDigest.md5 = nullptr;
  const NewsFlowPlatform* kept = flow_->platform;
  flow_->platform = &withoutDigest;
  EXPECT_EQ(iconName("../icons/top 48.png"), "caticon____icons_top_48_png");
  // The copy is a local of this test, while TearDown destroys the engine after the test body has
  // ended, so the engine must have its own platform back by then.
  flow_->platform = kept;

  // Picture, figure and ad-image names in their builders.
  ASSERT_TRUE(NewsFlow_buildPictureName(flow_, false, "w120", "q/1", "id/1"));
  EXPECT_STREQ(flow_->thumbnailNameBuilder.text, "thumb_w120_q%2F1_id%2F1");
  // An empty picture kind and a null parameter drop out together with their separators, which
  // leaves the prefix and the id.
  ASSERT_TRUE(NewsFlow_buildPictureName(flow_, true, "", nullptr, "id"));
  EXPECT_STREQ(flow_->imageNameBuilder.text, "image_id");
  ASSERT_TRUE(NewsFlow_buildFigureName(flow_, "a/b", 3));
  EXPECT_STREQ(flow_->figureNameBuilder.text, "full_a%2Fb_3_image");
  ASSERT_TRUE(NewsFlow_buildAdImageName(flow_, 42));
  EXPECT_STREQ(flow_->adImageNameBuilder.text, "adimg_42");
}

// The escape of the slash counts in either letter case. "185" and "18abc" pass because they hold
// no escape at all, while "18%2A5" fails because its escape is of another character, and "18%"
// because its escape is not whole.
TEST_F(NewsFlowCacheTest, VersionsInNamesBeginWithTheClientIdAndASlash) {
  const struct {
    const char* encoded;
    bool valid;
  } cases[] = {{"18%2F5", true}, {"18%2f5", true}, {"18", true},     {"185", true},  {"18abc", true},
               {"18%2A5", false}, {"18%", false},  {"19%2F5", false}, {"1", false}, {"", false},
               {"%2F18", false}};
  for (const auto& c : cases)
    EXPECT_EQ(NewsFlow_isValidVersion(c.encoded, std::strlen(c.encoded)), c.valid) << c.encoded;
}

// A cache as an earlier run left it: what the engine can use survives, everything else goes.
// What the host may list and remove: the forms the engine writes, and nothing a prefix
// alone or a near miss would claim of someone else's files.
TEST(NewsFlowEntryNameTest, OnlyTheEnginesFormsAreItsEntries) {
  // The two answers are separate: an icon or an ad image is an entry but no article picture, and
  // the bare "thumb_" is the reverse, since the picture check looks at the prefix alone.
  struct Row {
    const char* name;
    bool entry;
    bool articlePicture;
  };
  const Row rows[] = {
      {"thumb_w120_a1", true, true},
      {"image_a1", true, true},
      {"full_a1_0_image", true, true},
      {"caticon_0123abcd", true, false},
      {"adimg_7", true, false},
      {"categories_top_loc_en_18", true, false},
      {"countries_en_18%2F2", true, false},
      {"template_article-preview_en_18%2F7", true, false},
      {"articles_old", true, false},
      {"article-a1.html", true, false},
      {"articles", true, false},
      {"feedback", true, false},
      {"thumb_", false, true},  // a prefix alone names nothing of the engine's
      {"adimg_", false, false},
      {"article-.html", false, false},
      {"article-a1.htm", false, false},
      {"Thumb_a1", false, false},
      {"notes.txt", false, false},
      {"", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NewsFlow_isEntryName(row.name, std::strlen(row.name)), row.entry) << row.name;
    EXPECT_EQ(NewsFlow_isArticlePictureName(row.name, std::strlen(row.name)), row.articlePicture) << row.name;
  }
  // A null name of length zero is answered with false and not read.
  EXPECT_FALSE(NewsFlow_isEntryName(nullptr, 0));
}

TEST_F(NewsFlowCacheTest, ReadBackKeepsWhatTheEngineUsesAndRemovesTheRest) {
  create();
  // Both icons of "top" lie in the folder, but the read-back is expected to keep just the one the
  // tile asks for, 48 pixels; the 96 pixel colour icon goes.
  std::string chosen = iconName("icons/top-48.png");
  std::string colour = iconName("icons/top-96.png");
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"countries_en_18%2F2", kCountries},
      {"countries_en_19", kCountries},  // no version of the service's form
      {"template_article-box-simple_en_18%2F7", kTile},
      {"template_article-preview_en_18%2F7", kPage},
      {"template_article-box-preview_en_18%2F7", kTile},  // the other mode's, same version
      {"template_article-box-simple_fr_18%2F7", kTile},   // another locale's
      {"categories_top_loc_en_de_de_18",
       R"({"categories": [{"code": "top", "name": "Top", "icons": )" + Icons("top") +
           R"(}, {"code": "tech", "name": "Tech", "icons": )" + Icons("tech") + R"(}], "version": "18/3"})"},
      {"categories_top_en_18%2F1", "[]"},  // older form beside a current one
      {chosen, "png"},
      {colour, "png"},
      {"caticon_00000000000000000000000000000000", "png"},
      {"articles_1", "{}"},
      {"thumb_w120_abc", "jpg"},
      {"article-abc.html", "<html/>"},
      {"feedback", "{}"},
      {"articles", R"({"articles": []})"},
      {"stray.txt", "x"},
  };
  for (const auto& [name, contents] : entries) ASSERT_TRUE(host_.putEntry(name, contents)) << name;

  NewsFlow_loadCache(flow_);
  std::vector<std::string> expected = {"articles",
                                       chosen,
                                       "categories_top_loc_en_de_de_18",
                                       "countries_en_18%2F2",
                                       "feedback",
                                       "template_article-box-preview_en_18%2F7",
                                       "template_article-box-simple_en_18%2F7",
                                       "template_article-preview_en_18%2F7"};
  // Sorted here because the list above is not in byte order: "categories_" comes before
  // "caticon_", and where the MD5 name stands is easier left to the sort.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(host_.entryNames(), expected);
  // No categoriesUpdated yet: the cached list belongs to the pair de and de, and no pair is
  // current until the test sets one below.
  EXPECT_EQ(told(), std::vector<std::string>{"countriesAndLanguagesUpdated"});
  EXPECT_TRUE(flow_->countriesLoaded);
  EXPECT_STREQ(flow_->countriesVersion, "18/2");
  EXPECT_STREQ(flow_->templatesVersion, "18/7");
  EXPECT_NE(flow_->simpleTileTemplate, nullptr);
  EXPECT_NE(flow_->pageTemplate, nullptr);
  EXPECT_EQ(flow_->iconSize, 48u);  // from the tile's probe
  // The flag has to be down again, or IconPresent would go on reporting ordinary icons as missing
  // without asking the platform.
  EXPECT_FALSE(flow_->loadingCache);

  // The pair's cached list comes with its chosen icons present.
  host_.clearEvents();
  // Choosing the pair loads its list from the cache. The icon event reads 1 0 because the chosen
  // icon is there, but the colour icon was removed above, so colour and mono are not both present.
  // "tech" has no file and gives no event.
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
  EXPECT_EQ(told(), (std::vector<std::string>{"articleCountUpdated 0 0", "columnHeightUpdated 0 0",
                                              "categoriesUpdated", "categoryIconAvailable top 1 0"}));
  EXPECT_STREQ(flow_->categoriesVersion, "18/3");
  ASSERT_NE(NewsFlow_getCategory(flow_), nullptr);
  EXPECT_STREQ(NewsFlow_getCategory(flow_)->code, "top");
}

// Which templates survive: one version, that of the first template the mode uses.
TEST_F(NewsFlowCacheTest, TemplatesOfAnotherVersionAreRemoved) {
  // Each case gives a folder, the entries expected to be left and whether a tile template is
  // installed. In the case that does not parse, the good page template goes too.
  const struct {
    const char* label;
    bool overview;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> surviving;
    bool installed;
  } cases[] = {
      {"normal mode, another version of the other mode's tile",
       false,
       {{"template_article-box-simple_en_18%2F7", kTile},
        {"template_article-preview_en_18%2F7", kPage},
        {"template_article-box-preview_en_18%2F6", kTile}},
       {"template_article-box-simple_en_18%2F7", "template_article-preview_en_18%2F7"},
       true},
      {"overview mode, another version of the normal tile",
       true,
       {{"template_article-box-preview_en_18%2F7", kTile},
        {"template_article-box-simple_en_18%2F6", kTile},
        {"template_article-preview_en_18%2F7", kPage}},
       {"template_article-box-preview_en_18%2F7", "template_article-preview_en_18%2F7"},
       true},
      {"no template the mode uses", false, {{"template_article-box-preview_en_18%2F7", kTile}}, {}, false},
      {"a template that does not parse",
       false,
       {{"template_article-box-simple_en_18%2F7", "{{if"}, {"template_article-preview_en_18%2F7", kPage}},
       {},
       false},
      {"an invalid version", false, {{"template_article-box-simple_en_18%2A7", kTile}}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share one host and so one folder; what a case left behind would otherwise count in
    // the next one.
    for (const std::string& name : host_.entryNames()) std::remove((host_.cacheFolder() + "/" + name).c_str());
    for (const auto& [name, contents] : c.entries) ASSERT_TRUE(host_.putEntry(name, contents));
    create(c.overview);
    NewsFlow_loadCache(flow_);
    EXPECT_EQ(host_.entryNames(), c.surviving);
    EXPECT_EQ(NewsFlow_tileTemplate(flow_) != nullptr, c.installed);
    // The icon size comes from the tile template, so without one it stays 0, which means not
    // known.
    EXPECT_EQ(flow_->iconSize, c.installed ? 48u : 0u);
    EXPECT_EQ(flow_->templatesVersion ? std::string(flow_->templatesVersion) : "", c.installed ? "18/7" : "");
  }
}

// A list kept by an earlier version of the engine becomes the category list until the
// service sends one; once a list of the current form exists it is removed.
TEST_F(NewsFlowCacheTest, AnOlderCategoryListIsMigratedOnce) {
  create();
  std::string topIcon = iconName("icons/top-96.png");
  // The older form is a bare array, names the address "uri" and marks mono icons with "inactive"
  // in place of the file name.
  const std::string older = R"([
      {"code": "top", "name": "Top", "icons": [
          {"uri": "icons/top-96.png", "width": 96, "height": 96, "inactive": false},
          {"uri": "icons/top-mono.png", "width": 48, "height": 48, "inactive": true}]},
      {"code": "tech", "name": "Tech", "icons": [
          {"uri": "icons/tech-96.png", "width": 96, "height": 96, "inactive": false}]}])";
  ASSERT_TRUE(host_.putEntry("categories_top_en_18%2F4", older));
  ASSERT_TRUE(host_.putEntry("countries_en_18%2F2", kCountries));
  ASSERT_TRUE(host_.putEntry(topIcon, "png"));
  NewsFlow_loadCache(flow_);
  // The icon event comes last: while the cache is read back an ordinary icon counts as missing,
  // and it turns present once its file name has been claimed. With no template the icon size is 0,
  // so the chosen icon is the largest colour one, the 96 pixel file put above.
  EXPECT_EQ(told(), (std::vector<std::string>{"categoriesUpdated", "countriesAndLanguagesUpdated",
                                              "categoryIconAvailable top 1 0"}));
  EXPECT_TRUE(flow_->categoriesLoaded);
  EXPECT_TRUE(flow_->categoriesNeedRequest);  // a fresh list is wanted
  EXPECT_STREQ(flow_->categoriesVersion, "18/4");
  NewsFlowCategory* top = NewsFlow_findCategory(flow_, "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(NewsFlow_getCategory(flow_), top);
  EXPECT_TRUE(top->icons[top->monoIcon].mono);
  EXPECT_FALSE(top->icons[top->colourIcon].mono);
  EXPECT_EQ(host_.entryNames(),
            (std::vector<std::string>{"categories_top_en_18%2F4", topIcon, "countries_en_18%2F2"}));

  // The service's list arrived in that run: the next start drops the older one.
  ASSERT_TRUE(host_.putEntry("categories_top_loc_en_18", R"({"categories": []})"));
  host_.clearEvents();
  create();
  NewsFlow_loadCache(flow_);
  // The current entry is kept but not installed by the read-back, as installing even an empty list
  // would set this flag.
  EXPECT_FALSE(flow_->categoriesLoaded);
  EXPECT_EQ(host_.entry("categories_top_en_18%2F4"), "");
  EXPECT_EQ(host_.entry("categories_top_loc_en_18"), R"({"categories": []})");
}

TEST_F(NewsFlowCacheTest, AnOlderCategoryListThatIsNotWholeIsRemoved) {
  // Each text breaks one rule: a missing "inactive", a width that is no integer, an empty code, an
  // object in place of the array, and JSON that does not parse. One bad icon is enough to refuse
  // an older list.
  const char* lists[] = {
      R"([{"code": "top", "name": "Top", "icons": [{"uri": "a.png", "width": 96, "height": 96}]}])",  // no "inactive"
      R"([{"code": "top", "name": "Top", "icons": [{"uri": "a.png", "width": 9.5, "height": 9, "inactive": false}]}])",
      R"([{"code": "", "name": "Top", "icons": [{"uri": "a.png", "width": 9, "height": 9, "inactive": false}]}])",
      R"({"categories": []})",
      "[",
  };
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(host_.putEntry("categories_top_en_18%2F4", list));
    create();
    NewsFlow_loadCache(flow_);
    EXPECT_FALSE(flow_->categoriesLoaded);
    // The refused entry is gone, so the next round starts with an empty folder.
    EXPECT_EQ(host_.entryNames(), std::vector<std::string>{});
  }
}

}  // namespace
