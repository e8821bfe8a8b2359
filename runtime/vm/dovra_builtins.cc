// The natives the VM runs itself.
#include "runtime/vm/dovra_internal.h"

bool dv_is_builtin(int32_t id) {
  (void)id;
  return false;
}

bool dovra_call_builtin(dovra_t* vm, int32_t id) {
  (void)vm;
  (void)id;
  return false;
}
