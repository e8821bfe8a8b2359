// News cache downloads of a 1200x800 WebP re-encoded whole, beside the reference tools on
// the same file in the same run: with alpha to PNG (reference: dwebp, whose default output
// is PNG), opaque to JPEG at quality 95 (reference: `dwebp -ppm | cjpeg -quality 95`). The
// reference's time includes starting its processes, as running the tools does.
//
// Counters: ms (ours per picture), ref_ms, ratio (ours over the reference; goal at most
// 1.3).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "news/fetch/news_webp_transcode.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// The run's folder, removed when the program ends.
struct RunFolder {
  fs::path path;
  RunFolder() {
    char pattern[] = "/tmp/news_webp_transcode_bench.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~RunFolder() { fs::remove_all(path); }
};

const fs::path& Folder() {
  static RunFolder folder;
  return folder.path;
}

// A photo-like picture (soft gradients, a few hard edges, grain) made into WebP by cwebp;
// the file's path, or an empty path when cwebp failed.
fs::path MakeWebP(bool alpha) {
  std::string pam = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) + "\nDEPTH " +
                    (alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  uint32_t seed = 7;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      seed = seed * 1664525u + 1013904223u;
      int grain = int(seed >> 29);
      int band = (y / 100) % 2 ? 30 : 0;
      pam += char(30 + x * 200 / kWidth + grain);
      pam += char(40 + y * 160 / kHeight + band + grain);
      pam += char(90 + ((x / 40) % 3) * 40 + grain);
      if (alpha) pam += char(255 - x * 200 / kWidth);
    }
  }
  std::string name = alpha ? "alpha" : "opaque";
  fs::path in = Folder() / (name + ".pam"), out = Folder() / (name + ".webp");
  std::ofstream(in, std::ios::binary) << pam;
  if (std::system(("cwebp -quiet -q 80 " + in.string() + " -o " + out.string()).c_str()) != 0) return {};
  return out;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void RunReference(const fs::path& webp, bool alpha) {
  std::string command = alpha ? "dwebp -quiet " + webp.string() + " -o " + (Folder() / "reference.png").string()
                              : "dwebp -quiet " + webp.string() + " -ppm -o - | cjpeg -quality 95 >" +
                                    (Folder() / "reference.jpg").string();
  // Spawned without copying this process's pages, which would slow its next runs.
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) abort();
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
}

void Transcode(const std::string& webp, bool alpha) {
  std::string body = webp;
  news_fetch::NewsWebPTranscode result = news_fetch::transcodeNewsWebP(body);
  if (result != (alpha ? news_fetch::NewsWebPTranscode::kPNG : news_fetch::NewsWebPTranscode::kJPEG)) abort();
  benchmark::DoNotOptimize(body.data());
}

void BM_NewsWebPTranscode(benchmark::State& state) {
  bool alpha = state.range(0) != 0;
  fs::path file = MakeWebP(alpha);
  if (file.empty()) {
    state.SkipWithError("cwebp (package webp) is needed");
    return;
  }
  std::string webp = Read(file);
  auto [ours, reference] = InterleavedBestSeconds(
      7, 0.3, [&] { Transcode(webp, alpha); }, [&] { RunReference(file, alpha); });
  for (auto _ : state) Transcode(webp, alpha);
  state.counters["ms"] = ours * 1e3;
  state.counters["ref_ms"] = reference * 1e3;
  state.counters["ratio"] = ours / reference;
  state.SetLabel(alpha ? "alpha to PNG, 1200x800" : "opaque to JPEG, 1200x800");
}

BENCHMARK(BM_NewsWebPTranscode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
