// Menu pages and their cells: headers by the first object of a section, row heights,
// selection through the page and the cell, animated section changes, the shades, and the
// plain, information, action and text rows.
#include "toolkit/menus/menu_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/single_text_field_menu.h"
#include "toolkit/menus/stack_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

using sdk::CGRect;
using sdk::CGRectMake;
using sdk::IndexPath;

// A cell that records its selections and answers as told.
class RecordingCell : public MenuCell {
 public:
  explicit RecordingCell(const std::string& title, bool answer = true) : MenuCell(title), answer(answer) {}
  // Counted before answering, so a test can tell a cell that was never told (0) from one that was
  // told and refused (1).
  bool didSelect() override {
    selections++;
    return answer;
  }
  bool answer;
  int selections = 0;
};

// A page whose own hook answers as told.
class GatedMenu : public MenuView {
 public:
  GatedMenu() : MenuView("Gated", sdk::TableViewStyle::Plain) {}
  bool didSelectCell(MenuCell* cell) override {
    // `asked` goes up even when the gate is shut. With `allow` false the `&&` stops short of the
    // base hook and the answer is false, which must keep the cell from being told.
    asked++;
    return allow && MenuView::didSelectCell(cell);
  }
  bool allow = true;
  int asked = 0;
};

// Turns a cell pointer into the view pointer a MenuObject holds, so the brace lists below build
// sections from one element type. Ownership is shared: the section and the test's own variable
// hold the same cell.
std::shared_ptr<sdk::View> V(std::shared_ptr<sdk::View> view) { return view; }

// The opacity animation under way on the view: from, to and how long; none: (-1, -1, 0).
struct Fade {
  // -1 is no opacity, so "no animation" cannot be mistaken for a fade that starts or ends at 0.
  double from = -1, to = -1, duration = 0;
};
Fade FadeOf(const sdk::View& view) {
  // The cast gives null both when nothing runs under the key and when the animation is of another
  // class; either way the caller gets the defaults.
  auto animation = std::dynamic_pointer_cast<sdk::CABasicAnimation>(view.layer()->animationForKey("opacity"));
  if (!animation) return {};
  // The end values are variants. One that does not hold a double reads as -1, just like a missing
  // animation.
  const double* from = std::get_if<double>(&animation->fromValue());
  const double* to = std::get_if<double>(&animation->toValue());
  return {from ? *from : -1, to ? *to : -1, animation->duration()};
}

class MenuViewTest : public ::testing::Test {
 protected:
  // Runs anew for each test, so defaults written by one do not reach the next. `scene_` is a
  // member and is built before this body: a member that read the home or the defaults while being
  // made would see them before this setup.
  MenuViewTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
  }
  // Runs before `scene_` is destroyed, so the animations end while their window still exists.
  ~MenuViewTest() override { sdk_test::finishAllAnimations(); }

  // The page on screen at 320 x 480, laid out.
  template <typename Page = MenuView>
  std::shared_ptr<Page> Show(std::shared_ptr<Page> page) {
    // The forced layout at the end lets a test read row rectangles and shade frames at once,
    // without waiting for a layout pass.
    page->setFrame(CGRectMake(0, 0, 320, 480));
    scene_.window()->addSubview(page);
    layoutNow(*page);
    return page;
  }
  std::shared_ptr<MenuView> Show(MenuSections sections) {
    auto page = std::make_shared<MenuView>("Menu", sdk::TableViewStyle::Plain);
    // The sections go in while the page still has a zero frame, so the header widths checked later
    // hold only if the headers follow the width the page gets afterwards.
    page->setSections(std::move(sections));
    return Show(page);
  }
  // Taps the middle of the row.
  static void TapRow(MenuView& page, const IndexPath& path) {
    // The row's rectangle is in the table's scrolled coordinates; converting to a null view gives
    // window coordinates, which the simulated touch needs.
    CGRect row = page.table()->rectForRowAtIndexPath(path);
    sdk_test::tap(
        page.table()->convertPointToView(sdk::CGPointMake(sdk::CGRectGetMidX(row), sdk::CGRectGetMidY(row)), nullptr));
  }
  static bool IsSelected(MenuView& page, const IndexPath& path) {
    // No selection at all counts as "not selected", so the optional is tested before it is
    // compared.
    auto selected = page.table()->indexPathForSelectedRow();
    return selected && *selected == path;
  }

  sdk_test::TestScene scene_;
};

TEST_F(MenuViewTest, TheFirstObjectOfASectionDecidesItsHeader) {
  auto titled1 = std::make_shared<MenuCell>("a"), titled2 = std::make_shared<MenuCell>("b");
  auto gap1 = std::make_shared<MenuCell>("c"), gap2 = std::make_shared<MenuCell>("d");
  auto headerView = std::make_shared<sdk::View>(CGRectMake(0, 0, 50, 30));
  auto viewed = std::make_shared<MenuCell>("e"), unnamed = std::make_shared<MenuCell>("f");
  // One section for each kind of first object: a title, a cell, a plain view, and nothing. Two
  // rows in the first two sections show that the title is not counted as a row while a leading
  // cell is.
  auto page = Show(MenuSections{{std::string("Title"), V(titled1), V(titled2)},
                                {V(gap1), V(gap2)},
                                {V(headerView), V(viewed)},
                                {std::monostate(), V(unnamed)}});
  sdk::TableView& table = *page->table();
  struct Case {
    int64_t section;
    double header;
    int64_t rows;
    MenuCell* firstRow;
  };
  const Case cases[] = {
      {0, 46, 2, titled1.get()}, {1, 10, 2, gap1.get()}, {2, 30, 1, viewed.get()}, {3, 10, 1, unnamed.get()}};
  // Stops the test on a wrong count, as the loop would otherwise ask the table for sections it
  // does not have.
  ASSERT_EQ(table.numberOfSections(), 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    // The third section's 30 is the header view's own height; the other heights are the page's
    // constants.
    EXPECT_DOUBLE_EQ(table.rectForHeaderInSection(c.section).size.height, c.header);
    EXPECT_DOUBLE_EQ(table.rectForFooterInSection(c.section).size.height, kMenuFooterHeight);
    EXPECT_EQ(table.numberOfRowsInSection(c.section), c.rows);
    // Row numbers skip a header object: row 0 of the titled section is object 1, while row 0 of
    // the second section is object 0.
    EXPECT_EQ(page->cellAt({c.section, 0}), c.firstRow);
    // The stored cell itself is the row, not a copy.
    EXPECT_EQ(table.cellForRowAtIndexPath({c.section, 0}), c.firstRow);
    EXPECT_EQ(c.firstRow->menu(), page.get());
  }

  // The title header: a 14-high label whose top is 20 above the header's bottom.
  sdk::View* header = table.headerViewForSection(0);
  ASSERT_NE(header, nullptr);
  EXPECT_STREQ(header->className(), "NoFrameChangeAnimationView");
  ASSERT_EQ(header->subviews().size(), 1u);
  auto* label = dynamic_cast<sdk::Label*>(header->subviews()[0].get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Title");
  // With a 46-high header the label's top is at 46 - 20 = 26, and margins of 16 on both sides
  // leave 288 of the 320.
  EXPECT_EQ(label->frame(), CGRectMake(16, 26, 320 - 32, 14));
  // The gap is empty; the view header is widened to the table.
  EXPECT_TRUE(table.headerViewForSection(1)->subviews().empty());
  EXPECT_EQ(headerView->superview(), table.headerViewForSection(2));
  // The view was made 50 wide, so 320 can only come from the page widening it.
  EXPECT_DOUBLE_EQ(headerView->frame().size.width, 320);
}

TEST_F(MenuViewTest, NoSectionsNoHeadersAndNoWidth) {
  auto page = Show(MenuSections{});
  EXPECT_EQ(page->table()->numberOfSections(), 0);
  EXPECT_EQ(page->widthThatFits(), 0);
}

TEST_F(MenuViewTest, RowHeightIsTheCellsOrTheTables) {
  auto plain = std::make_shared<MenuCell>("plain");
  auto tall = std::make_shared<MenuCell>("tall");
  // The other cell is given no height, so its row must fall back to the table's own row height.
  tall->setHeight(105);
  auto page = Show(MenuSections{{V(plain), V(tall)}});
  EXPECT_DOUBLE_EQ(page->table()->rectForRowAtIndexPath({0, 0}).size.height, page->table()->rowHeight());
  EXPECT_DOUBLE_EQ(page->table()->rectForRowAtIndexPath({0, 1}).size.height, 105);
}

TEST_F(MenuViewTest, SelectionAsksThePageThenTheCell) {
  struct Case {
    const char* name;
    bool pageAllows, cellAnswer;
    int cellTold;
    bool staysSelected;
  };
  const Case cases[] = {
      {"both yes: the row stays selected", true, true, 1, true},
      {"the cell says no: deselected", true, false, 1, false},
      {"the page says no: the cell is never told", false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh cell and page, so both counters start at 0 and no selection is
    // carried over.
    auto cell = std::make_shared<RecordingCell>("row", c.cellAnswer);
    auto page = std::make_shared<GatedMenu>();
    page->allow = c.pageAllows;
    page->setSections({{V(cell)}});
    Show(page);
    TapRow(*page, {0, 0});
    // The page is asked once in every case, whatever the cell would answer; the cell's own count
    // shows whether the question went further.
    EXPECT_EQ(page->asked, 1);
    EXPECT_EQ(cell->selections, c.cellTold);
    EXPECT_EQ(IsSelected(*page, {0, 0}), c.staysSelected);
    if (c.staysSelected) {
      page->clearSelection();
      EXPECT_FALSE(IsSelected(*page, {0, 0}));
    }
    // Takes the page off the window so that the next case's tap lands on its own page and not on
    // this one.
    page->removeFromSuperview();
  }
}

TEST_F(MenuViewTest, AnimatedSectionsReloadFromTheFirstChangeAndDeleteTheRest) {
  auto kept = std::make_shared<MenuCell>("kept");
  auto before = std::make_shared<MenuCell>("before"), after = std::make_shared<MenuCell>("after");
  auto dropped = std::make_shared<MenuCell>("dropped");
  auto page = Show(MenuSections{{V(kept)}, {V(before)}, {V(dropped)}});
  const CGRect keptFrame = kept->frame();
  const double oldEnd = page->bottomShade()->frame().origin.y;

  // Sections are equal when they hold the same pointers, so the first difference is at index 1.
  // The shorter count is 2: section 1 reloads and old section 2 is deleted. A new cell titled
  // "kept" would have made section 0 differ too.
  page->setSections({{V(kept)}, {V(after)}}, true);
  sdk::TableView& table = *page->table();
  ASSERT_EQ(table.numberOfSections(), 2);
  // Section 0 is the same array: its cell stays where it is, shown.
  EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), kept.get());
  EXPECT_EQ(kept->frame(), keptFrame);
  // Any value but 0 will do, including the -1 of no animation: the point is that the kept cell
  // does not fade in.
  EXPECT_NE(FadeOf(*kept).from, 0);
  // Section 1 is reloaded: its new cell fades in while the old one fades out; section
  // 2's cell fades out too; all in the page's 0.2 s.
  EXPECT_EQ(table.cellForRowAtIndexPath({1, 0}), after.get());
  EXPECT_EQ(FadeOf(*after).from, 0);
  EXPECT_EQ(FadeOf(*after).to, 1);
  EXPECT_DOUBLE_EQ(FadeOf(*after).duration, kMenuAnimationDuration);
  for (MenuCell* leaving : {before.get(), dropped.get()}) {
    // The leaving cells must stay in the table until their fade ends, although the model no longer
    // holds them.
    EXPECT_EQ(leaving->superview(), &table);
    EXPECT_EQ(FadeOf(*leaving).to, 0);
  }

  // Goes a little past the end, so that the work done on completion, removing the old cells and
  // moving the shade, has happened.
  sdk_test::advance(kMenuAnimationDuration + 0.05);
  EXPECT_EQ(before->superview(), nullptr);
  EXPECT_EQ(dropped->superview(), nullptr);
  // The bottom shade now starts where the two sections end.
  const double newEnd = table.contentSize().height - table.contentOffset().y;
  EXPECT_LT(newEnd, oldEnd);
  EXPECT_DOUBLE_EQ(page->bottomShade()->frame().origin.y, newEnd);
}

TEST_F(MenuViewTest, RemovingAnObjectChangesTheModelOnly) {
  auto a = std::make_shared<MenuCell>("a"), b = std::make_shared<MenuCell>("b");
  // The same cell stands in the section twice, to show that removal takes every occurrence and not
  // just the first.
  auto page = Show(MenuSections{{std::string("T"), V(a), V(b), V(a)}});
  // A copy of the model, but with the same cell pointers in it, so comparing against it tests
  // identity and order.
  const MenuSections original = page->sections();

  // Index 1 equals the section count, the first index out of range; the call must leave the model
  // alone.
  page->removeObjectFromSection(V(a), 1);  // past the last section
  page->removeObjectFromSection(V(std::make_shared<MenuCell>("stranger")), 0);
  EXPECT_EQ(page->sections(), original);

  page->removeObjectFromSection(V(a), 0);
  EXPECT_EQ(page->sections(), (MenuSections{{std::string("T"), V(b)}}));
  // The table is not told: the caller deletes the row itself.
  EXPECT_EQ(page->table()->numberOfRowsInSection(0), 3);
}

TEST_F(MenuViewTest, ShadesFillTheInsetAndTheSpaceBelowTheRows) {
  auto cell = std::make_shared<MenuCell>("row");
  cell->setHeight(270);  // with the 10-high gap the rows end 280 down
  auto page = Show(MenuSections{{V(cell)}});
  // The inset also scrolls the content to -64, and that offset gives the top shade its height of
  // 64.
  page->setContentInset({64, 0, 0, 0});
  layoutNow(*page);
  EXPECT_DOUBLE_EQ(page->table()->contentOffset().y, -64);
  EXPECT_FALSE(page->topShade()->isHidden());
  EXPECT_EQ(page->topShade()->frame(), CGRectMake(0, 0, 320, 64));
  // 480 - (280 + 64): the bottom shade fills what the rows leave.
  EXPECT_FALSE(page->bottomShade()->isHidden());
  // The tolerance is needed because the footer adds its 0.0001 to the rows' end, 280.0001 instead
  // of 280.
  EXPECT_NEAR(page->bottomShade()->frame().origin.y, 344, 1e-3);
  EXPECT_NEAR(page->bottomShade()->frame().size.height, 136, 1e-3);

  page->setContentInset({0, 0, 0, 0});
  EXPECT_TRUE(page->topShade()->isHidden());
  EXPECT_NEAR(page->bottomShade()->frame().size.height, 200, 1e-3);

  // Rows scrolled up past the top: no top shade.
  page->table()->setContentOffset(sdk::CGPointMake(0, 10));
  EXPECT_TRUE(page->topShade()->isHidden());

  // Rows that fill the page leave no bottom shade.
  cell->setHeight(600);
  // Setting the sections again has the table ask for the heights anew: 10 + 600 = 610, beyond the
  // page's 480.
  page->setSections({{V(cell)}});
  EXPECT_TRUE(page->bottomShade()->isHidden());
}

TEST_F(MenuViewTest, StylesColourShadesAndSeparators) {
  auto page = Show(MenuSections{});
  auto bright = std::make_shared<BrightMainMenuStyle>();
  page->setStyle(bright);
  // The style is compared as the same object, the colours below by value, so it does not matter
  // whether a style returns the same colour object each time.
  EXPECT_EQ(page->topShade()->style(), bright);
  EXPECT_TRUE(page->bottomShade()->backgroundColor()->isEqual(*bright->shadeColor()));
  EXPECT_TRUE(page->table()->separatorColor()->isEqual(*bright->separatorColor()));
}

// --- Cells ---

TEST_F(MenuViewTest, WidthThatFitsIsTheContentWithEqualMargins) {
  auto titled = std::make_shared<MenuCell>("A title of some length");
  // The cell is in no table here, so it gets a row's size by hand before it is measured.
  titled->setFrame(CGRectMake(0, 0, 320, 44));
  const double width = titled->widthThatFits();
  sdk::Label& label = *titled->textLabel();
  EXPECT_DOUBLE_EQ(label.frame().origin.x, 15);
  // The huge limits let the label report its full one-line width. The left margin of 15 is then
  // repeated on the right.
  EXPECT_DOUBLE_EQ(width, 15 + label.sizeThatFits(sdk::CGSizeMake(1e9, 1e9)).width + 15);

  auto empty = std::make_shared<MenuCell>("");
  empty->setFrame(CGRectMake(0, 0, 320, 44));
  // With nothing to show the width is 0 and not the two margins, 30.
  EXPECT_EQ(empty->widthThatFits(), 0);

  auto page = Show(MenuSections{{std::string("header text is not measured"), V(empty), V(titled)}});
  // The page takes the larger of 0 and `width`; the section title, which has no cell, adds
  // nothing.
  EXPECT_DOUBLE_EQ(page->widthThatFits(), width);
}

TEST_F(MenuViewTest, DisclosureIsTheStylesArrow) {
  auto dark = std::make_shared<DarkMainMenuStyle>();
  auto bright = std::make_shared<BrightMainMenuStyle>();
  // Stops if the pictures did not load: with null icons the image comparison further down could
  // hold without showing anything.
  ASSERT_NE(dark->arrowIcon(), nullptr) << "the bundle's menu pictures";
  auto cell = std::make_shared<MenuCell>("row");
  cell->setStyle(dark);
  cell->setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  auto* arrow = dynamic_cast<sdk::ImageView*>(cell->accessoryView().get());
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(cell->accessoryType(), sdk::TableViewCellAccessoryType::None) << "the platform's indicator is not set";

  cell->setStyle(bright);
  // Read through the pointer taken before the style changed: the cell must give its existing arrow
  // view a new picture and not put another view in its place.
  EXPECT_EQ(arrow->image(), bright->arrowIcon());
  EXPECT_TRUE(cell->textLabel()->textColor()->isEqual(*bright->itemsTextColor()));
  EXPECT_TRUE(cell->selectedBackgroundView()->backgroundColor()->isEqual(*bright->itemsHighlightColor()));

  cell->setAccessoryType(sdk::TableViewCellAccessoryType::None);
  EXPECT_EQ(cell->accessoryView(), nullptr);
  cell->setAccessoryType(sdk::TableViewCellAccessoryType::Checkmark);
  EXPECT_EQ(cell->accessoryType(), sdk::TableViewCellAccessoryType::Checkmark);
}

TEST_F(MenuViewTest, DisablingDimsOnce) {
  auto cell = std::make_shared<MenuCell>("row", "value");
  const double dim = Skin::current()->mainMenuStyle()->alphaForEnabled(false);
  // If the style did not dim at all, the checks below could not tell a disabled row from an
  // enabled one.
  ASSERT_LT(dim, 1);
  cell->setDisabled(true);
  EXPECT_FALSE(cell->isUserInteractionEnabled());
  EXPECT_FLOAT_EQ(cell->textLabel()->alpha(), dim);
  EXPECT_FLOAT_EQ(cell->detailTextLabel()->alpha(), dim);
  EXPECT_FLOAT_EQ(cell->imageView()->alpha(), dim);
  // Again: nothing changes, whatever the labels show meanwhile.
  cell->textLabel()->setAlpha(0.9);
  cell->setDisabled(true);
  EXPECT_FLOAT_EQ(cell->textLabel()->alpha(), 0.9f);
  cell->setDisabled(false);
  EXPECT_TRUE(cell->isUserInteractionEnabled());
  EXPECT_FLOAT_EQ(cell->detailTextLabel()->alpha(), 1);
}

TEST_F(MenuViewTest, InfoAndActionRowsWithoutConfirmation) {
  int runs = 0;
  bool answer = false;
  auto info = std::make_shared<InfoMenuCell>("Version", "1.0");
  // The answer is captured by reference, so the same cell can refuse the first tap and accept the
  // second.
  auto action = std::make_shared<ActionMenuCell>("Do", [&](ActionMenuCell*) {
    runs++;
    return answer;
  });
  auto page = Show(MenuSections{{V(info), V(action)}});
  EXPECT_EQ(info->detailTextLabel()->text(), "1.0");

  TapRow(*page, {0, 0});
  EXPECT_FALSE(IsSelected(*page, {0, 0})) << "an information row is deselected at once";

  TapRow(*page, {0, 1});
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(IsSelected(*page, {0, 1})) << "the action said no";
  answer = true;
  // The refusal cleared the selection, so this tap selects the row afresh and runs the action a
  // second time.
  TapRow(*page, {0, 1});
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(IsSelected(*page, {0, 1}));
}

TEST_F(MenuViewTest, ActionRowWithAMessageAsksFirst) {
  int runs = 0;
  bool answer = false;
  auto cell = std::make_shared<ActionMenuCell>("Clear", "Really?", [&](ActionMenuCell*) {
    runs++;
    return answer;
  });
  auto page = Show(MenuSections{{V(cell)}});

  struct Case {
    const char* name;
    int64_t button;
    bool answer;
    int runs;
    bool staysSelected;
  };
  const Case cases[] = {
      {"no: nothing runs, selection cleared", 1, false, 0, false},
      {"yes, the action says no: cleared", 0, false, 1, false},
      {"yes, the action says yes: stays", 0, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs = 0;
    answer = c.answer;
    // The last case leaves the row selected; clearing first lets the cases stand in any order.
    page->clearSelection();
    TapRow(*page, {0, 0});
    EXPECT_EQ(runs, 0) << "the tap only shows the alert";
    // The row stays selected while the question is open, and only the answer decides whether it is
    // cleared.
    EXPECT_TRUE(IsSelected(*page, {0, 0}));
    sdk_test::AlertProbe alert = sdk_test::alerts();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert.title(), "Clear");
    // The titles are looked up by the same keys, so the test holds in any language. Their order
    // fixes the case table's indexes: 0 is yes, 1 is no.
    EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{NvxLocalization_getString("IDS_YES_BUTTON", -1),
                                                              NvxLocalization_getString("IDS_NO_BUTTON", -1)}));
    ASSERT_TRUE(alert.tapButton(c.button));
    // Lets the alert's dismissal run to its end before the results are read and the next case taps
    // the row.
    sdk_test::finishAllAnimations();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(IsSelected(*page, {0, 0}), c.staysSelected);
  }
}

// --- The one-field editor ---

class EditorTest : public MenuViewTest {
 protected:
  EditorTest() {
    bar_ = std::make_shared<sdk::NavigationBar>(CGRectMake(0, 0, 320, 44));
    stack_ = StackView::initWithFrame(CGRectMake(0, 64, 320, 504), bar_);
    scene_.window()->addSubview(stack_);
    root_ = std::make_shared<MenuView>("Root", sdk::TableViewStyle::Plain);
    // The root goes in first, so the editor becomes page 1 and popping it has a page to return to.
    stack_->pushView(root_, false);
    parent_ = std::make_shared<sdk::TextField>(CGRectMake(0, 0, 100, 30));
    parent_->setText("abc");
    editor_ = std::make_shared<SingleTextFieldMenu>("Edit", parent_, stack_);
  }
  std::shared_ptr<sdk::NavigationBar> bar_;
  std::shared_ptr<StackView> stack_;
  std::shared_ptr<MenuView> root_;
  std::shared_ptr<sdk::TextField> parent_;
  std::shared_ptr<SingleTextFieldMenu> editor_;
};

TEST_F(EditorTest, ReturnCommitsTheEditAndPopsThePage) {
  stack_->pushView(editor_, true);
  // Time for the push to finish, as the checks below expect the field to have the focus and the
  // keyboard to be up.
  sdk_test::advance(0.5);
  EXPECT_EQ(editor_->textField()->text(), "abc");
  EXPECT_TRUE(editor_->textField()->isFirstResponder());
  EXPECT_TRUE(sdk::Keyboard::shared().isVisible());
  EXPECT_EQ(editor_->table()->numberOfSections(), 1);
  EXPECT_DOUBLE_EQ(editor_->table()->rectForHeaderInSection(0).size.height, kMenuGapHeaderHeight);

  ASSERT_TRUE(sdk_test::typeText("d"));
  EXPECT_EQ(parent_->text(), "abc") << "nothing is written while typing";
  ASSERT_TRUE(sdk_test::pressReturn());
  // Return is the point at which the parent field gets the text; up to then the editor works on
  // its own copy.
  EXPECT_EQ(parent_->text(), "abcd");
  EXPECT_FALSE(editor_->textField()->isFirstResponder());
  sdk_test::advance(0.5);
  EXPECT_EQ(stack_->page(), 0u);
  EXPECT_EQ(stack_->visibleView(), root_.get());
}

TEST_F(EditorTest, EmptyingTheStackLeavesTheFieldUnchanged) {
  stack_->pushView(editor_, false);
  editor_->textField()->setText("changed");
  // Leaving this way is not a commit, unlike Return: the parent keeps "abc" although the editor's
  // field says "changed".
  stack_->popAllViews();
  EXPECT_EQ(parent_->text(), "abc");
}

TEST_F(EditorTest, TheFieldIsTheSkinnedFieldWithItsClearButtonUpToDate) {
  auto editor = std::make_shared<SingleTextFieldMenu>("Edit", parent_, stack_);
  auto* field = dynamic_cast<TextField*>(editor->textField());
  ASSERT_NE(field, nullptr);
  field->setClearButtonMode(sdk::TextFieldViewMode::Always);
  // The qualified call goes past the skinned field's own `rightView` and reads what the platform
  // field actually shows.
  ASSERT_NE(field->sdk::TextField::rightView(), field->ownClearButton()) << "no text yet: no clear button";
  stack_->pushView(editor, false);
  // The parent's text arrives with the push, not when the editor is made; the check above relied
  // on the field still being empty.
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(field->sdk::TextField::rightView(), field->ownClearButton())
      << "the clear button is brought up to date after the text was set from code";

  // The field spans the row inside the row's inset.
  auto cell = editor->textFieldCell();
  layoutNow(*cell);
  const double inset = cell->textLabel()->frame().origin.x;
  EXPECT_GT(inset, 0);
  // The inset is taken off both sides: the field starts where the row's label does and ends as far
  // from the right edge.
  EXPECT_EQ(field->frame(), CGRectMake(inset, 0, cell->bounds().size.width - 2 * inset, cell->bounds().size.height));
}

}  // namespace
}  // namespace zarvo
