// Alerts (UIAlertView) and action sheets (UIActionSheet): a title, a message and a list
// of buttons shown in a window of their own above the key window, over a dimmed screen.
// An alert of a text-input style has text fields under its message; the first takes the
// keyboard when the alert shows, and the alert stands in the middle of what the
// keyboard leaves; the delegate is asked again whether the first other button is
// enabled after every change of their text.
// A tap on a button tells the delegate, in this order, clickedButtonAtIndex,
// willDismissWithButtonIndex and didDismissWithButtonIndex; the window goes away between
// the last two and the window that was key before becomes key again. A shown alert
// keeps itself alive until it is dismissed.
//
// Button indices follow the order the buttons were added. An alert made with a cancel
// title has the cancel button at index 0 and the other titles after it; with exactly
// two buttons they sit side by side (cancel on the left), otherwise they are stacked
// with the cancel button last. An action sheet made with a destructive title has it at
// index 0, then the other titles, then the cancel button; on screen the cancel button is
// apart at the bottom. The sizes are the platform's fixed ones (sdk/uikit/metrics.h).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/view.h"

namespace sdk {

class Button;
class Label;
class TextField;
class Window;

// What alerts and action sheets share: the buttons, the window, the taps.
class ButtonSheetView : public View {
 public:
  ~ButtonSheetView() override;

  // The index of the new button.
  int64_t addButtonWithTitle(const std::string& title);
  int64_t numberOfButtons() const { return int64_t(titles_.size()); }
  // Empty for an index out of range.
  std::string buttonTitleAtIndex(int64_t index) const;
  // -1 when there is none.
  int64_t cancelButtonIndex() const { return cancelButtonIndex_; }
  void setCancelButtonIndex(int64_t index);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  bool isVisible() const { return window_ != nullptr; }

  // As if the button had been tapped, without the clicked call; nothing when not
  // visible.
  void dismissWithClickedButtonIndex(int64_t index, bool animated);
  // The button's frame in screen coordinates, for taps; CGRectNull when not visible or
  // out of range.
  CGRect screenFrameOfButtonAtIndex(int64_t index) const;

  // The shown alerts and sheets, the last shown last.
  static std::vector<ButtonSheetView*> visibleSheets();

 protected:
  explicit ButtonSheetView(std::string title);

  // Puts the sheet in a new window over the screen and makes that window key.
  void showInWindow();
  // The sheet's layout of its labels and buttons inside the window's bounds.
  virtual void placeContent(const CGRect& screen) = 0;
  virtual void tellClicked(int64_t index) = 0;
  virtual void tellWillDismiss(int64_t index) = 0;
  virtual void tellDidDismiss(int64_t index) = 0;

  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

 private:
  void buttonTapped(int64_t index);
  void dismiss(int64_t index, bool clicked);

  std::string title_;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<Button>> buttons_;
  int64_t cancelButtonIndex_ = -1;
  std::shared_ptr<Window> window_;
  Window* previousKeyWindow_ = nullptr;
};

class AlertView;

// The platform's numbers.
enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView* /*alertView*/, int64_t /*index*/) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView* /*alertView*/, int64_t /*index*/) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView* /*alertView*/, int64_t /*index*/) {}
  // Whether the first button after the cancel button is enabled; asked when the alert
  // is shown.
  virtual bool alertViewShouldEnableFirstOtherButton(AlertView* /*alertView*/) { return true; }
};

class AlertView : public ButtonSheetView {
 public:
  // `cancelButtonTitle` empty: no cancel button.
  AlertView(const std::string& title, const std::string& message, std::weak_ptr<AlertViewDelegate> delegate,
            const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);

  const char* className() const override { return "UIAlertView"; }

  const std::string& message() const { return message_; }
  void setMessage(const std::string& message);
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  // Shows the alert in the middle of the screen; nothing when already visible.
  void show();

  AlertViewStyle alertViewStyle() const { return style_; }
  // Makes the style's fields (set before the alert shows).
  void setAlertViewStyle(AlertViewStyle style);
  // The style's fields: one, or two for a login and password (the second secure); null
  // past them.
  TextField* textFieldAtIndex(int64_t index) const;

 private:
  // Enables the first button after the cancel button by the delegate's answer.
  void askFirstOtherButton();
  void placeContent(const CGRect& screen) override;
  void tellClicked(int64_t index) override;
  void tellWillDismiss(int64_t index) override;
  void tellDidDismiss(int64_t index) override;

  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::shared_ptr<View> headerView_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::shared_ptr<TextField>> fields_;
};

class ActionSheet;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet* /*sheet*/, int64_t /*index*/) {}
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet* /*sheet*/, int64_t /*index*/) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet* /*sheet*/, int64_t /*index*/) {}
};

class ActionSheet : public ButtonSheetView {
 public:
  // Empty titles: no such button.
  ActionSheet(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate,
              const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
              const std::vector<std::string>& otherButtonTitles);

  const char* className() const override { return "UIActionSheet"; }

  int64_t destructiveButtonIndex() const { return destructiveButtonIndex_; }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  // The sheet stands at the bottom of the screen, as wide as the screen less 8 points
  // each side, whatever the view or rectangle (a tablet's popover pointing at the
  // rectangle is not drawn).
  void showInView(View* view);
  void showFromRectInView(const CGRect& rect, View* view, bool animated);

 private:
  void placeContent(const CGRect& screen) override;
  void tellClicked(int64_t index) override;
  void tellWillDismiss(int64_t index) override;
  void tellDidDismiss(int64_t index) override;

  std::weak_ptr<ActionSheetDelegate> delegate_;
  int64_t destructiveButtonIndex_ = -1;
  std::shared_ptr<Label> titleLabel_;
};

}  // namespace sdk
