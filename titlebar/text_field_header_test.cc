// The rows that hold a skinned text field: deleting in a field whose caret is hidden, and
// the tablet's row arithmetic.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/keyboard.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/testing/title_bar_scene.h"
#include "toolkit/textfield/text_field.h"

namespace {

// The base header with nothing but a bare field, so that the test meets only the delegate code of
// TextFieldHeader.
class FieldRow : public TextFieldHeader {
 public:
  FieldRow() { setTextField(std::make_shared<TextField>(sdk::CGRectMake(0, 0, 200, 28))); }
};

TEST(TextFieldHeaderTest, DeletingInAHiddenCaretFieldEmptiesTheMarkedBlock) {
  titlebar_test::TitleBarScene scene_;
  auto row = std::make_shared<FieldRow>();
  // The row sits in the bar, and the bar was given the root whose stops are counted at the end.
  scene_.makeBar()->addSubview(row);
  scene_.window()->addSubview(row->textField());
  row->textField()->setDelegate(row);
  ASSERT_TRUE(row->textField()->becomeFirstResponder());
  // The caret at the block's end: a deletion there asks the delegate.
  row->textField()->setMarkedText("example.com", {11, 0});
  row->textField()->setCaretHidden(true);
  // In plain text one deletion would take one letter and leave "example.co"; with the caret hidden
  // all 11 characters must go.
  sdk_test::deleteBackward();
  EXPECT_EQ(row->textField()->text(), "");
  EXPECT_FALSE(row->textField()->isCaretHidden());

  row->textField()->setMarkedText("example.com", {0, 0});
  row->textField()->setCaretHidden(true);
  // The caret is at the block's start, where a plain insertion would give "nexample.com".
  ASSERT_TRUE(sdk_test::typeText("n"));
  EXPECT_EQ(row->textField()->text(), "n") << "a typed character replaces the block";
  EXPECT_FALSE(row->textField()->isCaretHidden());
  // Focus was taken once and kept through both halves, hence one stop and not two.
  EXPECT_EQ(scene_.root().stops, 1) << "beginning to edit stopped the page";
}

TEST(TextFieldHeaderTest, TabletRowArithmetic) {
  titlebar_test::TitleBarScene scene(true);
  auto picture = [] {
    auto button = std::make_shared<sdk::Button>();
    button->setImageForState(sdk::Image::imageNamed("skin/omnibar/padlock"), sdk::ControlStateNormal);
    return button;
  };
  auto text = [](const char* title) {
    auto button = std::make_shared<sdk::Button>();
    button->setTitleForState(title, sdk::ControlStateNormal);
    return button;
  };
  std::vector<std::shared_ptr<sdk::Button>> left = {picture(), text("A"), picture()};
  std::vector<std::shared_ptr<sdk::Button>> right = {text("B"), picture()};
  sdk::View field;
  const sdk::CGSize row = sdk::CGSizeMake(700, 52);

  // Buttons on the left start at 0 and are 10 apart: 50 + 10 = 60, then 60 + 73 + 10 = 143, and
  // the field begins at 143 + 50 + 10 = 203.
  TextFieldHeader::layoutTabletTextField(field, left, right, false, row, 34);
  EXPECT_EQ(left[0]->frame().size.width, 50) << "a picture button is widened to 50";
  EXPECT_EQ(left[1]->frame().size.width, 73) << "a text button to 73";
  EXPECT_EQ(left[1]->frame().origin.x, 60);
  EXPECT_EQ(left[2]->frame().origin.x, 143);
  EXPECT_EQ(left[0]->frame().size.height, 52);
  // The right group ends flush with the row: 567 + 73 + 10 + 50 = 700. The field stops 10 short of
  // it, at 557, which makes it 354 wide.
  EXPECT_EQ(right[0]->frame().origin.x, 700 - (73 + 10 + 50 + 10) + 10);
  EXPECT_TRUE(sdk::CGRectEqualToRect(field.frame(), sdk::CGRectMake(203, 0, 567 - 10 - 203, 34)));

  TextFieldHeader::layoutTabletTextField(field, left, right, true, row, 40);
  EXPECT_TRUE(sdk::CGRectEqualToRect(field.frame(), sdk::CGRectMake(0, 0, 700, 40))) << "hidden buttons: the whole row";
  // Hidden buttons are parked outside the row, the left ones ending at or before 0 and the right
  // ones starting at or past 700.
  for (const auto& button : left) EXPECT_LE(sdk::CGRectGetMaxX(button->frame()), 0);
  for (const auto& button : right) EXPECT_GE(button->frame().origin.x, 700);
}

}  // namespace
