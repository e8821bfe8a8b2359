// The news settings: a screen of the edition's country row and a grid of the categories
// the user shows or hides. NewsSettingsController presents NewsSettingsTableView, whose
// footer is the grid (CategoryListView, one CategoryButton per category but top stories).
// The buttons' states are applied to the engine only when Done is pressed, and only a
// change reloads the feed and stores the hidden codes; while the screen is open the grid
// follows the engine's category list and icons. Every screen is made for one news view
// (held weakly), whose engine it shows and changes; once that view is gone the screens
// show nothing and change nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "news/view/news_view.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/view.h"
#include "services/shell/view_controller.h"

// Geometry of the grid, points.
inline constexpr double kNewsCategoryCellSize = 100;
inline constexpr double kNewsCategoryTitleHeight = 20;
inline constexpr float kNewsHiddenCategoryIconAlpha = 0.15f;

class CategoryButton : public sdk::Button {
 public:
  // Selected while the category is shown; its images and title from the category.
  static std::shared_ptr<CategoryButton> buttonWithCategory(const NewsView::Category& category);

  const char* className() const override { return "CategoryButton"; }
  const std::string& category() const { return category_; }
  void layoutSubviews() override;
  // Flips the shown state on the button alone, and the hint with it.
  void toggle();
  // The icons redrawn from the category's cached files: the coloured one opaque when
  // selected, the mono one faint otherwise; a missing file leaves its picture blank.
  void updateImage(const NewsView::Category& category);

 private:
  CategoryButton();
  void updateHint();

  std::string category_;
};

class CategoryListView : public sdk::View {
 public:
  explicit CategoryListView(std::weak_ptr<NewsView> news);
  ~CategoryListView() override;

  const char* className() const override { return "CategoryListView"; }
  // Whole cells per row of the width; rows enough for every button.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  // A centred grid filled row by row.
  void layoutSubviews() override;
  // The engine's list changed: buttons follow its order, new ones added, gone ones removed,
  // the others keeping their state.
  void categoriesUpdated();
  void categoryIconAvailable(const std::string& code);
  std::vector<CategoryButton*> buttons() const;

 private:
  // The view's categories but top stories, in the engine's order.
  std::vector<NewsView::Category> gridCategories() const;

  std::weak_ptr<NewsView> news_;
};

class NewsSettingsTableView : public sdk::TableView, public sdk::TableViewDataSource, public sdk::TableViewDelegate {
 public:
  static std::shared_ptr<NewsSettingsTableView> make(std::weak_ptr<NewsView> news);
  explicit NewsSettingsTableView(std::weak_ptr<NewsView> news);

  const char* className() const override { return "NewsSettingsTableView"; }
  const std::shared_ptr<CategoryListView>& categories() const { return categories_; }
  // The grid sized first; its height is the table's bottom inset.
  void layoutSubviews() override;

  int64_t numberOfSectionsInTableView(sdk::TableView* /*table*/) override { return 2; }
  int64_t tableViewNumberOfRowsInSection(sdk::TableView* table, int64_t section) override;
  std::string tableViewTitleForHeaderInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override;
  // The country row opens the list of editions.
  void tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  // What opening the list does: the settings controller pushes it on its navigation.
  void setOpenCountries(std::function<void()> open) { openCountries_ = std::move(open); }

 private:
  std::weak_ptr<NewsView> news_;
  std::shared_ptr<CategoryListView> categories_;
  std::function<void()> openCountries_;
};

// The list of editions: one row per country row of the news view, the current one checked.
class NewsLanguageTableView : public sdk::TableView, public sdk::TableViewDataSource, public sdk::TableViewDelegate {
 public:
  static std::shared_ptr<NewsLanguageTableView> make(std::weak_ptr<NewsView> news);
  explicit NewsLanguageTableView(std::weak_ptr<NewsView> news);

  const char* className() const override { return "NewsLanguageTableView"; }
  int64_t tableViewNumberOfRowsInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override;
  // The news view takes the row's edition; the check moves to it and the list goes back.
  void tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  // What going back does: the list controller pops itself.
  void setGoBack(std::function<void()> back) { goBack_ = std::move(back); }
  // The view's country rows, null when it is gone or has none; the row in use.
  const std::vector<NewsView::CountryRow>* countryRows() const;
  int64_t currentCountryRow() const;

 private:
  std::weak_ptr<NewsView> news_;
  std::function<void()> goBack_;
};

class NewsLanguageController : public ViewController {
 public:
  explicit NewsLanguageController(std::weak_ptr<NewsView> news);

  NewsLanguageTableView* tableView();
  void loadView() override;
  // The current row in the middle of the list.
  void viewWillAppear(bool animated) override;
  // The list starts below the navigation bar, which lies over the screen's top.
  void viewDidLayoutSubviews() override;

 private:
  std::weak_ptr<NewsView> news_;
};

class NewsSettingsController : public ViewController {
 public:
  static std::shared_ptr<NewsSettingsController> make(std::weak_ptr<NewsView> news);
  explicit NewsSettingsController(std::weak_ptr<NewsView> news);

  NewsSettingsTableView* tableView();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  // The table starts below the navigation bar, which lies over the screen's top.
  void viewDidLayoutSubviews() override;
  void viewDidDisappear(bool animated) override;
  // Done: the grid's states reach the engine, then the screen goes.
  void dismiss();

 private:
  std::weak_ptr<NewsView> news_;
};
