// Tile programs, as the news service's templates make them: parsing never reads past the
// text and reports at most one error, of at most 1023 bytes, exactly when it fails; a parsed
// program measures and draws on a recording surface without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "news/render/news_layout_program.h"
#include "news/render/testing/recording_surface.h"

namespace {

void CountError(const char* message, void* data) {
  if (strlen(message) > 1023) std::abort();
  ++*static_cast<int*>(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int errors = 0;
  NewsLayoutProgram* program = NewsLayoutProgram_parse(reinterpret_cast<const char*>(data), size, CountError, &errors);
  if ((program == nullptr) != (errors == 1)) std::abort();
  if (!program) return 0;
  RecordingSurface surface(144);
  Surface* held = &surface;
  NewsLayoutProgram_measure(program, 320, 2000, &held);
  NewsLayoutProgram_draw(program, 320, 240, 2000, &held);
  NewsLayoutProgram_free(program);
  return 0;
}
