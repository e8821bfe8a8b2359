// Typing into the address field of a phone's title bar, per key: the key goes into a field
// that already holds an address of 100, 1,000 or 5,000 characters (the caret at its end),
// and the field is laid out and drawn at the screen's scale, as a person sees each key (the
// rest of the window does not change with the key).
// Beside it a suggestion row whose title is the typed text, laid out and drawn at each
// key as the list shows it. The cost per key should be the same at every length: the
// field shapes and draws only the pieces of the line around the caret, the row only the
// beginning of its text that its width can show.
//
// The text is put back to its length every 64 keys, outside the timing, so that each
// length is measured at that length.
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/time.h"
#include "titlebar/addressfield/omni_field.h"
#include "titlebar/rows/testing/fake_title_bar_root.h"
#include "titlebar/suggestions/suggestion_cell.h"
#include "titlebar/testing/title_bar_scene.h"

namespace {

// A search address of `length` characters, as long query strings are.
std::string Address(size_t length) {
  std::string text = "https://www.example.com/search?";
  for (int i = 0; text.size() < length; i++) text += "q" + std::to_string(i) + "=some+typed+words&";
  return text.substr(0, length);
}

constexpr size_t kRefill = 64;

// An address field holding the text in a row of a bar across the scene's window, being
// edited; null, the benchmark told, when it does not begin editing.
struct FieldInBar {
  titlebar_test::RowInBar row;
  std::shared_ptr<OmniField> field;
};
FieldInBar EditedField(titlebar_test::TitleBarScene& scene, const std::string& text, benchmark::State& state) {
  FieldInBar made{titlebar_test::MakeRowInBar(scene.rootShared(), sdk::CGRectMake(0, 0, 320, 64)),
                  std::make_shared<OmniField>(sdk::CGRectMake(8, 26, 304, 30))};
  made.row.row->addSubview(made.field);
  scene.window()->addSubview(made.row.bar);
  made.field->setText(text);
  if (!made.field->becomeFirstResponder()) {
    state.SkipWithError("the field did not begin editing");
    made.field = nullptr;
  }
  sdk_test::finishAllAnimations();
  return made;
}

void BM_KeyIntoAddressField(benchmark::State& state) {
  const size_t length = size_t(state.range(0));
  titlebar_test::TitleBarScene scene;
  const std::string address = Address(length);
  FieldInBar made = EditedField(scene, address, state);
  const std::shared_ptr<OmniField>& field = made.field;
  if (!field) return;
  size_t typed = 0;
  for (auto _ : state) {
    sdk::Keyboard::shared().typeText(std::string(1, char('a' + typed % 26)));
    benchmark::DoNotOptimize(sdk_test::renderImage(field.get(), 2));
    if (++typed % kRefill == 0) {
      state.PauseTiming();
      field->setText(address);
      state.ResumeTiming();
    }
  }
  state.SetLabel(std::to_string(length) + " characters");
  field->resignFirstResponder();
  sdk_test::finishAllAnimations();
}
BENCHMARK(BM_KeyIntoAddressField)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// `length` characters of words, each different from the words near it, as a text someone
// pastes is (the pieces of the line seldom repeat).
std::string PastedWords(size_t length) {
  static const char* const kWords[] = {"alpha", "bravo", "delta", "gamma", "kappa", "omega", "sigma", "theta"};
  std::mt19937 pick(7);
  std::string text;
  while (text.size() < length) text += std::string(kWords[pick() % 8]) + std::to_string(pick() % 1000) + " ";
  return text.substr(0, length);
}

// A text of 200 KB or 1 MB pasted into the empty address field, which is then laid out and
// drawn: what a person waits for between the paste and the field showing its end.
void BM_PasteIntoAddressField(benchmark::State& state) {
  const size_t length = size_t(state.range(0));
  titlebar_test::TitleBarScene scene;
  FieldInBar made = EditedField(scene, "", state);
  const std::shared_ptr<OmniField>& field = made.field;
  if (!field) return;
  const std::string text = PastedWords(length);
  for (auto _ : state) {
    state.PauseTiming();
    field->setText("");
    field->layoutIfNeeded();
    sdk::Pasteboard::general().setString(text);
    state.ResumeTiming();
    field->performAction("paste:", nullptr);
    field->layoutIfNeeded();
    benchmark::DoNotOptimize(sdk_test::renderImage(field.get(), 2));
  }
  state.SetLabel(std::to_string(length / 1024) + " KB");
  field->resignFirstResponder();
  sdk_test::finishAllAnimations();
}
BENCHMARK(BM_PasteIntoAddressField)->Arg(200 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_SuggestionRowOfTypedText(benchmark::State& state) {
  const size_t length = size_t(state.range(0));
  titlebar_test::TitleBarScene scene;
  auto cell = std::make_shared<SuggestionCell>(sdk::TableViewCellStyle::Default, "suggestion");
  cell->setFrame(sdk::CGRectMake(0, 0, 320, 44));
  cell->setSource(SuggestionCell::kSearchEngine);
  cell->setSearchEngineName("Example");
  scene.window()->addSubview(cell);
  std::string text = Address(length);
  for (auto _ : state) {
    text.push_back(char('a' + text.size() % 26));
    cell->setTitleFragments({"", text});
    cell->layoutIfNeeded();
    benchmark::DoNotOptimize(sdk_test::renderImage(cell.get(), 2));
    if (text.size() >= length + kRefill) {
      state.PauseTiming();
      text.resize(length);
      state.ResumeTiming();
    }
  }
  state.SetLabel(std::to_string(length) + " characters");
}
BENCHMARK(BM_SuggestionRowOfTypedText)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
