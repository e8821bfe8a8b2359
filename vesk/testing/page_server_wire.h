// The page server's side of the wire, written for the test page server: frames out,
// parameter records in, and the raw deflate stream of compressed document frames. It is
// a second, independent reading of the formats (vesk/wire/quor_frame_format.h,
// vesk/params/quor_parameter_format.h), so that the client's encoder is checked against
// something other than itself.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_page_server {

// One frame with its header; the payload must fit the 16-bit length field.
std::string EncodeFrame(uint8_t type, uint8_t channel, std::string_view payload);
// A message cut into frames of at most `chunk` payload bytes (one frame when empty).
std::string EncodeMessage(uint8_t type, uint8_t channel, std::string_view payload, size_t chunk);

struct DecodedFile {
  std::string field;
  std::string baseName;
  std::string content;
};

struct DecodedParameter {
  uint32_t id = 0;
  uint8_t kind = 0;                // record kind
  uint32_t integer = 0;            // kinds 2 and 3
  std::string bytes;               // kinds 0 and 1
  std::vector<DecodedFile> files;  // parameter 9
};

// Decodes the payload of message 22: the total, then the records by increasing id.
// False, with what went wrong in *error, for a payload that breaks the format anywhere:
// a total that differs from the records' length, a record running past the end, an id
// above 113 or out of order, a short record of 255 bytes or a long one below, an unknown
// kind, a file list whose entries do not add up.
bool DecodeParameters(std::string_view payload, std::vector<DecodedParameter>* out, std::string* error);

// The server's compressor: one raw deflate stream (window bits -15) cut at sync-flush
// points, as the client's reader expects across type 11 frames.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // The compressed bytes of the piece, ending at a sync-flush point.
  std::string compress(std::string_view piece);
  // Starts a new stream (what a type 17 frame announces).
  void reset();

 private:
  z_stream z_{};
};

}  // namespace test_page_server
