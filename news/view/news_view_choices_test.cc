// The user's choices of category and edition, applied to the lists the loopback news
// service sends: the stored codes, the defaults, the country rows and a pick of each.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/news_article_data_source.h"
#include "news/article/testing/recording_article_list_delegate.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/testing/news_test_service.h"
#include "news/view/news_settings.h"
#include "news/view/news_view.h"
#include "news/view/testing/recording_news_view_host.h"
#include "news/view/testing/scripted_news_feed_engine.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/table_view_cell.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"

namespace {

// Runs the main run loop between checks, because the view's results come back on the main queue;
// merely sleeping would leave them undelivered.
bool WaitFor(const std::function<bool()>& condition) {
  return sdk_test::WaitUntil(condition, 20, [] { sdk::RunLoop::current().runUntilIdle(); });
}

// Builds a list of texts in the form in which the hidden codes are stored.
sdk::Value Texts(const std::vector<std::string>& texts) {
  sdk::Value list = sdk::Value::emptyArray();
  for (const std::string& text : texts) list.append(sdk::Value(text));
  return list;
}

// Gives each test a loopback news service, an empty set of user defaults and a fixed "en_US"
// locale, from which the catalogue's edition "United States" follows when nothing is stored. A
// test stores what it needs first and then calls start(), since the stored codes are read when the
// lists arrive.
class NewsChoicesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    const std::string home = sdk::AppHome::setupTemporary();
    ASSERT_FALSE(home.empty());
    // A bundle with a single string, IDS_INTERNAL_LOCALE, which countriesAndLanguagesUpdated
    // passes to the engine's choice of edition.
    const std::string bundle = home + "/tmp/Zarvo.app";
    std::filesystem::create_directories(bundle + "/en.lproj");
    sdk::Value table = sdk::Value::emptyDictionary();
    table.set("IDS_INTERNAL_LOCALE", "en");
    ASSERT_TRUE(
        sdk::PropertyList::writeFile(bundle + "/en.lproj/Localizable.strings", table, sdk::PropertyList::Format::kXml));
    // The first setup made the temporary home; this one names the bundle inside it, once its
    // strings file has been written.
    ASSERT_TRUE(sdk::AppHome::setup(home, bundle));
    // Has to come before the two service addresses are stored, as a reset after them could drop
    // them.
    sdk::UserDefaults::resetStandard();
    const NewsFlowServiceConfig config = service_.config();
    // The view's requests go to the loopback service through these two keys, so they are stored
    // before a view is made.
    defaults()->setString(Host(config.apiBase), kNewsAPIHostKey);
    defaults()->setString(Host(config.assetBase), kNewsAssetHostKey);
    sdk::Locale::setPreferredLanguages({"en"});
    sdk::Locale::setCurrentLocaleIdentifier("en_US");
    // Comes after the bundle and the locale are set, so that texts kept from an earlier setup are
    // not used with the new ones.
    NvxLocalization_reset();
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    ASSERT_TRUE(service_.catalogue(1));
  }
  void TearDown() override {
    // The view goes first, while the settings it was made under still stand; the run loop then
    // works off what is left on the main queue before the global state is reset.
    view_.reset();
    sdk::ReachabilityMonitor::setAccessType(0);
    sdk::RunLoop::current().runUntilIdle();
    NvxLocalization_reset();
    sdk::Locale::reset();
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::useSystemState();
  }
  // "right.test:1234" of "https://right.test:1234/api/1.0/".
  static std::string Host(const std::string& base) {
    // The 3 skips "://"; the host and port then run up to the next "/", which every base given
    // here must have.
    const size_t start = base.find("://") + 3;
    return base.substr(start, base.find('/', start) - start);
  }
  static std::shared_ptr<sdk::UserDefaults> defaults() { return sdk::UserDefaults::standard(); }

  // A view over the service, once both lists have arrived and been applied.
  void start() {
    // The new view is made before the assignment lets go of the old one, so two exist for a moment
    // unless the test resets view_ first. A test that keeps its own pointer to the old view keeps
    // it alive.
    view_ = NewsView::make();
    view_->setHost(host_);
    // The two lists arrive separately, so both are waited for. A failure here returns from start()
    // alone, not from the test that called it.
    ASSERT_TRUE(WaitFor([&] { return view_->countries() && view_->currentCategoryCode(); }));
  }
  std::vector<std::string> rowNames() const {
    std::vector<std::string> names;
    // Needs the country list to have arrived, which start() ensures; without it there is no value
    // to dereference.
    for (const NewsView::CountryRow& row : *view_->countries()) names.push_back(row.name);
    return names;
  }
  // Reads the engine's flags, not the stored codes, so a test can tell a choice that took effect
  // from one that was merely saved.
  std::vector<std::string> hidden() const {
    std::vector<std::string> codes;
    for (const NewsView::Category& category : view_->categories())
      if (category.ignored) codes.push_back(category.code);
    return codes;
  }
  // Needs at least one row: with an empty list the index is 0 and there is no row 0.
  std::string currentRowName() const { return (*view_->countries())[view_->currentCountryIndex()].name; }

  // Declared before view_ and so destroyed after it: the service is still there while the view
  // ends its engine.
  news_test::NewsTestService service_;
  // The view holds its host weakly; this pointer is what keeps it alive.
  std::shared_ptr<news_view_test::RecordingNewsViewHost> host_ =
      std::make_shared<news_view_test::RecordingNewsViewHost>();
  std::shared_ptr<NewsView> view_;
};

TEST_F(NewsChoicesTest, FirstStartShowsTopStoriesOfTheDefaultEdition) {
  int categoryLists = 0;
  // Added before start(), because the notification is posted while start() waits. It is removed
  // again before categoryLists goes out of scope, since the block refers to that local.
  sdk::NotificationCenter::defaultCenter().addObserver(this, ZARVO_kNotificationNuvexCategoriesUpdated, nullptr,
                                                       [&](const sdk::Notification&) { categoryLists++; });
  start();
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(view_->currentCategoryCode(), "top");
  EXPECT_STREQ(view_->originCategory(), "top");
  // At least one, not exactly one: the engine may report its categories more than once.
  EXPECT_GE(categoryLists, 1);
  // One language per country: the country's name alone, by name.
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Brasil", "Deutschland", "Portugal", "United States"}));
  // Nothing is stored, so the edition follows from the "en_US" locale of the setup; in the sorted
  // rows it is the last, row 3.
  EXPECT_EQ(currentRowName(), "United States");
  ASSERT_FALSE(host_->editionChoices.empty());
  EXPECT_TRUE(host_->editionChoices.back());
  // Nothing is stored until the user picks.
  EXPECT_TRUE(defaults()->objectForKey(kNuvexCategoryKey).isNull());
  EXPECT_TRUE(defaults()->objectForKey(kNuvexCountryKey).isNull());
  EXPECT_TRUE(hidden().empty());
}

TEST_F(NewsChoicesTest, TheArticlesTheFeedLaysOutReachTheArticleList) {
  std::vector<std::string> first, second;
  // Twelve articles for each of the two groups, "a0" to "a11" and "b0" to "b11"; the wait below
  // asks for twelve laid out.
  for (int i = 0; i < 12; i++) {
    first.push_back("a" + std::to_string(i));
    second.push_back("b" + std::to_string(i));
  }
  // Tiles with the article's picture: the grid places an article once its picture came.
  ASSERT_TRUE(service_.templates(
      {{"article-box-simple",
        "w = width()\ni = image('{{: picture(\"w120\", x, 120, 90).path}}', 0, 0, 160, 120, 90)\nsize(w, i + 20)\n"},
       {"article-preview", "<h1>{{: title}}</h1>"}}));
  ASSERT_TRUE(service_.articles(int64_t(std::time(nullptr)), {{0, first}, {1, second}}));
  sdk_test::TestScene scene({}, nullptr, sdk_test::SceneTime::Real);
  // The feed counts as seen when the foreground tab shows the start page with its news page
  // active. Both are set before start(), because setHost reads the visibility.
  host_->foregroundURL = "zarvo:startpage";
  host_->activePage = kNewsStartPageIndex;
  start();
  auto list = std::make_shared<RecordingArticleListDelegate>(view_->articlesDataSource().get());
  // The delegate is in place before the view gets a frame and a window, so that its first recorded
  // call is the first addition to the list.
  view_->articlesDataSource()->setDelegate(list);
  view_->setFrame(scene.window()->bounds());
  scene.window()->addSubview(view_);
  // The articles the engine has laid out, as the article view reaches them by index.
  auto laidOut = [&] {
    uint32_t count = 0;
    // Each article comes with a reference that has to be released; the first index without an
    // article ends the count.
    while (NewsFlowArticle* article = NewsFlow_getArticleAtIndex(view_->newsflow(), count)) {
      NewsFlowArticle_release(article);
      count++;
    }
    return count;
  };
  // The engine places articles as the feed needs them: at least the first page's.
  ASSERT_TRUE(WaitFor([&] {
    // The engine places articles as it hears of the visible area, so every round of the wait tells
    // it again. The list's count must match as well, because it is filled by a separate event.
    view_->updateVisibleArea();
    return laidOut() >= 12 && view_->articlesDataSource()->count() == laidOut();
  })) << laidOut()
      << " laid out, " << view_->articlesDataSource()->count() << " listed";
  // Every article is in the list at its layout index; the list only grew, and its
  // updates (full texts that arrived) name positions it has.
  for (size_t i = 0; i < view_->articlesDataSource()->count(); i++)
    EXPECT_EQ(view_->articlesDataSource()->objectAtIndex(i)->index(), int32_t(i));
  ASSERT_FALSE(list->calls.empty());
  // rfind with position 0 is a test for a prefix: the first call must add a range that starts at
  // index 0.
  EXPECT_EQ(list->calls[0].rfind("add 0-", 0), 0u) << list->calls[0];
  for (const std::string& call : list->calls) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(call.rfind("add ", 0) == 0 || call.rfind("update ", 0) == 0);
    if (call.rfind("update ", 0) == 0) {
      // "update " has 7 characters, so the position starts there; it must be one that the layout
      // has.
      EXPECT_LT(std::stoul(call.substr(7)), laidOut());
    }
  }
  // Taken out of the window before the scene, a local of this test, is destroyed.
  view_->removeFromSuperview();
}

TEST_F(NewsChoicesTest, StoredCategoriesTheListLacksAreSkippedAndKept) {
  defaults()->setString("sports", kNuvexCategoryKey);
  // The list has "tech" but neither "gone" nor "sports". So "tech" is hidden, the current category
  // falls back to "top", and applying the choices leaves both stored values as they were.
  defaults()->setObject(Texts({"gone", "tech"}), kNuvexIgnoredKey);
  start();
  EXPECT_EQ(view_->currentCategoryCode(), "top");
  EXPECT_EQ(hidden(), std::vector<std::string>{"tech"});
  EXPECT_EQ(defaults()->stringForKey(kNuvexCategoryKey), "sports");
  EXPECT_EQ(defaults()->objectForKey(kNuvexIgnoredKey), Texts({"gone", "tech"}));
}

TEST_F(NewsChoicesTest, StoredChoicesOfTheWrongTypeAreIgnored) {
  // The country value is stored under the language key too, so "de" stands for the pair "de" and
  // "de".
  struct Case {
    const char* name;
    sdk::Value category;
    sdk::Value ignored;
    sdk::Value country;
  };
  sdk::Value mixed = Texts({"tech"});
  // The number voids the whole list, so "tech" in front of it must not be hidden either.
  mixed.append(sdk::Value(int64_t(5)));
  const Case cases[] = {
      {"texts as intended", sdk::Value(std::string("tech")), Texts({"local"}), sdk::Value(std::string("de"))},
      {"numbers", sdk::Value(int64_t(1)), sdk::Value(int64_t(1)), sdk::Value(int64_t(1))},
      {"a text for the list, a list for a code", Texts({"tech"}), sdk::Value(std::string("local")), Texts({"de"})},
      {"a list with a number in it", sdk::Value(), mixed, sdk::Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand to give each case fresh defaults. The calls stay paired: the framework's own
    // SetUp ran before the loop, and its TearDown ends the last case.
    TearDown();
    SetUp();
    defaults()->setObject(c.category, kNuvexCategoryKey);
    defaults()->setObject(c.ignored, kNuvexIgnoredKey);
    defaults()->setObject(c.country, kNuvexCountryKey);
    defaults()->setObject(c.country, kNuvexLanguageKey);
    start();
    // True for the first case alone: the others have a number, a list and a null as category, and
    // must end up like a first start.
    const bool intended = c.category.isString();
    EXPECT_EQ(view_->currentCategoryCode(), intended ? "tech" : "top");
    EXPECT_EQ(hidden(), intended ? std::vector<std::string>{"local"} : std::vector<std::string>{});
    EXPECT_EQ(currentRowName(), intended ? "Deutschland" : "United States");
  }
}

TEST_F(NewsChoicesTest, CountryRowsNameTheLanguageOnlyWhereACountryHasTwo) {
  // The body is itself JSON packed into a JSON text, hence the escaped quotes. The pairs come
  // unsorted, with "ch" in two languages and "austria" in lower case, so that counting and sorting
  // both show in the row names.
  ASSERT_TRUE(service_.script(
      news_test::NewsTestService::kAPI, "/api/1.0/country_language/list",
      {R"({"body":"{\"version\":\"18/1\",\"countries\":[)"
       R"({\"country\":{\"code\":\"zz\",\"name\":\"Zland\"},\"language\":{\"code\":\"xx\",\"name\":\"X\"}},)"
       R"({\"country\":{\"code\":\"ch\",\"name\":\"Schweiz\"},\"language\":{\"code\":\"fr\",\"name\":\"Français\"}},)"
       R"({\"country\":{\"code\":\"at\",\"name\":\"austria\"},\"language\":{\"code\":\"de\",\"name\":\"Deutsch\"}},)"
       R"({\"country\":{\"code\":\"ch\",\"name\":\"Schweiz\"},\"language\":{\"code\":\"de\",\"name\":\"Deutsch\"}}]}"})"}));
  // A stored pair the list does not have: the default choice applies.
  defaults()->setString("us", kNuvexCountryKey);
  defaults()->setString("en", kNuvexLanguageKey);
  // The region "CH" is what leads to "ch" once the stored pair is not found.
  sdk::Locale::setCurrentLocaleIdentifier("de_CH");
  start();
  // "Schweiz" appears twice and gets its languages; the other two keep the bare name. Ignoring
  // case puts "austria" first, where a plain byte comparison would put it last.
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"austria", "Schweiz - Deutsch", "Schweiz - Français", "Zland"}));
  const NewsView::CountryRow& current = (*view_->countries())[view_->currentCountryIndex()];
  EXPECT_EQ(current.country, "ch");
  // An edition chosen by default does not overwrite the stored pair, which may fit a later list.
  EXPECT_EQ(defaults()->stringForKey(kNuvexCountryKey), "us");
}

TEST_F(NewsChoicesTest, APickedRowIsStoredAndTheNextCategoryRequestCarriesIt) {
  start();
  const int64_t before = view_->currentCountryIndex();
  // Rows outside the list (rebuilt under an open list screen) change nothing.
  for (int64_t row : {int64_t(-1), int64_t(4), int64_t(100)}) {
    view_->setCurrentCountryIndex(row);
    EXPECT_EQ(view_->currentCountryIndex(), before);
    EXPECT_TRUE(defaults()->objectForKey(kNuvexCountryKey).isNull());
  }
  view_->setCurrentCountryIndex(1);  // Deutschland
  EXPECT_EQ(view_->currentCountryIndex(), 1);
  EXPECT_EQ(defaults()->stringForKey(kNuvexCountryKey), "de");
  EXPECT_EQ(defaults()->stringForKey(kNuvexLanguageKey), "de");
  // The edition reaches the service with the engine's next request for categories, which is sent
  // some time after the pick.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& request : service_.requests())
      if (request.path.find("category/list") != std::string::npos &&
          request.path.find("&country_language=de:de") != std::string::npos)
        return true;
    return false;
  }));
  // The next start takes the stored pair.
  view_.reset();
  // The locale is still "en_US", which by itself gives "United States"; "Deutschland" can come
  // only from the stored pair.
  start();
  EXPECT_EQ(currentRowName(), "Deutschland");
}

TEST_F(NewsChoicesTest, APickedCategoryIsShownFromTheTopAndStored) {
  start();
  // The feed needs a size and a layout before it has anything to scroll.
  view_->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  view_->layoutIfNeeded();
  view_->setContentOffset({0, 200});
  // Without this check the later one for 0 would also pass if the feed had never moved.
  ASSERT_EQ(view_->contentOffset().y, 200);
  view_->showCategory("tech");
  EXPECT_EQ(view_->currentCategoryCode(), "tech");
  EXPECT_STREQ(view_->originCategory(), "tech");
  EXPECT_EQ(defaults()->stringForKey(kNuvexCategoryKey), "tech");
  EXPECT_EQ(view_->contentOffset().y, 0);
  // The engine's order, top first, as the header's popup lists them.
  std::vector<std::string> codes;
  for (const NewsView::Category& category : view_->categories()) codes.push_back(category.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"top", "tech", "local"}));
}

TEST_F(NewsChoicesTest, OnlyAnIconInBothStatesIsAnnounced) {
  std::vector<std::string> announced;
  sdk::NotificationCenter::defaultCenter().addObserver(
      this, ZARVO_kNotificationNuvexCategoryIconAvailable, nullptr,
      [&](const sdk::Notification& note) { announced.push_back(note.object().string()); });
  // Made without make(), so it has no engine; categoryIconAvailable needs none, as it just posts a
  // notification.
  NewsView view;
  view.categoryIconAvailable("tech", true, false);
  view.categoryIconAvailable("local", false, true);
  view.categoryIconAvailable("top", true, true);
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  // "local" is announced for its large icon alone, and "tech", which has just the small one, is
  // not.
  EXPECT_EQ(announced, (std::vector<std::string>{"local", "top"}));
}

// --- The settings screens ---

// A category list of the engine's form: top stories first, then these codes.
std::string CategoryList(const std::vector<std::string>& codes) {
  // All categories share one icon entry, as these tests look at codes and order.
  const std::string icons = R"("icons":[{"url":"icons/i.png","width":48,"height":48}])";
  std::string list = R"({"version":"18/1","categories":[{"code":"top","name":"Top",)" + icons + "}";
  // Each entry brings its own leading comma, which works because "top" is in front; without codes
  // the list is still valid JSON. The codes go in unescaped, so they must be plain letters.
  for (const std::string& code : codes) list += R"(,{"code":")" + code + R"(","name":")" + code + R"(",)" + icons + "}";
  return list + "]}";
}

// Adds to the fixture a way to hand the engine a category list directly, without a request to the
// service, and to read which categories a grid shows.
class NewsSettingsTest : public NewsChoicesTest {
 protected:
  void install(const std::vector<std::string>& codes) {
    const std::string list = CategoryList(codes);
    // Goes to the engine of whatever view view_ points to at that moment, which matters in the
    // test with two views.
    ASSERT_TRUE(NewsFlow_loadCategories(view_->newsflow(), list.c_str(), list.size()));
  }
  std::vector<std::string> buttonCodes(const CategoryListView& grid) const {
    std::vector<std::string> codes;
    for (CategoryButton* button : grid.buttons()) codes.push_back(button->category());
    return codes;
  }
};

TEST_F(NewsSettingsTest, DoneAppliesTheGridOnlyWhenSomethingChanged) {
  start();
  // The view takes ownership below; the plain pointer is kept to read the recorded refreshes and
  // is valid while the view keeps this engine.
  auto* engine = new news_view_test::ScriptedNewsFeedEngine();
  view_->setFeedEngine(std::unique_ptr<NewsFeedEngine>(engine));
  auto settings = NewsSettingsController::make(view_);
  ASSERT_NE(settings->tableView(), nullptr);
  CategoryListView& grid = *settings->tableView()->categories();
  // "top" has no button: the grid offers just the categories that can be hidden.
  EXPECT_EQ(buttonCodes(grid), (std::vector<std::string>{"tech", "local"}));
  for (CategoryButton* button : grid.buttons()) EXPECT_TRUE(button->isSelected());

  settings->dismiss();
  // Every button matches its category, so applyShownCategories finds no change, reloads nothing
  // and stores nothing.
  EXPECT_TRUE(engine->refreshes.empty());
  EXPECT_TRUE(defaults()->objectForKey(kNuvexIgnoredKey).isNull());

  // Toggling is the buttons' alone until Done.
  for (CategoryButton* button : grid.buttons()) button->toggle();
  EXPECT_TRUE(hidden().empty());
  settings->dismiss();
  // Two categories changed, but the feed is refreshed once for both.
  EXPECT_EQ(engine->refreshes, std::vector<bool>{true});
  EXPECT_EQ(hidden(), (std::vector<std::string>{"tech", "local"}));
  EXPECT_EQ(defaults()->objectForKey(kNuvexIgnoredKey), Texts({"tech", "local"}));

  // A code the engine no longer has is skipped, and alone it changes nothing.
  EXPECT_FALSE(view_->applyShownCategories({{"gone", false}}));
  EXPECT_EQ(engine->refreshes.size(), 1u);
}

// With two news views, the screens show and change the view they were made for, even when
// another one was made after it.
TEST_F(NewsSettingsTest, TheScreensReachTheViewTheyWereMadeFor) {
  start();
  // Keeps the first view alive when the next start() puts another into view_.
  std::shared_ptr<NewsView> first = view_;
  install({"a", "b"});
  start();
  std::shared_ptr<NewsView> second = view_;
  ASSERT_NE(first, second);
  // Different codes in each view, so that a grid filled from the wrong one shows at once.
  install({"x", "y", "z"});

  auto settings = NewsSettingsController::make(first);
  CategoryListView& grid = *settings->tableView()->categories();
  EXPECT_EQ(buttonCodes(grid), (std::vector<std::string>{"a", "b"}));
  grid.buttons()[1]->toggle();
  settings->dismiss();
  // hidden() reads view_, so each view is put there in turn to be checked.
  view_ = first;
  EXPECT_EQ(hidden(), std::vector<std::string>{"b"});
  view_ = second;
  EXPECT_TRUE(hidden().empty());

  // The edition list picks for its own view too.
  NewsLanguageTableView::make(first)->tableViewDidSelectRowAtIndexPath(nullptr,
                                                                       sdk::IndexPath::indexPathForRowInSection(1, 0));
  EXPECT_EQ(first->currentCountryIndex(), 1);
  // Both views share the user defaults, but the second one's edition stays at row 3: a stored pair
  // is read when a country list arrives, not when another view stores it.
  EXPECT_EQ(second->currentCountryIndex(), 3);
  // Once the view is gone the screens show nothing and change nothing.
  first.reset();
  view_ = second;
  // An empty weak pointer gives the screens what they would find once their view has been
  // destroyed.
  auto orphan = NewsSettingsController::make(std::weak_ptr<NewsView>());
  EXPECT_TRUE(orphan->tableView()->categories()->buttons().empty());
  orphan->dismiss();
  EXPECT_TRUE(hidden().empty());
}

TEST_F(NewsSettingsTest, TheGridFitsWholeCellsPerRowCentred) {
  start();
  struct Case {
    std::vector<std::string> codes;
    double width;
    double height;
  };
  // Cells are 100 points square. 320 points hold three a row, so 7 codes need three rows, 300
  // points, and 4 need two, 200. At 99 points no cell fits, and the size is zero both ways.
  const Case cases[] = {
      {{"a", "b", "c", "d", "e", "f", "g"}, 320, 300},
      {{"a", "b", "c"}, 320, 100},
      {{"a", "b", "c", "d"}, 320, 200},
      {{}, 320, 0},
      {{"a"}, 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codes.size() << " in " << c.width);
    install(c.codes);
    // A new grid for each case, made after install() so that it starts from that case's list.
    CategoryListView grid(view_);
    const sdk::CGSize size = grid.sizeThatFits(sdk::CGSizeMake(c.width, 0));
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(size.width, c.width >= 100 ? c.width : 0);
  }
  // 7 in 320 points: three a row from x = 10, rows of 100 points; the last row starts over.
  install({"a", "b", "c", "d", "e", "f", "g"});
  CategoryListView grid(view_);
  grid.setFrame(sdk::CGRectMake(0, 0, 320, 300));
  grid.layoutIfNeeded();
  const std::vector<CategoryButton*> buttons = grid.buttons();
  ASSERT_EQ(buttons.size(), 7u);
  // Three cells take 300 of the 320 points and the 20 left are split, so a row starts at x = 10.
  // Button 4 is the second of the second row: x = 10 + 100, y = 100.
  EXPECT_EQ(buttons[0]->frame(), sdk::CGRectMake(10, 0, 100, 100));
  EXPECT_EQ(buttons[2]->frame(), sdk::CGRectMake(210, 0, 100, 100));
  EXPECT_EQ(buttons[4]->frame(), sdk::CGRectMake(110, 100, 100, 100));
  EXPECT_EQ(buttons[6]->frame(), sdk::CGRectMake(10, 200, 100, 100));
}

TEST_F(NewsSettingsTest, TheGridFollowsTheListWhileOpenAndKeepsTheStates) {
  start();
  install({"a", "b", "c"});
  CategoryListView grid(view_);
  grid.buttons()[0]->toggle();  // a hidden on the button
  // "a" moves from first to second place and must stay off, so states go by code and not by
  // position. "b" disappears, and the new "d" starts as the engine has it, shown.
  install({"c", "a", "d"});
  EXPECT_EQ(buttonCodes(grid), (std::vector<std::string>{"c", "a", "d"}));
  const std::vector<CategoryButton*> buttons = grid.buttons();
  EXPECT_TRUE(buttons[0]->isSelected());
  EXPECT_FALSE(buttons[1]->isSelected());
  EXPECT_TRUE(buttons[2]->isSelected());
  // The engine's list still has "top", which gets no button, so the grid is empty.
  install({});
  EXPECT_TRUE(grid.buttons().empty());
}

TEST_F(NewsSettingsTest, TheTableShowsTheEditionAndTheGridBelow) {
  // An empty country list leaves no edition to choose. start() cannot be used here, because it
  // also waits for a current category, which would not come.
  ASSERT_TRUE(service_.script(news_test::NewsTestService::kAPI, "/api/1.0/country_language/list",
                              {R"({"body":"{\"version\":\"18/1\",\"countries\":[]}"})"}));
  // Without an edition no category list is asked for: the test gives the engine one.
  view_ = NewsView::make();
  view_->setHost(host_);
  ASSERT_TRUE(WaitFor([&] { return view_->countries().has_value(); }));
  EXPECT_TRUE(view_->countries()->empty());
  ASSERT_FALSE(host_->editionChoices.empty());
  // The shell is told about the failed choice too, not just about a successful one.
  EXPECT_FALSE(host_->editionChoices.back());
  install({"tech", "local"});
  auto table = NewsSettingsTableView::make(view_);
  table->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  table->layoutIfNeeded();
  EXPECT_EQ(table->numberOfSectionsInTableView(table.get()), 2);
  EXPECT_EQ(table->tableViewNumberOfRowsInSection(table.get(), 0), 1);
  // The second section has a heading and no rows; its content is the grid, which is the table's
  // footer.
  EXPECT_EQ(table->tableViewNumberOfRowsInSection(table.get(), 1), 0);
  // No country rows: the country row has no text.
  auto cell = table->tableViewCellForRowAtIndexPath(table.get(), sdk::IndexPath::indexPathForRowInSection(0, 0));
  ASSERT_NE(cell->textLabel(), nullptr);
  EXPECT_EQ(cell->textLabel()->text(), "");
  // Two buttons in one row of 100 points, the table's bottom inset.
  EXPECT_EQ(table->categories()->frame().size.height, 100);
  EXPECT_EQ(table->contentInset().bottom, 100);
  EXPECT_EQ(table->tableFooterView(), table->categories());
}

TEST_F(NewsSettingsTest, TheCountryRowNamesTheEditionInUse) {
  start();
  auto table = NewsSettingsTableView::make(view_);
  auto cell = table->tableViewCellForRowAtIndexPath(table.get(), sdk::IndexPath::indexPathForRowInSection(0, 0));
  // The name is that of the row at currentCountryIndex(), and not of the first row, which is
  // "Brasil".
  EXPECT_EQ(cell->textLabel()->text(), "United States");
}

// The country section's heading lies above the country row, clear of the edition's name,
// and the Interests heading above the grid of categories.
TEST_F(NewsSettingsTest, TheCountryHeadingLiesAboveTheRowThatNamesTheEdition) {
  start();
  auto table = NewsSettingsTableView::make(view_);
  table->setFrame(sdk::CGRectMake(0, 0, 320, 568));
  // The heading and the cell are looked up as live views below, so the table has to load and lay
  // them out first.
  table->reloadData();
  table->layoutIfNeeded();
  // The heading's label in the table's coordinates.
  auto heading = [&](int64_t section) {
    sdk::View* header = table->headerViewForSection(section);
    EXPECT_NE(header, nullptr);
    if (!header || header->subviews().empty()) return sdk::CGRectZero;
    // The label's frame is in its header's coordinates; the rows can be compared with it only
    // after the conversion to the table's.
    return header->convertRectToView(header->subviews()[0]->frame(), table.get());
  };
  const sdk::CGRect country = heading(0);
  sdk::TableViewCell* row = table->cellForRowAtIndexPath(sdk::IndexPath::indexPathForRowInSection(0, 0));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->textLabel()->text(), "United States");
  const sdk::CGRect name = row->textLabel()->convertRectToView(row->textLabel()->bounds(), table.get());
  // Rules out the zero rectangle of a missing heading, which would pass the checks that it ends
  // above the row.
  EXPECT_GT(country.size.height, 0);
  EXPECT_GE(country.origin.y, table->rectForHeaderInSection(0).origin.y);
  EXPECT_LE(sdk::CGRectGetMaxY(country), row->frame().origin.y) << "the heading ends above the row";
  EXPECT_LE(sdk::CGRectGetMaxY(country), name.origin.y) << "the heading clear of the edition's name";
  const sdk::CGRect interests = heading(1);
  EXPECT_GE(interests.origin.y, sdk::CGRectGetMaxY(row->frame()));
  EXPECT_LE(sdk::CGRectGetMaxY(interests), table->categories()->frame().origin.y) << "above the grid";
}

TEST_F(NewsSettingsTest, TheCountryRowOpensTheEditionsAndAPickGoesBack) {
  start();
  auto settings = NewsSettingsController::make(view_);
  // The settings need a navigation controller around them, as the edition list is pushed onto its
  // stack and a pick pops it again.
  auto navigation = std::make_shared<sdk::NavigationController>(settings);
  settings->tableView()->tableViewDidSelectRowAtIndexPath(settings->tableView(),
                                                          sdk::IndexPath::indexPathForRowInSection(0, 0));
  // The push is animated; it is run to its end before the top controller is read.
  sdk_test::finishAllAnimations();
  auto* list = dynamic_cast<NewsLanguageController*>(navigation->topViewController());
  ASSERT_NE(list, nullptr);
  NewsLanguageTableView* table = list->tableView();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->tableViewNumberOfRowsInSection(table, 0), 4);
  for (int64_t row = 0; row < 4; row++) {
    auto cell = table->tableViewCellForRowAtIndexPath(table, sdk::IndexPath::indexPathForRowInSection(row, 0));
    // One checkmark, on row 3, "United States", the edition in use; the other rows must not have
    // one.
    EXPECT_EQ(cell->accessoryType() == sdk::TableViewCellAccessoryType::Checkmark, row == 3) << row;
  }
  table->tableViewDidSelectRowAtIndexPath(table, sdk::IndexPath::indexPathForRowInSection(1, 0));
  sdk_test::finishAllAnimations();
  EXPECT_EQ(defaults()->stringForKey(kNuvexCountryKey), "de");
  EXPECT_EQ(view_->currentCountryIndex(), 1);
  // Choosing a row both applies the edition and returns to the settings, so the stored code and
  // the top controller are checked together.
  EXPECT_EQ(navigation->topViewController(), settings.get());
}

// The navigation bar lies over the top of the screens: their first rows start below it.
TEST_F(NewsSettingsTest, TheTablesStartBelowTheNavigationBar) {
  start();
  auto settings = NewsSettingsController::make(view_);
  auto navigation = std::make_shared<sdk::NavigationController>(settings);
  navigation->view()->setFrame(sdk::CGRectMake(0, 0, 320, 568));
  // The navigation controller is laid out first, because the inset of the settings table depends
  // on where its bar ends.
  navigation->view()->layoutIfNeeded();
  settings->view()->layoutIfNeeded();
  const double barBottom = sdk::CGRectGetMaxY(navigation->navigationBar()->frame());
  // A bar of no height would let the comparisons below pass with an inset of 0.
  ASSERT_GT(barBottom, 0);
  EXPECT_EQ(settings->tableView()->contentInset().top, barBottom);
  // With a top inset, the resting position of a table is the negative inset; at offset 0 the first
  // row would lie under the bar.
  EXPECT_EQ(settings->tableView()->contentOffset().y, -barBottom) << "the country row shows below the bar";

  settings->tableView()->tableViewDidSelectRowAtIndexPath(settings->tableView(),
                                                          sdk::IndexPath::indexPathForRowInSection(0, 0));
  sdk_test::finishAllAnimations();
  auto* list = dynamic_cast<NewsLanguageController*>(navigation->topViewController());
  ASSERT_NE(list, nullptr);
  // The pushed list has its own table, which gets its inset in a layout of its own.
  list->view()->layoutIfNeeded();
  EXPECT_EQ(list->tableView()->contentInset().top, barBottom);
}

TEST_F(NewsSettingsTest, NoCountryRowsGiveAnEmptyListThatDoesNotScroll) {
  ASSERT_TRUE(service_.script(news_test::NewsTestService::kAPI, "/api/1.0/country_language/list",
                              {R"({"body":"{\"version\":\"18/1\",\"countries\":[]}"})"}));
  // No host is set: the view takes the country list without a shell to tell about it.
  view_ = NewsView::make();
  ASSERT_TRUE(WaitFor([&] { return view_->countries().has_value(); }));
  NewsLanguageController list(view_);
  // Called directly, as there is no navigation controller here to show the screen. The current row
  // is 0 although no row exists, so appearing must not try to bring that row into view.
  list.viewWillAppear(false);
  ASSERT_NE(list.tableView(), nullptr);
  EXPECT_EQ(list.tableView()->tableViewNumberOfRowsInSection(list.tableView(), 0), 0);
  EXPECT_EQ(list.tableView()->contentOffset().y, 0);
}

}  // namespace
