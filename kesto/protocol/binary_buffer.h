// BinaryBuffer: the byte buffer of the proxy engine. It carries the received and the
// unsent bytes of a connection, the payload of each frame and each stream's received body.
//
// The bytes before `offset` are consumed, those from `offset` to `len` unread. A buffer owns
// its storage (`malloced`), except a view, which borrows the unread bytes of another buffer
// and must not outlive them. Storage starts at 48 bytes and grows geometrically; consumed
// bytes are reclaimed lazily, by the append that finds more than half of the content
// consumed.
//
// Nothing here throws. Every writer appends all of its bytes or, when the storage cannot
// grow, nothing, and then returns false. Readers never read past the unread bytes.
//
// One thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A read callback with the system-call convention: bytes read, or -1 with errno set
// (EAGAIN: nothing can be read now). 0 means the end of the stream.
typedef ssize_t (*BinaryBufferReadCallback)(void* user, void* destination, size_t capacity);

struct BinaryBuffer {
  uint8_t* buffer = nullptr;
  uint32_t len = 0;        // bytes stored, consumed ones included
  uint32_t allocated = 0;  // size of the storage
  uint32_t offset = 0;     // read position
  bool malloced = false;   // the storage is owned and freed with the buffer

  // An owning, empty buffer of 48 bytes.
  BinaryBuffer();
  ~BinaryBuffer();
  BinaryBuffer(BinaryBuffer&& other) noexcept;
  BinaryBuffer& operator=(BinaryBuffer&& other) noexcept;
  BinaryBuffer(const BinaryBuffer&) = delete;
  BinaryBuffer& operator=(const BinaryBuffer&) = delete;

  // A view over the unread bytes of other.
  static BinaryBuffer initView(const BinaryBuffer& other);

  const uint8_t* data() const { return buffer + offset; }
  uint32_t unread() const { return len - offset; }

  // Room for n more bytes after the stored ones. False, with the content unchanged, when
  // the storage cannot grow (no memory, or more than 4 GiB in all). A view first takes
  // storage of its own, since it must never write into the buffer it borrows from.
  bool ensure(uint32_t n);

  // Big-endian unsigned integer of the next n bytes (n from 1 to 4), advancing; 0 without
  // advancing when fewer than n bytes are unread or n is out of range.
  uint32_t readInt(int n);
  // A view of the next n unread bytes, advancing past them; none when fewer remain.
  std::optional<BinaryBuffer> readSubBuffer(uint32_t n);
  // A w-byte length, then that many bytes. When the length exceeds what is unread the
  // result is empty and the read position stays just after the length field.
  std::string readString(int w);
  // Advances past up to n unread bytes.
  void skip(uint32_t n);

  bool writeU8(uint8_t v) { return writeInt(v, 1); }
  bool writeU16(uint16_t v) { return writeInt(v, 2); }
  bool writeU32(uint32_t v) { return writeInt(v, 4); }
  // The low n bytes of v (n from 1 to 4), big-endian.
  bool writeInt(uint32_t v, int n);
  bool writeBytes(const void* p, uint32_t n);
  // The length of s in w bytes (1, 2 or 4), then its bytes; null is the empty string. Text
  // longer than a w-byte length can count is cut to the longest length that fits, so that
  // the length written always matches the bytes that follow.
  bool writeCString(const char* s, int w);
  bool writeString(std::string_view s, int w);
  bool appendUnread(const BinaryBuffer& other);
  // Replaces the whole content by n bytes (p must not point into this buffer).
  bool assign(const void* p, uint32_t n);

  // Reads once from the callback into the free space after ensure(1024): the count read;
  // 0 when the callback reported EAGAIN; -1 at the end of the stream, on any other error,
  // or when the storage cannot grow.
  ssize_t fill(BinaryBufferReadCallback read, void* user);

 private:
  BinaryBuffer(uint8_t* borrowed, uint32_t length);
  void release();
};
