/*
 * Moves text between VM Strings and zero-terminated C text, and holds small formatting, hex and
 * percent-decoding helpers. A String's bytes are fetched from the VM together with their length,
 * then copied either into the caller's buffer or into a NvxMemory allocation. Which of the two
 * happened shows only in the returned pointer, so callers keep their buffer's address until they
 * release the text.
 */
#include "runtime/natives/nvx_vm_string.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "sdk/foundation/url_escape.h"

dovra_ref_t NvxVMString_create(dovra_t* vm, const char* bytes, int32_t length, dovra_exception_t** outException) {
  if (outException) *outException = nullptr;
  if (!bytes) return 0;
  // Any negative length, not just -1, means the bytes end at their first zero.
  if (length < 0) length = int32_t(strnlen(bytes, INT32_MAX));
  dovra_ref_t ref = 0;
  dovra_exception_t* e = dovra_new_string_utf8(vm, bytes, length, &ref);
  if (e) {
    if (outException) *outException = e;
    return 0;
  }
  return ref;
}

char* NvxVMString_copyToBuffer(int32_t length, const char* bytes, char* buffer, int32_t bufferSize) {
  if (buffer && bufferSize > 0) buffer[0] = 0;
  if (!bytes || length <= 0) return buffer;
  char* target = buffer;
  // Widened to 64 bits because length + 1 would overflow at INT32_MAX. With a 16-byte buffer, 15
  // bytes fit beside the terminator and 16 go to the heap.
  if (!buffer || int64_t(length) + 1 > bufferSize) {
    target = static_cast<char*>(NvxMemory_alloc(size_t(length) + 1));
    if (!target) return nullptr;
  }
  memcpy(target, bytes, size_t(length));
  target[length] = 0;
  return target;
}

char* NvxVMString_toBuffer(dovra_t* vm, dovra_ref_t string, char* buffer, int32_t bufferSize) {
  int32_t length = 0;
  const char* bytes = string ? dovra_string_bytes(vm, string, &length) : nullptr;
  return NvxVMString_copyToBuffer(length, bytes, buffer, bufferSize);
}

char* NvxVMString_dup(dovra_t* vm, dovra_ref_t string) {
  if (!string) return nullptr;
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, string, &length);
  // An empty String still gets a one-byte allocation, which keeps it distinct from the null
  // reference.
  auto* copy = static_cast<char*>(NvxMemory_alloc(size_t(length) + 1));
  if (!copy) return nullptr;
  if (length > 0) memcpy(copy, bytes, size_t(length));
  copy[length] = 0;
  return copy;
}

int32_t NvxVMString_length(dovra_t* vm, dovra_ref_t string) {
  int32_t length = 0;
  if (string) dovra_string_bytes(vm, string, &length);
  return length;
}

void NvxVMString_release(char* text, const char* buffer) {
  if (text != buffer) NvxMemory_free(text);
}

int NvxString_vformat(char* buffer, size_t size, const char* format, va_list arguments) {
  return vsnprintf(buffer, size, format, arguments);
}

int NvxString_format(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = NvxString_vformat(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

int NvxChar_hexValue(int c) {
  // The range check comes before the cast, which would otherwise wrap 0x141 to "A" and answer 10.
  const int value = c >= 0 && c <= 0xFF ? sdk::HexDigitValue(static_cast<unsigned char>(c)) : -1;
  return value < 0 ? c : value;
}

int NvxString_percentDecode(char* text) {
  if (!text) return NVX_INVALID_ARGUMENT;
  std::string decoded = sdk::PercentDecode(text, sdk::PercentDecodeRule::kKeepStray).value_or(std::string());
  // An escaped NUL would cut the text short.
  if (decoded.find('\0') != std::string::npos) return NVX_FAILED;
  // The extra byte is the terminator: "a%20b" becomes "a b", so 4 bytes are written over the
  // original 6.
  memcpy(text, decoded.c_str(), decoded.size() + 1);  // never longer than the text
  return NVX_OK;
}
