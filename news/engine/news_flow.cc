/*
 * Runs the news engine's life and its scheduling, from creation through the host's settings and
 * ticks to teardown. The host's tick is NewsFlow_setVisibleArea: it runs the due timers, fits the
 * layout to the area and hands over to NewsFlow_schedule, which asks for articles and starts tile
 * rendering and the fetch queues. The wait for something to show lives in feedWaitSince and
 * waitingState, and NewsFlow_wakeMeUp asks the host for the tick that ends it. An engine with
 * requests still out is only marked for destruction; NewsFlow_endRequest frees it when the last
 * one is back.
 */
#include "news/engine/news_flow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "news/engine/news_flow_ads.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/news_flow_values.h"
#include "sdk/foundation/clock.h"

namespace {

constexpr uint32_t kThumbnailsMaximum = 54;
constexpr uint32_t kLargeImagesMaximum = 14;
constexpr uint32_t kFullContentsMaximum = 6;
constexpr uint32_t kAroundSelectedCapacity = 6;
constexpr uint32_t kAdMaximum = 10;
constexpr uint32_t kArticleTableLog2 = 6;  // 64 slots
constexpr uint32_t kAdSiteTableLog2 = 4;   // 16 slots
// Spent removal nodes kept for reuse; beyond five they are freed.
constexpr uint32_t kKeptRemovalNodes = 5;
constexpr int64_t kWaitForNetwork = 180;
// The tick that the wake brings at the end of a wait may read the clock a hair short of it.
constexpr double kWaitTolerance = 0.001;
constexpr int64_t kRefreshAge = 5400;           // older lists are reloaded, not refreshed
constexpr int64_t kPullReminderDelay = 129600;  // 36 hours

// How long the feed waits for something to show before its listeners are told. The
// environment variable ZARVO_TEST_NEWS_WAIT (seconds, above 0 and at most the real wait)
// shortens it for runs of the whole browser that check what the page shows once the wait
// is over; the wait's own length is proven on virtual time. Anything else keeps it whole.
double WaitForNews() {
  const char* text = std::getenv("ZARVO_TEST_NEWS_WAIT");
  if (!text || !*text) return double(kWaitForNetwork);
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // A nonzero *end rejects trailing text such as "5s". Writing !(seconds > 0) instead of seconds
  // <= 0 also rejects NaN, for which both plain comparisons would be false.
  if (*end || !(seconds > 0) || seconds > double(kWaitForNetwork)) return double(kWaitForNetwork);
  return seconds;
}

// With the network up, the feed starts to wait for something to show: the tick tells the
// listeners when it has waited as long as for a network that stays away.
void StartFeedWait(NewsFlow* flow) {
  if (!flow->networkAvailable || flow->loadingCache || flow->shuttingDown) return;
  flow->feedWaitSince = sdk::Clock::now();
  // Outcomes from before this wait are forgotten, so WaitEndedUnreachable judges only requests
  // that ended since it began.
  flow->waitMetUnreachable = flow->waitMetOther = false;
  NewsFlow_wakeMeUp(flow, flow->waitForNews);
}

// The feed shows something: a laid-out article, or the report of an empty category.
bool FeedShowsSomething(NewsFlow* flow) {
  // A layout may exist while it is still empty, so its presence proves nothing; its height must be
  // above 0.
  return flow->categoryEmpty || (flow->layout && flow->layout->height(flow->layout->self) > 0);
}

// Counts only the requests that can fill the feed. Pictures, ads, feedback and tile renders are
// left out, since waiting for them would not bring a first article.
bool FeedRequestInFlight(const NewsFlow* flow) {
  return flow->countriesInFlight || flow->categoriesInFlight || flow->templateRequests[0].owner ||
         flow->templateRequests[1].owner || flow->articleRequest.owner;
}

// Every request of the feed that ended since its wait began failed to reach the service,
// and one did.
bool WaitEndedUnreachable(const NewsFlow* flow) { return flow->waitMetUnreachable && !flow->waitMetOther; }

void NotifyTimeout(NewsFlow* flow) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->timeout) l->timeout(flow, l->userdata);
  });
}

// The documents the feed still lacks are asked for, as far as their gates allow.
void RequestMissingDocuments(NewsFlow* flow) {
  if (!NewsFlow_tileTemplate(flow)) NewsFlow_requestTemplates(flow);
  // A document already loaded is asked for again when its needs-request mark is set, not only when
  // it is absent.
  if (!flow->countriesLoaded || flow->countriesNeedRequest) NewsFlow_requestCountries(flow);
  if (!flow->categoriesLoaded || flow->categoriesNeedRequest) NewsFlow_requestCategories(flow);
}

// A pull after a wait whose requests all failed to reach the service asks again at once
// rather than when the gates' growing delays would: the person asking may have mended
// the network meanwhile, and the answer, either way, comes in a moment.
void RetryUnreachableDocuments(NewsFlow* flow) {
  if (!flow->countriesInFlight) flow->countriesGate.tries = 0;
  if (!flow->categoriesInFlight) flow->categoriesGate.tries = 0;
  for (NewsFlowTemplateRequest& request : flow->templateRequests)
    if (!request.owner) request.gate.tries = 0;
  // RequestMissingDocuments asks for no articles, so only their gate is reset here; the article
  // request itself is left to the rest of NewsFlow_refresh.
  if (!flow->articleRequest.owner) flow->articleRequest.gate.tries = 0;
  RequestMissingDocuments(flow);
}

// Reads next before the node is freed. Names may be null, as in the recycled removal nodes,
// because free accepts null.
void FreeNamedList(NewsFlowNamedNode* node) {
  while (node) {
    NewsFlowNamedNode* next = node->next;
    std::free(node->name);
    std::free(node);
    node = next;
  }
}

// Frees the nodes but not the list, which is a field of the engine. Its maximum is left alone.
void FreeRetentionList(NewsFlowRetentionList* list) {
  for (NewsFlowRetentionNode* node = list->head; node;) {
    NewsFlowRetentionNode* next = node->next;
    std::free(node);
    node = next;
  }
  list->head = list->tail = nullptr;
  list->count = 0;
}

bool InitItemArray(NewsFlowItemArray* array, uint32_t capacity) {
  array->items = static_cast<NewsFlowItem**>(std::calloc(capacity, sizeof(NewsFlowItem*)));
  // Capacity stays 0 when the allocation fails, so it does not promise slots that are not there.
  array->capacity = array->items ? capacity : 0;
  return array->items != nullptr;
}

// Columns of a screen side of `pixels` for `pointsPerInch`: 2, or in overview mode about
// one per 2.5 inches of 95% of the side, rounded, 1..3.
uint32_t ColumnsForSide(uint32_t pixels, uint32_t pointsPerInch, bool overviewMode) {
  if (!pointsPerInch || !overviewMode) return 2;
  double b = pointsPerInch;
  // Adding 1.25 * b, half the divisor, makes the truncation round to the nearest count. For 1536
  // pixels at 264 per inch: 95% is 1459, (1459 + 330) / 660 = 2.7, so 2 columns; 2048 pixels give
  // 1945 and 3.4, so 3.
  auto columns = int64_t((double(uint64_t(pixels) * 95 / 100) + 1.25 * b) / (2.5 * b));
  return uint32_t(std::clamp<int64_t>(columns, 1, 3));
}

// The first match wins, from the largest class 0 down to 3, and both sides must reach their
// bounds: 1024 by 768 is 0, while 960 by 640 falls through to 1 for its short side. Unknown sizes
// (0 by 0) count as class 0.
uint32_t DeviceClass(uint32_t shorter, uint32_t longer) {
  if ((shorter == 0 && longer == 0) || (longer >= 960 && shorter >= 720)) return 0;
  if (longer >= 640 && shorter >= 480) return 1;
  if (longer >= 470 && shorter >= 320) return 2;
  return 3;
}

uint32_t PageSize(uint32_t shorterPoints, uint32_t longerPoints, uint32_t widthPixels, uint32_t heightPixels,
                  uint32_t pointsPerInch, bool overviewMode) {
  if (longerPoints == 0 || widthPixels == 0) return overviewMode ? 9 : 18;
  uint32_t g = overviewMode ? 2 : 3;
  uint32_t shorterColumns = ColumnsForSide(std::min(widthPixels, heightPixels), pointsPerInch, overviewMode);
  uint32_t longerColumns = ColumnsForSide(std::max(widthPixels, heightPixels), pointsPerInch, overviewMode);
  // Takes the larger of the two orientations: rows along the long side times the columns of the
  // short one, and the reverse. For 1024 by 768 points outside overview mode, 5 * 2 = 10 beats 3 *
  // 2 = 6, and 3 * 10 gives 30. The divisions truncate before multiplying.
  return g * std::max(longerPoints / 197 * shorterColumns, shorterPoints / 197 * longerColumns);
}

// Stores the pointer only: FreeEngine frees the array, not the listeners, so each listener must
// live until it is removed or the engine stops calling. The array grows 2, 4, 8, and a failed
// growth leaves the old one in place.
bool AddListener(NewsFlow* flow, NewsFlowListener* listener) {
  if (flow->listenerCount == flow->listenerCapacity) {
    uint32_t capacity = flow->listenerCapacity ? flow->listenerCapacity * 2 : 2;
    auto* grown =
        static_cast<NewsFlowListener**>(std::realloc(flow->listeners, capacity * sizeof(NewsFlowListener*)));
    if (!grown) return false;
    flow->listeners = grown;
    flow->listenerCapacity = capacity;
  }
  flow->listeners[flow->listenerCount++] = listener;
  return true;
}

// Two passes, so the zero article count goes round before the zero heights do.
void NotifyCountAndHeightReset(NewsFlow* flow) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articleCountUpdated) l->articleCountUpdated(flow, l->userdata, 0, 0);
  });
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->columnHeightUpdated) l->columnHeightUpdated(flow, l->userdata, 0, 0);
  });
}

// Frees the engine and everything it owns. Live article handles are detached, not freed.
void FreeEngine(NewsFlow* flow) {
  // Also called for an engine whose creation stopped halfway: the zeroed allocation leaves the
  // parts not yet made null or empty, and the calls below must cope with that. Anything new the
  // engine owns has to be released here.
  NewsFlow_detachArticleHandles(flow);
  NewsFlow_freeRenderedTiles(flow);
  NewsFlow_freeTemplates(flow);
  NewsFlow_freeAds(flow);
  // These two own the layouts. The field layout merely points at one of them, so destroying it as
  // well would free the same layout twice.
  if (flow->portraitLayout) NewsFlow_destroyLayout(flow, flow->portraitLayout);
  if (flow->landscapeLayout) NewsFlow_destroyLayout(flow, flow->landscapeLayout);

  for (NewsFlowStringBuilder* builder :
       {&flow->requestBuilder, &flow->assetBuilder, &flow->thumbnailNameBuilder, &flow->imageNameBuilder,
        &flow->categoryListNameBuilder, &flow->adBuilder, &flow->adImageNameBuilder, &flow->figureNameBuilder})
    NewsFlowStringBuilder_free(builder);
  NewsFlowCategory_freeList(flow->categories);
  NewsFlowCountryLanguage_freeList(flow->countryLanguages);
  std::free(flow->listeners);
  std::free(flow->paintBoxes);
  // Only the slot arrays go here. The articles themselves were freed by NewsFlow_clearArticles in
  // ShutDown; a failed creation has none yet.
  std::free(flow->articleTable);
  std::free(flow->adSiteTable);
  std::free(flow->visibleArticles.items);
  std::free(flow->aroundSelected.items);
  for (NewsFlowRetentionList* list : {&flow->renderedTileList, &flow->thumbnailList, &flow->largeImageList, &flow->fullContentList})
    FreeRetentionList(list);
  for (NewsFlowRetentionNode* node = flow->freeRetentionNodes; node;) {
    NewsFlowRetentionNode* next = node->next;
    std::free(node);
    node = next;
  }
  // The reserved entry 0 is visited too; its pointers are null from calloc, which free accepts.
  for (uint32_t i = 0; i < flow->pictureSpecCount; i++) {
    std::free(flow->pictureSpecs[i].spec);
    std::free(flow->pictureSpecs[i].parameters);
  }
  std::free(flow->pictureSpecs);
  for (NewsFlowFetchQueue* queue : {&flow->imageQueue, &flow->fullContentQueue, &flow->adQueue, &flow->adImageQueue,
                                    &flow->trackingPixelQueue})
    NewsFlowFetchQueue_free(queue);
  NewsFlow_freeFeedback(flow);
  for (NewsFlowNamedNode* list :
       {flow->trackingURLs, flow->freeTrackingURLs, flow->delayedRemovals, flow->freeDelayedRemovals})
    FreeNamedList(list);
  NewsFlow_clearSkinVariables(flow);
  for (char* text : {flow->fullContentToken, flow->imageExtension, flow->templatesVersion,
                     flow->expectedTemplatesVersion, flow->categoriesVersion, flow->countriesVersion, flow->locale,
                     flow->platformName, flow->pendingFeedback, flow->placeholderImageURL, flow->placeholderImagePath,
                     flow->selectedArticleId, flow->categoryHint, flow->userAgent, flow->acceptLanguage, flow->userId,
                     flow->partnerId})
    std::free(text);
  std::free(flow);
}

// The end of a running engine: what it keeps across launches is written, the rest of its
// cache entries are let go, then it is freed.
void ShutDown(NewsFlow* flow) {
  // Must be set before NewsFlow_clearArticles, which would otherwise start a new wait and remove
  // the cached article list that the next launch reads.
  flow->shuttingDown = true;
  flow->listenerCount = 0;  // nobody hears the engine's end
  // With nothing left to send, the cache entry is removed, so feedback saved earlier does not come
  // back at the next launch.
  if (flow->pendingFeedback || flow->feedbackQueue)
    NewsFlow_saveFeedback(flow);
  else
    flow->platform->removeCache(flow->platform->userdata, "feedback");
  NewsFlow_clearArticles(flow);
  FreeEngine(flow);
}

// Returns false when an allocation fails and frees nothing itself; NewsFlow_create then calls
// FreeEngine. A null service, or a null field in it, counts as empty text.
bool InitEngine(NewsFlow* flow, const NewsFlowService* service, const char* locale, const char* userId,
                const char* imageExtension) {
  const NewsFlowService none{"", "", "", ""};
  if (!service) service = &none;
  bool ok = NewsFlowStringBuilder_init(&flow->requestBuilder, service->apiBase ? service->apiBase : "") &&
            NewsFlowStringBuilder_init(&flow->assetBuilder, service->assetBase ? service->assetBase : "") &&
            NewsFlowStringBuilder_init(&flow->thumbnailNameBuilder, kNewsFlowThumbnailPrefix) &&
            NewsFlowStringBuilder_init(&flow->imageNameBuilder, kNewsFlowImagePrefix) &&
            NewsFlowStringBuilder_init(&flow->categoryListNameBuilder, "categories_top_loc_") &&
            NewsFlowStringBuilder_init(&flow->adBuilder, service->adEndpoint ? service->adEndpoint : "") &&
            NewsFlowStringBuilder_init(&flow->adImageNameBuilder, kNewsFlowAdImagePrefix) &&
            NewsFlowStringBuilder_init(&flow->figureNameBuilder, kNewsFlowFigurePrefix);
  if (!ok) return false;
  flow->fullContentToken = NewsFlow_copyText(service->fullContentToken ? service->fullContentToken : "");
  // Entry 0 of the picture specs is reserved: it means "no spec".
  flow->pictureSpecs = static_cast<NewsFlowPictureSpec*>(std::calloc(4, sizeof(NewsFlowPictureSpec)));
  flow->pictureSpecCapacity = flow->pictureSpecs ? 4 : 0;
  flow->pictureSpecCount = flow->pictureSpecs ? 1 : 0;
  size_t extension = imageExtension ? std::strlen(imageExtension) : 0;
  // Two extra bytes for the leading dot and the terminator: "png" becomes ".png" in 5 bytes.
  // Without an extension the text is empty, with no lone dot.
  flow->imageExtension = static_cast<char*>(std::malloc(extension + 2));
  if (flow->imageExtension) {
    flow->imageExtension[0] = 0;
    if (extension) {
      flow->imageExtension[0] = '.';
      std::memcpy(flow->imageExtension + 1, imageExtension, extension + 1);
    }
  }
  flow->columns = 2;
  flow->locale = NewsFlow_copyText(locale ? locale : "");
  // The user id goes into request values: kept URL-encoded, at most 511 bytes.
  const char* id = userId ? userId : "";
  flow->userId = static_cast<char*>(std::malloc(512));
  if (flow->userId) NewsFlow_urlEncode(id, std::strlen(id), flow->userId, 512);
  return flow->fullContentToken && flow->pictureSpecs && flow->imageExtension && flow->locale && flow->userId;
}

}  // namespace

// --- Creation and destruction ---

NewsFlow* NewsFlow_create(const NewsFlowPlatform* platform, const NewsFlowService* service, const char* locale,
                          uint32_t widthPoints, uint32_t heightPoints, uint32_t pointsPerInch, uint32_t widthPixels,
                          uint32_t heightPixels, const char* userId, const char* imageExtension,
                          const char* platformName, NewsFlowListener* firstListener, bool largeImages, bool ads,
                          bool overviewMode) {
  // The zeroing matters: fields not set below rely on starting as 0, null or false, and so does
  // FreeEngine on the failure paths.
  auto* flow = static_cast<NewsFlow*>(std::calloc(1, sizeof(NewsFlow)));
  if (!flow) return nullptr;
  // The pointer is kept, not a copy of the table, so the platform must outlive the engine,
  // including the time after NewsFlow_destroy while requests are still out.
  flow->platform = platform;
  flow->waitForNews = WaitForNews();
  if (!InitEngine(flow, service, locale, userId, imageExtension)) {
    FreeEngine(flow);
    return nullptr;
  }

  uint32_t shorter = std::min(widthPoints, heightPoints);
  uint32_t longer = std::max(widthPoints, heightPoints);
  flow->deviceClass = DeviceClass(shorter, longer);
  flow->shortestSidePoints = shorter;
  // Stored only when both are known; otherwise they stay 0 and NewsFlow_setVisibleArea leaves the
  // column width uncapped.
  if (widthPixels && heightPixels) {
    flow->screenWidthPixels = widthPixels;
    flow->screenHeightPixels = heightPixels;
  }
  flow->pageSize = PageSize(shorter, longer, widthPixels, heightPixels, pointsPerInch, overviewMode);

  flow->thumbnailList.maximum = kThumbnailsMaximum;
  flow->largeImageList.maximum = kLargeImagesMaximum;
  flow->fullContentList.maximum = kFullContentsMaximum;
  flow->renderedTileList.maximum = flow->pageSize;
  flow->adMaximum = kAdMaximum;
  // At least 48 slots, the thumbnail limit less 6, or the page size when that is larger. A page
  // size of 30 gives 48 slots and a render window of 36; one of 60 gives 60 and 45.
  uint32_t visibleCapacity = std::max({kThumbnailsMaximum - 6, kLargeImagesMaximum - 6, kFullContentsMaximum - 6,
                                       flow->pageSize});
  flow->renderWindow = visibleCapacity * 3 / 4;
  flow->cachedDocumentMaximum = std::clamp<uint32_t>(flow->pageSize, 20, 54);
  flow->articleTableLog2 = kArticleTableLog2;
  flow->adSiteTableLog2 = kAdSiteTableLog2;
  flow->iconSizes[0] = 256;
  flow->iconSizes[1] = 64;
  flow->iconSizes[2] = 32;
  flow->iconSizes[3] = 24;
  bool ok = InitItemArray(&flow->visibleArticles, visibleCapacity) &&
            InitItemArray(&flow->aroundSelected, kAroundSelectedCapacity) &&
            NewsFlowFetchQueue_init(&flow->imageQueue, 3) && NewsFlowFetchQueue_init(&flow->fullContentQueue, 3) &&
            NewsFlowFetchQueue_init(&flow->adQueue, 1) && NewsFlowFetchQueue_init(&flow->adImageQueue, 3) &&
            NewsFlowFetchQueue_init(&flow->trackingPixelQueue, 3);
  flow->articleTable = static_cast<NewsFlowItem**>(std::calloc(size_t(1) << kArticleTableLog2, sizeof(NewsFlowItem*)));
  flow->adSiteTable =
      static_cast<NewsFlowAdSite**>(std::calloc(size_t(1) << kAdSiteTableLog2, sizeof(NewsFlowAdSite*)));
  flow->platformName = NewsFlow_copyText(platformName ? platformName : "");
  if (!ok || !flow->articleTable || !flow->adSiteTable || !flow->platformName ||
      (firstListener && !AddListener(flow, firstListener))) {
    FreeEngine(flow);
    return nullptr;
  }

  flow->overviewMode = overviewMode;
  // Overview mode wins: large images stay off there whatever the caller asks.
  flow->largeImages = largeImages && !overviewMode;
  flow->adsEnabled = ads;
  // The path and the URL are kept as a pair. If the platform has no such function or reports
  // failure, whatever it filled in is freed and both become null.
  if (!platform->getPlaceholderImagePathAndURL ||
      !platform->getPlaceholderImagePathAndURL(platform->userdata, &flow->placeholderImagePath,
                                               &flow->placeholderImageURL)) {
    std::free(flow->placeholderImagePath);
    std::free(flow->placeholderImageURL);
    flow->placeholderImagePath = flow->placeholderImageURL = nullptr;
  }
  // Starts in the low setting on purpose: NewsFlow_setDataHungry returns early when nothing
  // changes, so the call below needs a difference to act on. It ends with "mq" and a depth of 20,
  // and schedules nothing because no area is known yet.
  flow->dataHungry = false;
  flow->qualityWord = "lq";
  flow->prefetchDepth = 10;
  flow->networkAvailable = false;
  flow->pageShown = true;
  NewsFlow_setDataHungry(flow, true);
  // Seeds the C library's generator, which the whole process shares.
  std::srand(unsigned(NewsFlow_now()));
  return flow;
}

// The text need not end in a zero; the copy does. The caller owns it and releases it with
// std::free. Null means that memory ran out.
char* NewsFlow_copyText(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  return copy;
}

// Null stays null, while empty text gives an allocated empty string, so callers can tell the two
// apart.
char* NewsFlow_copyText(const char* text) { return text ? NewsFlow_copyText(std::string_view(text)) : nullptr; }

// Decides when the engine may be freed. A new kind of request whose completion touches the engine
// must be counted here, or ShutDown could free the engine while that completion is still to come.
bool NewsFlow_isIdle(const NewsFlow* flow) {
  return !flow->articleRequest.owner && !flow->categoriesInFlight && !flow->countriesInFlight &&
         !flow->templateRequests[0].owner && !flow->templateRequests[1].owner && !flow->feedbackInFlight &&
         !flow->tileRender.owner && flow->imageQueue.count == 0 && flow->fullContentQueue.count == 0 &&
         flow->adQueue.count == 0 && flow->adImageQueue.count == 0 && NewsFlow_trackingPixelsInFlight(flow) == 0;
}

// True means that the engine is being destroyed and may already be freed: the caller must return
// without touching it again.
bool NewsFlow_endRequest(NewsFlow* flow) {
  if (!flow->destroyWhenIdle) return false;
  if (NewsFlow_isIdle(flow)) ShutDown(flow);
  return true;
}

void NewsFlow_destroy(NewsFlow* flow) {
  if (!flow) return;
  if (NewsFlow_isIdle(flow)) {
    ShutDown(flow);
    return;
  }
  // Requests are still out: the last one to come back frees the engine.
  flow->listenerCount = 0;
  // From here on NewsFlow_setVisibleArea and NewsFlow_schedule return at once, so they start no
  // new work that would put off the end.
  flow->destroyWhenIdle = true;
}

// The platform's function is optional. Without it the wish is dropped, and a timer is noticed at
// whatever tick comes next.
void NewsFlow_wakeMeUp(NewsFlow* flow, double seconds) {
  if (flow->platform->wakeMeUp) flow->platform->wakeMeUp(flow->platform->userdata, seconds);
}

void NewsFlow_removeListener(NewsFlow* flow, NewsFlowListener* listener) {
  for (uint32_t i = 0; i < flow->listenerCount; i++) {
    if (flow->listeners[i] != listener) continue;
    // Closes the gap while keeping the order of the rest. One entry goes per call, so a listener
    // added twice stays in once; an unknown one changes nothing.
    std::memmove(&flow->listeners[i], &flow->listeners[i + 1], (flow->listenerCount - i - 1) * sizeof(listener));
    flow->listenerCount--;
    return;
  }
}

// Takes the feed back to an empty list at page 0 and tells the listeners. Serves a reload, an
// offline time-out and the shutdown, so the steps that must not happen at shutdown check
// shuttingDown.
void NewsFlow_clearArticles(NewsFlow* flow) {
  NewsFlow_clearLayouts(flow);
  NewsFlow_freeArticles(flow);
  flow->visibleArticles.count = 0;
  flow->visibleArticles.valid = false;
  flow->aroundSelected.count = 0;
  flow->aroundSelected.valid = false;
  flow->nextPage = 0;
  flow->refreshStamp = flow->listStamp = 0;
  flow->lastRefresh = flow->lastRefreshFromCache = 0;
  flow->refreshPageCounter = 0;
  flow->reloadPending = flow->endOfList = flow->categoryEmpty = false;
  flow->waitingState = kNewsFlowNotWaiting;
  StartFeedWait(flow);
  NotifyCountAndHeightReset(flow);
  // A request under way was made for the list just dropped, so it is marked stale to tell its
  // answer from one for the new list. One that has already timed out keeps that state.
  if (flow->articleRequest.owner && flow->articleRequest.state == kNewsFlowListNormal)
    flow->articleRequest.state = kNewsFlowListStale;
  flow->restoredFromCache = false;
  // While the cache is loading, the "articles" entry is still in use, and at shutdown it is meant
  // for the next launch; in both cases it stays.
  if (!flow->loadingCache && !flow->shuttingDown) {
    flow->platform->removeCache(flow->platform->userdata, "articles");
    flow->cachedDocumentCount = 0;
  }
}

// --- Settings from the host ---

void NewsFlow_setDataHungry(NewsFlow* flow, bool on) {
  if (flow->dataHungry == on) return;
  flow->dataHungry = on;
  flow->qualityWord = on ? "mq" : "lq";
  // The depth is the reserve NewsFlow_schedule keeps: it asks for another page when fewer than
  // this many articles are left, so 20 fetches earlier than 10.
  flow->prefetchDepth = on ? 20 : 10;
  // Before the first tick there is no area to schedule for; that tick does it.
  if (flow->areaKnown) NewsFlow_schedule(flow);
}

void NewsFlow_setVisible(NewsFlow* flow, bool shown) {
  if (flow->pageShown == shown) return;
  flow->pageShown = shown;
  if (shown) NewsFlow_schedule(flow);
}

void NewsFlow_setNetworkAvailable(NewsFlow* flow, bool available) {
  if (flow->networkAvailable == available) return;
  flow->networkAvailable = available;
  // Cleared both ways: StartFeedWait sets it anew when the network is up, and offline the wait is
  // measured from the article gate's last try instead.
  flow->feedWaitSince = 0;
  if (available) {
    // Read before the reset below, because it decides whether the owed article request is made
    // again at once.
    uint8_t wasWaiting = flow->waitingState;
    flow->waitingState = kNewsFlowNotWaiting;
    StartFeedWait(flow);
    RequestMissingDocuments(flow);
    if (flow->pendingFeedback || flow->feedbackQueue) NewsFlow_sendFeedback(flow);
    // Asked again only if the feed was waiting or had timed out and a refresh or reload is still
    // owed; a request still out is not doubled.
    if (!flow->articleRequest.owner && wasWaiting && (flow->refreshPageCounter || flow->reloadPending))
      NewsFlow_requestArticles(flow, false);
    if (flow->areaKnown) NewsFlow_schedule(flow);
    return;
  }
  // The first retry after the network returns waits only the first delay.
  for (NewsFlowRetryGate* gate : {&flow->categoriesGate, &flow->countriesGate, &flow->templateRequests[0].gate,
                                  &flow->templateRequests[1].gate, &flow->feedbackGate, &flow->articleRequest.gate})
    gate->tries = std::min<uint32_t>(gate->tries, 1);
  for (uint32_t i = 0; i < flow->trackingPixelQueue.count; i++) {
    NewsFlowRetryGate* gate = &flow->trackingPixelQueue.order[i]->gate;
    gate->tries = std::min<uint32_t>(gate->tries, 1);
  }
  // Brings the tick that times out a request caught by the loss of the network. With the usual 180
  // seconds, one tried 50 seconds ago gets a wake in 130; an older one is due at once.
  if (flow->articleRequest.owner)
    NewsFlow_wakeMeUp(flow, std::max(0.0, flow->waitForNews - NewsFlow_secondsSinceTry(&flow->articleRequest.gate)));
}

// Returns 1 when the present list is refreshed in place or a first-page request is already out,
// and 0 when the list is loaded anew.
int NewsFlow_refresh(NewsFlow* flow, bool reload) {
  // Worked out first, because both NewsFlow_clearArticles and StartFeedWait can reset the outcome
  // flags that WaitEndedUnreachable reads.
  const bool askAgain = flow->networkAvailable && WaitEndedUnreachable(flow) && !FeedRequestInFlight(flow);
  flow->categoryEmpty = false;
  flow->waitingState = kNewsFlowNotWaiting;
  if (reload)
    NewsFlow_clearArticles(flow);  // which starts the wait
  else
    StartFeedWait(flow);
  if (askAgain) RetryUnreachableDocuments(flow);
  if (!reload) {
    // The first page is already on its way, so that request is turned into a reload rather than a
    // second one being sent.
    if (flow->articleRequest.owner && flow->articleRequest.page == 0) {
      flow->articleRequest.reload = true;
      return 1;
    }
    // Needs a list, or at least one page passed, and a refresh less than 90 minutes ago: after
    // 3600 seconds the list is refreshed, after exactly 5400 it is reloaded.
    if ((flow->articleHead || flow->nextPage > 0) && NewsFlow_now() - flow->lastRefresh < kRefreshAge) {
      // A refresh already under way keeps its page count instead of starting over.
      if (!flow->refreshPageCounter) flow->refreshPageCounter = 1;
      if (!flow->articleRequest.owner) NewsFlow_requestArticles(flow, false);
      return 1;
    }
    flow->refreshPageCounter = 0;
    // The old list is not cleared here; the mark makes NewsFlow_schedule request the new one, now
    // or at the first tick.
    flow->reloadPending = true;
  }
  if (flow->areaKnown) NewsFlow_schedule(flow);
  return 0;
}

// Success, with a null error, also counts as other. A single such outcome is enough to make
// WaitEndedUnreachable false, and the wait then runs its full length.
void NewsFlow_noteFeedOutcome(NewsFlow* flow, const char* error, int retryable) {
  if (error && retryable == kNewsFlowUnreachable)
    flow->waitMetUnreachable = true;
  else
    flow->waitMetOther = true;
}

void NewsFlow_timeOutIfUnreachable(NewsFlow* flow) {
  // Before the first tick the host shows no feed yet, and that tick's layout would tell
  // it of an empty feed after the time-out: the first tick looks again.
  if (!flow->areaKnown || !flow->networkAvailable || !flow->feedWaitSince ||
      flow->waitingState == kNewsFlowWaitTimedOut)
    return;
  // A request still out may yet succeed, so the early end waits until none is left and the feed is
  // still empty.
  if (!WaitEndedUnreachable(flow) || FeedRequestInFlight(flow) || FeedShowsSomething(flow)) return;
  // Ends the wait as well, so RunTimers does not tell the listeners about it a second time.
  flow->feedWaitSince = 0;
  flow->waitingState = kNewsFlowWaitTimedOut;
  NotifyTimeout(flow);
}

// The text belongs to the engine and changes under the caller: RunTimers empties it once a waiting
// feed shows something. Copy it to keep it.
const char* NewsFlow_getLastFailure(const NewsFlow* flow) { return flow->lastFailure; }

uint32_t NewsFlow_getPullReminderDelay(NewsFlow* flow) {
  // Falls back to the time of the cached list when this run has had no refresh. A list 10 hours
  // old (36000 seconds) leaves 93600 seconds; one of 36 hours or more leaves 0.
  int64_t last = flow->lastRefresh ? flow->lastRefresh : flow->lastRefreshFromCache;
  if (!last) return kPullReminderDelay;
  // A clock set back makes the age negative: the whole delay is left.
  int64_t age = std::max<int64_t>(NewsFlow_now() - last, 0);
  return age >= kPullReminderDelay ? 0 : uint32_t(kPullReminderDelay - age);
}

// --- The tick and the scheduler ---

namespace {

// Requests whose gates have come due, delayed removals, the wait for the network (or for a
// failing service) and the hourly retry of failed pictures: the tick's first steps.
void RunTimers(NewsFlow* flow) {
  int64_t now = NewsFlow_now();
  if (flow->networkAvailable) {
    if (NewsFlow_gateDue(&flow->categoriesGate, NewsFlow_retryDelays(kNewsFlowGateCategories)))
      NewsFlow_requestCategories(flow);
    // Countries have a second trigger besides their gate: while no version is known, the time set
    // in nextCountriesCheck.
    if (NewsFlow_gateDue(&flow->countriesGate, NewsFlow_retryDelays(kNewsFlowGateCountries)) ||
        (!flow->countriesVersion && flow->nextCountriesCheck && now >= flow->nextCountriesCheck))
      NewsFlow_requestCountries(flow);
    const double* templateDelays = NewsFlow_retryDelays(kNewsFlowGateTemplate);
    if (NewsFlow_gateDue(&flow->templateRequests[0].gate, templateDelays) ||
        NewsFlow_gateDue(&flow->templateRequests[1].gate, templateDelays))
      NewsFlow_requestTemplates(flow);
    if (NewsFlow_gateDue(&flow->feedbackGate, NewsFlow_retryDelays(kNewsFlowGateFeedback))) NewsFlow_sendFeedback(flow);
    NewsFlow_startTrackingPixels(flow);
  }

  // Looks at the head alone and takes one removal per tick, so the list must be in order of time.
  // The wake below brings the tick for the next one, at once if that is already due.
  if (NewsFlowNamedNode* removal = flow->delayedRemovals; removal && removal->time <= now) {
    flow->delayedRemovals = removal->next;
    flow->platform->removeCache(flow->platform->userdata, removal->name);
    std::free(removal->name);
    // A recycled node must not keep the freed name: FreeNamedList would free it again.
    removal->name = nullptr;
    if (flow->freeDelayedRemovalCount < kKeptRemovalNodes) {
      removal->next = flow->freeDelayedRemovals;
      flow->freeDelayedRemovals = removal;
      flow->freeDelayedRemovalCount++;
    } else {
      std::free(removal);
    }
    if (flow->delayedRemovals) NewsFlow_wakeMeUp(flow, double(std::max<int64_t>(flow->delayedRemovals->time - now, 0)));
  }

  NewsFlowListRequest* request = &flow->articleRequest;
  // Offline there are two reasons to time out: the feed waits for the network, or an article
  // request is out that has not timed out yet.
  bool waiting = flow->waitingState == kNewsFlowWaitingForNetwork ||
                 (request->owner && request->state != kNewsFlowListTimedOut);
  if (!flow->networkAvailable && waiting && NewsFlow_secondsSinceTry(&request->gate) >= flow->waitForNews) {
    if (request->owner) {
      request->gate.tries = 0;
      // Must come before the two states set below: NewsFlow_clearArticles marks the request stale
      // and resets waitingState, and would undo them. Only a reload gives up the old list; after a
      // plain refresh it stays on screen.
      if (request->reload && request->state != kNewsFlowListStale) NewsFlow_clearArticles(flow);
      request->state = kNewsFlowListTimedOut;  // its answer will be ignored
    }
    flow->waitingState = kNewsFlowWaitTimedOut;
    NotifyTimeout(flow);
  }

  // With the network up, a service that keeps failing, or never answers, or sends nothing
  // that can be laid out, leaves the feed empty: after the same time the listeners are
  // told, as when the network stays away. The requests go on with their gates; their
  // answers are still taken.
  if (flow->networkAvailable && flow->feedWaitSince) {
    if (FeedShowsSomething(flow)) {
      flow->feedWaitSince = 0;
      flow->lastFailure[0] = 0;
    } else if (flow->waitingState != kNewsFlowWaitTimedOut &&
               sdk::Clock::now() - flow->feedWaitSince + kWaitTolerance >= flow->waitForNews) {
      flow->feedWaitSince = 0;
      flow->waitingState = kNewsFlowWaitTimedOut;
      NotifyTimeout(flow);
    }
  }

  if (flow->retryFailedImagesTime && now >= flow->retryFailedImagesTime) {
    // Zeroed before the queues run, so a new time set meanwhile is not lost.
    flow->retryFailedImagesTime = 0;
    NewsFlow_clearFailedImageMarks(flow);
    NewsFlow_runImageQueue(flow);
    NewsFlow_runFullContentQueue(flow);
  }
}

// A new column count or width: the layout of the orientation takes it, or another one is
// made, and everything laid out or drawn for the old one is dropped.
void ChangeColumns(NewsFlow* flow, uint32_t columns, uint32_t columnWidth, bool landscape) {
  // Each orientation keeps its own layout, so turning the screen back finds the earlier one as
  // long as its columns and width still match.
  NewsFlowLayout** layout = landscape ? &flow->landscapeLayout : &flow->portraitLayout;
  if (*layout && !NewsFlow_layoutMatches(*layout, columns, columnWidth)) {
    NewsFlow_destroyLayout(flow, *layout);
    *layout = nullptr;
  }
  if (!*layout) *layout = NewsFlow_createLayout(flow, columns, columnWidth, landscape);
  // May be null when no layout could be made; the fill below and NewsFlow_schedule both check for
  // that.
  flow->layout = *layout;
  // A render under way still calls back; only its result is dropped.
  flow->tileRender.article = nullptr;
  NotifyCountAndHeightReset(flow);
  NewsFlow_freeRenderedTiles(flow);
  // These lists were gathered for the old layout and have to be built again before use.
  flow->visibleArticles.valid = false;
  flow->aroundSelected.valid = false;
  flow->columns = columns;
  flow->columnWidth = columnWidth;
  if (flow->layout) NewsFlow_fillLayout(flow);
}

}  // namespace

// The host's tick, called again even when nothing has moved, since timers and retries run from
// here. Top and height are the scrolled area including the inset; they are stored relative to the
// content below it.
void NewsFlow_setVisibleArea(NewsFlow* flow, uint32_t top, uint32_t width, uint32_t height, bool /*landscape*/,
                             uint32_t margin, uint32_t topInset, uint32_t pixelsPerInch) {
  if (flow->destroyWhenIdle) return;
  // Comes before the check for an unchanged area, so a reader who does not scroll still gets
  // retries and time-outs.
  RunTimers(flow);

  // The part of the inset still in view covers no articles. With an inset of 100, a top of 30 and
  // a height of 800, 70 are hidden: the top becomes 0 and the height 730. A top of 150 becomes 50.
  if (top < topInset) {
    uint32_t hidden = topInset - top;
    height = height > hidden ? height - hidden : 0;
    top = 0;
  } else {
    top -= topInset;
  }

  // Nothing moved: offline there is nothing to do, and online a due article retry goes through the
  // whole scheduler, while otherwise the queues alone are continued.
  if (flow->areaKnown && top == flow->visibleTop && width == flow->visibleWidth && height == flow->visibleHeight) {
    if (!flow->networkAvailable) return;
    if (NewsFlow_gateDue(&flow->articleRequest.gate, NewsFlow_retryDelays(kNewsFlowGateArticles))) {
      NewsFlow_schedule(flow);
      return;
    }
    NewsFlow_runImageQueue(flow);
    NewsFlow_runFullContentQueue(flow);
    NewsFlow_runAdQueue(flow);
    NewsFlow_runAdImageQueue(flow);
    return;
  }

  flow->visibleArticles.valid = false;
  // Until the first column width is set, the position is remembered; a later tick at another top
  // means that the reader has scrolled, which ends the restored state.
  if (flow->restoredFromCache) {
    if (!flow->columnWidth)
      flow->rememberedTop = top;
    else if (top != flow->rememberedTop)
      flow->restoredFromCache = false;
  }

  // Guards the unsigned subtraction: margins wider than the area give 0, not a huge width.
  uint32_t usable = width > 2 * margin ? width - 2 * margin : 0;
  uint32_t columns = 2;
  uint32_t columnWidth;
  if (flow->overviewMode) {
    // A tile may fill the height in landscape, but only half of it in portrait.
    flow->maxTileHeight = width >= height ? height : height / 2;
    if (pixelsPerInch) {
      double p = pixelsPerInch;
      // One column per 2.5 inches, rounded, from 1 to 3. At 160 pixels per inch a usable width of
      // 700 gives (700 + 200) / 400 = 2.25, so 2 columns; 1000 gives 3.
      columns = uint32_t(std::clamp<int64_t>(int64_t((usable + 1.25 * p) / (2.5 * p)), 1, 3));
    }
    columnWidth = usable / columns;
  } else {
    flow->maxTileHeight = 0;
    columnWidth = usable / 2;
    // Keeps columns from growing too wide in landscape. On a 1080 by 1920 screen with margins of
    // 20, 95% of 1080 is 1026, a portrait column is 493 and the cap 739; half of the landscape
    // width, 940, is cut to that.
    if (height && flow->screenWidthPixels && flow->screenHeightPixels) {
      // At most one and a half columns of the portrait screen's width.
      uint32_t shorter = std::min(flow->screenWidthPixels, flow->screenHeightPixels) * 95 / 100;
      uint32_t widest = shorter > 2 * margin ? (shorter - 2 * margin) / 2 * 3 / 2 : 0;
      columnWidth = std::min(columnWidth, widest);
    }
  }
  // Columns start at 2 with a width of 0, so the first tick with a usable width comes through here
  // and makes the first layout.
  if (columns != flow->columns || columnWidth != flow->columnWidth) ChangeColumns(flow, columns, columnWidth, width >= height);

  uint32_t laidOut = columns * columnWidth;
  // Centres what the cap or the rounding left over: two columns of 739 in a width of 1920 leave
  // 442, so the offset is 221.
  flow->leftOffset = width > laidOut ? (width - laidOut) / 2 : 0;
  flow->topInset = topInset;
  flow->visibleTop = top;
  flow->visibleWidth = width;
  flow->visibleHeight = height;
  // Read before areaKnown is set, which must be true by the time NewsFlow_timeOutIfUnreachable is
  // called below.
  const bool first = !flow->areaKnown;
  flow->areaKnown = true;
  NewsFlow_schedule(flow);
  if (first) NewsFlow_timeOutIfUnreachable(flow);
}

void NewsFlow_schedule(NewsFlow* flow) {
  if (flow->destroyWhenIdle) return;
  bool mayFetchMore;
  if (flow->articleRequest.owner) {
    mayFetchMore = false;
  } else if (flow->refreshPageCounter || flow->reloadPending) {
    // An owed refresh or reload goes before the next page, and one article request at a time is
    // the rule, so nothing more is fetched in this pass.
    NewsFlow_requestArticles(flow, false);
    mayFetchMore = false;
  } else {
    mayFetchMore = !flow->categoryEmpty;
  }

  uint32_t below = 0;
  if (flow->layout && NewsFlow_layoutCovers(flow, flow->visibleTop, flow->visibleTop + flow->visibleHeight, &below)) {
    if (mayFetchMore && !flow->endOfList) {
      uint32_t count = 0;
      int32_t selected;
      // Two reasons to extend the list: little is left below the screen, or the selected article
      // is near the end. With 50 articles, the one at index 35 has 14 after it, fewer than a depth
      // of 20, so a page is requested even if the screen itself is far from the end.
      if (below < flow->prefetchDepth)
        NewsFlow_requestArticles(flow, true);
      else if (flow->selectedArticleId && (selected = NewsFlow_selectedIndex(flow, &count)) >= 0 &&
               count - uint32_t(selected) - 1 < flow->prefetchDepth)
        NewsFlow_requestArticles(flow, true);
    }
  } else if (mayFetchMore && !flow->endOfList) {
    // No layout to ask how far the list reaches: fetch whenever allowed, up to the end of
    // the list (past it the same empty page would be asked for again and again).
    NewsFlow_requestArticles(flow, true);
  }

  // Articles may be requested before this point, but tiles, pictures and ads wait until both
  // documents are there.
  if (!flow->categoriesLoaded || !flow->countriesLoaded) return;
  // One tile is rendered at a time; the queues below are started only while they have a free slot.
  if (!flow->tileRender.owner) NewsFlow_renderNextTile(flow);
  if (flow->imageQueue.count < flow->imageQueue.capacity) NewsFlow_runImageQueue(flow);
  if (flow->fullContentQueue.count < flow->fullContentQueue.capacity) NewsFlow_runFullContentQueue(flow);
  if (flow->adQueue.count < flow->adQueue.capacity) NewsFlow_runAdQueue(flow);
  if (flow->adImageQueue.count < flow->adImageQueue.capacity) NewsFlow_runAdImageQueue(flow);
  if (flow->trackingPixelQueue.count < flow->trackingPixelQueue.capacity) NewsFlow_runTrackingPixelQueue(flow);
}

// Only grows: a smaller or equal size succeeds and changes nothing. False means that memory ran
// out, with the old page size and array still valid.
bool NewsFlow_growPageSize(NewsFlow* flow, uint32_t pageSize) {
  if (pageSize <= flow->pageSize) return true;
  NewsFlowItemArray* visible = &flow->visibleArticles;
  // Within the present capacity the array and the render window stay as they are: going from 30 to
  // 40 with 48 slots changes only the page size and the tile limit. Going to 60 reallocates and
  // sets the window to 45.
  if (pageSize > visible->capacity) {
    auto* grown = static_cast<NewsFlowItem**>(std::realloc(visible->items, pageSize * sizeof(NewsFlowItem*)));
    if (!grown) return false;
    visible->items = grown;
    visible->capacity = pageSize;
    flow->renderWindow = pageSize * 3 / 4;
  }
  flow->pageSize = pageSize;
  flow->renderedTileList.maximum = pageSize;
  return true;
}
