// The bytecode program's exports by name, with the numbers of the export table
// (vm_exports.def), so that no caller writes an export number bare:
//
//   NvxVMInstance_callExport(instance, vm_export::mobile_api_oomSignalled, &level, 1);
#pragma once

#include <cstdint>

namespace vm_export {

enum : int32_t {
#define DOVRA_EXPORT(index, name, result, arguments) name = index,
#include "runtime/natives/vm_exports.def"
#undef DOVRA_EXPORT
};

// The table lists every index from 0 up, once and in order: an index is also the
// export's position in the image's function table.
inline constexpr int32_t kIndexes[] = {
#define DOVRA_EXPORT(index, name, result, arguments) index,
#include "runtime/natives/vm_exports.def"
#undef DOVRA_EXPORT
};
inline constexpr int32_t kCount = int32_t(sizeof(kIndexes) / sizeof(kIndexes[0]));

constexpr bool IndexesRunFromZero() {
  for (int32_t i = 0; i < kCount; i++)
    if (kIndexes[i] != i) return false;
  return true;
}
static_assert(IndexesRunFromZero(), "vm_exports.def must list the exports 0, 1, 2, ... in order");

}  // namespace vm_export
