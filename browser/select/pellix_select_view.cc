/*
 * Builds a selection field in two steps: a factory makes the shared object, then finishInit
 * connects the wheel, the toolbar and the callbacks, which need shared_from_this. Both classes
 * work on one vector of chosen indexes: the single form replaces it when the wheel settles on a
 * row, the multiple form edits it on taps and reloads the wheel to redraw the rows. Done and a
 * loss of focus both end in resignFirstResponder, which delivers that vector and takes the field
 * off the page.
 */
#include "browser/select/pellix_select_view.h"

#include <algorithm>

#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/table_view_cell.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/toolbar.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/packed_color.h"

namespace {

constexpr double kRowFontSize = 18;
// The multiple-choice rows are this much narrower than a new cell.
constexpr double kRowInset = 40;
constexpr double kRowHeight = 44;

// The selection is in choosing order, not sorted, hence a linear search.
bool Contains(const std::vector<int64_t>& selection, int64_t row) {
  return std::find(selection.begin(), selection.end(), row) != selection.end();
}

}  // namespace

// --- PellixSelectView ---

std::shared_ptr<PellixSelectView> PellixSelectView::selectViewWithFrame(const sdk::CGRect& frame,
                                                                        std::vector<std::string> options,
                                                                        bool multiSelect,
                                                                        std::vector<int64_t> selection,
                                                                        std::weak_ptr<SelectWindowOwner> browser) {
  if (multiSelect)
    return PellixMultiSelectView::initWithFrame(frame, std::move(options), std::move(selection), std::move(browser));
  return initWithFrame(frame, std::move(options), std::move(selection), std::move(browser));
}

std::shared_ptr<PellixSelectView> PellixSelectView::initWithFrame(const sdk::CGRect& frame,
                                                                  std::vector<std::string> options,
                                                                  std::vector<int64_t> selection,
                                                                  std::weak_ptr<SelectWindowOwner> browser) {
  // make_shared needs a public constructor; the protected Made argument keeps outside callers from
  // using it and missing finishInit.
  auto view =
      std::make_shared<PellixSelectView>(Made(), frame, std::move(options), std::move(selection), std::move(browser));
  view->finishInit();
  return view;
}

PellixSelectView::PellixSelectView(Made, const sdk::CGRect& frame, std::vector<std::string> options,
                                   std::vector<int64_t> selection, std::weak_ptr<SelectWindowOwner> browser)
    : sdk::TextField(frame),
      browser_(std::move(browser)),
      picker_(std::make_shared<sdk::PickerView>(frame)),
      options_(std::move(options)),
      selection_(std::move(selection)) {}

PellixSelectView::~PellixSelectView() {
  // The wheel may outlive the field (the keyboard window holds it while it goes down).
  picker_->setDelegate({});
  picker_->setDataSource({});
}

void PellixSelectView::finishInit() {
  // shared_from_this works only once a shared_ptr owns the view, so this cannot move into the
  // constructor.
  auto self = std::static_pointer_cast<PellixSelectView>(shared_from_this());
  picker_->setShowsSelectionIndicator(false);
  picker_->setDataSource(self);
  picker_->setDelegate(self);
  // With no options the upper bound would be -1, below the lower one, which std::clamp does not
  // allow. With 5 options and a selection of {42} the wheel starts on row 4, but selection_ keeps
  // 42, and Done without a turn hands back 42.
  if (!options_.empty()) {
    int64_t first = selection_.empty() ? 0 : std::clamp<int64_t>(selection_[0], 0, int64_t(options_.size()) - 1);
    picker_->selectRow(first, 0, false);
  }
  setInputView(picker_);

  auto toolbar = std::make_shared<sdk::Toolbar>();
  toolbar->setTranslucent(false);
  toolbar->setBarTintColor(PackedRGBColor(0xEFF0F1));
  // The view holds the toolbar, which holds the button and its closure; a strong capture would
  // close that circle and keep the view alive.
  std::weak_ptr<PellixSelectView> weak = self;
  auto done = std::make_shared<sdk::BarButtonItem>(sdk::BarButtonSystemItem::Done, [weak](sdk::BarButtonItem*) {
    if (auto view = weak.lock()) view->dismiss();
  });
  done->setTintColor(sdk::Color::blackColor());
  toolbar->setItems({std::make_shared<sdk::BarButtonItem>(sdk::BarButtonSystemItem::FlexibleSpace, nullptr), done});
  toolbar->sizeToFit();
  setInputAccessoryView(toolbar);
}

void PellixSelectView::dismiss() { resignFirstResponder(); }

bool PellixSelectView::resignFirstResponder() {
  // Once the field has given up the focus, a late dismiss() ends here: no delivery, no second
  // removal.
  if (!isFirstResponder()) return sdk::TextField::resignFirstResponder();
  // The superview may be the last owner, so this reference keeps the object alive until the method
  // returns.
  std::shared_ptr<View> keep = shared_from_this();
  if (!delivered_) {
    // Set before the call, because the field is still first responder and an owner that dismisses
    // it from the callback would otherwise get the result twice. It is set even if the owner is
    // gone.
    delivered_ = true;
    if (auto browser = browser_.lock()) browser->selectWindowFinished(true, selection_);
  }
  bool resigned = sdk::TextField::resignFirstResponder();
  if (!sdk::View::isForcingResign()) {
    removeFromSuperview();
  } else {
    // Forced while the view leaves its window: its superview is busy moving it.
    std::weak_ptr<View> weak = keep;
    sdk::DispatchQueue::main()->async([weak] {
      if (auto view = weak.lock()) view->removeFromSuperview();
    });
  }
  return resigned;
}

int64_t PellixSelectView::numberOfComponentsInPickerView(sdk::PickerView*) { return 1; }

int64_t PellixSelectView::pickerViewNumberOfRowsInComponent(sdk::PickerView*, int64_t) {
  return int64_t(options_.size());
}

// The multiple-choice rows take their text from here too and pass a null picker, so the picker
// argument must stay unused.
std::string PellixSelectView::pickerViewTitleForRow(sdk::PickerView*, int64_t row, int64_t) {
  return row >= 0 && row < int64_t(options_.size()) ? options_[size_t(row)] : std::string();
}

void PellixSelectView::pickerViewDidSelectRow(sdk::PickerView* picker, int64_t row, int64_t) {
  // Replaces the whole opening selection: {2, 4} becomes {3} once the wheel settles on row 3.
  selection_ = {row};
  picker->reloadComponent(0);
}

// --- PellixMultiSelectView ---

std::shared_ptr<PellixMultiSelectView> PellixMultiSelectView::initWithFrame(const sdk::CGRect& frame,
                                                                            std::vector<std::string> options,
                                                                            std::vector<int64_t> selection,
                                                                            std::weak_ptr<SelectWindowOwner> browser) {
  auto view = std::make_shared<PellixMultiSelectView>(Made(), frame, std::move(options), std::move(selection),
                                                      std::move(browser));
  view->finishInit();
  return view;
}

void PellixMultiSelectView::finishInit() {
  // The base step comes first, since it turns the wheel to the first chosen row and the last line
  // here must override that: a selection of {4} still opens on row 0.
  PellixSelectView::finishInit();
  auto self = std::static_pointer_cast<PellixMultiSelectView>(shared_from_this());
  auto tap = std::make_shared<sdk::TapGestureRecognizer>();
  std::weak_ptr<PellixMultiSelectView> weak = self;
  tap->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto view = weak.lock()) view->didTapPicker(recognizer);
  });
  // Lets the wheel go on receiving the touches of a recognized tap.
  tap->setCancelsTouchesInView(false);
  tap->setDelegate(std::static_pointer_cast<sdk::GestureRecognizerDelegate>(self));
  picker()->addGestureRecognizer(tap);
  if (!options().empty()) picker()->selectRow(0, 0, false);
}

std::shared_ptr<sdk::View> PellixMultiSelectView::pickerViewViewForRow(sdk::PickerView*, int64_t row, int64_t,
                                                                       std::shared_ptr<sdk::View> reusing) {
  // A null or foreign view to reuse fails the cast and gets a new cell. A reused cell may last
  // have shown another row, so text, check mark and colour are set on each call, outside this
  // block.
  auto cell = std::dynamic_pointer_cast<sdk::TableViewCell>(reusing);
  if (!cell) {
    cell = std::make_shared<sdk::TableViewCell>(sdk::TableViewCellStyle::Default, "");
    // A new cell 320 wide becomes 280 by 44.
    cell->setBounds(sdk::CGRectMake(0, 0, cell->frame().size.width - kRowInset, kRowHeight));
    cell->setBackgroundColor(nullptr);
    cell->textLabel()->setFont(FontZarvo::openSansWithSize(kRowFontSize, 0));
    cell->textLabel()->setTextColor(sdk::Color::blackColor());
    cell->imageView()->setImage(sdk::Image::imageNamed("skin/controls/picker-checked"));
  }
  cell->textLabel()->setText(pickerViewTitleForRow(nullptr, row, 0));
  bool chosen = Contains(selection(), row);
  // The image stays set and is hidden by alpha, so the text keeps its place when a row is toggled.
  cell->imageView()->setAlpha(chosen ? 1 : 0);
  cell->textLabel()->setTextColor(chosen ? PackedRGBColor(0x2F8FF8) : sdk::Color::blackColor());
  return cell;
}

bool PellixMultiSelectView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    sdk::GestureRecognizer*, sdk::GestureRecognizer* other) {
  // The cast matches subclasses of the pan recognizer as well.
  return !dynamic_cast<sdk::PanGestureRecognizer*>(other);
}

void PellixMultiSelectView::didTapPicker(sdk::GestureRecognizer* recognizer) {
  sdk::PickerView* wheel = picker();
  int64_t rows = wheel->numberOfRowsInComponent(0);
  for (int64_t i = 0; i < rows; i++) {
    sdk::View* row = wheel->viewForRow(i, 0);
    // Rows out of sight have no view. The tap is converted into the row's own coordinates before
    // it is compared with the row's bounds.
    if (!row || !sdk::CGRectContainsPoint(row->bounds(), recognizer->locationInView(row))) continue;
    std::vector<int64_t>& chosen = mutableSelection();
    // From {1}, taps on 2 and 0 give {1, 2, 0}; a tap on 1 then leaves {2, 0}.
    if (auto it = std::find(chosen.begin(), chosen.end(), i); it != chosen.end())
      chosen.erase(it);
    else
      chosen.push_back(i);
    // Makes the wheel ask for its row views again, which is how the check mark and colour follow
    // the change. The loop ends here, so a tap toggles at most one row.
    wheel->reloadComponent(0);
    return;
  }
}
