/*
 * Stands in for the platform under the news engine in tests: a table of callbacks for fetching,
 * measuring, drawing, cache files, timers and text, and a listener that turns engine events into
 * recorded lines. Both tables carry the host as userdata, so each callback that needs state finds
 * it there. Fetches and renders raise an in-flight count when they start and lower it when they
 * end, and settle() drives the run loop until that count is low enough. Work that can outlive the
 * host holds a weak reference to its alive flag and checks it before touching the host. Cache
 * entries are files in a temporary folder that the destructor deletes.
 */
#include "news/engine/testing/news_test_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "news/fetch/zv_connection.h"
#include "news/render/news_layout_program.h"
#include "net/loading/data_zarvo.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_request.h"
#include "sdk/foundation/url_response.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/network/url_connection.h"

namespace news_test {
namespace {

// The measuring surface's resolution: a phone screen's.
constexpr float kPixelsPerInch = 160;

// The cast is valid because the constructor stores this, as a NewsTestHost pointer, in both the
// platform's and the listener's userdata.
NewsTestHost* Host(void* userdata) { return static_cast<NewsTestHost*>(userdata); }

}  // namespace

// A fetch the news fetcher makes for the engine: the engine's callback and data, and what
// the host records when it ends.
struct NewsTestHost::Forward {
  // A plain pointer that may dangle once the host is destroyed; read it only after alive has been
  // checked.
  NewsTestHost* host;
  std::weak_ptr<bool> alive;
  // An own copy, since the end of the fetch is recorded after the slot call that supplied the text
  // has returned.
  std::string url;
  void* callback;  // the engine's callback, of the slot's type
  // Handed back to the engine's callback untouched.
  void* data;

  // Records the end; false when the host is gone and the engine must not hear of it.
  bool end(const char* error) {
    // This must come before any use of host: with the flag expired, the count and the record no
    // longer exist.
    if (alive.expired()) return false;
    // Balances the increment in forward(). It happens before the engine's callback runs, so a
    // fetch started from that callback is counted on its own.
    host->inFlight_--;
    host->record("done " + url + " " + (error ? error : "ok"));
    return true;
  }
};

// One long constructor on purpose: it fills the engine's platform table, 24 entries of
// captureless callbacks that each reach the host through the table's userdata, and reads
// best as the table it is, one entry after the other.
NewsTestHost::NewsTestHost() {
  // mkdtemp replaces the X characters in place, so the string has to be writable. If it fails,
  // both folder names stay empty and entryPath() then refuses every name.
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-news-host-XXXXXX").string();
  if (mkdtemp(pattern.data())) {
    folder_ = pattern;
    cacheFolder_ = folder_ + "/news";
    mkdir(cacheFolder_.c_str(), 0700);
  }
  fetchSettings_ = std::make_shared<zarvo::NewsFetchSettings>(zarvo::NewsFetchSettings::fromUserDefaults(
      zarvo::CookieStorage::initWithStorageLocation(folder_ + "/news-cookies"), "ZarvoNewsTestHost/1.0"));

  measure_ = std::make_unique<MeasureSurface>(kPixelsPerInch);
  // Images for tiles are looked up under the cache folder, where the cache slots put their
  // entries.
  measure_->setImageRoots({cacheFolder_});
  platform_.userdata = this;
  // The engine's callback is not passed to the connection directly. It is wrapped in a Forward, so
  // that the end of the fetch is counted and recorded first and can be held back if the host is
  // gone.
  platform_.getURL = [](void* self, const char* url, const char* accept, NewsFlowURLCallback callback, void* data) {
    NewsTestHost* host = Host(self);
    Forward* forward = host->forward(url, accept, reinterpret_cast<void*>(callback), data);
    NewsFlowURLCallback done = [](void* f, const char* body, size_t length, int retryable, const char* error) {
      // Takes back the Forward that was released as a raw pointer when the request was made, so it
      // is freed on both paths, also when the engine is not called.
      std::unique_ptr<Forward> forward(static_cast<Forward*>(f));
      if (forward->end(error))
        reinterpret_cast<NewsFlowURLCallback>(forward->callback)(forward->data, body, length, retryable, error);
    };
    // A null accept picks the request that takes no accept type; forward() records it as a dash.
    if (accept)
      zarvo::ZVConnection::requestURLWithAcceptType(host->fetchSettings_, sdk::URL::URLWithString(url), accept, done,
                                                    forward);
    else
      zarvo::ZVConnection::requestURL(host->fetchSettings_, sdk::URL::URLWithString(url), done, forward);
  };
  // Works like getURL, with three more strings passed through to the engine unchanged.
  platform_.getList = [](void* self, const char* url, const char* accept, NewsFlowListCallback callback, void* data) {
    NewsTestHost* host = Host(self);
    Forward* forward = host->forward(url, accept, reinterpret_cast<void*>(callback), data);
    NewsFlowListCallback done = [](void* f, const char* body, size_t length, int retryable, const char* error,
                                   const char* categories, const char* resources, const char* countries) {
      std::unique_ptr<Forward> forward(static_cast<Forward*>(f));
      if (forward->end(error))
        reinterpret_cast<NewsFlowListCallback>(forward->callback)(forward->data, body, length, retryable, error,
                                                                  categories, resources, countries);
    };
    if (accept)
      zarvo::ZVConnection::requestListWithAcceptType(host->fetchSettings_, sdk::URL::URLWithString(url), accept, done,
                                                     forward);
    else
      zarvo::ZVConnection::requestList(host->fetchSettings_, sdk::URL::URLWithString(url), done, forward);
  };
  platform_.getAD = [](void* self, const char* url, NewsFlowAdCallback callback, void* data) {
    NewsTestHost* host = Host(self);
    // The accept type here is just for the record; requestAD is given none.
    Forward* forward = host->forward(url, "text/xml", reinterpret_cast<void*>(callback), data);
    NewsFlowAdCallback done = [](void* f, const char* imageURL, const char* text, uint32_t width, uint32_t height,
                                 const char* clickURL, const char* const* tracking, int retryable, const char* adError,
                                 const char* networkError) {
      std::unique_ptr<Forward> forward(static_cast<Forward*>(f));
      // The ad's own error wins over the network error in the recorded line, while the engine
      // receives both.
      if (forward->end(adError ? adError : networkError))
        reinterpret_cast<NewsFlowAdCallback>(forward->callback)(forward->data, imageURL, text, width, height, clickURL,
                                                                tracking, retryable, adError, networkError);
    };
    zarvo::ZVConnection::requestAD(host->fetchSettings_, sdk::URL::URLWithString(url), done, forward);
  };
  // Runs the program on the shared measuring surface and returns the height at once, with nothing
  // queued. A maxHeight of 0 sets no limit, while a tile taller than a maxHeight of 100 measures
  // 100.
  platform_.prerender = [](void* self, NewsLayoutProgram* program, uint32_t width, uint32_t maxHeight, const char*,
                           const char*) -> uint32_t {
    Host(self)->measures_++;
    Surface* surface = &Host(self)->measureSurface();
    return NewsLayoutProgram_measure(program, float(width), float(maxHeight), &surface);
  };
  // The surface is made during the call, but drawing and the callback wait for the run loop. The
  // program is held as a plain pointer, so the caller must keep it alive until the callback has
  // run.
  platform_.render = [](void* self, NewsLayoutProgram* program, uint32_t width, uint32_t height, uint32_t maxHeight,
                        const char*, const char*, NewsFlowRenderCallback callback, void* data) {
    NewsTestHost* host = Host(self);
    std::weak_ptr<bool> alive = host->alive_;
    std::shared_ptr<Surface> tile = host->measure_->bitmap({double(width), double(height)});
    // settle() waits on inFlight_, which mixes fetches and renders; rendersInFlight_ counts
    // renders alone. Both drop again in the queued task.
    host->inFlight_++;
    host->renders_++;
    host->rendersInFlight_++;
    // Copied at the time of the call, so a test that changes renderReply afterwards affects later
    // renders and not this one.
    const RenderReply reply = host->renderReply;
    sdk::RunLoop::current().perform([host, alive, tile, program, width, height, maxHeight, callback, data, reply] {
      // With the host gone the engine's callback is not called at all, because its data may be
      // gone too.
      if (alive.expired()) return;
      host->inFlight_--;
      host->rendersInFlight_--;
      if (reply != RenderReply::kImage) {
        // No image in either case; the last argument is 1 for kGiveUp and 0 for any other reply
        // that is not kImage.
        callback(data, nullptr, reply == RenderReply::kGiveUp);
        return;
      }
      sdk::CGImage* image = nullptr;
      // Without a surface the image stays null, and the callback below reports that as giving up.
      if (tile) {
        tile->createContext();
        Surface* surface = tile.get();
        NewsLayoutProgram_draw(program, float(width), float(height), float(maxHeight), &surface);
        image = tile->newImage();
      }
      // Counted before the callback, since the callback may hand the image straight back to the
      // free slot, which lowers the count.
      if (image) host->liveTiles_++;
      callback(data, image, image ? 0 : 1);
    });
  };
  platform_.free = [](void* self, void* image) {
    // A render without an image was never counted, so a null must not lower liveTiles_.
    if (!image) return;
    sdk::CGImageRelease(static_cast<sdk::CGImage*>(image));
    Host(self)->liveTiles_--;
  };
  platform_.listCache = [](void* self, NewsFlowCacheCollector collector, void* data) {
    DIR* folder = opendir(Host(self)->cacheFolder_.c_str());
    if (!folder) return;
    while (dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      // Skips dot names, which include the folder's own two entries, and temporaries, so that a
      // half-written file is not offered as a cache entry.
      if (name.empty() || name[0] == '.' || !sdk::FileData::targetOfTemporary(name).empty()) continue;
      // A false from the collector ends the listing early; the folder is still closed below.
      if (!collector(data, name.c_str())) break;
    }
    closedir(folder);
  };
  // The body goes to the entry's path and not to the engine, whose callback hears just the content
  // type or an error.
  platform_.addCacheURL = [](void* self, const char* url, const char* accept, const char* name,
                             NewsFlowCacheCallback callback, void* data) {
    NewsTestHost* host = Host(self);
    std::string path = host->entryPath(name);
    if (path.empty()) {
      // A refused name is answered inside the call and not as retryable. No Forward exists yet, so
      // nothing is counted or recorded.
      callback(data, nullptr, 0, "not a plain entry name");
      return;
    }
    Forward* forward = host->forward(url, accept, reinterpret_cast<void*>(callback), data);
    NewsFlowCacheCallback done = [](void* f, const char* contentType, int retryable, const char* error) {
      std::unique_ptr<Forward> forward(static_cast<Forward*>(f));
      if (forward->end(error))
        reinterpret_cast<NewsFlowCacheCallback>(forward->callback)(forward->data, contentType, retryable, error);
    };
    if (accept)
      zarvo::ZVConnection::requestURLWithEntryWithAcceptType(host->fetchSettings_, sdk::URL::URLWithString(url), path,
                                                             accept, done, forward);
    else
      zarvo::ZVConnection::requestURLWithEntry(host->fetchSettings_, sdk::URL::URLWithString(url), path, done,
                                               forward);
  };
  // Returns an open descriptor that the caller must close, or -1 for a refused name or a failed
  // open. An existing entry is emptied, and a symbolic link in its place is refused.
  platform_.addCacheFile = [](void* self, const char* name) -> int {
    std::string path = Host(self)->entryPath(name);
    return path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  };
  platform_.addCacheData = [](void* self, const char* name, const void* bytes, size_t length) {
    std::string path = Host(self)->entryPath(name);
    return !path.empty() && sdk::FileData::writeAtomically(path, bytes, length, 0600);
  };
  platform_.removeCache = [](void* self, const char* name) {
    NewsTestHost* host = Host(self);
    // Recorded before the name is checked, so the record shows the request even when nothing is
    // removed.
    host->record(std::string("remove ") + name);
    std::string path = host->entryPath(name);
    if (!path.empty()) unlink(path.c_str());
  };
  platform_.getCacheURL = [](void* self, const char* name, const char*, const char*, bool) -> char* {
    std::string path = Host(self)->entryPath(name);
    return sdk::IsRegularFile(path, sdk::LinkRule::kRefuse)
               ? NewsFlow_copyText(sdk::URL::fileURLWithPath(path).absoluteString())
               : nullptr;
  };
  // Null unless the entry is a regular file; links are refused, as in the other two getters.
  platform_.getCachePath = [](void* self, const char* name) -> char* {
    std::string path = Host(self)->entryPath(name);
    return sdk::IsRegularFile(path, sdk::LinkRule::kRefuse) ? NewsFlow_copyText(path) : nullptr;
  };
  platform_.getCacheData = [](void* self, const char* name, size_t* length) -> char* {
    std::string path = Host(self)->entryPath(name);
    if (!sdk::IsRegularFile(path, sdk::LinkRule::kRefuse)) return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    std::string contents;
    char buffer[8192];
    // Signed, so that the check after the loop can tell the end of the file, 0, from a failed
    // read, -1. A failed read returns null instead of the part read so far, and length is then
    // left unset.
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) contents.append(buffer, size_t(n));
    close(fd);
    if (n < 0) return nullptr;
    *length = contents.size();
    return NewsFlow_copyText(contents);
  };
  // Records the request, for example "wake 0.5", then sets a one-shot timer that repeats the last
  // tick's area to the engine, as if the view had been laid out again.
  platform_.wakeMeUp = [](void* self, double seconds) {
    NewsTestHost* host = Host(self);
    char line[64];
    std::snprintf(line, sizeof(line), "wake %g", seconds);
    host->record(line);
    host->wakes_.push_back(seconds);
    std::weak_ptr<bool> alive = host->alive_;
    // Kept in timers_ so that the destructor can invalidate timers that have not fired.
    host->timers_.push_back(sdk::Timer::scheduled(seconds, false, [host, alive](sdk::Timer&) {
      if (alive.expired() || !host->flow_) return;
      // Read when the timer fires, so a tick() made in the meantime decides the area.
      const Area& a = host->area_;
      NewsFlow_setVisibleArea(host->flow_, a.top, a.width, a.height, a.landscape, a.margin, a.topInset,
                              a.pixelsPerInch);
    }));
  };
  // Length counts bytes, not characters. Null means the text already fits; otherwise the kept part
  // is at most length bytes and the ellipsis comes on top.
  platform_.contract = [](void*, const char* text, uint32_t length) -> char* {
    size_t size = std::strlen(text);
    if (size <= length) return nullptr;
    // For "café", five bytes in UTF-8, and a length of 4, text[4] is the second byte of the last
    // letter, so cut steps back to 3 and the result is "caf" with the ellipsis.
    size_t cut = length;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;  // not inside a character
    return NewsFlow_copyText(std::string(text, cut) + "\u2026");
  };
  // Accepts one form, UTC with a closing Z, and returns 0 for anything else.
  // "1970-01-02T00:00:00Z" becomes year 70, month 0, day 2, which is 86400 seconds.
  platform_.parseDateTime = [](void*, const char* text) -> int64_t {
    struct tm time {};
    int consumed = 0;
    // Six converted fields do not prove that the Z matched. %n is stored only after it did, so
    // consumed stays 0 without it, and the character at consumed must be the end of the text.
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &time.tm_year, &time.tm_mon, &time.tm_mday, &time.tm_hour,
                    &time.tm_min, &time.tm_sec, &consumed) != 6 ||
        consumed == 0 || text[consumed] != 0)
      return 0;
    // struct tm counts years from 1900 and months from 0.
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
    return int64_t(timegm(&time));
  };
  // For article "a1" this gives "nuvex:/prev/a1" or "nuvex:/next/a1".
  platform_.swipeURL = [](void*, const char* articleId, bool previous) -> char* {
    return NewsFlow_copyText(std::string("nuvex:/") + (previous ? "prev/" : "next/") + articleId);
  };
  platform_.fullURL = [](void*, const char* articleId, const char* clickData) -> char* {
    return NewsFlow_copyText(std::string("nuvex:/click/") + articleId + "/" + clickData);
  };
  platform_.localizedTime = [](void*, const char* format, const struct tm* time) -> char* {
    char text[128];
    // strftime returns 0 when the result does not fit the buffer, whose contents are then
    // unspecified, so that case becomes null. An empty result does too.
    size_t length = std::strftime(text, sizeof(text), format, time);
    return length ? NewsFlow_copyText(std::string(text, length)) : nullptr;
  };
  platform_.shortDateFormatWithNoYear = [](void*, const struct tm* time) -> char* {
    char text[64];
    size_t length = std::strftime(text, sizeof(text), "%d %b", time);
    return length ? NewsFlow_copyText(std::string(text, length)) : nullptr;
  };
  platform_.md5 = [](void*, const void* bytes, size_t length) -> char* {
    // The view carries the length, so zero bytes in the input are hashed like any others.
    return NewsFlow_copyText(zarvo::MD5Hash(std::string_view(static_cast<const char*>(bytes), length)));
  };
  // Writes the image anew on each call, beside the cache folder and not in it, so it does not turn
  // up among the cache entries. On failure neither output is set.
  platform_.getPlaceholderImagePathAndURL = [](void* self, char** path, char** url) {
    NewsTestHost* host = Host(self);
    if (host->folder_.empty()) return false;
    std::string file = host->folder_ + "/placeholder.png";
    static const unsigned char kBlankPNG[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
        0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00,
        0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
        0x42, 0x60, 0x82};
    if (!sdk::FileData::writeAtomically(file, kBlankPNG, sizeof(kBlankPNG), 0600)) return false;
    *path = NewsFlow_copyText(file);
    *url = NewsFlow_copyText(sdk::URL::fileURLWithPath(file).absoluteString());
    return true;
  };

  listener_.userdata = this;
  // The listener callbacks do no more than record a line, the event's name followed by its values,
  // with flags as 1 or 0. Tests compare these lines, so their wording and spacing are part of the
  // contract.
  listener_.categoriesUpdated = [](NewsFlow*, void* self) { Host(self)->record("categoriesUpdated"); };
  listener_.categoryIconAvailable = [](NewsFlow*, void* self, const char* code, bool chosen, bool both) {
    Host(self)->record(std::string("categoryIconAvailable ") + code + " " + (chosen ? "1" : "0") + " " +
                       (both ? "1" : "0"));
  };
  listener_.countriesAndLanguagesUpdated = [](NewsFlow*, void* self) {
    Host(self)->record("countriesAndLanguagesUpdated");
  };
  listener_.articlesUpdated = [](NewsFlow*, void* self, uint32_t from, uint32_t to) {
    Host(self)->record("articlesUpdated " + std::to_string(from) + " " + std::to_string(to));
  };
  listener_.categoryIsEmpty = [](NewsFlow*, void* self, NewsFlowCategory*) { Host(self)->record("categoryIsEmpty"); };
  listener_.columnHeightUpdated = [](NewsFlow*, void* self, uint32_t added, uint32_t height) {
    Host(self)->record("columnHeightUpdated " + std::to_string(added) + " " + std::to_string(height));
  };
  listener_.articleFullyRendered = [](NewsFlow*, void* self, void*, void*, uint32_t x, uint32_t y, uint32_t width,
                                      uint32_t height) {
    Host(self)->record("articleFullyRendered " + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(width) + " " + std::to_string(height));
  };
  listener_.articlesUpdateFinished = [](NewsFlow*, void* self, bool newArticles) {
    Host(self)->record(std::string("articlesUpdateFinished ") + (newArticles ? "1" : "0"));
  };
  listener_.timeout = [](NewsFlow*, void* self) { Host(self)->record("timeout"); };
  listener_.articleCountUpdated = [](NewsFlow*, void* self, uint32_t added, uint32_t count) {
    Host(self)->record("articleCountUpdated " + std::to_string(added) + " " + std::to_string(count));
  };
  listener_.articleFullContentAvailable = [](NewsFlow*, void* self, const char* id) {
    Host(self)->record(std::string("articleFullContentAvailable ") + id);
  };
  listener_.articleImageAvailable = [](NewsFlow*, void* self, const char* id, bool thumbnail) {
    Host(self)->record(std::string("articleImageAvailable ") + id + (thumbnail ? " thumbnail" : " large"));
  };
}

NewsTestHost::~NewsTestHost() {
  // Goes first: the other holders have weak references, so this one reset makes queued renders,
  // fetch ends and timers see that the host is gone.
  alive_.reset();
  for (const auto& timer : timers_) timer->invalidate();
  if (!folder_.empty()) {
    // Takes the error in place of an exception, which must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void NewsTestHost::tick(const Area& area) {
  // Stored even when there is no flow yet, because the wake timers read it later.
  area_ = area;
  if (flow_)
    NewsFlow_setVisibleArea(flow_, area.top, area.width, area.height, area.landscape, area.margin, area.topInset,
                            area.pixelsPerInch);
}

// Waits until at most held fetches and renders are in flight. A test that keeps one fetch open on
// purpose passes 1. False means that 20 seconds of real time went by first.
bool NewsTestHost::settle(int held) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  sdk::RunLoop& loop = sdk::RunLoop::current();
  loop.runUntilIdle();
  while (inFlight_ > held) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Fetches progress in real time, so the loop yields briefly between passes instead of
    // spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop.runUntilIdle();
  }
  return true;
}

// Like settle(), but ends on the caller's condition and ignores the in-flight count. The run loop
// is drained before each check, so the condition sees the effects of work already queued.
bool NewsTestHost::waitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  sdk::RunLoop& loop = sdk::RunLoop::current();
  for (loop.runUntilIdle(); !condition(); loop.runUntilIdle()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Moves the run loop's own clock in quarter-second steps and settles before each check. With
// seconds at 1 the condition is checked five times, at 0, 0.25, 0.5, 0.75 and 1. A false can also
// mean that settle() timed out.
bool NewsTestHost::runUntil(const std::function<bool()>& condition, double seconds, int held) {
  for (double t = 0; t <= seconds; t += 0.25) {
    if (!settle(held)) return false;
    if (condition()) return true;
    // Brings timers such as those of wakeMeUp due without waiting for them in real time.
    sdk::RunLoop::current().advance(0.25);
  }
  return false;
}

// Places an entry without going through the engine, under the same name rules as the platform
// slots; false for a refused name or a failed write.
bool NewsTestHost::putEntry(const std::string& name, const std::string& contents) {
  std::string path = entryPath(name.c_str());
  return !path.empty() && sdk::FileData::writeAtomically(path, contents.data(), contents.size(), 0600);
}

std::vector<std::string> NewsTestHost::entryNames() const {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception. Unlike listCache, this also returns dot names and temporaries.
  for (const auto& item : std::filesystem::directory_iterator(cacheFolder_, ignored))
    names.push_back(item.path().filename().string());
  // Directory order is unspecified, so sorting lets tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

// An empty result can mean a refused name, a file that cannot be opened or an empty entry;
// entryNames() tells whether the entry exists.
std::string NewsTestHost::entry(const std::string& name) const {
  std::string path = entryPath(name.c_str());
  std::string contents;
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!file) return contents;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) contents.append(buffer, n);
  std::fclose(file);
  return contents;
}

// The one place where entry names become paths. An empty result means refusal, and callers check
// for it before they write or delete. "a/b" and ".." are refused, so a name cannot lead out of the
// cache folder.
std::string NewsTestHost::entryPath(const char* name) const {
  if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, "..") ||
      cacheFolder_.empty())
    return "";
  return cacheFolder_ + "/" + name;
}

// Begins the bookkeeping for one fetch. The caller owns the result and must pass it to a request
// whose completion takes it back; until end() runs, settle() keeps counting the fetch.
NewsTestHost::Forward* NewsTestHost::forward(const char* url, const char* accept, void* callback, void* data) {
  record(std::string("GET ") + url + " accept=" + (accept ? accept : "-"));
  inFlight_++;
  return new Forward{this, alive_, url, callback, data};
}

}  // namespace news_test
