/*
 * Fetches one ad per feed's site, downloads its picture into the host's cache, offers it once
 * enough articles have been shown, then sends its tracking pixels. Items point to shared sites; a
 * site owns at most one ad, and ads with the same picture URL share one table entry. The queues
 * work on the articles around the selected one and the visible ones, and each callback finishes
 * its slot before it lets the next fetch start. Showing an ad uses it up: its tracking URLs move
 * to the article, the ad is freed and its site may be asked again.
 */
#include "news/engine/news_flow_ads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_requests.h"

namespace {

constexpr uint32_t kPartnerIdCapacity = 128;     // 127 bytes and the 0
constexpr uint32_t kBrowserInfoCapacity = 1024;  // 1023 bytes and the 0
// Emptied list nodes kept for reuse; their texts are freed, so an idle node costs only its own
// size.
constexpr uint32_t kKeptTrackingBuffers = 5;
// The bucket count is also the most images MakeImageRoom lets the table hold, downloads under way
// included, although the chains themselves could grow longer.
constexpr uint32_t kAdImageBucketsShown = 10;
constexpr uint32_t kAdImageBucketsHidden = 6;
// What a tracking-pixel slot is doing (its data[0]): fetching, or holding a URL that failed.
enum : uint8_t { kPixelHeld = 0, kPixelFetching = 1 };

// A gate without tries passes at once; after a try, the delay table of the given kind decides when
// the next one is due.
bool GateAllows(const NewsFlowRetryGate* gate, NewsFlowGateKind kind) {
  return gate->tries == 0 || NewsFlow_gateDue(gate, NewsFlow_retryDelays(kind));
}

// The text URL-encoded into a new buffer of `capacity` bytes, cut (never inside an escape)
// to fit; null for null or when memory runs out.
char* EncodedCopy(const char* text, size_t capacity) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(std::malloc(capacity));
  if (copy) NewsFlow_urlEncode(text, std::strlen(text), copy, capacity);
  return copy;
}

uint32_t Hash(const char* text) { return NewsFlow_hashText(text); }

// "adimg_" + key, in the ad-image name builder.
const char* ImageName(NewsFlow* flow, const char* key) {
  // The text is written at position 0 of one shared builder, so a returned name is valid only
  // until the next call. Anything that may drop an image also calls this and overwrites it.
  if (NewsFlowStringBuilder_appendText(&flow->adImageNameBuilder, 0, key) == kNewsFlowBuildFailed) return nullptr;
  return flow->adImageNameBuilder.text;
}

// --- Ad sites ---

bool PlaceSite(NewsFlowAdSite** table, uint32_t log2, NewsFlowAdSite* site) {
  // Linear probing in a table whose size is a power of two, so the mask replaces a modulo. The
  // probe ends only at an empty cell; InsertSite grows the table in time to keep some free.
  uint32_t mask = (1u << log2) - 1;
  uint32_t at = Hash(site->key) & mask;
  while (table[at]) at = (at + 1) & mask;
  table[at] = site;
  return true;
}

// Doubles the table. Every site is placed again because its cell depends on the mask, and the old
// table is freed only after that, so a failed allocation leaves it usable.
bool GrowSites(NewsFlow* flow) {
  uint32_t log2 = flow->adSiteTableLog2 + 1;
  auto* table = static_cast<NewsFlowAdSite**>(std::calloc(size_t(1) << log2, sizeof(NewsFlowAdSite*)));
  if (!table) return false;
  for (uint32_t i = 0; i < (1u << flow->adSiteTableLog2); i++)
    if (flow->adSiteTable[i]) PlaceSite(table, log2, flow->adSiteTable[i]);
  std::free(flow->adSiteTable);
  flow->adSiteTable = table;
  flow->adSiteTableLog2 = log2;
  return true;
}

NewsFlowAdSite* InsertSite(NewsFlow* flow, const char* key) {
  // Grows before the table would be more than three quarters full. With log2 4 there are 16 cells:
  // the 12th site gives 48 > 48, false, and goes in; the 13th gives 52 > 48 and the table grows to
  // 32 first.
  if ((flow->adSiteCount + 1) * 4 > (3u << flow->adSiteTableLog2) && !GrowSites(flow)) return nullptr;
  // Zeroed memory is the wanted start state: no ad, no request, no refusal, and a gate without
  // tries, so the site can be asked for at once.
  auto* site = static_cast<NewsFlowAdSite*>(std::calloc(1, sizeof(NewsFlowAdSite)));
  if (!site || !(site->key = NewsFlow_copyText(key))) {
    std::free(site);
    return nullptr;
  }
  PlaceSite(flow->adSiteTable, flow->adSiteTableLog2, site);
  flow->adSiteCount++;
  return site;
}

NewsFlowAd* AdOf(const NewsFlowItem* item) { return item && item->adSite ? item->adSite->ad : nullptr; }

// --- The ad-image table ---

// The table at the size the page template asks (10 buckets when it shows ads, else 6);
// entries move when the size changed. False when memory runs out.
bool EnsureImageTable(NewsFlow* flow) {
  uint32_t buckets = flow->pageTemplateShowsAds ? kAdImageBucketsShown : kAdImageBucketsHidden;
  if (flow->adImageBuckets && flow->adImageBucketCount == buckets) return true;
  auto* table = static_cast<NewsFlowAdImage**>(std::calloc(buckets, sizeof(NewsFlowAdImage*)));
  // Without memory for the new size the old table stays in use at its old size; this counts as
  // failure only when there was no table yet.
  if (!table) return flow->adImageBuckets != nullptr;
  for (uint32_t i = 0; flow->adImageBuckets && i < flow->adImageBucketCount; i++)
    for (NewsFlowAdImage* entry = flow->adImageBuckets[i]; entry;) {
      // Read before the entry is linked into its new bucket, which overwrites next.
      NewsFlowAdImage* next = entry->next;
      NewsFlowAdImage** bucket = &table[Hash(entry->url) % buckets];
      entry->next = *bucket;
      *bucket = entry;
      entry = next;
    }
  std::free(flow->adImageBuckets);
  flow->adImageBuckets = table;
  flow->adImageBucketCount = buckets;
  return true;
}

// Entries are found by picture URL, while their cache files are named after a site's key; the two
// must not be mixed up.
NewsFlowAdImage* FindImage(NewsFlow* flow, const char* url) {
  if (!flow->adImageBuckets || !url) return nullptr;
  for (NewsFlowAdImage* entry = flow->adImageBuckets[Hash(url) % flow->adImageBucketCount]; entry; entry = entry->next)
    if (!std::strcmp(entry->url, url)) return entry;
  return nullptr;
}

// Forgets the planned removals of this cache name. Needed when a new file is stored under a name
// whose old file was due to go; otherwise the earlier plan would delete the new picture.
void CancelDelayedRemoval(NewsFlow* flow, const char* name) {
  for (NewsFlowNamedNode** at = &flow->delayedRemovals; *at;) {
    NewsFlowNamedNode* node = *at;
    if (std::strcmp(node->name, name) != 0) {
      at = &node->next;
      continue;
    }
    *at = node->next;
    std::free(node->name);
    std::free(node);
  }
}

// Takes the entry out of the table and its file out of the cache: at its expiry when that
// lies ahead, else at once. Its sharers no longer count their image as cached.
void DropImage(NewsFlow* flow, NewsFlowAdImage* entry) {
  NewsFlowAdImage** at = &flow->adImageBuckets[Hash(entry->url) % flow->adImageBucketCount];
  while (*at && *at != entry) at = &(*at)->next;
  if (*at) *at = entry->next;
  flow->adImageCount--;
  // The sharers stay alive but lose their link to the entry, which is about to be freed; with
  // imageCached off, NewsFlow_requestAdImages may fetch or join a picture for them again.
  for (NewsFlowAd* ad = entry->sharers; ad;) {
    NewsFlowAd* next = ad->nextSharing;
    ad->image = nullptr;
    ad->imageCached = false;
    ad->nextSharing = nullptr;
    ad = next;
  }
  // The name must be built while nameKey still exists. An entry whose URL was never handed out has
  // expiry 0 and its file goes at once; otherwise NewsFlow_adImageURL has set a time until which a
  // page may still load it.
  if (const char* name = ImageName(flow, entry->nameKey)) {
    if (entry->expiry > NewsFlow_now())
      NewsFlow_addDelayedRemoval(flow, name, entry->expiry);
    else
      flow->platform->removeCache(flow->platform->userdata, name);
  }
  std::free(entry->url);
  std::free(entry->nameKey);
  std::free(entry);
}

// The ad must not be in a sharer list yet, since nextSharing is overwritten. It becomes the head,
// so the former head is its nextSharing; NewsFlow_requestAdImages relies on that to copy the
// content type.
void JoinImage(NewsFlowAd* ad, NewsFlowAdImage* entry) {
  ad->image = entry;
  ad->imageCached = true;
  ad->nextSharing = entry->sharers;
  entry->sharers = ad;
}

// The ad's image as a new entry of the table, in its site's cache entry.
bool EnterImage(NewsFlow* flow, NewsFlowAd* ad) {
  if (!EnsureImageTable(flow)) return false;
  auto* entry = static_cast<NewsFlowAdImage*>(std::calloc(1, sizeof(NewsFlowAdImage)));
  // On failure nothing has been linked yet, so freeing the partial entry is enough; the caller
  // then removes the downloaded file, which no entry would keep track of.
  if (!entry || !(entry->url = NewsFlow_copyText(ad->imageURL)) ||
      !(entry->nameKey = NewsFlow_copyText(ad->site->key))) {
    if (entry) std::free(entry->url);
    std::free(entry);
    return false;
  }
  // The file under this name has just been replaced, so a removal planned for its predecessor must
  // not hit it.
  if (const char* name = ImageName(flow, entry->nameKey)) CancelDelayedRemoval(flow, name);
  NewsFlowAdImage** bucket = &flow->adImageBuckets[Hash(entry->url) % flow->adImageBucketCount];
  entry->next = *bucket;
  *bucket = entry;
  flow->adImageCount++;
  JoinImage(ad, entry);
  return true;
}

// --- Ads ---

void FreeAd(NewsFlowAd* ad) {
  // Also used on half-built ads and on ads whose tracking URLs moved to an article: the fields or
  // array cells are null then, which free accepts.
  std::free(ad->imageURL);
  std::free(ad->text);
  std::free(ad->imageContentType);
  std::free(ad->clickURL);
  for (uint32_t i = 0; i < ad->trackingURLCount; i++) std::free(ad->trackingURLs[i]);
  std::free(ad->trackingURLs);
  std::free(ad);
}

// Ends the ad's share of its picture. The entry lives only as long as it has sharers, so the last
// one to leave drops it and the caller must not use the entry afterwards.
void LeaveImage(NewsFlow* flow, NewsFlowAd* ad) {
  NewsFlowAdImage* entry = ad->image;
  if (!entry) return;
  NewsFlowAd** at = &entry->sharers;
  while (*at && *at != ad) at = &(*at)->nextSharing;
  if (*at) *at = ad->nextSharing;
  ad->image = nullptr;
  ad->imageCached = false;
  ad->nextSharing = nullptr;
  if (!entry->sharers) DropImage(flow, entry);
}

// The site's ad goes: out of the ad list, out of its image's sharers (the image with its
// last sharer), its image download detached; then it is freed.
void ReleaseAd(NewsFlow* flow, NewsFlowAdSite* site) {
  NewsFlowAd* ad = site->ad;
  if (!ad) return;
  // Download slots point to the site, not to the ad, so the ad can be freed during a download:
  // OnAdImage then finds no ad, or a newer one that is not fetching, and discards the file.
  site->ad = nullptr;
  for (NewsFlowAdNode** at = &flow->adList; *at; at = &(*at)->next) {
    if ((*at)->site != site) continue;
    NewsFlowAdNode* node = *at;
    *at = node->next;
    std::free(node);
    flow->adCount--;
    break;
  }
  LeaveImage(flow, ad);
  FreeAd(ad);
}

// An ad of the reply, or null when memory runs out.
NewsFlowAd* MakeAd(NewsFlowAdSite* site, const char* imageURL, const char* text, uint32_t width, uint32_t height,
                   const char* clickURL, const char* const* trackingURLs) {
  auto* ad = static_cast<NewsFlowAd*>(std::calloc(1, sizeof(NewsFlowAd)));
  if (!ad) return nullptr;
  ad->site = site;
  // The copies are chained, so the first one that fails skips the rest; the fields not reached are
  // still null from calloc and FreeAd can clean up. A missing picture URL is no failure.
  bool ok = (ad->text = NewsFlow_copyText(text)) && (ad->clickURL = NewsFlow_copyText(clickURL)) &&
            (!imageURL || (ad->imageURL = NewsFlow_copyText(imageURL)));
  // A size is kept only when both sides are known; otherwise both stay 0.
  if (width && height) {
    ad->imageWidth = width;
    ad->imageHeight = height;
  }
  uint32_t count = 0;
  while (trackingURLs && trackingURLs[count]) count++;
  if (ok && count) {
    ad->trackingURLs = static_cast<char**>(std::calloc(count, sizeof(char*)));
    ok = ad->trackingURLs != nullptr;
    // The count grows along with the copies, so FreeAd sees just the cells that were reached, a
    // failed null copy included.
    for (uint32_t i = 0; ok && i < count; i++, ad->trackingURLCount++)
      ok = (ad->trackingURLs[i] = NewsFlow_copyText(trackingURLs[i])) != nullptr;
  }
  if (!ok) {
    FreeAd(ad);
    return nullptr;
  }
  return ad;
}

uint32_t CountUses(const NewsFlowItemArray* array, const NewsFlowAdSite* site) {
  uint32_t uses = 0;
  for (uint32_t i = 0; i < array->count; i++) uses += array->items[i]->adSite == site ? 1 : 0;
  return uses;
}

// Room for one more node in the ad list: the ads of sites no item of the arrays uses go,
// oldest first. False when there is none.
bool MakeAdRoom(NewsFlow* flow) {
  // The caller may ask for an ad only after this succeeds. It does not count requests under way,
  // which is why OnAd checks the limit again.
  if (flow->adCount < flow->adMaximum) return true;
  for (NewsFlowAdNode* node = flow->adList; node; node = node->next)
    node->useCount = CountUses(&flow->aroundSelected, node->site) + CountUses(&flow->visibleArticles, node->site);
  // OnAd appends at the tail, so walking from the head releases the oldest first and stops as soon
  // as one place is free. The next node is read first because ReleaseAd frees the current one.
  for (NewsFlowAdNode* node = flow->adList; node && flow->adCount >= flow->adMaximum;) {
    NewsFlowAdNode* next = node->next;
    if (node->useCount == 0) ReleaseAd(flow, node->site);
    node = next;
  }
  return flow->adCount < flow->adMaximum;
}

// Images the table holds or will hold once their downloads end.
uint32_t ImagesHeld(const NewsFlow* flow) { return flow->adImageCount + flow->adImageQueue.count; }

// Room for one more entry in the ad-image table, counting the downloads under way: entries
// no ad of an item of the arrays uses go, with their ads. False when there is none.
bool MakeImageRoom(NewsFlow* flow) {
  if (!EnsureImageTable(flow)) return false;
  const uint32_t maximum = flow->adImageBucketCount;
  // With 10 buckets, 7 entries and 3 downloads under way make 10, so one entry has to go before
  // another download may start.
  if (ImagesHeld(flow) < maximum) return true;
  for (uint32_t b = 0; b < maximum; b++)
    for (NewsFlowAdImage* entry = flow->adImageBuckets[b]; entry; entry = entry->next) entry->mark = 0;
  // Marks the pictures in use through the entry and not through single ads: one ad of a near
  // article protects the picture for all its sharers.
  for (const NewsFlowItemArray* array : {&flow->aroundSelected, &flow->visibleArticles})
    for (uint32_t i = 0; i < array->count; i++)
      if (NewsFlowAd* ad = AdOf(array->items[i]); ad && ad->image) ad->image->mark = 1;
  for (uint32_t b = 0; b < maximum && ImagesHeld(flow) >= maximum; b++) {
    for (NewsFlowAdImage* entry = flow->adImageBuckets[b]; entry && ImagesHeld(flow) >= maximum;) {
      // Read before the sharers go, since the release of the last one frees the entry.
      NewsFlowAdImage* next = entry->next;
      // Releasing the last sharer drops the entry.
      for (bool last = entry->mark != 0; !last;) {
        NewsFlowAd* sharer = entry->sharers;
        // Decided before the release, because afterwards the entry may be gone and its sharer list
        // unreadable. A marked entry starts with last set and is skipped.
        last = sharer->nextSharing == nullptr;
        ReleaseAd(flow, sharer->site);
      }
      entry = next;
    }
  }
  return ImagesHeld(flow) < maximum;
}

// --- Ad requests ---

bool BuildAdURL(NewsFlow* flow, const NewsFlowAdSite* site) {
  // Each append returns the next write position, and a failure is checked just once at the end, so
  // the position must be handed from call to call without a gap.
  NewsFlowStringBuilder* b = &flow->adBuilder;
  uint32_t p = NewsFlowStringBuilder_appendText(b, 0, "&partner_id=");
  // The partner id, user agent and accept language were URL-encoded when they were stored and are
  // appended as they are; a second encoding would turn their % into %25. The content provider is
  // stored raw and encoded here.
  p = NewsFlowStringBuilder_appendText(b, p, flow->partnerId);
  p = NewsFlowStringBuilder_appendFormat(b, p, "&site_id=%d", int(site->siteId));
  p = NewsFlowStringBuilder_appendFormat(b, p, "&cb=%u", unsigned(std::rand()));
  // The phone's headers: name and value joined by "=>", the pairs by "||", all URL-encoded.
  p = NewsFlowStringBuilder_appendText(b, p, "&phone_headers=HTTP_CONNECTION%3D%3Ekeep-alive");
  if (flow->userAgent) {
    p = NewsFlowStringBuilder_appendText(b, p, "%7C%7CHTTP_USER_AGENT%3D%3E");
    p = NewsFlowStringBuilder_appendText(b, p, flow->userAgent);
  }
  p = NewsFlowStringBuilder_appendText(
      b, p,
      "%7C%7CHTTP_ACCEPT%3D%3Etext%2Fhtml%2Capplication%2Fxhtml%2Bxml%2Capplication%2Fxml%3Bq%3D0.9%2C*%2F*%3Bq%3D0.8"
      "%7C%7CHTTP_ACCEPT_ENCODING%3D%3Egzip%2Cdeflate");
  if (flow->acceptLanguage) {
    p = NewsFlowStringBuilder_appendText(b, p, "%7C%7CHTTP_ACCEPT_LANGUAGE%3D%3E");
    p = NewsFlowStringBuilder_appendText(b, p, flow->acceptLanguage);
  }
  p = NewsFlowStringBuilder_appendText(b, p, "%7C%7CUNIQUE_ID%3D%3E");
  p = NewsFlowStringBuilder_appendText(b, p, flow->userId ? flow->userId : "");
  // The size the ad is wanted at: the screen's pixels when no page shows ads, else a strip
  // of the shortest side.
  if (!flow->pageTemplateShowsAds && flow->screenWidthPixels && flow->screenHeightPixels) {
    // This goes through a format, so each literal % is doubled, unlike in the plain appends above:
    // %%7C comes out as %7C.
    p = NewsFlowStringBuilder_appendFormat(b, p, "%%7C%%7CWIDTH%%3D%%3E%u%%7C%%7CHEIGHT%%3D%%3E%u",
                                           flow->screenWidthPixels, flow->screenHeightPixels);
  } else if (flow->shortestSidePoints) {
    // Multiplied before dividing, to lose nothing but the last fraction: a shortest side of 320
    // gives 266 by 44, one of 360 gives 300 by 50.
    p = NewsFlowStringBuilder_appendFormat(b, p, "%%7C%%7CWIDTH%%3D%%3E%u%%7C%%7CHEIGHT%%3D%%3E%u",
                                           flow->shortestSidePoints * 5 / 6, flow->shortestSidePoints * 5 / 36);
  }
  p = NewsFlowStringBuilder_appendText(b, p, "&target_params=RESPONSE_TYPE%3D%3Exml");
  if (site->contentProvider) {
    p = NewsFlowStringBuilder_appendText(b, p, "%7C%7CContentProvider%3D%3E");
    p = NewsFlowStringBuilder_appendEncoded(b, p, site->contentProvider);
  }
  return p != kNewsFlowBuildFailed;
}

// Receives the reply of getAD; NewsFlow_requestAd also calls it directly when the URL cannot be
// built, so that the slot, the request and the retry are handled in one place.
void OnAd(void* data, const char* imageURL, const char* text, uint32_t imageWidth, uint32_t imageHeight,
          const char* clickURL, const char* const* trackingURLs, int /*retryable*/, const char* adError,
          const char* networkError) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* site = static_cast<NewsFlowAdSite*>(slot->target);
  // The slot is given back and the site unlinked before NewsFlow_endRequest: this may be the last
  // request an ending engine waited for, and once that call returns true nothing of the engine is
  // touched again.
  NewsFlowFetchQueue_finish(&flow->adQueue, slot);
  site->slot = nullptr;
  if (NewsFlow_endRequest(flow)) return;
  const double* delays = NewsFlow_retryDelays(kNewsFlowGateAd);
  if (networkError) {
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&site->gate, delays));
  } else if (adError) {
    // A refusal by the ad service, unlike a network error, plans no retry; while the flag is set
    // NewsFlow_requestAd passes the site over.
    site->noAd = true;
  } else if (clickURL && *clickURL && text) {
    NewsFlowAd* ad = MakeAd(site, imageURL, text, imageWidth, imageHeight, clickURL, trackingURLs);
    if (ad) {
      // The gate is shared with the picture download, so clearing it also lets the picture be
      // fetched without waiting out delays from failed ad requests.
      site->gate.tries = 0;
      if (NewsFlowAd* old = site->ad) {
        // The new ad takes over the old one's cached image when it is the same picture.
        if (old->image && ad->imageURL && !std::strcmp(old->image->url, ad->imageURL)) {
          // The new ad must join before the old one leaves. The other way round the entry could
          // lose its last sharer, and the cached file would be dropped although it is still
          // wanted.
          JoinImage(ad, old->image);
          ad->imageContentType = NewsFlow_copyText(old->imageContentType);
        }
        // The site keeps its place in the ad list.
        LeaveImage(flow, old);
        FreeAd(old);
        site->ad = ad;
      } else if (auto* node = flow->adCount < flow->adMaximum
                                  ? static_cast<NewsFlowAdNode*>(std::calloc(1, sizeof(NewsFlowAdNode)))
                                  : nullptr) {
        // The limit is tested again above because several requests may have been let through for
        // the same free place. A late ad that finds none is freed.
        node->site = site;
        NewsFlowAdNode** tail = &flow->adList;
        while (*tail) tail = &(*tail)->next;
        *tail = node;
        flow->adCount++;
        site->ad = ad;
      } else {
        LeaveImage(flow, ad);
        FreeAd(ad);
      }
    } else {
      // Memory ran out while the ad was built: the request is repeated after the gate's delay,
      // just as for a reply without text or click URL below.
      NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&site->gate, delays));
    }
  } else {
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&site->gate, delays));
  }
  NewsFlow_schedule(flow);
}

// A cap of 0 means no limit; with a cap of 3, requests stop once three ads were shown. Without a
// partner id, an interval or the browser's details nothing is asked for.
bool AdsWanted(const NewsFlow* flow) {
  return flow->adsEnabled && !flow->destroyWhenIdle && flow->networkAvailable && flow->adInterval && flow->partnerId &&
         flow->browserInfoKnown && (flow->adCap == 0 || flow->adsShown < flow->adCap);
}

// --- Ad images ---

void OnAdImage(void* data, const char* contentType, int /*retryable*/, const char* error) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* site = static_cast<NewsFlowAdSite*>(slot->target);
  NewsFlowFetchQueue_finish(&flow->adImageQueue, slot);
  if (NewsFlow_endRequest(flow)) return;
  // The ad is looked up afresh through the site, as the one the download began for may have been
  // released or replaced since.
  NewsFlowAd* ad = site->ad;
  // imageFetching is set on the very ad that started the download, so an ad without it did not ask
  // for this file. The file is still kept if the present ad's entry uses the same cache name.
  if (!ad || !ad->imageFetching) {
    // The ad it was for went meanwhile: a file that came is nobody's.
    if (!error && !(ad && ad->image && !std::strcmp(ad->image->nameKey, site->key)))
      if (const char* name = ImageName(flow, site->key)) flow->platform->removeCache(flow->platform->userdata, name);
  } else {
    ad->imageFetching = false;
    if (!error) {
      site->gate.tries = 0;
      std::free(ad->imageContentType);
      ad->imageContentType = NewsFlow_copyText(contentType);
      if (!EnterImage(flow, ad))
        if (const char* name = ImageName(flow, site->key)) flow->platform->removeCache(flow->platform->userdata, name);
    } else {
      // The ad stays without a cached picture; a later run of the queue tries again once the gate
      // allows it.
      NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&site->gate, NewsFlow_retryDelays(kNewsFlowGateAdImage)));
    }
  }
  NewsFlow_runAdImageQueue(flow);
}

// True when a new download would collide or be wasted: the site already has one running, which
// writes the same cache name even if it was for an earlier ad, or another site is fetching the
// same URL. In the second case the ad waits and later joins the finished entry.
bool SlotFetches(const NewsFlowFetchQueue* queue, const char* url, const NewsFlowAdSite* site) {
  for (uint32_t i = 0; i < queue->count; i++) {
    auto* busy = static_cast<const NewsFlowAdSite*>(queue->order[i]->target);
    if (!busy) continue;
    if (busy == site) return true;
    if (busy->ad && busy->ad->imageFetching && busy->ad->imageURL && !std::strcmp(busy->ad->imageURL, url)) return true;
  }
  return false;
}

// --- Tracking pixels ---

void RecycleTrackingURL(NewsFlow* flow, NewsFlowNamedNode* node) {
  std::free(node->name);
  node->name = nullptr;
  if (flow->freeTrackingURLCount < kKeptTrackingBuffers) {
    node->next = flow->freeTrackingURLs;
    flow->freeTrackingURLs = node;
    flow->freeTrackingURLCount++;
  } else {
    std::free(node);
  }
}

void OnTrackingPixel(void* data, const char*, size_t, int, const char* error) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* node = static_cast<NewsFlowNamedNode*>(slot->target);
  slot->data[0] = kPixelHeld;
  // A failed URL does not give its slot back. It takes up queue capacity until it succeeds, and
  // NewsFlow_sendTrackingPixels retries it there with the slot's own gate.
  if (error) {
    // Kept in its slot for a later try.
    if (NewsFlow_endRequest(flow)) return;
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&slot->gate, NewsFlow_retryDelays(kNewsFlowGateTrackingPixel)));
    return;
  }
  // The slot and node go back before NewsFlow_endRequest, since an ending engine may not be
  // touched after it.
  NewsFlowFetchQueue_finish(&flow->trackingPixelQueue, slot);
  RecycleTrackingURL(flow, node);
  if (NewsFlow_endRequest(flow)) return;
  NewsFlow_runTrackingPixelQueue(flow);
}

void FetchPixel(NewsFlow* flow, NewsFlowFetchSlot* slot) {
  // The try is counted before the fetch starts, so that a failure finds the gate already set for
  // its next delay.
  NewsFlow_retryGate(&slot->gate, NewsFlow_retryDelays(kNewsFlowGateTrackingPixel));
  slot->data[0] = kPixelFetching;
  flow->platform->getURL(flow->platform->userdata, static_cast<NewsFlowNamedNode*>(slot->target)->name, nullptr,
                         OnTrackingPixel, slot);
}

}  // namespace

// --- Settings and sites ---

void NewsFlow_readAdSettings(NewsFlow* flow, const cJSON* reply) {
  const cJSON* settings = cJSON_GetObjectItemCaseSensitive(reply, "ombrix");
  // Remembered to tell at the end whether the interval changed; an unchanged one must not restart
  // the count of articles since the last ad.
  const uint32_t interval = flow->adInterval;
  if (cJSON_IsObject(settings)) {
    std::free(flow->partnerId);
    // A missing id leaves null, which turns ad requests off in AdsWanted.
    flow->partnerId = EncodedCopy(NewsFlowJSON_string(settings, "distributor_id"), kPartnerIdCapacity);
    const cJSON* every = cJSON_GetObjectItemCaseSensitive(settings, "interval");
    const cJSON* cap = cJSON_GetObjectItemCaseSensitive(settings, "cap");
    if (cJSON_IsNumber(every)) {
      double value = every->valuedouble;
      // Clamped before the cast, because converting a double outside the range of uint32_t is
      // undefined. Fractions are cut, so 0.5 becomes 0 and means no ads.
      flow->adInterval = value <= 0 ? 0 : value >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(value);
      if (cJSON_IsNumber(cap) && cap->valuedouble >= 0) {
        double most = cap->valuedouble;
        flow->adCap = most >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(most);
        // A cap of 0 in the reply means no ads, but adCap 0 means no limit everywhere else, so the
        // interval is cleared to switch them off. A missing or negative cap means no limit.
        if (flow->adCap == 0) flow->adInterval = 0;
      } else {
        flow->adCap = 0;
      }
    } else {
      flow->adInterval = flow->adCap = 0;
    }
  } else {
    std::free(flow->partnerId);
    flow->partnerId = nullptr;
    flow->adInterval = flow->adCap = 0;
  }
  if (flow->adInterval != interval) flow->adsSinceLast = 1;
}

void NewsFlow_registerAdSite(NewsFlow* flow, NewsFlowItem* item) {
  // With ads off no site is ever asked for: none is kept.
  if (!flow->adsEnabled) return;
  const cJSON* feed = cJSON_GetObjectItemCaseSensitive(item->properties, "feed");
  const cJSON* provider = cJSON_GetObjectItemCaseSensitive(feed, "ombrix_ContentProvider");
  int64_t id, siteId;
  // The id is limited to 32 bits so that its decimal form fits the key: the longest, -2147483648,
  // takes 11 characters and the 0.
  if (!NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(feed, "id"), INT32_MIN, INT32_MAX, &id) ||
      !NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(feed, "ombrix_site_id"), 0, UINT32_MAX, &siteId) ||
      (provider && !cJSON_IsString(provider)))
    return;
  char key[16];
  std::snprintf(key, sizeof(key), "%d", int(id));
  // Items of the same feed get the same site and so share its ad, its gate and its requests.
  NewsFlowAdSite* site = NewsFlow_findAdSite(flow, key);
  if (!site && !(site = InsertSite(flow, key))) return;
  // Copied before the old text is freed; when memory runs out the site keeps its former provider
  // and the item stays without a site.
  char* copy = provider ? NewsFlow_copyText(provider->valuestring) : nullptr;
  if (provider && !copy) return;
  std::free(site->contentProvider);
  site->contentProvider = copy;
  site->siteId = uint32_t(siteId);
  item->adSite = site;
}

// The probe stops at the first empty cell. That is correct because single sites are not taken out
// of the table here, so no hole can cut a probe sequence short.
NewsFlowAdSite* NewsFlow_findAdSite(NewsFlow* flow, const char* key) {
  if (!flow->adSiteTable) return nullptr;
  uint32_t mask = (1u << flow->adSiteTableLog2) - 1;
  for (uint32_t at = Hash(key) & mask; flow->adSiteTable[at]; at = (at + 1) & mask)
    if (!std::strcmp(flow->adSiteTable[at]->key, key)) return flow->adSiteTable[at];
  return nullptr;
}

void NewsFlow_setBrowserInfo(NewsFlow* flow, const char* userAgent, const char* acceptLanguage) {
  std::free(flow->userAgent);
  std::free(flow->acceptLanguage);
  flow->userAgent = EncodedCopy(userAgent, kBrowserInfoCapacity);
  flow->acceptLanguage = EncodedCopy(acceptLanguage, kBrowserInfoCapacity);
  const bool first = !flow->browserInfoKnown;
  flow->browserInfoKnown = true;
  // Only the first call opens the way for ad requests, so only then is the queue started; later
  // calls just change what the next requests carry.
  if (first) NewsFlow_runAdQueue(flow);
}

// --- Showing ads ---

bool NewsFlow_availableAd(NewsFlow* flow, NewsFlowItem* item, NewsFlowAdValues* values) {
  // Changes no counter, so it may be asked repeatedly. The values borrow the ad's texts and are
  // good only until the ad is released, which NewsFlow_countAdView does; a null values just tests.
  NewsFlowAd* ad = AdOf(item);
  if (!ad || !flow->adInterval || flow->adsSinceLast < flow->adInterval ||
      (flow->adCap && flow->adsShown >= flow->adCap))
    return false;
  if (values)
    *values = NewsFlowAdValues{ad->clickURL, ad->text, ad->imageURL != nullptr, ad->imageWidth, ad->imageHeight};
  return true;
}

// Gives a text the caller has to free: the cache URL when the picture is there, else a copy of the
// network URL.
char* NewsFlow_adImageURL(NewsFlow* flow, NewsFlowItem* item) {
  NewsFlowAd* ad = AdOf(item);
  if (!ad || !ad->imageURL) return nullptr;
  if (NewsFlowAdImage* entry = ad->image; entry && ad->imageCached) {
    const char* name = ImageName(flow, entry->nameKey);
    char* url =
        name ? flow->platform->getCacheURL(flow->platform->userdata, name, ad->imageContentType, "ad", true) : nullptr;
    if (url) {
      // Renewed each time the URL is handed out, so that DropImage postpones the file's removal
      // while a page may still be loading it.
      entry->expiry = NewsFlow_now() + kNewsFlowAdImageKeep;
      return url;
    }
    // The file went: the picture is shown from the network, and fetched again.
    entry->expiry = 0;
    // With expiry 0 the cache name is removed at once. The drop also clears imageCached in all
    // sharers, this ad included, which makes the picture eligible for download again.
    DropImage(flow, entry);
  }
  return NewsFlow_copyText(ad->imageURL);
}

void NewsFlow_countAdView(NewsFlow* flow, NewsFlowItem* item) {
  NewsFlowAd* ad = AdOf(item);
  // The tests of NewsFlow_availableAd plus one more: a picture the ad needs must be cached,
  // otherwise the view counts as an ordinary article.
  if (ad && (ad->imageCached || !ad->imageURL) && flow->adInterval && flow->adsSinceLast >= flow->adInterval &&
      (!flow->adCap || flow->adsShown < flow->adCap)) {
    flow->adsSinceLast = 1;
    flow->adsShown++;
    // The ad's tracking URLs are fetched when its article is shown.
    if (ad->trackingURLCount) {
      // If this fails, the item's old array is still valid and the ad's tracking URLs are freed
      // with the ad.
      auto* grown = static_cast<char**>(
          std::realloc(item->trackingURLs, (item->trackingURLCount + ad->trackingURLCount) * sizeof(char*)));
      if (grown) {
        item->trackingURLs = grown;
        for (uint32_t i = 0; i < ad->trackingURLCount; i++) {
          item->trackingURLs[item->trackingURLCount++] = ad->trackingURLs[i];
          // Ownership moves to the item; without the null, FreeAd would free a text the item still
          // uses.
          ad->trackingURLs[i] = nullptr;
        }
        ad->trackingURLCount = 0;
      }
    }
    // Must come after the tracking URLs have moved. It leaves the site without an ad, which is
    // what lets the queue run below ask for the next one.
    ReleaseAd(flow, item->adSite);
    NewsFlow_runAdQueue(flow);
    return;
  }
  // With an interval of 5 the count starts at 1, four ordinary views bring it to 5, and the fifth
  // may be an ad, which sets it back to 1. If no ad is ready it goes on counting, so a late ad is
  // due at once; it stops at the maximum instead of wrapping to 0.
  if (flow->adsSinceLast != UINT32_MAX) flow->adsSinceLast++;
}

// --- Queues ---

void NewsFlow_requestAd(NewsFlow* flow, NewsFlowItemArray* array) {
  for (uint32_t i = 0; i < array->count; i++) {
    // Tested for each item, because starting a request fills the queue and can change the state it
    // depends on.
    if (!AdsWanted(flow) || flow->adQueue.count >= flow->adQueue.capacity) return;
    NewsFlowAdSite* site = array->items[i]->adSite;
    // An ad, a request under way, a refusal or a gate still waiting each rule the site out, so
    // several items of one feed cause a single request.
    if (!site || site->ad || site->slot || site->noAd || !GateAllows(&site->gate, kNewsFlowGateAd)) continue;
    if (!MakeAdRoom(flow)) return;
    NewsFlowFetchSlot* slot = NewsFlowFetchQueue_take(&flow->adQueue, flow, site);
    if (!slot) return;
    NewsFlow_retryGate(&site->gate, NewsFlow_retryDelays(kNewsFlowGateAd));
    site->slot = slot;
    if (!BuildAdURL(flow, site)) {
      OnAd(slot, nullptr, nullptr, 0, 0, nullptr, nullptr, 1, nullptr, "out of memory");
      return;
    }
    flow->platform->getAD(flow->platform->userdata, flow->adBuilder.text, OnAd, slot);
  }
}

void NewsFlow_runAdQueue(NewsFlow* flow) {
  if (!AdsWanted(flow) || !NewsFlow_collectVisible(flow)) return;
  // The articles around the selected one come first and get the free slots and ad places before
  // the visible ones.
  NewsFlow_requestAd(flow, &flow->aroundSelected);
  NewsFlow_requestAd(flow, &flow->visibleArticles);
}

void NewsFlow_requestAdImages(NewsFlow* flow, NewsFlowItemArray* array) {
  for (uint32_t i = 0; i < array->count; i++) {
    if (flow->adImageQueue.count >= flow->adImageQueue.capacity) return;
    NewsFlowAdSite* site = array->items[i]->adSite;
    NewsFlowAd* ad = site ? site->ad : nullptr;
    if (!ad || !ad->imageURL || ad->imageCached || ad->imageFetching) continue;
    if (SlotFetches(&flow->adImageQueue, ad->imageURL, site)) continue;
    if (NewsFlowAdImage* entry = FindImage(flow, ad->imageURL)) {
      // The picture is already cached for another site's ad, so no download is needed. After the
      // join this ad heads the sharer list, and the content type comes from the one behind it.
      JoinImage(ad, entry);
      std::free(ad->imageContentType);
      ad->imageContentType =
          entry->sharers->nextSharing ? NewsFlow_copyText(entry->sharers->nextSharing->imageContentType) : nullptr;
      continue;
    }
    if (!GateAllows(&site->gate, kNewsFlowGateAdImage)) continue;
    // Making room releases only ads that share a table entry. This ad has none yet, so it survives
    // and the pointer stays valid.
    if (!MakeImageRoom(flow)) return;
    // Built only after MakeImageRoom, which may drop images and so overwrite the shared name
    // builder.
    const char* name = ImageName(flow, site->key);
    NewsFlowFetchSlot* slot = name ? NewsFlowFetchQueue_take(&flow->adImageQueue, flow, site) : nullptr;
    if (!slot) return;
    NewsFlow_retryGate(&site->gate, NewsFlow_retryDelays(kNewsFlowGateAdImage));
    // Set before the download starts, as OnAdImage takes a file only for an ad with this mark.
    ad->imageFetching = true;
    flow->platform->addCacheURL(flow->platform->userdata, ad->imageURL, kNewsFlowImageAccept, name, OnAdImage, slot);
  }
}

void NewsFlow_runAdImageQueue(NewsFlow* flow) {
  if (!flow->adsEnabled || flow->destroyWhenIdle || !flow->networkAvailable || !flow->adList ||
      !NewsFlow_collectVisible(flow))
    return;
  NewsFlow_requestAdImages(flow, &flow->aroundSelected);
  NewsFlow_requestAdImages(flow, &flow->visibleArticles);
}

void NewsFlow_addTrackingPixel(NewsFlow* flow, const char* url) {
  // With ads off pixels are never sent: none is kept.
  if (!flow->adsEnabled || !url) return;
  NewsFlowNamedNode* node = flow->freeTrackingURLs;
  if (node) {
    flow->freeTrackingURLs = node->next;
    flow->freeTrackingURLCount--;
  } else if (!(node = static_cast<NewsFlowNamedNode*>(std::calloc(1, sizeof(NewsFlowNamedNode))))) {
    return;
  }
  // The article's URL is copied, so the caller keeps its own text.
  node->name = NewsFlow_copyText(url);
  if (!node->name) {
    std::free(node);
    return;
  }
  node->time = 0;
  // New URLs go to the front, and NewsFlow_sendTrackingPixels takes them from the front too: the
  // newest are sent first, and the overflow below drops the one that has waited longest.
  node->next = flow->trackingURLs;
  flow->trackingURLs = node;
  flow->trackingURLCount++;
  if (flow->trackingURLCount > kNewsFlowPendingTrackingMaximum) {
    // The oldest is the last.
    NewsFlowNamedNode** at = &flow->trackingURLs;
    while ((*at)->next) at = &(*at)->next;
    RecycleTrackingURL(flow, *at);
    *at = nullptr;
    flow->trackingURLCount--;
  }
  NewsFlow_runTrackingPixelQueue(flow);
}

void NewsFlow_sendTrackingPixels(NewsFlow* flow) {
  if (!flow->adsEnabled || !flow->networkAvailable || flow->destroyWhenIdle) return;
  NewsFlowFetchQueue* queue = &flow->trackingPixelQueue;
  // URLs whose fetch failed first, each when its gate allows.
  for (uint32_t i = 0; i < queue->count; i++) {
    NewsFlowFetchSlot* slot = queue->order[i];
    // Slots still fetching are left alone; starting them again would hand one slot to two
    // callbacks.
    if (slot->data[0] == kPixelHeld && GateAllows(&slot->gate, kNewsFlowGateTrackingPixel)) FetchPixel(flow, slot);
  }
  while (flow->trackingURLs && queue->count < queue->capacity) {
    NewsFlowNamedNode* node = flow->trackingURLs;
    flow->trackingURLs = node->next;
    flow->trackingURLCount--;
    node->next = nullptr;
    NewsFlowFetchSlot* slot = NewsFlowFetchQueue_take(queue, flow, node);
    // The slot may have served another URL before; a fresh gate keeps that one's tries from
    // delaying this one.
    slot->gate = NewsFlowRetryGate{};
    FetchPixel(flow, slot);
  }
}

void NewsFlow_startTrackingPixels(NewsFlow* flow) { NewsFlow_sendTrackingPixels(flow); }
void NewsFlow_runTrackingPixelQueue(NewsFlow* flow) { NewsFlow_sendTrackingPixels(flow); }

// Not the same as the queue's count, which includes slots that merely hold a failed URL until its
// retry.
uint32_t NewsFlow_trackingPixelsInFlight(const NewsFlow* flow) {
  uint32_t fetching = 0;
  for (uint32_t i = 0; i < flow->trackingPixelQueue.count; i++)
    fetching += flow->trackingPixelQueue.order[i]->data[0] == kPixelFetching ? 1 : 0;
  return fetching;
}

// Counts the waiting list only; URLs that have moved into a slot, fetching or held, are not
// included.
uint32_t NewsFlow_pendingTrackingCount(const NewsFlow* flow) { return flow->trackingURLCount; }

// --- Delayed removals ---

void NewsFlow_addDelayedRemoval(NewsFlow* flow, const char* name, int64_t time) {
  int64_t now = NewsFlow_now();
  if (time <= now) {
    flow->platform->removeCache(flow->platform->userdata, name);
    return;
  }
  // Keeps at most one planned removal per name, so a new time replaces the old one.
  CancelDelayedRemoval(flow, name);
  NewsFlowNamedNode* node = flow->freeDelayedRemovals;
  if (node) {
    flow->freeDelayedRemovals = node->next;
    flow->freeDelayedRemovalCount--;
  } else if (!(node = static_cast<NewsFlowNamedNode*>(std::calloc(1, sizeof(NewsFlowNamedNode))))) {
    // Without memory to wait, the entry goes now.
    flow->platform->removeCache(flow->platform->userdata, name);
    return;
  }
  if (!(node->name = NewsFlow_copyText(name))) {
    std::free(node);
    flow->platform->removeCache(flow->platform->userdata, name);
    return;
  }
  node->time = time;
  // The list is kept sorted by time, the earliest at the head; equal times stay in the order they
  // came.
  NewsFlowNamedNode** at = &flow->delayedRemovals;
  while (*at && (*at)->time <= time) at = &(*at)->next;
  node->next = *at;
  *at = node;
  // Only a new head needs an earlier tick. With removals at 100 and 200, one at 150 goes between
  // them and asks for nothing, while one at 50 becomes the head and asks for a wake-up.
  if (flow->delayedRemovals == node) NewsFlow_wakeMeUp(flow, double(time - now));
}

void NewsFlow_freeAds(NewsFlow* flow) {
  // URLs held by tracking-pixel slots whose fetch failed.
  for (uint32_t i = 0; i < flow->trackingPixelQueue.count; i++) {
    NewsFlowFetchSlot* slot = flow->trackingPixelQueue.order[i];
    // No pixel fetch may still be running here, since its callback would read the node freed now.
    if (auto* node = static_cast<NewsFlowNamedNode*>(slot->target)) {
      std::free(node->name);
      std::free(node);
      slot->target = nullptr;
    }
  }
  // Sites and ads; the ad images' cache entries stay for the read-back at the next start
  // to sort out.
  for (uint32_t i = 0; flow->adSiteTable && i < (1u << flow->adSiteTableLog2); i++) {
    NewsFlowAdSite* site = flow->adSiteTable[i];
    if (!site) continue;
    // Freed directly, without ReleaseAd, which would drop the pictures and take their files out of
    // the cache. Items still point to their sites, so those pointers must not be used after this.
    if (site->ad) FreeAd(site->ad);
    std::free(site->key);
    std::free(site->contentProvider);
    std::free(site);
    flow->adSiteTable[i] = nullptr;
  }
  flow->adSiteCount = 0;
  // Only the list nodes are left to free; the ads went with their sites above.
  for (NewsFlowAdNode* node = flow->adList; node;) {
    NewsFlowAdNode* next = node->next;
    std::free(node);
    node = next;
  }
  flow->adList = nullptr;
  flow->adCount = 0;
  for (uint32_t b = 0; flow->adImageBuckets && b < flow->adImageBucketCount; b++)
    for (NewsFlowAdImage* entry = flow->adImageBuckets[b]; entry;) {
      // The entries' sharer lists point to ads already freed, so they are not followed here.
      NewsFlowAdImage* next = entry->next;
      std::free(entry->url);
      std::free(entry->nameKey);
      std::free(entry);
      entry = next;
    }
  std::free(flow->adImageBuckets);
  flow->adImageBuckets = nullptr;
  flow->adImageCount = 0;
}
