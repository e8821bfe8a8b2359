// Test helpers of the codec tests: synthetic pictures, running the reference tools of
// libjpeg-turbo-progs over bytes, and comparing pixel words.
#pragma once

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jpeglib.h>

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
