// The news engine: a procedural library that keeps the start page's news feed. It asks
// the news service for categories, country and language pairs, article lists, templates
// and full contents, keeps documents and images in its host's cache, decides what to lay
// out, draw and fetch next, and tells its listeners what changed. It knows no views,
// threads or HTTP: it reaches the outside only through the NewsFlowPlatform table and
// reports only through NewsFlowListener tables (news_flow_platform.h). It keeps no timers:
// it asks its host for a later tick instead (wakeMeUp).
//
// The host drives it: NewsFlow_setVisibleArea whenever the visible part of the news area
// changes and whenever a wakeMeUp delay has run out (the tick), the other calls on user
// actions and on changes of network, visibility and settings. Every time the engine keeps
// or computes is 64-bit seconds since 1970, read from sdk::Clock.
//
// Thread rules: single-threaded. Every call and every fetch callback runs on the host's
// thread. Several engines may coexist; there is no global state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_platform.h"

// Where the news service lives. These are deployment values (news_flow_service.h reads
// them from the user defaults); the engine copies the texts at creation.
struct NewsFlowService {
  const char* apiBase;           // HTTPS, path "/api/1.0/"
  const char* assetBase;         // HTTP, path "/assets/"
  const char* adEndpoint;        // HTTP, "/fam/phoneGetOfflineAd.php?version=1.5"
  const char* fullContentToken;  // the fixed text the full-content token is made from
};

// The new engine, or null when memory runs out. Sizes in points except the two pixel
// sides; pointsPerInch is the screen's pixels per inch divided by its scale. The locale
// is the interface locale's code; userId the install's persistent identifier;
// imageExtension (without the dot, may be null) is appended to image names. The first
// listener, when given, is added. The platform table and the listener stay the caller's
// and must outlive the engine.
NewsFlow* NewsFlow_create(const NewsFlowPlatform* platform, const NewsFlowService* service, const char* locale,
                          uint32_t widthPoints, uint32_t heightPoints, uint32_t pointsPerInch, uint32_t widthPixels,
                          uint32_t heightPixels, const char* userId, const char* imageExtension,
                          const char* platformName, NewsFlowListener* firstListener, bool largeImages, bool ads,
                          bool overviewMode);
// Ends the engine: freed at once when no request is in flight, otherwise when the last
// one comes back (its listeners are dropped now). The host must not call it afterwards.
void NewsFlow_destroy(NewsFlow* flow);
// Writes now what the engine's end would keep across launches: the unsent feedback (the
// pending request, in flight or not, and the queue) in the "feedback" entry, or removes
// that entry when nothing is pending. The engine runs on. For a host whose process ends
// without ending the engine; call it only once the engine has read its cache (before,
// the entry holds feedback the engine has not read yet). False when the entry could not
// be written (logged).
bool NewsFlow_save(NewsFlow* flow);
void NewsFlow_removeListener(NewsFlow* flow, NewsFlowListener* listener);
// More prefetching and better pictures when on (the default).
void NewsFlow_setDataHungry(NewsFlow* flow, bool on);
// The tick. Pixels but for pixelsPerInch; the orientation is read from width >= height.
void NewsFlow_setVisibleArea(NewsFlow* flow, uint32_t top, uint32_t width, uint32_t height, bool landscape,
                             uint32_t margin, uint32_t topInset, uint32_t pixelsPerInch);
void NewsFlow_schedule(NewsFlow* flow);
void NewsFlow_setNetworkAvailable(NewsFlow* flow, bool available);
void NewsFlow_setVisible(NewsFlow* flow, bool shown);
// The skin's variables templates read: key, value, key, value... ended by a null key; null
// or an empty list clears them. A change drops every rendered tile and lays the articles
// out again. The engine keeps its own copies.
void NewsFlow_setSkinVariables(NewsFlow* flow, const char* const* pairs);
// The browser's user agent and Accept-Language, for ad requests (either may be null). The
// engine keeps them URL-encoded, each cut to 1023 bytes; ads are asked for only once this
// was called.
void NewsFlow_setBrowserInfo(NewsFlow* flow, const char* userAgent, const char* acceptLanguage);
// Pull to refresh (reload false) or reload: 1 when newer pages are being fetched, 0 when
// the list is reloaded from its first page. When every request of the feed since its
// wait began failed to reach the service, the documents it lacks are asked for again at
// once, whatever their retry delays have grown to.
int NewsFlow_refresh(NewsFlow* flow, bool reload);
// Seconds until a pull-to-refresh reminder is due (0: due now).
uint32_t NewsFlow_getPullReminderDelay(NewsFlow* flow);
// The last failure of a request the feed waits for (the category, country or template
// list, or an article list), as "<what>: <reason>"; "" when none failed since the feed
// last showed something.
const char* NewsFlow_getLastFailure(const NewsFlow* flow);

// Every byte but ASCII letters, digits and - _ . ! ~ * ' ( ) as "%XX" (uppercase), into
// out (capacity bytes, room for the 0 included); the length written, or the length
// needed when it does not fit (out then holds a cut, 0-terminated prefix).
size_t NewsFlow_urlEncode(const char* bytes, size_t length, char* out, size_t capacity);
