// NewsFlowHost: the news engine's host object. It owns what the engine's slots need (its
// own platform and listener tables, the HTTP fetches and their settings, the cache folder
// and its queue, tile measuring and the render queue, wake timers, dates and text
// shortening) and is the `userdata` of both tables: every slot casts its `userdata` to the
// host it belongs to, so two views (two hosts) never reach each other's state.
//
// A NewsView makes one host before its engine and holds it. The engine outlives its view
// until its last request has come back, and calls through the tables until then: every
// request the host starts (fetches, ad answers, tile renders) holds the host until its
// callback has returned, so those last calls still reach this host, never a view made
// since. Once the view is gone (detachView), what needs the view (the listener's events,
// tiles, ticks) finds none and does nothing; the cache slots keep working.
//
// Thread rules: main thread, the engine included; cache removals run on the serial queue
// "newsview-init", tile drawing on "nuvex-render", and their results come back on the
// main queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "news/engine/news_flow_platform.h"
#include "sdk/foundation/file_util.h"
#include "sdk/graphics/geometry.h"

class MeasureSurface;
class NewsView;

namespace sdk {
class DateFormatter;
class DispatchQueue;
class OwnFolder;
class Timer;
}  // namespace sdk

namespace zarvo {
class CookieStorage;
struct NewsFetchSettings;
}  // namespace zarvo

class NewsFlowHost : public std::enable_shared_from_this<NewsFlowHost> {
 public:
  // A host over the cache folder (none: the engine runs without a cache), whose fetches
  // carry the jar's cookies and whose tiles are drawn at that screen scale and pixels per
  // inch. Every entry is reached through the folder's descriptor, and only names of the
  // engine's entries are listed or removed: a file of someone else's in the folder stays.
  static std::shared_ptr<NewsFlowHost> create(std::shared_ptr<const sdk::OwnFolder> cache, double scale, double ppi,
                                              std::shared_ptr<zarvo::CookieStorage> cookies);
  ~NewsFlowHost();
  NewsFlowHost(const NewsFlowHost&) = delete;
  NewsFlowHost& operator=(const NewsFlowHost&) = delete;

  // The tables handed to the engine; both carry this host as their userdata.
  const NewsFlowPlatform* platform() const { return &platform_; }
  NewsFlowListener* listener() { return &listener_; }

  // The view the listener's events, tiles and ticks go to; null once it is gone.
  NewsView* view() const { return view_; }
  void attachView(NewsView* view) { view_ = view; }
  // The view is going: its timers stop and nothing reaches it any more.
  void detachView();
  // The engine made over these tables (its edition picks the short date's locale); the
  // view makes and ends it, and reaches it here.
  void setFlow(NewsFlow* flow) { flow_ = flow; }
  NewsFlow* flow() const { return flow_; }

  // The cache folder's path ending with "/", "" without a cache.
  const std::string& cacheRoot() const { return cacheRoot_; }
  // The screen scale tiles are drawn at.
  double scale() const { return scale_; }
  // The jar every fetch carries; null: no cookies.
  const std::shared_ptr<zarvo::CookieStorage>& cookies() const;
  const std::shared_ptr<const sdk::OwnFolder>& cacheFolder() const { return cache_; }
  // The serial queue "nuvex-render" that draws tiles.
  const std::shared_ptr<sdk::DispatchQueue>& renderQueue() const { return renderQueue_; }
  // The serial queue "newsview-init" of the cache's file work.
  const std::shared_ptr<sdk::DispatchQueue>& cacheQueue() const { return ioQueue_; }
  // Tiles being drawn that have not come back yet.
  int rendersInFlight() const { return pendingRenders_; }
  // The user agent every later fetch carries.
  void setUserAgent(const std::string& userAgent);

  // The engine reads its cache: listCache offers it the names found at start (listed on
  // the cache queue), only during that read.
  void loadCache(NewsFlow* flow, std::vector<std::string> entries);
  // The names of the engine's entries among the regular files directly in the cache folder
  // (on "newsview-init"); temporaries of interrupted writes are removed first.
  std::vector<std::string> listCache() const { return listFolder(cache_.get()); }
  // The same of a cache folder (none: no names); any thread.
  static std::vector<std::string> listFolder(const sdk::OwnFolder* cache);
  // Waits, until the deadline at most, for the cache work queued so far; false when it
  // was not done in time (logged).
  bool drainCacheQueue(std::chrono::steady_clock::time_point deadline, double seconds);

  // --- What the slots do ---
  void getURL(const std::string& url, const char* accept, NewsFlowURLCallback callback, void* data);
  void getList(const std::string& url, const char* accept, NewsFlowListCallback callback, void* data);
  // Ads are off (the engine is made without them) and no ad reply is read: every request
  // is answered, on the main queue, with no ad.
  void getAD(const std::string& url, NewsFlowAdCallback callback, void* data);
  uint32_t prerender(NewsLayoutProgram* program, uint32_t width, uint32_t maxheight);
  // Draws the program on "nuvex-render"; back on the main queue, the view takes the
  // picture as a hidden tile and the callback gets its tag (0 when nothing was drawn or
  // the view is gone), never giving up.
  void render(NewsLayoutProgram* program, sdk::CGSize size, uint32_t maxheight, const std::string& title,
              NewsFlowRenderCallback callback, void* data);
  void freeData(int64_t tag);
  void listCache(NewsFlowCacheCollector collector, void* data);
  // The entry's path; "" for a name that is not a plain file name.
  std::string cacheEntry(std::string_view name) const;
  void addCacheURL(const std::string& url, const std::string& entry, const char* accept, NewsFlowCacheCallback callback,
                   void* data);
  bool addCacheData(std::string_view entry, const void* bytes, size_t length);
  // A descriptor of the entry made empty (0600) for the engine to write, -1 on failure.
  int addCacheFile(std::string_view entry);
  void removeCache(std::string_view entry);
  // "file://" and the path escaped, "%?#&:" included; none for a missing entry.
  std::optional<std::string> getCacheURL(std::string_view entry) const;
  std::optional<std::string> getCachePath(std::string_view entry) const;
  // The whole entry with one NUL after it (malloc'd, the length leaves the NUL out); null
  // when it cannot be read (logged unless it is missing).
  char* getCacheData(std::string_view entry, size_t* length) const;
  // How every entry is read: a regular file directly in the cache folder, never through a
  // link nor blocking on a FIFO, of at most kMaxCacheEntryBytes. As OwnFolder::read.
  static sdk::FileData::Status readCacheEntry(const sdk::OwnFolder& cache, const std::string& name, std::string* out,
                                              std::string* why);
  std::optional<std::string> placeholderImagePath() const;
  std::optional<std::string> placeholderImageURL() const;
  // A timer of its own that ticks the view once.
  void wakeMeUp(double seconds);
  // Null when the text has at most `length` UTF-16 units; else the words that end within
  // `length` and "…", "…" alone when the first word does not fit.
  std::optional<std::string> contract(const std::string& text, uint32_t length) const;
  // Seconds since 1970 of a "yyyy-MM-ddTHH:mm:ssZ" stamp (UTC); 0 when it does not parse.
  int64_t parseDateTime(const std::string& text);
  // Day and month in the order of the engine's edition's locale (else the current one),
  // in the local time zone.
  std::string shortDateFormatWithNoYear(const struct tm& time);

  // A request started: holds the host until the request's callback has returned and the
  // Request is dropped (on the main thread).
  struct Request {
    std::shared_ptr<NewsFlowHost> host;
  };
  std::unique_ptr<Request> hold();

 private:
  NewsFlowHost() = default;
  void fillTables();
  std::string cacheURLForPath(const std::string& path) const;
  NewsFlowPlatform platform_{};
  NewsFlowListener listener_{};
  NewsView* view_ = nullptr;
  NewsFlow* flow_ = nullptr;
  std::shared_ptr<const sdk::OwnFolder> cache_;
  std::string cacheRoot_;
  double scale_ = 1;
  std::unique_ptr<MeasureSurface> renderSurface_;
  std::shared_ptr<sdk::DispatchQueue> renderQueue_;
  std::shared_ptr<sdk::DispatchQueue> ioQueue_;
  std::unique_ptr<sdk::DateFormatter> dateFormatter_;
  // What every fetch carries; replaced (not changed) when the user agent arrives.
  std::shared_ptr<const zarvo::NewsFetchSettings> fetchSettings_;
  // The names found at start; none outside the engine's read of its cache.
  std::optional<std::vector<std::string>> cacheEntries_;
  std::vector<std::shared_ptr<sdk::Timer>> wakeTimers_;
  int pendingRenders_ = 0;
};
