// The frame reader over a 4 MB document in deflated frames (1000-byte pieces, each
// sync-flushed, as the page server sends them), read 1024 bytes at a time as page requests
// read, beside plain zlib inflating the same raw deflate stream into the same 1024-byte
// buffer. The reader's benchmark reports `overhead`: its time per document over zlib's,
// minus 1 (0.05 = 5% slower).
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_status.h"
#include "vesk/testing/page_server_wire.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/quor_frame_reader.h"
#include "vesk/wire/testing/vesk_test_transport.h"

namespace {

// 4194304 bytes, which kPiece cuts into 4194 full pieces and a last one of 304.
constexpr size_t kDocumentSize = 4 << 20;
constexpr size_t kPiece = 1000;
constexpr int32_t kRead = 1024;

struct Wire {
  std::string frames;  // the server's frames
  std::string stream;  // their payloads joined: one raw deflate stream
};

// Built on the first call and kept, so both benchmarks read the same bytes and the compressing
// stays out of their timed loops.
const Wire& Deflated() {
  static Wire wire = [] {
    std::string document;
    // A fixed start gives the same document in every run. The first step wraps modulo 2^32 to
    // 3429651764, which makes id 837317 and twelve letters f.
    uint32_t x = 7;
    while (document.size() < kDocumentSize) {
      x = x * 1103515245u + 12345u;
      document += "<node id=\"" + std::to_string(x >> 12) + "\">" +
                  std::string((x >> 24) % 48, char('a' + (x >> 8) % 26)) + "</node>\n";
    }
    // The last node may run past the end; the cut makes the length exact, as the check on both
    // readers' totals needs.
    document.resize(kDocumentSize);
    // One deflater serves all pieces in order, since a later piece may refer back to text of an
    // earlier one.
    test_page_server::Deflater deflater;
    Wire w;
    for (size_t at = 0; at < document.size(); at += kPiece) {
      std::string payload = deflater.compress(std::string_view(document).substr(at, kPiece));
      w.frames += test_page_server::EncodeFrame(QUOR_SERVER_DATA_DEFLATED, 1, payload);
      w.stream += payload;
    }
    return w;
  }();
  return wire;
}

// Transport and reader are set up anew in each call, so their cost is part of the measured time,
// as inflateInit2 is for zlib.
size_t ReadWithFrameReader(const Wire& wire) {
  vesk_test::MemoryTransport transport;
  transport.input = wire.frames;
  transport.ended = true;
  QuorFrameReader* reader = nullptr;
  if (QuorFrameReader_create(&reader, transport.transport()) != NVX_OK) std::abort();
  char buffer[kRead];
  size_t total = 0;
  for (;;) {
    // An error ends the loop just as the end does; it shows only as a total that is too small.
    if (QuorFrameReader_readNextHeader(reader) != NVX_OK || QuorFrameReader_atEnd(reader)) break;
    int32_t got = 0;
    int status = reader->stream.read(&reader->stream, buffer, kRead, &got);
    total += size_t(got);
    if (status != NVX_OK && status != NVX_WOULD_BLOCK) break;
  }
  QuorFrameReader_destroy(reader);
  return total;
}

size_t InflateWithZlib(const Wire& wire) {
  z_stream z{};
  // Negative window bits mean raw deflate with a 32 KB window and no zlib header or checksum.
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.stream.data()));
  z.avail_in = uInt(wire.stream.size());
  char buffer[kRead];
  size_t total = 0;
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = kRead;
    rc = inflate(&z, Z_SYNC_FLUSH);
    // A full buffer may leave output pending inside zlib even with no input left, so the loop then
    // goes round again; a call that can do nothing more returns Z_BUF_ERROR and ends it.
    total += kRead - z.avail_out;
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return total;
}

void BM_FrameReaderDeflated(benchmark::State& state) {
  const Wire& wire = Deflated();
  if (ReadWithFrameReader(wire) != kDocumentSize || InflateWithZlib(wire) != kDocumentSize) {
    state.SkipWithError("the document did not come back whole");
    return;
  }
  double zlib = SecondsPerRun(1.0, [&] { InflateWithZlib(wire); });
  double ours = SecondsPerRun(1.0, [&] { ReadWithFrameReader(wire); });
  for (auto _ : state) benchmark::DoNotOptimize(ReadWithFrameReader(wire));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDocumentSize));
  // Negative when the reader is the faster one.
  state.counters["overhead"] = ours / zlib - 1.0;
}
BENCHMARK(BM_FrameReaderDeflated)->Unit(benchmark::kMillisecond);

void BM_ZlibRawInflate(benchmark::State& state) {
  const Wire& wire = Deflated();
  for (auto _ : state) benchmark::DoNotOptimize(InflateWithZlib(wire));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDocumentSize));
}
BENCHMARK(BM_ZlibRawInflate)->Unit(benchmark::kMillisecond);

}  // namespace
