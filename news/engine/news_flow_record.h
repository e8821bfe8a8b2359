// The engine's record and the small records it is made of, for the engine's own files
// and their tests; hosts see NewsFlow as opaque (news_flow.h).
//
// Memory: everything here is allocated with the C allocator and owned by the record.
// Times are 64-bit seconds since 1970 (sdk::Clock::now()).
#pragma once

#include <cstdint>

#include "news/engine/news_flow.h"

struct NewsFlowItem;
struct NewsFlowAdSite;
struct NewsFlowAd;
struct NewsFlowAdNode;
struct NewsFlowAdImage;
struct NewsFlowPaintBox;
struct NewsFlowLayout;
struct NewsFlowArticle;
struct NewsFlowFeedbackEvent;
struct NewsTemplate;

// When a failed request may be tried again: its last try and how many tries failed in a
// row (0: never tried, or the last try succeeded).
struct NewsFlowRetryGate {
  int64_t seconds;       // of the last try, since 1970
  int32_t microseconds;  // of the last try
  uint32_t tries;
};

// A category of the engine's list, in server order.
struct NewsFlowCategoryIcon {
  char* url;  // relative to the asset base, or a data: URL
  bool mono;
  int32_t width;
  int32_t height;
};
struct NewsFlowCategory {
  NewsFlowCategory* next;
  NewsFlow* engine;
  char* code;  // "top" for top stories
  char* name;
  uint32_t iconCount;
  NewsFlowCategoryIcon* icons;
  uint32_t chosenIcon;
  uint32_t colourIcon;
  uint32_t monoIcon;
  bool chosenPresent;
  bool colourPresent;
  bool monoPresent;
  bool fetching;
  NewsFlowRetryGate iconGate;
  bool hidden;
};

// A country and language pair (an edition).
struct NewsFlowCountry {
  char* name;
  char* code;
};
struct NewsFlowLanguage {
  char* name;
  char* code;
};
struct NewsFlowCountryLanguage {
  NewsFlowCountryLanguage* next;
  NewsFlowCountry country;
  NewsFlowLanguage language;
};

// A fixed base text that later text is appended to: appending at position p writes at
// base + p, so each build that starts at 0 replaces the previous one after the base.
struct NewsFlowStringBuilder {
  char* text;           // always 0-terminated
  uint32_t baseLength;  // length of the fixed base
  uint32_t capacity;    // bytes allocated
};

// One fetch of a queue: owner is the engine while the fetch is under way.
struct NewsFlowFetchSlot {
  NewsFlow* owner;
  void* target;     // the item, category, ad site, media entry or tracking URL fetched for
  uint8_t data[4];  // which icon, which image kind: the queue's own use
  NewsFlowRetryGate gate;  // for queues whose gate is the slot's (tracking pixels)
};

// A bounded queue of fetch slots; the busy ones come first.
struct NewsFlowFetchQueue {
  NewsFlowFetchSlot* slots;  // `capacity` slots
  NewsFlowFetchSlot** order;  // busy slots first, `count` of them
  uint32_t count;
  uint32_t capacity;
};

// A retention list (least recently used first) of items that own cache entries or memory.
struct NewsFlowRetentionNode {
  NewsFlowRetentionNode* previous;
  NewsFlowRetentionNode* next;
  NewsFlowItem* item;
  uint8_t mark;  // eviction's working mark
};
struct NewsFlowRetentionList {
  NewsFlowRetentionNode* head;
  NewsFlowRetentionNode* tail;
  uint32_t count;
  uint32_t maximum;
};

struct NewsFlowPictureSpec {
  char* spec;
  char* parameters;
};

// A growable array of item pointers with a valid flag.
struct NewsFlowItemArray {
  NewsFlowItem** items;
  uint32_t count;
  uint32_t capacity;
  bool valid;
};

// The article-list request in flight.
enum : uint8_t { kNewsFlowListNormal = 0, kNewsFlowListStale = 1, kNewsFlowListTimedOut = 2 };
struct NewsFlowListRequest {
  NewsFlow* owner;
  uint8_t state;
  int32_t page;
  bool reload;
  NewsFlowRetryGate gate;
};

struct NewsFlowTemplateRequest {
  NewsFlow* owner;
  const char* name;
  NewsFlowRetryGate gate;
};

struct NewsFlowTileRender {
  NewsFlow* owner;  // the engine while a render is under way
  NewsFlowItem* article;
  uint32_t boxWidth;
  uint32_t columnWidth;
  uint32_t boxHeight;
  bool final;
  bool retryDrawn;  // not final: the thumbnail drawn as its placeholder while tried again
  NewsLayoutProgram* program;
};

struct NewsFlowNamedNode {  // a delayed cache removal or a tracking URL
  NewsFlowNamedNode* next;
  char* name;
  int64_t time;
};

struct NewsFlowSkinVariable {
  char* key;
  char* value;
};

enum : uint8_t { kNewsFlowNotWaiting = 0, kNewsFlowWaitingForNetwork = 1, kNewsFlowWaitTimedOut = 2 };

struct NewsFlow {
  // Host and URL builders.
  const NewsFlowPlatform* platform;
  NewsFlowStringBuilder requestBuilder;  // the news API base
  NewsFlowStringBuilder assetBuilder;    // the asset base
  NewsFlowStringBuilder thumbnailNameBuilder;
  NewsFlowStringBuilder imageNameBuilder;
  NewsFlowStringBuilder categoryListNameBuilder;
  NewsFlowStringBuilder adBuilder;  // the ad endpoint
  NewsFlowStringBuilder adImageNameBuilder;
  NewsFlowStringBuilder figureNameBuilder;
  char* fullContentToken;

  // Lists and selection.
  NewsFlowCategory* categories;
  NewsFlowCountryLanguage* countryLanguages;
  NewsFlowListener** listeners;
  uint32_t listenerCount;
  uint32_t listenerCapacity;
  bool iconsReady;
  NewsFlowCategory* currentCategory;
  NewsFlowCountryLanguage* currentCountryLanguage;

  // Layout.
  uint32_t columns;
  NewsFlowPaintBox* paintBoxes;
  uint32_t paintBoxCount;
  uint32_t paintBoxCapacity;
  NewsFlowLayout* layout;
  NewsFlowLayout* portraitLayout;
  NewsFlowLayout* landscapeLayout;
  uint32_t leftOffset;
  uint32_t topInset;
  uint32_t columnWidth;
  uint32_t maxTileHeight;

  // Articles.
  NewsFlowItem** articleTable;
  uint32_t articleCount;
  uint32_t articleTableDeleted;  // slots marked deleted
  uint32_t articleTableLog2;
  NewsFlowItem* articleHead;
  NewsFlowItem* articleTail;
  NewsFlowAdSite** adSiteTable;
  uint32_t adSiteCount;
  uint32_t adSiteTableLog2;
  NewsFlowItemArray visibleArticles;
  NewsFlowItemArray aroundSelected;
  uint32_t renderWindow;
  NewsFlowRetentionList renderedTileList;
  NewsFlowRetentionList thumbnailList;
  NewsFlowRetentionList largeImageList;
  NewsFlowRetentionList fullContentList;
  NewsFlowRetentionNode* freeRetentionNodes;
  NewsFlowAdNode* adList;  // sites holding an ad, oldest first (news_flow_ads.h)
  uint32_t adCount;
  uint32_t adMaximum;
  NewsFlowAdImage** adImageBuckets;
  uint32_t adImageCount;
  uint32_t adImageBucketCount;  // also the most entries it holds
  uint32_t prefetchDepth;

  // Templates.
  NewsTemplate* simpleTileTemplate;   // "article-box-simple"
  NewsTemplate* previewTileTemplate;  // "article-box-preview"
  NewsTemplate* pageTemplate;         // "article-preview"
  uint32_t figuresUsed;
  NewsFlowPictureSpec* pictureSpecs;  // entry 0 means no spec
  uint32_t pictureSpecCount;
  uint32_t pictureSpecCapacity;
  const char* qualityWord;  // "mq" or "lq"
  char* imageExtension;     // "." + extension, or ""

  // Switches.
  bool largeImages;
  bool adsEnabled;
  bool overviewMode;
  bool pageTemplateShowsAds;
  bool dataHungry;
  bool networkAvailable;
  bool pageShown;

  // Visible area, after the top inset.
  uint32_t visibleTop;
  uint32_t visibleWidth;
  uint32_t visibleHeight;

  NewsFlowTileRender tileRender;

  // Queues.
  NewsFlowFetchQueue imageQueue;
  NewsFlowFetchQueue fullContentQueue;
  NewsFlowFetchQueue adQueue;
  NewsFlowFetchQueue adImageQueue;
  NewsFlowFetchQueue trackingPixelQueue;

  // Paging.
  int32_t nextPage;
  int64_t refreshStamp;
  int64_t listStamp;
  int64_t lastRefresh;           // 0: never
  int64_t lastRefreshFromCache;  // 0: none
  int32_t refreshPageCounter;
  bool reloadPending;
  bool endOfList;
  bool categoryEmpty;
  uint8_t waitingState;
  // With the network up: when the feed began to have nothing to show (0: it shows
  // something, or the wait is not counted yet), and the last failure of a request the feed
  // waits for ("" before any), for the host to name when the wait times out.
  double feedWaitSince;
  char lastFailure[160];
  // How long the feed waits for something to show, with the network up or not (seconds).
  double waitForNews;
  // Of the requests the feed waits for, since its wait began: whether one never reached
  // the service (kNewsFlowUnreachable), and whether one ended any other way (an answer,
  // or a failure that waiting may mend).
  bool waitMetUnreachable;
  bool waitMetOther;

  // Versions and refresh.
  char* templatesVersion;
  char* expectedTemplatesVersion;
  char* categoriesVersion;
  char* countriesVersion;
  int64_t nextCountriesCheck;  // 0: none
  bool categoriesLoaded;
  bool countriesLoaded;
  bool categoriesNeedRequest;
  bool countriesNeedRequest;

  // Device.
  char* locale;
  char* platformName;
  uint32_t deviceClass;
  uint32_t iconSizes[4];
  uint32_t iconSize;  // 0 until known
  uint32_t shortestSidePoints;
  uint32_t screenWidthPixels;
  uint32_t screenHeightPixels;

  // Requests in flight.
  bool destroyWhenIdle;
  NewsFlowListRequest articleRequest;
  bool categoriesInFlight;
  bool categoriesAskAgain;
  NewsFlowRetryGate categoriesGate;
  bool countriesInFlight;
  NewsFlowRetryGate countriesGate;
  NewsFlowTemplateRequest templateRequests[2];
  bool feedbackInFlight;
  char* pendingFeedback;
  NewsFlowRetryGate feedbackGate;
  NewsFlowFeedbackEvent* feedbackQueue;  // newest first
  uint32_t feedbackCount;
  NewsFlowFeedbackEvent* freeFeedbackEvents;
  uint32_t freeFeedbackCount;
  NewsFlowNamedNode* trackingURLs;  // pending, newest first
  uint32_t trackingURLCount;
  NewsFlowNamedNode* freeTrackingURLs;
  uint32_t freeTrackingURLCount;
  NewsFlowNamedNode* delayedRemovals;  // soonest first
  NewsFlowNamedNode* freeDelayedRemovals;
  uint32_t freeDelayedRemovalCount;

  // Other.
  char* placeholderImageURL;
  char* placeholderImagePath;
  int64_t retryFailedImagesTime;  // 0: none
  NewsFlowArticle* articleHandles;
  char* selectedArticleId;
  char* categoryHint;
  // The ad settings of the last list reply, and the ads shown.
  char* partnerId;  // URL-encoded
  uint32_t adInterval;
  uint32_t adCap;
  uint32_t adsShown;
  uint32_t adsSinceLast;  // the view counter
  bool browserInfoKnown;
  uint32_t cachedDocumentCount;
  uint32_t cachedDocumentMaximum;
  uint32_t rememberedTop;
  bool restoredFromCache;
  char* userAgent;       // URL-encoded
  char* acceptLanguage;  // URL-encoded
  char* userId;          // URL-encoded
  NewsFlowSkinVariable* skinVariables;
  uint32_t skinVariableCount;
  uint32_t skinVariableLog2;
  bool pageSizeGrewDuringPaint;
  bool painting;
  bool loadingCache;
  bool shuttingDown;
  uint32_t viewportWidth;
  uint32_t viewportHeight;
  bool batchingLayoutNotes;
  uint32_t pendingArticleCountAdded;
  uint32_t pendingColumnHeightAdded;
  uint32_t pendingArticleCount;
  uint32_t pendingColumnHeight;
  bool addingToLayout;  // a layout's add is under way: a dead article waits for it to return

  uint32_t pageSize;
  bool areaKnown;  // a tick has stored a visible area
};

// Calls `call(listener)` for each listener in order. The count is read again after each
// call and a listener that removed itself (or one before it) does not make the next one
// be skipped.
template <typename Call>
void NewsFlow_eachListener(NewsFlow* flow, Call call) {
  uint32_t i = 0;
  while (i < flow->listenerCount) {
    NewsFlowListener* listener = flow->listeners[i];
    call(listener);
    if (i < flow->listenerCount && flow->listeners[i] == listener) i++;
    else {
      // The array moved down: go on from the first entry after the one just called.
      uint32_t at = 0;
      while (at < flow->listenerCount && flow->listeners[at] != listener) at++;
      i = at < flow->listenerCount ? at + 1 : i;
    }
  }
}

// --- Engine internals shared by the engine's files ---
// A malloc'd copy; null for null or when memory runs out.
char* NewsFlow_copyText(const char* text);
// No request, tile render or queue fetch is under way.
bool NewsFlow_isIdle(const NewsFlow* flow);
// A request callback's first step after clearing its busy mark: true when the engine is
// being destroyed, in which case the callback must return at once (the engine is freed
// here when that request was the last one).
bool NewsFlow_endRequest(NewsFlow* flow);
void NewsFlow_wakeMeUp(NewsFlow* flow, double seconds);
// A request the feed waits for (a category, country or template list, or an article list)
// has ended, with its callback's error (null: it succeeded) and retryable value: the
// callback's first step after NewsFlow_endRequest.
void NewsFlow_noteFeedOutcome(NewsFlow* flow, const char* error, int retryable);
// The last step of such a callback that failed, and of the first tick: when the feed still
// has nothing to show, no such request is left in flight, and every one that ended since
// the feed began to wait never reached the service, the listeners are told at once rather
// than after the wait for news, which would change nothing.
void NewsFlow_timeOutIfUnreachable(NewsFlow* flow);
// Empties the article list and its paging state (the articles' own records go with
// their issue).
void NewsFlow_clearArticles(NewsFlow* flow);
// Raises the page size (never lowers it) and with it the visible-articles capacity, the
// render window and the rendered-tiles maximum; false when memory runs out.
bool NewsFlow_growPageSize(NewsFlow* flow, uint32_t pageSize);
// Rebuilds the around-selected and visible arrays where invalid; true when either holds an
// item.
bool NewsFlow_collectVisible(NewsFlow* flow);
// Makes room in a retention list for the new item, dropping (through `drop`, which removes
// the resource) first items in neither array, then those after the new item in the arrays;
// saved items are kept when asked. False when there is no room.
bool NewsFlow_evictForNew(NewsFlow* flow, NewsFlowRetentionList* list, const NewsFlowItemArray* first,
                          const NewsFlowItemArray* second, bool keepSaved, NewsFlowItem* newItem,
                          void (*drop)(NewsFlow* flow, NewsFlowItem* item));
// Empties both layouts and the rendered tiles, then adds every article again.
void NewsFlow_relayout(NewsFlow* flow);
