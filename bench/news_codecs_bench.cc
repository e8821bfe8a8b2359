// The news byte sinks over 16 MiB of random bytes beside the coreutils base64 tool (encoding
// and decoding the same bytes from a file to /dev/null) and zlib's crc32; each benchmark
// reports `ratio`, its time over the reference's (goal: under 1.5). And a 4 KiB tile
// template rendered with callbacks answering its names (goal: under 20 µs a render).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/byte_sink.h"
#include "news/render/news_template.h"

namespace {

constexpr size_t kSize = 16 << 20;

struct Files {
  std::string folder, plain, text;
  std::string bytes, base64;
};

// The files' folder, for removal at exit (by then the static Files may be gone).
char gFolder[64];

// Made once: the random bytes and their Base64 text, in memory and in files.
const Files& TheFiles() {
  static Files files = [] {
    Files f;
    char pattern[] = "/tmp/news_codecs_bench.XXXXXX";
    f.folder = mkdtemp(pattern);
    std::mt19937_64 random(16);
    f.bytes.resize(kSize);
    for (size_t i = 0; i < kSize; i += 8) {
      uint64_t v = random();
      memcpy(&f.bytes[i], &v, 8);
    }
    ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
    ByteSink* encoder = ByteSink_newBase64Encoder(buffer);
    ByteSink_write(encoder, f.bytes.data(), f.bytes.size());
    ByteSink_free(encoder);
    size_t length = 0;
    char* text = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
    f.base64.assign(text, length);
    free(text);
    ByteSink_free(buffer);
    f.plain = f.folder + "/plain";
    f.text = f.folder + "/text";
    std::ofstream(f.plain, std::ios::binary) << f.bytes;
    std::ofstream(f.text, std::ios::binary) << f.base64;
    snprintf(gFolder, sizeof gFolder, "%s", f.folder.c_str());
    std::atexit([] { std::filesystem::remove_all(gFolder); });
    return f;
  }();
  return files;
}

double ToolSeconds(const std::string& command) {
  return SecondsPerRun(2.0, [&] {
    if (std::system((command + " > /dev/null").c_str()) != 0) std::abort();
  });
}

// The output goes to a buffer sink that is emptied before each run, as a document or data
// URL would be written.
void ThroughCodec(ByteSink* (*make)(ByteSink*), ByteSink* buffer, const std::string& input) {
  ByteSink_resetBuffer(buffer);
  ByteSink* codec = make(buffer);
  ByteSink_write(codec, input.data(), input.size());
  ByteSink_free(codec);
}

void RunCodec(benchmark::State& state, ByteSink* (*make)(ByteSink*), const std::string& input,
              const std::string& toolCommand) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  double tool = ToolSeconds(toolCommand);
  double ours = SecondsPerRun(2.0, [&] { ThroughCodec(make, buffer, input); });
  for (auto _ : state) ThroughCodec(make, buffer, input);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  state.counters["ratio"] = ours / tool;
  free(ByteSink_getBuffer(buffer, nullptr, nullptr));
  ByteSink_free(buffer);
}

void BM_Base64EncoderSink(benchmark::State& state) {
  const Files& f = TheFiles();
  RunCodec(state, ByteSink_newBase64Encoder, f.bytes, "base64 -w0 '" + f.plain + "'");
}
BENCHMARK(BM_Base64EncoderSink)->Unit(benchmark::kMillisecond);

void BM_Base64DecoderSink(benchmark::State& state) {
  const Files& f = TheFiles();
  RunCodec(state, ByteSink_newBase64Decoder, f.base64, "base64 -d '" + f.text + "'");
}
BENCHMARK(BM_Base64DecoderSink)->Unit(benchmark::kMillisecond);

void BM_Crc32Sink(benchmark::State& state) {
  const Files& f = TheFiles();
  ByteSink* null = ByteSink_newNull();
  ByteSink* crc = ByteSink_newCrc32(null);
  auto ours = [&] {
    ByteSink_resetCrc32(crc);
    ByteSink_write(crc, f.bytes.data(), f.bytes.size());
    benchmark::DoNotOptimize(ByteSink_getCrc32(crc));
  };
  auto zlib = [&] {
    benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(f.bytes.data()), f.bytes.size()));
  };
  auto [oursSeconds, zlibSeconds] = InterleavedBestCpuSeconds(5, 0.3, ours, zlib);
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  state.counters["ratio"] = oursSeconds / zlibSeconds;
  ByteSink_free(crc);
  ByteSink_free(null);
}
BENCHMARK(BM_Crc32Sink)->Unit(benchmark::kMillisecond);

// ---- A tile template

char gArticle;

void Lookup(NewsTemplateValue* out, void*, void* object, const char* name) {
  if (!object && strcmp(name, "article") == 0) {
    out->type = NewsTemplateValue_object;
    out->object = &gArticle;
    out->lookup = Lookup;
    return;
  }
  if (strcmp(name, "title") == 0 || strcmp(name, "source") == 0) {
    out->type = NewsTemplateValue_string;
    out->string = "Markets rally as \"tech\" shares climb <again> & again";
  } else if (strcmp(name, "width") == 0) {
    out->type = NewsTemplateValue_integer;
    out->integer = 320;
  } else if (strcmp(name, "hasImage") == 0) {
    out->type = NewsTemplateValue_boolean;
    out->boolean = true;
  }
}

void Call(NewsTemplateValue* out, void*, const char*, unsigned count, NewsTemplateValue* args) {
  out->type = NewsTemplateValue_integer;
  out->integer = count ? args[0].type : 0;
}

// About 4 KiB of text and tags, as the service's tile templates are.
std::string TileTemplate() {
  std::string t;
  while (t.size() < 4096) {
    t += "<div class=\"tile\" style=\"width:{{: article.width}}px\">\n";
    t += "{{if article.hasImage}}<img src=\"{{> imageURL(article, article.width)}}\">{{else}}<span/>{{/if}}\n";
    t += "<h1>{{: article.title}}</h1><p class=\"source\">{{: article.source}}</p>\n";
    t += "<script>show('{{\\ article.title}}');</script>\n";
  }
  return t;
}

void BM_TileTemplateRender(benchmark::State& state) {
  std::string text = TileTemplate();
  NewsTemplate* t = NewsTemplate_parse(text.c_str(), nullptr, nullptr);
  if (!t) {
    state.SkipWithError("the tile template does not parse");
    return;
  }
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  for (auto _ : state) {
    ByteSink_resetBuffer(buffer);
    NewsTemplate_render(t, buffer, Lookup, Call, nullptr);
  }
  size_t length = 0;
  free(ByteSink_getBuffer(buffer, &length, nullptr));
  ByteSink_free(buffer);
  NewsTemplate_free(t);
  state.counters["template_bytes"] = double(text.size());
  state.counters["output_bytes"] = double(length);
}
BENCHMARK(BM_TileTemplateRender)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
