// The proxy engine's frame layer: frames parsed and written per second, and header-block
// compression and decompression beside plain zlib with the same dictionary over the same
// blocks. The header-block benchmarks report `overhead`: their CPU time over zlib's, minus 1.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/gz.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/protocol/spdy_parser.h"

namespace {

// Measures header-block compression and decompression through GZ against zlib, then frame parsing
// and writing through SpdyParser. PlainBlocks feeds both compressors and CompressedBlocks, which
// in turn feeds both decompressors and the SYN_REPLY stream; these inputs are built once, on first
// use. The blocks of one run share a single compression stream, so they must be handled in order
// from the first one, with fresh state for each run. Totals of bytes, frames or header values show
// that the work was really done.
constexpr int kBlocks = 1000;
constexpr uint32_t kDataFrameSize = 1400;

// Receives the parser's callbacks and keeps only totals, so that the parse benchmarks time little
// besides the parser. The counts are never reset, which is why each parse iteration makes a new
// session.
class CountingSession : public SpdySession {
 public:
  void onRstStream(int32_t) override {}
  void onCounters(int32_t, int32_t) override {}
  void onClientId(const std::string&) override {}
  void onDataFile(int32_t, int32_t, const BinaryBuffer*) override {}
  void onPing(int32_t) override {}
  void onSynStream(int32_t, bool, Headers&) override { ++frames; }
  void onSynReply(int32_t, bool, Headers& headers) override {
    ++frames;
    values += size_t(headers.count());
  }
  void onData(int32_t, bool, const uint8_t*, uint32_t length) override {
    ++frames;
    bytes += length;
  }
  void onChallenge(const std::string&) override {}
  size_t frames = 0;
  size_t bytes = 0;
  size_t values = 0;
};

// Response headers as a proxy sends them, a little different for each response.
void ResponseHeaders(int i, Headers* h) {
  // Each response gets twelve fields. BM_ParseSynReplyFrames multiplies by that number, so adding
  // or removing a field here means changing its check too.
  h->append("status", i % 10 ? "200 OK" : "304 Not Modified", '\0');
  h->append("version", "HTTP/1.1", '\0');
  h->append("content-type", i % 3 ? "text/html; charset=utf-8" : "image/jpeg", '\0');
  h->append("content-length", std::to_string(1000 + i * 37), '\0');
  // The minutes stay between 10 and 59, always two digits: i = 49 gives 59 and i = 50 gives 10
  // again.
  h->append("date", "Mon, 12 Jan 2026 10:" + std::to_string(10 + i % 50) + ":07 GMT", '\0');
  h->append("cache-control", "max-age=" + std::to_string(i * 60), '\0');
  // The unsigned product wraps at 32 bits, which gives neighbouring responses unlike digits: i = 1
  // gives 2654435761 and i = 2 gives 1013904226.
  h->append("etag", "\"" + std::to_string(i * 2654435761u) + "\"", '\0');
  h->append("last-modified", "Sun, 11 Jan 2026 22:14:00 GMT", '\0');
  h->append("server", "nginx", '\0');
  h->append("vary", "Accept-Encoding", '\0');
  h->append("set-cookie", "sid=" + std::to_string(i * 7919) + "; path=/; HttpOnly", '\0');
  h->append("x-ov", std::to_string(int32_t(i * 40503u)), '\0');
}

// The uncompressed header blocks of kBlocks responses.
const std::vector<std::string>& PlainBlocks() {
  static std::vector<std::string> blocks = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kBlocks; ++i) {
      Headers h;
      ResponseHeaders(i, &h);
      BinaryBuffer b;
      SpdyWriteHeaderBlock(&b, h);
      out.emplace_back(reinterpret_cast<const char*>(b.data()), b.unread());
    }
    return out;
  }();
  return blocks;
}

size_t PlainBytes() {
  size_t n = 0;
  for (const std::string& b : PlainBlocks()) n += b.size();
  return n;
}

// The same blocks deflated by plain zlib, one stream for all of them.
const std::vector<std::string>& CompressedBlocks() {
  static std::vector<std::string> blocks = [] {
    z_stream z{};
    deflateInit(&z, 6);
    // The dictionary has to be set before the first deflate call. Its checksum goes into the
    // stream's header, so a decompressor must supply exactly the same bytes.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kSpdyDictionary), sizeof(kSpdyDictionary));
    std::vector<std::string> out;
    std::vector<Bytef> scratch(1 << 16);
    for (const std::string& block : PlainBlocks()) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
      z.avail_in = uInt(block.size());
      z.next_out = scratch.data();
      z.avail_out = uInt(scratch.size());
      // The sync flush brings out all of the block's data and ends on a byte boundary, so each
      // block can travel in its own frame, while the window carries over to the next one. The
      // scratch buffer has to hold a block's whole output, since there is no second call to
      // collect a remainder.
      deflate(&z, Z_SYNC_FLUSH);
      out.emplace_back(reinterpret_cast<char*>(scratch.data()), scratch.size() - z.avail_out);
    }
    deflateEnd(&z);
    return out;
  }();
  return blocks;
}

size_t CompressWithGZ() {
  // One GZ serves all the blocks, as one z_stream does in CompressWithZlib. Creating it is part of
  // each timed run on both sides.
  std::unique_ptr<GZ> gz = GZ::create(kGZCompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  size_t total = 0;
  BinaryBuffer b;
  for (const std::string& block : PlainBlocks()) {
    b.assign(block.data(), uint32_t(block.size()));
    if (gz->compress(&b) != 0) std::abort();
    // The buffer now holds the compressed block in place of the plain one, so this adds the
    // compressed size.
    total += b.unread();
  }
  return total;
}

size_t CompressWithZlib() {
  z_stream z{};
  deflateInit(&z, 6);
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kSpdyDictionary), sizeof(kSpdyDictionary));
  // Static, so that only the first call pays for allocating the buffer.
  static std::vector<Bytef> scratch(1 << 16);
  size_t total = 0;
  for (const std::string& block : PlainBlocks()) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = uInt(block.size());
    z.next_out = scratch.data();
    z.avail_out = uInt(scratch.size());
    deflate(&z, Z_SYNC_FLUSH);
    total += scratch.size() - z.avail_out;
  }
  deflateEnd(&z);
  return total;
}

size_t DecompressWithGZ() {
  std::unique_ptr<GZ> gz = GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary));
  size_t total = 0;
  BinaryBuffer frame;
  for (const std::string& block : CompressedBlocks()) {
    // As the parser does: the block is a view into the received bytes.
    frame.assign(block.data(), uint32_t(block.size()));
    BinaryBuffer view = BinaryBuffer::initView(frame);
    if (gz->decompress(&view) != 0) std::abort();
    total += view.unread();
  }
  return total;
}

size_t DecompressWithZlib() {
  z_stream z{};
  inflateInit(&z);
  static std::vector<Bytef> scratch(1 << 16);
  size_t total = 0;
  for (const std::string& block : CompressedBlocks()) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = uInt(block.size());
    z.next_out = scratch.data();
    z.avail_out = uInt(scratch.size());
    // Only the first block stops here, because the stream's header asks for the dictionary before
    // any output is made. The second inflate call goes on from where the input stopped; later
    // blocks need just one call.
    if (inflate(&z, Z_SYNC_FLUSH) == Z_NEED_DICT) {
      inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kSpdyDictionary), sizeof(kSpdyDictionary));
      inflate(&z, Z_SYNC_FLUSH);
    }
    total += scratch.size() - z.avail_out;
  }
  inflateEnd(&z);
  return total;
}

// Times ours beside zlib over the same blocks, which both must have handled alike.
template <typename Ours, typename Zlib>
void BesideZlib(benchmark::State& state, Ours ours, Zlib zlib, bool same) {
  // The callers work out `same` by running both sides once, which also builds the static blocks
  // before any timing starts.
  if (!same) {
    state.SkipWithError("the blocks differ from zlib's");
    return;
  }
  double zlibSeconds = CpuSecondsPerRun(5, 0.2, zlib);
  double oursSeconds = CpuSecondsPerRun(5, 0.2, ours);
  for (auto _ : state) benchmark::DoNotOptimize(ours());
  // Throughput is counted in plain bytes for both directions, whatever the compressed size.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PlainBytes()));
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
  // For example, 5.5 ms against zlib's 5 ms gives 0.10; a negative value means ours was faster.
  state.counters["overhead"] = oursSeconds / zlibSeconds - 1.0;
}

void BM_HeaderBlockCompress(benchmark::State& state) {
  // The two sides are compared by their total compressed size, not byte by byte.
  BesideZlib(state, CompressWithGZ, CompressWithZlib, CompressWithGZ() == CompressWithZlib());
}
BENCHMARK(BM_HeaderBlockCompress)->Unit(benchmark::kMillisecond);

void BM_HeaderBlockDecompress(benchmark::State& state) {
  BesideZlib(state, DecompressWithGZ, DecompressWithZlib,
             DecompressWithGZ() == PlainBytes() && DecompressWithZlib() == PlainBytes());
}
BENCHMARK(BM_HeaderBlockDecompress)->Unit(benchmark::kMillisecond);

// A read position in a string that it does not own; the string must outlive it.
struct Feed {
  const std::string* bytes;
  size_t at;
  static ssize_t Read(void* user, void* destination, size_t capacity) {
    auto* f = static_cast<Feed*>(user);
    // With enough capacity, a string of 40000 bytes arrives as 16384, 16384 and 7232 bytes, then 0
    // for the end. `at` never passes the size, so the unsigned subtraction cannot wrap.
    size_t n = std::min({capacity, f->bytes->size() - f->at, size_t(16384)});  // a socket's read
    if (n == 0) return 0;
    std::memcpy(destination, f->bytes->data() + f->at, n);
    f->at += n;
    return ssize_t(n);
  }
};

// Parses the whole stream with a fresh parser: the number of frames.
size_t Parse(const std::string& stream, CountingSession* session) {
  // The parser must be fresh because the header blocks of a stream start a new compression stream;
  // one that had already read them would carry on with the old state.
  std::unique_ptr<SpdyParser> parser = SpdyParser::create(2, session);
  Feed feed{&stream, 0};
  // A result of 0 or below ends the loop, so a parse error shows up as too few frames in the
  // caller's check.
  while (parser->read(Feed::Read, &feed) > 0) {
  }
  return session->frames;
}

void BM_ParseDataFrames(benchmark::State& state) {
  static const std::string stream = [] {
    BinaryBuffer out;
    std::string body(kDataFrameSize, 'd');
    // The frames go round the odd numbers 1 to 99, starting again at 1 when i = 50.
    for (int i = 0; i < kBlocks; ++i)
      SpdyFrameWriter::data(&out, 2 * (i % 50) + 1, 0).bytes(body.data(), kDataFrameSize).finish();
    return std::string(reinterpret_cast<const char*>(out.data()), out.unread());
  }();
  for (auto _ : state) {
    CountingSession session;
    if (Parse(stream, &session) != size_t(kBlocks)) state.SkipWithError("frames lost");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_ParseDataFrames)->Unit(benchmark::kMicrosecond);

void BM_ParseSynReplyFrames(benchmark::State& state) {
  static const std::string stream = [] {
    BinaryBuffer out;
    for (int i = 0; i < kBlocks; ++i) {
      // Blocks are taken in the order they were compressed, since each may refer back to the text
      // of earlier ones.
      const std::string& block = CompressedBlocks()[size_t(i)];
      SpdyFrameWriter::control(&out, kSpdySynReply, 0)
          .u32(uint32_t(2 * i + 1))
          .u16(0)
          .bytes(block.data(), uint32_t(block.size()))
          .finish();
    }
    return std::string(reinterpret_cast<const char*>(out.data()), out.unread());
  }();
  for (auto _ : state) {
    CountingSession session;
    // All 1000 frames must arrive with 12000 header values in total, so a block that was
    // decompressed only in part is noticed as well.
    if (Parse(stream, &session) != size_t(kBlocks) || session.values != size_t(kBlocks) * 12)
      state.SkipWithError("frames lost");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}
BENCHMARK(BM_ParseSynReplyFrames)->Unit(benchmark::kMicrosecond);

void BM_WriteDataFrames(benchmark::State& state) {
  // Declared before the parser that is given its address, so it is destroyed after it.
  CountingSession session;
  std::unique_ptr<SpdyParser> parser = SpdyParser::create(2, &session);
  std::string body(kDataFrameSize, 'w');
  // Accepts every byte at once without copying, which leaves the cost of a real socket out of the
  // figure.
  auto drain = [](void*, const void*, size_t length) -> ssize_t { return ssize_t(length); };
  for (auto _ : state) {
    // All the frames are queued before any is drained, and the drain runs until nothing is
    // pending, so each iteration starts with an empty queue on the same parser.
    for (int i = 0; i < kBlocks; ++i) parser->writeData(1, 0, body.data(), kDataFrameSize);
    while (parser->pending(0)) parser->write(drain, nullptr);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
  // Only the bodies count here, whereas BM_ParseDataFrames counts the whole stream with its frame
  // headers.
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * kDataFrameSize);
}
BENCHMARK(BM_WriteDataFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
