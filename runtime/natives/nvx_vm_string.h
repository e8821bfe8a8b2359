// Conversions between VM Strings and zero-terminated text that the natives share, and the
// small text helpers they use on what the program passes.
//
// Texts from the program may be longer than a native's stack buffer: the copies land in
// the caller's buffer when they fit and in a new allocation (runtime allocator) otherwise;
// the caller frees a result that is not its own buffer (NvxVMString_release).
//
// Main thread only for the functions that take a VM.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/vm/dovra.h"

// A new String of the bytes (length -1: up to the first zero byte); null bytes give the
// null reference and no exception. Bytes that are not strict UTF-8 give the VM's 32, no
// memory 29: *outException is then set (else null) and the result is 0.
dovra_ref_t NvxVMString_create(dovra_t* vm, const char* bytes, int32_t length, dovra_exception_t** outException);

// Empties the buffer; null bytes give the buffer. When length + 1 bytes fit, copies the
// bytes there and terminates them; otherwise returns a new terminated heap copy (null
// when memory runs out).
char* NvxVMString_copyToBuffer(int32_t length, const char* bytes, char* buffer, int32_t bufferSize);
// The String's bytes, terminated, in the buffer when they fit, else in a new heap copy
// (null when memory runs out). The null reference gives the empty buffer.
char* NvxVMString_toBuffer(dovra_t* vm, dovra_ref_t string, char* buffer, int32_t bufferSize);
// A new terminated heap copy; null for the null reference or when memory runs out.
char* NvxVMString_dup(dovra_t* vm, dovra_ref_t string);
// Byte length; 0 for the null reference.
int32_t NvxVMString_length(dovra_t* vm, dovra_ref_t string);
// Frees a result of the functions above unless it is the caller's buffer.
void NvxVMString_release(char* text, const char* buffer);

// Bounded formatting: at most size - 1 bytes and always a terminator (size above 0). The
// length the whole text would have, as vsnprintf answers it.
int NvxString_format(char* buffer, size_t size, const char* format, ...);
int NvxString_vformat(char* buffer, size_t size, const char* format, va_list arguments);

// 0-9 for the digits, 10-15 for "a"-"f" and "A"-"F", the character's own code otherwise.
int NvxChar_hexValue(int c);
// Decodes "%" and two hex digits to their byte, in place; a "%" not followed by two hex
// digits stays as it is. A text that would decode to a zero byte is refused (NVX_FAILED)
// and left unchanged, so that no decoded text ends early; 4 for null; else 0.
int NvxString_percentDecode(char* text);
