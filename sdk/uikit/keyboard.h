// The keyboard, as the interface sees it: a window above every other window, at the
// bottom of the interface in its present orientation, that comes up when a responder
// that takes key input (sdk/uikit/text_input.h) or has an input view becomes first
// responder, and goes down when that responder gives its place up to none that wants
// it. It shows the responder's input view in the keyboard's place (else the keyboard
// itself, a view of the platform's height for the idiom and orientation,
// sdk/uikit/metrics.h) and its input accessory view above it, both as wide as the
// interface, each as high as its own frame; reloadInputViews shows what the responder
// answers now. The keyboard draws no keys: typing comes from the desktop window's keys
// and from tests (sdk/uikit/testing/keyboard.h).
//
// Moves take kKeyboardAnimationDuration along the ease-in-out curve, and are told through
// the default notification center, object null, in this order: will-change-frame, then
// will-show or will-hide, at the start; did-change-frame, then did-show or did-hide, when
// the move has ended. A new input or accessory view of another height, a responder with
// other views taking over, and a turn of the interface while it is up move it too: they
// are told as showing. The user info holds the frames before and after the move, in
// screen coordinates ("{{x, y}, {w, h}}", CGRectFromString), the duration and the curve
// (sdk/uikit/view.h, the curve's number). A hidden keyboard's frame lies just below the
// interface.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/text_input.h"

namespace sdk {

class Application;
class KeyInput;
class Responder;
class View;
class Window;

inline constexpr char kKeyboardWillShowNotification[] = "UIKeyboardWillShowNotification";
inline constexpr char kKeyboardDidShowNotification[] = "UIKeyboardDidShowNotification";
inline constexpr char kKeyboardWillHideNotification[] = "UIKeyboardWillHideNotification";
inline constexpr char kKeyboardDidHideNotification[] = "UIKeyboardDidHideNotification";
inline constexpr char kKeyboardWillChangeFrameNotification[] = "UIKeyboardWillChangeFrameNotification";
inline constexpr char kKeyboardDidChangeFrameNotification[] = "UIKeyboardDidChangeFrameNotification";
inline constexpr char kKeyboardFrameBeginUserInfoKey[] = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr char kKeyboardFrameEndUserInfoKey[] = "UIKeyboardFrameEndUserInfoKey";
inline constexpr char kKeyboardAnimationDurationUserInfoKey[] = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr char kKeyboardAnimationCurveUserInfoKey[] = "UIKeyboardAnimationCurveUserInfoKey";

inline constexpr double kKeyboardAnimationDuration = 0.25;

// An input or accessory view whose own keys may play the keyboard's click while it shows.
class InputViewAudioFeedback {
 public:
  virtual bool enableInputClicksWhenVisible() const = 0;

 protected:
  ~InputViewAudioFeedback() = default;
};

class Keyboard {
 public:
  // The keyboard of the present application.
  static Keyboard& shared();

  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Up, or on its way up (false once it starts going down).
  bool isVisible() const;
  // The responder it serves; null when it is down.
  Responder* responder() const;
  // Where it stands or is going, in screen coordinates (the interface's bottom strip it
  // covers, turned with the interface); below the interface when it is down.
  CGRect frame() const;
  // What it shows now: the responder's input view, else the keyboard's own view (a view
  // of class "UIKeyboard"); and the accessory view (null when none). Null when down.
  View* shownInputView() const;
  View* shownAccessoryView() const;
  // The window it stands in; null when down.
  Window* window() const;

  // --- Keys: the desktop window's and the tests' typing ---
  // Each goes to the responder served, and answers false, doing nothing, when the
  // keyboard is down or its responder takes no keys (a text input for the last three).

  // One insertText per character (code point), as typed key by key; "\n" is the Return
  // key. A key that takes the keyboard down (Return ending the editing) drops the rest.
  bool typeText(const std::string& text);
  // An input method's commit: one insertText of the whole text.
  bool commitText(const std::string& text);
  bool deleteBackward();
  // An input method's provisional text, the selection `selectedLocation` units into it;
  // an empty text takes the marked text away.
  bool setMarkedText(const std::string& text, int64_t selectedLocation);
  // The arrow keys: left and right collapse a selection to its start or end, else move
  // the caret a character; up and down move it a line.
  bool moveCaret(TextLayoutDirection direction);

  // The keyboard's click for a key of a view it shows: played only while the keyboard is up
  // and its input view or accessory view enables clicks; whether it played. The desktop has
  // no click sound: a played click is counted.
  bool playInputClick();
  uint64_t inputClicksPlayed() const;

  // --- For responders ---

  // While one lives, the keyboard only takes note of responders arriving and leaving;
  // when the last one ends it follows the first responder that arrived last, if it still
  // is one, else goes down when its responder left: a place changing hands does not
  // bring it down, and a text box's begin and end calls come before the keyboard's.
  class Batch {
   public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
  };
  // The responder became its window's first responder.
  static void responderArrived(Responder* responder);
  // A responder is no longer its window's first responder.
  static void responderLeft(const Responder* responder);
  // The responder asks for its input views to be shown again.
  static void responderReloaded(Responder* responder);
  // The responder is being destroyed.
  static void responderGone(Responder* responder);

 private:
  struct State;
  Keyboard();
  ~Keyboard();
  // The state of the present application: anything left from an earlier one is dropped.
  State& state();
  // Brings the keyboard in line with the responders (see Batch).
  void reconcile();
  void present(Responder* responder, bool turning);
  void dismiss();
  // The heights of the keyboard or input view and of the accessory view now.
  void layoutViews(State& s, CGFloat* inputHeight, CGFloat* accessoryHeight);
  CGRect screenFrameOf(const CGRect& interfaceRect) const;

  std::unique_ptr<State> state_;
  friend class KeyboardController;
};

}  // namespace sdk
