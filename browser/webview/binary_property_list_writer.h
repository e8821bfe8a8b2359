// Writes a property list in the binary format ("bplist00") one object at a time, straight
// to a sink, without ever holding the list or its bytes: what it keeps is one small
// buffer and each object's offset (8 bytes an object). The file is the header, the
// objects in the order they are written, the table of their offsets and the trailer.
//
// The caller numbers the objects by writing them: each write returns the new object's
// reference (0, 1, 2... in writing order), which arrays and dictionaries then name. So
// an object is written before the containers that hold it, and one object may be named
// by many containers (a dictionary key used by every entry is written once). How many
// objects there will be must be known before the first one is written, because it sets
// the width of every reference.
//
// Any failure (the sink refusing bytes, a reference to no object, more or fewer objects
// than announced) makes every later call a no-op and finish() false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo {

class BinaryPropertyListWriter {
 public:
  using Ref = uint64_t;
  // Takes bytes in order; false when they could not be kept (the write has then failed).
  using Sink = std::function<bool(const char* bytes, size_t length)>;

  // The list will hold exactly objectCount objects (at least one).
  BinaryPropertyListWriter(uint64_t objectCount, Sink sink);

  Ref integer(int64_t value);
  Ref real(double value);
  // UTF-8 text. ASCII is stored as it is, anything else as UTF-16 (big-endian); a
  // malformed sequence is stored as U+FFFD, since the format has no place for it.
  Ref string(std::string_view text);
  Ref data(std::string_view bytes);
  Ref array(const std::vector<Ref>& items);
  // Keys must be references to strings.
  Ref dictionary(const std::vector<std::pair<Ref, Ref>>& entries);

  // Writes the offset table and the trailer naming `top` as the list's root. False when
  // anything failed on the way or not all the announced objects were written.
  bool finish(Ref top);
  bool failed() const { return failed_; }

  // How many bytes a reference or an offset of at most `largest` takes: 1, 2, 4 or 8.
  static unsigned WidthFor(uint64_t largest);

 private:
  Ref begin();
  void marker(uint8_t kind, uint64_t count);
  void unsignedInteger(uint64_t value);
  void bigEndian(uint64_t value, unsigned width);
  void put(const char* bytes, size_t length);
  void flush();

  Sink sink_;
  uint64_t objectCount_;
  unsigned refWidth_;
  std::vector<uint64_t> offsets_;
  std::string buffer_;
  uint64_t position_ = 0;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace zarvo
