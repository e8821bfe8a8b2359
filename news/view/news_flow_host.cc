/*
 * Connects the news engine to the app. fillTables() fills one table of function pointers that the
 * engine calls for fetches, cache files, tile drawing, timers and text, and a second one that
 * passes the engine's events on to the view. A fetch or a drawing carries a Request, which keeps
 * the host alive until its callback has run. Drawing runs on renderQueue_, picture checks and file
 * removals on ioQueue_, and both kinds of result return through the main queue. Cache names go
 * through cacheEntry() before a file is touched, and once detachView() has run, work in flight is
 * still answered, but without a view.
 */
#include "news/view/news_flow_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <optional>

#include "net/loading/data_zarvo.h"
#include "news/engine/news_flow.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/fetch/news_fetch_settings.h"
#include "news/fetch/zv_connection.h"
#include "news/render/news_layout_program.h"
#include "news/render/news_measure_surface.h"
#include "news/view/news_view.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/image.h"

namespace {

NewsFlowHost* Of(void* userdata) { return static_cast<NewsFlowHost*>(userdata); }

// Missing text becomes a null pointer, while text that is present but empty still becomes a copy,
// so the two stay apart for the engine.
char* CopyOptional(const std::optional<std::string>& text) { return text ? NewsFlow_copyText(*text) : nullptr; }

// The tag itself is carried in the pointer's bits and is never dereferenced. A tag of 0 would turn
// into the null pointer, which is what render() reports when there is no tile.
void* TileHandle(int64_t tag) { return reinterpret_cast<void*>(static_cast<intptr_t>(tag)); }
int64_t TileTag(void* handle) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)); }

// The characters a path keeps in a file URL: the URL's own path characters less those that
// would end or change the path ("%?#&:").
bool KeepInFileURL(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("-._~/!$'()*+,;=@", c) != nullptr;
}

// Whether a downloaded picture can be shown: a file the tiles' decoders read.
bool PictureDecodes(const std::string& path) { return sdk::Image::imageWithContentsOfFile(path) != nullptr; }

// A fetch's callback and data, with the request that holds the host until it has run.
template <class Callback>
struct Held {
  std::unique_ptr<NewsFlowHost::Request> request;
  Callback callback;
  void* data;
};

void URLDone(void* context, const char* body, size_t length, int retryable, const char* error) {
  // Owned again from here. The request inside is destroyed only after the callback has returned,
  // so the host can't go away while the engine is still handling the answer.
  std::unique_ptr<Held<NewsFlowURLCallback>> held(static_cast<Held<NewsFlowURLCallback>*>(context));
  held->callback(held->data, body, length, retryable, error);
}

void ListDone(void* context, const char* body, size_t length, int retryable, const char* error, const char* categories,
              const char* templates, const char* countries) {
  std::unique_ptr<Held<NewsFlowListCallback>> held(static_cast<Held<NewsFlowListCallback>*>(context));
  held->callback(held->data, body, length, retryable, error, categories, templates, countries);
}

void CacheDone(void* context, const char* contentType, int retryable, const char* error) {
  std::unique_ptr<Held<NewsFlowCacheCallback>> held(static_cast<Held<NewsFlowCacheCallback>*>(context));
  held->callback(held->data, contentType, retryable, error);
}

// What a picture download reports once its file is known to decode.
struct PictureCheck {
  std::string url;
  std::string path;
  std::string entry;
  // Shared with the host, so the check can remove a bad file through the same folder object. It
  // may be null, which is tested before the removal.
  std::shared_ptr<const sdk::OwnFolder> cache;
  NewsFlowCacheCallback callback;
  void* data;
  std::unique_ptr<NewsFlowHost::Request> request;
  std::shared_ptr<sdk::DispatchQueue> queue;
};

// Sends a fetch once the launch's first screen is drawn, handing it its state only then. A
// wait dropped unsent (a launch that ended before its first screen) answers the fetch as a
// failure on a later turn instead, as every fetch is answered: the engine waits for its
// answers before it can end, and the state holds the host.
template <class State, class Send, class Fail>
void SendAfterFirstScreen(std::unique_ptr<State> state, Send send, Fail fail) {
  class Pending {
   public:
    Pending(std::unique_ptr<State> state, Fail fail) : state_(std::move(state)), fail_(std::move(fail)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // Runs when the last copy of the waiting block is dropped. If take() has already emptied
    // state_, the fetch was sent and its own completion answers it; otherwise the failure is
    // reported from here, so a fetch gets one answer and not two.
    ~Pending() {
      if (!state_) return;
      // Posted and not called in place, because this destructor can run in the middle of whatever
      // code drops the block. The unique_ptr sits inside a shared_ptr because the block must be
      // copyable.
      sdk::DispatchQueue::main()->async(
          [state = std::make_shared<std::unique_ptr<State>>(std::move(state_)), fail = std::move(fail_)] {
            fail(state->release());
          });
    }
    State* take() { return state_.release(); }

   private:
    std::unique_ptr<State> state_;
    Fail fail_;
  };
  // Shared between the copies of the block, so the destructor's failure answer can't fire while
  // one of them may still send the fetch.
  auto pending = std::make_shared<Pending>(std::move(state), std::move(fail));
  // take() gives up ownership as a bare pointer at the moment of sending; from then on the
  // completion function has to free it.
  sdk::PerformAfterFirstScreen([pending, send = std::move(send)] { send(pending->take()); });
}

// What a fetch dropped unsent reports.
constexpr const char* kNotSent = "not sent: the launch ended before its first screen";

// Completion of an article picture's download. Errors, video and sound are passed on unchanged;
// anything else, including a file without a content type, is decoded once, and the engine hears of
// success only if that works.
void OnPictureDownloaded(void* context, const char* contentType, int retryable, const char* error) {
  std::unique_ptr<PictureCheck> check(static_cast<PictureCheck*>(context));
  const std::string type = contentType ? contentType : "";
  // Only a picture that came is checked; video and sound of a figure are not pictures.
  if (error || type.starts_with("video/") || type.starts_with("audio/")) {
    check->callback(check->data, contentType, retryable, error);
    return;
  }
  // Copied out first, because the next statement moves check into the block and leaves the local
  // pointer empty.
  std::shared_ptr<sdk::DispatchQueue> queue = check->queue;
  // Ownership changes from unique to shared because both this block and the one it posts to the
  // main queue need the check, and blocks must be copyable.
  auto verify = [check = std::shared_ptr<PictureCheck>(std::move(check)), type] {
    const bool decodes = PictureDecodes(check->path);
    // The file is removed before the failure is reported, so by the time the engine hears of it
    // the cache no longer offers the bad bytes under this name.
    if (!decodes && check->cache) check->cache->removeFile(check->entry);
    sdk::DispatchQueue::main()->async([check, type, decodes] {
      if (decodes) {
        check->callback(check->data, type.empty() ? nullptr : type.c_str(), 0, nullptr);
      } else {
        // As a picture that is missing: the placeholder shows, and no retry brings the same
        // bytes again soon.
        sdk::Log::write("News: the picture %s (%s) does not decode; the placeholder shows instead", check->url.c_str(),
                        type.empty() ? "no type" : type.c_str());
        check->callback(check->data, nullptr, 0, "the picture does not decode");
      }
      // Let go here, on the main thread: the checking block may be dropped later on the
      // cache queue's thread.
      check->request.reset();
    });
  };
  // Decoded off the main thread, on the queue of the cache's own file work.
  if (queue)
    queue->async(verify);
  else
    verify();
}

}  // namespace

// --- Creation ---

std::unique_ptr<NewsFlowHost::Request> NewsFlowHost::hold() {
  return std::make_unique<Request>(Request{shared_from_this()});
}

std::shared_ptr<NewsFlowHost> NewsFlowHost::create(std::shared_ptr<const sdk::OwnFolder> cache, double scale,
                                                   double ppi, std::shared_ptr<zarvo::CookieStorage> cookies) {
  std::shared_ptr<NewsFlowHost> host(new NewsFlowHost());
  // Read before the folder is moved into the host. A folder at /a/News gives the root /a/News/, so
  // an entry's name can simply be appended. Without a folder the root stays empty, cacheEntry()
  // then refuses every name, and the null cache_ is never used.
  const std::string cacheRoot = cache ? cache->path() + "/" : std::string();
  host->cache_ = std::move(cache);
  host->cacheRoot_ = cacheRoot;
  host->scale_ = scale;
  // The service writes its time stamps in one fixed form, always in UTC.
  host->dateFormatter_ = std::make_unique<sdk::DateFormatter>();
  // A fixed locale keeps the user's region settings from changing how the service's time stamps
  // are parsed.
  host->dateFormatter_->setLocaleIdentifier("en_US_POSIX");
  host->dateFormatter_->setTimeZoneName("UTC");
  host->dateFormatter_->setDateFormat("yyyy-MM-dd'T'HH:mm:ss'Z'");
  host->renderSurface_ = std::make_unique<MeasureSurface>(float(ppi));
  // Tiles draw pictures from the cache and the bundle only.
  if (!cacheRoot.empty())
    host->renderSurface_->setImageRoots({cacheRoot.substr(0, cacheRoot.size() - 1), sdk::AppHome::bundle()});
  host->renderQueue_ = sdk::DispatchQueue::createSerial("nuvex-render");
  host->ioQueue_ = sdk::DispatchQueue::createSerial("newsview-init");
  // The settings are const and shared. A fetch copies the pointer when it is asked for, so a later
  // change must replace the object, as setUserAgent() does, and not edit it.
  host->fetchSettings_ = std::make_shared<const zarvo::NewsFetchSettings>(
      zarvo::NewsFetchSettings::fromUserDefaults(std::move(cookies), ""));
  host->fillTables();
  return host;
}

// The reference points into the current settings object. Copy the pointer if it has to outlast a
// call to setUserAgent(), which puts another object in its place.
const std::shared_ptr<zarvo::CookieStorage>& NewsFlowHost::cookies() const { return fetchSettings_->cookies; }

NewsFlowHost::~NewsFlowHost() {
  // The timers' blocks hold only a weak pointer to the host, so one that fired late would do
  // nothing; invalidating them also stops them from waiting on for no purpose.
  for (const auto& timer : wakeTimers_) timer->invalidate();
}

// After this the listener's events are dropped, a drawing still in flight is answered with no
// tile, and wakeMeUp() starts no more timers. The host itself lives on until the last request lets
// go of it.
void NewsFlowHost::detachView() {
  view_ = nullptr;
  for (const auto& timer : wakeTimers_) timer->invalidate();
  wakeTimers_.clear();
}

void NewsFlowHost::setUserAgent(const std::string& userAgent) {
  // Copy, change, replace: fetches that are already waiting or running hold the old object and
  // keep the old user agent, and no thread sees a half-changed string.
  auto settings = std::make_shared<zarvo::NewsFetchSettings>(*fetchSettings_);
  settings->userAgent = userAgent;
  fetchSettings_ = std::move(settings);
}

// --- The tables: every slot casts its userdata to the host ---

void NewsFlowHost::fillTables() {
  NewsFlowPlatform& p = platform_;
  // A bare pointer that holds no reference, so the tables may be used only while the host is
  // alive. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  p.userdata = this;
  p.getURL = [](void* userdata, const char* url, const char* accept, NewsFlowURLCallback callback, void* data) {
    Of(userdata)->getURL(url, accept, callback, data);
  };
  p.getList = [](void* userdata, const char* url, const char* accept, NewsFlowListCallback callback, void* data) {
    Of(userdata)->getList(url, accept, callback, data);
  };
  p.getAD = [](void* userdata, const char* url, NewsFlowAdCallback callback, void* data) {
    Of(userdata)->getAD(url, callback, data);
  };
  p.prerender = [](void* userdata, NewsLayoutProgram* program, uint32_t width, uint32_t maxHeight, const char*,
                   const char*) { return Of(userdata)->prerender(program, width, maxHeight); };
  p.render = [](void* userdata, NewsLayoutProgram* program, uint32_t width, uint32_t height, uint32_t maxHeight,
                const char*, const char* title, NewsFlowRenderCallback callback, void* data) {
    Of(userdata)->render(program, {double(width), double(height)}, maxHeight, title ? title : "", callback, data);
  };
  p.free = [](void* userdata, void* image) { Of(userdata)->freeData(TileTag(image)); };
  p.listCache = [](void* userdata, NewsFlowCacheCollector collector, void* data) {
    Of(userdata)->listCache(collector, data);
  };
  p.addCacheURL = [](void* userdata, const char* url, const char* accept, const char* name,
                     NewsFlowCacheCallback callback,
                     void* data) { Of(userdata)->addCacheURL(url, name, accept, callback, data); };
  p.addCacheFile = [](void* userdata, const char* name) { return Of(userdata)->addCacheFile(name); };
  p.addCacheData = [](void* userdata, const char* name, const void* bytes, size_t length) {
    return Of(userdata)->addCacheData(name, bytes, length);
  };
  p.removeCache = [](void* userdata, const char* name) { Of(userdata)->removeCache(name); };
  p.getCacheURL = [](void* userdata, const char* name, const char*, const char*, bool) {
    return CopyOptional(Of(userdata)->getCacheURL(name));
  };
  p.getCachePath = [](void* userdata, const char* name) { return CopyOptional(Of(userdata)->getCachePath(name)); };
  p.getCacheData = [](void* userdata, const char* name, size_t* length) {
    return Of(userdata)->getCacheData(name, length);
  };
  p.wakeMeUp = [](void* userdata, double seconds) { Of(userdata)->wakeMeUp(seconds); };
  p.contract = [](void* userdata, const char* text, uint32_t length) {
    return CopyOptional(Of(userdata)->contract(text, length));
  };
  p.parseDateTime = [](void* userdata, const char* text) { return Of(userdata)->parseDateTime(text ? text : ""); };
  // For the article "42" this gives "nuvex:/prev/42" or "nuvex:/next/42".
  p.swipeURL = [](void*, const char* articleId, bool previous) {
    return NewsFlow_copyText(std::string("nuvex:/") + (previous ? "prev" : "next") + "/" + articleId);
  };
  p.fullURL = [](void*, const char* articleId, const char* clickData) {
    return NewsFlow_copyText(std::string("nuvex:/click/") + articleId + "/" + clickData);
  };
  p.localizedTime = nullptr;
  p.shortDateFormatWithNoYear = [](void* userdata, const struct tm* time) -> char* {
    if (!time) return nullptr;
    std::string text = Of(userdata)->shortDateFormatWithNoYear(*time);
    return text.empty() ? nullptr : NewsFlow_copyText(text);
  };
  p.md5 = [](void*, const void* bytes, size_t length) {
    return NewsFlow_copyText(zarvo::MD5Hash(std::string_view(static_cast<const char*>(bytes), length)));
  };
  // Writes both results or neither. Both lookups are finished before the first copy is made, so a
  // failure leaves the caller's pointers untouched and no copy behind.
  p.getPlaceholderImagePathAndURL = [](void* userdata, char** path, char** url) {
    if (!path || !url) return false;
    std::optional<std::string> file = Of(userdata)->placeholderImagePath();
    std::optional<std::string> address = Of(userdata)->placeholderImageURL();
    if (!file || !address) return false;
    *path = NewsFlow_copyText(*file);
    *url = NewsFlow_copyText(*address);
    return true;
  };

  // The listener's events become calls of the host's view, while there is one.
  NewsFlowListener& l = listener_;
  l.userdata = this;
  l.categoriesUpdated = [](NewsFlow* flow, void* userdata) {
    if (NewsView* view = Of(userdata)->view()) view->categoriesUpdated(flow);
  };
  // Strings from the engine may be null, and a std::string must not be built from a null pointer,
  // so null turns into empty text here and in the slots below that take an article's id.
  l.categoryIconAvailable = [](NewsFlow*, void* userdata, const char* code, bool chosen, bool both) {
    if (NewsView* view = Of(userdata)->view()) view->categoryIconAvailable(code ? code : "", chosen, both);
  };
  l.countriesAndLanguagesUpdated = [](NewsFlow* flow, void* userdata) {
    if (NewsView* view = Of(userdata)->view()) view->countriesAndLanguagesUpdated(flow);
  };
  l.articlesUpdated = [](NewsFlow*, void* userdata, uint32_t from, uint32_t to) {
    if (NewsView* view = Of(userdata)->view()) view->articlesUpdatedFrom(float(from), float(to));
  };
  l.categoryIsEmpty = [](NewsFlow*, void* userdata, NewsFlowCategory* category) {
    if (NewsView* view = Of(userdata)->view()) view->categoryIsEmpty(category);
  };
  // The two numbers are passed to the view in the opposite order: the height first, then what was
  // added in front.
  l.columnHeightUpdated = [](NewsFlow*, void* userdata, uint32_t addedInFront, uint32_t height) {
    if (NewsView* view = Of(userdata)->view()) view->columnHeightUpdated(height, addedInFront);
  };
  l.articleFullyRendered = [](NewsFlow*, void* userdata, void* from, void* to, uint32_t x, uint32_t y, uint32_t width,
                              uint32_t height) {
    if (NewsView* view = Of(userdata)->view())
      view->articleFullyRenderedFrom(TileTag(from), TileTag(to), {{float(x), float(y)}, {float(width), float(height)}});
  };
  l.articlesUpdateFinished = [](NewsFlow*, void* userdata, bool) {
    if (NewsView* view = Of(userdata)->view()) view->articlesUpdateFinished();
  };
  l.timeout = [](NewsFlow*, void* userdata) {
    if (NewsView* view = Of(userdata)->view()) view->timeout();
  };
  l.articleCountUpdated = [](NewsFlow*, void* userdata, uint32_t added, uint32_t count) {
    if (NewsView* view = Of(userdata)->view()) view->articleCountUpdated(added, count);
  };
  l.articleFullContentAvailable = [](NewsFlow*, void* userdata, const char* articleId) {
    if (NewsView* view = Of(userdata)->view()) view->articleFullContentAvailable(articleId ? articleId : "");
  };
  l.articleImageAvailable = [](NewsFlow*, void* userdata, const char* articleId, bool thumbnail) {
    if (NewsView* view = Of(userdata)->view()) view->articleImageAvailable(articleId ? articleId : "", thumbnail);
  };
}

// --- Fetches ---

// Every fetch is sent once the launch's first screen is drawn (at once after it): its
// answer comes long after that frame, and sent before it, the first fetch opens the HTTP
// library on the loading thread, which holds the dynamic loader's lock while the launch
// needs it. Each goes out with the settings of when the engine asked for it.
void NewsFlowHost::getURL(const std::string& url, const char* accept, NewsFlowURLCallback callback, void* data) {
  std::optional<std::string> type;
  // Copied, since the fetch may be sent long after this call has returned. A null accept is kept
  // apart from an empty one: null selects the request without an accept type.
  if (accept) type = accept;
  auto state = std::make_unique<Held<NewsFlowURLCallback>>(Held<NewsFlowURLCallback>{hold(), callback, data});
  SendAfterFirstScreen(std::move(state), [settings = fetchSettings_, target = sdk::URL::URLWithString(url),
                                          type](Held<NewsFlowURLCallback>* held) {
    if (type)
      zarvo::ZVConnection::requestURLWithAcceptType(settings, target, *type, URLDone, held);
    else
      zarvo::ZVConnection::requestURL(settings, target, URLDone, held);
  }, [](Held<NewsFlowURLCallback>* held) { URLDone(held, nullptr, 0, 1, kNotSent); });
}

void NewsFlowHost::getList(const std::string& url, const char* accept, NewsFlowListCallback callback, void* data) {
  std::optional<std::string> type;
  if (accept) type = accept;
  auto state = std::make_unique<Held<NewsFlowListCallback>>(Held<NewsFlowListCallback>{hold(), callback, data});
  SendAfterFirstScreen(std::move(state), [settings = fetchSettings_, target = sdk::URL::URLWithString(url),
                                          type](Held<NewsFlowListCallback>* held) {
    if (type)
      zarvo::ZVConnection::requestListWithAcceptType(settings, target, *type, ListDone, held);
    else
      zarvo::ZVConnection::requestList(settings, target, ListDone, held);
  }, [](Held<NewsFlowListCallback>* held) { ListDone(held, nullptr, 0, 1, kNotSent, nullptr, nullptr, nullptr); });
}

// No request is made: the answer is always "no ad". The block holds a request, so the host is
// still there when the callback runs.
void NewsFlowHost::getAD(const std::string&, NewsFlowAdCallback callback, void* data) {
  // The callback comes later, as every fetch slot's does.
  sdk::DispatchQueue::main()->async([request = std::shared_ptr<Request>(hold()), callback, data] {
    callback(data, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, "no ad", nullptr);
  });
}

void NewsFlowHost::addCacheURL(const std::string& url, const std::string& entry, const char* accept,
                               NewsFlowCacheCallback callback, void* data) {
  const std::string path = cacheEntry(entry);
  // An empty path means a refused name or no cache folder. Asking again would end the same way, so
  // the failure is marked as not retryable.
  if (path.empty()) {
    callback(data, nullptr, 0, "not a plain entry name");
    return;
  }
  const sdk::URL target = sdk::URL::URLWithString(url);
  if (!accept) {
    auto state = std::make_unique<Held<NewsFlowCacheCallback>>(Held<NewsFlowCacheCallback>{hold(), callback, data});
    SendAfterFirstScreen(std::move(state),
                         [settings = fetchSettings_, target, path](Held<NewsFlowCacheCallback>* held) {
                           zarvo::ZVConnection::requestURLWithEntry(settings, target, path, CacheDone, held);
                         },
                         [](Held<NewsFlowCacheCallback>* held) { CacheDone(held, nullptr, 1, kNotSent); });
    return;
  }
  const std::string type = accept;
  // Both the accepted type and the entry's name must point to an article picture. Other downloads,
  // among them those asked for without an accept type, are reported through CacheDone without
  // being decoded.
  if (type.starts_with("image/") && NewsFlow_isArticlePictureName(entry.data(), entry.size())) {
    // A picture that arrives but does not decode is a missing picture, not a blank one.
    auto check = std::make_unique<PictureCheck>(PictureCheck{url, path, entry, cache_, callback, data, hold(), ioQueue_});
    SendAfterFirstScreen(std::move(check), [settings = fetchSettings_, target, path, type](PictureCheck* check) {
      zarvo::ZVConnection::requestURLWithEntryWithAcceptType(settings, target, path, type, OnPictureDownloaded, check);
    }, [](PictureCheck* check) { OnPictureDownloaded(check, nullptr, 1, kNotSent); });
    return;
  }
  auto state = std::make_unique<Held<NewsFlowCacheCallback>>(Held<NewsFlowCacheCallback>{hold(), callback, data});
  SendAfterFirstScreen(std::move(state), [settings = fetchSettings_, target, path, type](Held<NewsFlowCacheCallback>* held) {
    zarvo::ZVConnection::requestURLWithEntryWithAcceptType(settings, target, path, type, CacheDone, held);
  }, [](Held<NewsFlowCacheCallback>* held) { CacheDone(held, nullptr, 1, kNotSent); });
}

// --- Tiles ---

uint32_t NewsFlowHost::prerender(NewsLayoutProgram* program, uint32_t width, uint32_t maxheight) {
  Surface* surface = renderSurface_.get();
  return NewsLayoutProgram_measure(program, float(width), float(maxheight), &surface);
}

// Draws the program on the render queue and answers on the main queue. The drawing block holds
// program as a bare pointer, so the caller must keep it alive until the callback has run.
void NewsFlowHost::render(NewsLayoutProgram* program, sdk::CGSize size, uint32_t maxheight, const std::string& title,
                          NewsFlowRenderCallback callback, void* data) {
  std::shared_ptr<Surface> tile = renderSurface_->bitmap(size);
  // Matched by the decrement in done, which every path reaches: a drawn tile, a drawing that gave
  // no image, and the early return when there is no bitmap or no queue.
  pendingRenders_++;
  // The request is let go on the main thread once the callback has run, whichever thread
  // drops the drawing block last.
  auto request = std::make_shared<std::unique_ptr<Request>>(hold());
  auto done = [request, title, callback, data](std::shared_ptr<sdk::Image> image) {
    sdk::DispatchQueue::main()->async([request, image = std::move(image), title, callback, data] {
      NewsFlowHost& host = *(*request)->host;
      host.pendingRenders_--;
      // Looked up only now, not when the drawing was asked for, because the view may have been
      // detached in the meantime. The finished image is then dropped.
      NewsView* view = host.view();
      if (!view || !image)
        callback(data, nullptr, 0);  // the engine tries again later
      else
        callback(data, TileHandle(view->addTile(image, title)), 0);
      request->reset();
    });
  };
  if (!tile || !renderQueue_) {
    done(nullptr);
    return;
  }
  const uint32_t width = uint32_t(size.width), height = uint32_t(size.height);
  const double scale = scale_;
  // The block owns the tile and has its own copies of the sizes and the scale, so it reads no
  // member of the host from the render thread.
  renderQueue_->async([tile, program, width, height, maxheight, scale, done] {
    tile->createContext();
    Surface* surface = tile.get();
    NewsLayoutProgram_draw(program, float(width), float(height), float(maxheight), &surface);
    std::shared_ptr<sdk::Image> image;
    if (sdk::CGImage* raw = tile->newImage()) {
      image = sdk::Image::imageWithCGImage(raw, scale, sdk::ImageOrientation::Up);
      // newImage() hands over a reference of its own, which is given back once the image has been
      // made from it.
      sdk::CGImageRelease(raw);
    }
    done(std::move(image));
  });
}

void NewsFlowHost::freeData(int64_t tag) {
  if (view_) view_->freeData(tag);
}

// --- The cache ---

std::string NewsFlowHost::cacheEntry(std::string_view name) const {
  // Keeps an entry directly inside the cache folder: "a/b" or ".." would lead elsewhere, and a NUL
  // would cut the name short once it is used as a C string. Callers treat the empty result as a
  // refusal, and a non-empty one also tells them that cache_ is set.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || cacheRoot_.empty())
    return "";
  return cacheRoot_ + std::string(name);
}

void NewsFlowHost::loadCache(NewsFlow* flow, std::vector<std::string> entries) {
  // The names are there only for the duration of the engine's call, which reads them back through
  // the listCache slot. Outside it the list is unset and listCache() reports nothing.
  cacheEntries_ = std::move(entries);
  if (flow) NewsFlow_loadCache(flow);
  cacheEntries_.reset();
}

void NewsFlowHost::listCache(NewsFlowCacheCollector collector, void* data) {
  if (!cacheEntries_) return;
  for (const std::string& name : *cacheEntries_) collector(data, name.c_str());
}

std::vector<std::string> NewsFlowHost::listFolder(const sdk::OwnFolder* cache) {
  std::vector<std::string> names;
  if (!cache) return names;
  // Leftover temporary files are cleared before the listing. Of the rest, only plain files whose
  // names the engine accepts are returned, so folders and unrelated files never reach it.
  cache->removeTemporaries();
  for (sdk::OwnFolder::Entry& entry : cache->list())
    if (entry.kind == sdk::OwnFolder::Kind::kFile && NewsFlow_isEntryName(entry.name.data(), entry.name.size()))
      names.push_back(std::move(entry.name));
  return names;
}

// Waits until the work queued so far on ioQueue_ is done, or until the deadline. The seconds value
// is used only for the log text; the deadline alone decides how long the wait lasts.
bool NewsFlowHost::drainCacheQueue(std::chrono::steady_clock::time_point deadline, double seconds) {
  if (!ioQueue_) return true;
  // Shared with the block, because after a timeout this function returns while the block is still
  // queued and will set the promise later.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> drained = done->get_future();
  // The queue is serial, so this marker runs only after every block queued before it, picture
  // checks included.
  ioQueue_->async([done] { done->set_value(); });
  if (drained.wait_until(deadline) == std::future_status::ready) return true;
  sdk::Log::write("News: the news cache's removals were not done within %g s at the exit", seconds);
  return false;
}

bool NewsFlowHost::addCacheData(std::string_view entry, const void* bytes, size_t length) {
  // Called only for its check; the folder object takes the bare name, not the path. The same holds
  // for addCacheFile().
  if (cacheEntry(entry).empty()) return false;
  return cache_->writeAtomically(std::string(entry), bytes, length, 0600);
}

int NewsFlowHost::addCacheFile(std::string_view entry) {
  if (cacheEntry(entry).empty()) return -1;
  // An existing entry is emptied on opening. O_NONBLOCK keeps the call from hanging if a named
  // pipe lies under that name, and 0600 gives access to the file's owner alone.
  return cache_->openFile(std::string(entry), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0600);
}

void NewsFlowHost::removeCache(std::string_view entry) {
  // Only what the cache writes goes: a file of someone else's in the folder stays.
  if (cacheEntry(entry).empty() || !NewsFlow_isEntryName(entry.data(), entry.size())) return;
  // Captures the folder and the name but not the host, so a removal still queued when the host
  // goes away can finish.
  auto remove = [cache = cache_, name = std::string(entry)] { cache->removeFile(name); };
  if (ioQueue_)
    ioQueue_->async(remove);
  else
    remove();
}

std::string NewsFlowHost::cacheURLForPath(const std::string& path) const {
  return "file://" + sdk::PercentEscape(path, KeepInFileURL);
}

std::optional<std::string> NewsFlowHost::getCacheURL(std::string_view entry) const {
  const std::string path = cacheEntry(entry);
  if (path.empty() || !cache_->hasFile(std::string(entry))) return std::nullopt;
  return cacheURLForPath(path);
}

std::optional<std::string> NewsFlowHost::getCachePath(std::string_view entry) const {
  const std::string path = cacheEntry(entry);
  if (path.empty() || !cache_->hasFile(std::string(entry))) return std::nullopt;
  return path;
}

// Returns a malloc'd buffer that the caller must release with free(), or null if the name is
// refused, the entry can't be read or memory runs out. On null, length is left as it was.
char* NewsFlowHost::getCacheData(std::string_view entry, size_t* length) const {
  const std::string path = cacheEntry(entry);
  if (path.empty()) return nullptr;
  std::string data, why;
  const sdk::FileData::Status status = readCacheEntry(*cache_, std::string(entry), &data, &why);
  // An entry that isn't there is an ordinary miss and is not logged; other failures are.
  if (status == sdk::FileData::Status::kMissing) return nullptr;
  if (status != sdk::FileData::Status::kRead) {
    sdk::Log::write("News: the cache entry %s %s; it is not read", path.c_str(), why.c_str());
    return nullptr;
  }
  // One byte more than the data, for a closing zero, so text can be used as a C string; length
  // doesn't count it. It also means that an empty entry gives a valid one-byte buffer and not
  // null, which would read as missing.
  char* bytes = static_cast<char*>(std::malloc(data.size() + 1));
  if (!bytes) return nullptr;
  std::memcpy(bytes, data.data(), data.size());
  bytes[data.size()] = 0;
  if (length) *length = data.size();
  return bytes;
}

sdk::FileData::Status NewsFlowHost::readCacheEntry(const sdk::OwnFolder& cache, const std::string& name,
                                                   std::string* out, std::string* why) {
  return cache.read(name, kMaxCacheEntryBytes, out, why);
}

std::optional<std::string> NewsFlowHost::placeholderImagePath() const {
  std::shared_ptr<sdk::Bundle> bundle = sdk::Bundle::main();
  if (!bundle) return std::nullopt;
  std::string path;
  // The @2x picture is tried only at a scale of exactly 2. Other scales, and a bundle that lacks
  // the @2x file, use the plain one.
  if (scale_ == 2) path = bundle->pathForResource("skin/tabs/empty@2x", "png");
  if (path.empty()) path = bundle->pathForResource("skin/tabs/empty", "png");
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> NewsFlowHost::placeholderImageURL() const {
  std::optional<std::string> path = placeholderImagePath();
  if (!path) return std::nullopt;
  return cacheURLForPath(*path);
}

// --- Timers and formatting ---

void NewsFlowHost::wakeMeUp(double seconds) {
  if (!view_) return;  // nothing left to tick
  // Timers that have fired or been cancelled are cleared out at the next request, so the list
  // doesn't grow with each wake-up.
  std::erase_if(wakeTimers_, [](const auto& timer) { return !timer->isValid(); });
  // A weak pointer, because the host owns its timers: a strong one would make a cycle and keep the
  // host alive until the timer was gone.
  std::weak_ptr<NewsFlowHost> weak = weak_from_this();
  wakeTimers_.push_back(sdk::Timer::scheduled(seconds, false, [weak](sdk::Timer&) {
    std::shared_ptr<NewsFlowHost> host = weak.lock();
    if (NewsView* view = host ? host->view() : nullptr) view->updateVisibleArea();
  }));
}

// Shortens text at the end of a word and adds an ellipsis. Lengths are in UTF-16 units, not bytes,
// and the ellipsis comes on top of the limit. No value means the text is to be used as it is: it
// fits, or no word in it ends past the limit.
std::optional<std::string> NewsFlowHost::contract(const std::string& text, uint32_t length) const {
  const std::u16string units = base::UTF8ToUTF16(text);
  if (units.size() <= length) return std::nullopt;
  std::unique_ptr<sdk::CFStringTokenizer> tokenizer =
      sdk::CFStringTokenizer::create(units, sdk::kCFStringTokenizerUnitWord, "root");
  if (!tokenizer) return std::nullopt;
  uint64_t previousEnd = 0;
  while (tokenizer->advanceToNextToken() != sdk::kCFStringTokenizerTokenNone) {
    const sdk::TextRange range = tokenizer->currentTokenRange();
    const uint64_t end = range.location + range.length;
    // "Hello big world" with a limit of 10 has words ending at 5, 9 and 15. The third passes the
    // limit, so the text is cut at 9 and gives "Hello big…". If the very first word is too long,
    // previousEnd is still 0 and only the ellipsis is left.
    if (end > length) return base::UTF16ToUTF8(std::u16string_view(units).substr(0, previousEnd)) + "\u2026";
    previousEnd = end;
  }
  return std::nullopt;
}

// Text that doesn't match the service's format gives 0, and so does the null text that the slot
// turns into an empty string. A fraction of a second is cut off.
int64_t NewsFlowHost::parseDateTime(const std::string& text) {
  std::optional<double> date = dateFormatter_ ? dateFormatter_->dateFromString(text) : std::nullopt;
  return date ? int64_t(std::trunc(*date)) : 0;
}

std::string NewsFlowHost::shortDateFormatWithNoYear(const struct tm& time) {
  std::string locale;
  if (NewsFlowCountryLanguage* pair = flow_ ? NewsFlow_getCountryLanguage(flow_) : nullptr) {
    const char* language = NewsFlowLanguage_getCode(NewsFlowCountryLanguage_getLanguage(pair));
    const char* country = NewsFlowCountry_getCode(NewsFlowCountryLanguage_getCountry(pair));
    if (language && *language && country && *country) {
      std::string region = country;
      // The cast to unsigned char is required: toupper() is undefined for negative values, which a
      // plain char can hold. Language "en" with country "us" gives "en_US".
      for (char& c : region) c = char(std::toupper(static_cast<unsigned char>(c)));
      locale = std::string(language) + "_" + region;
    }
  }
  // The template names only the parts wanted, a short month and the day; the locale decides their
  // order and punctuation.
  std::string pattern = locale.empty() ? "" : sdk::DateFormatter::dateFormatFromTemplate("MMMd", locale);
  if (pattern.empty()) {
    // The locale is dropped together with its pattern, so the month's name and the order of the
    // parts come from the same locale.
    locale.clear();  // the user's current locale
    pattern = sdk::DateFormatter::dateFormatFromTemplate("MMMd", locale);
  }
  // mktime() normalises the struct it is given, so it works on a copy and the caller's const time
  // stays unchanged. It reads the fields as local time.
  struct tm local = time;
  const time_t seconds = mktime(&local);
  sdk::DateFormatter formatter;
  formatter.setLocaleIdentifier(locale);
  formatter.setDateFormat(pattern);
  return formatter.stringFromDate(double(seconds));
}
