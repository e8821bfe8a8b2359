/*
 * Runs a search of the page from the title bar: typed text becomes a delayed search, and the
 * page's answers become a counter and enabled step buttons. Control goes from onEditingChanged()
 * through the timer to search(), and from a toolbar button through toolbarDidTapButton() to
 * showMatch() or findInPageStop(). Both search() and showMatch() take a new findQuery_ number, by
 * which whenLatest() drops late answers. The field's search mode decides whether an edit searches
 * or clears. Rows come from create(), since init() needs a shared owner.
 */
#include "titlebar/addressfield/find_in_page.h"

#include <algorithm>

#include "runtime/device/nvx_localization.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The counter's format for the key; while the application's tables have no text for it
// (the lookup answers the key), a plain "current/total".
std::string CountFormat(const char* key, const char* fallback) {
  std::string format = Localized(key);
  return format == key ? fallback : format;
}

constexpr uint32_t kHitsColor = 0x999999;
constexpr uint32_t kNoHitsColor = 0xFF4343;
constexpr sdk::CGFloat kHitsLabelExtraWidth = 8;

// The pointer is never deleted, so the bar is not torn down among other statics at exit. The
// reference lets resetForTesting() empty the slot.
std::shared_ptr<FindInPageInputAccessoryView>& SharedBar() {
  static auto* bar = new std::shared_ptr<FindInPageInputAccessoryView>();
  return *bar;
}

}  // namespace

// --- FindInPageField ---

FindInPageField::FindInPageField(const sdk::CGRect& frame) : TextField(frame) {
  setAccessibilityIdentifier(placeholderText());
  setAutocapitalizationType(sdk::TextAutocapitalizationType::None);
  setAutocorrectionType(sdk::TextAutocorrectionType::No);
  setReturnKeyType(sdk::ReturnKeyType::Search);
  setPlaceholder(placeholderText());
  setTextAlignment(sdk::TextAlignment::Left);
  hitsLabel_ = std::make_shared<sdk::Label>();
  hitsLabel_->setBackgroundColor(sdk::Color::clearColor());
  hitsLabel_->setFont(font());
  setSearchMode(false);
}

std::shared_ptr<sdk::View> FindInPageField::inputAccessoryView() const {
  if (IsTablet()) return nullptr;
  auto bar = FindInPageInputAccessoryView::instance();
  // The bar is shared by the process, so it is aimed at this field whenever it is asked for;
  // otherwise it could still act on an earlier row's field. The field must be owned by a
  // shared_ptr.
  bar->setTarget(
      std::const_pointer_cast<FindInPageField>(std::static_pointer_cast<const FindInPageField>(shared_from_this())));
  return bar;
}

std::string FindInPageField::placeholderText() { return Localized("IDS_FIND_IN_PAGE_TEXT_FIELD_HINT"); }

void FindInPageField::setSearchMode(bool searchMode) {
  searchMode_ = searchMode;
  setRightViewMode(searchMode ? sdk::TextFieldViewMode::Always : sdk::TextFieldViewMode::Never);
}

void FindInPageField::setTotalHits(int total) {
  totalHits_ = total;
  updateResultView();
}

// Stored as given and limited only when drawn, so it may arrive before its total: with total 0,
// setting 1 draws 0/0, and setTotalHits(12) then draws 1/12.
void FindInPageField::setCurrentHit(int current) {
  currentHit_ = current;
  updateResultView();
}

void FindInPageField::updateResultView() {
  if (!searchMode_) return;
  int total = totalHits_;
  std::string format;
  // The sign of totalHits_ marks a partial count. With currentHit_ 1 and totalHits_ -50, the total
  // turns to 50 and the fallback format gives 1/50+.
  if (total < 0) {
    format = CountFormat("IDS_FIND_IN_PAGE_PARTIAL_MATCH_FORMAT_STRING", "%d/%d+");
    total = -total;
  } else {
    format = CountFormat("IDS_FIND_IN_PAGE_MATCH_FORMAT_STRING", "%d/%d");
  }
  const int current = std::max(0, std::min(currentHit_, total));
  hitsLabel_->setTextColor(zarvo::colorWithRGB(total != 0 ? kHitsColor : kNoHitsColor));
  hitsLabel_->setText(formatCount(format, current, total));
  hitsLabel_->sizeToFit();
  sdk::CGRect frame = hitsLabel_->frame();
  frame.size.width += kHitsLabelExtraWidth;
  hitsLabel_->setFrame(frame);
  setRightView(hitsLabel_);
}

std::string FindInPageField::accessibilityLabel() const {
  if (rightView() && rightView() == hitsLabel_) return text() + "\n" + hitsLabel_->text();
  return text();
}

// Scans the format by hand, so a translation with surplus conversions cannot read arguments that
// are not there. Plain conversions take the values in order through next; positional ones pick by
// number and leave next alone. With 3 and 12, "%d/%d" gives 3/12 and "%2$d: %1$d" gives 12: 3.
std::string FindInPageField::formatCount(const std::string& format, int current, int total) {
  const int values[2] = {current, total};
  int next = 0;
  std::string out;
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    size_t j = i + 1;
    if (format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    int index = -1;
    if ((format[j] == '1' || format[j] == '2') && j + 1 < format.size() && format[j + 1] == '$') {
      index = format[j] - '1';
      j += 2;
    }
    while (j < format.size() && format[j] == 'l') j++;  // %ld, %lld
    if (j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u' || format[j] == '@')) {
      // A third plain conversion gets index 2, fails the range check below and is copied as text.
      if (index < 0) index = next++;
      if (index < 2) {
        out += std::to_string(values[index]);
        i = j;
        continue;
      }
    }
    // Nothing was recognised: only the percent sign is copied and i stays on it, so "%s" comes out
    // unchanged.
    out += format[i];
  }
  return out;
}

// --- FindInPageInputAccessoryView ---

std::shared_ptr<FindInPageInputAccessoryView> FindInPageInputAccessoryView::instance() {
  auto& bar = SharedBar();
  if (!bar) bar = std::make_shared<FindInPageInputAccessoryView>();
  return bar;
}

void FindInPageInputAccessoryView::resetForTesting() { SharedBar() = nullptr; }

FindInPageInputAccessoryView::FindInPageInputAccessoryView() : InputAccessoryView(sdk::CGRectMake(0, 0, 0, 45)) {
  setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  setButtonSize({56, 35});
  previous_ = buttonWithTitle("", sdk::Image::imageNamed("skin/toolbar/back"), true);
  next_ = buttonWithTitle("", sdk::Image::imageNamed("skin/toolbar/forward"), true);
  setButtons({previous_, next_}, false);
  setDismissTitle(Localized("IDS_DONE_BUTTON"));
}

void FindInPageInputAccessoryView::didTapButton(sdk::Button* button) {
  if (auto delegate = toolbarDelegate()) delegate->toolbarDidTapButton(this, button);
}

// --- FindInPageHeader ---

double FindInPageHeader::searchDelay(size_t length) {
  // Shorter queries wait longer, in seconds. Length 0 would take the default, but
  // onEditingChanged() asks only for 1 and up.
  switch (length) {
    case 1: return 0.667;
    case 2: return 0.5;
    case 3: return 0.45;
    default: return 0.4;
  }
}

std::shared_ptr<FindInPageHeader> FindInPageHeader::create(PageLayout pageLayout) {
  // The constructors are protected, so make_shared cannot reach them. init() must wait until the
  // shared_ptr exists, because shared_from_this() has no owner to return inside a constructor.
  std::shared_ptr<FindInPageHeader> row(IsTablet() ? new FindInPageHeader_iPad() : new FindInPageHeader());
  row->pageLayout_ = pageLayout;
  row->init();
  return row;
}

FindInPageHeader::FindInPageHeader() : TextFieldHeader(sdk::CGRectMake(0, 0, 0, IsTablet() ? 34 : 28)) {
  findInPageField_ = std::make_shared<FindInPageField>(bounds());
  findInPageField_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  setTextField(findInPageField_);
  addSubview(findInPageField_);
}

FindInPageHeader::~FindInPageHeader() {
  if (queryTimer_) queryTimer_->invalidate();
  // The field is shared and may outlive the row, while the target added in init() holds a bare
  // this.
  findInPageField_->removeTarget(this, sdk::ControlEventAllEvents);
}

void FindInPageHeader::init() {
  auto self = std::static_pointer_cast<FindInPageHeader>(shared_from_this());
  findInPageField_->setDelegate(std::static_pointer_cast<sdk::TextFieldDelegate>(self));
  findInPageField_->addTarget(
      this, [this](sdk::Control*) { onEditingChanged(); }, sdk::ControlEventEditingChanged);
  findInPageField_->setSearchMode(true);
  // On the phone this is the process-wide bar, so the row initialised last gets its taps. On the
  // tablet the row becomes its own delegate, held weakly.
  findInPageToolbar()->setToolbarDelegate(std::static_pointer_cast<ToolbarDelegate>(self));
}

FindInPageToolbar* FindInPageHeader::findInPageToolbar() const {
  return FindInPageInputAccessoryView::instance().get();
}

void FindInPageHeader::setIncognito(bool incognito) {
  incognito_ = incognito;
  findInPageField_->setIncognito(incognito);
}

void FindInPageHeader::browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) { browser_ = browser; }

void FindInPageHeader::dropQueryTimer() {
  if (queryTimer_) queryTimer_->invalidate();
  queryTimer_ = nullptr;
}

void FindInPageHeader::onEditingChanged() {
  findInPageField_->updateClearButton();
  // Dropped before the early returns, so no path leaves a search waiting for text that has
  // changed.
  dropQueryTimer();
  auto browser = browser_.lock();
  if (!browser) return;
  const size_t length = findInPageField_->text16().size();
  if (findInPageField_->isSearchMode() && length >= 1) {
    std::weak_ptr<FindInPageHeader> weak = std::static_pointer_cast<FindInPageHeader>(shared_from_this());
    queryTimer_ = zarvo::scheduledTimerWithTimeInterval(searchDelay(length), [weak] {
      if (auto self = weak.lock()) self->search();
    });
    return;
  }
  // A new number makes answers still on the way stale, so a late count cannot bring back the
  // counter of erased text. Hiding comes last, because setting the total to 0 in search mode makes
  // the label the right view again.
  findQuery_++;
  browser->findInPageClear();
  findInPageUpdateTotalCounterAndButtons(0);
  findInPageField_->hideResultView();
}

std::function<void(int)> FindInPageHeader::whenLatest(int query,
                                                      std::function<void(FindInPageHeader&, int)> block) {
  std::weak_ptr<FindInPageHeader> weak = std::static_pointer_cast<FindInPageHeader>(shared_from_this());
  return [weak, query, block = std::move(block)](int value) {
    auto self = weak.lock();
    // If a search took number 4 and a step then took 5, the count for 4 is dropped. The two
    // answers of one step share a number, so both pass in either order.
    if (self && self->findQuery_ == query) block(*self, value);
  };
}

void FindInPageHeader::search() {
  queryTimer_ = nullptr;
  auto browser = browser_.lock();
  if (!browser) return;
  const int query = ++findQuery_;
  // The page answers later: the counter shows the search's count once it comes.
  browser->findInPage(findInPageField_->text(), kMinResults, nullptr);
  browser->findInPageCount(whenLatest(query, [](FindInPageHeader& self, int count) {
    // A fresh search starts at the first match: count 12 shows 1/12, -1 shows 1/50+ and 0 shows
    // 0/0.
    self.findInPageField_->setCurrentHit(count > 0 || count == -1 ? 1 : 0);
    self.findInPageUpdateTotalCounterAndButtons(count);
  }));
}

// Count 7 gives total 7 with stepping; 1 gives total 1 without, as there is nowhere to step; -1
// gives -50 with stepping. 0 and other negative counts are taken as no match.
void FindInPageHeader::findInPageUpdateTotalCounterAndButtons(int count) {
  int total = 0;
  bool stepping = false;
  if (count >= 1) {
    total = count;
    stepping = count > 1;
  } else if (count == -1) {
    total = -kMinResults;
    stepping = true;
  }
  findInPageField_->setTotalHits(total);
  FindInPageToolbar* toolbar = findInPageToolbar();
  toolbar->findInPagePreviousButton()->setEnabled(stepping);
  toolbar->findInPageNextButton()->setEnabled(stepping);
}

void FindInPageHeader::showMatch(bool next) {
  // After a close the query stays in the field with search mode off. The mode must be on before
  // onEditingChanged() runs, or it would clear instead of scheduling a search.
  if (!findInPageField_->isSearchMode()) {
    findInPageField_->setSearchMode(true);
    onEditingChanged();
  }
  findInPageField_->setKeyboardMinimized(true);
  auto browser = browser_.lock();
  if (!browser) {
    findInPageField_->setCurrentHit(0);
    findInPageUpdateTotalCounterAndButtons(0);
    return;
  }
  const int query = ++findQuery_;
  auto shown = whenLatest(query, [](FindInPageHeader& self, int index) { self.findInPageField_->setCurrentHit(index + 1); });
  if (next)
    browser->findInPageNext(std::move(shown));
  else
    browser->findInPagePrevious(std::move(shown));
  browser->findInPageCount(
      whenLatest(query, [](FindInPageHeader& self, int count) { self.findInPageUpdateTotalCounterAndButtons(count); }));
}

void FindInPageHeader::findInPageShowPrevious() { showMatch(false); }

void FindInPageHeader::findInPageShowNext() { showMatch(true); }

void FindInPageHeader::findInPageStop() {
  // Ending editing leads to textFieldDidEndEditing(), where the waiting search and the highlights
  // go. The text stays for the next search.
  findInPageField_->endEditing(true);
  findInPageField_->setSearchMode(false);
  std::shared_ptr<TitleBarRoot> root = this->root();
  std::shared_ptr<HeaderBar> bar = root ? root->titleBar() : nullptr;
  // Outside a title bar, or without a layout function, no layout changes. With the page gone, an
  // empty URL picks the layout.
  if (!bar || !pageLayout_) return;
  auto browser = browser_.lock();
  bar->setLayout(pageLayout_(browser ? browser->url() : sdk::URL()), true);
}

void FindInPageHeader::toolbarDidTapButton(Toolbar*, sdk::Button* button) {
  FindInPageToolbar* toolbar = findInPageToolbar();
  if (button == toolbar->findInPagePreviousButton())
    findInPageShowPrevious();
  else if (button == toolbar->findInPageNextButton())
    findInPageShowNext();
  else if (button == toolbar->findInPageStopButton())
    findInPageStop();
}

void FindInPageHeader::textFieldDidBeginEditing(sdk::TextField* field) {
  if (findInPageField_->isSearchMode()) {
    onEditingChanged();
    return;
  }
  // A new search after a close: the last query is offered as one marked block that the
  // first typed character replaces. The keyboard comes back before the caret is hidden,
  // as bringing it back shows the caret.
  const std::string query = findInPageField_->text();
  // The marked text's selection is an empty one at its end, {3, 0} for "cat". It counts UTF-16
  // units; the string's byte length would overshoot for letters beyond ASCII.
  const uint64_t length = findInPageField_->text16().size();
  findInPageField_->setText("");
  findInPageField_->setMarkedText(query, {length, 0});
  findInPageField_->setKeyboardMinimized(false);
  if (!query.empty()) findInPageField_->setCaretHidden(true);
  TextFieldHeader::textFieldDidBeginEditing(field);
}

bool FindInPageHeader::textFieldShouldChangeCharactersInRange(sdk::TextField* field, sdk::TextRange range,
                                                              const std::string& replacement) {
  // Turned on before the change lands, so that the editing event that follows schedules a search;
  // with the mode off it would clear.
  if (!findInPageField_->isSearchMode()) findInPageField_->setSearchMode(true);
  return TextFieldHeader::textFieldShouldChangeCharactersInRange(field, range, replacement);
}

bool FindInPageHeader::textFieldShouldReturn(sdk::TextField*) {
  // Return on the offered last query, with nothing typed: onEditingChanged() sets a timer, which
  // is fired at once below.
  if (!findInPageField_->isSearchMode()) {
    findInPageField_->setSearchMode(true);
    onEditingChanged();
  }
  // The copy keeps the timer alive while it fires, as search() sets queryTimer_ to null from
  // within.
  if (auto timer = queryTimer_) {
    timer->fire();
    dropQueryTimer();
  }
  if (findInPageField_->totalHits() != 0) findInPageField_->setKeyboardMinimized(true);
  return false;
}

void FindInPageHeader::textFieldDidEndEditing(sdk::TextField* field) {
  TextFieldHeader::textFieldDidEndEditing(field);
  // A waiting search must not highlight the page after editing has ended. The caret may have been
  // hidden by textFieldDidBeginEditing().
  dropQueryTimer();
  findInPageField_->setCaretHidden(false);
  if (auto browser = browser_.lock()) browser->findInPageClear();
}

// --- FindInPageHeader_iPad ---

void FindInPageHeader_iPad::init() {
  previous_ = buttonWithImageNamed("back", "IDS_TOOLTIP_FIND_IN_PAGE_PREVIOUS");
  next_ = buttonWithImageNamed("forward", "IDS_TOOLTIP_FIND_IN_PAGE_NEXT");
  stop_ = buttonWithImageNamed("", "IDS_TOOLTIP_FIND_IN_PAGE_CLOSE");
  if (auto font = FontZarvo::openSansWithSize(20)) stop_->titleLabel()->setFont(font);
  stop_->setTitleForState(Localized("IDS_DONE_BUTTON"), sdk::ControlStateNormal);
  stop_->sizeToFit();
  for (const auto& button : buttons()) addSubview(button);
  FindInPageHeader::init();
}

std::shared_ptr<zarvo::ToolbarButton> FindInPageHeader_iPad::buttonWithImageNamed(const std::string& image,
                                                                                  const char* label) {
  auto button = zarvo::ToolbarButton::button();
  button->setAccessibilityLabel(Localized(label));
  button->setImageName(image);
  // The tap block takes a bare pointer; a shared one stored in the button's own target would keep
  // the button alive.
  sdk::Button* raw = button.get();
  zarvo::addTapTarget(*button, this, [this, raw](sdk::Control*) { didTapButton(raw); });
  auto press = std::make_shared<sdk::LongPressGestureRecognizer>();
  press->setCancelsTouchesInView(true);
  press->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didLongPressedButton(recognizer); });
  button->addGestureRecognizer(press);
  return button;
}

void FindInPageHeader_iPad::setIncognito(bool incognito) {
  FindInPageHeader::setIncognito(incognito);
  // The buttons are made in init(), so this must not be called before it.
  for (const auto& button : {previous_, next_, stop_}) button->setIncognito(incognito);
}

void FindInPageHeader_iPad::layoutSubviews() {
  layoutTabletTextField(*findInPageField(), leftButtons(), rightButtons(), false, bounds().size,
                        defaultTextFieldHeight());
}

void FindInPageHeader_iPad::didTapButton(sdk::Button* button) {
  if (auto delegate = toolbarDelegate()) delegate->toolbarDidTapButton(this, button);
}

void FindInPageHeader_iPad::didLongPressedButton(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() != sdk::GestureRecognizerState::Began) return;
  if (auto delegate = toolbarDelegate()) delegate->toolbarDidLongPressButton(this, recognizer->view());
}
