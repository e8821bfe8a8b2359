// The news feed's rows of the title bar. NewsHeader, above the phone's news overview: the
// current category's name (a tap opens a popup of the categories) and a settings gear,
// enabled only once the news engine knows its categories and the countries and languages
// have arrived. NewsArticleHeader, above an opened article: a navigation bar whose back
// button returns the bar to the overview and the page to where it came from; it never runs
// out of items. NavigationBar: the platform's navigation bar restyled (no background, Open
// Sans titles), also used by the menus.
//
// The rows reach the news feed through NewsFeed, which the root of the bar they lie in
// answers (TitleBarRoot::newsFeed()); without a bar, a root or a feed there is no news
// engine: the gear stays disabled and the popup does not open.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/button.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view_controller.h"
#include "titlebar/rows/header.h"
#include "toolkit/categories/incognito.h"

class TitleBarLayout;

// One category of the news engine's list, copied out of the engine so that the rows need
// not include it.
struct NewsFeedCategory {
  std::string name;  // shown
  std::string code;  // "top" for top stories
  // The category's cached icon file; none while it has none.
  std::optional<std::string> iconPath;
  bool isTop() const { return code == "top"; }
};

// The news view and its engine, as the title-bar rows reach them.
class NewsFeed {
 public:
  virtual ~NewsFeed() = default;

  // The news view has an engine.
  virtual bool hasEngine() const = 0;
  // The engine's categories in its order; empty before it has any.
  virtual std::vector<NewsFeedCategory> categories() const = 0;
  // The code of the current category; none before the categories are known.
  virtual std::optional<std::string> currentCategoryCode() const = 0;
  // The news view shows that category.
  virtual void showCategory(const std::string& code) = 0;
  // A new controller of the news settings; null while there is none to show.
  virtual std::shared_ptr<sdk::ViewController> newSettingsController() = 0;
};

class CategoryLabel : public sdk::Label, public zarvo::Incognito {
 public:
  static constexpr sdk::CGFloat kArrowWidth = 10;
  static constexpr sdk::CGFloat kIconSize = 48;
  static constexpr sdk::CGFloat kPopupMinWidth = 175;

  CategoryLabel();

  const char* className() const override { return "CategoryLabel"; }

  // Text and arrow alike.
  void setTintColor(std::shared_ptr<sdk::Color> color);
  bool isIncognito() const override { return incognito_; }
  // Phone only: white text and arrow when private, black otherwise.
  void setIncognito(bool incognito) override;
  // Sized to fit, spoken as its value; the arrow shows only with text.
  void setText(const std::string& text);
  // Room for the arrow beside the text.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;

  // One finger opens the popup of the categories.
  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;
  // The popup of the engine's categories, top stories first, pointing at the label;
  // null without an engine.
  std::shared_ptr<sdk::View> openCategoryPopup();
  // The category's icon redrawn 48 points square; an empty picture when it has none or
  // its file does not load.
  static std::shared_ptr<sdk::Image> iconForCategory(const NewsFeedCategory& category);

  const std::shared_ptr<sdk::ImageView>& arrow() const { return arrow_; }

 private:
  std::shared_ptr<sdk::ImageView> arrow_;
  bool incognito_ = false;
};

class NewsHeader : public HeaderView, public zarvo::Incognito {
 public:
  static constexpr sdk::CGFloat kHeight = 32;

  // The row the news view and the news-overview layout share, made on first use.
  static std::shared_ptr<NewsHeader> shared();
  static void resetForTesting();

  explicit NewsHeader(const sdk::CGRect& frame);
  ~NewsHeader() override;

  const char* className() const override { return "NewsHeader"; }
  // Overlaps what lies below by 5 points.
  sdk::EdgeInsets headerInsets() const override { return {0, 0, -5, 0}; }
  // Touches outside the label and the gear fall through.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  void layoutSubviews() override;

  // Presents the news settings over the root controller.
  void showSettings();
  bool haveCountriesAndLanguages() const { return haveCountriesAndLanguages_; }
  void setHaveCountriesAndLanguages(bool have);
  // Tablet only: label and gear take the skin's start-page selector colour.
  void updateStyle();
  // The gear's picture, and enabled exactly when the categories and the countries and
  // languages are both known.
  void updateState();
  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override;
  // The engine's categories arrived or changed.
  void categoriesUpdated();

  const std::shared_ptr<CategoryLabel>& categoryLabel() const { return categoryLabel_; }
  const std::shared_ptr<sdk::Button>& settingsGear() const { return settingsGear_; }

 private:
  bool engineKnowsCategories() const;
  // The categories' state anew from the new root's feed: the row is made before any bar
  // hands it a root.
  void rootDidChange() override;

  std::shared_ptr<sdk::Button> settingsGear_;
  bool haveCategories_ = false;
  bool incognito_ = false;
  bool haveCountriesAndLanguages_ = false;
  std::shared_ptr<CategoryLabel> categoryLabel_;
};

class NavigationBar : public sdk::NavigationBar {
 public:
  static constexpr uint32_t kTintColor = 0x4EACC6;

  explicit NavigationBar(const sdk::CGRect& frame);
  ~NavigationBar() override;

  const char* className() const override { return "NavigationBar"; }

  // The fonts, colours and the bar's transparent background.
  void updateLayout();
};

class NewsArticleHeader : public HeaderView, public sdk::NavigationBarDelegate {
 public:
  // The news overview's layout, as the title bar has it (TitleBar::nuvexOverviewLayout).
  using OverviewLayout = TitleBarLayout* (*)();

  // Going back gives the title bar the layout `overviewLayout` answers.
  static std::shared_ptr<NewsArticleHeader> create(const sdk::CGRect& frame, OverviewLayout overviewLayout);

  const char* className() const override { return "NewsArticleHeader"; }
  sdk::EdgeInsets headerInsets() const override { return {4, 0, 0, 0}; }

  // The heading's item with an untitled one above it: the back button is the heading.
  static std::vector<std::shared_ptr<sdk::NavigationItem>> navItems();
  bool navigationBarShouldPopItem(sdk::NavigationBar* bar, sdk::NavigationItem* item) override;
  // A fresh pair goes back on the bar.
  void navigationBarDidPopItem(sdk::NavigationBar* bar, sdk::NavigationItem* item) override;
  // The title bar returns to the news overview and the page goes back.
  void goBack();

  const std::shared_ptr<NavigationBar>& navigationBar() const { return navigationBar_; }

 private:
  explicit NewsArticleHeader(const sdk::CGRect& frame) : HeaderView(frame) {}

  std::shared_ptr<NavigationBar> navigationBar_;
  OverviewLayout overviewLayout_ = nullptr;
};
