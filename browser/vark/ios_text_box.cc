/*
 * Sets up the two editors and adds what the platform classes lack: the field passes each edit on
 * to its delegate, and the view controls its own insets and scrolling. The view's overrides lean
 * on each other, as a change of autocorrection re-applies the inset and the first frame sets the
 * offset.
 */
#include "browser/vark/ios_text_box.h"

#include <algorithm>

#include "sdk/uikit/color.h"

namespace zarvo {

// ---- IOSTextField ----

std::shared_ptr<IOSTextField> IOSTextField::initWithAccessoryView(std::shared_ptr<sdk::View> accessory) {
  std::shared_ptr<IOSTextField> field(new IOSTextField());
  field->setAutocapitalizationType(sdk::TextAutocapitalizationType::None);
  field->setAutocorrectionType(sdk::TextAutocorrectionType::Default);
  field->setBackgroundColor(sdk::Color::whiteColor());
  field->setContentMode(sdk::ViewContentMode::Redraw);
  field->setInputAccessoryView(std::move(accessory));
  field->setReturnKeyType(sdk::ReturnKeyType::Done);
  field->setClearButtonMode(sdk::TextFieldViewMode::Never);
  field->setClearsOnBeginEditing(false);
  field->setContentVerticalAlignment(sdk::ControlContentVerticalAlignment::Center);
  return field;
}

void IOSTextField::setDelegate(const std::shared_ptr<sdk::TextFieldDelegate>& delegate) {
  sdk::TextField::setDelegate(delegate);
  // A cross-cast between two unrelated bases of the delegate. It gives null for a null delegate or
  // one that does not listen for content, and then only the platform's setter has run.
  auto* hears = dynamic_cast<IOSTextFieldContentDelegate*>(delegate.get());
  if (!hears) return;
  // The raw pointer can't tell whether its object still lives, so the weak one is asked before
  // each call. A shared pointer would tie the field to the owner that holds it.
  std::weak_ptr<sdk::TextFieldDelegate> weak = delegate;
  addTarget(
      delegate.get(),
      [weak, hears](sdk::Control* sender) {
        if (weak.lock()) hears->textFieldContentChanged(static_cast<IOSTextField*>(sender));
      },
      sdk::ControlEventEditingChanged);
}

double IOSTextField::yOffset() const {
  const double line = font() ? font()->lineHeight() : 0;
  // Bounds 30 high with a line of 20 give 5; a line of 40 would give -5 and is held at 0. Without
  // a font the line counts as 0, giving 15.
  return std::max(0.0, (bounds().size.height - line) / 2);
}

// ---- IOSTextView ----

std::shared_ptr<IOSTextView> IOSTextView::initWithAccessoryView(std::shared_ptr<sdk::View> accessory) {
  std::shared_ptr<IOSTextView> view(new IOSTextView());
  view->setAutocapitalizationType(sdk::TextAutocapitalizationType::Sentences);
  view->setAutocorrectionType(sdk::TextAutocorrectionType::Default);
  view->setBackgroundColor(sdk::Color::whiteColor());
  view->setContentMode(sdk::ViewContentMode::Redraw);
  view->setInputAccessoryView(std::move(accessory));
  view->setReturnKeyType(sdk::ReturnKeyType::Default);
  view->setAlwaysBounceVertical(true);
  view->setEnablesReturnKeyAutomatically(false);
  return view;
}

void IOSTextView::setContentInset(const sdk::EdgeInsets& inset) {
  sdk::EdgeInsets applied = inset;
  if (autocorrectionType() == sdk::TextAutocorrectionType::No) applied.bottom = 0;
  sdk::TextView::setContentInset(applied);
}

void IOSTextView::setAutocorrectionType(sdk::TextAutocorrectionType type) {
  // Has to come first, because setContentInset reads the type back to decide on the bottom inset.
  // Turning autocorrection on again does not bring the old bottom inset back; it stays 0 until the
  // next setContentInset.
  sdk::TextView::setAutocorrectionType(type);
  if (type == sdk::TextAutocorrectionType::No) setContentInset(contentInset());
}

void IOSTextView::setContentOffset(sdk::CGPoint offset, bool) { sdk::TextView::setContentOffset(offset, false); }

void IOSTextView::setFrame(const sdk::CGRect& frame) {
  // Read before the platform's setter changes the bounds.
  const bool first = bounds().size.width == 0;
  sdk::TextView::setFrame(frame);
  if (!first) return;
  const sdk::CGSize content = contentSize();
  const sdk::CGRect f = this->frame();
  // Content 300 high in a frame of 100 scrolls to 200; content of 60 fits, and the offset stays 0.
  setContentOffset({std::max(0.0, content.width - f.size.width), std::max(0.0, content.height - f.size.height)}, false);
}

}  // namespace zarvo
