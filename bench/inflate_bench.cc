// The inflating stream over a 10 MB gzip file (made by the gzip tool) beside plain zlib
// inflate over the same file. The stream benchmark reports `overhead`: its time per file
// over zlib's, minus 1 (0.05 = 5% slower); it should stay under 0.10.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/io/nvx_stream.h"
#include "sdk/foundation/app_home.h"

namespace {

// Times NvxStream and plain zlib as each inflates one generated gzip file into a caller's buffer,
// whose size is the benchmark argument. The output is overwritten by each read and only its length
// is summed. GzipPath must run before InflateWithStream, because it sets up the temporary home in
// which the stream finds the file by its bare name; both benchmarks call it before any timing.
constexpr size_t kPlainSize = 10 << 20;

// Made once: a temporary home holding Documents/big.gz.
const std::string& GzipPath() {
  static std::string path = [] {
    std::string home = sdk::AppHome::setupTemporary();
    std::string plain = home + "/Documents/big.txt";
    {
      // The inner scope closes the file, and so flushes it, before gzip reads it.
      std::ofstream out(plain, std::ios::binary);
      uint32_t x = 1;
      std::string line;
      for (size_t written = 0; written < kPlainSize; written += line.size()) {
        x = x * 1103515245u + 12345u;
        // The first pass gives x = 1103527590, so the line reads "record 0 value 4310654 "
        // followed by 25 times the letter q.
        line = "record " + std::to_string(written) + " value " + std::to_string(x >> 8) + " " +
               std::string((x >> 24) % 40, char('a' + (x >> 16) % 26)) + "\n";
        out << line;
      }
    }
    std::string command = "gzip -6 -n -f '" + plain + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return home + "/Documents/big.txt.gz";
  }();
  return path;
}

size_t InflateWithStream(std::vector<char>& out) {
  NvxStream* file = nullptr;
  NvxStream* s = nullptr;
  if (NvxStream_openFileRead(&file, "big.txt.gz") != 0 || NvxStream_createInflating(&s, file) != 0) std::abort();
  size_t total = 0;
  for (;;) {
    int32_t got = 0;
    // `got` starts at 0 on each pass, and bytes that arrive together with a nonzero status still
    // count.
    int status = s->read(s, out.data(), int32_t(out.size()), &got);
    total += size_t(got);
    if (status != 0 || got == 0) break;
  }
  s->destroy(s, 1);
  return total;
}

size_t InflateWithZlib(std::vector<char>& out) {
  FILE* f = fopen(GzipPath().c_str(), "rb");
  if (!f) std::abort();
  z_stream z{};
  // 31 is 15 for the largest window plus 16 for a gzip wrapper.
  if (inflateInit2(&z, 31) != Z_OK) std::abort();
  unsigned char in[65536];
  size_t total = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.avail_in = uInt(fread(in, 1, sizeof(in), f));
    if (z.avail_in == 0) break;
    z.next_in = in;
    // A full output buffer may mean more output is waiting, so inflate runs again before new input
    // is read.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0 && rc == Z_OK);
  }
  inflateEnd(&z);
  fclose(f);
  return total;
}

void BM_InflatingStream(benchmark::State& state) {
  GzipPath();
  std::vector<char> out(size_t(state.range(0)));
  // The last line may carry the text past kPlainSize, so a longer total passes and only a shorter
  // one is refused.
  if (InflateWithStream(out) != kPlainSize && InflateWithStream(out) < kPlainSize) {
    state.SkipWithError("short inflate");
    return;
  }
  double zlib = SecondsPerRun(1.0, [&] { InflateWithZlib(out); });
  double ours = SecondsPerRun(1.0, [&] { InflateWithStream(out); });
  for (auto _ : state) benchmark::DoNotOptimize(InflateWithStream(out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPlainSize));
  state.counters["overhead"] = ours / zlib - 1.0;
}
BENCHMARK(BM_InflatingStream)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  GzipPath();
  std::vector<char> out(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(InflateWithZlib(out));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPlainSize));
}
BENCHMARK(BM_ZlibInflate)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
