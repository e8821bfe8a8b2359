// The selection windows of Vark pages: a text field without text of its own whose input
// view is a wheel of the list's options and whose input accessory is a toolbar with a Done
// button. Becoming first responder brings the wheel up in the keyboard's place; when the
// field gives up first responder (Done, or another view taking the focus) it hands the
// chosen indexes to the page's view (SelectWindowOwner), once, and removes itself from its
// superview.
//
// PellixSelectView chooses one option: the row the wheel rests on. It starts on the
// row of the first chosen index (clamped to the options; row 0 without one; an empty list
// turns nothing). PellixMultiSelectView chooses several: a tap on a row toggles it (a
// chosen row shows a check mark and blue text), the new choices following the ones
// already made in tapping order; turning its wheel chooses nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/select/select_window_owner.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/picker_view.h"
#include "sdk/uikit/text_field.h"

class PellixSelectView : public sdk::TextField, public sdk::PickerViewDataSource, public sdk::PickerViewDelegate {
 protected:
  // Made only by the factories below, which finish the view once it is shared.
  struct Made {
    explicit Made() = default;
  };

 public:
  // A PellixMultiSelectView when `multiSelect`, else a PellixSelectView.
  static std::shared_ptr<PellixSelectView> selectViewWithFrame(const sdk::CGRect& frame,
                                                               std::vector<std::string> options, bool multiSelect,
                                                               std::vector<int64_t> selection,
                                                               std::weak_ptr<SelectWindowOwner> browser);
  static std::shared_ptr<PellixSelectView> initWithFrame(const sdk::CGRect& frame, std::vector<std::string> options,
                                                         std::vector<int64_t> selection,
                                                         std::weak_ptr<SelectWindowOwner> browser);

  PellixSelectView(Made, const sdk::CGRect& frame, std::vector<std::string> options, std::vector<int64_t> selection,
                   std::weak_ptr<SelectWindowOwner> browser);
  ~PellixSelectView() override;

  const char* className() const override { return "PellixSelectView"; }

  sdk::PickerView* picker() const { return picker_.get(); }
  const std::vector<std::string>& options() const { return options_; }
  const std::vector<int64_t>& selection() const { return selection_; }

  // Gives up first responder, which ends the window.
  void dismiss();
  // Hands the selection to the page's view (the first time), gives the place up and
  // leaves the superview.
  bool resignFirstResponder() override;

  // --- The wheel: one column of the options ---
  int64_t numberOfComponentsInPickerView(sdk::PickerView* picker) override;
  int64_t pickerViewNumberOfRowsInComponent(sdk::PickerView* picker, int64_t component) override;
  std::string pickerViewTitleForRow(sdk::PickerView* picker, int64_t row, int64_t component) override;
  // The selection becomes that row alone.
  void pickerViewDidSelectRow(sdk::PickerView* picker, int64_t row, int64_t component) override;

 protected:
  // The rest of the making, once the view is shared (it is the wheel's data source and
  // delegate): the wheel turned to the first chosen row, the input views.
  virtual void finishInit();
  std::vector<int64_t>& mutableSelection() { return selection_; }

 private:
  std::weak_ptr<SelectWindowOwner> browser_;
  std::shared_ptr<sdk::PickerView> picker_;
  std::vector<std::string> options_;
  std::vector<int64_t> selection_;
  bool delivered_ = false;
};

class PellixMultiSelectView : public PellixSelectView, public sdk::GestureRecognizerDelegate {
 public:
  static std::shared_ptr<PellixMultiSelectView> initWithFrame(const sdk::CGRect& frame,
                                                              std::vector<std::string> options,
                                                              std::vector<int64_t> selection,
                                                              std::weak_ptr<SelectWindowOwner> browser);

  using PellixSelectView::PellixSelectView;

  const char* className() const override { return "PellixMultiSelectView"; }

  // A row: the option's text beside a check mark, shown (with blue text) when chosen.
  std::shared_ptr<sdk::View> pickerViewViewForRow(sdk::PickerView* picker, int64_t row, int64_t component,
                                                  std::shared_ptr<sdk::View> reusing) override;
  // Turning the wheel chooses nothing.
  void pickerViewDidSelectRow(sdk::PickerView* /*picker*/, int64_t /*row*/, int64_t /*component*/) override {}
  // A tap is seen together with the wheel's own gestures, but not during a drag.
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(sdk::GestureRecognizer* recognizer,
                                                                           sdk::GestureRecognizer* other) override;
  // Toggles the row under the tap; a tap beside every row in sight does nothing.
  void didTapPicker(sdk::GestureRecognizer* recognizer);

 protected:
  // Adds the tap recognizer and turns the wheel to its first row.
  void finishInit() override;
};
