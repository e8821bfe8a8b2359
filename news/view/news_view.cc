#include "news/view/news_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>

#include "browser/model/browser_manager.h"
#include "net/loading/data_zarvo.h"
#include "news/article/news_article_container_view.h"
#include "news/article/news_article_data_source.h"
#include "news/article/news_article_page_report.h"
#include "news/article/news_article_render_queue.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_platform.h"
#include "news/engine/news_flow_service.h"
#include "news/fetch/news_fetch_settings.h"
#include "news/fetch/zv_connection.h"
#include "news/render/news_layout_program.h"
#include "news/render/news_measure_surface.h"
#include "news/view/news_scroll_view.h"
#include "news/view/news_tile.h"
#include "news/view/nuvex_url_protocol.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/guid.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/web_view.h"
#include "services/shell/notification.h"
#include "toolkit/categories/screen_zarvo.h"

namespace {

std::shared_ptr<NewsView> g_shared;
// The view whose engine is being ended: the engine's last slot calls (its feedback saved,
// entries let go) still reach the host that made it.
NewsView* g_tearingDown = nullptr;

// The host of every slot call: the view being torn down, else the shared one.
NewsView* Host() { return g_tearingDown ? g_tearingDown : NewsView::shared(); }

char* CopyOptional(const std::optional<std::string>& text) { return text ? NewsFlow_copyText(*text) : nullptr; }

void* TileHandle(int64_t tag) { return reinterpret_cast<void*>(static_cast<intptr_t>(tag)); }
int64_t TileTag(void* handle) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)); }

// The characters a path keeps in a file URL: the URL's own path characters less those that
// would end or change the path ("%?#&:").
bool KeepInFileURL(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("-._~/!$'()*+,;=@", c) != nullptr;
}

// The names of the regular files directly in the folder, in listing order; temporaries of
// interrupted writes are removed first.
std::vector<std::string> ListRegularFiles(const std::string& folder) {
  sdk::FileData::removeTemporariesIn(folder);
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (sdk::IsRegularFile(folder + "/" + name, sdk::LinkRule::kRefuse)) names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

// Whether the URL's host is a loopback address of this machine (127.x.x.x, ::1 or
// "localhost"): reached without any other interface.
bool OnLoopback(const std::string& address) {
  std::optional<std::string> host = sdk::URL::URLWithString(address).host();
  if (!host) return false;
  std::string name = *host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name == "localhost" || name == "::1" || NewsFlowServiceConfig::isLoopbackAddress(name);
}

// Whether the cache entry is an article's picture (thumbnail, large image or figure): the
// engine answers a missing one with the placeholder. A category's icon is not one: the
// tiles wait for every chosen icon, so a missing icon would hold the whole feed back.
bool IsArticlePicture(std::string_view entry) {
  return entry.starts_with("thumb_") || entry.starts_with("image_") || entry.starts_with("full_");
}

// Whether a downloaded picture can be shown: a file the tiles' decoders read.
bool PictureDecodes(const std::string& path) { return sdk::Image::imageWithContentsOfFile(path) != nullptr; }

// --- The platform table: every slot forwards to the host view ---

void SlotGetURL(void*, const char* url, const char* accept, NewsFlowURLCallback callback, void* data) {
  NewsView* view = Host();
  if (!view) {
    callback(data, nullptr, 0, 1, "no news view");
    return;
  }
  if (accept)
    view->getURLWithAcceptType(url, accept, callback, data);
  else
    view->getURL(url, callback, data);
}

void SlotGetList(void*, const char* url, const char* accept, NewsFlowListCallback callback, void* data) {
  NewsView* view = Host();
  if (!view) {
    callback(data, nullptr, 0, 1, "no news view", nullptr, nullptr, nullptr);
    return;
  }
  if (accept)
    view->getListWithAcceptType(url, accept, callback, data);
  else
    view->getList(url, callback, data);
}

void SlotGetAD(void*, const char* url, NewsFlowAdCallback callback, void* data) {
  if (NewsView* view = Host())
    view->getAD(url, callback, data);
  else
    callback(data, nullptr, nullptr, 0, 0, nullptr, nullptr, 1, nullptr, "no news view");
}

uint32_t SlotPrerender(void*, NewsLayoutProgram* program, uint32_t width, uint32_t maxHeight, const char*,
                       const char*) {
  NewsView* view = Host();
  return view ? view->prerender(program, width, maxHeight) : 0;
}

void SlotRender(void*, NewsLayoutProgram* program, uint32_t width, uint32_t height, uint32_t maxHeight, const char*,
                const char* title, NewsFlowRenderCallback callback, void* data) {
  NewsView* view = Host();
  if (!view) {
    callback(data, nullptr, 0);
    return;
  }
  view->render(program, {double(width), double(height)}, maxHeight, title ? title : "", callback, data);
}

void SlotFree(void*, void* image) {
  if (NewsView* view = Host()) view->freeData(TileTag(image));
}

void SlotListCache(void*, NewsFlowCacheCollector collector, void* data) {
  if (NewsView* view = Host()) view->listCache(collector, data);
}

void SlotAddCacheURL(void*, const char* url, const char* accept, const char* name, NewsFlowCacheCallback callback,
                     void* data) {
  NewsView* view = Host();
  if (!view) {
    callback(data, nullptr, 1, "no news view");
    return;
  }
  if (accept)
    view->addCacheURLWithAcceptType(url, name, accept, callback, data);
  else
    view->addCacheURL(url, name, callback, data);
}

int SlotAddCacheFile(void*, const char* name) {
  NewsView* view = Host();
  return view ? view->addCacheFile(name) : -1;
}

bool SlotAddCacheData(void*, const char* name, const void* bytes, size_t length) {
  NewsView* view = Host();
  return view && view->addCacheData(name, bytes, length);
}

void SlotRemoveCache(void*, const char* name) {
  if (NewsView* view = Host()) view->removeCache(name);
}

char* SlotGetCacheURL(void*, const char* name, const char*, const char*, bool) {
  NewsView* view = Host();
  return view ? CopyOptional(view->getCacheURL(name)) : nullptr;
}

char* SlotGetCachePath(void*, const char* name) {
  NewsView* view = Host();
  return view ? CopyOptional(view->getCachePath(name)) : nullptr;
}

char* SlotGetCacheData(void*, const char* name, size_t* length) {
  NewsView* view = Host();
  return view ? view->getCacheData(name, length) : nullptr;
}

void SlotWakeMeUp(void*, double seconds) {
  if (NewsView* view = Host()) view->wakeMeUp(seconds);
}

char* SlotContract(void*, const char* text, uint32_t length) {
  NewsView* view = Host();
  return view ? CopyOptional(view->contract(text, length)) : nullptr;
}

int64_t SlotParseDateTime(void*, const char* text) {
  NewsView* view = Host();
  return view ? view->parseDateTime(text) : 0;
}

char* SlotSwipeURL(void*, const char* articleId, bool previous) {
  return NewsFlow_copyText(std::string("nuvex:/") + (previous ? "prev" : "next") + "/" + articleId);
}

char* SlotFullURL(void*, const char* articleId, const char* clickData) {
  return NewsFlow_copyText(std::string("nuvex:/click/") + articleId + "/" + clickData);
}

char* SlotShortDateFormatWithNoYear(void*, const struct tm* time) {
  NewsView* view = Host();
  if (!view || !time) return nullptr;
  std::string text = view->shortDateFormatWithNoYear(*time);
  return text.empty() ? nullptr : NewsFlow_copyText(text);
}

char* SlotMD5(void*, const void* bytes, size_t length) {
  return NewsFlow_copyText(zarvo::MD5Hash(std::string_view(static_cast<const char*>(bytes), length)));
}

bool SlotGetPlaceholderImagePathAndURL(void*, char** path, char** url) {
  NewsView* view = Host();
  if (!view || !path || !url) return false;
  std::optional<std::string> file = view->placeholderImagePath();
  std::optional<std::string> address = view->placeholderImageURL();
  if (!file || !address) return false;
  *path = NewsFlow_copyText(*file);
  *url = NewsFlow_copyText(*address);
  return true;
}

// Process-wide, not the view's: an engine outlives its view until its last fetch has come
// back, and keeps calling through the table until then.
const NewsFlowPlatform kPlatform = {
    .userdata = nullptr,
    .getURL = SlotGetURL,
    .getList = SlotGetList,
    .getAD = SlotGetAD,
    .prerender = SlotPrerender,
    .render = SlotRender,
    .free = SlotFree,
    .listCache = SlotListCache,
    .addCacheURL = SlotAddCacheURL,
    .addCacheFile = SlotAddCacheFile,
    .addCacheData = SlotAddCacheData,
    .removeCache = SlotRemoveCache,
    .getCacheURL = SlotGetCacheURL,
    .getCachePath = SlotGetCachePath,
    .getCacheData = SlotGetCacheData,
    .wakeMeUp = SlotWakeMeUp,
    .contract = SlotContract,
    .parseDateTime = SlotParseDateTime,
    .swipeURL = SlotSwipeURL,
    .fullURL = SlotFullURL,
    .localizedTime = nullptr,
    .shortDateFormatWithNoYear = SlotShortDateFormatWithNoYear,
    .md5 = SlotMD5,
    .getPlaceholderImagePathAndURL = SlotGetPlaceholderImagePathAndURL,
};

// --- The listener table: every event becomes a call of the host view ---

NewsFlowListener MakeListener() {
  NewsFlowListener listener{};
  listener.categoriesUpdated = [](NewsFlow* flow, void*) {
    if (NewsView* view = Host()) view->categoriesUpdated(flow);
  };
  listener.categoryIconAvailable = [](NewsFlow*, void*, const char* code, bool chosen, bool both) {
    if (NewsView* view = Host()) view->categoryIconAvailable(code ? code : "", chosen, both);
  };
  listener.countriesAndLanguagesUpdated = [](NewsFlow* flow, void*) {
    if (NewsView* view = Host()) view->countriesAndLanguagesUpdated(flow);
  };
  listener.articlesUpdated = [](NewsFlow*, void*, uint32_t from, uint32_t to) {
    if (NewsView* view = Host()) view->articlesUpdatedFrom(float(from), float(to));
  };
  listener.categoryIsEmpty = [](NewsFlow*, void*, NewsFlowCategory* category) {
    if (NewsView* view = Host()) view->categoryIsEmpty(category);
  };
  listener.columnHeightUpdated = [](NewsFlow*, void*, uint32_t addedInFront, uint32_t height) {
    if (NewsView* view = Host()) view->columnHeightUpdated(height, addedInFront);
  };
  listener.articleFullyRendered = [](NewsFlow*, void*, void* from, void* to, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height) {
    if (NewsView* view = Host())
      view->articleFullyRenderedFrom(TileTag(from), TileTag(to),
                                     {{float(x), float(y)}, {float(width), float(height)}});
  };
  listener.articlesUpdateFinished = [](NewsFlow*, void*, bool) {
    if (NewsView* view = Host()) view->articlesUpdateFinished();
  };
  listener.timeout = [](NewsFlow*, void*) {
    if (NewsView* view = Host()) view->timeout();
  };
  listener.articleCountUpdated = [](NewsFlow*, void*, uint32_t added, uint32_t count) {
    if (NewsView* view = Host()) view->articleCountUpdated(added, count);
  };
  listener.articleFullContentAvailable = [](NewsFlow*, void*, const char* articleId) {
    if (NewsView* view = Host()) view->articleFullContentAvailable(articleId ? articleId : "");
  };
  listener.articleImageAvailable = [](NewsFlow*, void*, const char* articleId, bool thumbnail) {
    if (NewsView* view = Host()) view->articleImageAvailable(articleId ? articleId : "", thumbnail);
  };
  return listener;
}

NewsFlowListener g_listener = MakeListener();

}  // namespace

// --- The shared view ---

std::shared_ptr<NewsView> NewsView::instance() {
  if (!g_shared) make();
  return g_shared;
}

NewsView* NewsView::shared() { return g_shared.get(); }

void NewsView::releaseShared() { g_shared.reset(); }

const NewsFlowPlatform* NewsView::platform() { return &kPlatform; }

NewsFlowListener* NewsView::listener() { return &g_listener; }

NewsView::NewsView() = default;

std::weak_ptr<NewsView> NewsView::weakSelf() {
  // Empty while the view is torn down: what the engine asks for then finds no view.
  return std::static_pointer_cast<NewsView>(weak_from_this().lock());
}

void NewsView::init() {
  g_shared = std::static_pointer_cast<NewsView>(shared_from_this());

  // The service writes its time stamps in one fixed form, always in UTC.
  dateFormatter_ = std::make_unique<sdk::DateFormatter>();
  dateFormatter_->setLocaleIdentifier("en_US_POSIX");
  dateFormatter_->setTimeZoneName("UTC");
  dateFormatter_->setDateFormat("yyyy-MM-dd'T'HH:mm:ss'Z'");

  overviewOnly_ = sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad;
  scale_ = sdk::Screen::mainScreen()->scale();
  const double ppi = ScreenZarvo::ppi();
  renderSurface_ = std::make_unique<MeasureSurface>(float(ppi));
  renderQueue_ = sdk::DispatchQueue::createSerial("nuvex-render");

  const std::string folder = sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/news";
  cookies_ = zarvo::CookieStorage::initWithStorageLocation(zarvo::CookieStorage::defaultStorageLocation());
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  chmod(folder.c_str(), 0700);
  cacheRoot_ = folder + "/";
  // Tiles draw pictures from the cache and the bundle only.
  renderSurface_->setImageRoots({folder, sdk::AppHome::bundle()});

  const sdk::CGSize resolution = ScreenZarvo::resolution();
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  std::string userId = defaults->stringForKey(kNuvexUUIDKey);
  if (userId.empty()) {
    userId = base::GenerateGUID();
    defaults->setString(userId, kNuvexUUIDKey);
  }

  fetchSettings_ = std::make_shared<const zarvo::NewsFetchSettings>(
      zarvo::NewsFetchSettings::fromUserDefaults(cookies_, ""));
  const NewsFlowServiceConfig service = NewsFlowServiceConfig::fromUserDefaults();
  const NewsFlowService table = service.service();
  serviceAddress_ = service.apiBase;
  serviceOnLoopback_ = OnLoopback(service.apiBase) && OnLoopback(service.assetBase);
  const std::string locale = NvxLocalization_getString("IDS_INTERNAL_LOCALE", -1);
  const double scale = scale_ > 0 ? scale_ : 1;
  newsflow_ = NewsFlow_create(&kPlatform, &table, locale.c_str(), uint32_t(resolution.width / scale),
                              uint32_t(resolution.height / scale), uint32_t(ppi / scale), uint32_t(resolution.width),
                              uint32_t(resolution.height), userId.c_str(), "webp", "ios", &g_listener, true, false,
                              overviewOnly_);
  if (newsflow_)
    sdk::Log::write("News: the news engine is made over the cache folder %s", folder.c_str());
  else
    sdk::Log::write("News: the news engine cannot be made (out of memory); the news page stays empty");

  // The article pages' placeholders, reports and cache files.
  nuvexProtocol_ = NuvexURLProtocol::protocolClass(cacheRoot_);
  sdk::URLProtocol::registerClass(nuvexProtocol_);
  // The engine's article pages are files of the cache folder; web views show no other file.
  sdk::WebView::addFileFolder(cacheRoot_);

  feedEngine_ = NewsFeedEngine::forFlow(newsflow_);
  makeFeedViews();
  // Restyled on every skin change from now on; the engine's skin variables follow once it
  // has read its cache.
  std::weak_ptr<NewsView> restyled = weakSelf();
  sdk::NotificationCenter::defaultCenter().addObserver(this, ZARVO_kNotificationSkinDidChange, nullptr,
                                                       [restyled](const sdk::Notification&) {
                                                         auto view = restyled.lock();
                                                         if (!view) return;
                                                         view->updateColors();
                                                         if (view->loaded_) view->skinDidChange();
                                                       });
  updateColors();
  updateContentInset();
  tiles_.reserve(10);
  renderer_ = NewsArticleRenderQueue::create(std::static_pointer_cast<NewsView>(shared_from_this()));
  articlesDataSource_ = std::make_shared<NewsArticleDataSource>();
  // The article view of every tab pages through this feed's articles.
  std::shared_ptr<NewsArticleContainerView> container = NewsArticleContainerView::instance();
  container->setDelegate(
      std::weak_ptr<NewsArticleContainerViewDelegate>(std::static_pointer_cast<NewsView>(shared_from_this())));
  container->setFeed(std::static_pointer_cast<NewsView>(shared_from_this()));
  container->setRenderer(renderer_);
  container->setDataSource(articlesDataSource_);

  ioQueue_ = sdk::DispatchQueue::createSerial("newsview-init");
  std::weak_ptr<NewsView> weak = weakSelf();
  auto listed = [weak, folder] {
    std::vector<std::string> entries = ListRegularFiles(folder);
    sdk::DispatchQueue::main()->async([weak, entries = std::move(entries)]() mutable {
      if (auto view = weak.lock()) view->didListCache(std::move(entries));
    });
  };
  if (ioQueue_)
    ioQueue_->async(listed);
  else
    listed();
}

NewsView::~NewsView() {
  *alive_ = false;
  if (nuvexProtocol_) sdk::URLProtocol::unregisterClass(nuvexProtocol_);
  // A view made since keeps the folder registered.
  if (!cacheRoot_.empty() && !shared()) sdk::WebView::removeFileFolder(cacheRoot_);
  for (const auto& timer : wakeTimers_) timer->invalidate();
  if (pullTimer_) pullTimer_->invalidate();
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  // What this view gave the article container goes with it (a view made since gave its own).
  std::shared_ptr<NewsArticleContainerView> container = NewsArticleContainerView::instance();
  if (renderer_ && container->renderer() == renderer_) container->setRenderer(nullptr);
  if (articlesDataSource_ && container->dataSource() == articlesDataSource_) container->setDataSource(nullptr);
  feedEngine_.reset();
  if (newsflow_) {
    NewsView* outer = g_tearingDown;
    g_tearingDown = this;
    NewsFlow_removeListener(newsflow_, &g_listener);
    NewsFlow_destroy(newsflow_);
    g_tearingDown = outer;
    newsflow_ = nullptr;
  }
  if (cookies_) cookies_->flush();
}

void NewsView::didListCache(std::vector<std::string> entries) {
  const size_t count = entries.size();
  cacheEntries_ = std::move(entries);
  if (newsflow_) NewsFlow_loadCache(newsflow_);
  cacheEntries_.reset();
  loaded_ = true;
  observe();
  setNeedsLayout();
  size_t editions = 0;
  for (NewsFlowCountryLanguage* pair = newsflow_ ? NewsFlow_getCountryLanguages(newsflow_) : nullptr; pair;
       pair = NewsFlowCountryLanguage_getNext(pair))
    editions++;
  sdk::Log::write("News: the news engine read its cache: %zu entries found, %zu editions known", count, editions);

  std::weak_ptr<NewsView> weak = weakSelf();
  sdk::DispatchQueue::main()->async([weak] {
    std::shared_ptr<zarvo::BrowserManager> browsers = zarvo::BrowserManager::shared();
    if (auto view = weak.lock()) view->didGetBrowserInfo(browsers->browserUserAgent(), browsers->browserAcceptLanguage());
  });
}

void NewsView::didGetBrowserInfo(const std::string& userAgent, const std::string& acceptLanguage) {
  userAgent_ = userAgent;
  auto settings = std::make_shared<zarvo::NewsFetchSettings>(*fetchSettings_);
  settings->userAgent = userAgent;
  fetchSettings_ = std::move(settings);
  if (newsflow_) NewsFlow_setBrowserInfo(newsflow_, userAgent.c_str(), acceptLanguage.c_str());
}

std::map<std::string, std::string> NewsView::parseQueryString(std::string_view query) {
  return NewsArticleParseQueryString(query);
}

bool NewsView::reportArticlePage(const std::string& articleId, std::string_view query) {
  NewsView* view = shared();
  if (!view || !view->renderer_) return false;
  return NewsArticleReportPage(*view->renderer_, articleId, query);
}

NewsFlowArticle* NewsView::articleAtIndex(uint32_t index) {
  return newsflow_ ? NewsFlow_getArticleAtIndex(newsflow_, index) : nullptr;
}

std::optional<std::string> NewsView::writeArticlePage(NewsFlowArticle* article, uint32_t width, uint32_t height) {
  // Pages rendered ahead are not the one shown: no preview event, no tracking pixel.
  char* url = NewsFlowArticle_writePage(article, false, nullptr, width, height);
  if (!url) return std::nullopt;
  std::string copy(url);
  std::free(url);
  return copy;
}

NewsTile* NewsView::tileWithTag(int64_t tag) const {
  for (const auto& tile : tiles_)
    if (tile->tag() == tag) return tile.get();
  return nullptr;
}

// --- Background, network and the visible area ---

void NewsView::enterBackground() {
  background_ = true;
  updateNetwork();
}

void NewsView::enterForeground() {
  background_ = false;
  updateNetwork();
}

bool NewsView::saveState() {
  // The cache queue runs its blocks in order: a block queued now runs once every removal
  // queued before it is done. A stuck disk does not hold the exit for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSaveWaitSeconds);
  auto drain = [&] {
    if (!ioQueue_) return true;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> drained = done->get_future();
    ioQueue_->async([done] { done->set_value(); });
    if (drained.wait_until(deadline) == std::future_status::ready) return true;
    sdk::Log::write("News: the news cache's removals were not done within %g s at the exit", kSaveWaitSeconds);
    return false;
  };
  // Removals queued earlier go first, so that none undoes what the engine writes now;
  // then the removal the engine may queue itself.
  bool kept = drain();
  if (newsflow_ && loaded_) kept = NewsFlow_save(newsflow_) && kept;
  kept = drain() && kept;
  if (cookies_ && !cookies_->flush()) kept = false;
  return kept;
}

void NewsView::updateNetwork() {
  // Until the engine has read its cache it hears nothing of the network.
  if (!loaded_ || !feedEngine_) return;
  const bool available = !background_ && (network_ || serviceOnLoopback_);
  if (available && errorLabel_) errorLabel_->setHidden(true);
  feedEngine_->setNetworkAvailable(available);
}

void NewsView::updateVisibleArea() {
  const sdk::CGRect area = bounds();
  if (!loaded_ || !feedEngine_ || area.size.width <= 0 || area.size.height <= 0) return;
  const sdk::CGPoint offset = scrollView_ ? scrollView()->contentOffset() : sdk::CGPoint{};
  const double scale = scale_;
  const bool phone = !overviewOnly_;
  NewsFeedArea visible;
  visible.top = uint32_t(std::max(0.0, offset.y) * scale);
  visible.width = uint32_t(area.size.width * scale);
  // A pull deeper than the view leaves nothing of it showing content, never less.
  visible.height = uint32_t(std::max(0.0, area.size.height + std::min(offset.y, 0.0)) * scale);
  visible.landscape = ScreenZarvo::isLandscape();
  visible.margin = uint32_t(kNewsLayoutMargin * scale);
  visible.topInset = phone ? uint32_t(kNewsLayoutMargin * scale) : 0;
  visible.pixelsPerInch = uint32_t(ScreenZarvo::ppi());
  feedEngine_->setVisibleArea(visible);
}

// --- Fetches ---

void NewsView::getURL(const std::string& url, NewsFlowURLCallback callback, void* callback_data) {
  zarvo::ZVConnection::requestURL(fetchSettings_, sdk::URL::URLWithString(url), callback, callback_data);
}

void NewsView::getURLWithAcceptType(const std::string& url, const std::string& accept, NewsFlowURLCallback callback,
                                    void* callback_data) {
  zarvo::ZVConnection::requestURLWithAcceptType(fetchSettings_, sdk::URL::URLWithString(url), accept, callback,
                                                callback_data);
}

void NewsView::getList(const std::string& url, NewsFlowListCallback callback, void* callback_data) {
  zarvo::ZVConnection::requestList(fetchSettings_, sdk::URL::URLWithString(url), callback, callback_data);
}

void NewsView::getListWithAcceptType(const std::string& url, const std::string& accept,
                                     NewsFlowListCallback callback, void* callback_data) {
  zarvo::ZVConnection::requestListWithAcceptType(fetchSettings_, sdk::URL::URLWithString(url), accept, callback,
                                                 callback_data);
}

void NewsView::getAD(const std::string&, NewsFlowAdCallback callback, void* callback_data) {
  // The callback comes later, as every fetch slot's does.
  sdk::DispatchQueue::main()->async([callback, callback_data] {
    callback(callback_data, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, "no ad", nullptr);
  });
}

void NewsView::addCacheURL(const std::string& url, const std::string& entry, NewsFlowCacheCallback callback,
                           void* data) {
  const std::string path = cacheEntry(entry);
  if (path.empty()) {
    callback(data, nullptr, 0, "not a plain entry name");
    return;
  }
  zarvo::ZVConnection::requestURLWithEntry(fetchSettings_, sdk::URL::URLWithString(url), path, callback, data);
}

namespace {

// What a picture download reports once its file is known to decode.
struct PictureCheck {
  std::string url;
  std::string path;
  NewsFlowCacheCallback callback;
  void* data;
  std::shared_ptr<sdk::DispatchQueue> queue;
};

void OnPictureDownloaded(void* context, const char* contentType, int retryable, const char* error) {
  std::unique_ptr<PictureCheck> check(static_cast<PictureCheck*>(context));
  const std::string type = contentType ? contentType : "";
  // Only a picture that came is checked; video and sound of a figure are not pictures.
  if (error || type.starts_with("video/") || type.starts_with("audio/")) {
    check->callback(check->data, contentType, retryable, error);
    return;
  }
  std::shared_ptr<sdk::DispatchQueue> queue = check->queue;
  auto verify = [check = std::shared_ptr<PictureCheck>(std::move(check)), type] {
    const bool decodes = PictureDecodes(check->path);
    if (!decodes) unlink(check->path.c_str());
    sdk::DispatchQueue::main()->async([check, type, decodes] {
      if (decodes) {
        check->callback(check->data, type.empty() ? nullptr : type.c_str(), 0, nullptr);
        return;
      }
      // As a picture that is missing: the placeholder shows, and no retry brings the same
      // bytes again soon.
      sdk::Log::write("News: the picture %s (%s) does not decode; the placeholder shows instead", check->url.c_str(),
                      type.empty() ? "no type" : type.c_str());
      check->callback(check->data, nullptr, 0, "the picture does not decode");
    });
  };
  // Decoded off the main thread, on the queue of the cache's own file work.
  if (queue)
    queue->async(verify);
  else
    verify();
}

}  // namespace

void NewsView::addCacheURLWithAcceptType(const std::string& url, const std::string& entry, const std::string& accept,
                                         NewsFlowCacheCallback callback, void* data) {
  const std::string path = cacheEntry(entry);
  if (path.empty()) {
    callback(data, nullptr, 0, "not a plain entry name");
    return;
  }
  if (accept.starts_with("image/") && IsArticlePicture(entry)) {
    // A picture that arrives but does not decode is a missing picture, not a blank one.
    auto* check = new PictureCheck{url, path, callback, data, ioQueue_};
    zarvo::ZVConnection::requestURLWithEntryWithAcceptType(fetchSettings_, sdk::URL::URLWithString(url), path, accept,
                                                           OnPictureDownloaded, check);
    return;
  }
  zarvo::ZVConnection::requestURLWithEntryWithAcceptType(fetchSettings_, sdk::URL::URLWithString(url), path, accept,
                                                         callback, data);
}

// --- Tiles ---

uint32_t NewsView::prerender(NewsLayoutProgram* program, uint32_t width, uint32_t maxheight) {
  Surface* surface = renderSurface_.get();
  return NewsLayoutProgram_measure(program, float(width), float(maxheight), &surface);
}

void NewsView::render(NewsLayoutProgram* program, sdk::CGSize size, uint32_t maxheight, const std::string& title,
                      NewsFlowRenderCallback callback, void* callback_data) {
  std::shared_ptr<Surface> tile = renderSurface_->bitmap(size);
  std::weak_ptr<NewsView> weak = weakSelf();
  pendingRenders_++;
  auto done = [weak, title, callback, callback_data](std::shared_ptr<sdk::Image> image) {
    sdk::DispatchQueue::main()->async([weak, image = std::move(image), title, callback, callback_data] {
      std::shared_ptr<NewsView> view = weak.lock();
      if (view) view->pendingRenders_--;
      if (!view || !image) {
        callback(callback_data, nullptr, 0);  // the engine tries again later
        return;
      }
      auto newsTile = std::make_shared<NewsTile>(image, title);
      view->tiles_.push_back(newsTile);
      newsTile->setAlpha(0);
      newsTile->setHidden(true);
      view->scrollView_->insertSubviewAboveSubview(newsTile, view->activity_.get());
      callback(callback_data, TileHandle(newsTile->tag()), 0);
    });
  };
  if (!tile || !renderQueue_) {
    done(nullptr);
    return;
  }
  const uint32_t width = uint32_t(size.width), height = uint32_t(size.height);
  const double scale = scale_;
  renderQueue_->async([tile, program, width, height, maxheight, scale, done] {
    tile->createContext();
    Surface* surface = tile.get();
    NewsLayoutProgram_draw(program, float(width), float(height), float(maxheight), &surface);
    std::shared_ptr<sdk::Image> image;
    if (sdk::CGImage* raw = tile->newImage()) {
      image = sdk::Image::imageWithCGImage(raw, scale, sdk::ImageOrientation::Up);
      sdk::CGImageRelease(raw);
    }
    done(std::move(image));
  });
}

void NewsView::freeData(int64_t tag) {
  auto found = std::find_if(tiles_.begin(), tiles_.end(), [tag](const auto& tile) { return tile->tag() == tag; });
  if (found == tiles_.end()) return;
  std::shared_ptr<NewsTile> tile = *found;
  tiles_.erase(found);
  tile->setHighlighted(false);
  tile->removeFromSuperview();
}

// --- The cache ---

std::string NewsView::cacheEntry(std::string_view name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || cacheRoot_.empty())
    return "";
  return cacheRoot_ + std::string(name);
}

void NewsView::listCache(NewsFlowCacheCollector collector, void* data) {
  if (!cacheEntries_) return;
  for (const std::string& name : *cacheEntries_) collector(data, name.c_str());
}

std::vector<std::string> NewsView::listCache() const {
  return cacheRoot_.empty() ? std::vector<std::string>{} : ListRegularFiles(cacheRoot_.substr(0, cacheRoot_.size() - 1));
}

bool NewsView::addCacheData(std::string_view entry, const void* bytes, size_t length) {
  const std::string path = cacheEntry(entry);
  if (path.empty()) return false;
  return sdk::FileData::writeAtomically(path, bytes, length, 0600);
}

int NewsView::addCacheFile(std::string_view entry) {
  const std::string path = cacheEntry(entry);
  if (path.empty()) return -1;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

void NewsView::removeCache(std::string_view entry) {
  const std::string path = cacheEntry(entry);
  if (path.empty()) return;
  auto remove = [path] { unlink(path.c_str()); };
  if (ioQueue_)
    ioQueue_->async(remove);
  else
    remove();
}

std::string NewsView::cacheURLForPath(const std::string& path) const {
  return "file://" + sdk::PercentEscape(path, KeepInFileURL);
}

std::optional<std::string> NewsView::getCacheURL(std::string_view entry) const {
  const std::string path = cacheEntry(entry);
  if (!sdk::IsRegularFile(path, sdk::LinkRule::kRefuse)) return std::nullopt;
  return cacheURLForPath(path);
}

std::optional<std::string> NewsView::getCachePath(std::string_view entry) const {
  const std::string path = cacheEntry(entry);
  if (!sdk::IsRegularFile(path, sdk::LinkRule::kRefuse)) return std::nullopt;
  return path;
}

char* NewsView::getCacheData(std::string_view entry, size_t* length) const {
  const std::string path = cacheEntry(entry);
  if (path.empty()) return nullptr;
  // Not blocking on a FIFO, not following a link: only a regular file of the folder.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  if (uint64_t(status.st_size) > kMaxCacheEntryBytes) {
    close(fd);
    sdk::Log::write("News: the cache entry %s is larger than %zu bytes; it is not read", path.c_str(),
                    kMaxCacheEntryBytes);
    return nullptr;
  }
  const size_t size = size_t(status.st_size);
  char* bytes = static_cast<char*>(std::malloc(size + 1));
  if (!bytes) {
    close(fd);
    return nullptr;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      std::free(bytes);
      return nullptr;
    }
    if (n == 0) break;  // the file shrank while it was read: what is there
    done += size_t(n);
  }
  close(fd);
  bytes[done] = 0;
  if (length) *length = done;
  return bytes;
}

std::optional<std::string> NewsView::placeholderImagePath() const {
  std::shared_ptr<sdk::Bundle> bundle = sdk::Bundle::main();
  if (!bundle) return std::nullopt;
  std::string path;
  if (scale_ == 2) path = bundle->pathForResource("skin/tabs/empty@2x", "png");
  if (path.empty()) path = bundle->pathForResource("skin/tabs/empty", "png");
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> NewsView::placeholderImageURL() const {
  std::optional<std::string> path = placeholderImagePath();
  if (!path) return std::nullopt;
  return cacheURLForPath(*path);
}

// --- Timers and formatting ---

void NewsView::wakeMeUp(double seconds) {
  std::erase_if(wakeTimers_, [](const auto& timer) { return !timer->isValid(); });
  std::weak_ptr<NewsView> weak = weakSelf();
  wakeTimers_.push_back(sdk::Timer::scheduled(seconds, false, [weak](sdk::Timer&) {
    if (auto view = weak.lock()) view->updateVisibleArea();
  }));
}

std::optional<std::string> NewsView::contract(const std::string& text, uint32_t length) const {
  const std::u16string units = base::UTF8ToUTF16(text);
  if (units.size() <= length) return std::nullopt;
  std::unique_ptr<sdk::CFStringTokenizer> tokenizer =
      sdk::CFStringTokenizer::create(units, sdk::kCFStringTokenizerUnitWord, "root");
  if (!tokenizer) return std::nullopt;
  uint64_t previousEnd = 0;
  while (tokenizer->advanceToNextToken() != sdk::kCFStringTokenizerTokenNone) {
    const sdk::TextRange range = tokenizer->currentTokenRange();
    const uint64_t end = range.location + range.length;
    if (end > length) return base::UTF16ToUTF8(std::u16string_view(units).substr(0, previousEnd)) + "\u2026";
    previousEnd = end;
  }
  return std::nullopt;
}

int64_t NewsView::parseDateTime(const std::string& text) {
  std::optional<double> date = dateFormatter_ ? dateFormatter_->dateFromString(text) : std::nullopt;
  return date ? int64_t(std::trunc(*date)) : 0;
}

std::string NewsView::shortDateFormatWithNoYear(const struct tm& time) {
  std::string locale;
  if (NewsFlowCountryLanguage* pair = newsflow_ ? NewsFlow_getCountryLanguage(newsflow_) : nullptr) {
    const char* language = NewsFlowLanguage_getCode(NewsFlowCountryLanguage_getLanguage(pair));
    const char* country = NewsFlowCountry_getCode(NewsFlowCountryLanguage_getCountry(pair));
    if (language && *language && country && *country) {
      std::string region = country;
      for (char& c : region) c = char(std::toupper(static_cast<unsigned char>(c)));
      locale = std::string(language) + "_" + region;
    }
  }
  std::string pattern = locale.empty() ? "" : sdk::DateFormatter::dateFormatFromTemplate("MMMd", locale);
  if (pattern.empty()) {
    locale.clear();  // the user's current locale
    pattern = sdk::DateFormatter::dateFormatFromTemplate("MMMd", locale);
  }
  struct tm local = time;
  const time_t seconds = mktime(&local);
  sdk::DateFormatter formatter;
  formatter.setLocaleIdentifier(locale);
  formatter.setDateFormat(pattern);
  return formatter.stringFromDate(double(seconds));
}

// --- The listener's events ---

// An article that is not in the layout (index -1) has no position in the article list.
void NewsView::articleFullContentAvailable(const std::string& articleId) {
  const int32_t index = feedEngine_ && articlesDataSource_ ? feedEngine_->articleIndex(articleId) : -1;
  if (index >= 0) articlesDataSource_->fullContentAvailableForArticle(uint32_t(index));
}

void NewsView::articleImageAvailable(const std::string& articleId, bool thumbnail) {
  const int32_t index = feedEngine_ && articlesDataSource_ ? feedEngine_->articleIndex(articleId) : -1;
  if (index >= 0) articlesDataSource_->imageAvailableForArticle(uint32_t(index), thumbnail);
}
