/*
 * Checks the objects a native is about to fill and returns null or the exception to throw.
 */
#include "runtime/natives/nvx_native_call.h"

#include "runtime/vm/dovra_image_format.h"

namespace {

// Null, or an argument that is not what the native needs.
constexpr int32_t kNullPointer = 28;
constexpr int32_t kInvalidArgument = 28;

}  // namespace

dovra_exception_t* NvxNative_checkIntArray(dovra_t* vm, dovra_ref_t array, int32_t count) {
  // A null array skips the class test, which needs an object, and goes on to the range check.
  if (array && dovra_class_of(vm, array) != dovra_class_at(vm, dovra_format::kSlotIntArray))
    return dovra_make_exception(vm, kInvalidArgument, nullptr);
  return dovra_array_range(vm, array, 0, count);
}

dovra_exception_t* NvxNative_checkFields(dovra_t* vm, dovra_ref_t object, int32_t fields) {
  if (!object) return dovra_make_exception(vm, kNullPointer, "Null pointer exception");
  // The range starts at 0, so an object larger than required passes.
  return dovra_check_range(vm, 0, fields, dovra_object_size(vm, object));
}
