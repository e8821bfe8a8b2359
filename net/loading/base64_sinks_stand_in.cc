/*
 * Passes bytes from sink to sink, as they are or through Base64. The encoder streams, handing on
 * whole three-byte groups and holding back up to two bytes, while the decoder collects all its
 * text and does its work in finish(). Writers must therefore call finish() last, and it does not
 * finish the sink behind.
 */
#include "net/loading/base64_sinks_stand_in.h"

#include <cstdint>
#include <vector>

#include "runtime/core/nvx_bytes.h"

namespace zarvo {

ByteSink::~ByteSink() = default;

MemoryByteSink::MemoryByteSink(size_t capacity) { buffer_.reserve(capacity); }

bool MemoryByteSink::write(const void* bytes, size_t length) {
  buffer_.append(static_cast<const char*>(bytes), length);
  return true;
}

bool Base64EncoderSink::write(const void* bytes, size_t length) {
  if (failed_) return false;
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  // Complete the group left over from the last write first.
  if (pendingLength_ > 0) {
    // With two bytes pending, a write of five gives one to this group; of the other four, three
    // are encoded directly below and one is kept.
    while (pendingLength_ < 3 && length > 0) {
      pending_[pendingLength_++] = *in++;
      --length;
    }
    if (pendingLength_ < 3) return true;
    char text[4];
    NvxBase64_encode(pending_, 3, text, sizeof text);
    pendingLength_ = 0;
    if (!next_.write(text, sizeof text)) return !(failed_ = true);
  }
  size_t whole = length - length % 3;
  if (whole > 0) {
    std::vector<char> text(whole / 3 * 4);
    NvxBase64_encode(in, whole, text.data(), text.size());
    if (!next_.write(text.data(), text.size())) return !(failed_ = true);
  }
  // pendingLength_ is zero here, so the bytes left over, two at most, fit in pending_.
  for (size_t i = whole; i < length; ++i) pending_[pendingLength_++] = in[i];
  return true;
}

bool Base64EncoderSink::finish() {
  if (failed_) return false;
  if (pendingLength_ == 0) return true;
  char text[4];
  NvxBase64_encode(pending_, pendingLength_, text, sizeof text);
  pendingLength_ = 0;
  return next_.write(text, 4);
}

bool Base64DecoderSink::write(const void* bytes, size_t length) {
  text_.append(static_cast<const char*>(bytes), length);
  return true;
}

bool Base64DecoderSink::finish() {
  // The first call, without a buffer, only asks for the size; a negative result means the text
  // cannot be decoded, and next_ is left untouched.
  int64_t decodedLength = NvxBase64_decode(text_.data(), text_.size(), nullptr, 0);
  if (decodedLength < 0) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(decodedLength));
  if (decodedLength > 0) NvxBase64_decode(text_.data(), text_.size(), bytes.data(), bytes.size());
  text_.clear();
  return bytes.empty() || next_.write(bytes.data(), bytes.size());
}

}  // namespace zarvo
