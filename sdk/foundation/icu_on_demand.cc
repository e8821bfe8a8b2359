#include "sdk/foundation/icu_on_demand.h"

#include <dlfcn.h>

#include <cstdlib>

#include "sdk/foundation/log.h"

namespace sdk::icu_on_demand {
namespace {

void* Open(const char* file) {
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Log::write("cannot load ICU (%s): %s", file, dlerror());
    std::abort();
  }
  return library;
}

}  // namespace

void* Function(Library library, const char* name) {
  // The libraries' file names carry the major version of the headers built against, as
  // the names of their functions do.
  static void* const common = Open("libicuuc.so." U_ICU_VERSION_SHORT);
  void* handle = common;
  if (library == Library::kI18n) {
    static void* const i18n = Open("libicui18n.so." U_ICU_VERSION_SHORT);
    handle = i18n;
  }
  void* function = dlsym(handle, name);
  if (!function) {
    Log::write("ICU has no function %s: %s", name, dlerror());
    std::abort();
  }
  return function;
}

}  // namespace sdk::icu_on_demand
