// The Vark browser view's text tools on the real VM with the tests' program: the native
// text box the program opens over a form field (what it reports through exports 41 and
// 39, the keyboard while the page moves, the caret), the platform text boxes under it,
// the long press's choice between a selection and the context menu, the selection
// overlay's touch rules, and the program's word and saved-page services.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "bindings/vm_native_text_box.h"
#include "bindings/vm_native_ui.h"
#include "bindings/vm_native_utils.h"
#include "browser/model/focus_element.h"
#include "browser/model/testing/test_browser.h"
#include "browser/vark/ios_native_text_box.h"
#include "browser/vark/ios_native_utils.h"
#include "browser/vark/ios_text_box.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "sdk/foundation/locale.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/toolbar.h"

namespace {

using namespace vark_test;
using nvx_test::Echoes;
using nvx_test::gEchoes;
using zarvo::IOSNativeTextBox;
using zarvo::IOSNativeUI;
using zarvo::IOSNativeUtils;
using zarvo::IOSTextField;
using zarvo::IOSTextView;
using zarvo::VarkBrowserView;

// ---- The program's word and saved-page services ----

TEST(IOSNativeUtilsTest, WordBoundariesWithAndWithoutTheQuoteFlag) {
  // boundaries holds flat start, end pairs, the end exclusive, counted in characters and not in
  // UTF-8 bytes. In the first text 0, 2 is He, 3, 7 is said, 8, 9 the opening quote and 9, 11 the
  // word hi; the guillemet at 13 ends at 14 although UTF-8 spends two bytes on it.
  struct Case {
    const char* text;
    bool quotes;
    std::vector<int32_t> boundaries;
  } cases[] = {
      // Words give their pairs; a run between words gives only the quotes inside it, each
      // as a unit of its own ("\u00AB" and "\u00BB" are guillemets, one unit each).
      {"He said \"hi\" \u00AByo\u00BB", true, {0, 2, 3, 7, 8, 9, 9, 11, 11, 12, 13, 14, 14, 16, 16, 17}},
      {"He said \"hi\" \u00AByo\u00BB", false, {0, 2, 3, 7, 9, 11, 14, 16}},
      // Runs without quotes give nothing; a number is a unit like a word.
      {"one, two 42.", true, {0, 3, 5, 8, 9, 11}},
      {"one, two 42.", false, {0, 3, 5, 8, 9, 11}},
      // Curly quotes inside punctuation, next to each other.
      {"\u201E\u201Cx\u201D", true, {0, 1, 1, 2, 2, 3, 3, 4}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    VMIntArray got = IOSNativeUtils::wordBoundaries(std::string(c.text), c.quotes);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.boundaries) << c.text << (c.quotes ? " with" : " without") << " quotes";
  }
  // Missing text also yields an empty list. An optional without a value is unequal to any vector,
  // so a missing result would fail this check.
  EXPECT_EQ(IOSNativeUtils::wordBoundaries(std::nullopt, true), (std::vector<int32_t>{}));
}

TEST(IOSNativeUtilsTest, TheProgramReachesTheImplementationsThroughTheBindingClasses) {
  IOSNativeUtils::load();
  IOSNativeUI::load();
  EXPECT_EQ(VMNativeUtils::wordBoundaries(std::string("a b"), false), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(VMNativeUtils::stringToLower(std::string("HeLLo \u00C4\u00D6")), std::string("hello \u00E4\u00F6"));
  // Lower casing passes a missing string on as missing, unlike wordBoundaries, which answers it
  // with an empty list.
  EXPECT_EQ(VMNativeUtils::stringToLower(std::nullopt), std::nullopt);
  // The natives this class does not answer keep their defaults.
  EXPECT_EQ(VMNativeUtils::replaceAll(std::string("a"), std::nullopt, std::nullopt), std::nullopt);
}

TEST(IOSNativeUtilsTest, LowerCasingFollowsTheUsersLanguage) {
  // The language list is set through static calls and outlives the test, so it is reset at the
  // end. The checks are EXPECT and not ASSERT: a failing one does not leave the function, and the
  // reset is still reached.
  sdk::Locale::setPreferredLanguages({"tr"});
  EXPECT_EQ(IOSNativeUtils::stringToLower(std::string("I")), std::string("\u0131"));  // dotless i
  sdk::Locale::setPreferredLanguages({"en"});
  EXPECT_EQ(IOSNativeUtils::stringToLower(std::string("I")), std::string("i"));
  sdk::Locale::reset();
}

TEST(IOSNativeUITest, OnlyExactWebArchivesAreSavedPages) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ios_native_ui_test";
  // The folder's name is fixed, so files left by an interrupted run are removed first; a leftover
  // archive would join the list.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.webarchive", "b.WEBARCHIVE", "c.WebArchive", "d.txt", "e.webarchive.bak", "f.vark"})
    std::ofstream(folder / name) << "x";
  std::vector<std::string> paths = IOSNativeUI::webArchivesInFolder(folder.string());
  EXPECT_EQ(paths, (std::vector<std::string>{(folder / "a.webarchive").string()}));
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(IOSNativeUI::webArchivesInFolder(folder.string()).empty()) << "a missing folder lists nothing";
}

// ---- The platform text boxes ----

class IOSTextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { scene_ = std::make_unique<sdk_test::TestScene>(sdk::LaunchOptions{}); }
  std::unique_ptr<sdk_test::TestScene> scene_;
};

// The boxes differ where their use does: the field shows Done, as Return ends its editing, while
// the text view capitalizes sentences and keeps the default key, as Return there types a line
// break.
TEST_F(IOSTextBoxTest, BothBoxesStartWithTheirInputSettings) {
  auto accessory = std::make_shared<sdk::View>();
  auto field = IOSTextField::initWithAccessoryView(accessory);
  auto view = IOSTextView::initWithAccessoryView(accessory);
  EXPECT_EQ(field->frame(), sdk::CGRectZero);
  EXPECT_EQ(field->autocapitalizationType(), sdk::TextAutocapitalizationType::None);
  EXPECT_EQ(field->returnKeyType(), sdk::ReturnKeyType::Done);
  EXPECT_EQ(field->clearButtonMode(), sdk::TextFieldViewMode::Never);
  EXPECT_FALSE(field->clearsOnBeginEditing());
  EXPECT_EQ(field->contentVerticalAlignment(), sdk::ControlContentVerticalAlignment::Center);
  EXPECT_EQ(field->inputAccessoryView(), accessory);
  EXPECT_EQ(field->contentMode(), sdk::ViewContentMode::Redraw);
  EXPECT_EQ(view->frame(), sdk::CGRectZero);
  EXPECT_EQ(view->autocapitalizationType(), sdk::TextAutocapitalizationType::Sentences);
  EXPECT_EQ(view->autocorrectionType(), sdk::TextAutocorrectionType::Default);
  EXPECT_EQ(view->returnKeyType(), sdk::ReturnKeyType::Default);
  EXPECT_TRUE(view->alwaysBounceVertical());
  EXPECT_FALSE(view->enablesReturnKeyAutomatically());
  EXPECT_EQ(view->inputAccessoryView(), accessory);
}

TEST_F(IOSTextBoxTest, TheTextViewsFirstFrameShowsTheEndOfItsTextAndLaterFramesKeepTheOffset) {
  auto view = IOSTextView::initWithAccessoryView(nullptr);
  std::string text;
  for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\n";
  view->setText(text);
  // The content size has to be known before the first frame is set, because the scroll is worked
  // out then: 300 - 100 = 200 across and 900 - 80 = 820 down.
  view->setContentSize({300, 900});
  view->setFrame({{0, 0}, {100, 80}});
  EXPECT_EQ(view->contentOffset(), (sdk::CGPoint{200, 820}));
  view->setContentOffset({0, 10});
  view->setFrame({{0, 0}, {120, 60}});
  EXPECT_EQ(view->contentOffset(), (sdk::CGPoint{0, 10})) << "only the first frame scrolls";

  auto small = IOSTextView::initWithAccessoryView(nullptr);
  // Here the same sums give 50 - 100 = -50 and 20 - 80 = -60, and both are raised to 0.
  small->setContentSize({50, 20});
  small->setFrame({{0, 0}, {100, 80}});
  EXPECT_EQ(small->contentOffset(), (sdk::CGPoint{0, 0})) << "never below 0";
}

TEST_F(IOSTextBoxTest, TheTextViewScrollsAtOnceAndDropsItsBottomInsetWithoutAutocorrection) {
  auto view = IOSTextView::initWithAccessoryView(nullptr);
  view->setFrame({{0, 0}, {100, 80}});
  view->setContentSize({100, 500});
  view->setContentOffset({0, 300}, true);
  EXPECT_EQ(view->contentOffset(), (sdk::CGPoint{0, 300})) << "no animation";

  view->setContentInset({5, 0, 40, 0});
  EXPECT_EQ(view->contentInset().bottom, 40);
  // Turning autocorrection off removes the bottom inset already set and also the bottom of the one
  // set later; the top, 5 and then 6, is kept.
  view->setAutocorrectionType(sdk::TextAutocorrectionType::No);
  EXPECT_EQ(view->contentInset(), (sdk::EdgeInsets{5, 0, 0, 0}));
  view->setContentInset({6, 0, 30, 0});
  EXPECT_EQ(view->contentInset(), (sdk::EdgeInsets{6, 0, 0, 0})) << "no bottom while autocorrection is off";
}

// Implements the content interface beside the ordinary delegate one. It is handed over through
// setDelegate alone, so the field has to discover the second interface on the object by itself.
class ContentListener : public sdk::TextFieldDelegate, public zarvo::IOSTextFieldContentDelegate {
 public:
  void textFieldContentChanged(IOSTextField* field) override { changes.push_back(field->text()); }
  std::vector<std::string> changes;
};
class PlainDelegate : public sdk::TextFieldDelegate {};

TEST_F(IOSTextBoxTest, OnlyADelegateThatListensHearsEveryChangeOfTheField) {
  auto field = IOSTextField::initWithAccessoryView(nullptr);
  field->setFrame({{0, 0}, {200, 30}});
  scene_->window()->addSubview(field);
  auto listener = std::make_shared<ContentListener>();
  field->setDelegate(listener);
  auto plain = std::make_shared<PlainDelegate>();
  field->setDelegate(plain);  // a later delegate leaves the listener's target
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(sdk_test::typeText("ab"));
  EXPECT_EQ(listener->changes, (std::vector<std::string>{"a", "ab"}));

  // A second field is needed because the first still carries the listener's target. Its event mask
  // must lack the editing-changed bit: for a delegate that does not listen, no target is added.
  auto other = IOSTextField::initWithAccessoryView(nullptr);
  other->setDelegate(plain);
  EXPECT_EQ(other->allControlEvents() & sdk::ControlEventEditingChanged, 0u);
}

TEST_F(IOSTextBoxTest, TheFieldsVerticalOffsetCentresOneLineAndIsNeverNegative) {
  auto field = IOSTextField::initWithAccessoryView(nullptr);
  field->setFont(sdk::Font::systemFontOfSize(17));
  // The line height is read from the font so that the sums hold whatever its metrics: a frame 10
  // taller leaves 10 / 2 = 5 above the line, and one 4 shorter would give -2, which becomes 0.
  const double line = field->font()->lineHeight();
  field->setFrame({{0, 0}, {100, line + 10}});
  EXPECT_DOUBLE_EQ(field->yOffset(), 5);
  field->setFrame({{0, 0}, {100, line - 4}});
  EXPECT_EQ(field->yOffset(), 0);
}

// ---- The native text box over the tests' program ----

class VarkTextBoxTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so the failure has
    // to be looked for here before the scene and view are built on it.
    if (HasFatalFailure()) return;
    IOSNativeTextBox::load();
    sdk::LaunchOptions options;
    options.screenScale = 1;
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {320, 480}}, false);
    ASSERT_NE(view_, nullptr);
    scene_->window()->addSubview(view_);
    Set(kSetSize, {320, 2000});
    view_->varkView()->updateDocumentSize();
    sdk_test::runUntilIdle();
    // Start-up has echoes of its own; dropping them leaves each test with the calls it causes.
    gEchoes.clear();
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so the view may be null. It is shut down first and
    // released before the scene, and both go before the base class tears down its part.
    if (view_) view_->shutdown();
    view_.reset();
    scene_.reset();
    VarkProgramTest::TearDown();
  }
  // The program asks for a box over the field at (20, 100, 200, 30), shown once its call
  // has returned.
  IOSNativeTextBox* Open(const std::string& text, bool multiline = false, bool password = false) {
    // The box is made on a later turn of the main queue, so the check before runUntilIdle must
    // find none. The returned pointer is a bare one, null if no box came: the view's shared_ptr
    // owns the box, and a caller that needs it through a close takes its own reference.
    view_->browserListener()->openTextBox(text, multiline, false, password, false, 20, 100, 200, 30, nullptr);
    EXPECT_EQ(view_->textBox(), nullptr) << "nothing is shown inside the program's call";
    sdk_test::runUntilIdle();
    return view_->textBox().get();
  }
  // Echo lines of exports 39 and 41 only.
  static Echoes Reports() {
    Echoes lines;
    // rfind with position 0 can only match at the start, so this is a prefix test; a line
    // beginning 139: is not taken for 39:.
    for (const std::string& line : gEchoes)
      if (line.rfind("39:", 0) == 0 || line.rfind("41:", 0) == 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<VarkBrowserView> view_;
};

TEST_F(VarkTextBoxTest, ASingleLineBoxReportsItsTextAndReturnEndsIt) {
  IOSNativeTextBox* box = Open("ab");
  ASSERT_NE(box, nullptr);
  sdk::View* editor = box->view();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->superview(), view_.get());
  EXPECT_TRUE(editor->isFirstResponder());
  EXPECT_EQ(Reports(), (Echoes{"41: 1 1 object \"ab\""})) << "the text when editing begins";
  EXPECT_FALSE(view_->canBecomeFirstResponder()) << "the box keeps the keyboard";

  ASSERT_TRUE(sdk_test::typeText("c"));
  // Earlier reports are still in the list, so only the last is compared. A report carries the
  // whole text, abc, and not the typed letter.
  EXPECT_EQ(Reports().back(), "41: 1 1 object \"abc\"");
  gEchoes.clear();
  ASSERT_TRUE(sdk_test::pressReturn());
  // The first number of export 39 tells how editing ended: 1 here for Return, 0 in the tests below
  // for Done, a close or a load.
  EXPECT_EQ(Reports(), (Echoes{"39: 1 0 object"})) << "Return ends editing as a submit";
  EXPECT_EQ(view_->textBox(), nullptr);
  EXPECT_EQ(editor->superview(), nullptr);
  EXPECT_TRUE(view_->canBecomeFirstResponder());
}

TEST_F(VarkTextBoxTest, DoneAndTheProgramsCloseEndEditingWithoutSubmitting) {
  IOSNativeTextBox* box = Open("x");
  ASSERT_NE(box, nullptr);
  gEchoes.clear();
  // The Done button of the bar above the keyboard.
  ASSERT_EQ(box->keyboardAccessoryView()->items().size(), 2u);
  box->keyboardAccessoryView()->items()[1]->action()(box->keyboardAccessoryView()->items()[1].get());
  EXPECT_EQ(Reports(), (Echoes{"39: 0 0 object"}));
  EXPECT_EQ(view_->textBox(), nullptr);

  box = Open("y");
  ASSERT_NE(box, nullptr);
  gEchoes.clear();
  // Closing makes the view let go of its reference, so this one keeps the box alive until close
  // has returned.
  std::shared_ptr<IOSNativeTextBox> held = view_->textBox();
  held->close();  // the program's close (-287) while the box is first responder
  // The whole list is compared, so the end of editing must be reported once and not again by the
  // close itself.
  EXPECT_EQ(Reports(), (Echoes{"39: 0 0 object"})) << "the end of editing comes first";
  EXPECT_EQ(view_->textBox(), nullptr);
  EXPECT_FALSE(sdk::Keyboard::shared().isVisible());
}

// A load that begins while a field is edited (its form sent by a tap on the page's button,
// which leaves the box first responder) takes the box and the keyboard away with the page.
TEST_F(VarkTextBoxTest, ALoadThatBeginsWhileEditingClosesTheBoxAndTheKeyboard) {
  IOSNativeTextBox* box = Open("query");
  ASSERT_NE(box, nullptr);
  sdk::View* editor = box->view();
  ASSERT_TRUE(editor->isFirstResponder());
  ASSERT_TRUE(sdk::Keyboard::shared().isVisible());
  gEchoes.clear();
  // The start of a load is signalled directly, with no request made. The queue is drained before
  // the checks, so the closing may happen on a later turn.
  view_->browserListener()->loadingStateChanged(true);
  sdk_test::runUntilIdle();
  EXPECT_EQ(view_->textBox(), nullptr);
  EXPECT_EQ(editor->superview(), nullptr);
  EXPECT_FALSE(sdk::Keyboard::shared().isVisible());
  EXPECT_EQ(Reports(), (Echoes{"39: 0 0 object"})) << "the editing ends, not as a submit";
  view_->browserListener()->loadingStateChanged(false);
}

TEST_F(VarkTextBoxTest, APasswordBoxIsSecureWithoutAutocorrectionAndItsMaskIsAStar) {
  IOSNativeTextBox* box = Open("secret", false, true);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->textBox()->input().isSecureTextEntry());
  EXPECT_EQ(box->textBox()->input().autocorrectionType(), sdk::TextAutocorrectionType::No);
  // The helper input holds the keyboard while the page moves, so it needs the same secure entry
  // and autocorrection settings as the box it covers for.
  EXPECT_TRUE(box->helperInput()->isSecureTextEntry());
  EXPECT_EQ(box->helperInput()->autocorrectionType(), sdk::TextAutocorrectionType::No);
  EXPECT_EQ(VMNativeTextBox::passwordMaskCharacter(), '*');
  EXPECT_TRUE(VMNativeTextBox::supportsNotifyOnChange(7));
  EXPECT_EQ(VMNativeTextBox::supportsFullscreenOnly(), 0);

  // Open expects no box before the queue runs, so the password box has to be closed first. The
  // plain box then shows that the settings do not carry over.
  view_->closeTextBox();
  IOSNativeTextBox* plain = Open("open");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->textBox()->input().isSecureTextEntry());
  EXPECT_EQ(plain->textBox()->input().autocorrectionType(), sdk::TextAutocorrectionType::Default);
}

TEST_F(VarkTextBoxTest, TheKeyboardStaysWhileThePageMovesAndNothingIsReported) {
  IOSNativeTextBox* box = Open("abc");
  ASSERT_NE(box, nullptr);
  gEchoes.clear();
  view_->willAnimateContent();
  EXPECT_TRUE(box->helperInput()->isFirstResponder());
  EXPECT_TRUE(sdk::Keyboard::shared().isVisible());
  view_->didAnimateContent();
  EXPECT_TRUE(box->view()->isFirstResponder());
  EXPECT_EQ(box->helperInput()->superview(), nullptr);
  EXPECT_TRUE(sdk::Keyboard::shared().isVisible());
  // The editor has lost and regained first responder status by now. Neither change may reach the
  // program: a 39 would tell it that editing ended, and a 41 would send the text again.
  EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(gEchoes);
  EXPECT_EQ(view_->textBox().get(), box);
}

TEST_F(VarkTextBoxTest, TheCaretPositionIsMinusOneForASelection) {
  IOSNativeTextBox* box = Open("abcdef");
  ASSERT_NE(box, nullptr);
  // A range is a location and a length: {1, 2} selects two characters and has no single caret,
  // hence -1, while {3, 0} is a caret at 3.
  box->textBox()->input().setSelectedTextRange({1, 2});
  EXPECT_EQ(box->getCursorPos(), -1);
  box->textBox()->input().setSelectedTextRange({3, 0});
  EXPECT_EQ(box->getCursorPos(), 3);
  box->setValue(std::string("new"));
  EXPECT_EQ(box->getValue(), std::string("new"));
}

TEST_F(VarkTextBoxTest, AMultiLineBoxReportsEditsAndTakesReturnAsText) {
  IOSNativeTextBox* box = Open("a", true);
  ASSERT_NE(box, nullptr);
  EXPECT_NE(dynamic_cast<IOSTextView*>(box->textBox()), nullptr);
  EXPECT_TRUE(Reports().empty()) << "a text view says nothing when editing begins";
  ASSERT_TRUE(sdk_test::pressReturn());
  // Return adds a line break and the new text is reported by 41, with no 39 and the box still
  // open; in the single-line box the same key ends editing.
  EXPECT_EQ(Reports(), (Echoes{"41: 1 1 object \"a\n\""}));
  EXPECT_EQ(view_->textBox().get(), box);
}

TEST_F(VarkTextBoxTest, TheBoxLiesOverItsFieldAtThePagesZoomAndANavigationClosesIt) {
  IOSNativeTextBox* box = Open("abc");
  ASSERT_NE(box, nullptr);
  // The page at its normal zoom: document units are points, the frame 1 point inside.
  view_->layoutTextBox(false, false);
  const sdk::CGRect frame = box->view()->frame();
  const sdk::CGRect viewport = view_->varkView()->viewport();
  // The field at (20, 100, 200, 30) drawn in by 1 on each side gives (21, 101, 198, 28), and
  // subtracting the viewport origin moves that into the view: with the page scrolled down by 50
  // the box would stand at 51.
  EXPECT_EQ(frame, (sdk::CGRect{{21 - viewport.origin.x, 101 - viewport.origin.y}, {198, 28}}));
  std::optional<sdk::URLRequest> allowed =
      view_->willLoadRequest(sdk::URLRequest(sdk::URL::URLWithString("http://next.test/")));
  EXPECT_TRUE(allowed.has_value());
  EXPECT_EQ(view_->textBox(), nullptr) << "an allowed navigation closes the box";
}

// ---- The long press ----

class VarkLongPressTest : public VarkTextBoxTest {};

TEST_F(VarkLongPressTest, PlainTextSelectsOnlyWhenTheDelegateTakesLongPressesAndOtherElementsGoToItsMenu) {
  using Method = zarvo::WebBrowserDelegate::Method;
  auto none = std::make_shared<zarvo_test::RecordingBrowserDelegate>(std::set<Method>{});
  auto taker = std::make_shared<zarvo_test::RecordingBrowserDelegate>(std::set<Method>{Method::longPressedElement});
  // Plain text, kind 0, starts a selection only with a delegate that takes long presses, and that
  // delegate then hears nothing. A link goes to the delegate and no selection starts; with no
  // element under the finger neither happens.
  struct Case {
    std::shared_ptr<zarvo_test::RecordingBrowserDelegate> delegate;
    int32_t kind;  // -1: no element
    bool selects;
    std::vector<std::string> calls;
  } cases[] = {
      {taker, 0, true, {}},
      {none, 0, false, {}},
      {taker, zarvo::kVarkElementLink, false, {"longPressedElement 16"}},
      {taker, -1, false, {}},
  };
  for (const Case& c : cases) {
    // The rows share one view, and three share taker, so the recorded calls and echoes are cleared
    // before each press.
    c.delegate->calls.clear();
    view_->setDelegate(c.delegate);
    view_->setFocusElement(
        c.kind < 0 ? nullptr
                   : zarvo::FocusElement::initFromVark(c.kind, std::string("http://a.test/"), std::nullopt, 0, {}, {}));
    gEchoes.clear();
    view_->longPressedAtPoint({30, 40});
    EXPECT_EQ(view_->textSelectionView()->superview() == view_.get(), c.selects) << c.kind;
    // Counting, not searching, makes a selection started twice fail as well.
    EXPECT_EQ(std::count(gEchoes.begin(), gEchoes.end(), "196: 1 0 0 object"), c.selects ? 1 : 0)
        << ::testing::PrintToString(gEchoes);
    EXPECT_EQ(c.delegate->calls, c.calls) << c.kind;
    // This also runs for rows where no overlay appeared, and the next row must begin without one.
    view_->cancelTextSelection();
    EXPECT_EQ(view_->textSelectionView()->superview(), nullptr);
  }
}

TEST_F(VarkLongPressTest, TheProgramIsAskedAboutTheDocumentPointUnderTheFinger) {
  // The page has not been scrolled or zoomed, so the view point and the document point are both
  // (30, 40).
  view_->varkView()->longPressed({30, 40}, {30, 40});
  EXPECT_THAT(gEchoes, ::testing::Contains("204: 30 40 object"));
}

// ---- The selection overlay's touch rules ----

TEST(VarkTextSelectionViewTest, EdgeDistances) {
  using zarvo::VarkTextSelectionView;
  // The rectangle spans 10 to 30 across and 10 to 20 down. For (0, 15) the nearer side edge is 10
  // away and the nearer top or bottom edge 5, so the result is 10; for (20, 31) the distances are
  // 10 and 11, giving 11. A point inside gives 0, however far its edges are.
  const sdk::CGRect r{{10, 10}, {20, 10}};
  struct Case {
    sdk::CGPoint p;
    double distance;
  } cases[] = {
      {{15, 15}, 0},   // inside
      {{0, 15}, 10},   // left of it: 10 from the left edge, 5 from the nearer horizontal one
      {{35, 15}, 5},   // right: 5 from the right edge, 5 from both horizontal edges
      {{20, 31}, 11},  // below
      {{41, 31}, 11},  // off a corner: the larger of the two
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(VarkTextSelectionView::edgeDistance(c.p, r), c.distance) << c.p.x << "," << c.p.y;
}

}  // namespace
