// A minimal stand-in for the news engine's byte sinks, until that engine exists: a
// growable memory sink and the Base64 encoder and decoder sinks that write into another
// sink. The data helpers (data_zarvo.h) write through them; the news engine's own sinks
// are to replace this file.
//
// One thread at a time per sink.
#pragma once

#include <cstddef>
#include <string>

namespace zarvo {

class ByteSink {
 public:
  virtual ~ByteSink();
  // False when the bytes cannot be taken (the sink then takes nothing more).
  virtual bool write(const void* bytes, size_t length) = 0;
  // Ends the writing: an encoder writes its last group, a decoder decodes what is left.
  // False when what was written cannot be ended soundly.
  virtual bool finish() { return true; }
};

// Bytes kept in memory; the first capacity is reserved, then the buffer grows as needed.
class MemoryByteSink : public ByteSink {
 public:
  explicit MemoryByteSink(size_t capacity);
  bool write(const void* bytes, size_t length) override;
  // The bytes written, handed over (the sink is empty afterwards).
  std::string take() { return std::move(buffer_); }

 private:
  std::string buffer_;
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of what is written,
// into `next`; finish() writes the last group with its padding.
class Base64EncoderSink : public ByteSink {
 public:
  explicit Base64EncoderSink(ByteSink& next) : next_(next) {}
  bool write(const void* bytes, size_t length) override;
  bool finish() override;

 private:
  ByteSink& next_;
  unsigned char pending_[3];  // a group not complete yet
  size_t pendingLength_ = 0;
  bool failed_ = false;
};

// The bytes of the Base64 text written, into `next`, decoded when finish() is called.
// Trailing white space and "=" padding are allowed; any other character outside the
// alphabet makes finish() fail without writing anything.
class Base64DecoderSink : public ByteSink {
 public:
  explicit Base64DecoderSink(ByteSink& next) : next_(next) {}
  bool write(const void* bytes, size_t length) override;
  bool finish() override;

 private:
  ByteSink& next_;
  std::string text_;
};

}  // namespace zarvo
