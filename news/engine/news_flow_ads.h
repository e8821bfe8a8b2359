// Ads and tracking pixels. Each article's feed names an ad site; the engine asks the ad
// network's offline-ad endpoint for one ad per site, keeps its image in the cache, lets the
// page template show an ad every so many article pages up to a cap (the "ombrix" settings
// of each list reply), and fetches the tracking pixels of articles and ads.
//
// All of it runs only when the engine was made with ads on. With ads off nothing here asks
// for anything or keeps anything: no site is registered, no ad or image is requested and
// no tracking URL is queued. With ads on the pending tracking URLs are capped (the oldest
// go first), so that a network that never answers cannot make them grow without bound.
//
// Cache entries: an ad image is "adimg_" + its site's key. An image several sites' ads
// share is downloaded once and kept while an ad uses it; once the last one is released it
// goes two minutes after its last use (the delayed removals).
#pragma once

#include <cstdint>

#include "news/engine/news_flow_record.h"

struct NewsFlowAdImage;

struct NewsFlowAd {
  char* imageURL;  // null for a text ad
  char* text;
  bool imageCached;
  char* imageContentType;
  uint32_t imageWidth;  // 0 when not given
  uint32_t imageHeight;
  char* clickURL;
  char** trackingURLs;
  uint32_t trackingURLCount;
  NewsFlowAd* nextSharing;  // the next ad sharing the same cached image
  NewsFlowAdSite* site;
  NewsFlowAdImage* image;  // the table entry while the image is cached
  bool imageFetching;
};

// One per feed id, for the engine's life.
struct NewsFlowAdSite {
  char* key;  // the feed id in decimal
  uint32_t siteId;
  char* contentProvider;  // null when none
  NewsFlowAd* ad;
  NewsFlowFetchSlot* slot;  // the ad request in flight
  NewsFlowRetryGate gate;   // ad requests and ad images
  bool noAd;                // the network has none for this site in this run
};

// A site holding an ad, in the ad list (oldest first).
struct NewsFlowAdNode {
  NewsFlowAdNode* next;
  NewsFlowAdSite* site;
  uint32_t useCount;  // items of the arrays that use the site, counted when making room
};

// A cached ad image, keyed by its URL.
struct NewsFlowAdImage {
  NewsFlowAdImage* next;  // in its bucket
  char* url;
  char* nameKey;  // the key of the site whose "adimg_" entry holds the image
  NewsFlowAd* sharers;
  uint8_t mark;
  int64_t expiry;  // 0: none
};

// Pending tracking URLs kept at most, with ads on.
inline constexpr uint32_t kNewsFlowPendingTrackingMaximum = 64;
// An ad image is kept this long after its last use.
inline constexpr int64_t kNewsFlowAdImageKeep = 120;

// The ad queue for the array: requests for the sites of its items that have no ad.
void NewsFlow_requestAd(NewsFlow* flow, NewsFlowItemArray* array);
// The ad-image queue for the array.
void NewsFlow_requestAdImages(NewsFlow* flow, NewsFlowItemArray* array);
void NewsFlow_sendTrackingPixels(NewsFlow* flow);
// The site of that key, or null.
NewsFlowAdSite* NewsFlow_findAdSite(NewsFlow* flow, const char* key);
// Removes the cache entry at that time (a tick then), or at once when the time has passed.
void NewsFlow_addDelayedRemoval(NewsFlow* flow, const char* name, int64_t time);
// Tracking-pixel fetches in flight (slots holding a URL that failed are not).
uint32_t NewsFlow_trackingPixelsInFlight(const NewsFlow* flow);
uint32_t NewsFlow_pendingTrackingCount(const NewsFlow* flow);
