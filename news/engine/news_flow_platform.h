// The news engine's two tables of function pointers: NewsFlowPlatform, the host's whole
// offer to the engine (HTTP fetches, a named cache of files, tile measuring and drawing,
// timers, formatting), and NewsFlowListener, through which the engine tells what changed.
// The engine calls nothing else of its host.
//
// Conventions of both tables:
// - Strings are 0-terminated UTF-8. A string a platform slot returns is allocated with
//   the C allocator (malloc) and owned by the engine, which frees it; a string the engine
//   passes is valid only during the call.
// - A fetch slot starts work and returns at once; its callback runs later, on the
//   engine's thread, exactly once per started fetch, with the slot's `data` pointer
//   first. Body bytes handed to a callback are valid only during the callback. The host
//   must keep delivering the callbacks of fetches it started, also after NewsFlow_destroy:
//   the engine is freed only once every fetch it started has come back.
// - Retryable, in a callback, is non-zero when the failure may go away by itself (no
//   connection, a status of 300 or more outside 400..499, status 412), 0 for a status
//   400..499 other than 412. It is kNewsFlowUnreachable when the fetch never reached the
//   server: its host name is unknown, the connection was refused, or there is no route
//   to it. Waiting mends none of these (only a change of network or of the service's
//   address does), so a feed whose requests all end so need not wait for them.
// - Cache entries are named by plain file names the engine builds; the host keeps them in
//   one folder under the names given.
//
// Thread rules: every slot is called on the engine's thread and every callback must be
// made on it. Slow work (drawing, file input and output) belongs on the host's queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

struct NewsFlow;
struct NewsFlowCategory;
struct NewsLayoutProgram;

// The retryable value of a fetch that never reached its server (see above).
inline constexpr int kNewsFlowUnreachable = 2;

// callback(data, body or null, length, retryable, error message or null).
typedef void (*NewsFlowURLCallback)(void* data, const char* body, size_t length, int retryable, const char* error);
// As NewsFlowURLCallback, then the values of the reply's "X-Error-Category-Version" and
// "X-Error-Resource-Version" (of a 412 reply) and "X-Warning-Country-Mismatch" (of any
// reply), each null when absent.
typedef void (*NewsFlowListCallback)(void* data, const char* body, size_t length, int retryable, const char* error,
                                     const char* expectedCategoriesVersion, const char* expectedTemplatesVersion,
                                     const char* expectedCountriesVersion);
// On failure every value but the errors is null or 0; adError is the server's "no ad"
// text, networkError is set when the fetch failed. trackingURLs ends with a null.
typedef void (*NewsFlowAdCallback)(void* data, const char* imageURL, const char* text, uint32_t imageWidth,
                                   uint32_t imageHeight, const char* clickURL, const char* const* trackingURLs,
                                   int retryable, const char* adError, const char* networkError);
// image is an opaque rendered tile or null; null with giveUp 0 means "not now".
typedef void (*NewsFlowRenderCallback)(void* data, void* image, int giveUp);
// The collector copies the name; it returns null when memory ran out.
typedef void* (*NewsFlowCacheCollector)(void* data, const char* name);
// Success is a null error message.
typedef void (*NewsFlowCacheCallback)(void* data, const char* contentType, int retryable, const char* error);

struct NewsFlowPlatform {
  void* userdata;  // first argument of every slot
  void (*getURL)(void* userdata, const char* url, const char* accept, NewsFlowURLCallback callback, void* data);
  void (*getList)(void* userdata, const char* url, const char* accept, NewsFlowListCallback callback, void* data);
  void (*getAD)(void* userdata, const char* url, NewsFlowAdCallback callback, void* data);
  // Height of the tile program laid out at that width, at most maxHeight (0: no limit);
  // 0 drops the article. Synchronous.
  uint32_t (*prerender)(void* userdata, NewsLayoutProgram* program, uint32_t width, uint32_t maxHeight,
                        const char* articleId, const char* title);
  void (*render)(void* userdata, NewsLayoutProgram* program, uint32_t width, uint32_t height, uint32_t maxHeight,
                 const char* articleId, const char* title, NewsFlowRenderCallback callback, void* data);
  void (*free)(void* userdata, void* image);
  // Calls collector(data, name) for every entry, synchronously.
  void (*listCache)(void* userdata, NewsFlowCacheCollector collector, void* data);
  void (*addCacheURL)(void* userdata, const char* url, const char* accept, const char* name,
                      NewsFlowCacheCallback callback, void* data);
  // Optional: a writable descriptor of the new entry, which the engine closes; < 0 on failure.
  int (*addCacheFile)(void* userdata, const char* name);
  bool (*addCacheData)(void* userdata, const char* name, const void* bytes, size_t length);
  void (*removeCache)(void* userdata, const char* name);
  char* (*getCacheURL)(void* userdata, const char* name, const char* contentType, const char* articleId,
                       bool forArticleView);
  char* (*getCachePath)(void* userdata, const char* name);
  // The whole entry followed by one 0 byte that the length leaves out; null when missing.
  char* (*getCacheData)(void* userdata, const char* name, size_t* length);
  // Call NewsFlow_setVisibleArea with the current area after that many seconds. Each
  // request leads to its own call; a later one cancels nothing.
  void (*wakeMeUp)(void* userdata, double seconds);
  char* (*contract)(void* userdata, const char* text, uint32_t length);
  // Seconds since 1970 of "yyyy-MM-ddTHH:mm:ssZ" (UTC); 0 when it does not parse.
  int64_t (*parseDateTime)(void* userdata, const char* text);
  char* (*swipeURL)(void* userdata, const char* articleId, bool previous);
  char* (*fullURL)(void* userdata, const char* articleId, const char* clickData);
  // Optional: one localised date part (strftime format without its leading blank).
  char* (*localizedTime)(void* userdata, const char* format, const struct tm* time);
  // Optional: day and month without the year, localised.
  char* (*shortDateFormatWithNoYear)(void* userdata, const struct tm* time);
  // 32 lowercase hexadecimal digits.
  char* (*md5)(void* userdata, const void* bytes, size_t length);
  // Both strings become the engine's; false when there is no placeholder. Called once.
  bool (*getPlaceholderImagePathAndURL)(void* userdata, char** path, char** url);
};

// Any slot may be null; the engine skips it. Slots get the engine, then `userdata`.
struct NewsFlowListener {
  void* userdata;
  void (*categoriesUpdated)(NewsFlow* flow, void* userdata);
  void (*categoryIconAvailable)(NewsFlow* flow, void* userdata, const char* code, bool chosenPresent,
                                bool bothPresent);
  void (*countriesAndLanguagesUpdated)(NewsFlow* flow, void* userdata);
  void (*articlesUpdated)(NewsFlow* flow, void* userdata, uint32_t fromY, uint32_t toY);
  void (*categoryIsEmpty)(NewsFlow* flow, void* userdata, NewsFlowCategory* category);
  void (*columnHeightUpdated)(NewsFlow* flow, void* userdata, uint32_t addedInFront, uint32_t height);
  void (*articleFullyRendered)(NewsFlow* flow, void* userdata, void* previousImage, void* image, uint32_t x,
                               uint32_t y, uint32_t width, uint32_t height);
  void (*articlesUpdateFinished)(NewsFlow* flow, void* userdata, bool newArticles);
  void (*timeout)(NewsFlow* flow, void* userdata);
  void (*articleCountUpdated)(NewsFlow* flow, void* userdata, uint32_t addedInFront, uint32_t count);
  void (*articleFullContentAvailable)(NewsFlow* flow, void* userdata, const char* articleId);
  void (*articleImageAvailable)(NewsFlow* flow, void* userdata, const char* articleId, bool thumbnail);
};

// A string as a platform slot returns it: a malloc'd, 0-terminated copy of the text; null
// when memory runs out.
char* NewsFlow_copyText(std::string_view text);
