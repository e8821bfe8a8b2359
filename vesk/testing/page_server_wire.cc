/*
 * Writes frames and compressed data as the server sends them, and takes the client's parameter
 * message apart. Decoding goes through a cursor that refuses to read past its end, and the first
 * broken rule stops it with a text in *error; records decoded before that stay in *out. The
 * compressor keeps its history from one piece to the next until it is reset, so its pieces must
 * reach the client in the order they were made.
 */
#include "vesk/testing/page_server_wire.h"

#include <cstdlib>

#include "vesk/params/quor_parameter_format.h"
#include "vesk/wire/quor_frame_format.h"

namespace test_page_server {

std::string EncodeFrame(uint8_t type, uint8_t channel, std::string_view payload) {
  uint8_t header[QUOR_FRAME_HEADER_SIZE];
  QuorFrame_writeHeader(header, uint32_t(payload.size()), type, channel);
  std::string frame(reinterpret_cast<const char*>(header), sizeof(header));
  frame.append(payload);
  return frame;
}

std::string EncodeMessage(uint8_t type, uint8_t channel, std::string_view payload, size_t chunk) {
  if (payload.empty()) return EncodeFrame(type, channel, payload);
  std::string out;
  // `chunk` must be above zero or the loop would not advance. 2500 bytes with a chunk of 1000
  // become frames of 1000, 1000 and 500.
  for (size_t at = 0; at < payload.size(); at += chunk) out += EncodeFrame(type, channel, payload.substr(at, chunk));
  return out;
}

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool take(size_t n, std::string_view* out) {
    // Compares with what is left instead of adding n to at_, so a large length from the input
    // cannot wrap around. at_ stays within the size, so the subtraction cannot go below zero.
    if (bytes_.size() - at_ < n) return false;
    *out = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }
  // Reads big-endian, so 01 02 gives 258; n may be at most 4, since higher bytes would be shifted
  // out.
  bool number(size_t n, uint32_t* out) {
    std::string_view b;
    if (!take(n, &b)) return false;
    *out = 0;
    for (unsigned char c : b) *out = (*out << 8) | c;
    return true;
  }
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

bool DecodeFiles(std::string_view list, std::vector<DecodedFile>* files, std::string* error) {
  Cursor c(list);
  while (c.left() > 0) {
    uint32_t nameLength, baseLength, size;
    std::string_view name, base, content;
    if (!c.number(2, &nameLength) || !c.take(nameLength, &name) || !c.number(2, &baseLength) ||
        !c.take(baseLength, &base) || !c.number(4, &size) || !c.take(size, &content)) {
      *error = "file entry runs past the file list";
      return false;
    }
    files->push_back({std::string(name), std::string(base), std::string(content)});
  }
  return true;
}

}  // namespace

bool DecodeParameters(std::string_view payload, std::vector<DecodedParameter>* out, std::string* error) {
  out->clear();
  Cursor c(payload);
  uint32_t total;
  if (!c.number(QUOR_PARAMETERS_TOTAL_SIZE, &total)) {
    *error = "no total";
    return false;
  }
  if (total != c.left()) {
    *error = "total " + std::to_string(total) + " but " + std::to_string(c.left()) + " bytes of records";
    return false;
  }
  // Signed and starting at -1, so that id 0 passes as the first one; the same id twice is refused.
  int64_t lastId = -1;
  while (c.left() > 0) {
    DecodedParameter p;
    uint32_t kind, id;
    if (!c.number(1, &kind) || !c.number(2, &id)) {
      *error = "record head runs past the end";
      return false;
    }
    if (id > QUOR_PARAMETER_MAX_ID || int64_t(id) <= lastId) {
      *error = "id " + std::to_string(id) + " out of range or order";
      return false;
    }
    lastId = id;
    p.id = id;
    p.kind = uint8_t(kind);
    uint32_t length = 0;
    std::string_view bytes;
    switch (kind) {
      case QUOR_RECORD_SHORT_BYTES:
      case QUOR_RECORD_LONG_BYTES: {
        bool isShort = kind == QUOR_RECORD_SHORT_BYTES;
        if (!c.number(isShort ? 1 : 4, &length) || !c.take(length, &bytes)) {
          *error = "value of " + std::to_string(id) + " runs past the end";
          return false;
        }
        // Each length has one permitted form: short up to QUOR_RECORD_SHORT_MAX, long above it. A
        // value that fits the short form but comes as a long record is an error.
        if (isShort != (length <= QUOR_RECORD_SHORT_MAX)) {
          *error = "record kind of " + std::to_string(id) + " does not match its length";
          return false;
        }
        p.bytes = std::string(bytes);
        if (id == QUOR_PARAM_FILES && !DecodeFiles(bytes, &p.files, error)) return false;
        break;
      }
      case QUOR_RECORD_BYTE:
      case QUOR_RECORD_INT:
        if (!c.number(kind == QUOR_RECORD_BYTE ? 1 : 4, &p.integer)) {
          *error = "integer of " + std::to_string(id) + " runs past the end";
          return false;
        }
        break;
      default: *error = "unknown record kind " + std::to_string(kind); return false;
    }
    out->push_back(std::move(p));
  }
  return true;
}

Deflater::Deflater() {
  if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
}

Deflater::~Deflater() { deflateEnd(&z_); }

std::string Deflater::compress(std::string_view piece) {
  std::string out;
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  z_.avail_in = uInt(piece.size());
  char buffer[4096];
  // A buffer filled to its last byte may mean that more output is waiting, so the loop goes round
  // until some room is left over.
  do {
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = sizeof(buffer);
    // The sync flush ends the output on a byte boundary, so the reader can inflate the whole piece
    // at once. A round with nothing left to write returns Z_BUF_ERROR, which is harmless here.
    if (deflate(&z_, Z_SYNC_FLUSH) == Z_STREAM_ERROR) std::abort();
    out.append(buffer, sizeof(buffer) - z_.avail_out);
  } while (z_.avail_out == 0);
  return out;
}

void Deflater::reset() { deflateReset(&z_); }

}  // namespace test_page_server
