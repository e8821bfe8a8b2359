// A gallery card's picture of a phone page (640 x 1136 pixels) written to its PNG file,
// beside python3's zlib.compress of the same filtered rows at the level our encoder uses
// (zlib's default, 6): the reference is the compression alone, ours adds the filtering,
// the checksums and the atomic write. Each timed write is of a new picture (the same
// pixels in a new view), as the card's first write of a snapshot is; `rewrite_ms` is the
// write of the unchanged picture again, which keeps the bytes of its first encoding.
//
// Restoring cards from their records (the card made and its record read, picture and
// all), 30 of them beside one: the main thread's CPU time a start spends on the cards of
// a session, which should not grow with pictures nobody looks at yet.
//
// Saving 30 cards whose pictures were taken since the last save (each picture encoded)
// beside saving the same 30 unchanged again, as the session does at each save: the
// second should cost the records alone.
//
// A card's bitmap of a page (320 x 568 points at 2x, filled white) handed to its picture,
// beside the same bitmap copied out as a picture and then ended; `capture_ms` is the
// whole capture of a white page view at the screen's scale.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/testing/scene.h"
#include "tabs/gallery/gallery_tab.h"
#include "tabs/gallery/tab_snapshot_with_smoothed_edges.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

constexpr double kWidth = 640, kHeight = 1136;

void Fill(sdk::CGContextRef context, sdk::CGRect rect, double r, double g, double b) {
  sdk::CGColorRef color = sdk::Color::colorWithRedGreenBlueAlpha(r, g, b, 1)->createCGColor();
  sdk::CGContextSetFillColorWithColor(context, color);
  sdk::CGContextFillRect(context, rect);
  sdk::CGColorRelease(color);
}

// A page as a capture shows it: a header band, a picture of soft gradients, and lines of
// "text" (short dark runs of varying length) on white.
std::shared_ptr<sdk::Image> PagePicture() {
  sdk::GraphicsBeginImageContextWithOptions(sdk::CGSizeMake(kWidth, kHeight), true, 1);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  Fill(context, sdk::CGRectMake(0, 0, kWidth, kHeight), 1, 1, 1);
  Fill(context, sdk::CGRectMake(0, 0, kWidth, 96), 0.13, 0.35, 0.65);
  for (int y = 120; y < 420; y += 2)
    for (int x = 24; x < kWidth - 24; x += 8)
      Fill(context, sdk::CGRectMake(x, y, 8, 2), 0.5 + 0.4 * std::sin(x / 40.0), 0.5 + 0.3 * std::cos(y / 30.0), 0.6);
  unsigned seed = 7;
  for (int y = 450; y < kHeight - 20; y += 22) {
    for (int x = 24; x < kWidth - 60;) {
      seed = seed * 1103515245 + 12345;
      const int word = 12 + int((seed >> 16) % 60);
      Fill(context, sdk::CGRectMake(x, y, word, 12), 0.1, 0.1, 0.12);
      x += word + 8;
    }
  }
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

const char kPython[] = R"(
import struct, sys, time, zlib
with open(sys.argv[1], "rb") as f:
    png = f.read()
pos, idat = 8, b""
while pos < len(png):
    length, kind = struct.unpack(">I4s", png[pos:pos + 8])
    if kind == b"IDAT": idat += png[pos + 8:pos + 8 + length]
    pos += 12 + length
rows = zlib.decompress(idat)
best = None
for round in range(5):
    t0 = time.process_time()
    runs = 0
    while True:
        zlib.compress(rows, 6)
        runs += 1
        elapsed = time.process_time() - t0
        if elapsed >= 0.2: break
    if best is None or elapsed / runs < best: best = elapsed / runs
print(best)
)";

void GalleryCard_WriteSnapshot640x1136(benchmark::State& state) {
  sdk::AppHome::setupTemporary();
  const std::string path = sdk::AppHome::tmp() + "/snapshot_bench.png";
  auto picture = std::make_shared<sdk::ImageView>(PagePicture());
  auto snapshot = TabSnapshotWithSmoothedEdges::smoothEdgedThumbnail(picture, sdk::CGRectMake(0, 0, 320, 568), path);
  if (!snapshot->writeImageToFile()) {
    state.SkipWithError("the picture could not be written");
    return;
  }
  const double python = PythonScriptSeconds(kPython, sizeof kPython - 1, "'" + path + "'");
  if (python <= 0) {
    state.SkipWithError("python3 is not installed");
    return;
  }
  const auto writeNewPicture = [&] {
    snapshot->setChild(std::make_shared<sdk::ImageView>(picture->image()));
    if (!snapshot->writeImageToFile()) std::abort();
  };
  const double ours = CpuSecondsPerRun(5, 0.2, writeNewPicture);
  for (auto _ : state) writeNewPicture();
  state.counters["rewrite_ms"] = 1e3 * CpuSecondsPerRun(5, 0.2, [&] {
                                   if (!snapshot->writeImageToFile()) std::abort();
                                 });
  // The PNG encoding alone, without the file.
  state.counters["encode_ms"] = 1e3 * CpuSecondsPerRun(5, 0.2, [&] {
                                  benchmark::DoNotOptimize(sdk::ImagePNGRepresentation(picture->image().get()));
                                });
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["zlib_ms"] = python * 1e3;
  state.counters["ratio"] = ours / python;
}
BENCHMARK(GalleryCard_WriteSnapshot640x1136)->Unit(benchmark::kMillisecond)->Iterations(5);

// The record of a card showing a page picture, as a session file holds it.
std::string CardRecord(const sdk::CGRect& frame) {
  auto card = GalleryTab::create(frame, std::make_shared<tabs_testing::RecordingContentHost>(false, false));
  card->setSnapshot(std::make_shared<sdk::ImageView>(PagePicture()));
  sdk::KeyedArchiver coder;
  card->encodeWithCoder(coder);
  std::string record;
  if (!coder.finishEncoding(&record)) record.clear();
  return record;
}

// Cards made and read from `record`, `count` of them.
void RestoreCards(const std::string& record, const sdk::CGRect& frame, int count) {
  std::vector<std::shared_ptr<GalleryTab>> cards;
  for (int i = 0; i < count; ++i) {
    auto card = GalleryTab::create(frame, std::make_shared<tabs_testing::RecordingContentHost>(false, false));
    std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithData(record);
    if (!coder) std::abort();
    card->decodeWithCoder(*coder);
    cards.push_back(std::move(card));
  }
  benchmark::DoNotOptimize(cards.data());
}

void GalleryCards_Restore30BesideOne(benchmark::State& state) {
  sdk::AppHome::setupTemporary();
  sdk_test::TestScene scene;
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  const sdk::CGRect frame = hosts.rootView->rootBounds;
  const std::string record = CardRecord(frame);
  if (record.empty()) {
    state.SkipWithError("the card's record could not be written");
    return;
  }
  const auto [thirty, one] = InterleavedBestCpuSeconds(
      5, 0.1, [&] { RestoreCards(record, frame, 30); }, [&] { RestoreCards(record, frame, 1); });
  for (auto _ : state) RestoreCards(record, frame, 30);
  state.counters["record_kb"] = double(record.size()) / 1024;
  state.counters["thirty_ms"] = thirty * 1e3;
  state.counters["one_ms"] = one * 1e3;
  state.counters["added_ms"] = (thirty - one) * 1e3;  // what 29 more cards add
  state.counters["per_card_ms"] = thirty * 1e3 / 30;
}
BENCHMARK(GalleryCards_Restore30BesideOne)->Unit(benchmark::kMillisecond)->Iterations(3);

void SaveCards(const std::vector<std::shared_ptr<GalleryTab>>& cards) {
  for (const auto& card : cards) {
    sdk::KeyedArchiver coder;
    card->encodeWithCoder(coder);
    std::string record;
    if (!coder.finishEncoding(&record)) std::abort();
    benchmark::DoNotOptimize(record.data());
  }
}

void GalleryCards_Save30NewBesideUnchanged(benchmark::State& state) {
  sdk::AppHome::setupTemporary();
  sdk_test::TestScene scene;
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  const sdk::CGRect frame = hosts.rootView->rootBounds;
  const std::shared_ptr<sdk::Image> page = PagePicture();
  std::vector<std::shared_ptr<GalleryTab>> cards;
  for (int i = 0; i < 30; ++i) {
    cards.push_back(GalleryTab::create(frame, std::make_shared<tabs_testing::RecordingContentHost>(false, false)));
    cards.back()->setSnapshot(std::make_shared<sdk::ImageView>(page));
  }
  const auto saveNew = [&] {
    for (const auto& card : cards) card->setSnapshot(std::make_shared<sdk::ImageView>(page));
    SaveCards(cards);
  };
  const auto [fresh, unchanged] = InterleavedBestCpuSeconds(3, 0.2, saveNew, [&] { SaveCards(cards); });
  for (auto _ : state) SaveCards(cards);
  state.counters["new_ms"] = fresh * 1e3;
  state.counters["unchanged_ms"] = unchanged * 1e3;
  state.counters["ratio"] = unchanged / fresh;
}
BENCHMARK(GalleryCards_Save30NewBesideUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3);

void GalleryCard_Capture320x568At2x(benchmark::State& state) {
  sdk_test::TestScene scene;
  auto page = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 320, 568));
  page->setBackgroundColor(sdk::Color::whiteColor());
  scene.window()->addSubview(page);
  const sdk::CGRect rect = page->bounds();
  const auto capture = [&] {
    benchmark::DoNotOptimize(zarvo::captureImageWithRect(*page, rect, 1, sdk::Color::whiteColor(), false));
  };
  // The bitmap of the same size filled white and copied out, as a picture was made before.
  const auto copied = [&] {
    sdk::GraphicsBeginImageContextWithOptions(rect.size, true, 2);
    Fill(sdk::GraphicsGetCurrentContext(), rect, 1, 1, 1);
    benchmark::DoNotOptimize(sdk::GraphicsGetImageFromCurrentImageContext());
    sdk::GraphicsEndImageContext();
  };
  const auto handedOver = [&] {
    sdk::GraphicsBeginImageContextWithOptions(rect.size, true, 2);
    Fill(sdk::GraphicsGetCurrentContext(), rect, 1, 1, 1);
    benchmark::DoNotOptimize(sdk::GraphicsEndImageContextWithImage());
  };
  const auto [taken, copy] = InterleavedBestCpuSeconds(5, 0.1, handedOver, copied);
  for (auto _ : state) capture();
  state.counters["capture_ms"] = 1e3 * CpuSecondsPerRun(5, 0.1, capture);
  state.counters["handed_over_ms"] = taken * 1e3;
  state.counters["copied_ms"] = copy * 1e3;
  state.counters["ratio"] = taken / copy;
}
BENCHMARK(GalleryCard_Capture320x568At2x)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
