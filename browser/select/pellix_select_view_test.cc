// The selection windows of Vark pages, driven as a person would: the wheel comes up in the
// keyboard's place, rows are turned to or tapped, Done (or another view taking the focus)
// hands the chosen indexes to the page's view once and closes the window.
#include "browser/select/pellix_select_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/table_view_cell.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/toolbar.h"
#include "sdk/uikit/window.h"

using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGRectMake;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The page's view: writes down every result it is given.
class RecordingOwner : public SelectWindowOwner {
 public:
  void selectWindowFinished(bool finished, const std::vector<int64_t>& selection) override {
    results.push_back({finished, selection});
  }
  struct Result {
    bool finished;
    std::vector<int64_t> selection;
  };
  std::vector<Result> results;
};

std::vector<std::string> Options(int count) {
  std::vector<std::string> options;
  for (int i = 0; i < count; i++) options.push_back("Option " + std::to_string(i));
  return options;
}

CGPoint CentreOnScreen(const sdk::View* view) {
  CGRect r = view->convertRectToView(view->bounds(), nullptr);
  return {sdk::CGRectGetMidX(r), sdk::CGRectGetMidY(r)};
}

class SelectViewTest : public ::testing::Test {
 protected:
  SelectViewTest() {
    page_ = std::make_shared<sdk::View>(scene_.window()->bounds());
    scene_.window()->addSubview(page_);
  }

  // Opens a window at the bottom of the page, as the page's listener does.
  std::shared_ptr<PellixSelectView> open(int options, std::vector<int64_t> selection, bool multiple) {
    CGRect frame = CGRectMake(0, page_->bounds().size.height - 216, 320, 216);
    auto view = PellixSelectView::selectViewWithFrame(frame, Options(options), multiple, std::move(selection), owner_);
    page_->addSubview(view);
    EXPECT_TRUE(view->becomeFirstResponder());
    sdk_test::finishAllAnimations();
    return view;
  }

  // A person's tap on the row's view, then the wheel comes to rest.
  void tapRow(PellixSelectView& view, int64_t row) {
    sdk::View* shown = view.picker()->viewForRow(row, 0);
    ASSERT_NE(shown, nullptr) << "row " << row << " is out of sight";
    sdk_test::tap(CentreOnScreen(shown));
    sdk_test::finishAllAnimations();
  }

  static CGPoint donePoint(PellixSelectView& view) {
    auto* toolbar = dynamic_cast<sdk::Toolbar*>(view.inputAccessoryView().get());
    EXPECT_NE(toolbar, nullptr);
    return toolbar ? CentreOnScreen(toolbar->items().back()->view().get()) : CGPoint();
  }
  void tapDone(PellixSelectView& view) {
    sdk_test::tap(donePoint(view));
    sdk_test::finishAllAnimations();
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<sdk::View> page_;
  std::shared_ptr<RecordingOwner> owner_ = std::make_shared<RecordingOwner>();
};

TEST_F(SelectViewTest, OneChoiceStartsOnTheFirstChosenRowAndDeliversTheRowTurnedTo) {
  auto view = open(10, {3}, false);
  EXPECT_STREQ(view->className(), "PellixSelectView");
  EXPECT_EQ(view->inputView().get(), view->picker());
  EXPECT_FALSE(view->picker()->showsSelectionIndicator());
  ASSERT_EQ(view->picker()->numberOfComponents(), 1);
  EXPECT_EQ(view->picker()->numberOfRowsInComponent(0), 10);
  EXPECT_EQ(view->picker()->selectedRowInComponent(0), 3);
  auto* title = dynamic_cast<sdk::Label*>(view->picker()->viewForRow(5, 0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Option 5");

  // The toolbar: a flexible space and a black Done on an opaque light grey bar.
  auto* toolbar = dynamic_cast<sdk::Toolbar*>(view->inputAccessoryView().get());
  ASSERT_NE(toolbar, nullptr);
  EXPECT_FALSE(toolbar->isTranslucent());
  ASSERT_EQ(toolbar->items().size(), 2u);
  EXPECT_TRUE(toolbar->items()[0]->isFlexibleSpace());
  EXPECT_EQ(toolbar->items()[1]->title(), "Done");
  EXPECT_TRUE(toolbar->items()[1]->tintColor()->isEqual(*sdk::Color::blackColor()));
  EXPECT_EQ(toolbar->frame().size.height, 44);

  tapRow(*view, 4);
  tapRow(*view, 5);
  EXPECT_EQ(view->picker()->selectedRowInComponent(0), 5);
  EXPECT_THAT(view->selection(), ElementsAre(5));
  EXPECT_THAT(owner_->results, IsEmpty()) << "nothing before the window closes";

  tapDone(*view);
  ASSERT_EQ(owner_->results.size(), 1u);
  EXPECT_TRUE(owner_->results[0].finished);
  EXPECT_THAT(owner_->results[0].selection, ElementsAre(5));
  EXPECT_FALSE(view->isFirstResponder());
  EXPECT_EQ(view->superview(), nullptr) << "the window removed itself";
  view->dismiss();
  EXPECT_EQ(owner_->results.size(), 1u) << "delivered once";
}

TEST_F(SelectViewTest, TheFirstRowComesFromTheFirstChosenIndexWithinTheOptions) {
  struct Case {
    const char* what;
    int options;
    std::vector<int64_t> selection;
    int64_t row;
  } cases[] = {
      {"no choice", 5, {}, 0},          {"the first of several", 5, {2, 4}, 2},
      {"past the options", 5, {42}, 4}, {"below the first", 5, {-3}, 0},
      {"no options", 0, {1}, -1},
  };
  for (const Case& c : cases) {
    auto view = open(c.options, c.selection, false);
    EXPECT_EQ(view->picker()->selectedRowInComponent(0), c.row) << c.what;
    // Done without turning the wheel gives back the choice as it came.
    tapDone(*view);
    ASSERT_EQ(owner_->results.size(), 1u) << c.what;
    EXPECT_EQ(owner_->results[0].selection, c.selection) << c.what;
    owner_->results.clear();
  }
}

TEST_F(SelectViewTest, AnotherViewTakingTheFocusEndsTheWindow) {
  auto view = open(4, {1}, false);
  auto field = std::make_shared<sdk::TextField>(CGRectMake(10, 30, 200, 30));
  page_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_EQ(owner_->results.size(), 1u);
  EXPECT_THAT(owner_->results[0].selection, ElementsAre(1));
  EXPECT_EQ(view->superview(), nullptr);

  // A page that went away hears nothing; the window still closes, and goes when its
  // superview was the last to hold it.
  std::weak_ptr<PellixSelectView> orphan = open(4, {2}, false);
  owner_.reset();
  sdk_test::tap(donePoint(*orphan.lock()));
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(orphan.expired());

  // The page's view leaving the window takes the open window with it.
  owner_ = std::make_shared<RecordingOwner>();
  auto last = open(4, {3}, false);
  page_->removeFromSuperview();
  sdk_test::runUntilIdle();
  ASSERT_EQ(owner_->results.size(), 1u);
  EXPECT_THAT(owner_->results[0].selection, ElementsAre(3));
  EXPECT_EQ(last->superview(), nullptr);
}

// A multiple-choice row: its check mark and text colour.
struct RowLook {
  bool checked;
  bool blue;
};
RowLook LookOf(const PellixSelectView& view, int64_t row) {
  auto* cell = dynamic_cast<sdk::TableViewCell*>(view.picker()->viewForRow(row, 0));
  if (!cell) {
    ADD_FAILURE() << "row " << row << " shows no cell";
    return {};
  }
  return {cell->imageView()->alpha() == 1,
          cell->textLabel()->textColor()->isEqual(
              *sdk::Color::colorWithRedGreenBlueAlpha(0x2F / 255.0, 0x8F / 255.0, 0xF8 / 255.0, 1))};
}

TEST_F(SelectViewTest, SeveralChoicesToggleByTapsInTappingOrder) {
  auto view = open(6, {1}, true);
  EXPECT_STREQ(view->className(), "PellixMultiSelectView");
  EXPECT_EQ(view->picker()->selectedRowInComponent(0), 0) << "starts at the first row";
  auto* cell = dynamic_cast<sdk::TableViewCell*>(view->picker()->viewForRow(1, 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->bounds().size, sdk::CGSizeMake(280, 44));
  EXPECT_EQ(cell->textLabel()->text(), "Option 1");
  EXPECT_EQ(cell->textLabel()->font()->fontName(), "OpenSans");
  EXPECT_EQ(cell->textLabel()->font()->pointSize(), 18);
  EXPECT_EQ(cell->backgroundColor(), nullptr);
  EXPECT_TRUE(LookOf(*view, 1).checked && LookOf(*view, 1).blue) << "chosen";
  EXPECT_FALSE(LookOf(*view, 0).checked || LookOf(*view, 0).blue);

  tapRow(*view, 2);
  tapRow(*view, 0);
  EXPECT_THAT(view->selection(), ElementsAre(1, 2, 0));
  EXPECT_TRUE(LookOf(*view, 2).checked);
  EXPECT_TRUE(LookOf(*view, 0).blue);

  // A second tap takes a row back out: no check mark, black text.
  view->picker()->selectRow(3, 0, false);
  sdk_test::runUntilIdle();
  tapRow(*view, 3);
  tapRow(*view, 3);
  EXPECT_THAT(view->selection(), ElementsAre(1, 2, 0));
  EXPECT_FALSE(LookOf(*view, 3).checked);
  EXPECT_FALSE(LookOf(*view, 3).blue);
  tapRow(*view, 1);
  EXPECT_THAT(view->selection(), ElementsAre(2, 0));

  tapDone(*view);
  ASSERT_EQ(owner_->results.size(), 1u);
  EXPECT_THAT(owner_->results[0].selection, ElementsAre(2, 0));
}

TEST_F(SelectViewTest, TurningASeveralChoiceWheelOrTappingBesideTheRowsChoosesNothing) {
  auto view = open(8, {4}, true);
  // The room above row 0, which rests on the middle line.
  CGPoint top = CentreOnScreen(view->picker());
  top.y -= 100;
  sdk_test::tap(top);
  sdk_test::finishAllAnimations();
  EXPECT_THAT(view->selection(), ElementsAre(4));

  // A drag turns the wheel by two rows and more: no choice changes.
  CGPoint middle = CentreOnScreen(view->picker());
  sdk_test::drag({middle, {middle.x, middle.y - 100}}, 0.3);
  sdk_test::finishAllAnimations();
  EXPECT_GT(view->picker()->selectedRowInComponent(0), 0) << "the wheel turned";
  EXPECT_THAT(view->selection(), ElementsAre(4));
}

}  // namespace
