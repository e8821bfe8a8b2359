// vesk-golden-compare: compares a painted page with its golden picture, allowing for the
// small differences of anti-aliased text drawn by another build of the font libraries.
// The pictures must have the same size. A pixel differs when any of its channels differs
// by more than N (0-255, default 40); the pictures match when no more than PERCENT of the
// pixels differ (default 0.005: 8 pixels of a 320 x 560 page). The page's fonts are the
// ones the dependencies install, so another build of FreeType, Cairo or pixman is
// expected only to shade glyph edges and scaled pictures a little differently (under N);
// a new font or hinting that moves glyphs needs a new golden. One letter changed in
// 14-pixel text already changes 15 pixels by far more than N, a control's state or a word
// many more.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/pixels.h"
#include "tools/cli/cli.h"

namespace {

const cli::Program kProgram("vesk-golden-compare",
                            "usage: vesk-golden-compare PICTURE GOLDEN [--channel N] [--share PERCENT]\n"
                            "Compares the picture PICTURE with the golden picture GOLDEN, of the same size: a pixel\n"
                            "differs when any of its channels differs by more than N (0-255, default 40); they match\n"
                            "when at most PERCENT of the pixels differ (default 0.005).\n"
                            "Exit status: 0 when they match; 1 when they do not (how much on standard output) or a\n"
                            "picture cannot be read; 2 for bad options.\n");

constexpr int kDefaultChannel = 40;
constexpr double kDefaultSharePercent = 0.005;

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::string paths[2];
  int given = 0;
  double channel = kDefaultChannel, share = kDefaultSharePercent;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i], value;
    bool missing = false;
    if (cli::Program::optionValue(argc, argv, &i, "--channel", &value, &missing)) {
      if (!cli::ParseNumber(value, 0, 255, &channel))
        return kProgram.usageError("--channel: expected a difference from 0 to 255, got '" + value + "'");
    } else if (cli::Program::optionValue(argc, argv, &i, "--share", &value, &missing)) {
      if (!cli::ParseNumber(value, 0, 100, &share))
        return kProgram.usageError("--share: expected a percentage from 0 to 100, got '" + value + "'");
    } else if (cli::IsOption(a)) {
      return kProgram.usageError("unknown option " + a);
    } else if (given < 2) {
      paths[given++] = a;
    } else {
      return kProgram.usageError("unexpected argument " + a);
    }
  }
  if (given != 2) return kProgram.usageError(given ? "missing GOLDEN" : "missing PICTURE");
  std::shared_ptr<sdk::Image> images[2];
  for (int i = 0; i < 2; i++) {
    images[i] = sdk::Image::imageWithContentsOfFile(paths[i]);
    if (!images[i]) {
      fprintf(stderr, "vesk-golden-compare: %s cannot be read as a picture\n", paths[i].c_str());
      return 1;
    }
  }
  sdk::CGImageRef a = images[0]->CGImage(), b = images[1]->CGImage();
  size_t width = sdk::CGImageGetWidth(a), height = sdk::CGImageGetHeight(a);
  if (width != sdk::CGImageGetWidth(b) || height != sdk::CGImageGetHeight(b)) {
    printf("%s is %zux%zu, the golden %zux%zu\n", paths[0].c_str(), width, height, sdk::CGImageGetWidth(b),
           sdk::CGImageGetHeight(b));
    return 1;
  }
  size_t differing = 0;
  int worst = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < int(height); y++) {
    for (int x = 0; x < int(width); x++) {
      int d = sdk_test::channelDifference(sdk_test::pixelAt(images[0].get(), x, y),
                                          sdk_test::pixelAt(images[1].get(), x, y));
      worst = std::max(worst, d);
      if (d <= int(channel)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  }
  double percent = width && height ? 100.0 * double(differing) / double(width * height) : 0;
  bool matches = percent <= share;
  printf("%zu of %zu pixels (%.4f%%) differ by more than %d (allowed %.4f%%); the largest difference is %d", differing,
         width * height, percent, int(channel), share, worst);
  if (differing) printf(", the first at (%d, %d)", firstX, firstY);
  printf("\n%s\n", matches ? "matches the golden" : "does not match the golden");
  return matches ? 0 : 1;
}
