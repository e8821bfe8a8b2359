/*
 * Keeps a queue of bytes in one block: writes append at len, reads advance offset, and the bytes
 * between the two are unread. Integers go most significant byte first, and strings carry a length
 * prefix of 1 to 4 bytes. The block is either owned or borrowed, as malloced tells, and a view
 * gets storage of its own before anything is written to it. Appending goes through ensure(), which
 * may move or shift the bytes, so pointers and views into a buffer must not be used after it is
 * written to.
 */
#include "kesto/protocol/binary_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr uint32_t kInitialSize = 48;
constexpr uint32_t kFillSpace = 1024;
constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();

// The largest length a prefix of w bytes can hold: 255 for 1, 65535 for 2. Widths from 4 up stop
// at the 32-bit limit, which also avoids shifting by 64 or more.
uint64_t MaxLengthForWidth(int w) { return w >= 4 ? kMaxSize : (uint64_t(1) << (8 * w)) - 1; }

}  // namespace

BinaryBuffer::BinaryBuffer() : malloced(true) {
  buffer = static_cast<uint8_t*>(std::malloc(kInitialSize));
  if (buffer) allocated = kInitialSize;
}

BinaryBuffer::BinaryBuffer(uint8_t* borrowed, uint32_t length)
    : buffer(borrowed), len(length), allocated(length), offset(0), malloced(false) {}

BinaryBuffer::~BinaryBuffer() { release(); }

BinaryBuffer::BinaryBuffer(BinaryBuffer&& other) noexcept
    : buffer(other.buffer), len(other.len), allocated(other.allocated), offset(other.offset), malloced(other.malloced) {
  other.buffer = nullptr;
  other.len = other.allocated = other.offset = 0;
  // Null but owned is a valid empty state: the destructor frees null, and a later write allocates
  // through realloc.
  other.malloced = true;
}

BinaryBuffer& BinaryBuffer::operator=(BinaryBuffer&& other) noexcept {
  if (this != &other) {
    release();
    buffer = std::exchange(other.buffer, nullptr);
    len = std::exchange(other.len, 0);
    allocated = std::exchange(other.allocated, 0);
    offset = std::exchange(other.offset, 0);
    malloced = std::exchange(other.malloced, true);
  }
  return *this;
}

void BinaryBuffer::release() {
  if (malloced) std::free(buffer);
  buffer = nullptr;
}

// Shares the unread bytes without copying, so the other buffer's storage must outlive the view.
BinaryBuffer BinaryBuffer::initView(const BinaryBuffer& other) {
  return BinaryBuffer(other.buffer + other.offset, other.unread());
}

// Makes room for n more bytes after len. It may change buffer, len and offset, so callers work out
// the write position afterwards. On failure the unread bytes are kept.
bool BinaryBuffer::ensure(uint32_t n) {
  if (!malloced) {
    // A view: copy its unread bytes into storage of its own first.
    uint64_t need = uint64_t(unread()) + n;
    if (need > kMaxSize) return false;
    uint32_t size = uint32_t(need < kInitialSize ? kInitialSize : need);
    auto* storage = static_cast<uint8_t*>(std::malloc(size));
    if (!storage) return false;
    if (unread()) std::memcpy(storage, data(), unread());
    len = unread();
    offset = 0;
    buffer = storage;
    allocated = size;
    malloced = true;
    return true;
  }
  // Drops the bytes already read once they pass half of the content, so fewer bytes are moved than
  // are freed: with len 100 and offset 60, 40 bytes move to the front.
  if (offset > len / 2) {
    std::memmove(buffer, buffer + offset, len - offset);
    len -= offset;
    offset = 0;
  }
  uint64_t need = uint64_t(len) + n;
  if (need > kMaxSize) return false;
  if (allocated >= need) return true;
  // Counted in 64 bits so that doubling cannot wrap. From 48, a need of 200 goes through 112 to
  // 240; the added 16 lets a capacity of 0 grow.
  uint64_t size = allocated;
  while (size < need) size = size * 2 + 16;
  if (size > kMaxSize) size = kMaxSize;
  // The result is held apart because a failed realloc leaves the old block valid and still owned.
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer, size_t(size)));
  if (!grown) return false;
  buffer = grown;
  allocated = uint32_t(size);
  return true;
}

// The bytes 01 02 read with n = 2 give 258. A bad width or too few bytes gives 0 and consumes
// nothing, so callers who must tell that from a stored zero check unread() first.
uint32_t BinaryBuffer::readInt(int n) {
  if (n < 1 || n > 4 || unread() < uint32_t(n)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | buffer[offset++];
  return v;
}

// The view points into this buffer's storage, while this buffer moves on past the n bytes.
std::optional<BinaryBuffer> BinaryBuffer::readSubBuffer(uint32_t n) {
  if (unread() < n) return std::nullopt;
  BinaryBuffer view(buffer + offset, n);
  offset += n;
  return view;
}

// If the prefix promises more than is unread, the result is empty and only the prefix has been
// consumed.
std::string BinaryBuffer::readString(int w) {
  uint32_t length = readInt(w);
  if (length > unread()) return std::string();
  std::string s(reinterpret_cast<const char*>(data()), length);
  offset += length;
  return s;
}

void BinaryBuffer::skip(uint32_t n) { offset += n < unread() ? n : unread(); }

bool BinaryBuffer::writeInt(uint32_t v, int n) {
  if (n < 1 || n > 4 || !ensure(uint32_t(n))) return false;
  for (int i = n - 1; i >= 0; --i) buffer[len++] = uint8_t(v >> (8 * i));
  return true;
}

bool BinaryBuffer::writeBytes(const void* p, uint32_t n) {
  if (n == 0) return true;
  if (!ensure(n)) return false;
  std::memcpy(buffer + len, p, n);
  len += n;
  return true;
}

bool BinaryBuffer::writeCString(const char* s, int w) {
  return writeString(s ? std::string_view(s) : std::string_view(), w);
}

// Text too long for its prefix is cut: 300 bytes with w = 1 are written as the length 255 and the
// first 255 bytes.
bool BinaryBuffer::writeString(std::string_view s, int w) {
  if (w < 1 || w > 4) return false;
  uint64_t length = s.size();
  if (length > MaxLengthForWidth(w)) length = MaxLengthForWidth(w);
  // Room for prefix and text is made in one go, so a failure writes neither and the two writes
  // below cannot run out of space.
  if (uint64_t(w) + length > kMaxSize || !ensure(uint32_t(w + length))) return false;
  writeInt(uint32_t(length), w);
  return writeBytes(s.data(), uint32_t(length));
}

bool BinaryBuffer::appendUnread(const BinaryBuffer& other) { return writeBytes(other.data(), other.unread()); }

bool BinaryBuffer::assign(const void* p, uint32_t n) {
  if (!malloced) {
    // Asks for at least one byte because malloc(0) may return null, which would look like a
    // failure.
    auto* storage = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!storage) return false;
    buffer = storage;
    allocated = n;
    malloced = true;
  } else if (allocated < n) {
    // Emptied first, so that ensure() neither keeps the old bytes nor counts them towards the
    // size.
    len = offset = 0;
    if (!ensure(n)) return false;
  }
  len = offset = 0;
  if (n) std::memcpy(buffer, p, n);
  len = n;
  return true;
}

// Makes one read into all the free space, at least 1024 bytes. Returns the number of bytes added,
// 0 when the source would block, and -1 at its end, on another error or when memory runs out.
ssize_t BinaryBuffer::fill(BinaryBufferReadCallback read, void* user) {
  if (!ensure(kFillSpace)) return -1;
  ssize_t got = read(user, buffer + len, allocated - len);
  if (got == -1 && errno == EAGAIN) return 0;
  if (got < 1) return -1;
  if (uint64_t(got) > allocated - len) got = allocated - len;  // a callback that overstates
  len += uint32_t(got);
  return got;
}
