// VMUtilities: the one place where the application layer turns its values into VM values
// and back, and a failed call into the program into a DovraException.
//
// load: reads a VM value; never allocates in the VM and never fails: null, and a value of
// another class than the one asked for, give an empty optional (nullptr for objects).
// wrap: makes a VM value into an out slot the caller owns; null on success, else the VM's
// exception record (29 out of memory, 23 negative size, 32 text that is not strict UTF-8)
// with the slot null. An empty optional stores the null reference.
//
// Main thread only, like every VM access.
#pragma once

#include <memory>
#include <type_traits>

#include "bindings/vm_values.h"
#include "bindings/vm_wrapper.h"

class VMUtilities {
 public:
  VMUtilities() = delete;

  // Raises DovraException with the record's message as its reason (the code is not kept).
  [[noreturn]] static void throwException(dovra_t* vm, const dovra_exception_t* exception);

  // The application object behind a VM object; null for null, for objects that hold no
  // handle and for the VM objects of the runtime's own records.
  static std::shared_ptr<VMWrapper> loadObject(dovra_t* vm, dovra_ref_t ref);
  static VMString loadString(dovra_t* vm, dovra_ref_t ref);
  static VMIntArray loadIntArray(dovra_t* vm, dovra_ref_t ref);
  static VMByteArray loadByteArray(dovra_t* vm, dovra_ref_t ref);
  // A null element (or one that is no String) gives "".
  static VMStringArray loadStringArray(dovra_t* vm, dovra_ref_t ref);
  // The tabs of a saved session: Tab::create(vm, element) for each element of an Object[]
  // in order, null elements (and elements create answers null for) skipped; empty for null.
  // Tab::create reads the VM and must not allocate in it.
  template <class Tab>
  static std::optional<std::vector<std::shared_ptr<Tab>>> loadSessionRestoreTabArray(dovra_t* vm, dovra_ref_t ref);

  // The object's VM object: the same one while it lives. An object that makes no handle
  // (VMWrapper itself, or no memory for one) gives 29.
  static dovra_exception_t* wrapObject(dovra_t* vm, const std::shared_ptr<VMWrapper>& object, dovra_ref_t* slot);
  // The String of the text up to its first zero byte.
  static dovra_exception_t* wrapString(dovra_t* vm, const VMString& string, dovra_ref_t* slot);
  static dovra_exception_t* wrapIntArray(dovra_t* vm, const VMIntArray& array, dovra_ref_t* slot);
  static dovra_exception_t* wrapByteArray(dovra_t* vm, const VMByteArray& data, dovra_ref_t* slot);
  // The slot must be a root the collector rewrites (a registered dovra_handle_t, a slot of a
  // prepared call or a temporary root): the array is read again from it after each String
  // is made. A failing String leaves the array with the Strings made before it.
  static dovra_exception_t* wrapStringArray(dovra_t* vm, const VMStringArray& array, dovra_ref_t* slot);

  // An implementing class puts its class methods in place of the binding class's methods
  // of the same names, for every caller from then on. A method the binding class does not
  // declare is not copied; one with another signature does not compile. Called once at
  // start-up, before the program runs; a binding class given itself changes nothing.
  template <class Sub>
  static void replaceClassMethodsOfSuperClass();

 private:
  static std::vector<dovra_ref_t> loadObjectArray(dovra_t* vm, dovra_ref_t ref, bool* isArray);
};

template <class Tab>
std::optional<std::vector<std::shared_ptr<Tab>>> VMUtilities::loadSessionRestoreTabArray(dovra_t* vm, dovra_ref_t ref) {
  bool isArray = false;
  std::vector<dovra_ref_t> elements = loadObjectArray(vm, ref, &isArray);
  if (!isArray) return std::nullopt;
  std::vector<std::shared_ptr<Tab>> tabs;
  for (dovra_ref_t element : elements)
    if (std::shared_ptr<Tab> tab = element ? Tab::create(vm, element) : nullptr) tabs.push_back(std::move(tab));
  return tabs;
}

template <class Sub>
void VMUtilities::replaceClassMethodsOfSuperClass() {
  using Binding = typename Sub::Binding;
  if constexpr (!std::is_same_v<Sub, Binding>) Binding::template replaceClassMethodsWith<Sub>();
}
