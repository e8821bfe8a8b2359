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
#include "news/view/news_flow_host.h"
#include "news/view/news_scroll_view.h"
#include "news/view/news_tile.h"
#include "news/view/nuvex_url_protocol.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/guid.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/own_folder.h"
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

// Main thread only; appended at init, the view taking itself out as it goes.
std::vector<NewsView*>& LiveViews() {
  static std::vector<NewsView*> views;
  return views;
}

// Whether the URL's host is a loopback address of this machine (127.x.x.x, ::1 or
// "localhost"): reached without any other interface.
bool OnLoopback(const std::string& address) {
  std::optional<std::string> host = sdk::URL::URLWithString(address).host();
  if (!host) return false;
  std::string name = *host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  name = sdk::AsciiLowercase(name);
  return name == "localhost" || name == "::1" || NewsFlowServiceConfig::isLoopbackAddress(name);
}

}  // namespace

std::vector<NewsView*> NewsView::liveViews() { return {LiveViews().rbegin(), LiveViews().rend()}; }

const NewsFlowPlatform* NewsView::platform() const { return flowHost_ ? flowHost_->platform() : nullptr; }

NewsFlowListener* NewsView::listener() const { return flowHost_ ? flowHost_->listener() : nullptr; }

const std::shared_ptr<sdk::DispatchQueue>& NewsView::renderQueue() const {
  static const std::shared_ptr<sdk::DispatchQueue> none;
  return flowHost_ ? flowHost_->renderQueue() : none;
}

int NewsView::rendersInFlight() const { return flowHost_ ? flowHost_->rendersInFlight() : 0; }

NewsFlow* NewsView::newsflow() const { return flowHost_ ? flowHost_->flow() : nullptr; }

const std::string& NewsView::cacheRoot() const {
  static const std::string none;
  return flowHost_ ? flowHost_->cacheRoot() : none;
}

std::shared_ptr<zarvo::CookieStorage> NewsView::cookies() const { return flowHost_ ? flowHost_->cookies() : nullptr; }

double NewsView::scale() const { return flowHost_ ? flowHost_->scale() : 1; }

NewsView::NewsView() = default;

std::weak_ptr<NewsView> NewsView::weakSelf() {
  // Empty while the view is torn down: what the engine asks for then finds no view.
  return std::static_pointer_cast<NewsView>(weak_from_this().lock());
}

void NewsView::init() {
  LiveViews().push_back(this);

  overviewOnly_ = sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad;
  const double screenScale = sdk::Screen::mainScreen()->scale();
  const double ppi = ScreenZarvo::ppi();

  const std::string folder = sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/news";
  std::shared_ptr<zarvo::CookieStorage> cookies =
      zarvo::CookieStorage::initWithStorageLocation(zarvo::CookieStorage::defaultStorageLocation());
  // Opened once, never through a link (a link there is moved aside): everything the cache
  // writes, reads and removes goes through this folder's descriptor.
  std::shared_ptr<const sdk::OwnFolder> cache = sdk::OwnFolder::open(folder);
  if (cache) {
    cache->setMode(0700);
  } else {
    sdk::Log::write("News: the cache folder %s cannot be used; the news runs without a cache", folder.c_str());
  }
  // Everything the engine's slots reach is this view's host, made before the engine (which
  // calls slots while it is made).
  flowHost_ = NewsFlowHost::create(cache, screenScale, ppi, std::move(cookies));
  flowHost_->attachView(this);

  const sdk::CGSize resolution = ScreenZarvo::resolution();
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  std::string userId = defaults->stringForKey(kNuvexUUIDKey);
  if (userId.empty()) {
    userId = base::GenerateGUID();
    defaults->setString(userId, kNuvexUUIDKey);
  }

  const NewsFlowServiceConfig service = NewsFlowServiceConfig::fromUserDefaults();
  const NewsFlowService table = service.service();
  serviceAddress_ = service.apiBase;
  serviceOnLoopback_ = OnLoopback(service.apiBase) && OnLoopback(service.assetBase);
  const std::string locale = NvxLocalization_getString("IDS_INTERNAL_LOCALE", -1);
  const double scale = screenScale > 0 ? screenScale : 1;
  NewsFlow* flow = NewsFlow_create(flowHost_->platform(), &table, locale.c_str(), uint32_t(resolution.width / scale),
                                   uint32_t(resolution.height / scale), uint32_t(ppi / scale),
                                   uint32_t(resolution.width), uint32_t(resolution.height), userId.c_str(), "webp",
                                   "ios", flowHost_->listener(), true, false, overviewOnly_);
  flowHost_->setFlow(flow);
  if (flow)
    sdk::Log::write("News: the news engine is made over the cache folder %s", folder.c_str());
  else
    sdk::Log::write("News: the news engine cannot be made (out of memory); the news page stays empty");

  // The article pages' placeholders, reports and cache files.
  nuvexProtocol_ = NuvexURLProtocol::protocolClass(flowHost_->cacheFolder());
  sdk::URLProtocol::registerClass(nuvexProtocol_);
  // The engine's article pages are files of the cache folder; web views show no other file.
  sdk::WebView::addFileFolder(cacheRoot());

  feedEngine_ = NewsFeedEngine::forFlow(flow);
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
  articleContainer_ = std::make_shared<NewsArticleContainerView>();
  const std::shared_ptr<NewsArticleContainerView>& container = articleContainer_;
  container->setDelegate(
      std::weak_ptr<NewsArticleContainerViewDelegate>(std::static_pointer_cast<NewsView>(shared_from_this())));
  container->setFeed(std::static_pointer_cast<NewsView>(shared_from_this()));
  container->setRenderer(renderer_);
  container->setDataSource(articlesDataSource_);

  std::weak_ptr<NewsView> weak = weakSelf();
  // The block holds no host: it must not be the last to let go of it off the main thread.
  auto listed = [weak, cache = flowHost_->cacheFolder()] {
    std::vector<std::string> entries = NewsFlowHost::listFolder(cache.get());
    sdk::DispatchQueue::main()->async([weak, entries = std::move(entries)]() mutable {
      if (auto view = weak.lock()) view->didListCache(std::move(entries));
    });
  };
  if (const std::shared_ptr<sdk::DispatchQueue>& queue = flowHost_->cacheQueue())
    queue->async(listed);
  else
    listed();
}

NewsView::~NewsView() {
  std::erase(LiveViews(), this);
  if (nuvexProtocol_) sdk::URLProtocol::unregisterClass(nuvexProtocol_);
  // Another live view over the same folder keeps it registered; one over another folder
  // does not keep this one.
  const std::vector<NewsView*>& others = LiveViews();
  const std::string& folder = cacheRoot();
  if (!folder.empty() &&
      std::none_of(others.begin(), others.end(), [&](const NewsView* other) { return other->cacheRoot() == folder; }))
    sdk::WebView::removeFileFolder(folder);
  if (pullTimer_) pullTimer_->invalidate();
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  // A tab may still show the article container: what this view gave it goes with the view.
  if (articleContainer_) {
    articleContainer_->setRenderer(nullptr);
    articleContainer_->setDataSource(nullptr);
  }
  feedEngine_.reset();
  if (NewsFlow* flow = newsflow()) {
    // The engine's last calls while it is ended (its feedback saved, entries and tiles let
    // go) still reach this view through its host.
    NewsFlow_removeListener(flow, flowHost_->listener());
    NewsFlow_destroy(flow);
  }
  // The engine may live on until its last request comes back; those requests hold the host,
  // which from now on reaches no view.
  if (flowHost_) {
    flowHost_->setFlow(nullptr);
    flowHost_->detachView();
  }
  if (std::shared_ptr<zarvo::CookieStorage> jar = cookies()) jar->flush();
}

void NewsView::didListCache(std::vector<std::string> entries) {
  const size_t count = entries.size();
  flowHost_->loadCache(newsflow(), std::move(entries));
  loaded_ = true;
  observe();
  setNeedsLayout();
  size_t editions = 0;
  for (NewsFlowCountryLanguage* pair = newsflow() ? NewsFlow_getCountryLanguages(newsflow()) : nullptr; pair;
       pair = NewsFlowCountryLanguage_getNext(pair))
    editions++;
  sdk::Log::write("News: the news engine read its cache: %zu entries found, %zu editions known", count, editions);

  std::weak_ptr<NewsView> weak = weakSelf();
  sdk::DispatchQueue::main()->async([weak] {
    std::shared_ptr<zarvo::BrowserManager> browsers = zarvo::BrowserManager::shared();
    if (auto view = weak.lock())
      view->didGetBrowserInfo(browsers->browserUserAgent(), browsers->browserAcceptLanguage());
  });
}

void NewsView::didGetBrowserInfo(const std::string& userAgent, const std::string& acceptLanguage) {
  userAgent_ = userAgent;
  flowHost_->setUserAgent(userAgent);
  if (newsflow()) NewsFlow_setBrowserInfo(newsflow(), userAgent.c_str(), acceptLanguage.c_str());
}

std::map<std::string, std::string> NewsView::parseQueryString(std::string_view query) {
  return NewsArticleParseQueryString(query);
}

bool NewsView::reportArticlePage(const std::string& articleId, std::string_view query) {
  if (!renderer_) return false;
  return NewsArticleReportPage(*renderer_, articleId, query);
}

bool NewsView::isRenderingArticlePage(const sdk::URL& document) const {
  if (!renderer_ || !document.isFileURL()) return false;
  std::optional<std::string> path = document.path();
  return path && !path->empty() && renderer_->isRenderingPageFile(*path);
}

NewsFlowArticle* NewsView::articleAtIndex(uint32_t index) {
  return newsflow() ? NewsFlow_getArticleAtIndex(newsflow(), index) : nullptr;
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
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kSaveWaitSeconds));
  auto drain = [&] { return !flowHost_ || flowHost_->drainCacheQueue(deadline, kSaveWaitSeconds); };
  // Removals queued earlier go first, so that none undoes what the engine writes now;
  // then the removal the engine may queue itself.
  bool kept = drain();
  if (newsflow() && loaded_) kept = NewsFlow_save(newsflow()) && kept;
  kept = drain() && kept;
  if (std::shared_ptr<zarvo::CookieStorage> jar = cookies(); jar && !jar->flush()) kept = false;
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
  const double scale = this->scale();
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

// --- Tiles ---

int64_t NewsView::addTile(std::shared_ptr<sdk::Image> image, const std::string& title) {
  auto newsTile = std::make_shared<NewsTile>(std::move(image), title, weakSelf());
  tiles_.push_back(newsTile);
  newsTile->setAlpha(0);
  newsTile->setHidden(true);
  if (scrollView_) scrollView_->insertSubviewAboveSubview(newsTile, activity_.get());
  return newsTile->tag();
}

void NewsView::freeData(int64_t tag) {
  auto found = std::find_if(tiles_.begin(), tiles_.end(), [tag](const auto& tile) { return tile->tag() == tag; });
  if (found == tiles_.end()) return;
  std::shared_ptr<NewsTile> tile = *found;
  tiles_.erase(found);
  tile->setHighlighted(false);
  tile->removeFromSuperview();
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
