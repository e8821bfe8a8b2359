// Cases of the image natives: image-information records (sizes and the file path) behind
// VM objects of the image class. Decoding and drawing are the page engine's; the program
// asks only for sizes.
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/image/nvx_image_info.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_string.h"

namespace {

void DestroyInfo(void* info) { NvxImageInfo_destroy(static_cast<NvxImageInfo*>(info)); }

// Answers a new image object for the record: null for no record; when no wrapper can be
// made the record is freed and the answer is 29 for lack of memory, else null.
void ReturnImage(NvxNativeCall* call, NvxImageInfo* info) {
  if (!info) return dovra_native_return_ref(call->vm, 0);
  NvxObjectWrapper* wrapper = nullptr;
  int status = NvxObjectWrapper_create(&wrapper, info, DestroyInfo, NVX_CLASS_SLOT_VMNativeImage,
                                       NVX_OBJECT_WORDS_VMNativeImage);
  if (status != NVX_OK) {
    NvxImageInfo_destroy(info);
    if (status == NVX_NO_MEMORY) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
    return dovra_native_return_ref(call->vm, 0);
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

// The receiver's record, or the call finished with 28.
NvxImageInfo* Receiver(NvxNativeCall* call) {
  auto* info = static_cast<NvxImageInfo*>(NvxNative_getRecord(call->vm, call->refs[0], NVX_CLASS_SLOT_VMNativeImage));
  if (!info) NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  return info;
}

}  // namespace

void NvxNativeImage_createImage(NvxNativeCall* call) {
  ReturnImage(call, NvxImageInfo_create(call->ints[1], call->ints[0]));
}

void NvxNativeImage_decodeImage(NvxNativeCall* call) {
  int32_t length = call->ints[1], offset = call->ints[2];
  dovra_ref_t data = call->refs[0];
  dovra_exception_t* e = NvxNative_checkByteArray(call->vm, data, false);
  if (!e) e = dovra_array_range(call->vm, data, offset, length);
  if (e) return (void)dovra_native_throw(call->vm, e);
  const uint8_t* bytes = length > 0 ? dovra_byte_array_data(call->vm, data, offset) : nullptr;
  ReturnImage(call, NvxImageInfo_createFromData(bytes, length));
}

void NvxNativeImage_decodeImagePath(NvxNativeCall* call) {
  if (!call->refs[0]) return NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  char buffer[256];
  char* path = NvxVMString_toBuffer(call->vm, call->refs[0], buffer, sizeof buffer);
  if (!path) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  NvxImageInfo* info = NvxImageInfo_createFromFile(path);
  NvxVMString_release(path, buffer);
  ReturnImage(call, info);
}

void NvxNativeImage_getWidth(NvxNativeCall* call) {
  if (NvxImageInfo* info = Receiver(call)) dovra_native_return_int(call->vm, info->width);
}

void NvxNativeImage_getHeight(NvxNativeCall* call) {
  if (NvxImageInfo* info = Receiver(call)) dovra_native_return_int(call->vm, info->height);
}

void NvxNativeImage_getPath(NvxNativeCall* call) {
  if (NvxImageInfo* info = Receiver(call)) NvxNative_returnString(call->instance, info->path, -1);
}
