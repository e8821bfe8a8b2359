/*
 * Runs header blocks through a single zlib stream, deflating or inflating according to the mode
 * fixed at creation. Both directions point zlib straight at the unread bytes of the caller's
 * buffer, gather the output elsewhere and put it in the buffer only at the end, so a block that
 * fails keeps its bytes. The z_stream lives as long as the object and carries the history from
 * block to block. Once error_ is set, both methods refuse at once.
 */
#include "kesto/protocol/gz.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "kesto/protocol/binary_buffer.h"

namespace {

// Decompression moves through this much stack at a time; a block whose inflated form fits
// needs no heap copy of its own.
constexpr uInt kInflateStep = 1024;

class GZContextImpl final : public GZ {
 public:
  GZContextImpl(GZMode mode, const void* dictionary, uint32_t length)
      : mode_(mode), dictionary_(static_cast<const Bytef*>(dictionary)), length_(length) {
    if (mode_ == kGZCompress) {
      if (deflateInit(&gz_, 6) != Z_OK) {
        fail("deflateInit(&gz, 6) failed");
        return;
      }
      // Set before the remaining steps, so that the destructor frees the zlib state even when one
      // of them fails.
      initialized_ = true;
      if (deflateReset(&gz_) != Z_OK) {
        fail("deflateReset(&gz) failed");
      } else if (deflateSetDictionary(&gz_, dictionary_, length_) != Z_OK) {
        fail("deflateSetDictionary(&gz, (const Bytef*)dict,len) failed");
      }
    } else {
      // No dictionary is given here: for a stream with a zlib header, inflate must first ask for
      // it, which decompress answers.
      if (inflateInit(&gz_) != Z_OK) {
        fail("inflateInit( &gz ) failed");
        return;
      }
      initialized_ = true;
    }
  }

  ~GZContextImpl() override {
    if (!initialized_) return;
    if (mode_ == kGZCompress)
      deflateEnd(&gz_);
    else
      inflateEnd(&gz_);
  }

  int compress(BinaryBuffer* block) override {
    if (error_ || mode_ != kGZCompress) return -1;
    uLong size = deflateBound(&gz_, block->unread());
    auto* out = static_cast<Bytef*>(std::malloc(size));
    if (!out) return -1;
    gz_.next_in = const_cast<Bytef*>(block->data());
    gz_.avail_in = block->unread();
    gz_.next_out = out;
    gz_.avail_out = uInt(size);
    int ret = deflate(&gz_, Z_SYNC_FLUSH);
    // The bound covers one block; should zlib still hold output, draining it keeps the
    // stream whole, where dropping it would corrupt every later block.
    while (ret == Z_OK && gz_.avail_out == 0) {
      // The old bytes stay in the first half and zlib goes on in the second: from 100 to 200
      // bytes, output resumes at 100 with 100 free. Thus size - avail_out is the total at any
      // time.
      auto* grown = static_cast<Bytef*>(std::realloc(out, size * 2));
      // The old block is still valid and freed below; avail_out is still 0, which the check after
      // the loop takes as failure.
      if (!grown) break;
      out = grown;
      gz_.next_out = out + size;
      gz_.avail_out = uInt(size);
      size *= 2;
      ret = deflate(&gz_, Z_SYNC_FLUSH);
    }
    int result = 0;
    if ((ret != Z_OK && ret != Z_BUF_ERROR) || gz_.avail_out == 0) {
      fail("deflate(&gz, Z_SYNC_FLUSH) failed");
      result = -1;
    } else if (!block->assign(out, uint32_t(size - gz_.avail_out))) {
      result = -1;
    }
    std::free(out);
    return result;
  }

  int decompress(BinaryBuffer* block) override {
    if (error_ || mode_ != kGZDecompress) return -1;
    gz_.next_in = const_cast<Bytef*>(block->data());
    gz_.avail_in = block->unread();
    // zlib counts the output of the whole stream, so the limit has to be measured from where this
    // block starts.
    const uLong total_before = gz_.total_out;
    Bytef area[kInflateStep];
    std::optional<BinaryBuffer> result;  // made when the block needs more than one step
    bool result_failed = false;
    for (;;) {
      gz_.next_out = area;
      gz_.avail_out = kInflateStep;
      uInt in_before = gz_.avail_in;
      int ret = inflate(&gz_, Z_SYNC_FLUSH);
      // Comes once the stream's header is read, before any output. zlib refuses a dictionary whose
      // checksum differs from the one in the header.
      if (ret == Z_NEED_DICT) {
        if (inflateSetDictionary(&gz_, dictionary_, length_) != Z_OK) {
          fail("inflateSetDictionary(&gz, (const Bytef*)dict,len) failed");
          return -1;
        }
        continue;
      }
      // Z_BUF_ERROR only says that no progress was possible, as with an empty block, and leaves
      // the stream usable.
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
        fail("inflate(&gz, Z_SYNC_FLUSH) failed");
        return -1;
      }
      uInt produced = kInflateStep - gz_.avail_out;
      // A completely filled area may mean that zlib holds more output even with all input taken,
      // so only a shorter step proves the end.
      if (!result && gz_.avail_in == 0 && produced < kInflateStep) {
        block->assign(area, produced);
        return 0;
      }
      if (ret == Z_OK || ret == Z_STREAM_END) {
        // Checked after each step, so inflation stops at most 1024 bytes past the limit.
        if (gz_.total_out - total_before > kGZMaxInflatedBlock) {
          fail("header block inflates past its limit");
          return -1;
        }
        if (!result) result.emplace();
        // After a failed write the loop still inflates the rest, which keeps the stream in step
        // for the next block.
        if (!result_failed && !result->writeBytes(area, produced)) result_failed = true;
      }
      // A step that moves nothing (a stream that ended before its input did) would move
      // nothing again.
      if (produced == 0 && gz_.avail_in == in_before) break;
      if (produced < kInflateStep && gz_.avail_in == 0) break;
    }
    if (result_failed)
      block->assign(nullptr, 0);
    else if (result)
      block->assign(result->data(), result->unread());
    return 0;
  }

 private:
  void fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    error_ = true;
  }

  const GZMode mode_;
  // Borrowed, and when inflating not read before the first block arrives.
  const Bytef* const dictionary_;
  const uint32_t length_;
  // Zeroed, because zlib takes null allocator fields as a request for its default ones.
  z_stream gz_{};
  bool initialized_ = false;
  bool error_ = false;
};

}  // namespace

std::unique_ptr<GZ> GZ::create(GZMode mode, const void* dictionary, uint32_t length) {
  return std::unique_ptr<GZ>(new (std::nothrow) GZContextImpl(mode, dictionary, length));
}
