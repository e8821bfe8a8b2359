// The search engines against a program playing the search source: the mirror of its list
// and default, the notifications, the requests it gets and the URLs of searches.
#include "titlebar/addressfield/search_engine.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/user_defaults.h"
#include "toolkit/categories/image_zarvo.h"
#include "services/shell/notification.h"
#include "services/shell/utility.h"
#include "services/url/url_zarvo.h"
#include "titlebar/addressfield/testing/search_program.h"

namespace {

using search_test::Engine;
using search_test::gDefault;
using search_test::gEchoes;
using search_test::gEngines;
using search_test::Search;
using testing::ElementsAre;

// The notifications of the search engines, one line each: the name's tail and the
// engine's name ("-" for none).
class Recorder {
 public:
  Recorder() {
    for (const char* name : {ZARVO_kNotificationSearchEngineAdded, ZARVO_kNotificationSearchEngineRemoved,
                             ZARVO_kNotificationSearchEngineMoved, ZARVO_kNotificationSearchEngineChanged,
                             ZARVO_kNotificationDefaultSearchEngineChanged})
      Notification::addObserver(
          this,
          [this](const sdk::Notification& n) {
            std::shared_ptr<SearchEngine> engine = n.object().object<SearchEngine>();
            lines.push_back(n.name().substr(std::string("ZARVO_kNotification").size()) + " " +
                            (engine ? engine->name() : "-"));
          },
          name);
  }
  ~Recorder() { Notification::removeObserver(this); }
  std::vector<std::string> lines;
};

class SearchEngineTest : public search_test::SearchProgramTest {
 protected:
  void SetUp() override {
    SearchProgramTest::SetUp();
    SearchEngineProvider::resetForTesting();
    gEngines = {{1, {"One", "http://one.test/?q=%s", "", true, false}},
                {2, {"Two", "http://two.test/?q=%s", "", false, true}},
                {3, {"Three", "https://three.test/?q=%s", "", true, false}}};
  }
  void TearDown() override {
    SearchEngineProvider::resetForTesting();
    SearchProgramTest::TearDown();
  }

  // A provider whose program reported engines 1, 2, 3 in that order, default `def`.
  std::shared_ptr<SearchEngineProvider> Loaded(int32_t def) {
    gDefault = def;
    std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
    Run(search_test::kLoaded, {3});
    Run(search_test::kAdded, {1, -1});
    Run(search_test::kAdded, {2, 1});
    Run(search_test::kAdded, {3, 2});
    Run(search_test::kChangedDefault, {-1, def});
    gEchoes.clear();
    return provider;
  }
  static std::vector<std::string> Names(const std::vector<std::shared_ptr<SearchEngine>>& engines) {
    std::vector<std::string> names;
    for (const auto& e : engines) names.push_back(e->name());
    return names;
  }
};

TEST_F(SearchEngineTest, TheProviderMirrorsTheProgramsListInItsOrder) {
  Recorder recorder;
  gDefault = 1;
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
  EXPECT_THAT(gEchoes, ElementsAre("80: object"));
  // Before any list: nothing, and the program's default is not in it.
  EXPECT_EQ(provider->defaultEngine(), nullptr);
  Run(search_test::kAdded, {1, -1});
  EXPECT_TRUE(provider->engines().empty());
  EXPECT_TRUE(provider->visibleEngines().empty());

  Run(search_test::kLoaded, {3});
  Run(search_test::kAdded, {1, -1});
  Run(search_test::kAdded, {3, 1});
  Run(search_test::kAdded, {2, 1});  // after One: between One and Three
  EXPECT_EQ(Names(provider->engines()), (std::vector<std::string>{"One", "Two", "Three"}));
  // The hidden engine is left out; the cache follows every change.
  EXPECT_EQ(Names(provider->visibleEngines()), (std::vector<std::string>{"One", "Three"}));
  gEngines[2].hidden = false;
  Run(search_test::kChanged, {2});
  EXPECT_EQ(Names(provider->visibleEngines()), (std::vector<std::string>{"One", "Two", "Three"}));
  gEngines[4] = {"Four", "https://four.test/%s", ""};
  Run(search_test::kAdded, {4, 99});  // after an unknown id: first
  EXPECT_EQ(provider->engines().front()->engineID(), 4);
  EXPECT_EQ(provider->visibleEngines().size(), 4u);

  // The engine as the program describes it.
  std::shared_ptr<SearchEngine> two = provider->engineFromId(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->urlTemplate(), "http://two.test/?q=%s");
  EXPECT_TRUE(two->isReadOnly());
  EXPECT_FALSE(provider->engineFromId(1)->isReadOnly());
  EXPECT_EQ(provider->engineIndexFromId(7), -1);

  EXPECT_THAT(recorder.lines,
              ElementsAre("DefaultSearchEngineChanged -", "SearchEngineAdded One", "SearchEngineAdded Three",
                          "SearchEngineAdded Two", "SearchEngineChanged -", "SearchEngineAdded Four"));
}

TEST_F(SearchEngineTest, ASecondProviderIsRefused) {
  SearchEngineProvider::instance();
  try {
    SearchEngineProvider::init();
    FAIL() << "a second provider was made";
  } catch (const SearchEngineProviderException& e) {
    EXPECT_STREQ(e.what(), "SearchEngineProvider already created");
  }
}

TEST_F(SearchEngineTest, RemovingTheDefaultTakesTheProgramsDefault) {
  std::shared_ptr<SearchEngineProvider> provider = Loaded(1);
  ASSERT_EQ(provider->defaultEngine(), provider->engineFromId(1));
  Recorder recorder;
  gDefault = 3;
  Run(search_test::kRemoved, {1, 0, 0});
  EXPECT_EQ(provider->defaultEngine(), provider->engineFromId(3));
  EXPECT_THAT(recorder.lines, ElementsAre("DefaultSearchEngineChanged Three", "SearchEngineRemoved One"));
  EXPECT_EQ(Names(provider->visibleEngines()), (std::vector<std::string>{"Three"}));

  // Another engine, or one not in the list: the default stays.
  recorder.lines.clear();
  Run(search_test::kRemoved, {2, 0, 0});
  Run(search_test::kRemoved, {9, 0, 0});
  EXPECT_EQ(provider->defaultEngine(), provider->engineFromId(3));
  EXPECT_THAT(recorder.lines, ElementsAre("SearchEngineRemoved Two"));
}

TEST_F(SearchEngineTest, AChangedDefaultWithAStaleOldIdChangesNothing) {
  std::shared_ptr<SearchEngineProvider> provider = Loaded(1);
  Recorder recorder;
  Run(search_test::kChangedDefault, {2, 3});  // the default is not 2
  EXPECT_EQ(provider->defaultEngine()->engineID(), 1);
  Run(search_test::kChangedDefault, {1, 3});
  EXPECT_EQ(provider->defaultEngine()->engineID(), 3);
  // The user's choice holds until the program names another.
  provider->setDefaultEngine(provider->engineFromId(2));
  EXPECT_EQ(provider->defaultEngine()->engineID(), 2);
  EXPECT_TRUE(gEchoes.empty());
  // Without a default, any report sets it.
  provider->setDefaultEngine(nullptr);
  Run(search_test::kChangedDefault, {7, 1});
  EXPECT_EQ(provider->defaultEngine()->engineID(), 1);
  EXPECT_THAT(recorder.lines, ElementsAre("DefaultSearchEngineChanged Three", "DefaultSearchEngineChanged Two",
                                          "DefaultSearchEngineChanged -", "DefaultSearchEngineChanged One"));
}

TEST_F(SearchEngineTest, MovesFollowTheProgramsReport) {
  std::shared_ptr<SearchEngineProvider> provider = Loaded(1);
  struct Case {
    int32_t id, second, third;
    std::vector<std::string> order;
  } cases[] = {
      {1, 0, 3, {"Two", "Three", "One"}},   // to the place of Three
      {1, 5, 5, {"Two", "Three", "One"}},   // equal ids: nothing
      {9, 0, 1, {"Two", "Three", "One"}},   // not in the list: nothing
      {1, 0, 2, {"One", "Two", "Three"}},   // to Two's place
      {2, 0, 42, {"One", "Three", "Two"}},  // an unknown place: the last
  };
  for (const Case& c : cases) {
    Run(search_test::kMoved, {c.id, c.second, c.third});
    EXPECT_EQ(Names(provider->engines()), c.order) << c.id << " " << c.third;
    EXPECT_EQ(Names(provider->visibleEngines()).size(), 2u);
  }
}

TEST_F(SearchEngineTest, RequestsReachTheProgram) {
  std::shared_ptr<SearchEngineProvider> provider = Loaded(1);
  provider->removeEngine(*provider->engineFromId(2));
  provider->moveEngine(*provider->engineFromId(3), nullptr);
  provider->moveEngine(*provider->engineFromId(3), provider->engineFromId(1).get());
  // Removing and moving change nothing here until the program reports it.
  EXPECT_EQ(provider->engines().size(), 3u);
  provider->addEngineWithName("Mine", "https://mine.test/find?q=%25s&x=%25s", "q=%s");
  provider->addEngineWithName("Plain", "HTTP://plain.test/?q=%s", "");
  // Templates that would not open a web search are refused quietly.
  for (const char* bad : {"javascript:alert(%s)", "file:///etc/passwd?%s", "zarvo:startpage?%s", "ftp://f.test/%s", "",
                          " https://space.test/%s"})
    provider->addEngineWithName("Bad", bad, "");
  EXPECT_THAT(gEchoes, ElementsAre("98: 2", "99: 3 -1", "99: 3 1",
                                   "95: \"https://mine.test/find?q=%s&x=%s\" \"q=%s\" null \"Mine\" null",
                                   "95: \"HTTP://plain.test/?q=%s\" \"\" null \"Plain\" null"));
}

TEST_F(SearchEngineTest, TheURLOfASearchIsTheProgramsAnswerToIt) {
  std::shared_ptr<SearchEngineProvider> provider = Loaded(1);
  search_test::gSearch = [](int32_t engine, const std::string& query) -> Search {
    if (query == "none") return {};
    if (engine == 3) return {2, "https://three.test/search", "q=" + query};
    return {1, "http://one.test/?q=" + query, ""};
  };
  std::shared_ptr<SearchEngine> one = provider->engineFromId(1), three = provider->engineFromId(3);

  sdk::URL get = one->urlForQuery("cats", false);
  EXPECT_EQ(get.absoluteString(), "http://one.test/?q=cats");
  EXPECT_EQ(zarvo::postData(get), std::nullopt);
  EXPECT_EQ(provider->url().absoluteString(), "http://one.test/?q=cats");

  sdk::URL post = three->urlForQuery("dogs", true);
  EXPECT_EQ(post.absoluteString(), "https://three.test/search");
  EXPECT_EQ(zarvo::postData(post), std::optional<std::string>("q=dogs"));

  // No answer: no URL, never the earlier (private) search.
  EXPECT_TRUE(one->urlForQuery("none", false).isNull());
  EXPECT_TRUE(provider->url().isNull());
  // The program got the engine, no text, the query, the kind of request and YES outside
  // private browsing.
  EXPECT_THAT(gEchoes, ElementsAre("85: 1 10 1 null \"cats\"", "85: 3 10 0 null \"dogs\"", "85: 1 10 1 null \"none\""));
}

TEST_F(SearchEngineTest, TheIconOrTheSkinsDefaults) {
  gEngines[1].icon = "missing/icon.png";
  std::shared_ptr<SearchEngine> engine = SearchEngine::initWithId(1);
  ASSERT_NE(engine->barImage(), nullptr);
  EXPECT_EQ(engine->barImage(), sdk::Image::imageNamed(SearchEngine::kDefaultBarImage));
  EXPECT_EQ(engine->listImage(), sdk::Image::imageNamed(SearchEngine::kDefaultListImage));
  EXPECT_EQ(engine->engineID(), 1);
  EXPECT_EQ(engine->name(), "One");

  // An icon under the application base folder, at the idiom's two sizes.
  std::filesystem::create_directories(Utility::appBasePath() + "/icons");
  ASSERT_TRUE(ImageZarvo::saveToFile(*sdk::Image::imageNamed("skin/omnibar/results/web"),
                                     Utility::appBasePath() + "/icons/e.png"));
  gEngines[1].icon = "icons/e.png";
  engine = SearchEngine::initWithId(1);
  ASSERT_NE(engine->barImage(), nullptr);
  ASSERT_NE(engine->listImage(), nullptr);
  EXPECT_NE(engine->barImage(), sdk::Image::imageNamed(SearchEngine::kDefaultBarImage));
  EXPECT_EQ(engine->barImage()->size(), SearchEngine::barImageSize());
  EXPECT_EQ(engine->listImage()->size(), SearchEngine::listImageSize());
}

TEST_F(SearchEngineTest, ThePredefinedEngineComesFromTheDeploymentSettings) {
  SearchEngineProvider::instance();
  gEchoes.clear();
  // Without its settings there is none to add.
  Run(search_test::kPopulate);
  EXPECT_TRUE(gEchoes.empty());

  sdk::UserDefaults::standard()->registerDefaults({{kSearchEnginePredefinedName, sdk::Value("Finder")},
                                                   {kSearchEnginePredefinedSearchHost, sdk::Value("m.find.test")},
                                                   {kSearchEnginePredefinedSuggestionHost, sdk::Value("s.find.test")}});
  Run(search_test::kPopulate);
  EXPECT_THAT(
      gEchoes,
      ElementsAre("96: 1 1 null \"https://m.find.test/m?q=%s&amp;client=ms-zarvo-mobile&amp;channel=new\" "
                  "\"https://s.find.test/complete/search?client=zarvo-mobile&amp;hl=#{locale}&amp;q=#{query}|3\" "
                  "\"Finder\" null"));
}

}  // namespace
