// The image information reader and the runtime's own image decoders beside the libraries
// that read the same pictures, and the regions of the tile renderer on their own.
//
// - HeaderSize: the natural size of a PNG, a JPEG (with a 4 KB metadata segment and its
//   tables before the frame, as cameras write them) and a lossy WebP file, beside libpng
//   (png_read_info), libjpeg-turbo (jpeg_read_header) and libwebp (WebPGetInfo).
// - Decode: a 512 x 512 picture as an 'X' file (ARGB 6-6-6-6) beside the same picture as
//   an RGBA PNG read by libpng, and as a 256-entry 'P' file beside the same indices as a
//   palette PNG read by libpng; both sides produce raw rows (no colour transforms).
// Counters: `ratio` is our time over the library's. Goals: sizes well under libpng's and
// libjpeg-turbo's (which set up a whole reader), WebP's within a few nanoseconds of the
// libwebp call it makes; decoding at most 1.5.
// - Region: unions of random rectangles, then one walk over the result (no reference).
#include <png.h>
#include <setjmp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "bench/bench_timing.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/context/nvx_region.h"
#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/image/nvx_image_format.h"
#include "runtime/graphics/image/nvx_image_info.h"
#include "runtime/graphics/pixels/nvx_image.h"

// After <cstdio>: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSide = 512;

// A picture: smooth gradients with a little noise and a few flat areas, the mix of page
// images; the same values feed every format.
uint32_t PictureArgb(int x, int y, std::mt19937& rng) {
  if ((x / 64 + y / 64) % 5 == 0) return 0xFFF0F0F0u;
  const uint32_t noise = rng() % 8;
  const uint32_t r = (uint32_t(x) * 255 / kSide + noise) & 0xFF;
  const uint32_t g = (uint32_t(y) * 255 / kSide + noise) & 0xFF;
  const uint32_t b = (uint32_t(x + y) * 127 / kSide) & 0xFF;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

Bytes RawDeflate(const Bytes& plain) {
  z_stream z = {};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  Bytes out(deflateBound(&z, uLong(plain.size())) + 16);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = uInt(plain.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Append(Bytes* to, const Bytes& more) { to->insert(to->end(), more.begin(), more.end()); }

// ---- libpng, through its memory callbacks ----

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

// A PNG of rows already in the colour type's layout (palette: 256 grey entries).
Bytes EncodePng(const Bytes& rows, int colourType, int rowBytes) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, kSide, kSide, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i / 2)};
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) png_write_row(png, rows.data() + size_t(y) * size_t(rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct PngSource {
  const Bytes* file;
  size_t at;
};
void PngReadBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->at + n > source->file->size()) png_error(png, "short file");
  std::memcpy(data, source->file->data() + source->at, n);
  source->at += n;
}

// libpng's reading of the file's header (its size) and, when out is given, of its raw
// rows (kSide rows of rowBytes).
bool PngRead(const Bytes& file, uint32_t* width, uint32_t* height, Bytes* out, int rowBytes) {
  PngSource source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngReadBytes);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (out) {
    for (int y = 0; y < kSide; ++y) png_read_row(png, out->data() + size_t(y) * size_t(rowBytes), nullptr);
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- libjpeg-turbo ----

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};
void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

Bytes EncodeJpeg() {
  jpeg_compress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  if (setjmp(error.jump)) std::abort();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes metadata(4096, 0x45);
  jpeg_write_marker(&cinfo, JPEG_APP0 + 1, metadata.data(), unsigned(metadata.size()));
  std::mt19937 rng(7);
  Bytes row(size_t(kSide) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < kSide; ++x) {
      const uint32_t argb = PictureArgb(x, int(cinfo.next_scanline), rng);
      row[size_t(x) * 3] = uint8_t(argb >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(argb >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(argb);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

bool JpegSize(const Bytes& file, uint32_t* width, uint32_t* height) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
  jpeg_read_header(&cinfo, TRUE);
  *width = cinfo.image_width;
  *height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---- the files ----

struct Files {
  Bytes png, jpeg, webp;
  Bytes x, rgbaPng;     // the picture as 'X' and as an RGBA PNG
  Bytes p, palettePng;  // its indices as 'P' and as a palette PNG
};

const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    std::mt19937 rng(1);
    Bytes rgba(size_t(kSide) * kSide * 4), argb6666(size_t(kSide) * kSide * 3), indices(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint32_t argb = PictureArgb(x, y, rng);
        const size_t i = size_t(y) * kSide + size_t(x);
        rgba[i * 4] = uint8_t(argb >> 16);
        rgba[i * 4 + 1] = uint8_t(argb >> 8);
        rgba[i * 4 + 2] = uint8_t(argb);
        rgba[i * 4 + 3] = uint8_t(argb >> 24);
        // ARGB 6-6-6-6 in three bytes, most significant channel first.
        const uint32_t v =
            (argb >> 26) << 18 | ((argb >> 18) & 0x3F) << 12 | ((argb >> 10) & 0x3F) << 6 | ((argb >> 2) & 0x3F);
        argb6666[i * 3] = uint8_t(v >> 16);
        argb6666[i * 3 + 1] = uint8_t(v >> 8);
        argb6666[i * 3 + 2] = uint8_t(v);
        indices[i] = uint8_t((((argb >> 16) & 0xFF) ^ (argb & 0x0F)) % 255);  // inside the palette
      }
    f.rgbaPng = EncodePng(rgba, PNG_COLOR_TYPE_RGBA, kSide * 4);
    f.palettePng = EncodePng(indices, PNG_COLOR_TYPE_PALETTE, kSide);
    f.png = f.rgbaPng;
    f.jpeg = EncodeJpeg();
    uint8_t* webp = nullptr;
    const size_t webpBytes = WebPEncodeRGBA(rgba.data(), kSide, kSide, kSide * 4, 75, &webp);
    f.webp.assign(webp, webp + webpBytes);
    WebPFree(webp);

    f.x = {NVX_IMAGE_TAG_X, uint8_t(kSide >> 3), uint8_t((kSide & 7) << 5 | kSide >> 6), uint8_t((kSide & 0x3F) << 2)};
    Append(&f.x, RawDeflate(argb6666));
    f.p = {NVX_IMAGE_TAG_P,
           uint8_t(kSide >> 8),
           uint8_t(kSide),
           uint8_t(kSide >> 8),
           uint8_t(kSide),
           NVX_PALETTE_ENTRY_ARGB8888,
           255};
    Bytes palette(255 * 4);
    for (int i = 0; i < 255; ++i) {
      palette[size_t(i) * 4] = 0xFF;
      palette[size_t(i) * 4 + 1] = uint8_t(i);
      palette[size_t(i) * 4 + 2] = uint8_t(255 - i);
      palette[size_t(i) * 4 + 3] = uint8_t(i / 2);
    }
    Append(&palette, indices);
    Append(&f.p, RawDeflate(palette));
    return f;
  }();
  return files;
}

// ---- sizes ----

enum Kind { kPng, kJpeg, kWebp };

bool LibrarySize(Kind kind, const Bytes& file, uint32_t* width, uint32_t* height) {
  switch (kind) {
    case kPng: return PngRead(file, width, height, nullptr, 0);
    case kJpeg: return JpegSize(file, width, height);
    case kWebp: {
      int w = 0, h = 0;
      if (!WebPGetInfo(file.data(), file.size(), &w, &h)) return false;
      *width = uint32_t(w);
      *height = uint32_t(h);
      return true;
    }
  }
  return false;
}

void BM_HeaderSize(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  const Files& files = TheFiles();
  const Bytes& file = kind == kPng ? files.png : kind == kJpeg ? files.jpeg : files.webp;
  int32_t w = 0, h = 0;
  uint32_t lw = 0, lh = 0;
  if (!NvxImage_readHeaderSize(file.data(), int32_t(file.size()), &w, &h) || !LibrarySize(kind, file, &lw, &lh) ||
      uint32_t(w) != lw || uint32_t(h) != lh) {
    state.SkipWithError("the sizes disagree");
    return;
  }
  // In batches: a size is read faster than the thread's CPU clock is read.
  constexpr int kBatch = 1000;
  const double library = CpuSecondsPerRun(3, 0.2,
                                          [&] {
                                            for (int i = 0; i < kBatch; ++i)
                                              benchmark::DoNotOptimize(LibrarySize(kind, file, &lw, &lh));
                                          }) /
                         kBatch;
  const double ours =
      CpuSecondsPerRun(3, 0.2,
                       [&] {
                         for (int i = 0; i < kBatch; ++i)
                           benchmark::DoNotOptimize(NvxImage_readHeaderSize(file.data(), int32_t(file.size()), &w, &h));
                       }) /
      kBatch;
  for (auto _ : state) benchmark::DoNotOptimize(NvxImage_readHeaderSize(file.data(), int32_t(file.size()), &w, &h));
  state.SetLabel(kind == kPng ? "png" : kind == kJpeg ? "jpeg" : "webp");
  state.counters["library_ns"] = library * 1e9;
  state.counters["ratio"] = ours / library;
}
BENCHMARK(BM_HeaderSize)->Arg(kPng)->Arg(kJpeg)->Arg(kWebp);

// ---- decoding ----

NvxPlatformOps* Ops() {
  static NvxPlatformOps ops = nvx_test::InflatingPlatformOps();
  return &ops;
}

// A context that keeps what it decodes as it is: the decoder's own work, without the
// conversion a drawing target would ask for.
NvxGraphicsContext* KeepingContext() {
  static NvxGraphicsContext context = [] {
    NvxGraphicsContext c;
    NvxGraphicsContext_init(Ops(), &c, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA);
    c.prepareImage = [](NvxGraphicsContext*, NvxImage* image, int32_t) { return NvxImage_retain(image); };
    return c;
  }();
  return &context;
}

bool DecodeOurs(const Bytes& file) {
  NvxGraphicsContext* context = KeepingContext();
  int32_t status = 0;
  NvxImage* image = context->decodeImage(context, file.data(), int32_t(file.size()), 0, &status);
  const bool ok = image && status == 0 && image->width == kSide && image->height == kSide;
  NvxImage_release(image);
  return ok;
}

void BM_Decode(benchmark::State& state) {
  const bool palette = state.range(0) != 0;
  const Files& files = TheFiles();
  const Bytes& ours = palette ? files.p : files.x;
  const Bytes& png = palette ? files.palettePng : files.rgbaPng;
  const int rowBytes = palette ? kSide : kSide * 4;
  Bytes rows(size_t(rowBytes) * kSide);
  uint32_t width = 0, height = 0;
  if (!DecodeOurs(ours) || !PngRead(png, &width, &height, &rows, rowBytes)) {
    state.SkipWithError("a decode failed");
    return;
  }
  const double library =
      CpuSecondsPerRun(3, 0.3, [&] { benchmark::DoNotOptimize(PngRead(png, &width, &height, &rows, rowBytes)); });
  const double mine = CpuSecondsPerRun(3, 0.3, [&] { benchmark::DoNotOptimize(DecodeOurs(ours)); });
  for (auto _ : state) benchmark::DoNotOptimize(DecodeOurs(ours));
  state.SetLabel(palette ? "P beside a palette PNG" : "X beside an RGBA PNG");
  state.counters["ours_bytes"] = double(ours.size());
  state.counters["png_bytes"] = double(png.size());
  state.counters["ratio"] = mine / library;
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- regions ----

void CountRect(void* user, int32_t, int32_t, int32_t, int32_t) { ++*static_cast<int64_t*>(user); }

// n random rectangles of 8 to 72 pixels a side over a 1024 x 1024 page, added one by one,
// then a quarter of as many taken out, then the result walked.
void BM_Region(benchmark::State& state) {
  const int n = int(state.range(0));
  std::mt19937 rng(3);
  std::vector<int32_t> rects(size_t(n) * 4);
  for (int32_t& v : rects) v = int32_t(rng() % 1024);
  for (size_t i = 0; i < rects.size(); i += 4) {
    rects[i + 2] = 8 + rects[i + 2] % 64;
    rects[i + 3] = 8 + rects[i + 3] % 64;
  }
  int64_t spans = 0;
  for (auto _ : state) {
    NvxRegion* region = NvxRegion_create();
    for (size_t i = 0; i < rects.size(); i += 4)
      NvxRegion_addRect(region, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    for (size_t i = 0; i < rects.size(); i += 16)
      NvxRegion_subtractRect(region, rects[i + 1], rects[i], rects[i + 3], rects[i + 2]);
    spans = 0;
    NvxRegion_forEachRect(region, CountRect, &spans);
    NvxRegion_destroy(region);
  }
  state.counters["spans"] = double(spans);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_Region)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace
