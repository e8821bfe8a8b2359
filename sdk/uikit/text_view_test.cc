// Text views: typing through the delegate (Return is a new line), the content growing
// with the text, the caret moving by lines, and the end of editing.
#include "sdk/uikit/text_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

// Logs each question and notice together with the text the view holds at that moment, so the tests
// can check both the order of calls and that the question comes before the change. Scrolls are
// only counted, which keeps the exact log comparisons free of them.
class Recorder : public TextViewDelegate {
 public:
  bool textViewShouldChangeTextInRange(TextView* view, TextRange range, const std::string& text) override {
    log.push_back("should change [" + std::to_string(range.location) + "," + std::to_string(range.length) + "] '" +
                  text + "' in '" + view->text() + "'");
    // Refusing "#" must leave both text and caret alone: the "b" typed after it is asked about at
    // [1,0] again, still in 'a'.
    return text != "#";
  }
  void textViewDidChange(TextView* view) override { log.push_back("did change '" + view->text() + "'"); }
  void textViewDidBeginEditing(TextView*) override { log.push_back("did begin"); }
  void textViewDidEndEditing(TextView*) override { log.push_back("did end"); }
  void scrollViewDidScroll(ScrollView*) override { scrolls++; }
  std::vector<std::string> log;
  int scrolls = 0;
};

TEST(TextViewTest, TypingAsksChangesAndTellsAndReturnIsANewLine) {
  sdk_test::TestScene scene;
  auto view = std::make_shared<TextView>(CGRectMake(10, 60, 300, 100));
  auto delegate = std::make_shared<Recorder>();
  view->setDelegate(delegate);
  scene.window()->addSubview(view);
  // The caret goes to the end of "a", which is why the first typed character is asked about at
  // location 1.
  view->setText("a");
  EXPECT_TRUE(delegate->log.empty()) << "setText tells nobody";
  // The frame covers x 10 to 310 and y 60 to 160 in the window, so this point lands on the view
  // and begins editing.
  sdk_test::tap({50, 80});
  ASSERT_TRUE(view->isFirstResponder());
  EXPECT_TRUE(Keyboard::shared().isVisible());
  sdk_test::typeText("#b\n");
  EXPECT_EQ(view->text(), "ab\n");
  EXPECT_THAT(delegate->log,
              ElementsAre("did begin", "should change [1,0] '#' in 'a'", "should change [1,0] 'b' in 'a'",
                          "did change 'ab'", "should change [2,0] '\n' in 'ab'", "did change 'ab\n'"));
  delegate->log.clear();
  view->resignFirstResponder();
  EXPECT_THAT(delegate->log, ElementsAre("did end"));
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST(TextViewTest, TheContentGrowsWithTheLinesAndTypingKeepsTheCaretInView) {
  sdk_test::TestScene scene;
  auto view = std::make_shared<TextView>(CGRectMake(0, 60, 200, 80));
  auto delegate = std::make_shared<Recorder>();
  view->setDelegate(delegate);
  scene.window()->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  // Measured while the text is empty: even then the content has room for one line besides the
  // insets.
  CGFloat oneLine = view->contentSize().height;
  EXPECT_GT(oneLine, kTextViewContainerInset.top + kTextViewContainerInset.bottom);
  sdk_test::typeText("one\ntwo\nthree\nfour\nfive\nsix\nseven");
  CGFloat line = view->font()->lineHeight();
  // Seven words with six newlines between them make seven lines, six more than the baseline.
  EXPECT_NEAR(view->contentSize().height, oneLine + 6 * line, 1);
  EXPECT_GT(view->contentOffset().y, 0) << "the caret on the last line is in view";
  EXPECT_GT(delegate->scrolls, 0);
  CGRect caret = view->caretRectForPosition(view->endOfDocument());
  // 80 is the view's height, so the right side is the lowest visible content y, with a little room
  // for rounding.
  EXPECT_LE(CGRectGetMaxY(caret), view->contentOffset().y + 80 + 0.01);

  // Up keeps the caret's place on the line above; down past the end goes to the end.
  TextPosition end = view->endOfDocument();
  // The end is offset 33, after "seven". The line above is shorter than that x, so the caret stops
  // at its end, offset 27, and the three characters before it are "six".
  std::optional<TextPosition> up = view->positionFromPositionInDirection(end, TextLayoutDirection::Up, 1);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(view->textInRange(view->textRangeFromPosition({up->offset - 3}, *up)), "six");
  EXPECT_EQ(view->positionFromPositionInDirection(end, TextLayoutDirection::Down, 1)->offset, end.offset);
  // Offset 4 starts "two", the second line; five lines up runs past the first, which gives the
  // start of the text.
  EXPECT_EQ(view->positionFromPositionInDirection({4}, TextLayoutDirection::Up, 5)->offset, 0);

  // A long line wraps to the width.
  view->setText(std::string(60, 'x') + " " + std::string(60, 'y'));
  // There is no newline in this text, so a lower caret at the end can only come from wrapping.
  EXPECT_GT(view->caretRectForPosition(view->endOfDocument()).origin.y, view->caretRectForPosition({0}).origin.y);
  EXPECT_EQ(view->closestPositionToPoint(view->caretRectForPosition({0}).origin).offset, 0);
}

TEST(TextViewTest, AViewThatIsNotEditableTakesNoKeyboard) {
  sdk_test::TestScene scene;
  auto view = std::make_shared<TextView>(CGRectMake(0, 60, 200, 80));
  scene.window()->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  // Editing has to end at once here, not at the next touch, and later requests to become first
  // responder are refused.
  view->setEditable(false);
  EXPECT_FALSE(view->isFirstResponder());
  EXPECT_FALSE(view->becomeFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

}  // namespace
}  // namespace sdk
