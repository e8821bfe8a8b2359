// GZ: one zlib stream with a preset dictionary, used in one direction for the header blocks
// of one connection. Every block continues the stream of the blocks before it, so the
// blocks of a direction must pass through one GZ in the order they travel.
//
// Both methods replace the unread bytes of the buffer in place. A failed GZ (its zlib set-up
// failed, or a block broke the stream; its message went to standard error) leaves every
// buffer as it is. A header block that cannot be compressed or inflated is of no use to
// either end, so a failure is the connection's end.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

struct BinaryBuffer;

enum GZMode {
  kGZCompress = 0,
  kGZDecompress = 1,
};

// The most one header block may inflate to: far above any real header set, and small
// enough that a block made to inflate without end costs little memory or time.
constexpr uint32_t kGZMaxInflatedBlock = 256 * 1024;

class GZ {
 public:
  // Inflates the block: 0, or -1 when the GZ failed, now or before. A block that does not
  // continue the stream (corrupt data, another dictionary) or that inflates past
  // kGZMaxInflatedBlock fails the GZ for good, since the stream state is lost.
  virtual int decompress(BinaryBuffer* buffer) = 0;
  // Deflates the block with a sync flush, so that the peer can inflate it at once: 0, or
  // -1 when the block was left uncompressed (no memory, a failed GZ).
  virtual int compress(BinaryBuffer* buffer) = 0;
  virtual ~GZ() = default;

  // A GZ of the mode over the dictionary (which must outlive it); null without memory.
  static std::unique_ptr<GZ> create(GZMode mode, const void* dictionary, uint32_t length);
};
