// Test helpers of the codec tests: synthetic pictures, running the reference tools of
// libjpeg-turbo-progs over bytes, and comparing pixel words.
#pragma once

#include <png.h>
#include <setjmp.h>
// clang-format off
#include <stdio.h>  // before jpeglib.h, which uses FILE without including it
#include <jpeglib.h>
// clang-format on
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nvx_test {

// A picture with smooth gradients, hard edges and fine detail in every channel, the mix
// that shows both IDCT rounding and chroma placement.
inline std::vector<uint8_t> SyntheticRgb(int width, int height, uint32_t seed) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  uint32_t noise = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      int n = int((noise >> 16) & 15) - 8;
      double fx = x + seed % 7, fy = y + seed % 5;
      int r = int(128 + 100 * std::sin(fx / 7.0 + fy / 11.0)) + n;
      int g = int(255.0 * (fx + fy) / (width + height + 12)) - n;
      int b = ((x / 6 + y / 5) & 1) ? 220 - (y * 3 % 60) : 30 + (x * 5 % 70);
      uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      p[0] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
      p[1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
      p[2] = uint8_t(b);
    }
  }
  return rgb;
}

inline std::vector<uint8_t> Ppm(int width, int height, const std::vector<uint8_t>& rgb) {
  std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

// Runs `command` with the bytes in a temporary file as its last argument and answers its
// standard output; empty when it fails.
inline std::vector<uint8_t> RunTool(const std::string& command, const std::vector<uint8_t>& input) {
  char path[] = "/tmp/nvx_codec_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  bool written = write(fd, input.data(), input.size()) == ssize_t(input.size());
  close(fd);
  std::vector<uint8_t> out;
  if (written) {
    FILE* pipe = popen((command + " " + path + " 2>/dev/null").c_str(), "r");
    if (pipe) {
      uint8_t buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
      if (pclose(pipe) != 0) out.clear();
    }
  }
  unlink(path);
  return out;
}

// The settings of a corpus file, as cjpeg's options give them.
struct JpegOptions {
  int quality = 75;
  int horizontal = 2, vertical = 2;  // luma sampling factors (-sample HxV)
  int restartMcus = 0;               // -restart NB
  bool optimize = false;             // -optimize
  bool progressive = false;          // -progressive
  bool arithmetic = false;           // -arithmetic
  bool grey = false;                 // -grayscale
  // Sequential scans, each the indexes of the components it holds (cjpeg takes them from
  // a -scans file); empty: one scan of all the components.
  std::vector<std::vector<int>> scans;
};

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

inline void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
inline void JpegQuiet(j_common_ptr) {}
// An error manager that jumps back instead of ending the process and prints nothing.
inline jpeg_error_mgr* JpegErrors(JpegError* error) {
  jpeg_error_mgr* manager = jpeg_std_error(&error->manager);
  manager->error_exit = JpegErrorExit;
  manager->output_message = JpegQuiet;
  return manager;
}

// Encodes with libjpeg-turbo as cjpeg does with the same options (the tests check that
// the bytes are cjpeg's); empty when the library refuses.
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, const JpegOptions& o) {
  jpeg_compress_struct info;
  JpegError error;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  info.err = JpegErrors(&error);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(out);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, o.quality, FALSE);
  if (o.grey) {
    jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  } else {
    info.comp_info[0].h_samp_factor = o.horizontal;
    info.comp_info[0].v_samp_factor = o.vertical;
  }
  info.restart_interval = JDIMENSION(o.restartMcus);
  info.optimize_coding = o.optimize ? TRUE : FALSE;
  info.arith_code = o.arithmetic ? TRUE : FALSE;
  if (o.progressive) jpeg_simple_progression(&info);
  std::vector<jpeg_scan_info> scans;
  for (const std::vector<int>& components : o.scans) {
    jpeg_scan_info scan = {};
    scan.comps_in_scan = int(components.size());
    for (size_t i = 0; i < components.size() && i < MAX_COMPS_IN_SCAN; ++i) scan.component_index[i] = components[i];
    scan.Se = DCTSIZE2 - 1;
    scans.push_back(scan);
  }
  if (!scans.empty()) {
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * size_t(width) * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

// The same file through the cjpeg tool.
inline std::vector<uint8_t> Cjpeg(const std::vector<uint8_t>& rgb, int width, int height, const JpegOptions& o) {
  std::string command = "cjpeg -quality " + std::to_string(o.quality);
  command += o.grey ? " -grayscale" : " -sample " + std::to_string(o.horizontal) + "x" + std::to_string(o.vertical);
  if (o.restartMcus) command += " -restart " + std::to_string(o.restartMcus) + "B";
  if (o.optimize) command += " -optimize";
  if (o.progressive) command += " -progressive";
  if (o.arithmetic) command += " -arithmetic";
  return RunTool(command, Ppm(width, height, rgb));
}

// ---- PNG ----

struct PngImage {
  int width = 0, height = 0;
  int colourType = PNG_COLOR_TYPE_RGB, depth = 8;
  bool interlaced = false;
  int filters = PNG_ALL_FILTERS;           // libpng's filter mask for the writer
  std::vector<std::vector<uint8_t>> rows;  // packed samples, as the format stores them
  std::vector<uint8_t> palette;            // R, G, B per entry
  std::vector<uint8_t> transparency;       // the tRNS chunk's data; empty for none
};

// Samples of every kind: gradients, hard steps and noise, so that every filter has work.
inline PngImage SyntheticPng(int width, int height, int colourType, int depth, uint32_t seed) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colourType = colourType;
  image.depth = depth;
  const int channels = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
  const uint32_t max = colourType == 3 ? (1u << depth) - 1 : (depth == 16 ? 0xFFFF : (1u << depth) - 1);
  // Palettes of four or more entries are sometimes shorter than the depth allows.
  const int paletteEntries = colourType == 3 ? int(max) + 1 - (max >= 3 ? int(seed % 3) : 0) : 0;
  uint32_t noise = seed * 2654435761u + 7;
  for (int y = 0; y < height; ++y) {
    std::vector<uint32_t> samples;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        uint32_t v;
        switch ((x / 5 + y / 3 + c) % 4) {
          case 0: v = uint32_t(uint64_t(x + y + c * 7) * max / uint64_t(width + height + 21)); break;
          case 1: v = (x + c) % 2 ? max : 0; break;
          case 2: v = (noise >> 8) % (max + 1); break;
          default: v = uint32_t(uint64_t(y * 13 + c) * max / uint64_t(height * 13 + 4)); break;
        }
        if (colourType == 3) v %= uint32_t(paletteEntries);
        samples.push_back(v);
      }
    }
    std::vector<uint8_t> row((size_t(width) * channels * depth + 7) / 8);
    for (size_t i = 0; i < samples.size(); ++i) {
      if (depth == 16) {
        row[2 * i] = uint8_t(samples[i] >> 8);
        row[2 * i + 1] = uint8_t(samples[i]);
      } else if (depth == 8) {
        row[i] = uint8_t(samples[i]);
      } else {
        size_t bit = i * size_t(depth);
        row[bit / 8] |= uint8_t(samples[i] << (8 - depth - bit % 8));
      }
    }
    image.rows.push_back(row);
  }
  for (int i = 0; i < paletteEntries; ++i) {
    image.palette.push_back(uint8_t(i * 37 + seed));
    image.palette.push_back(uint8_t(255 - i * 11));
    image.palette.push_back(uint8_t(i * i));
  }
  return image;
}

struct PngError {
  jmp_buf jump;
};

inline void PngErrorExit(png_structp png, png_const_charp) {
  longjmp(static_cast<PngError*>(png_get_error_ptr(png))->jump, 1);
}
inline void PngQuiet(png_structp, png_const_charp) {}

inline void PngAppend(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
inline void PngFlush(png_structp) {}

// Writes the image with libpng; empty when libpng refuses it.
inline std::vector<uint8_t> WritePng(const PngImage& image) {
  std::vector<uint8_t> out;
  PngError error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngErrorExit, PngQuiet);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  for (const std::vector<uint8_t>& r : image.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  if (setjmp(error.jump)) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.depth, image.colourType,
               image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, image.filters);
  if (!image.palette.empty()) {
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(image.palette.data()), int(image.palette.size() / 3));
  }
  if (!image.transparency.empty()) {
    if (image.colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, image.transparency.data(), int(image.transparency.size()), nullptr);
    } else {
      png_color_16 key = {};
      auto value = [&](size_t i) { return png_uint_16(image.transparency[i] << 8 | image.transparency[i + 1]); };
      if (image.colourType == PNG_COLOR_TYPE_GRAY) {
        key.gray = value(0);
      } else {
        key.red = value(0), key.green = value(2), key.blue = value(4);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The file with its image data re-cut into IDAT chunks of `piece` bytes (checksums
// recomputed).
inline std::vector<uint8_t> RechunkImageData(const std::vector<uint8_t>& file, size_t piece) {
  std::vector<uint8_t> data, out(file.begin(), file.begin() + 8);
  size_t firstData = 0;
  for (size_t p = 8; p + 12 <= file.size();) {
    size_t length = BigEndian32(&file[p]);
    bool idat = memcmp(&file[p + 4], "IDAT", 4) == 0;
    if (idat) {
      if (!firstData) firstData = out.size();
      data.insert(data.end(), file.begin() + long(p + 8), file.begin() + long(p + 8 + length));
    } else {
      out.insert(out.end(), file.begin() + long(p), file.begin() + long(p + 12 + length));
    }
    p += 12 + length;
  }
  std::vector<uint8_t> chunks;
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'I', 'D', 'A', 'T'};
    chunks.insert(chunks.end(), head, head + 8);
    chunks.insert(chunks.end(), data.begin() + long(at), data.begin() + long(at + n));
    uLong crc = crc32(0, head + 4, 4);
    crc = crc32(crc, data.data() + at, uInt(n));
    uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    chunks.insert(chunks.end(), tail, tail + 4);
  }
  out.insert(out.begin() + long(firstData), chunks.begin(), chunks.end());
  return out;
}

struct PngReadSource {
  const std::vector<uint8_t>* file;
  size_t at;
};

inline void PngRead(png_structp png, png_bytep data, png_size_t n) {
  auto* source = static_cast<PngReadSource*>(png_get_io_ptr(png));
  if (source->at + n > source->file->size()) png_error(png, "read past the end");
  memcpy(data, source->file->data() + source->at, n);
  source->at += n;
}

// libpng's standard transforms to 8-bit BGRA: palettes and low depths expanded, tRNS as
// alpha, 16-bit samples cut to their high byte, grey widened to RGB, opaque alpha added.
// Empty when libpng refuses the file.
inline std::vector<uint32_t> ReferencePng(const std::vector<uint8_t>& file, int* width = nullptr,
                                          int* height = nullptr) {
  PngError error;
  PngReadSource source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngErrorExit, PngQuiet);
  png_infop info = png_create_info_struct(png);
  std::vector<uint32_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(error.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  pixels.resize(size_t(w) * h);
  for (png_uint_32 y = 0; y < h; ++y) rows.push_back(reinterpret_cast<png_bytep>(&pixels[size_t(y) * w]));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (width) *width = int(w);
  if (height) *height = int(h);
  return pixels;
}

struct PixelDifference {
  int maxChannel = 0;  // the largest difference of one channel
  double psnr = 0;     // over the colour channels, in dB (1000 when equal)
};

// Compares 0xAARRGGBB words channel by channel.
inline PixelDifference Compare(const uint32_t* a, const uint32_t* b, size_t count) {
  PixelDifference d;
  double squares = 0;
  for (size_t i = 0; i < count; ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      int diff = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
      if (diff > d.maxChannel) d.maxChannel = diff;
      if (shift < 24) squares += double(diff) * diff;
    }
  }
  double mse = count ? squares / (3.0 * double(count)) : 0;
  d.psnr = mse == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 / mse);
  return d;
}

}  // namespace nvx_test
