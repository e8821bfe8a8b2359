// A theme package of about 5 MB, beside the `unzip` tool extracting the same file (into a
// fresh folder, removed after each run, on both sides):
// - extraction alone with ZipExtractor (theme.json and six pictures, half of them already
//   compressed data, half compressible);
// - loading a complete theme (theme.json, a thumbnail, a background and three parallax
//   layers of noise, which no compression shrinks) with InstallableTheme: extraction,
//   theme.json, decoding every picture and building the skin.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/device.h"
#include "toolkit/themes/installable_theme.h"
#include "toolkit/themes/testing/theme_packages.h"
#include "toolkit/themes/zip_extractor.h"

namespace {

namespace fs = std::filesystem;

struct Package {
  fs::path root;
  fs::path archive;
  ~Package() {
    if (!root.empty()) fs::remove_all(root);
  }
};

// Built with Python's zipfile, as another application would hand it over.
bool Make(Package* package) {
  std::string pattern = fs::temp_directory_path() / "theme-package-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  package->root = pattern;
  package->archive = package->root / "package.theme";
  std::ofstream(package->root / "make.py")
      << "import sys, random, zipfile\n"
         "random.seed(7)\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.writestr('theme.json', '{\"Theme.Name\": \"Bench\"}')\n"
         "    for n in range(3): z.writestr(f'img/noise{n}.png', random.randbytes(1200000))\n"
         "    for n in range(3): z.writestr(f'img/rows{n}.png', bytes(random.randrange(4) for _ in range(2000000)))\n";
  std::string command = "python3 '" + (package->root / "make.py").string() + "' '" + package->archive.string() + "'";
  return system(command.c_str()) == 0;
}

// A complete theme whose pictures add up to about 5 MB.
bool MakeTheme(Package* package) {
  std::string pattern = fs::temp_directory_path() / "theme-load-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  package->root = pattern;
  package->archive = package->root / "package.theme";
  themes_test::ThemePackage theme;
  theme.backgroundWidth = 1024;
  theme.backgroundHeight = 1024;
  theme.noise = true;
  theme.parallax = true;
  return themes_test::WriteThemePackage(package->archive, theme);
}

void Ours(const Package& p) {
  fs::path dest = p.root / "ours";
  fs::create_directory(dest);
  if (!themes::ZipExtractor::unzipFileAtPath(p.archive.string(), dest.string())) abort();
  fs::remove_all(dest);
}

void Reference(const Package& p) {
  fs::path dest = p.root / "unzip";
  fs::create_directory(dest);
  pid_t child = fork();
  if (child == 0) {
    execlp("unzip", "unzip", "-qq", "-o", p.archive.c_str(), "-d", dest.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
  fs::remove_all(dest);
}

void Load(const Package& p) {
  if (!themes::InstallableTheme::loadThemeFromURL(p.archive, false)) abort();
}

// Ours beside the reference on the package `make` builds; wall-clock time, since the
// reference runs in a child process.
void Compare(benchmark::State& state, bool (*make)(Package*), void (*ours)(const Package&)) {
  Package package;
  if (!make(&package)) {
    state.SkipWithError("python3 is needed to build the package");
    return;
  }
  auto [oursSeconds, referenceSeconds] = InterleavedBestSeconds(
      5, 0.3, [&] { ours(package); }, [&] { Reference(package); });
  for (auto _ : state) ours(package);
  state.counters["ms"] = oursSeconds * 1e3;
  state.counters["ref_ms"] = referenceSeconds * 1e3;
  state.counters["ratio"] = oursSeconds / referenceSeconds;
  state.counters["package_MB"] = double(fs::file_size(package.archive)) / (1 << 20);
}

void BM_ExtractThemePackage(benchmark::State& state) { Compare(state, Make, Ours); }

BENCHMARK(BM_ExtractThemePackage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadThemePackage(benchmark::State& state) {
  sdk::AppHome::setupTemporary();
  sdk::Device::configure({});
  Compare(state, MakeTheme, Load);
}

BENCHMARK(BM_LoadThemePackage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
