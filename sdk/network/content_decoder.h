// ContentDecoder: undoes the content codings of a response body (the Content-Encoding
// field: "gzip", "x-gzip" and "deflate", several in a row), a piece at a time, so that the
// reader decides how much decoded data exists at any moment: a small coded body may stand
// for gigabytes. zlib does the inflating. "deflate" is taken as zlib data, or as raw deflate
// data when it does not begin as zlib data (servers send it both ways). Bytes after the end
// of a coded stream are ignored; a stream cut short ends where it was cut.
//
// Not thread-safe: one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

// Bounds every loader keeps on a coded body. A body that decodes to more than
// kRatioCheckedFromBytes, at more than kMaxDecodedRatio decoded bytes per coded byte, is
// refused: no page needs it, and it would take the memory of the process. A loader hands
// on at most kDecodeSliceBytes of decoded bytes in one turn of its thread, so that a
// request to hold the body back is heard before a small coded body has become a large
// one.
inline constexpr uint64_t kRatioCheckedFromBytes = 64ull << 20;
inline constexpr uint64_t kMaxDecodedRatio = 200;
inline constexpr size_t kDecodeSliceBytes = 1 << 20;

// Whether a body that has decoded from `coded` bytes to `decoded` bytes so far is past the
// bound above.
bool DecodedBeyondBound(uint64_t decoded, uint64_t coded);

class ContentDecoder {
 public:
  // More codings than this in one field are refused.
  static constexpr size_t kMaxCodings = 5;

  enum class Result {
    kOutput,     // decoded bytes were appended; there may be more
    kNeedInput,  // every byte written so far is decoded
    kError,      // the data is not of its coding
  };

  // The decoder for a Content-Encoding value. Null when the value names no coding that
  // changes the bytes (empty, "identity"); null with *unsupported set when it names one
  // this decoder does not know, or more than kMaxCodings.
  static std::unique_ptr<ContentDecoder> create(std::string_view contentEncoding, bool* unsupported);

  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Queues coded bytes.
  void write(std::string_view coded);
  // Appends at most `limit` decoded bytes to `out`.
  Result read(std::string& out, size_t limit);
  // Whether written bytes may still give output: since the last write no read has said
  // that every byte is used.
  bool pending() const { return pending_; }

  // Coded bytes written, and decoded bytes read, so far.
  uint64_t codedBytes() const { return coded_; }
  uint64_t decodedBytes() const { return decoded_; }
  bool decodedBeyondBound() const { return DecodedBeyondBound(decoded_, coded_); }

 private:
  struct Stage;
  ContentDecoder();
  Result pull(size_t stage, std::string& out, size_t limit);

  // The first undoes the coding applied last; it takes the written bytes.
  std::vector<std::unique_ptr<Stage>> stages_;
  uint64_t coded_ = 0;
  uint64_t decoded_ = 0;
  bool pending_ = false;
};

}  // namespace sdk
