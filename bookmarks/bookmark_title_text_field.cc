/*
 * Gives a title field two ways to take input: the keyboard on the field itself, or a pushed
 * one-field page while a phone is in landscape. landscapeMode_, set at construction and on each
 * rotation notice, decides between them. willAppear and willDisappear mark the time the sheet
 * shows, and keyboardPending_ carries a keyboard request from willAppear over the main queue until
 * the field has a window.
 */
#include "bookmarks/bookmark_title_text_field.h"

#include <utility>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/interface_orientation.h"
#include "services/shell/notification.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr char kSeparatePageTitleKey[] = "IDS_BOOKMARKS_EDIT_BOOKMARK_TITLE_TITLE";

bool IsPad() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

std::shared_ptr<MainMenuStyle> MenuStyle() { return Skin::current()->mainMenuStyle(); }

}  // namespace

BookmarkTitleTextField::BookmarkTitleTextField(const sdk::CGRect& frame) : TextField(frame) {
  applyStyleToTextField(*this);
  const zarvo::RootView* root = zarvo::RootView::instance();
  landscapeMode_ = !IsPad() && root && root->isLandscape();
  updateRightView();
  // The observer holds a bare this, so the destructor has to remove it before a later rotation can
  // call into a destroyed field.
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { willRotate(n.object().integerValue()); },
      ZARVO_kNotificationWillRotate);
}

BookmarkTitleTextField::~BookmarkTitleTextField() { Notification::removeObserver(this); }

void BookmarkTitleTextField::applyStyleToTextField(TextField& field) {
  if (const std::shared_ptr<MainMenuStyle> style = MenuStyle()) {
    field.setTextColor(style->itemsTextColor());
    field.setClearButtonTintColor(style->itemsTextColor());
  }
  field.setBorderStyle(sdk::TextBorderStyle::None);
  field.setBackgroundColor(sdk::Color::clearColor());
  field.setAutocorrectionType(sdk::TextAutocorrectionType::No);
  field.setClearButtonMode(sdk::TextFieldViewMode::Always);
  field.setReturnKeyType(sdk::ReturnKeyType::Done);
  field.setEnablesReturnKeyAutomatically(true);
  field.setContentHorizontalAlignment(sdk::ControlContentHorizontalAlignment::Left);
  field.setHorizontalInset(0);
  // The handler captures nothing and works on the control it is given, so the same styling serves
  // this field and the separate page's field.
  field.addTarget(
      &field, [](sdk::Control* control) {
        if (auto* textField = dynamic_cast<TextField*>(control)) textField->updateClearButton();
      },
      sdk::ControlEventEditingChanged);
}

void BookmarkTitleTextField::willRotate(int64_t orientation) {
  const auto turned = static_cast<sdk::InterfaceOrientation>(orientation);
  // Set before the steps below, as updateRightView and a keyboard request still on the queue both
  // read it.
  landscapeMode_ = !IsPad() && sdk::InterfaceOrientationIsLandscape(turned);
  if (landscapeMode_)
    resignFirstResponderLater();
  else if (visible_)
    TextField::becomeFirstResponder();
  updateRightView();
}

void BookmarkTitleTextField::updateRightView() {
  setRightViewMode(sdk::TextFieldViewMode::Always);
  const std::shared_ptr<MainMenuStyle> style = MenuStyle();
  if (landscapeMode_ && style)
    setRightView(std::make_shared<sdk::ImageView>(style->arrowIcon()));
  else
    setRightView(nullptr);
  updateClearButton();
}

void BookmarkTitleTextField::willAppear() {
  visible_ = true;
  if (!landscapeMode_) becomeFirstResponderLater();
}

void BookmarkTitleTextField::willDisappear() {
  visible_ = false;
  // Clearing the flag cancels a request still on the queue: its turn finds nothing pending and
  // leaves the keyboard alone.
  keyboardPending_ = false;
  resignFirstResponder();
}

bool BookmarkTitleTextField::becomeFirstResponder() {
  if (!landscapeMode_) return TextField::becomeFirstResponder();
  zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView();
  if (!textFieldMenu_) {
    std::weak_ptr<zarvo::StackView> weakStack;
    if (stack) weakStack = std::static_pointer_cast<zarvo::StackView>(stack->shared_from_this());
    textFieldMenu_ = std::make_shared<zarvo::SingleTextFieldMenu>(
        NvxLocalization_getString(kSeparatePageTitleKey, -1),
        std::static_pointer_cast<sdk::TextField>(shared_from_this()), std::move(weakStack));
    applyStyleToTextField(*textFieldMenu_->textFieldCell()->textField());
  }
  // The page is about to cover the sheet. Clearing visible_ here keeps a turn back to portrait
  // from pulling the keyboard to the covered field; the next willAppear sets it again.
  willDisappear();
  if (stack) stack->pushView(textFieldMenu_, true);
  return false;
}

void BookmarkTitleTextField::becomeFirstResponderLater() {
  keyboardPending_ = true;
  // The block holds the field weakly, so a sheet closed before the block runs can let the field
  // go.
  std::weak_ptr<sdk::View> weak = weak_from_this();
  sdk::DispatchQueue::main()->async([weak] {
    if (auto field = std::static_pointer_cast<BookmarkTitleTextField>(weak.lock())) field->takeKeyboardIfPending();
  });
}

void BookmarkTitleTextField::didMoveToWindow() {
  TextField::didMoveToWindow();
  takeKeyboardIfPending();
}

void BookmarkTitleTextField::takeKeyboardIfPending() {
  // The sheet may have gone, or the phone turned, before the turn came.
  if (!keyboardPending_ || !visible_ || landscapeMode_) {
    keyboardPending_ = false;
    return;
  }
  // On the queue but not yet on screen: the flag stays set, and didMoveToWindow tries again.
  if (!window()) return;
  keyboardPending_ = false;
  TextField::becomeFirstResponder();
}

// Drops only the keyboard and leaves visible_ as it is, so turning back to portrait can bring the
// keyboard back.
void BookmarkTitleTextField::resignFirstResponderLater() {
  std::weak_ptr<sdk::View> weak = weak_from_this();
  sdk::DispatchQueue::main()->async([weak] {
    if (std::shared_ptr<sdk::View> field = weak.lock()) field->resignFirstResponder();
  });
}
