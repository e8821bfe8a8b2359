/*
 * Checks what templates read of an article by expanding short template texts on an engine set up
 * without a network and comparing the output with literal strings. The fixture creates the engine
 * on a virtual clock, installs articles from JSON as if a list had arrived, sets the page template
 * and expands it for one article. Undefined values print as nothing, so many templates put
 * brackets around a value to make that visible. Other tests set cache flags on articles or icons,
 * add or remove cache files and expand again; there the steps build on each other and their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_images.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_service.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/news_flow_values.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"
#include "sdk/foundation/clock.h"

namespace {

constexpr double kStart = 1767225600.0;  // 2026-01-01T00:00:00Z

// The article the tables expand, unless a case gives its own properties.
constexpr char kArticle[] =
    R"({"id": "a1", "title": "Title", "url": "https://www.example.com/news/a1/", "category": "tech",
        "summary": "One\nline", "body": "one\n\ntwo\nthree", "crlf": "a < b\r\nc", "date_published": "2100-06-15T12:00:00Z",
        "when": "yesterday", "image": {"url": "https://img.example/a1.jpg", "width": 400, "height": 300},
        "feed": {"id": 7, "ombrix_ContentProvider": "Daily & Co", "ombrix_aggregator_id": 3},
        "tags": ["x"], "nothing": null, "full": true, "count": 12})";

// A normal-mode engine without network whose page template each case sets.
class NewsFlowValuesTest : public testing::Test {
 protected:
  // The virtual clock starts before the engine is created, so the engine does not see real time at
  // any point.
  void SetUp() override {
    sdk::Clock::useVirtualTime(kStart);
    const NewsFlowService service = config_.service();
    flow_ = NewsFlow_create(host_.platform(), &service, "en", 375, 667, 163, 750, 1334, "user", "webp", "ios",
                            host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
  }
  // The engine goes first, while the host it was created with still exists. Real time is restored
  // because the clock is shared with later tests in the same process.
  void TearDown() override {
    NewsFlow_destroy(flow_);
    host_.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }
  // Adds articles (JSON objects) as a first page of the list.
  void add(const std::vector<std::string>& articles) {
    // The list's start is 1767225000, 600 seconds before the virtual clock's kStart.
    std::string body = R"({"started_at": 1767225000, "articles": [)";
    for (size_t i = 0; i < articles.size(); i++) body += (i ? "," : "") + articles[i];
    body += "]}";
    // Uses the engine's own request record, set to page 0 without reload, so the articles are
    // installed as a first page without a request being sent.
    NewsFlowListRequest* record = &flow_->articleRequest;
    record->page = 0;
    record->reload = false;
    // A fatal assertion leaves just this helper, not the test that called it. The test then goes
    // on and meets missing articles.
    ASSERT_TRUE(NewsFlow_installArticleList(flow_, record, body.data(), body.size(), nullptr, nullptr, nullptr));
  }
  // The page template stays set until the next call replaces it. Setting it also makes the engine
  // learn what the template reads, which the probe test relies on.
  void setPage(const std::string& text) {
    NewsTemplate* tmpl = NewsTemplate_parse(text.c_str(), nullptr, nullptr);
    ASSERT_NE(tmpl, nullptr) << text;
    NewsFlow_setTemplate(flow_, kNewsFlowPageTemplate, tmpl);
  }
  // Replaces the page template and expands it for the article with that id. The two markers in
  // angle brackets keep a missing article and a null result apart from a template that expands to
  // an empty string.
  std::string expand(const std::string& text, const char* id = "a1", bool imageAvailable = true) {
    setPage(text);
    NewsFlowItem* item = NewsFlow_findItem(flow_, id);
    if (!item) return "<no article>";
    size_t length = 0;
    char* page = NewsFlow_expandArticleTemplate(flow_, item, false, imageAvailable, &length);
    // Built from the reported length and not from the terminator, so a wrong length shows up as a
    // difference.
    std::string result = page ? std::string(page, length) : "<null>";
    std::free(page);
    return result;
  }

  // Declared before the engine pointer and destroyed after TearDown, so the host outlives the
  // engine.
  news_test::NewsTestHost host_;
  const NewsFlowServiceConfig config_ =
      NewsFlowServiceConfig::forHosts("api.test", "assets.test", "ads.test", "0123456789");
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowValuesTest, FunctionsAnswerAsTheirArgumentsAllow) {
  // The sizes differ in shape on purpose: 400 by 300, a tall 200 by 500 and a wide 1000 by 500.
  // One article has no picture, and the last has a picture without a size.
  add({kArticle, R"({"id": "tall", "image": {"url": "t.jpg", "width": 200, "height": 500}})",
       R"({"id": "wide", "image": {"url": "w.jpg", "width": 1000, "height": 500}})",
       R"({"id": "bare", "title": "No picture"})", R"({"id": "abcdef", "image": {"url": "p.jpg"}})"});
  // One row is one expansion. With the 400 by 300 picture, width 120 gives height 120 * 300 / 400
  // = 90, and height 60 gives width 60 * 400 / 300 = 80. Arguments of the wrong type or number
  // make a function undefined instead of failing: the string "120" is no width, and equal(1, "1")
  // prints nothing while equal(1, 1) prints true. The marker `{{:` escapes HTML and `{{>` writes
  // the text as it is.
  struct Case {
    const char* id;
    const char* text;
    const char* expected;
  } cases[] = {
      // Pictures: an undefined name stands for an argument left empty.
      {"a1", R"({{: picture("w120", x, 120, x).width}}x{{: picture("w120", x, 120, x).height}})", "120x90"},
      {"a1", R"({{: picture("h60", x, x, 60).width}}x{{: picture("h60", x, x, 60).height}})", "80x60"},
      {"a1", R"({{: picture("s", x, 50, 20).width}}x{{: picture("s", x, 50, 20).height}})", "50x20"},
      {"a1", R"({{: picture("s", x, x, x).width}}x{{: picture().height}})", "400x300"},
      {"wide", R"({{: picture("fit/m", x, x, x).width}}x{{: picture("fit/m", x, x, x).height}})", "240x132"},
      {"tall", R"({{: picture("fit/m", x, x, x).width}}x{{: picture("fit/m", x, x, x).height}})", "200x240"},
      {"wide", R"({{: picture("fit/l", x, x, x).width}}x{{: picture("fit/l", x, x, x).height}})", "480x264"},
      {"a1", R"([{{: picture("w120", x, "120", x).width}}][{{: picture("w120", x, 120).width}}])", "[][]"},
      {"a1", R"([{{: picture("w120", x, 0, x).width}}])", "[]"},  // an empty picture is none
      {"bare", R"([{{: picture("w120", x, 120, x).width}}][{{: picture().width}}])", "[][]"},
      {"a1", R"({{: picture("w120", "hq", 120, x).url}})", "http://assets.test/assets/w120/hq/a1.webp"},
      {"abcdef", R"({{: picture("", x, 120, 90).url}})", "http://assets.test/assets/ab/cd/abcdef.webp"},
      // Text.
      {"a1", R"({{> format(body)}})", "<p>one</p><p>two<br/>three</p>"},
      {"a1", R"({{> format(crlf)}})", "<p>a &lt; b<br/>c</p>"},
      {"a1", R"({{: display("https://www.example.com/news/a1/")}}|{{: display("http://example.org")}})",
       "example.com/news/a1|example.org"},
      {"a1", R"({{: contract(title, 3)}}|{{: contract(title, 30)}}|{{: contract(title)}})", "Tit\u2026|Title|"},
      // Dates: unreadable is undefined; past 2038 still right.
      {"a1", R"({{if date(when)}}yes{{else}}no{{/if}})", "no"},
      {"a1", R"({{if date(0)}}yes{{else}}no{{/if}}|{{: date(1, 2)}})", "no|"},
      {"a1", R"({{: date(date_published).year}}-{{: date(date_published).month}}-{{: date(date_published).day}})",
       "2100-6-15"},
      {"a1", R"({{: date(date_published).zeroprefixmonth}}/{{: date(date_published).zeroprefixday}})", "06/15"},
      {"a1", R"({{: date(86400).year}} {{: date(86400).monthname}})", "1970 Jan"},
      // Comparisons.
      {"a1", R"([{{: equal(1, "1")}}][{{: equal(x, y)}}][{{: equal(1, 1)}}][{{: equal("a", "b")}}])",
       "[][false][true][false]"},
      {"a1", R"({{: less(1, 2)}} {{: great(1, 2)}} {{: lessEqual(2, 2)}} {{: greatEqual(1, 2)}} {{: less(1, "2")}})",
       "true false true false "},
      {"a1", R"({{: or(equal(1, 2), equal(1, 1))}} {{: and(equal(1, 2), equal(1, 1))}} {{: or(1, 2)}})",
       "true false "},
      // Device facts.
      {"a1", R"({{: platform("ios")}} {{: platform("android")}} {{: screenSize(375)}} {{: screenSize(376)}})",
       "true false true false"},
      {"a1", R"([{{: viewportWidth(50)}}][{{: nosuchfunction(1)}}])", "[0][]"},
  };
  // The template text is added to the failure message because the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(expand(c.text, c.id), c.expected) << c.text;
}

TEST_F(NewsFlowValuesTest, VariablesAndMembersOfTheArticle) {
  // The second article says "full": false and has a picture without a size, for the rows where
  // `full` and the placeholder must be undefined.
  add({kArticle, R"({"id": "free", "full": false, "image": {"url": "f.jpg"}})"});
  // Names and values alternate, and a null ends the list.
  const char* skin[] = {"accent", "#c0392b", nullptr};
  NewsFlow_setSkinVariables(flow_, skin);
  struct Case {
    const char* id;
    // False expands the row as if pictures were still to come, which turns image.url into a blank
    // of the picture's size.
    bool imageAvailable;
    const char* text;
    const char* expected;
  } cases[] = {
      {"a1", true, "{{: id}} {{: title}} {{: count}} {{: feed.id}} {{: feed.ombrix_ContentProvider}}",
       "a1 Title 12 7 Daily &amp; Co"},
      {"a1", true, "[{{: tags}}][{{: nothing}}][{{: missing}}][{{: feed.missing}}]", "[true][][][]"},
      {"a1", true, "{{: summary}}", "One line"},
      {"a1", true, "{{: quality}} {{: columnwidth}} {{: nocategory}} {{: gridlayout}} {{: ad}}",
       "mq 0 true true false"},
      {"a1", true, "[{{: previous}}][{{: next}}]", "[][]"},  // no layout yet
      {"a1", true, "{{: previousurl}} {{: nexturl}}", "nuvex:/prev/a1 nuvex:/next/a1"},
      {"a1", true, "{{: image.width}} {{: image.aspectratio1000}} {{: image.url}}",
       "400 750 https://img.example/a1.jpg"},
      {"a1", false, "{{if image.url}}{{: image.url}}{{/if}}", "data:image/png;base64,"},
      {"free", false, "[{{: image.url}}][{{: image.aspectratio1000}}][{{if image}}has{{/if}}]", "[][][has]"},
      {"a1", true, "{{if full}}full{{/if}} [{{: full.available}}] [{{: full.content}}]", "full [false] []"},
      {"free", true, "[{{if full}}full{{/if}}]", "[]"},
      {"a1", true, "{{: skin.accent}} [{{: skin.missing}}]", "#c0392b []"},
      {"a1", true, "[{{: categoryicon}}] [{{: categoryicon(1, 2, 3, 4)}}]", "[] []"},  // no such category
  };
  for (const Case& c : cases) {
    // Only as many characters as the row expects are compared. The placeholder row can thus name
    // just the start of a data URL whose image data is not spelled out.
    std::string page = expand(c.text, c.id, c.imageAvailable);
    EXPECT_EQ(page.substr(0, std::string(c.expected).size()), c.expected) << c.text;
  }
}

TEST_F(NewsFlowValuesTest, FullContentFiguresAndMedia) {
  add({kArticle});
  NewsFlowItem* item = NewsFlow_findItem(flow_, "a1");
  // Four entries, of which two survive: the string and the figure without media are dropped, and
  // so is the number 7 among the last one's media. The fourth entry therefore becomes figure 1,
  // with a single medium.
  const std::string reply = R"({"content": "<p>Text</p>", "style": "p{}", "figures": [
      {"media": [{"type": "video", "url": "v.mp4"}, {"type": "image", "url": "http://x/f0.webp", "width": 40,
                  "height": 30}], "caption": "First"},
      "not a figure", {"caption": "no media"},
      {"media": [7, {"type": "image", "url": "http://x/f1.webp"}]}]})";
  // The content is attached to the article directly, so no request for it is needed.
  item->fullContent = NewsFlowFullContent_parse(reply.data(), reply.size(), item);
  ASSERT_NE(item->fullContent, nullptr);
  ASSERT_EQ(item->fullContent->figureCount, 2u);
  EXPECT_EQ(item->fullContent->figures[1].mediaCount, 1u);

  // Figure 1 has no caption and figure 2 does not exist; both print nothing. The two URLs come out
  // unchanged because neither medium has a size to make a blank from.
  EXPECT_EQ(expand("{{> full.content}}|{{: full.figure[0].caption}}|[{{: full.figure[1].caption}}]|"
                   "[{{: full.figure[2].caption}}]|{{: full.figure[0].media[\"video\"].url}}|"
                   "{{: full.figure[1].media[\"image\"].url}}"),
            "<p>Text</p>|First|[]|[]|v.mp4|http://x/f1.webp");
  // A sized image not cached yet is a placeholder of its size; failed, the host's picture.
  EXPECT_EQ(expand("{{: full.figure[0].media[\"image\"].url}}").rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(expand("{{: full.available}}"), "false");
  // Index 1 is the image; index 0 of this figure is the video.
  item->fullContent->figures[0].media[1].failed = true;
  EXPECT_EQ(expand("{{: full.figure[0].media[\"image\"].url}}"), flow_->placeholderImageURL);
  EXPECT_EQ(expand("{{: full.available}}"), "false");  // figure 1 is neither cached nor failed
  // With both images failed the content counts as available: a failed picture is settled and is
  // not waited for.
  item->fullContent->figures[1].media[0].failed = true;
  EXPECT_EQ(expand("{{: full.available}}"), "true");
  // Cached, its entry's URL; an entry that went is fetched again.
  NewsFlowMedia* media = &item->fullContent->figures[1].media[0];
  // Marked as cached by hand; putting the file into the host's folder below does not tell the
  // engine about it.
  media->failed = false;
  media->cached = true;
  // The name the engine builds for this picture: article id a1, figure 1.
  ASSERT_TRUE(host_.putEntry("full_a1_1_image", "picture"));
  EXPECT_EQ(expand("{{: full.figure[1].media[\"image\"].url}}"), "file://" + host_.cacheFolder() + "/full_a1_1_image");
  // Deletes the file behind the engine's back, so the flag is still true when the next expansion
  // asks for the URL.
  std::remove((host_.cacheFolder() + "/full_a1_1_image").c_str());
  // This image has no size, so the fallback is its own address and not a blank.
  EXPECT_EQ(expand("{{: full.figure[1].media[\"image\"].url}}"), "http://x/f1.webp");
  EXPECT_FALSE(media->cached);
}

TEST_F(NewsFlowValuesTest, ProbesRegisterPictureSpecsAndLearnWhatThePageReads) {
  add({kArticle});
  NewsFlowItem* item = NewsFlow_findItem(flow_, "a1");
  // Picture calls in the tile template set the article's thumbnail spec, and those in the page
  // template below set its large image spec.
  NewsFlow_setTemplate(flow_, kNewsFlowSimpleTileTemplate,
                       NewsTemplate_parse(R"(<img src="{{: picture("w120", x, 120, x).url}}"/>)", nullptr, nullptr));
  // Reads figure 2 before figure 1 to show that the highest index counts and not the last one
  // read: 2 + 1 = 3 figures used. The ad is read only inside a condition and must still be
  // noticed.
  setPage(R"({{: picture("fit/m", "", x, x).url}}{{if ad}}{{: ad.text}}{{/if}}{{: full.figure[2].caption}})"
          R"({{: full.figure[1].caption}})");
  EXPECT_EQ(flow_->figuresUsed, 3u);
  EXPECT_TRUE(flow_->pageTemplateShowsAds);

  // Fills in the article's two spec indexes, which the checks below follow into the table.
  NewsFlow_findPictureSpecs(flow_, item);
  // Index 0 means no entry, so the test stops here before using it on the table.
  ASSERT_NE(item->thumbnailSpec, 0u);
  ASSERT_NE(item->largeImageSpec, 0u);
  EXPECT_STREQ(flow_->pictureSpecs[item->thumbnailSpec].spec, "w120");
  // An undefined argument is stored as no parameter. The large image passes an empty string and
  // must end up the same.
  EXPECT_EQ(flow_->pictureSpecs[item->thumbnailSpec].parameters, nullptr);
  EXPECT_STREQ(flow_->pictureSpecs[item->largeImageSpec].spec, "fit/m");
  EXPECT_EQ(flow_->pictureSpecs[item->largeImageSpec].parameters, nullptr);
  // An equal spec is the same entry.
  EXPECT_EQ(NewsFlow_registerPictureSpec(flow_, "w120", ""), item->thumbnailSpec);
  // The parameter is part of the key, so "hq" gets an entry of its own.
  EXPECT_NE(NewsFlow_registerPictureSpec(flow_, "w120", "hq"), item->thumbnailSpec);

  // A new page template replaces what was learned from the old one. A page that reads no figure
  // reports 65535, not 0.
  setPage("{{: title}}");
  EXPECT_EQ(flow_->figuresUsed, 65535u);
  EXPECT_FALSE(flow_->pageTemplateShowsAds);
}

TEST_F(NewsFlowValuesTest, PicturesShowTheCachedThumbnailOrThePlaceholder) {
  add({kArticle});
  NewsFlowItem* item = NewsFlow_findItem(flow_, "a1");
  // Makes "w120" the article's thumbnail, so the calls below are answered from the thumbnail's
  // state. A null parameter means none.
  item->thumbnailSpec = NewsFlow_registerPictureSpec(flow_, "w120", nullptr);
  // Asks with "mq", which is the engine's own quality word here, and still matches the thumbnail
  // that was registered without a parameter.
  const char* url = R"({{: picture("w120", "mq", 120, x).url}})";
  EXPECT_EQ(expand(url).rfind("data:image/png;base64,", 0), 0u);  // nothing cached: a blank of its size
  // Holding pictures back gives the same blank as a thumbnail that has not arrived.
  EXPECT_EQ(expand(url, "a1", false).rfind("data:image/png;base64,", 0), 0u);
  // The flags are set by hand to walk through the thumbnail's states. Each is cleared again before
  // the next one, so that one state is tested at a time.
  item->thumbnailFailed = true;
  EXPECT_EQ(expand(url), flow_->placeholderImageURL);
  EXPECT_EQ(expand(R"({{: picture("w120", x, 120, x).path}})"), flow_->placeholderImagePath);
  item->thumbnailFailed = false;
  // Failed for now and tried again: shown as the missing picture it is meanwhile.
  item->thumbnailRetrying = true;
  EXPECT_EQ(expand(url), flow_->placeholderImageURL);
  EXPECT_EQ(expand(R"({{: picture("w120", x, 120, x).path}})"), flow_->placeholderImagePath);
  item->thumbnailRetrying = false;
  // The file and the flag are separate: the engine trusts the flag and finds out about the file
  // when it asks the host for its URL.
  ASSERT_TRUE(host_.putEntry("thumb_w120_a1", "picture"));
  item->thumbnailCached = true;
  EXPECT_EQ(expand(url), "file://" + host_.cacheFolder() + "/thumb_w120_a1");
  EXPECT_EQ(expand(R"({{: picture("w120", x, 120, x).available}})"), "true");
  // Although the thumbnail is cached, it does not count as available while pictures are held back.
  EXPECT_EQ(expand(R"({{: picture("w120", x, 120, x).available}})", "a1", false), "false");
  // Another spec is an asset URL.
  EXPECT_EQ(expand(R"({{: picture("w240", x, 240, x).url}})"), "http://assets.test/assets/w240/a1.webp");
  // The file went: the thumbnail is dropped and a blank stands in.
  std::remove((host_.cacheFolder() + "/thumb_w120_a1").c_str());
  EXPECT_EQ(expand(url).rfind("data:image/png;base64,", 0), 0u);
  // The expansion itself cleared the flag when the host had no file for it.
  EXPECT_FALSE(item->thumbnailCached);
}

TEST_F(NewsFlowValuesTest, AServerIdStaysInsideOneNameOrPathSegment) {
  // The id holds slashes, dots and a question mark, which would change the folder or start a query
  // if they went into a name or URL unescaped.
  add({R"({"id": "../x/y?z", "image": {"url": "p.jpg", "width": 40, "height": 30}})"});
  NewsFlowItem* item = NewsFlow_findItem(flow_, "../x/y?z");
  ASSERT_NE(item, nullptr);
  // A slash becomes %2F and a question mark %3F. The dots stay, since without a slash they are
  // part of one name.
  const std::string id = "..%2Fx%2Fy%3Fz";
  EXPECT_EQ(expand(R"({{: picture("w120", x, 120, x).url}})", item->id), "http://assets.test/assets/w120/" + id + ".webp");
  // The second argument false selects the thumbnail, whose name is left in the engine's thumbnail
  // builder.
  ASSERT_TRUE(NewsFlow_buildPictureName(flow_, false, "w120", "mq", item->id));
  EXPECT_EQ(std::string(flow_->thumbnailNameBuilder.text), "thumb_w120_mq_" + id);
  ASSERT_TRUE(NewsFlow_buildFigureName(flow_, item->id, 1));
  EXPECT_EQ(std::string(flow_->figureNameBuilder.text), "full_" + id + "_1_image");
  const char* token = NewsFlow_fullContentToken(flow_, item);
  // Stops a null token from reaching the length check and the URL below.
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(std::strlen(token), 40u);
  ASSERT_TRUE(NewsFlow_buildFullArticleURL(flow_, item->id, token));
  EXPECT_EQ(std::string(flow_->requestBuilder.text),
            "https://api.test/api/1.0/suggestions/article/" + id + "?kind=full&token=" + token);
}

TEST_F(NewsFlowValuesTest, CategoryIconsAreTheCachedFileOrTheIconsOwnURL) {
  const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg==";
  // The first icon has an address of its own and can be cached; the second is a data URL and has
  // no file.
  const std::string list = R"({"version": "18/1", "categories": [
      {"code": "tech", "name": "Tech", "icons": [{"url": "i/tech.png", "width": 48, "height": 40}]},
      {"code": "local", "name": "Local", "icons": [{"url": ")" + png + R"(", "width": 24, "height": 24}]}]})";
  ASSERT_TRUE(NewsFlow_loadCategories(flow_, list.data(), list.size()));
  // One article in each situation: a category with a fetchable icon, one with a data URL, and a
  // category the list does not have.
  add({kArticle, R"({"id": "near", "category": "local"})", R"({"id": "lost", "category": "gone", "categoryicon": "c"})"});
  // Reads the icon both ways: the article member gives the URL at once, and the function gives an
  // object with url, path and size.
  const char* members = "{{: categoryicon}}|{{: categoryicon(1, 2, 3, 4).url}}|[{{: categoryicon(1, 2, 3, 4).path}}]|"
                        "{{: categoryicon(1, 2, 3, 4).width}}x{{: categoryicon(1, 2, 3, 4).height}}";
  // Not in the cache: the icon's own URL, no path.
  EXPECT_EQ(expand(members), "i/tech.png|i/tech.png|[]|48x40");
  // A data URL answers for both url and path without being cached.
  EXPECT_EQ(expand(members, "near"), png + "|" + png + "|[" + png + "]|24x24");
  // The member falls back to the article's own "c", while the function's object is undefined,
  // which leaves just the "x" between the missing sizes.
  EXPECT_EQ(expand(members, "lost"), "c||[]|x");  // no such category: the article's own value
  // In the cache: its file.
  NewsFlowCategory* tech = NewsFlow_findCategory(flow_, "tech");
  // The name is allocated by the engine and released with free further down. The path built from
  // it is a copy and stays usable.
  char* name = NewsFlow_categoryIconName(flow_, "i/tech.png");
  ASSERT_TRUE(host_.putEntry(name, "icon"));
  // Set by hand, as the engine would otherwise keep answering with the icon's own URL.
  tech->chosenPresent = true;
  const std::string path = host_.cacheFolder() + "/" + name;
  EXPECT_EQ(expand(members), "file://" + path + "|file://" + path + "|[" + path + "]|48x40");
  // The file went: a blank of its size, and the icon is fetched again.
  std::remove(path.c_str());
  std::free(name);
  // Reads the icon once. The first read clears the flag, so a second read in the same page would
  // already give the icon's own URL instead of the blank.
  EXPECT_EQ(expand("{{: categoryicon}}").rfind("data:image/png;base64,", 0), 0u);
  EXPECT_FALSE(tech->chosenPresent);
  EXPECT_FALSE(flow_->iconsReady);
}

TEST_F(NewsFlowValuesTest, ClickDataDecodesIntoSevenFields) {
  // The second article has neither feed nor category, so its fields must show as absent without
  // moving the URL from the seventh place.
  add({kArticle, R"({"id": "nofeed", "url": "u"})"});
  struct Case {
    const char* id;
    // The decoded fields joined with bars; a dash is an absent field. Country and language are
    // absent in both rows.
    const char* fields;
  } cases[] = {
      {"a1", "7|Daily & Co|3|tech|-|-|https://www.example.com/news/a1/"},
      {"nofeed", "-|-|-|-|-|-|u"},
  };
  for (const Case& c : cases) {
    char* data = NewsFlow_clickData(flow_, NewsFlow_findItem(flow_, c.id));
    ASSERT_NE(data, nullptr);
    // Decoded as a reader of the click data does: Base64, then length-prefixed fields.
    std::string command =
        "python3 -c 'import base64,struct,sys\n"
        "b=base64.b64decode(sys.argv[1],validate=True);f=[];i=0\n"
        "while i<len(b):\n"
        " (n,)=struct.unpack_from(\"<i\",b,i);i+=4\n"
        " f.append(\"-\" if n<0 else b[i:i+n].decode());i+=max(n,0)\n"
        "print(\"|\".join(f),end=\"\")' " +
        std::string(data);
    // The command already holds a copy of the text. Base64 contains no spaces or quotes, so it
    // forms one word on the command line.
    std::free(data);
    // Runs python3 through the shell, so the machine running the test must have it.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // A non-zero status means that Python was not found, or that it refused the Base64 or the
    // field lengths.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(output, c.fields);
  }
  // The root "url" goes through the host's link builder, so it starts with the host's scheme and
  // the article id, not with the article's address.
  EXPECT_EQ(expand("{{: url}}").rfind("nuvex:/click/a1/", 0), 0u);
}

TEST_F(NewsFlowValuesTest, SkinTableSizesAndChanges) {
  struct Case {
    // Names and values in turn with a closing null, passed on as a plain array.
    std::vector<const char*> pairs;
    // The expected counts are powers of two above the number of pairs: 2 for one pair, 4 for two,
    // 8 for five, and 0 for an empty table.
    uint32_t slots;
  } cases[] = {
      {{"a", "1", nullptr}, 2},
      {{"a", "1", "b", "2", nullptr}, 4},
      {{"a", "1", "b", "2", "c", "3", "d", "4", "e", "5", nullptr}, 8},
      {{"a", "1", "a", "2", "b", "3", nullptr}, 4},
      {{nullptr}, 0},
  };
  // The rows share one engine, so each call must replace the table left by the row before.
  for (const Case& c : cases) {
    NewsFlow_setSkinVariables(flow_, c.pairs.data());
    EXPECT_EQ(NewsFlow_skinVariableSlots(flow_), c.slots) << c.pairs.size();
  }
  const char* pairs[] = {"a", "1", "a", "2", "b", "3", nullptr};
  NewsFlow_setSkinVariables(flow_, pairs);
  // A name given twice keeps its last value.
  EXPECT_STREQ(NewsFlow_skinVariable(flow_, "a"), "2");
  EXPECT_STREQ(NewsFlow_skinVariable(flow_, "b"), "3");
  EXPECT_EQ(NewsFlow_skinVariable(flow_, "c"), nullptr);
  // A null list empties the table, just as a list holding only the closing null does.
  NewsFlow_setSkinVariables(flow_, nullptr);
  EXPECT_EQ(NewsFlow_skinVariable(flow_, "a"), nullptr);
}

}  // namespace
