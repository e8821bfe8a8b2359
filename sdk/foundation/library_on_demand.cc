/*
 * Resolves functions by library and name, opening each library on first request and sharing its
 * handle through one mutex-guarded map. Failures are logged and abort the process, so callers
 * never receive null.
 */
#include "sdk/foundation/library_on_demand.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "sdk/foundation/log.h"

namespace sdk {

void* LibraryFunction(const char* file, const char* name) {
  static std::mutex mutex;
  static auto* libraries = new std::map<std::string, void*>;
  void* library = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A file not seen before gets a null slot, which the next line fills.
    void*& slot = (*libraries)[file];
    if (!slot) slot = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    library = slot;
  }
  if (!library) {
    Log::write("cannot load %s: %s", file, dlerror());
    std::abort();
  }
  void* function = dlsym(library, name);
  if (!function) {
    Log::write("%s has no function %s: %s", file, name, dlerror());
    std::abort();
  }
  return function;
}

}  // namespace sdk
