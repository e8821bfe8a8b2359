// vesk-fetch: loads one page through the page server as the browser's server-rendered
// mode does, and writes the painted page as a PNG file.
//
//   vesk-fetch --home DIR [--bundle DIR] --out FILE [--width N] [--program] URL
//
// It boots the runtime in the home folder DIR, whose settings ("pellix.ini" in its
// Documents folder) name the page server (VeskServer "Socket", "Http",
// "DefaultServerType"), the encryption ("UseEncryption") and the master key (Encryption
// "MasterKey"). The runtime runs the bundle's program "ui.dat"; the program's log lines
// (category "ui") go to standard output.
//
// Without --program it loads the URL through a document engine of its own and prints
// every load state and event of the engine, one line each. With --program it stands where
// the browser's page view stands: the program makes its browser, opens the URL, loads the
// page through its natives and logs each state; the tool prints what the program tells its
// listener (the navigation with the page's title, the end of the load) and waits for that
// end.
//
// Once the page has loaded it paints it at its layout width and writes it to FILE. The
// form controls are drawn from the bundle's element atlas, loaded as the runtime loads it
// (with its tiles container).
//
// Exit status: 0 when the page loaded and its picture was written; 1 when the runtime did
// not start, the load failed or timed out, or the picture could not be made or written
// (the reason on standard error); 2 for bad options.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/launch/app_launch.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "tools/vesk-fetch/program/program_page.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/vark_thumbnail_renderer.h"
#include "vesk/page/vark_page.h"
#include "vesk/view/pellix_drawing_context.h"
#include "vesk/view/vark_page_view.h"

namespace {

constexpr double kLoadLimitSeconds = 60;
// The lines the program logs under its own category.
constexpr char kProgramLogPrefix[] = "ui: ";
constexpr uint16_t kDefaultWidth = 320;
constexpr uint16_t kViewHeight = 480;
// The tallest picture written; a longer page is cut.
constexpr int32_t kMaxHeight = 8000;

const char* const kStateNames[] = {"none",          "started",  "header",  "3",     "document",
                                   "changed again", "complete", "stopped", "failed"};

struct Options {
  std::string out;
  std::string url;
  uint16_t width = kDefaultWidth;
  bool program = false;
};

bool ParseOptions(std::vector<std::string>* arguments, Options* options) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments->size(); ++i) {
    const std::string& a = (*arguments)[i];
    if (a == "--out" || a == "--width") {
      if (++i >= arguments->size() || (*arguments)[i].empty()) return false;
      if (a == "--out") {
        options->out = (*arguments)[i];
      } else {
        long width = std::strtol((*arguments)[i].c_str(), nullptr, 10);
        if (width < 16 || width > 4096) return false;
        options->width = uint16_t(width);
      }
    } else if (a == "--program") {
      options->program = true;
    } else if (a == "--home" || a == "--bundle") {
      rest.push_back(a);
      if (++i >= arguments->size()) return false;
      rest.push_back((*arguments)[i]);
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      if (!options->url.empty()) return false;
      options->url = a;
    }
  }
  *arguments = rest;
  return !options->out.empty() && !options->url.empty();
}

struct Load {
  int32_t state = 0;
  int32_t error = 0;
};

void OnEvent(void* userData, int32_t event, int32_t value, void*, NvxDocumentLite*) {
  auto* load = static_cast<Load*>(userData);
  if (event <= NVX_LOAD_STOPPED_EARLY) {
    load->state = event;
    load->error = value;
    printf("state %d (%s)%s\n", event, kStateNames[event], value ? (" error " + std::to_string(value)).c_str() : "");
  } else {
    printf("event %d value %d\n", event, value);
  }
  fflush(stdout);
}

// The file is the caller's, anywhere: written with the C library, not the runtime's files
// (which keep to the application's folders).
bool WriteFile(const std::string& path, const uint8_t* bytes, size_t length) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes, 1, length, file) == length;
  return std::fclose(file) == 0 && ok;
}

// Paints the loaded page at its layout width into a PNG.
bool WritePicture(NvxDocumentLite* document, const std::string& path) {
  VarkPage* page = NvxDocumentLite_getPage(document);
  int32_t width = VarkPage_getDocumentWidth(page);
  int32_t height = VarkPage_getContentHeight(page, nullptr);
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "vesk-fetch: the page has no size to paint\n");
    return false;
  }
  if (height > kMaxHeight) height = kMaxHeight;
  NvxGraphicsContext* graphics = NvxBitmapContext_create(NvxGlobals_get()->platformOps, NVX_PIXEL_BGRX);
  VarkThumbnailRenderer* picture = nullptr;
  bool ok = graphics && VarkThumbnailRenderer_create(&picture, NvxDocumentLite_getPageView(document)) == NVX_OK;
  int32_t length = 0;
  const uint8_t* png = nullptr;
  if (ok) {
    VarkThumbnailRenderer_setGraphicsContext(picture, graphics);
    ok = VarkThumbnailRenderer_setSize(picture, uint16_t(width), uint16_t(height)) == NVX_OK &&
         VarkThumbnailRenderer_render(picture) == NVX_OK;
    png = ok ? VarkThumbnailRenderer_getData(picture, &length) : nullptr;
  }
  if (!png) {
    fprintf(stderr, "vesk-fetch: the page could not be painted\n");
  } else if (!WriteFile(path, png, size_t(length))) {
    fprintf(stderr, "vesk-fetch: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    png = nullptr;
  } else {
    printf("picture %d x %d, %d bytes: %s\n", width, height, length, path.c_str());
  }
  VarkThumbnailRenderer_destroy(picture);
  if (graphics) graphics->release(graphics);
  return png != nullptr;
}

// Loads the page through a document engine of the tool's own and paints it.
bool LoadDirectly(const Options& options) {
  NvxFontsCollection* fonts = nullptr;
  NvxDocumentLite* document = nullptr;
  Load load;
  int status = NvxFontsCollection_create(&fonts);
  if (status == NVX_OK) status = NvxDocumentLite_create(&document, OnEvent, &load, fonts, options.width, kViewHeight);
  if (status == NVX_OK) status = NvxDocumentLite_openURL(document, 0, options.url.c_str(), nullptr, nullptr);
  bool loaded = false;
  if (status != NVX_OK) {
    fprintf(stderr, "vesk-fetch: %s cannot be loaded (status %d)\n", options.url.c_str(), status);
  } else {
    sdk::RunLoop& loop = sdk::RunLoop::main();
    double limit = sdk::Clock::now() + kLoadLimitSeconds;
    while (load.state < NVX_LOAD_COMPLETE && sdk::Clock::now() < limit) loop.runUntil(sdk::Clock::now() + 0.05);
    loaded = load.state == NVX_LOAD_COMPLETE;
    if (!loaded) {
      fprintf(stderr, "vesk-fetch: %s did not load (%s)\n", options.url.c_str(),
              load.state >= NVX_LOAD_STOPPED ? ("error " + std::to_string(load.error)).c_str() : "timed out");
    }
  }
  bool written = loaded && WritePicture(document, options.out);
  NvxDocumentLite_destroy(document);
  NvxFontsCollection_release(fonts);
  return written;
}

// Has the program load the page and paints the page the program's browser holds.
bool LoadThroughProgram(const Options& options) {
  ProgramPage page;
  if (!page.open(options.url, options.width, kViewHeight) || !page.waitUntilLoaded(kLoadLimitSeconds)) return false;
  NvxDocumentLite* document = page.document();
  if (!document) {
    fprintf(stderr, "vesk-fetch: the program's browser holds no page\n");
    return false;
  }
  printf("title: %s\n", page.title().c_str());
  return WritePicture(document, options.out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Options options;
  if (!ParseOptions(&arguments, &options)) {
    fprintf(stderr, "usage: vesk-fetch --home DIR [--bundle DIR] --out FILE [--width N] [--program] URL\n");
    return 2;
  }
  std::string why;
  if (!sdk::AppHome::setupFromLaunch(&arguments, &why)) {
    fprintf(stderr, "vesk-fetch: the home cannot be used: %s\n", why.c_str());
    return 1;
  }
  sdk::Log::setSink([](const std::string& line) {
    bool program = line.rfind(kProgramLogPrefix, 0) == 0;
    fprintf(program ? stdout : stderr, "%s\n", line.c_str());
    if (program) fflush(stdout);
  });

  // The native interface, the page client and its document engines plug into the runtime
  // before it starts.
  int status = AppLaunch::installTables();
  if (status == NVX_OK) status = PellixRuntime::setup();
  if (status != NVX_OK) {
    fprintf(stderr, "vesk-fetch: the runtime did not start (status %d)\n", status);
    PellixRuntime::shutdown();
    return 1;
  }

  // The drawing-context host loads the element atlas (and makes the tiles container) as
  // the browser's view does; without it the form controls would not be drawn.
  std::unique_ptr<PellixDrawingContext> drawing = PellixDrawingContext::initWithRuntime(PellixRuntime::get().get());
  if (!drawing) {
    fprintf(stderr, "vesk-fetch: the tiles container or the bundle's element atlas could not be made\n");
    PellixRuntime::shutdown();
    return 1;
  }

  bool written = options.program ? LoadThroughProgram(options) : LoadDirectly(options);
  drawing.reset();
  PellixRuntime::shutdown();
  sdk::RunLoop::main().runUntilIdle();
  return written ? 0 : 1;
}
