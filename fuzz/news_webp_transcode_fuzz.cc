// Bodies of news cache downloads through the WebP re-encoding. Whatever the bytes, the
// result is the body unchanged (not WebP, too large, incomplete or refused) or a PNG or
// JPEG; nothing reads or writes outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "news/fetch/news_webp_transcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string body = input;
  news_fetch::NewsWebPTranscode result = news_fetch::transcodeNewsWebP(body);
  switch (result) {
    case news_fetch::NewsWebPTranscode::kPNG:
      if (body.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) std::abort();
      break;
    case news_fetch::NewsWebPTranscode::kJPEG:
      if (body.compare(0, 2, "\xff\xd8", 2) != 0) std::abort();
      break;
    default:
      if (body != input) std::abort();
      break;
  }
  return 0;
}
