#include "runtime/graphics/image/nvx_image_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <webp/decode.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/io/nvx_path.h"

namespace {

// The first bytes a size is looked for in, when reading from a file.
constexpr int32_t kFileHeadBytes = 1024;

bool IsRiff(const uint8_t* bytes, int32_t length) { return length >= 4 && std::memcmp(bytes, "RIFF", 4) == 0; }

// Frame headers of every JPEG coding process (baseline, extended, progressive, lossless,
// their differential and arithmetic-coded forms): C0-CF except C4 (Huffman tables), C8
// (reserved) and CC (arithmetic conditioning).
bool IsFrameHeader(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Walks the marker segments of a JPEG file up to its first frame header.
bool ReadJpegSize(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height) {
  if (length < 7 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  int64_t p = 2;
  // A marker needs its two bytes and the two of a segment length before the last byte.
  while (p < int64_t(length) - 4 && bytes[p] == 0xFF) {
    const uint8_t code = bytes[p + 1];
    if (code == 0) return false;
    if (code == 0xFF) {  // the first 0xFF was a fill byte
      p += 1;
      continue;
    }
    if (IsFrameHeader(code)) {
      // Marker, length, sample precision, then height and width.
      if (p + 9 > length) return false;
      *height = NvxImageFormat_u16(bytes + p + 5);
      *width = NvxImageFormat_u16(bytes + p + 7);
      return true;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a segment
      p += 2;
      continue;
    }
    p += NvxImageFormat_u16(bytes + p + 2) + 2;
  }
  return false;
}

}  // namespace

int32_t NvxImage_sniffFormat(const uint8_t* bytes, int32_t length) {
  if (!bytes || length <= 0) return NVX_IMAGE_FORMAT_UNKNOWN;
  switch (bytes[0]) {
    case NVX_IMAGE_TAG_C: return NVX_IMAGE_FORMAT_C;
    case NVX_IMAGE_TAG_P: return NVX_IMAGE_FORMAT_P;
    case NVX_IMAGE_TAG_X: return NVX_IMAGE_FORMAT_X;
    case NVX_PNG_FIRST_BYTE: return NVX_IMAGE_FORMAT_PNG;
    case NVX_JPEG_FIRST_BYTE: return NVX_IMAGE_FORMAT_JPEG;
    case NVX_IMAGE_TAG_R: return IsRiff(bytes, length) ? NVX_IMAGE_FORMAT_WEBP : NVX_IMAGE_FORMAT_R;
    default: return NVX_IMAGE_FORMAT_UNKNOWN;
  }
}

bool NvxImage_readHeaderSize(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height) {
  if (!bytes || length <= 0) return false;
  int32_t w = 0, h = 0;
  bool known = false;
  if (length > 3) {
    switch (bytes[0]) {
      case NVX_IMAGE_TAG_C:
        w = bytes[1];
        h = bytes[2];
        known = true;
        break;
      case NVX_IMAGE_TAG_R:
        if (IsRiff(bytes, length)) {
          // libwebp reads the canvas of extended files and the header of lossless ones,
          // which the simple lossy layout does not describe.
          int webpWidth = 0, webpHeight = 0;
          if (!WebPGetInfo(bytes, size_t(length), &webpWidth, &webpHeight)) return false;
          w = webpWidth;
          h = webpHeight;
        } else {
          if (length < 5) return false;
          w = NvxImageFormat_u16(bytes + 1);
          h = NvxImageFormat_u16(bytes + 3);
        }
        known = true;
        break;
      case NVX_IMAGE_TAG_X:
        NvxImageX_sizes(bytes, &w, &h);
        known = true;
        break;
      case NVX_PNG_FIRST_BYTE:
        // Signature (8), chunk length and type (8), then the header's width and height.
        if (length >= 24) {
          const uint32_t pw = NvxImageFormat_u32(bytes + 16), ph = NvxImageFormat_u32(bytes + 20);
          if (pw > INT32_MAX || ph > INT32_MAX) return false;
          w = int32_t(pw);
          h = int32_t(ph);
          known = true;
        }
        break;
      default: break;
    }
  }
  if (!known && !ReadJpegSize(bytes, length, &w, &h)) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

NvxImageInfo* NvxImageInfo_create(int32_t width, int32_t height) {
  auto* info = static_cast<NvxImageInfo*>(NvxMemory_alloc(sizeof(NvxImageInfo)));
  if (!info) return nullptr;
  info->width = width;
  info->height = height;
  info->path = nullptr;
  return info;
}

NvxImageInfo* NvxImageInfo_createFromData(const uint8_t* bytes, int32_t length) {
  int32_t width, height;
  if (!NvxImage_readHeaderSize(bytes, length, &width, &height)) return nullptr;
  return NvxImageInfo_create(width, height);
}

namespace {

// Reads up to n bytes from the start of a regular file; -1 when it cannot be opened, is
// not a regular file (FIFOs and devices are refused before anything could block) or a read
// fails.
int32_t ReadFileHead(const char* path, uint8_t* buffer, int32_t n) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int32_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, buffer + got, size_t(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      close(fd);
      return -1;
    }
    if (r == 0) break;
    got += int32_t(r);
  }
  close(fd);
  return got;
}

}  // namespace

NvxImageInfo* NvxImageInfo_createFromFile(const char* path) {
  char* mapped = NvxPath_map(path);
  if (!mapped) return nullptr;
  uint8_t head[kFileHeadBytes];
  const int32_t got = ReadFileHead(mapped, head, kFileHeadBytes);
  NvxPath_release(mapped);
  int32_t width, height;
  if (got < 0 || !NvxImage_readHeaderSize(head, got, &width, &height)) return nullptr;
  const size_t pathBytes = std::strlen(path) + 1;
  auto* copy = static_cast<char*>(NvxMemory_alloc(pathBytes));
  if (!copy) return nullptr;
  std::memcpy(copy, path, pathBytes);
  NvxImageInfo* info = NvxImageInfo_create(width, height);
  if (!info) {
    NvxMemory_free(copy);
    return nullptr;
  }
  info->path = copy;
  return info;
}

void NvxImageInfo_destroy(NvxImageInfo* info) {
  if (!info) return;
  NvxMemory_free(info->path);
  NvxMemory_free(info);
}
