// The news rows: the gear's state, the category popup over a feed the test plays, the
// category label's arrow, the article row's back button and the restyled navigation bar.
#include "titlebar/rows/news_headers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/popups/popup_list_view.h"
#include "toolkit/popups/testing/popup_root.h"

namespace {

using testing::ElementsAre;
using titlebar_test::TitleBarScene;

// Answers from public fields that a test may change at any time. Changing them tells nobody, so a
// test that wants the row to take in a new category posts the categories notification itself.
class FakeNewsFeed : public NewsFeed {
 public:
  bool hasEngine() const override { return engine; }
  std::vector<NewsFeedCategory> categories() const override { return list; }
  std::optional<std::string> currentCategoryCode() const override { return current; }
  // Records the code but leaves current alone, so a label that changes after a pick did not get
  // its text from currentCategoryCode().
  void showCategory(const std::string& code) override { shown.push_back(code); }
  std::shared_ptr<sdk::ViewController> newSettingsController() override {
    return std::make_shared<sdk::ViewController>();
  }

  bool engine = true;
  std::vector<NewsFeedCategory> list;
  std::optional<std::string> current;
  std::vector<std::string> shown;
};

class NewsHeadersTest : public testing::Test {
 protected:
  NewsHeadersTest() {
    feed_ = std::make_shared<FakeNewsFeed>();
    // The feed goes into the root before any bar exists, since a row reaches its feed through the
    // root that its bar hands it.
    scene_.root().feed = feed_;
    popups_ = std::make_unique<zarvo_test::ScopedPopupRoot>(scene_.window()->bounds());
    scene_.window()->addSubview(popups_->view());
  }
  // Runs while the members are still alive, so that animations end before the bar, the popup root
  // and the scene they may touch are destroyed.
  ~NewsHeadersTest() override { sdk_test::finishAllAnimations(); }
  // A news row in a bar made with the scene's root, as the title bar holds it.
  std::shared_ptr<NewsHeader> MakeHeader() {
    // The bar is made on the first call and shared by later ones. A test that calls this in a loop
    // leaves its earlier rows in the bar beside the new one.
    if (!bar_) {
      bar_ = scene_.makeBar();
      bar_->setFrame(sdk::CGRectMake(0, 0, 320, 64));
    }
    auto header = std::make_shared<NewsHeader>(sdk::CGRectMake(0, 0, 320, 32));
    bar_->addSubview(header);
    return header;
  }
  // The popup that opened, or null.
  zarvo::PopupListView* OpenPopup() {
    // Returns the first popup list found. The pointer is borrowed from the view tree, which owns
    // the popup, so it must not be kept beyond the popup's life.
    for (const auto& view : popups_->view()->popups()->subviews())
      if (auto* list = dynamic_cast<zarvo::PopupListView*>(view.get())) return list;
    return nullptr;
  }

  // Members are destroyed in reverse order: the bar goes first and the scene last, so the scene
  // outlives the popup root and bar built from it.
  TitleBarScene scene_;
  std::shared_ptr<FakeNewsFeed> feed_;
  std::unique_ptr<zarvo_test::ScopedPopupRoot> popups_;
  std::shared_ptr<TitleBar> bar_;
};

TEST_F(NewsHeadersTest, TheGearNeedsTheCategoriesAndTheCountries) {
  struct Case {
    bool engine;
    bool categoriesKnown;
    bool countries;
    bool enabled;
  };
  // Only the last case has engine, category and countries together; each of the others lacks at
  // least one and must leave the gear disabled.
  const Case cases[] = {
      {false, false, false, false}, {false, false, true, false}, {true, false, true, false},
      {true, true, false, false},   {true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine << c.categoriesKnown << c.countries);
    feed_->engine = c.engine;
    // Cleared before the row is made, because a row reads the current category as soon as it joins
    // a bar. The category set afterwards must then arrive through the notification.
    feed_->current = std::nullopt;
    auto header = MakeHeader();
    if (c.categoriesKnown) feed_->current = "top";
    // Posted even when no category is known, so the third case shows that the notification alone
    // does not enable the gear.
    Notification::postNotification(ZARVO_kNotificationNuvexCategoriesUpdated, sdk::Value());
    header->setHaveCountriesAndLanguages(c.countries);
    EXPECT_EQ(header->settingsGear()->isEnabled(), c.enabled);
  }
  // Without any feed there is no engine.
  scene_.root().feed = nullptr;
  auto header = MakeHeader();
  // With the countries known and feed_ still holding "top", the root's missing feed is the one
  // thing that keeps the gear off.
  header->setHaveCountriesAndLanguages(true);
  EXPECT_FALSE(header->settingsGear()->isEnabled());
}

TEST_F(NewsHeadersTest, TopStoriesComeFirstAndAMissingIconGivesAnEmptyPicture) {
  // "Top stories" is second on purpose: the popup must move it to the front and keep World before
  // Sports. World's icon path leads nowhere and the other two have none, so both kinds of missing
  // icon are covered.
  feed_->list = {{"World", "world", std::string("/nonexistent/world.png")},
                 {"Top stories", "top", std::nullopt},
                 {"Sports", "sports", std::nullopt}};
  feed_->current = "sports";
  auto header = MakeHeader();
  header->categoryLabel()->setText("Sports");
  header->layoutIfNeeded();
  ASSERT_NE(header->categoryLabel()->openCategoryPopup(), nullptr);
  zarvo::PopupListView* popup = OpenPopup();
  ASSERT_NE(popup, nullptr);
  std::vector<std::string> titles;
  for (const auto& item : popup->items()) titles.push_back(item->title());
  EXPECT_THAT(titles, ElementsAre("Top stories", "World", "Sports"));
  EXPECT_EQ(popup->minVisibleItems(), 3u);
  EXPECT_GE(popup->minContentSize().width, 175);
  for (const auto& item : popup->items()) {
    ASSERT_NE(item->image(), nullptr) << item->title();
    EXPECT_EQ(item->image()->size(), sdk::CGSizeMake(48, 48));
    ASSERT_NE(item->data(), nullptr);
    // The item's data is an untyped pointer to its category. The cast is right only as long as the
    // popup stores a NewsFeedCategory there.
    EXPECT_EQ(static_cast<NewsFeedCategory*>(item->data())->name, item->title());
  }
  // Index 1 is World in the popup but "Top stories" in the feed's list. Getting "world" back
  // proves that an item acts on its own category and not on its position in the feed.
  popup->items()[1]->performAction();
  EXPECT_THAT(feed_->shown, ElementsAre("world"));
  EXPECT_EQ(header->categoryLabel()->text(), "World");
}

TEST_F(NewsHeadersTest, TheLabelNamesTheCurrentCategoryOnceTheEngineHasOne) {
  feed_->list = {{"Top stories", "top", std::nullopt}, {"Sports", "sports", std::nullopt}};
  auto header = MakeHeader();
  // The first post comes while the engine has categories but no current one, so the label must
  // stay empty and its arrow hidden. The second, after current is set, fills it.
  Notification::postNotification(ZARVO_kNotificationNuvexCategoriesUpdated, sdk::Value());
  EXPECT_EQ(header->categoryLabel()->text(), "");
  EXPECT_TRUE(header->categoryLabel()->arrow()->isHidden());
  feed_->current = "sports";
  Notification::postNotification(ZARVO_kNotificationNuvexCategoriesUpdated, sdk::Value());
  EXPECT_EQ(header->categoryLabel()->text(), "Sports");
  EXPECT_FALSE(header->categoryLabel()->arrow()->isHidden());
}

TEST_F(NewsHeadersTest, ARowMadeBeforeAnyBarLearnsTheCategoriesWhenABarHandsItTheRoot) {
  feed_->list = {{"Top stories", "top", std::nullopt}, {"Sports", "sports", std::nullopt}};
  feed_->current = "sports";
  auto header = std::make_shared<NewsHeader>(sdk::CGRectMake(0, 0, 320, 32));
  // Set before the row has a feed. The row has to remember it, for the gear is expected to come on
  // when the row joins the bar, with no second call.
  header->setHaveCountriesAndLanguages(true);
  EXPECT_EQ(header->categoryLabel()->text(), "") << "no bar, no root, no feed";
  EXPECT_FALSE(header->settingsGear()->isEnabled());
  std::shared_ptr<TitleBar> bar = scene_.makeBar();
  bar->addSubview(header);
  EXPECT_EQ(header->categoryLabel()->text(), "Sports");
  EXPECT_TRUE(header->settingsGear()->isEnabled());
}

TEST_F(NewsHeadersTest, TheGearShowsNothingWithoutASettingsController) {
  struct NoSettings : FakeNewsFeed {
    std::shared_ptr<sdk::ViewController> newSettingsController() override { return nullptr; }
  };
  scene_.root().feed = std::make_shared<NoSettings>();
  auto header = MakeHeader();
  header->showSettings();
  EXPECT_TRUE(scene_.root().modals.empty());
  // The same row is kept and no notification is posted, so the modal that now appears shows that
  // showSettings() asks the root for its feed at the time of the call.
  scene_.root().feed = feed_;
  header->showSettings();
  EXPECT_EQ(scene_.root().modals.size(), 1u);
}

TEST_F(NewsHeadersTest, WithoutAnEngineTheTouchedLabelOpensNothing) {
  feed_->engine = false;
  feed_->list = {{"Top stories", "top", std::nullopt}};
  auto header = MakeHeader();
  // The text is set by hand to give the label a width and thus a middle to touch; the layout pass
  // then places it.
  header->categoryLabel()->setText("Top stories");
  header->layoutIfNeeded();
  const sdk::CGRect label = header->categoryLabel()->frame();
  // A null target view converts the point to window coordinates, which the simulated touch takes.
  sdk_test::tap(
      header->convertPointToView(sdk::CGPointMake(sdk::CGRectGetMidX(label), sdk::CGRectGetMidY(label)), nullptr));
  // Lets any opening animation run out first, so that a missing popup means none was opened and
  // not that one was still on its way.
  sdk_test::finishAllAnimations();
  EXPECT_EQ(OpenPopup(), nullptr);
  // With one, the same touch opens it.
  feed_->engine = true;
  // Nothing is posted between switching the engine on and this touch, so the label must look for
  // the engine when touched.
  sdk_test::tap(
      header->convertPointToView(sdk::CGPointMake(sdk::CGRectGetMidX(label), sdk::CGRectGetMidY(label)), nullptr));
  sdk_test::finishAllAnimations();
  EXPECT_NE(OpenPopup(), nullptr);
}

TEST_F(NewsHeadersTest, TheLabelsArrowFollowsItsTextAndTouchesBesideItFallThrough) {
  auto header = MakeHeader();
  CategoryLabel& label = *header->categoryLabel();
  label.setText("Business");
  EXPECT_FALSE(label.arrow()->isHidden());
  // A button whose label and hint say what it opens and whose value is the category.
  EXPECT_TRUE(label.isAccessibilityElement());
  EXPECT_EQ(label.accessibilityTraits(), uint64_t(sdk::AccessibilityTraitButton));
  EXPECT_FALSE(label.accessibilityHint().empty());
  EXPECT_EQ(label.accessibilityHint(), label.accessibilityLabel());
  EXPECT_EQ(label.accessibilityValue(), "Business");
  // Checked before any layout pass: setText() itself has to resize the label to fit its text.
  EXPECT_EQ(label.frame().size.width, label.sizeThatFits(sdk::CGSizeMake(1e9, 1e9)).width);
  label.setText("");
  EXPECT_TRUE(label.arrow()->isHidden());
  label.setText("Science");
  header->layoutIfNeeded();
  // The label starts 10 points in and the gear ends at the row's full width of 320, which leaves
  // the middle free.
  EXPECT_EQ(label.frame().origin.x, 10);
  EXPECT_EQ(header->settingsGear()->frame().origin.x + header->settingsGear()->frame().size.width, 320);
  // A null hit lets a touch at x = 160 pass to whatever lies behind the row, while a point 2
  // points inside the label is still caught.
  EXPECT_EQ(header->hitTest(sdk::CGPointMake(160, 16), nullptr), nullptr) << "the empty middle";
  EXPECT_NE(header->hitTest(sdk::CGPointMake(label.frame().origin.x + 2, 16), nullptr), nullptr);
  // The phone's private look.
  header->setIncognito(true);
  EXPECT_TRUE(label.textColor()->isEqual(*sdk::Color::whiteColor()));
  EXPECT_EQ(label.arrow()->image(), sdk::Image::imageNamed("skin/nuvex/arrow-white"));
  EXPECT_EQ(header->settingsGear()->imageForState(sdk::ControlStateNormal),
            sdk::Image::imageNamed("skin/nuvex/gear-white"));
}

// Counts the goBack() calls that reach the foreground tab.
class BackHost : public tabs_testing::RecordingContentHost {
 public:
  BackHost() : RecordingContentHost(false, false) {}
  void goBack() override { backs++; }
  int backs = 0;
};

TEST_F(NewsHeadersTest, TheArticlesBackButtonReturnsToTheOverviewAndNeverRunsOut) {
  std::shared_ptr<TitleBar> bar = scene_.makeBar();
  auto host = std::make_shared<BackHost>();
  scene_.root().foreground = host;
  bar->setLayout(TitleBar::nuvexArticleLayout());
  // The article row is the last of the layout's headers. The cast gives null for any other type of
  // row, which the assertion below stops on before the row is used.
  auto* article =
      dynamic_cast<NewsArticleHeader*>(static_cast<TitleBarLayoutNuvexArticle*>(TitleBar::nuvexArticleLayout())
                                           ->headersWhenMinimized(false, false, false)
                                           .back()
                                           .get());
  ASSERT_NE(article, nullptr);
  NavigationBar& navigation = *article->navigationBar();
  // Two items are needed for a back button: the one on show and one beneath it to return to.
  ASSERT_EQ(navigation.items().size(), 2u);
  // Two rounds, because a stack that was not refilled after a pop would pass the first and have
  // nothing to go back to in the second.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // The pop switches the bar to the overview layout, so the second round has to put the article
    // back first.
    bar->setLayout(TitleBar::nuvexArticleLayout());
    ASSERT_NE(navigation.popNavigationItemAnimated(false), nullptr);
    EXPECT_EQ(bar->layout(), TitleBar::nuvexOverviewLayout());
    // One goBack() for each pop: 1 after the first round, 2 after the second.
    EXPECT_EQ(host->backs, round + 1);
    EXPECT_EQ(navigation.items().size(), 2u);
    ASSERT_NE(navigation.backButton(), nullptr) << "a back button stays";
  }
}

TEST_F(NewsHeadersTest, TheNavigationBarsLooksFollowTheForegroundTab) {
  auto navigation = std::make_shared<NavigationBar>(sdk::CGRectMake(0, 0, 320, 44));
  EXPECT_EQ(navigation->titleTextAttributes().font->fontName(), "OpenSans-Semibold");
  EXPECT_TRUE(navigation->titleTextAttributes().color->isEqual(*sdk::Color::blackColor()));
  EXPECT_TRUE(navigation->isTranslucent());
  ASSERT_NE(navigation->shadowImage(), nullptr);
  // Looks up the title style that bar button items take inside a container of this class name,
  // apart from the bar's own title attributes checked above.
  const sdk::TitleTextAttributes items = sdk::BarButtonItem::titleTextAttributesWhenContainedIn("NavigationBar");
  ASSERT_NE(items.color, nullptr);
  EXPECT_TRUE(
      items.color->isEqual(*sdk::Color::colorWithRedGreenBlueAlpha(0x4E / 255.0, 0xAC / 255.0, 0xC6 / 255.0, 1)));
  // A disabled item's title is grey in the same font; every item's title sits 2 points up.
  auto item = std::make_shared<sdk::BarButtonItem>("Edit", sdk::BarButtonItemStyle::Plain, nullptr);
  auto navigationItem = std::make_shared<sdk::NavigationItem>("News");
  navigationItem->setRightBarButtonItem(item);
  // The item has to be in a bar before its view is examined, since the styles under test apply to
  // items contained in a NavigationBar.
  navigation->setItems({navigationItem}, false);
  item->setEnabled(false);
  auto* button = static_cast<sdk::Button*>(item->view().get());
  EXPECT_TRUE(button->titleLabel()->textColor()->isEqual(*sdk::Color::grayColor()));
  EXPECT_EQ(button->titleLabel()->font()->fontName(), "OpenSans-Semibold");
  // Frames are compared next, so the title must be laid out first. Y grows downwards, hence a
  // title raised by 2 points has a middle 2 less than the button's.
  button->layoutIfNeeded();
  EXPECT_NEAR(sdk::CGRectGetMidY(button->titleLabel()->frame()), sdk::CGRectGetMidY(button->bounds()) - 2, 0.01);
}

}  // namespace
