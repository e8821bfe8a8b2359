// VMInvoke: the application layer's native dispatcher. The runtime's dispatcher sends it
// every native id it does not answer itself; VMInvoke turns the arguments on the VM's
// stacks into application values, calls the binding method of that name (on the object
// behind the receiver, or on the binding class for a static native) and turns the answer
// into the native's result. One generated case per native, reached through a table of 415
// entries indexed by id + 415.
//
// A receiver that is null, not an application object, or not of the native's class makes
// the call go to nothing: the result is the zero of its type. A result the VM cannot make
// (no memory, full table of native objects, text that is not strict UTF-8) is left pending
// as the VM's exception; the native still counts as handled. Nothing is caught here: an
// exception of a binding method reaches the runtime's dispatcher, which turns it into VM
// exception 18.
//
// Main thread only, inside a native call of the VM.
#pragma once

#include "runtime/vm/dovra.h"

class PellixRuntime;

class VMInvoke {
 public:
  VMInvoke() = delete;

  // True when the native was handled (its result pushed or its exception pending), false
  // for an id without a case here (the VM then raises 24).
  static bool dispatch(PellixRuntime* runtime, dovra_native_id_t function);

  // Installs the native interface into the runtime host (NvxNatives_install) with this
  // dispatcher behind the runtime's. At start-up, before the runtime is set up.
  static void install();
};
