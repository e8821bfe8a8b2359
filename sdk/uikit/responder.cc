/*
 * Keeps the first-responder place and passes touches and action lookups up the chain. The place is
 * recorded at both ends, in the window and in the responder, so both pointers must change
 * together.
 */
#include "sdk/uikit/responder.h"

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/window.h"

namespace sdk {

// Clears the window's pointer directly: a virtual call from here would no longer reach a
// subclass's resignFirstResponder.
Responder::~Responder() {
  if (firstResponderOf_) firstResponderOf_->firstResponder_ = nullptr;
  Keyboard::responderGone(this);
}

bool Responder::becomeFirstResponder() {
  CheckMainThread("Responder::becomeFirstResponder");
  // Lives until the method returns, so it spans both the old responder's leaving and the new one's
  // arrival.
  Keyboard::Batch batch;
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  Window* window = responderWindow();
  if (!window) return false;
  if (Responder* current = window->firstResponder_) {
    // A refusal leaves everything as it was. An override may answer true without calling the base
    // version, so the place is cleared here as well.
    if (!current->resignFirstResponder()) return false;
    window->forgetFirstResponder(current);
  }
  window->firstResponder_ = this;
  firstResponderOf_ = window;
  Keyboard::responderArrived(this);
  return true;
}

bool Responder::resignFirstResponder() {
  CheckMainThread("Responder::resignFirstResponder");
  if (!firstResponderOf_) return true;
  if (!canResignFirstResponder()) return false;
  firstResponderOf_->forgetFirstResponder(this);
  return true;
}

bool Responder::canPerformAction(const std::string&, const void*) { return false; }

Responder* Responder::targetForAction(const std::string& action, const void* sender) {
  if (canPerformAction(action, sender)) return this;
  Responder* next = nextResponder();
  return next ? next->targetForAction(action, sender) : nullptr;
}

void Responder::reloadInputViews() {
  CheckMainThread("Responder::reloadInputViews");
  Keyboard::responderReloaded(this);
}

void Responder::touchesBegan(const TouchSet& touches, Event* event) {
  if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, Event* event) {
  if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, Event* event) {
  if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, Event* event) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace sdk
