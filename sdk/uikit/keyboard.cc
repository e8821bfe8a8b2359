/*
 * Shows, moves and hides a keyboard in an overlay window to follow the first responder, and passes
 * typed text, deletions and caret moves to that responder. Reports about responders reach
 * reconcile, which decides whom to serve and calls present or dismiss; these place the views, post
 * the "will" notifications, animate, and post the "did" notifications on completion. One State,
 * tied to the application's serial, holds the window, the views and the last announced frame. The
 * input methods at the end find their target through responder(), so they return false while the
 * keyboard is not visible.
 */
#include "sdk/uikit/keyboard.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/overlay_window.h"
#include "sdk/uikit/text_input.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// Depth of open batches; while it is above zero, arrivals and departures wait. When focus passes
// from field A to field B outside a batch, A's leaving would start a dismissal before B arrives.
// Inside one, reconcile runs once at the end and goes straight to B.
int gBatches = 0;
Responder* gArrival = nullptr;  // the last first responder that arrived in a batch

// The keyboard's own view, standing for the keys.
class KeyboardView : public View {
 public:
  KeyboardView() { setBackgroundColor(Color::colorWithRedGreenBlueAlpha(0.82, 0.84, 0.86, 1)); }
  const char* className() const override { return "UIKeyboard"; }
};

// An input view is enough: a responder that takes no keys still gets its view shown, though
// KeyTarget then finds nothing to type into.
bool WantsKeyboard(Responder* responder) {
  return dynamic_cast<KeyInput*>(responder) != nullptr || responder->inputView() != nullptr;
}

}  // namespace

// The root controller of the keyboard's window: its view is the interface, turned with
// it, and the keyboard moves with a turn.
class KeyboardController : public ViewController {
 public:
  void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double duration) override {
    Keyboard& keyboard = Keyboard::shared();
    // Stored before the call, because present reads it back when turning is true.
    turnDuration_ = duration;
    if (keyboard.isVisible()) keyboard.present(keyboard.responder(), true);
  }

  double turnDuration_ = 0;
};

// The window, controller, container and keyboard view are made together by present and dropped
// together once a dismissal has finished, so a set window means the other three are set too.
struct Keyboard::State {
  uint64_t app = 0;  // the application's serial
  std::shared_ptr<OverlayWindow> window;
  std::shared_ptr<KeyboardController> controller;
  std::shared_ptr<View> container;  // the strip at the bottom of the interface
  std::shared_ptr<View> keyboardView;
  std::shared_ptr<View> input;      // shown in the container
  std::shared_ptr<View> accessory;  // shown in the container
  Responder* responder = nullptr;
  bool visible = false;
  CGRect screenFrame = CGRectZero;  // the last frame announced
  // Numbers each showing, move and hiding, so that the end of a dismissal can tell whether
  // something newer has begun.
  uint64_t moves = 0;
  uint64_t clicks = 0;
};

Keyboard& Keyboard::shared() {
  // Never destroyed: responders going away at exit still report to it.
  static Keyboard* keyboard = new Keyboard;
  return *keyboard;
}

Keyboard::Keyboard() : state_(std::make_unique<State>()) {}
Keyboard::~Keyboard() = default;

namespace {

uint64_t PresentApplication() {
  Application* app = Application::shared();
  return app ? app->serial() : 0;
}

}  // namespace

Keyboard::State& Keyboard::state() {
  uint64_t app = PresentApplication();
  if (state_->app != app) {
    // An earlier application's keyboard: its window and views go without a word.
    std::unique_ptr<State> old = std::move(state_);
    // The new state is in place before the old one is destroyed at the end of this block, so a
    // responder that goes away with the old views finds a valid state_ in responderGone.
    state_ = std::make_unique<State>();
    state_->app = app;
  }
  return *state_;
}

// The const getters compare the serial themselves instead of calling state(), so asking never
// replaces the state; an earlier application's keyboard simply reads as not visible.
bool Keyboard::isVisible() const { return state_->app == PresentApplication() && state_->visible; }

Responder* Keyboard::responder() const { return isVisible() ? state_->responder : nullptr; }

CGRect Keyboard::frame() const { return state_->app == PresentApplication() ? state_->screenFrame : CGRectZero; }

View* Keyboard::shownInputView() const { return isVisible() ? state_->input.get() : nullptr; }

View* Keyboard::shownAccessoryView() const { return isVisible() ? state_->accessory.get() : nullptr; }

bool Keyboard::playInputClick() {
  if (!isVisible()) return false;
  // The input view is asked before the accessory, and the first that enables clicks ends the
  // search, so one call counts at most one click.
  for (View* view : {shownInputView(), shownAccessoryView()}) {
    auto* feedback = dynamic_cast<InputViewAudioFeedback*>(view);
    if (feedback && feedback->enableInputClicksWhenVisible()) {
      state_->clicks++;
      return true;
    }
  }
  return false;
}

uint64_t Keyboard::inputClicksPlayed() const { return state_->clicks; }

Window* Keyboard::window() const { return isVisible() ? state_->window.get() : nullptr; }

Keyboard::Batch::Batch() { gBatches++; }
Keyboard::Batch::~Batch() {
  // Only the end of the outermost batch reconciles; an inner one just lowers the count.
  if (--gBatches == 0) shared().reconcile();
}

void Keyboard::responderArrived(Responder* responder) {
  gArrival = responder;
  if (gBatches == 0) shared().reconcile();
}

void Keyboard::responderLeft(const Responder*) {
  if (gBatches == 0) shared().reconcile();
}

// Settles the keyboard on the current first responder. An arrival that still holds the status is
// presented if it wants a keyboard, and otherwise any keyboard in use is dismissed. With no such
// arrival, the keyboard stays as long as its responder is still first, and goes when it is not.
void Keyboard::reconcile() {
  Responder* arrival = gArrival;
  // Taken and cleared before anything else, so that a reconcile started from a notification posted
  // by present or dismiss does not handle the same arrival again.
  gArrival = nullptr;
  if (!Application::shared()) return;
  State& s = state();
  if (arrival && arrival->isFirstResponder()) {
    if (WantsKeyboard(arrival)) {
      present(arrival, false);
      return;
    }
  } else if (!s.responder || s.responder->isFirstResponder()) {
    return;
  }
  if (!s.responder) return;
  s.responder = nullptr;
  dismiss();
}

void Keyboard::responderReloaded(Responder* responder) {
  if (!Application::shared()) return;
  Keyboard& keyboard = shared();
  State& s = keyboard.state();
  // Presenting again reads the responder's input and accessory views anew. A responder not being
  // served needs nothing, since its views are read when it arrives.
  if (s.responder == responder && s.visible) keyboard.present(responder, false);
}

// Drops the pointers kept to a responder that is going away. It is only compared here, never
// called, and state_ is used directly so that a responder outliving its application does not
// replace the state. The pointer is cleared before dismiss posts notifications, whose handlers
// could otherwise reach it.
void Keyboard::responderGone(Responder* responder) {
  if (gArrival == responder) gArrival = nullptr;
  Keyboard& keyboard = shared();
  if (keyboard.state_->responder != responder) return;
  keyboard.state_->responder = nullptr;
  if (Application::shared() && keyboard.state_->app == PresentApplication()) keyboard.dismiss();
}

void Keyboard::layoutViews(State& s, CGFloat* inputHeight, CGFloat* accessoryHeight) {
  CGSize size = s.controller->view()->bounds().size;
  InterfaceOrientation orientation = Application::shared()->statusBarOrientation();
  bool pad = Device::current().idiom == UserInterfaceIdiom::Pad;
  bool landscape = InterfaceOrientationIsLandscape(orientation);
  CGFloat keys = pad ? (landscape ? metrics::kPadKeyboardLandscape : metrics::kPadKeyboardPortrait)
                     : (landscape ? metrics::kPhoneKeyboardLandscape : metrics::kPhoneKeyboardPortrait);
  CGFloat a = s.accessory ? s.accessory->frame().size.height : 0;
  // The stock keys take their height from the metrics; a custom input view keeps its own, as the
  // accessory does. Widths follow the interface. With an accessory 44 high, the accessory sits at
  // y 0 and the input view at y 44 of the strip.
  CGFloat i = s.input == s.keyboardView ? keys : s.input->frame().size.height;
  if (s.accessory) s.accessory->setFrame(CGRectMake(0, 0, size.width, a));
  s.input->setFrame(CGRectMake(0, a, size.width, i));
  *inputHeight = i;
  *accessoryHeight = a;
}

// Needs the window and controller to exist: present calls it after making them, and dismiss only
// while the keyboard is visible.
CGRect Keyboard::screenFrameOf(const CGRect& interfaceRect) const {
  const State& s = *state_;
  // The keyboard's window covers the screen: its coordinates are the screen's.
  return s.controller->view()->convertRectToView(interfaceRect, s.window.get());
}

namespace {

void Post(const char* name, const CGRect& begin, const CGRect& end, double duration) {
  Value::Dictionary info{{kKeyboardFrameBeginUserInfoKey, StringFromCGRect(begin)},
                         {kKeyboardFrameEndUserInfoKey, StringFromCGRect(end)},
                         {kKeyboardAnimationDurationUserInfoKey, duration},
                         {kKeyboardAnimationCurveUserInfoKey, int(ViewAnimationOptionCurveEaseInOut >> 16)}};
  NotificationCenter::defaultCenter().post(name, Value(), Value(std::move(info)));
}

}  // namespace

// Serves the responder, whether the keyboard is hidden, already up or turning with the interface.
// The window is built on the first showing and again after a completed dismissal; a showing that
// interrupts a dismissal reuses the one still there.
void Keyboard::present(Responder* responder, bool turning) {
  CheckMainThread("Keyboard");
  State& s = state();
  s.responder = responder;
  if (!s.window) {
    s.controller = std::make_shared<KeyboardController>();
    s.window = std::make_shared<OverlayWindow>(kWindowLevelKeyboard, true, s.controller);
    s.container = std::make_shared<View>();
    s.container->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
    s.keyboardView = std::make_shared<KeyboardView>();
    s.window->setHidden(false);
    s.controller->view()->addSubview(s.container);
  }
  // The strip is as wide as the interface before views join it: a flexible-width view
  // added to a narrower strip would grow by the difference when the strip widens.
  CGRect strip = s.container->frame();
  strip.size.width = s.controller->view()->bounds().size.width;
  s.container->setFrame(strip);
  std::shared_ptr<View> input = responder->inputView();
  // With this fallback the input is never null, which layoutViews relies on; the accessory may be.
  if (!input) input = s.keyboardView;
  std::shared_ptr<View> accessory = responder->inputAccessoryView();
  bool sameViews = s.visible && input == s.input && accessory == s.accessory;
  if (input != s.input) {
    if (s.input) s.input->removeFromSuperview();
    s.input = input;
    s.container->addSubview(input);
  }
  if (accessory != s.accessory) {
    if (s.accessory) s.accessory->removeFromSuperview();
    s.accessory = accessory;
    if (accessory) s.container->addSubview(accessory);
  }
  CGFloat inputHeight = 0, accessoryHeight = 0;
  layoutViews(s, &inputHeight, &accessoryHeight);
  CGSize size = s.controller->view()->bounds().size;
  CGFloat height = inputHeight + accessoryHeight;
  // In an interface 320 by 480 with an input view of 216 and an accessory of 44, the strip is 260
  // high, ends at y 220 and starts from y 480 when it slides in.
  CGRect end = CGRectMake(0, size.height - height, size.width, height);
  CGRect below = CGRectMake(0, size.height, size.width, height);
  CGRect endOnScreen = screenFrameOf(end);
  if (!s.visible) {
    // Up from below the interface.
    s.container->setFrame(below);
    s.screenFrame = screenFrameOf(below);
  } else if (sameViews && !turning && CGRectEqualToRect(endOnScreen, s.screenFrame)) {
    // Focus moved between responders that share the same views and frame: the responder stored
    // above is all that changes, and nothing is announced or animated.
    return;
  }
  s.visible = true;
  CGRect begin = s.screenFrame;
  // The frame and the visible flag are updated before the notifications, so handlers that ask the
  // keyboard see where it is going, not where it was.
  s.screenFrame = endOnScreen;
  double duration = turning ? s.controller->turnDuration_ : kKeyboardAnimationDuration;
  ++s.moves;
  Post(kKeyboardWillChangeFrameNotification, begin, endOnScreen, duration);
  Post(kKeyboardWillShowNotification, begin, endOnScreen, duration);
  std::shared_ptr<View> container = s.container;
  uint64_t app = s.app;
  View::animateWithDuration(
      kKeyboardAnimationDuration, [container, end] { container->setFrame(end); },
      [begin, endOnScreen, duration, app](bool) {
        // An animation that outlives its application announces nothing to the next one.
        if (PresentApplication() != app) return;
        Post(kKeyboardDidChangeFrameNotification, begin, endOnScreen, duration);
        Post(kKeyboardDidShowNotification, begin, endOnScreen, duration);
      });
}

void Keyboard::dismiss() {
  CheckMainThread("Keyboard");
  State& s = state();
  if (!s.visible) return;
  // Cleared first, so that handlers of the notifications below already find no responder and no
  // visible keyboard.
  s.visible = false;
  CGSize size = s.controller->view()->bounds().size;
  CGRect below = CGRectMake(0, size.height, size.width, s.container->frame().size.height);
  CGRect begin = s.screenFrame;
  CGRect end = screenFrameOf(below);
  s.screenFrame = end;
  uint64_t move = ++s.moves;
  Post(kKeyboardWillChangeFrameNotification, begin, end, kKeyboardAnimationDuration);
  Post(kKeyboardWillHideNotification, begin, end, kKeyboardAnimationDuration);
  std::shared_ptr<View> container = s.container;
  uint64_t app = s.app;
  View::animateWithDuration(
      kKeyboardAnimationDuration, [container, below] { container->setFrame(below); },
      [this, begin, end, app, move](bool) {
        if (PresentApplication() != app) return;
        State& now = state();
        // If this dismissal was move 2 and a showing began during the slide, moves is now 3 and
        // the views stay, because the newer showing uses them. The notifications below go out
        // either way.
        if (now.moves == move) {
          // Down and still going nowhere else: the views go back to their owners.
          if (now.input) now.input->removeFromSuperview();
          if (now.accessory) now.accessory->removeFromSuperview();
          now.input = nullptr;
          now.accessory = nullptr;
          now.window->setHidden(true);
          now.window = nullptr;
          now.controller = nullptr;
          now.container = nullptr;
          now.keyboardView = nullptr;
        }
        Post(kKeyboardDidChangeFrameNotification, begin, end, kKeyboardAnimationDuration);
        Post(kKeyboardDidHideNotification, begin, end, kKeyboardAnimationDuration);
      });
}

}  // namespace sdk

namespace sdk {
namespace {

KeyInput* KeyTarget() { return dynamic_cast<KeyInput*>(Keyboard::shared().responder()); }
TextInput* TextTarget() { return dynamic_cast<TextInput*>(Keyboard::shared().responder()); }

}  // namespace

// Inserts the text one code point at a time, as separate key presses: "aé" gives "a", then the two
// bytes of "é" together. The decoded value is not used, only how far the position advanced. Empty
// text returns true if there is a target.
bool Keyboard::typeText(const std::string& text) {
  if (!KeyTarget()) return false;
  size_t at = 0;
  uint32_t c;
  while (at < text.size()) {
    size_t from = at;
    base::ReadUTF8CodePoint(text, &at, &c);
    // Looked up again for each character, since an insertion may move focus or hide the keyboard.
    // What was already inserted stays when this returns false.
    KeyInput* input = KeyTarget();
    if (!input) return false;
    input->insertText(text.substr(from, at - from));
  }
  return true;
}

// Inserts the whole text in a single call, unlike typeText.
bool Keyboard::commitText(const std::string& text) {
  KeyInput* input = KeyTarget();
  if (!input) return false;
  input->insertText(text);
  return true;
}

bool Keyboard::deleteBackward() {
  KeyInput* input = KeyTarget();
  if (!input) return false;
  input->deleteBackward();
  return true;
}

bool Keyboard::setMarkedText(const std::string& text, int64_t selectedLocation) {
  TextInput* input = TextTarget();
  if (!input) return false;
  // A negative location becomes 0, which also keeps the conversion to unsigned from wrapping; the
  // selection is a caret of length 0.
  input->setMarkedText(text, {uint64_t(std::max<int64_t>(selectedLocation, 0)), 0});
  return true;
}

// True means that a text input took the command, even if the caret could not move.
bool Keyboard::moveCaret(TextLayoutDirection direction) {
  TextInput* input = TextTarget();
  if (!input) return false;
  TextRange selection = input->selectedTextRange();
  TextPosition start{int64_t(selection.location)}, end{int64_t(selection.location + selection.length)};
  bool horizontal = direction == TextLayoutDirection::Left || direction == TextLayoutDirection::Right;
  // Left or right with a selection only collapses it to that side: with location 3 and length 4,
  // left puts the caret at 3 and right at 7.
  if (horizontal && selection.length > 0) {
    TextPosition to = direction == TextLayoutDirection::Left ? start : end;
    input->setSelectedTextRange(input->textRangeFromPosition(to, to));
    return true;
  }
  // A caret at an end of the text stays there.
  std::optional<TextPosition> to =
      input->positionFromPositionInDirection(direction == TextLayoutDirection::Left ? start : end, direction, 1);
  if (to) input->setSelectedTextRange(input->textRangeFromPosition(*to, *to));
  return true;
}

}  // namespace sdk
