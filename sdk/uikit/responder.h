// Responders: the objects that take events. Views, view controllers, windows and the
// application are responders, linked into the responder chain by nextResponder(): a
// view's next responder is its view controller when it is one's root view, else its
// superview; a controller's is the superview of its view; a window's is the application;
// the application's is its delegate when the delegate is a responder. An event a
// responder does not handle goes up the chain: the default touch methods pass the touches
// to the next responder.
//
// Each window has at most one first responder, the object that takes key input and
// commands first. A first responder that takes key input (sdk/uikit/text_input.h) or
// has an input view brings the keyboard up (sdk/uikit/keyboard.h).
//
// Actions are named by their selectors, as strings ("copy:", "paste:",
// "performRemove:"): the edit menu (sdk/uikit/menu_controller.h) shows an item only when
// a responder of the chain from the first responder can perform its action, and a tap on
// the item has that responder perform it.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sdk {

class Event;
class Touch;
class View;
class Window;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  virtual ~Responder();

  virtual Responder* nextResponder() const { return nullptr; }

  // --- First responder ---

  virtual bool canBecomeFirstResponder() const { return false; }
  // Takes the first-responder place of the responder's window when it can become first
  // responder, is in a window, and the present first responder resigns. True when it
  // holds the place afterwards.
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  // Gives the place up unless canResignFirstResponder() says no; true when it no longer
  // holds it.
  virtual bool resignFirstResponder();
  bool isFirstResponder() const { return firstResponderOf_ != nullptr; }

  // --- Actions ---

  // Whether this responder performs the action now (`sender`: who asks, a tag); no here.
  virtual bool canPerformAction(const std::string& action, const void* sender);
  // The responder that performs the action: this one when canPerformAction answers yes,
  // else the next responder's answer; null when no responder of the chain does.
  virtual Responder* targetForAction(const std::string& action, const void* sender);
  // Performs the action; false when this responder has no such action.
  virtual bool performAction(const std::string& /*action*/, const void* /*sender*/) { return false; }

  // --- Input views (sdk/uikit/keyboard.h) ---

  // The view shown in the keyboard's place while this responder is first responder;
  // null: the keyboard.
  virtual std::shared_ptr<View> inputView() const { return nullptr; }
  // The view shown above the keyboard (or the input view); null: none.
  virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
  // While this responder has the keyboard, shows what inputView and inputAccessoryView
  // answer now.
  void reloadInputViews();

  // --- Touches ---
  // Each passes the touches to the next responder unless overridden.

  virtual void touchesBegan(const TouchSet& touches, Event* event);
  virtual void touchesMoved(const TouchSet& touches, Event* event);
  virtual void touchesEnded(const TouchSet& touches, Event* event);
  virtual void touchesCancelled(const TouchSet& touches, Event* event);

 protected:
  // The window whose first responder this responder can be: a view's window, a
  // controller's view's window.
  virtual Window* responderWindow() const { return nullptr; }

 private:
  friend class Window;
  Window* firstResponderOf_ = nullptr;  // the window whose first responder this is
};

}  // namespace sdk
