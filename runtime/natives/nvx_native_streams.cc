// Cases of the stream, data-store and HMAC natives: the program's byte-level input and
// output over the resource file, files and the data store.
#include <cstring>

#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_resource.h"
#include "runtime/natives/nvx_vm_string.h"
#include "runtime/store/nvx_data_store.h"

namespace {

// The length in bytes of a SHA-256 digest; it sizes both the local buffer and the array handed to
// the program, so the two must stay equal.
constexpr int32_t kHmacSize = 32;
// NameOf receives the buffer as a bare pointer and assumes this size, so each caller must declare
// its buffer with exactly this constant.
constexpr int32_t kNameBufferSize = 32;
constexpr int32_t kTextBufferSize = 256;
// 32767, the largest positive signed 16-bit number. writeUTF8 compares it with the length of the
// string's bytes, not with a count of characters.
constexpr int32_t kMaxUTF8Length = 0x7FFF;
// Shared by failures to open and failures to read, so the program sees the same I/O exception for
// both.
constexpr char kResourceError[] = "Resource entry cannot be read";

// The stream behind a stream object of the class slot (either stream class when slot is
// -1); null for anything else and for a closed stream.
NvxStream* StreamOf(NvxNativeCall* call, dovra_ref_t ref, dovra_class_slot_t slot) {
  // The wrapper's object is an untyped pointer, so the kind and the class slot must both be
  // checked before the cast at the end.
  NvxObjectWrapper* wrapper = NvxNative_getWrapper(call->vm, ref);
  if (!wrapper || wrapper->kind != NVX_WRAPPER_RUNTIME) return nullptr;
  bool isStream = wrapper->classSlot == NVX_CLASS_SLOT_VMNativeInputStream ||
                  wrapper->classSlot == NVX_CLASS_SLOT_VMNativeOutputStream;
  // A slot of -1 skips the comparison and accepts both classes. With the input slot, a wrapper of
  // an output stream gives null, so a read can't reach a stream opened for writing.
  if (!isStream || (slot >= 0 && wrapper->classSlot != slot)) return nullptr;
  // Null here when close has emptied the wrapper, which makes a closed stream look like a wrong
  // object to the callers; only close tells the two apart.
  return static_cast<NvxStream*>(wrapper->object);
}

// The receiver's stream, or the call finished with 28.
NvxStream* Receiver(NvxNativeCall* call, int32_t index, dovra_class_slot_t slot) {
  // The index is the receiver's place among the references, which comes after the reference
  // arguments: read has its array in refs[0] and the stream in refs[1], while skip has the stream
  // in refs[0].
  NvxStream* stream = StreamOf(call, call->refs[index], slot);
  if (!stream) NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  return stream;
}

NvxStream* InputReceiver(NvxNativeCall* call, int32_t index) {
  return Receiver(call, index, NVX_CLASS_SLOT_VMNativeInputStream);
}

NvxStream* OutputReceiver(NvxNativeCall* call, int32_t index) {
  return Receiver(call, index, NVX_CLASS_SLOT_VMNativeOutputStream);
}

// Finishes a call that produced nothing: void on success, else the status's exception.
void FinishVoid(NvxNativeCall* call, int status) {
  // Finishes the call on both branches, so a caller must not return or throw anything afterwards.
  if (status == NVX_OK)
    dovra_native_return_void(call->vm);
  else
    NvxNative_throwStatus(call, status, nullptr);
}

// Takes over the stream: on success it belongs to the new wrapper, on failure it is destroyed
// here. Callers must not touch the stream after this call, and the call is finished either way.
void ReturnStream(NvxNativeCall* call, NvxStream* stream, bool output) {
  NvxObjectWrapper* wrapper = nullptr;
  int status = output ? NvxObjectWrapper_createOutputStream(&wrapper, stream)
                      : NvxObjectWrapper_createInputStream(&wrapper, stream);
  if (status != NVX_OK) {
    stream->destroy(stream, 1);
    NvxNative_throwStatus(call, status, nullptr);
    return;
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

}  // namespace

// ---- Input streams ----

void NvxNativeInputStream_loadResource(NvxNativeCall* call) {
  NvxStream* stream = nullptr;
  int32_t size = 0;
  // Only the low 16 bits choose the entry: 0x10002 opens entry 2, and -1 opens entry 65535.
  int status = NvxResource_openEntry(&stream, call->ints[0] & 0xFFFF, &size);
  if (status != NVX_OK) {
    NvxNative_throw(call, NVX_VM_IO_EXCEPTION, kResourceError);
    return;
  }
  // An empty entry reaches the program as null rather than as an array of length zero.
  if (size == 0) {
    stream->destroy(stream, 1);
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  dovra_ref_t array = 0;
  uint8_t* data = nullptr;
  // The array is made before reading so that the bytes go straight into it. From the opening on,
  // each way out has to destroy the stream.
  if (dovra_exception_t* e = dovra_new_byte_array(call->vm, size, &array, &data)) {
    stream->destroy(stream, 1);
    dovra_native_throw(call->vm, e);
    return;
  }
  status = NvxStream_readExactly(stream, data, size);
  // Destroyed before the status is looked at, so success and failure both free it.
  stream->destroy(stream, 1);
  // An entry shorter than its announced size fails as a whole; the partly filled array is not
  // returned.
  if (status != NVX_OK) {
    NvxNative_throw(call, NVX_VM_IO_EXCEPTION, kResourceError);
    return;
  }
  dovra_native_return_ref(call->vm, array);
}

void NvxNativeInputStream_openResourceStream(NvxNativeCall* call) {
  NvxStream* stream = nullptr;
  int32_t size = 0;
  // The size is not used here, so an empty entry still yields a stream, where loadResource would
  // answer null.
  if (NvxResource_openEntry(&stream, call->ints[0] & 0xFFFF, &size) != NVX_OK) {
    NvxNative_throw(call, NVX_VM_IO_EXCEPTION, kResourceError);
    return;
  }
  ReturnStream(call, stream, false);
}

void NvxNativeInputStream_read(NvxNativeCall* call) {
  NvxStream* stream = InputReceiver(call, 1);
  if (!stream) return;
  int32_t offset = call->ints[0], count = call->ints[1];
  // Tested before the array, so a negative count gives 26 even when the array is null. The offset
  // is left to the range check below.
  if (count < 0) {
    NvxNative_throw(call, NVX_VM_ILLEGAL_ARGUMENT, nullptr);
    return;
  }
  // The false refuses a null array, unlike setRecord, which passes true. The range check needs a
  // valid array, so it runs only when this one passed.
  dovra_exception_t* e = NvxNative_checkByteArray(call->vm, call->refs[0], false);
  if (!e) e = dovra_array_range(call->vm, call->refs[0], offset, count);
  if (e) {
    dovra_native_throw(call->vm, e);
    return;
  }
  // Stays 0 for a count of 0, which doesn't touch the stream. Otherwise the program gets the
  // number of bytes the stream reports, which it must use instead of assuming that count bytes
  // arrived.
  int32_t got = 0;
  int status =
      count > 0 ? stream->read(stream, dovra_byte_array_data(call->vm, call->refs[0], offset), count, &got) : NVX_OK;
  if (status != NVX_OK) {
    NvxNative_throwStatus(call, status, nullptr);
    return;
  }
  dovra_native_return_int(call->vm, got);
}

void NvxNativeInputStream_skip(NvxNativeCall* call) {
  NvxStream* stream = InputReceiver(call, 0);
  if (!stream) return;
  int32_t skipped = 0;
  // Zero and negative counts leave the stream alone and answer 0.
  if (call->ints[0] > 0) {
    int status = NvxStream_skip(stream, call->ints[0], &skipped);
    // A stream that ends first has skipped what it had.
    if (status != NVX_OK && status != NVX_FAILED && status != NVX_END_OF_STREAM) {
      NvxNative_throwStatus(call, status, nullptr);
      return;
    }
  }
  dovra_native_return_int(call->vm, skipped);
}

// The close of both stream classes. The stream is closed and freed at once (an output
// stream of the data store stores its value here); the VM object stays, empty, until the
// program drops it, and a second close does nothing.
void NvxNativeInputStream_close(NvxNativeCall* call) {
  dovra_ref_t self = call->refs[0];
  NvxObjectWrapper* wrapper = NvxNative_getWrapper(call->vm, self);
  // The wrapper is fetched separately because a null stream alone is ambiguous: an emptied stream
  // object finishes with void, anything else with 28.
  NvxStream* stream = StreamOf(call, self, -1);
  if (!stream) {
    if (wrapper && wrapper->kind == NVX_WRAPPER_RUNTIME &&
        (wrapper->classSlot == NVX_CLASS_SLOT_VMNativeInputStream ||
         wrapper->classSlot == NVX_CLASS_SLOT_VMNativeOutputStream))
      dovra_native_return_void(call->vm);
    else
      NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
    return;
  }
  // Emptied before the stream goes, so the object never points at freed memory and later calls
  // find it closed.
  wrapper->object = nullptr;
  // The call with 0 must leave the memory in place, since the call with 1 still uses the stream
  // and then frees it. Swapping them would use a freed stream.
  stream->destroy(stream, 0);
  stream->destroy(stream, 1);
  dovra_native_return_void(call->vm);
}

namespace {

// Reads one value from the receiver and answers it as an int, or as a Long for 64 bits.
template <typename T>
void ReadValue(NvxNativeCall* call, int (*reader)(NvxStream*, T*)) {
  // Shared by the fixed-size reads; the reader's value type decides how the result is returned. A
  // failed read, the end of the stream included, raises the status's exception.
  NvxStream* stream = InputReceiver(call, 0);
  if (!stream) return;
  T v = 0;
  int status = reader(stream, &v);
  if (status != NVX_OK) return NvxNative_throwStatus(call, status, nullptr);
  // A 64-bit value travels as two halves, low one first: 0x0000000100000002 is passed as 2, then
  // 1. The unsigned cast keeps the sign from being shifted in.
  if constexpr (sizeof(T) == 8)
    dovra_native_return_long(call->vm, int32_t(uint64_t(v)), int32_t(uint64_t(v) >> 32));
  else if constexpr (sizeof(T) == 1)
    dovra_native_return_int(call->vm, int8_t(v));  // a signed byte, as the program reads it
  else
    dovra_native_return_int(call->vm, v);
}

}  // namespace

// Read as unsigned but returned signed, so the byte 0xFF reaches the program as -1.
void NvxNativeInputStream_readByte(NvxNativeCall* call) { ReadValue<uint8_t>(call, NvxStream_readByte); }
// The signed type carries the sign into the int: the bits 0xFFFF come back as -1, not 65535.
void NvxNativeInputStream_readShort(NvxNativeCall* call) { ReadValue<int16_t>(call, NvxStream_readShort); }
void NvxNativeInputStream_readInt(NvxNativeCall* call) { ReadValue<int32_t>(call, NvxStream_readInt); }
void NvxNativeInputStream_readLong(NvxNativeCall* call) { ReadValue<int64_t>(call, NvxStream_readLong); }

void NvxNativeInputStream_readUTF8(NvxNativeCall* call) {
  NvxStream* stream = InputReceiver(call, 0);
  if (!stream) return;
  char buffer[kTextBufferSize];
  char* text = nullptr;
  int32_t length = 0;
  int status = NvxStream_readUTF8(stream, &text, &length, buffer, sizeof buffer);
  // Unlike the number reads, the end of the stream is no exception here: null tells the program
  // that there are no more strings.
  if (status == NVX_END_OF_STREAM) return dovra_native_return_ref(call->vm, 0);
  if (status != NVX_OK) {
    // A read can fail before it has set a text, so only a non-null one is released.
    if (text) NvxVMString_release(text, buffer);
    return NvxNative_throwStatus(call, status, nullptr);
  }
  dovra_exception_t* e = nullptr;
  dovra_ref_t string = 0;
  // The text must live until the string is made from it; it is then released before the exception
  // is tested, which covers both outcomes.
  e = dovra_new_string_utf8(call->vm, text, length, &string);
  NvxVMString_release(text, buffer);
  if (e) return (void)dovra_native_throw(call->vm, e);
  dovra_native_return_ref(call->vm, string);
}

// ---- Output streams ----

void NvxNativeOutputStream_openFileOutputStream(NvxNativeCall* call) {
  if (!call->refs[0]) return NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  char buffer[kTextBufferSize];
  char* path = NvxVMString_toBuffer(call->vm, call->refs[0], buffer, sizeof buffer);
  // A null string was refused above, so no path here means that memory ran out.
  if (!path) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  NvxStream* stream = nullptr;
  int status = NvxStream_openFileWrite(&stream, path);
  // The path is needed only for opening, and releasing it before the status test serves both
  // outcomes.
  NvxVMString_release(path, buffer);
  if (status != NVX_OK) return NvxNative_throwStatus(call, status, nullptr);
  ReturnStream(call, stream, true);
}

void NvxNativeOutputStream_write(NvxNativeCall* call) {
  NvxStream* stream = OutputReceiver(call, 1);
  if (!stream) return;
  int32_t offset = call->ints[0], count = call->ints[1];
  // Both are checked before the array, so a negative value gives 26 even with a null array. A
  // count of 0 still has its array and range checked, but writes nothing.
  if (offset < 0 || count < 0) return NvxNative_throw(call, NVX_VM_ILLEGAL_ARGUMENT, nullptr);
  dovra_exception_t* e = NvxNative_checkByteArray(call->vm, call->refs[0], false);
  if (!e) e = dovra_array_range(call->vm, call->refs[0], offset, count);
  if (e) return (void)dovra_native_throw(call->vm, e);
  int status =
      count > 0 ? NvxStream_writeAll(stream, dovra_byte_array_data(call->vm, call->refs[0], offset), count) : NVX_OK;
  FinishVoid(call, status);
}

void NvxNativeOutputStream_writeByte(NvxNativeCall* call) {
  NvxStream* stream = OutputReceiver(call, 0);
  // Only the low eight bits are written: 300 goes out as 44.
  if (stream) FinishVoid(call, NvxStream_writeByte(stream, uint8_t(call->ints[0])));
}

void NvxNativeOutputStream_writeShort(NvxNativeCall* call) {
  NvxStream* stream = OutputReceiver(call, 0);
  // Only the low 16 bits are written: 70000 goes out as 4464.
  if (stream) FinishVoid(call, NvxStream_writeShort(stream, int16_t(call->ints[0])));
}

void NvxNativeOutputStream_writeInt(NvxNativeCall* call) {
  NvxStream* stream = OutputReceiver(call, 0);
  if (stream) FinishVoid(call, NvxStream_writeInt(stream, call->ints[0]));
}

void NvxNativeOutputStream_writeLong(NvxNativeCall* call) {
  NvxStream* stream = OutputReceiver(call, 1);
  if (!stream) return;
  // The value is a Long object rather than a pair of ints, so it can be null and takes refs[0],
  // which moves the receiver to refs[1].
  if (!call->refs[0]) return NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  FinishVoid(call, NvxStream_writeLong(stream, dovra_long_value(call->vm, call->refs[0])));
}

void NvxNativeOutputStream_writeUTF8(NvxNativeCall* call) {
  NvxStream* stream = OutputReceiver(call, 1);
  if (!stream) return;
  if (!call->refs[0]) return NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(call->vm, call->refs[0], &length);
  // Refused before anything is written, so a string that is too long leaves no partial output in
  // the stream.
  if (length > kMaxUTF8Length) return NvxNative_throw(call, NVX_VM_ILLEGAL_ARGUMENT, "String too long");
  FinishVoid(call, NvxStream_writeUTF8(stream, bytes, length));
}

// ---- Data store ----

namespace {

_NvxDataStore* StoreOf(NvxNativeCall* call) { return call->instance->vtbl.getDataStore(call->instance); }

// A record name of the program, copied through a small buffer. Null with the call
// finished when it is null or empty (28, 26), names a path (a separator or ".."; 26), or
// memory runs out (29).
char* NameOf(NvxNativeCall* call, dovra_ref_t string, char* buffer) {
  if (!string) {
    NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
    return nullptr;
  }
  char* name = NvxVMString_toBuffer(call->vm, string, buffer, kNameBufferSize);
  if (!name) {
    NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
    return nullptr;
  }
  // Any ".." is refused, even inside a name: "a..b" fails while "a.b" passes.
  if (!name[0] || strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) {
    // Released here because the caller gets null and has nothing left to release. After a non-null
    // result the caller must release the name with the same buffer.
    NvxVMString_release(name, buffer);
    NvxNative_throw(call, NVX_VM_ILLEGAL_ARGUMENT, "Invalid record name");
    return nullptr;
  }
  return name;
}

// Keeps the low eight bits, so 257 addresses namespace 1. removeAll doesn't use this and ignores
// such numbers instead.
uint8_t NamespaceOf(NvxNativeCall* call) { return uint8_t(call->ints[0] & 0xFF); }

}  // namespace

void NvxNativeDataStore_getRecordInputStream(NvxNativeCall* call) {
  char buffer[kNameBufferSize];
  char* name = NameOf(call, call->refs[0], buffer);
  if (!name) return;
  NvxStream* stream = nullptr;
  int status = NvxDataStore_getRecordInputStream(StoreOf(call), NamespaceOf(call), name, &stream);
  NvxVMString_release(name, buffer);
  // A missing record is an ordinary answer, null; other failures raise an exception.
  if (status == NVX_NO_SUCH_ITEM) return dovra_native_return_ref(call->vm, 0);
  if (status != NVX_OK) return NvxNative_throwStatus(call, status, nullptr);
  ReturnStream(call, stream, false);
}

void NvxNativeDataStore_getRecord(NvxNativeCall* call) {
  char buffer[kNameBufferSize];
  char* name = NameOf(call, call->refs[0], buffer);
  if (!name) return;
  _NvxDataStore* store = StoreOf(call);
  int32_t size = NvxDataStore_getRecordSize(store, NamespaceOf(call), name);
  // Missing and empty records both come back as null; recordExists is the call that asks about
  // presence.
  if (size <= 0) {
    NvxVMString_release(name, buffer);
    return dovra_native_return_ref(call->vm, 0);
  }
  dovra_ref_t array = 0;
  uint8_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_byte_array(call->vm, size, &array, &data)) {
    NvxVMString_release(name, buffer);
    return (void)dovra_native_throw(call->vm, e);
  }
  // Goes in as the room in the array and comes back as the length delivered.
  int32_t length = size;
  int status = NvxDataStore_getRecord(store, NamespaceOf(call), name, data, &length);
  NvxVMString_release(name, buffer);
  // A length that differs from the size asked for earlier counts as a failure even when the status
  // is fine; NVX_FAILED then stands in, so that an array with an unfilled tail isn't returned.
  if (status != NVX_OK || length != size) return NvxNative_throwStatus(call, status ? status : NVX_FAILED, nullptr);
  dovra_native_return_ref(call->vm, array);
}

// Answers 0 whatever the arguments are, without looking at the store.
void NvxNativeDataStore_getRecordDelayed(NvxNativeCall* call) { dovra_native_return_int(call->vm, 0); }

void NvxNativeDataStore_getRecordOutputStream(NvxNativeCall* call) {
  char buffer[kNameBufferSize];
  char* name = NameOf(call, call->refs[0], buffer);
  if (!name) return;
  NvxStream* stream = nullptr;
  int status = NvxDataStore_getRecordOutputStream(StoreOf(call), NamespaceOf(call), name, &stream);
  NvxVMString_release(name, buffer);
  // A failure to open gives null instead of an exception, unlike getRecordInputStream, so the
  // program has to test the result before writing.
  if (status != NVX_OK) return dovra_native_return_ref(call->vm, 0);
  ReturnStream(call, stream, true);
}

void NvxNativeDataStore_setRecord(NvxNativeCall* call) {
  char buffer[kNameBufferSize];
  char* name = NameOf(call, call->refs[0], buffer);
  if (!name) return;
  // An empty value travels as the null array.
  if (dovra_exception_t* e = NvxNative_checkByteArray(call->vm, call->refs[1], true)) {
    NvxVMString_release(name, buffer);
    return (void)dovra_native_throw(call->vm, e);
  }
  // A null array and an array of length zero both store an empty value.
  int32_t length = call->refs[1] ? dovra_byte_array_length(call->vm, call->refs[1]) : 0;
  const uint8_t* bytes = length > 0 ? dovra_byte_array_data(call->vm, call->refs[1], 0) : nullptr;
  // Gives the store a non-null pointer along with the length 0; this byte is not part of the
  // value.
  static const uint8_t kEmpty[1] = {0};
  int status = NvxDataStore_setRecord(StoreOf(call), NamespaceOf(call), name, bytes ? bytes : kEmpty, length);
  NvxVMString_release(name, buffer);
  FinishVoid(call, status);
}

void NvxNativeDataStore_removeRecord(NvxNativeCall* call) {
  char buffer[kNameBufferSize];
  char* name = NameOf(call, call->refs[0], buffer);
  if (!name) return;
  // The result is dropped, so the program gets void whether or not a record was removed.
  NvxDataStore_removeRecord(StoreOf(call), NamespaceOf(call), name);
  NvxVMString_release(name, buffer);
  dovra_native_return_void(call->vm);
}

void NvxNativeDataStore_recordExists(NvxNativeCall* call) {
  char buffer[kNameBufferSize];
  char* name = NameOf(call, call->refs[0], buffer);
  if (!name) return;
  // Anything but 1, an error code included, is answered as 0.
  int exists = NvxDataStore_recordExists(StoreOf(call), NamespaceOf(call), name) == 1;
  NvxVMString_release(name, buffer);
  dovra_native_return_int(call->vm, exists);
}

void NvxNativeDataStore_removeAll(NvxNativeCall* call) {
  // Checked rather than masked, because masking would turn 256 into 0 and wipe namespace 0. A
  // number out of range removes nothing and still returns void.
  if (call->ints[0] >= 0 && call->ints[0] <= 0xFF) NvxDataStore_removeAll(StoreOf(call), uint8_t(call->ints[0]));
  dovra_native_return_void(call->vm);
}

// ---- HMAC ----

void NvxNativeUtils_getHMACSHA256(NvxNativeCall* call) {
  dovra_t* vm = call->vm;
  dovra_ref_t key = call->refs[0], data = call->refs[1];
  int32_t keyOffset = call->ints[0], keyLength = call->ints[1];
  int32_t dataOffset = call->ints[2], dataLength = call->ints[3];
  // The first failure is kept and skips the later checks, so both arrays and both ranges are known
  // to be good before any byte is read.
  dovra_exception_t* e = NvxNative_checkByteArray(vm, key, false);
  if (!e) e = NvxNative_checkByteArray(vm, data, false);
  if (!e) e = dovra_array_range(vm, key, keyOffset, keyLength);
  if (!e) e = dovra_array_range(vm, data, dataOffset, dataLength);
  if (e) return (void)dovra_native_throw(vm, e);
  // Computed before the result is made: making it may move the arguments.
  uint8_t mac[kHmacSize];
  NvxHmac* hmac = nullptr;
  // An empty key is allowed and passed as null with length 0.
  const uint8_t* keyBytes = keyLength > 0 ? dovra_byte_array_data(vm, key, keyOffset) : nullptr;
  int status = NvxHmac_create(&hmac, keyBytes, uint32_t(keyLength));
  if (status != NVX_OK) return NvxNative_throwStatus(call, status, nullptr);
  // Empty data skips the update, which leaves the HMAC of an empty message.
  if (dataLength > 0) NvxHmac_update(hmac, dovra_byte_array_data(vm, data, dataOffset), uint32_t(dataLength));
  NvxHmac_final(hmac, mac, kHmacSize);
  // Destroyed before the result array is made, so a failed allocation has nothing left to free.
  NvxHmac_destroy(hmac);
  dovra_ref_t result = 0;
  uint8_t* out = nullptr;
  if ((e = dovra_new_byte_array(vm, kHmacSize, &result, &out))) return (void)dovra_native_throw(vm, e);
  memcpy(out, mac, kHmacSize);
  dovra_native_return_ref(vm, result);
}
