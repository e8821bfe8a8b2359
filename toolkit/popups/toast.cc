#include "toolkit/popups/toast.h"

#include <algorithm>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/screen.h"
#include "toolkit/categories/color_zarvo.h"

namespace zarvo {

namespace {

constexpr char16_t kEllipsis = u'\u2026';
// A word longer than this is cut unmeasured, to no more than this: no toast's line holds
// as much, and measuring a word shapes all of it.
constexpr size_t kLongestMeasuredWord = 512;

// What ends a line without taking room on it.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\u00A0' || c == u'\u3000'; }

// The width of the text on one line of a label in the font.
sdk::CGFloat LineWidth(const std::u16string& text, sdk::Label& probe) {
  probe.setText(base::UTF16ToUTF8(text));
  sdk::LabelLayout layout = probe.layoutInRect(sdk::CGRectZero);
  return layout.lines.empty() ? 0 : layout.lines[0].width;
}

// The word (no blanks at its end) cut to the longest start that fits the width with "…"
// after it: one character at least, and never the first half of a surrogate pair.
std::u16string CutWord(const std::u16string& word, sdk::CGFloat width, sdk::Label& probe) {
  auto cut = [&](size_t n) {
    if (n > 0 && n < word.size() && word[n] >= 0xDC00 && word[n] <= 0xDFFF) n--;
    return word.substr(0, n) + kEllipsis;
  };
  size_t low = 1, high = std::min(word.size(), kLongestMeasuredWord);
  while (low < high) {
    const size_t middle = (low + high + 1) / 2;
    if (LineWidth(cut(middle), probe) <= width)
      low = middle;
    else
      high = middle - 1;
  }
  return cut(low);
}

std::vector<std::shared_ptr<Toast>>& List() {
  static auto* list = new std::vector<std::shared_ptr<Toast>>();
  return *list;
}

std::shared_ptr<sdk::Label> MakeLabel(const std::string& text) {
  auto label = std::make_shared<sdk::Label>();
  label->setNumberOfLines(0);
  label->setText(text);
  label->setTextColor(ColorFromRGB(0x4D4D4D));
  return label;
}

}  // namespace

std::string ToastTextFittingWords(const std::string& text, const std::shared_ptr<sdk::Font>& font, sdk::CGFloat width) {
  const std::u16string whole = base::UTF8ToUTF16(text);
  std::unique_ptr<sdk::CFStringTokenizer> words =
      sdk::CFStringTokenizer::create(whole, sdk::kCFStringTokenizerUnitLineBreak);
  if (!words || !(width > 0)) return text;
  sdk::Label probe;
  probe.setFont(font);
  std::u16string fitted;
  size_t done = 0;
  bool cut = false;
  while (words->advanceToNextToken() != sdk::kCFStringTokenizerTokenNone) {
    const sdk::TextRange range = words->currentTokenRange();
    const size_t start = size_t(range.location), end = start + size_t(range.length);
    if (start < done || end > whole.size()) break;
    size_t inked = end;
    while (inked > start && IsBlank(whole[inked - 1])) inked--;
    fitted.append(whole, done, start - done);
    const std::u16string word = whole.substr(start, inked - start);
    if (word.size() > kLongestMeasuredWord || LineWidth(word, probe) > width) {
      fitted += CutWord(word, width, probe);
      cut = true;
    } else {
      fitted += word;
    }
    fitted.append(whole, inked, end - inked);
    done = end;
  }
  if (!cut) return text;
  fitted.append(whole, std::min(done, whole.size()), std::u16string::npos);
  return base::UTF16ToUTF8(fitted);
}

std::shared_ptr<Toast> Toast::toast(const std::string& text) {
  auto toast = std::make_shared<Toast>(text);
  List().push_back(toast);
  toast->openCentered();
  return toast;
}

const std::vector<std::shared_ptr<Toast>>& Toast::liveToasts() { return List(); }

Toast::Toast(const std::string& text) : PopupView(MakeLabel(text)), text_(text) {
  label_ = std::static_pointer_cast<sdk::Label>(content());
  setUserInteractionEnabled(false);
  setContentInset(sdk::EdgeInsetsMake(10, 20, 10, 20));
  glass()->setUpdateRate(kToastGlassUpdateRate);
}

Toast::~Toast() {
  if (timer_) timer_->invalidate();
}

sdk::CGSize Toast::sizeThatFits(sdk::CGSize size) const {
  const sdk::CGSize screen = sdk::Screen::mainScreen()->bounds().size;
  sdk::CGFloat side = std::min(screen.width, screen.height) - kToastScreenMargin;
  // The label gets what is left of the toast once its insets are taken, and the toast no
  // more than its container gives: wrapped wider, the toast would be cut to the container
  // and its text cut short on one line.
  if (auto container = popupContainerView())
    side = std::min(side, container->bounds().size.width - screenInset().left - screenInset().right);
  const sdk::CGFloat width = std::max<sdk::CGFloat>(1, side - contentInset().left - contentInset().right);
  label_->setText(ToastTextFittingWords(text_, label_->font(), width));
  label_->setFrame(sdk::CGRectMake(0, 0, width, side));
  label_->sizeToFit();
  return PopupView::sizeThatFits(size);
}

void Toast::open() {
  PopupView::open();
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
  // Asked for while the launch still awaits its first screen, the toast would spend its
  // time unseen behind a window that is not up yet.
  std::weak_ptr<View> weakSelf = weak_from_this();
  sdk::PerformAfterFirstScreen([weakSelf] {
    if (auto self = weakSelf.lock()) static_cast<Toast&>(*self).startTimer();
  });
}

void Toast::startTimer() {
  if (timer_) timer_->invalidate();
  std::weak_ptr<View> weakSelf = weak_from_this();
  timer_ = sdk::Timer::create(kToastDuration, false, [weakSelf](sdk::Timer&) {
    if (auto self = weakSelf.lock()) static_cast<Toast&>(*self).close();
  });
  sdk::RunLoop::main().addTimer(timer_, {sdk::kDefaultRunLoopMode, sdk::kTrackingRunLoopMode});
}

void Toast::didMoveToWindow() {
  PopupView::didMoveToWindow();
  if (window()) return;
  auto& list = List();
  auto it = std::find_if(list.begin(), list.end(), [this](const auto& toast) { return toast.get() == this; });
  if (it == list.end()) return;
  // The block holds the toast until it has run, so that it is not freed while it is still
  // leaving its superview.
  std::shared_ptr<Toast> self = std::move(*it);
  list.erase(it);
  sdk::DispatchQueue::main()->after(kToastReopenDelay, [self] {
    (void)self;
    if (!List().empty()) List().front()->openCentered();
  });
}

}  // namespace zarvo
