/*
 * Converts between the application's C++ values and objects in the VM's heap. The loading half
 * checks the class of a reference and then copies the contents out, so its results do not depend
 * on the object staying where it is. The wrapping half clears the out slot, allocates, fills the
 * new object and reports failure through the returned exception record. The collector may move
 * objects whenever something is allocated, so a bare reference is used only until the next
 * allocation, and the array of strings is built in the caller's slot instead.
 */
#include "bindings/vm_utilities.h"

#include <cstdint>
#include <cstring>

#include "bindings/dovra_exception.h"
#include "runtime/vm/dovra_image_format.h"

namespace {

constexpr int32_t kOutOfMemory = 29;

// The class must be exactly the one in the slot; an object of a subclass does not match. Null is
// ruled out first, so the class is never asked of it.
bool IsOfSlot(dovra_t* vm, dovra_ref_t ref, dovra_class_slot_t slot) {
  return ref && dovra_class_of(vm, ref) == dovra_class_at(vm, slot);
}

// Arrays longer than the VM's counts go no further than its allocator would.
bool TooLong(size_t n) { return n > size_t(INT32_MAX); }

// The program's Strings hold no zero byte: the text ends at the first one.
dovra_exception_t* NewString(dovra_t* vm, const std::string& text, dovra_ref_t* slot) {
  // For the eight bytes "cut\0here" strlen gives 3, and the VM is passed only "cut".
  return dovra_new_string_utf8(vm, text.c_str(), int32_t(std::strlen(text.c_str())), slot);
}

std::string StringOf(dovra_t* vm, dovra_ref_t ref) {
  // Null and other classes give "" here, which is what loadStringArray needs for its elements.
  // loadString has to check the class itself to answer with nothing instead.
  if (!IsOfSlot(vm, ref, dovra_format::kSlotString)) return std::string();
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, ref, &length);
  return std::string(bytes, size_t(length));
}

}  // namespace

void VMUtilities::throwException(dovra_t*, const dovra_exception_t* exception) {
  // Both a null record and a record without a message end as an empty reason, so DovraException is
  // never built from a null pointer.
  const char* message = exception ? dovra_exception_message(exception) : nullptr;
  throw DovraException(message ? message : "");
}

std::shared_ptr<VMWrapper> VMUtilities::loadObject(dovra_t* vm, dovra_ref_t ref) {
  NvxObjectWrapper* wrapper = NvxNative_getWrapper(vm, ref);
  // The kind must be checked before the cast below: `object` is an untyped pointer, and only
  // application wrappers are taken to hold a VMWrapper in it.
  if (!wrapper || wrapper->kind != NVX_WRAPPER_APPLICATION || !wrapper->object) return nullptr;
  // shared_from_this joins the owners the object already has; a new shared_ptr from the raw
  // pointer would delete it a second time.
  return static_cast<VMWrapper*>(wrapper->object)->shared_from_this();
}

VMString VMUtilities::loadString(dovra_t* vm, dovra_ref_t ref) {
  if (!IsOfSlot(vm, ref, dovra_format::kSlotString)) return std::nullopt;
  return StringOf(vm, ref);
}

VMIntArray VMUtilities::loadIntArray(dovra_t* vm, dovra_ref_t ref) {
  if (!IsOfSlot(vm, ref, dovra_format::kSlotIntArray)) return std::nullopt;
  int32_t n = dovra_int_array_length(vm, ref);
  // For an empty array no address is asked for, and the range from null to null gives a present,
  // empty vector.
  const int32_t* data = n > 0 ? dovra_int_array_data(vm, ref, 0) : nullptr;
  return std::vector<int32_t>(data, data + (n > 0 ? n : 0));
}

VMByteArray VMUtilities::loadByteArray(dovra_t* vm, dovra_ref_t ref) {
  if (!IsOfSlot(vm, ref, dovra_format::kSlotByteArray)) return std::nullopt;
  int32_t n = dovra_byte_array_length(vm, ref);
  const uint8_t* data = n > 0 ? dovra_byte_array_data(vm, ref, 0) : nullptr;
  return std::vector<uint8_t>(data, data + (n > 0 ? n : 0));
}

std::vector<dovra_ref_t> VMUtilities::loadObjectArray(dovra_t* vm, dovra_ref_t ref, bool* isArray) {
  *isArray = IsOfSlot(vm, ref, dovra_format::kSlotRefArray);
  std::vector<dovra_ref_t> elements;
  if (!*isArray) return elements;
  int32_t n = dovra_ref_array_length(vm, ref);
  // These are bare references, good only until the next allocation in the VM, so callers convert
  // them without allocating there.
  for (int32_t i = 0; i < n; i++) elements.push_back(dovra_ref_array_get(vm, ref, i));
  return elements;
}

VMStringArray VMUtilities::loadStringArray(dovra_t* vm, dovra_ref_t ref) {
  bool isArray = false;
  std::vector<dovra_ref_t> elements = loadObjectArray(vm, ref, &isArray);
  if (!isArray) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(elements.size());
  for (dovra_ref_t element : elements) strings.push_back(StringOf(vm, element));
  return strings;
}

dovra_exception_t* VMUtilities::wrapObject(dovra_t* vm, const std::shared_ptr<VMWrapper>& object, dovra_ref_t* slot) {
  *slot = 0;
  if (!object) return nullptr;
  NvxObjectWrapper* wrapper = object->copyWrapper();
  if (!wrapper) return dovra_make_exception(vm, kOutOfMemory, "OOM: Wrappers");
  dovra_ref_t ref = 0;
  dovra_exception_t* e = NvxObjectWrapper_toVM(wrapper, vm, &ref);
  // copyWrapper gave this function a reference of its own, which is returned whether or not the VM
  // object could be made; a VM object that was made holds its own.
  NvxObjectWrapper_release(wrapper);
  *slot = ref;
  return e;
}

dovra_exception_t* VMUtilities::wrapString(dovra_t* vm, const VMString& string, dovra_ref_t* slot) {
  *slot = 0;
  if (!string) return nullptr;
  dovra_ref_t ref = 0;
  dovra_exception_t* e = NewString(vm, *string, &ref);
  *slot = ref;
  return e;
}

dovra_exception_t* VMUtilities::wrapIntArray(dovra_t* vm, const VMIntArray& array, dovra_ref_t* slot) {
  *slot = 0;
  if (!array) return nullptr;
  if (TooLong(array->size())) return dovra_make_exception(vm, kOutOfMemory, "int[] memory depleted");
  dovra_ref_t ref = 0;
  int32_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_int_array(vm, int32_t(array->size()), &ref, &data)) return e;
  // Nothing is allocated between making the array and this copy, so `data` still points into it.
  // An empty vector is skipped, as its data() may be null.
  if (!array->empty()) std::memcpy(data, array->data(), array->size() * sizeof(int32_t));
  *slot = ref;
  return nullptr;
}

dovra_exception_t* VMUtilities::wrapByteArray(dovra_t* vm, const VMByteArray& data, dovra_ref_t* slot) {
  *slot = 0;
  if (!data) return nullptr;
  if (TooLong(data->size())) return dovra_make_exception(vm, kOutOfMemory, "byte[] memory depleted");
  dovra_ref_t ref = 0;
  uint8_t* bytes = nullptr;
  if (dovra_exception_t* e = dovra_new_byte_array(vm, int32_t(data->size()), &ref, &bytes)) return e;
  if (!data->empty()) std::memcpy(bytes, data->data(), data->size());
  *slot = ref;
  return nullptr;
}

dovra_exception_t* VMUtilities::wrapStringArray(dovra_t* vm, const VMStringArray& array, dovra_ref_t* slot) {
  *slot = 0;
  if (!array) return nullptr;
  if (TooLong(array->size())) return dovra_make_exception(vm, kOutOfMemory, "int[] memory depleted");
  // Unlike the other wrap methods, this one allocates straight into the caller's slot, because the
  // array must be reachable and followed while the Strings are made.
  if (dovra_exception_t* e = dovra_new_ref_array(vm, int32_t(array->size()), slot, nullptr)) return e;
  for (size_t i = 0; i < array->size(); i++) {
    dovra_ref_t string = 0;
    // Returning here leaves the slot set. With a bad third text of four, elements 0 and 1 are
    // filled and 2 and 3 remain null.
    if (dovra_exception_t* e = NewString(vm, (*array)[i], &string)) return e;
    // Making the String may have moved the array: its slot has the new place.
    dovra_ref_array_set(vm, *slot, int32_t(i), string);
  }
  return nullptr;
}
