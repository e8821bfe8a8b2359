// Cases of the saved-page natives: the program's list, titles, icons and URLs of its saved
// pages, read straight from their files (the page client saves a browser's page).
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_saved_page_format.h"
#include "runtime/natives/nvx_saved_pages.h"

namespace fmt = nvx_saved_page_format;

namespace {

// The handle argument of a saved-page native, or the call finished with 26 for 0, which
// names no page.
bool PageNumber(NvxNativeCall* call, int32_t* out) {
  *out = call->ints[0];
  if (*out != 0) return true;
  NvxNative_throw(call, NVX_VM_ILLEGAL_ARGUMENT, "No saved page 0");
  return false;
}

// Finishes with a String of the text, or the read's exception; frees the text.
void FinishText(NvxNativeCall* call, int status, char* text, int32_t length) {
  if (status == NVX_OK)
    NvxNative_returnString(call->instance, text, length);
  else
    NvxNative_throwStatus(call, status, nullptr);
  NvxMemory_free(text);
}

}  // namespace

// -109: true when the page's file is gone.
void NvxNativeVARKSavedPage_remove(NvxNativeCall* call) {
  int32_t number = 0;
  if (!PageNumber(call, &number)) return;
  dovra_native_return_int(call->vm, NvxSavedPages_remove(number) == NVX_OK ? 1 : 0);
}

// -110: the path the page engine opens the page from.
void NvxNativeVARKSavedPage_getOpenURLForHandle(NvxNativeCall* call) {
  int32_t number = 0;
  if (!PageNumber(call, &number)) return;
  char* path = nullptr;
  int status = NvxSavedPages_path(number, &path);
  FinishText(call, status, path, path ? int32_t(strlen(path)) : 0);
}

// -111.
void NvxNativeVARKSavedPage_canOpenFormat(NvxNativeCall* call) {
  int32_t format = call->ints[0];
  bool refused = format >= fmt::kFirstRefusedFormat && format <= fmt::kLastRefusedFormat;
  dovra_native_return_int(call->vm, format <= fmt::kNewestOpenableFormat && !refused ? 1 : 0);
}

// -112: pairs {number, format}; null when the folder does not exist or holds no page
// (an empty sequence reaches the program as null).
void NvxNativeVARKSavedPage_getSavedPageHandlesAndFormats(NvxNativeCall* call) {
  int32_t* pairs = nullptr;
  int32_t count = 0;
  int status = NvxSavedPages_list(&pairs, &count);
  if (status == NVX_NOT_FOUND || (status == NVX_OK && count == 0)) {
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  if (status != NVX_OK) {
    NvxNative_throwStatus(call, status, nullptr);
    return;
  }
  dovra_ref_t array = 0;
  int32_t* data = nullptr;
  dovra_exception_t* e = dovra_new_int_array(call->vm, 2 * count, &array, &data);
  if (!e) memcpy(data, pairs, sizeof(int32_t) * 2 * size_t(count));
  NvxMemory_free(pairs);
  if (e)
    dovra_native_throw(call->vm, e);
  else
    dovra_native_return_ref(call->vm, array);
}

// -113.
void NvxNativeVARKSavedPage_getTitleForHandle(NvxNativeCall* call) {
  int32_t number = 0;
  if (!PageNumber(call, &number)) return;
  char* title = nullptr;
  int32_t length = 0;
  int status = NvxSavedPages_readTitle(number, &title, &length);
  FinishText(call, status, title, length);
}

// -114: the icon's bytes, null for an empty one.
void NvxNativeVARKSavedPage_getFaviconForHandle(NvxNativeCall* call) {
  int32_t number = 0;
  if (!PageNumber(call, &number)) return;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  int status = NvxSavedPages_readFavicon(number, &bytes, &length);
  if (status != NVX_OK) {
    NvxNative_throwStatus(call, status, nullptr);
    return;
  }
  if (length == 0) {
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  dovra_ref_t array = 0;
  uint8_t* data = nullptr;
  dovra_exception_t* e = dovra_new_byte_array(call->vm, length, &array, &data);
  if (!e) memcpy(data, bytes, size_t(length));
  NvxMemory_free(bytes);
  if (e)
    dovra_native_throw(call->vm, e);
  else
    dovra_native_return_ref(call->vm, array);
}

// -115.
void NvxNativeVARKSavedPage_getURLForHandle(NvxNativeCall* call) {
  int32_t number = 0;
  if (!PageNumber(call, &number)) return;
  char* url = nullptr;
  int32_t length = 0;
  int status = NvxSavedPages_readURL(number, &url, &length);
  FinishText(call, status, url, length);
}
