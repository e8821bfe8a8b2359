// vesk-fetch: loads one page through the page server as the browser's server-rendered
// mode does, and writes the painted page as a PNG file (the usage below).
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
#include <algorithm>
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
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "tools/cli/cli.h"
#include "tools/vesk-fetch/program/program_page.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/vark_thumbnail_renderer.h"
#include "vesk/page/vark_page.h"
#include "vesk/view/pellix_drawing_context.h"
#include "vesk/view/vark_page_view.h"

namespace {

const cli::Program kProgram(
    "vesk-fetch",
    "usage: vesk-fetch --home DIR [--bundle DIR] --out FILE [--width N] [--program] URL\n"
    "Loads URL through the page server named in the home's settings and writes the painted\n"
    "page to FILE as PNG; the load's states and the program's log go to standard output.\n"
    "  --home DIR     the home the runtime runs in; its Documents/pellix.ini names the page\n"
    "                 server ([VeskServer] Socket, Http, Cluster=0 for that server,\n"
    "                 DefaultServerType, UseEncryption; [Encryption] MasterKey)\n"
    "  --bundle DIR   the folder with \"ui.dat\" and \"elements.png\" (default: $ZARVO_BUNDLE,\n"
    "                 else the folder \"bundle\" beside the program or above it, the build's)\n"
    "  --out FILE     the picture to write\n"
    "  --width N      the layout width in pixels, 16 to 4096 (default 320)\n"
    "  --program      the bundle's program loads the page, as the browser's view has it do\n"
    "Exit status: 0 when the page loaded and its picture was written; 1 when the runtime did\n"
    "not start, the load failed or timed out, the picture could not be made or written, or\n"
    "the settings could not be saved at the end (the reason on standard error); 2 for bad\n"
    "options.\n");

constexpr double kLoadLimitSeconds = 60;
// The lines the program logs under its own category.
constexpr char kProgramLogPrefix[] = "ui: ";
constexpr uint16_t kDefaultWidth = 320;
constexpr uint16_t kViewHeight = 480;
// The tallest picture written; a longer page is cut.
constexpr int32_t kMaxHeight = 8000;

// The engine's load states by number (3 is not used).
const char* const kStateNames[] = {"none",          "started",  "header",  "unused",       "document",
                                   "changed again", "complete", "stopped", "stopped early"};

struct Options {
  std::string out;
  std::string url;
  uint16_t width = kDefaultWidth;
  bool program = false;
};

// Reads the options into *options and *launch (the home and bundle options, for the
// launch); "" or what was wrong.
std::string ParseOptions(int argc, char** argv, Options* options, std::vector<std::string>* launch) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], value;
    bool missing = false;
    if (cli::Program::optionValue(argc, argv, &i, "--out", &value, &missing)) {
      if (missing) return "--out needs a file";
      options->out = value;
    } else if (cli::Program::optionValue(argc, argv, &i, "--width", &value, &missing)) {
      int64_t width = 0;
      if (!cli::ParseInteger(value, 16, 4096, &width))
        return "--width: expected a number of pixels from 16 to 4096, got '" + value + "'";
      options->width = uint16_t(width);
    } else if (a == "--program") {
      options->program = true;
    } else if (cli::Program::optionValue(argc, argv, &i, "--home", &value, &missing) ||
               cli::Program::optionValue(argc, argv, &i, "--bundle", &value, &missing)) {
      if (missing) return a.substr(0, a.find('=')) + " needs a folder";
      launch->push_back(a.substr(0, a.find('=')));
      launch->push_back(value);
    } else if (cli::IsOption(a)) {
      return "unknown option " + a;
    } else if (!options->url.empty()) {
      return "one URL only: " + a;
    } else {
      options->url = a;
    }
  }
  // Without a home of its own the tool would run in the user's default home, whose
  // settings name no page server of the caller's.
  if (std::find(launch->begin(), launch->end(), "--home") == launch->end()) return "no home: give --home DIR";
  if (options->url.empty()) return "no URL to load";
  if (options->out.empty()) return "no picture to write: give --out FILE";
  return "";
}

// Where a failed load went, for messages: "from the page server socket://host:port"
// with the address of each server connection the shared connection holds (the one of the
// transport it uses), or "before any page server was dialled". The settings alone do not
// say it: the cluster, the routing rules and the transport's fallback choose the address.
std::string DialledServers() {
  auto* connection = static_cast<QuorConnection*>(NvxGlobals_get()->session);
  std::vector<std::string> servers;
  for (uint16_t i = 0; i < QuorConnection_serverCount(connection); ++i) {
    const QuorServerConnection* server = QuorConnection_serverAt(connection, i);
    const char* url = server->transportType == QUOR_TRANSPORT_HTTP ? server->address.httpUrl : server->address.socketUrl;
    if (url && std::find(servers.begin(), servers.end(), url) == servers.end()) servers.push_back(url);
  }
  if (servers.empty()) return "before any page server was dialled";
  std::string text = servers.size() == 1 ? "from the page server " : "from the page servers ";
  for (size_t i = 0; i < servers.size(); ++i) text += (i ? ", " : "") + servers[i];
  return text;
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
    std::string error = value ? " error " + std::to_string(value) + " (" + NvxStatus_describe(value) + ")" : "";
    printf("state %d (%s)%s\n", event, kStateNames[event], error.c_str());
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
    kProgram.fail(path + ": not written: the page has no size to paint");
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
    kProgram.fail(path + ": not written: the page could not be painted");
  } else if (!WriteFile(path, png, size_t(length))) {
    kProgram.fail(path + ": cannot be written (" + std::strerror(errno) + ")");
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
    kProgram.fail(options.url + ": cannot be loaded: " + NvxStatus_describe(status) + " (status " +
                  std::to_string(status) + ")");
  } else {
    sdk::RunLoop& loop = sdk::RunLoop::main();
    double limit = sdk::Clock::now() + kLoadLimitSeconds;
    while (load.state < NVX_LOAD_COMPLETE && sdk::Clock::now() < limit) loop.runUntil(sdk::Clock::now() + 0.05);
    loaded = load.state == NVX_LOAD_COMPLETE;
    if (!loaded) {
      std::string why =
          load.state >= NVX_LOAD_STOPPED
              ? std::string(NvxStatus_describe(load.error)) + " (error " + std::to_string(load.error) + ")"
              : "no answer within " + std::to_string(int(kLoadLimitSeconds)) + " s";
      kProgram.fail(options.url + ": not loaded " + DialledServers() + ": " + why);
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
  if (!page.open(options.url, options.width, kViewHeight)) return false;
  std::string why;
  if (!page.waitUntilLoaded(kLoadLimitSeconds, &why)) {
    kProgram.fail(options.url + ": not loaded " + DialledServers() + ": " + why);
    return false;
  }
  NvxDocumentLite* document = page.document();
  if (!document) {
    kProgram.fail(options.url + ": the program's browser holds no page");
    return false;
  }
  printf("title: %s\n", page.title().c_str());
  return WritePicture(document, options.out);
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  Options options;
  std::vector<std::string> launch;
  std::string error = ParseOptions(argc, argv, &options, &launch);
  if (!error.empty()) return kProgram.usageError(error);
  if (!PellixRuntime::setupFolders(&launch, &error)) return kProgram.fail(error);
  // The program's lines come whole from the runtime's observer (the log itself keeps
  // their page text to debug builds); every other line goes to standard error.
  PellixRuntime::setProgramLogObserver([](const std::string& line) {
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
  });
  sdk::Log::setSink([](const std::string& line) {
    if (line.rfind(kProgramLogPrefix, 0) != 0) fprintf(stderr, "%s\n", line.c_str());
  });

  // The native interface, the page client and its document engines plug into the runtime
  // before it starts.
  int status = AppLaunch::installTables();
  if (status == NVX_OK) status = PellixRuntime::setup();
  if (status != NVX_OK) {
    PellixRuntime::shutdown();
    return kProgram.fail("the runtime did not start: " + std::string(NvxStatus_describe(status)) + " (status " +
                         std::to_string(status) + "); see the log above");
  }

  // The drawing-context host loads the element atlas (and makes the tiles container) as
  // the browser's view does; without it the form controls would not be drawn.
  std::unique_ptr<PellixDrawingContext> drawing = PellixDrawingContext::initWithRuntime(PellixRuntime::get().get());
  if (!drawing) {
    PellixRuntime::shutdown();
    return kProgram.fail("the tiles container or the bundle's element atlas could not be made; see the log above");
  }

  bool written = options.program ? LoadThroughProgram(options) : LoadDirectly(options);
  drawing.reset();
  bool kept = PellixRuntime::shutdown(&error);
  sdk::RunLoop::main().runUntilIdle();
  if (!kept) return kProgram.fail(error);
  return written ? cli::kExitSuccess : cli::kExitFailure;
}
