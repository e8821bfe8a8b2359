// Shared libraries opened the first time one of their functions is called. The libraries
// a program is linked to are all mapped and relocated before main, whether that run calls
// them or not; for large ones that starting the program never needs (ICU, Cairo with its
// X11 libraries) that was a good part of every start. Code that calls such a library
// includes the library's on-demand header (sdk/foundation/icu_on_demand.h,
// sdk/graphics/cairo_on_demand.h) instead of its own: it includes the library's headers
// and turns each function that code calls into ZARVO_ON_DEMAND(file, function), a pointer
// looked up the first time its call site runs (one check of a local static per call
// afterwards). A function not in the header's list is not on demand: a call to it fails
// to link, and it is added to the list.
//
// Thread-safe: each library is opened once; each call site's pointer is a local static.
#pragma once

namespace sdk {

// The function of that name in the library file, which is opened on first use. A library
// or function that cannot be found ends the process with one line naming it, as the
// dynamic loader does at start for a library it cannot find.
void* LibraryFunction(const char* file, const char* name);

}  // namespace sdk

#define ZARVO_ON_DEMAND_(file, function)                                                                          \
  ([] {                                                                                                           \
    static const auto address = reinterpret_cast<decltype(&::function)>(::sdk::LibraryFunction(file, #function)); \
    return address;                                                                                               \
  }())
// A second step, so that a function name made by a macro (ICU's versioned names) is made
// before it is quoted.
#define ZARVO_ON_DEMAND(file, function) ZARVO_ON_DEMAND_(file, function)
