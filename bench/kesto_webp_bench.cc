// WebP replies re-encoded for the web view, beside the reference tools on the same files
// in the same run: an opaque picture becomes JPEG at quality 95 (reference: `dwebp -ppm |
// cjpeg -quality 95`), one with alpha becomes PNG (reference: `dwebp`, whose default output is PNG). Pictures of 1
// and 4 megapixels are made by cwebp at the start. Ours is fed the file in 16 KiB pieces
// as the proxy's bytes would come. The reference's time includes starting its processes,
// as running the tools does.
//
// Counters: ms (ours per picture), ref_ms, ratio (ours over the reference; goal at most
// 1.2); peak_heap_MB (the most heap in use above the start while ours runs, sampled at
// every piece in and out, in a run of its own) and decode_buffer_MB (the decoder's pixel
// buffer, width x height x bytes per pixel; goal: peak_heap_MB about that).
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "net/kesto/testing/webp_reply_protocol.h"
#include "sdk/foundation/url_request.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPiece = 16 * 1024;

size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Counts the bytes of the load and, when asked, samples the heap at every piece.
class CountingClient : public zarvo::RecordingProtocolClient {
 public:
  explicit CountingClient(bool sampling) : sampling(sampling) {}
  const bool sampling;
  size_t bytes = 0;
  size_t base = 0;
  size_t peak = 0;
  void sample() {
    if (!sampling) return;
    size_t now = HeapInUse();
    if (now > base && now - base > peak) peak = now - base;
  }
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&, const std::string& data) override {
    bytes += data.size();
    sample();
  }
};

struct Picture {
  int width, height;
  bool alpha;
  fs::path file;
  std::string webp;
};

// The run's files, removed when the program ends.
struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/kesto_webp_bench.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path); }
};

const fs::path& RunFolder() {
  static Folder folder;
  return folder.path;
}

// Smooth colour gradients under brightness edges and grain, as photos have.
Picture Make(int width, int height, bool alpha) {
  int channels = alpha ? 4 : 3;
  std::string pam = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                    std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  uint32_t grain = 1;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      grain = grain * 1103515245u + 12345u;
      int edge = ((x / 24 + y / 24) % 2) ? 40 : 0, noise = int(grain >> 28);
      pam += char(20 + x * 180 / width + edge + noise);
      pam += char(20 + y * 180 / height + edge + noise);
      pam += char(110 + ((x * y) % 97) / 4 + edge + noise);
      if (alpha) pam += char(64 + (x + y) * 191 / (width + height));
    }
  std::string name = std::to_string(width) + "x" + std::to_string(height) + (alpha ? "a" : "");
  fs::path in = RunFolder() / (name + ".pam"), out = RunFolder() / (name + ".webp");
  std::ofstream(in, std::ios::binary) << pam;
  if (std::system(("cwebp -quiet -q 80 " + in.string() + " -o " + out.string()).c_str()) != 0) return {};
  std::ifstream file(out, std::ios::binary);
  std::stringstream s;
  s << file.rdbuf();
  return {width, height, alpha, out, s.str()};
}

// One re-encoding; the heap peak when sampling (which is kept out of the timed runs).
size_t ReencodeOnce(const Picture& p, bool sampling) {
  auto client = std::make_shared<CountingClient>(sampling);
  client->base = HeapInUse();
  auto protocol = std::make_shared<zarvo::WebPReplyProtocolStandIn>(
      sdk::URLRequest(sdk::URL::URLWithString("http://bench.example/p.webp")), client);
  protocol->reply({{"status", "200"}, {"content-type", "image/webp"}});
  const auto* bytes = reinterpret_cast<const uint8_t*>(p.webp.data());
  for (size_t at = 0; at < p.webp.size(); at += kPiece) {
    protocol->body(bytes + at, std::min(kPiece, p.webp.size() - at));
    client->sample();
  }
  protocol->end();
  if (client->events.empty() || client->events.back() != "finish" || client->bytes == 0) abort();
  return client->peak;
}

// One run of the reference tools.
void Reference(const Picture& p) {
  std::string command = p.alpha ? "dwebp -quiet " + p.file.string() + " -o /dev/null"
                                : "dwebp -quiet " + p.file.string() + " -ppm -o - | cjpeg -quality 95 >/dev/null";
  // Spawned without copying this process's pages, which would slow its next runs.
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) abort();
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
}

void BM_ReencodeWebP(benchmark::State& state) {
  int side = int(state.range(0));
  bool alpha = state.range(1) != 0;
  Picture p = Make(side, side, alpha);
  if (p.webp.empty()) {
    state.SkipWithError("cwebp (package webp) is needed");
    return;
  }
  auto [ours, reference] = InterleavedBestSeconds(
      7, 0.3, [&] { ReencodeOnce(p, false); }, [&] { Reference(p); });
  for (auto _ : state) ReencodeOnce(p, false);
  size_t peak = ReencodeOnce(p, true);
  state.counters["ms"] = ours * 1e3;
  state.counters["ref_ms"] = reference * 1e3;
  state.counters["ratio"] = ours / reference;
  state.counters["peak_heap_MB"] = double(peak) / (1 << 20);
  state.counters["decode_buffer_MB"] = double(side) * side * (alpha ? 4 : 3) / (1 << 20);
  state.SetLabel(std::string(alpha ? "alpha to PNG" : "opaque to JPEG") + ", " + std::to_string(side) + "x" +
                 std::to_string(side));
}

BENCHMARK(BM_ReencodeWebP)
    ->Args({1024, 0})
    ->Args({2048, 0})
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
