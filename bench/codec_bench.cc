// The runtime's image decoders beside the libraries of the same formats, on the same
// files in the same run. Each benchmark times our decoder over a whole file; its counters
// give our MPixel/s, the reference's, and `ratio`, our time over the reference's.
//
// JPEG: libjpeg-turbo through TurboJPEG with its fast flags (fast integer IDCT, chroma
// replicated: the same arithmetic class as ours), once with its SIMD code and once with
// it disabled (JSIMD_FORCENONE, measured in a child process made before this process
// first calls the library). Ours runs as it would in the browser in both (its AVX2 code
// where the processor has it). Goals: ratio_simd at most 1.2, ratio_scalar at most 1.5.
// PNG: libpng's simplified API reading into BGRA. Goal: ratio at most 1.1.
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/codec/nvx_jpeg_decoder.h"
#include "runtime/graphics/codec/nvx_png_decoder.h"
#include "runtime/graphics/codec/testing/nvx_codec_test_util.h"

namespace {

constexpr int kRounds = 12;
constexpr double kBatchSeconds = 0.04;

struct JpegFile {
  const char* name;
  int width, height;
  nvx_test::JpegOptions options;
  std::vector<uint8_t> bytes;
};

std::vector<JpegFile>& JpegFiles() {
  static std::vector<JpegFile> files = [] {
    std::vector<JpegFile> f;
    nvx_test::JpegOptions photo;
    photo.quality = 85;
    nvx_test::JpegOptions page;
    page.quality = 75;
    page.vertical = 1;
    f.push_back({"1024x768_420_q85", 1024, 768, photo, {}});
    f.push_back({"1024x768_422_q75", 1024, 768, page, {}});
    f.push_back({"320x240_420_q85", 320, 240, photo, {}});
    for (JpegFile& file : f) {
      file.bytes = nvx_test::EncodeJpeg(nvx_test::SyntheticRgb(file.width, file.height, 1), file.width, file.height,
                                        file.options);
    }
    return f;
  }();
  return files;
}

void DecodeOurs(const JpegFile& file) {
  NvxJpegDecoder* d = nullptr;
  NvxJpegDecoder_create(&d);
  if (NvxJpegDecoder_decode(d, file.bytes.data(), 0, file.bytes.size(), false) != 0) abort();
  benchmark::DoNotOptimize(NvxJpegDecoder_takePixels(d, false));
  NvxJpegDecoder_destroy(d);
}

// Our seconds per file and TurboJPEG's, timed in alternation.
std::pair<double, double> TimeAgainstTurbo(const JpegFile& file) {
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> out(size_t(file.width) * size_t(file.height) * 4);
  auto turbo = [&] {
    if (tjDecompress2(handle, file.bytes.data(), file.bytes.size(), out.data(), file.width, 0, file.height, TJPF_BGRA,
                      TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE) != 0) {
      abort();
    }
    benchmark::DoNotOptimize(out.data());
  };
  auto times = InterleavedBestSeconds(
      kRounds, kBatchSeconds, [&] { DecodeOurs(file); }, turbo);
  tjDestroy(handle);
  return times;
}

// Per file, ours and TurboJPEG's without SIMD: the library decides once per process
// whether to use SIMD, so a child process that has never called it measures with it
// switched off.
const std::vector<std::pair<double, double>>& ScalarTimes() {
  static std::vector<std::pair<double, double>> times = [] {
    std::vector<std::pair<double, double>> result;
    const std::vector<JpegFile>& files = JpegFiles();
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      setenv("JSIMD_FORCENONE", "1", 1);
      for (const JpegFile& f : files) {
        std::pair<double, double> t = TimeAgainstTurbo(f);
        if (write(fds[1], &t, sizeof(t)) != ssize_t(sizeof(t))) _exit(1);
      }
      _exit(0);
    }
    close(fds[1]);
    for (size_t i = 0; i < files.size(); ++i) {
      std::pair<double, double> t;
      if (read(fds[0], &t, sizeof(t)) != ssize_t(sizeof(t))) break;
      result.push_back(t);
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return result;
  }();
  return times;
}

void BM_Jpeg(benchmark::State& state, size_t index) {
  const JpegFile& file = JpegFiles()[index];
  if (ScalarTimes().size() <= index) {
    state.SkipWithError("the scalar reference could not be measured");
    return;
  }
  const auto [oursScalarRun, scalar] = ScalarTimes()[index];
  const auto [ours, simd] = TimeAgainstTurbo(file);
  for (auto _ : state) DecodeOurs(file);
  const double mpixels = double(file.width) * file.height / 1e6;
  state.counters["ours_MPix/s"] = mpixels / ours;
  state.counters["turbo_simd_MPix/s"] = mpixels / simd;
  state.counters["turbo_scalar_MPix/s"] = mpixels / scalar;
  state.counters["ratio_simd"] = ours / simd;
  state.counters["ratio_scalar"] = oursScalarRun / scalar;
}

struct PngFile {
  const char* name;
  int width, height;
  std::vector<uint8_t> bytes;
};

PngFile MakePng(const char* name, int width, int height, int colourType, bool interlaced) {
  nvx_test::PngImage image = nvx_test::SyntheticPng(width, height, colourType, 8, 3);
  image.interlaced = interlaced;
  return {name, width, height, nvx_test::WritePng(image)};
}

std::vector<PngFile>& PngFiles() {
  static std::vector<PngFile> files = {
      MakePng("1024x768_rgba", 1024, 768, PNG_COLOR_TYPE_RGBA, false),
      MakePng("1024x768_rgb", 1024, 768, PNG_COLOR_TYPE_RGB, false),
      MakePng("1024x768_palette", 1024, 768, PNG_COLOR_TYPE_PALETTE, false),
      MakePng("1024x768_grey", 1024, 768, PNG_COLOR_TYPE_GRAY, false),
      MakePng("1024x768_rgba_interlaced", 1024, 768, PNG_COLOR_TYPE_RGBA, true),
      MakePng("256x256_rgba", 256, 256, PNG_COLOR_TYPE_RGBA, false),
  };
  return files;
}

void DecodeOurs(const PngFile& file) {
  NvxPngInput input = {nullptr, file.bytes.data(), int32_t(file.bytes.size())};
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  if (NvxPngDecoder_decode(&input, &output) != 0) abort();
  benchmark::DoNotOptimize(output.pixels);
  NvxPngOutput_reset(&output);
  NvxPngDecoder_free(&input.state);
}

// libpng's simplified API into BGRA bytes, the memory form of our 0xAARRGGBB words.
void DecodeLibpng(const PngFile& file, std::vector<uint8_t>& out) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.bytes.data(), file.bytes.size())) abort();
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) abort();
  benchmark::DoNotOptimize(out.data());
}

void BM_Png(benchmark::State& state, size_t index) {
  const PngFile& file = PngFiles()[index];
  std::vector<uint8_t> out(size_t(file.width) * size_t(file.height) * 4);
  const auto [ours, libpng] = InterleavedBestSeconds(
      kRounds, kBatchSeconds, [&] { DecodeOurs(file); }, [&] { DecodeLibpng(file, out); });
  for (auto _ : state) DecodeOurs(file);
  const double mpixels = double(file.width) * file.height / 1e6;
  state.counters["ours_MPix/s"] = mpixels / ours;
  state.counters["libpng_MPix/s"] = mpixels / libpng;
  state.counters["ratio"] = ours / libpng;
}

const int kRegistered = [] {
  ScalarTimes();  // before this process calls the library
  for (size_t i = 0; i < JpegFiles().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Jpeg/") + JpegFiles()[i].name).c_str(), BM_Jpeg, i)
        ->Unit(benchmark::kMillisecond);
  }
  for (size_t i = 0; i < PngFiles().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Png/") + PngFiles()[i].name).c_str(), BM_Png, i)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
