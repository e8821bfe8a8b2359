// _NvxDocumentLite: the document engine of one page in the server-rendered mode. The
// program makes one for every page it loads, configures it, opens a URL with it and
// keeps it until the page is closed.
//
// The engine owns the page request that fetches the page (VeskRequest), the page model
// that holds the received document (VarkPage), and the per-page state that outlives a
// single document: form values, the find-in-page index and the text selection. It turns
// the page request's events into a small load state machine with a percentage, retries
// failed loads once the network is back, follows redirects, and reports everything to
// the program through one event callback (the event numbers and records are those of
// nvx_document_lite_events.h).
//
// Calls that take a view take its fold state: the block offsets array with its two header
// words (vark_block_map.h) and the block count; a null array is a view without folds,
// where view and page coordinates agree.
//
// Main thread only, inside the runtime's scheduler slices.
#pragma once

#include <cstdint>

#include "vesk/page/vark_area_index.h"
#include "vesk/page/vark_block_map.h"

struct VarkPage;
struct VarkDocument;
struct VarkNodeReader;
struct VarkFormState;
struct VarkFindInPage;
struct VarkAutoCompleteValues;
struct VeskRequest;
struct VarkPageView;
struct VarkThumbnailRenderer;
struct NvxGraphicsContext;
struct NvxFontsCollection;
struct _NvxTextSelection;
struct _NvxVector;

// (user data, event code, value, record or null, document). Codes 0-8 are load states
// with the error as value; the others are listed in nvx_document_lite_events.h.
typedef void (*NvxDocumentLiteCallback)(void* userData, int32_t event, int32_t value, void* record,
                                        struct _NvxDocumentLite* document);

enum NvxLoadState : int32_t {
  NVX_LOAD_NONE = 0,
  NVX_LOAD_STARTED = 1,        // the request's channel is ready, or a local load has begun
  NVX_LOAD_HEADER = 2,         // the header of the reply is arriving
  NVX_LOAD_DOCUMENT = 4,       // the document is arriving or being laid out
  NVX_LOAD_CHANGED = 5,        // the document changed again after the load completed
  NVX_LOAD_COMPLETE = 6,       //
  NVX_LOAD_STOPPED = 7,        // stopped or failed after content had arrived; disposed
  NVX_LOAD_STOPPED_EARLY = 8,  // stopped or failed before content had arrived
};

// The five words the program reads together.
struct NvxProgressInfo {
  int32_t state;           // NvxLoadState
  int32_t percent;         // 0-100
  int32_t declaredLength;  // of the current document plus the earlier ones of the response
  int32_t received;        // bytes of the current document
  int32_t expected;        // bytes of the current document: nodes start plus nodes length
};

// A form-fill descriptor the server pushed: the names of a login form's fields.
struct NvxFormFillDescriptor {
  char* userField;  // owned, NUL-terminated
  uint16_t userFieldLength;
  char* passwordField;
  uint16_t passwordFieldLength;
  _NvxVector* excluded;  // owned texts (char*) of names never filled from it; may be null
};

// The element search of the link queries: a query of the page's element index and the
// element returned last (0 for none).
struct NvxLinkSearch {
  VarkSortedQuery query;
  bool active;
  int32_t last;
};

struct _NvxDocumentLite {
  VarkFormState* formState;
  VeskRequest* request;
  VarkPageView* pageView;
  VarkNodeReader* reader;
  VarkDocument* document;  // retained; null before the first one
  VarkPage* page;
  NvxDocumentLiteCallback callback;
  void* userData;
  char* baseURL;
  char* url;
  char* referrer;
  char* postData;
  void* wrapper;
  uint16_t width;
  uint16_t height;
  uint16_t scalePercent;
  int32_t relayoutMark;
  uint8_t contentMagic;
  NvxProgressInfo progress;
  uint8_t loadStatus;
  uint16_t httpStatus;
  // Sent with every page request.
  uint8_t cacheInfo;
  uint8_t param56;
  uint8_t loadReason;
  uint8_t renderMode;
  uint8_t capability10;
  uint8_t imageMode;
  uint8_t param61Inverse;
  uint8_t capability100000;
  uint8_t extraCapability;
  uint8_t option123;  // kept for the program; no request parameter carries it yet
  NvxLinkSearch linkSearch;
  VarkFindInPage* find;
  uint8_t highlighting;
  _NvxTextSelection* selection;
  _NvxVector* formFill;  // NvxFormFillDescriptor
  VarkAutoCompleteValues* pendingAutoComplete;
  uint16_t defaultFontId;
  NvxFontsCollection* fonts;  // retained
  char* thumbnailSize;
  int32_t param15;
  uint8_t param17;
  VarkRect invalidated;
  VarkThumbnailRenderer* thumbnail;  // null once the server's picture or '-' replaced it
  uint8_t retryCount;                // 255: retries not armed
  uint8_t retryPending;
  uint8_t redirectCount;
  char* preRedirectURL;
  uint16_t param80;
  uint32_t trafficCounters[2];
  int32_t markValue;
  uint32_t markBytes;
  int32_t pendingFileInput;
  int32_t privateValue;  // the load's private value: 0 for a normal load
  uint8_t statisticsPending;
  uint8_t disposed;
};
typedef struct _NvxDocumentLite NvxDocumentLite;

// ---- Creation and configuration (status codes of the runtime) ----

// A new engine; 4 for a null out-pointer or fonts, 2 when memory runs out, 1 without the
// shared page-server connection.
int NvxDocumentLite_create(NvxDocumentLite** out, NvxDocumentLiteCallback callback, void* userData,
                           NvxFontsCollection* fonts, uint16_t width, uint16_t height);
// Disposes and frees. Null is allowed.
void NvxDocumentLite_destroy(NvxDocumentLite* document);
// Leaves the engine in state 7 with nothing loaded and nothing reported any more.
void NvxDocumentLite_dispose(NvxDocumentLite* document);

int NvxDocumentLite_setRenderSettings(NvxDocumentLite* document, uint8_t renderMode, uint8_t capability10,
                                      uint8_t imageMode, uint16_t defaultFontId, uint8_t param61, uint8_t param17);
void NvxDocumentLite_setExtraCapability(NvxDocumentLite* document, uint8_t flag);
void NvxDocumentLite_setOption123(NvxDocumentLite* document, uint8_t option);
void NvxDocumentLite_setParam80(NvxDocumentLite* document, uint16_t value);
void NvxDocumentLite_setScalePercent(NvxDocumentLite* document, uint16_t percent);
void NvxDocumentLite_setParam15(NvxDocumentLite* document, int32_t value);
void NvxDocumentLite_setParam56(NvxDocumentLite* document, uint8_t flag);
void NvxDocumentLite_setLoadReason(NvxDocumentLite* document, uint8_t reason);
uint8_t NvxDocumentLite_getLoadReason(const NvxDocumentLite* document);
void NvxDocumentLite_setCapabilityBit100000(NvxDocumentLite* document, uint8_t flag);
void NvxDocumentLite_setWrapper(NvxDocumentLite* document, void* wrapper);
void* NvxDocumentLite_getWrapper(const NvxDocumentLite* document);
// Copies the text (null: none) and gives it to the thumbnail renderer; a text beginning
// with '-' turns client pictures off for the page. 2 when memory runs out.
int NvxDocumentLite_setThumbnailSize(NvxDocumentLite* document, const char* size);
// The VM instance's graphics context, through which the thumbnail's image is made.
void NvxDocumentLite_setGraphicsContext(NvxDocumentLite* document, NvxGraphicsContext* context);
// The page has a picture: the server's, or one the client drew.
bool NvxDocumentLite_hasThumbnail(const NvxDocumentLite* document);
// The server's picture when the page holds one, else the client's (PNG); null and 0 when
// there is none. Owned by the engine until the next call.
const uint8_t* NvxDocumentLite_getThumbnailData(NvxDocumentLite* document, int32_t* length);
// Hands the page request a cached copy of the page for revalidation.
void NvxDocumentLite_setCachedDocument(NvxDocumentLite* document, VarkDocument* cached);
// Dynamic-content parameters 77, 73, 79, 107, 108 and 112 of the next request; a zero
// length adds the parameter with no data.
int NvxDocumentLite_setDynamicContentChecksums(NvxDocumentLite* document, const uint8_t* bytes, uint32_t length);
int NvxDocumentLite_setDynamicHeader73(NvxDocumentLite* document, const uint8_t* bytes, uint32_t length);
int NvxDocumentLite_setDynamicHeader79(NvxDocumentLite* document, const uint8_t* bytes, uint32_t length);
int NvxDocumentLite_setSpeedDialPushV2Header(NvxDocumentLite* document, const uint8_t* bytes, uint32_t length);
int NvxDocumentLite_setClearedSpeedDialsV2(NvxDocumentLite* document, const uint8_t* bytes, uint32_t length);
int NvxDocumentLite_setSpeedDialV2UsageHeader(NvxDocumentLite* document, const uint8_t* bytes, uint32_t length);
// Parameter 50 = 1 with the next request.
int NvxDocumentLite_requestCookieReset(NvxDocumentLite* document);

// ---- Loading ----

// Starts a load. "zarvo://empty" shows an empty page; "file:" URLs load saved pages, and
// only from inside the saved-pages folder ("~/Documents/savedpages/"): a path with a ".."
// segment, or one whose real location (links followed) lies outside that folder, is
// refused with 6 like a missing file. Any other URL goes to the page server. 2 when memory
// runs out, 6 for a "file:" URL that names no saved page, else the status of the local
// load or of starting the request. A non-zero private value (a load in private browsing)
// sends the page server the private context id issued for it.
int NvxDocumentLite_openURL(NvxDocumentLite* document, int32_t privateValue, const char* url, const char* referrer,
                            const char* postData);
// Stops the load; no retry follows for the rest of it.
int NvxDocumentLite_stop(NvxDocumentLite* document);
// The runtime's document messages (id - 68); 29 restarts the page request.
void NvxDocumentLite_handleMessage(NvxDocumentLite* document, uint32_t code, int32_t argument);
// Routes the runtime's document messages to their engines (at start-up).
void NvxDocumentLite_installMessageReceiver(void);

// ---- Queries ----

NvxProgressInfo NvxDocumentLite_getProgressInfo(const NvxDocumentLite* document);
void NvxDocumentLite_getTrafficCounters(const NvxDocumentLite* document, uint32_t* first, uint32_t* second);
// The pending invalidated rectangle in view coordinates, then cleared; 0 and nothing
// written when it is empty, else 1.
int NvxDocumentLite_getInvalidatedArea(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t* x,
                                       int32_t* y, int32_t* width, int32_t* height);
uint8_t NvxDocumentLite_getLoadStatus(const NvxDocumentLite* document);
uint16_t NvxDocumentLite_getHttpStatus(const NvxDocumentLite* document);
uint8_t NvxDocumentLite_getCacheInfo(const NvxDocumentLite* document);
VarkDocument* NvxDocumentLite_getDocument(const NvxDocumentLite* document);
VarkPage* NvxDocumentLite_getPage(const NvxDocumentLite* document);
// The view the page is painted through (the tile renderer's layer).
VarkPageView* NvxDocumentLite_getPageView(const NvxDocumentLite* document);
NvxFontsCollection* NvxDocumentLite_getFonts(const NvxDocumentLite* document);
// Null-safe.
const char* NvxDocumentLite_getURL(const NvxDocumentLite* document);
void NvxDocumentLite_getDocumentSize(const NvxDocumentLite* document, int32_t* width, int32_t* height);
// 1 without a meta-viewport node.
int NvxDocumentLite_getMetaViewportInfo(const NvxDocumentLite* document, struct VarkViewport* out);
int32_t NvxDocumentLite_getMaxAge(const NvxDocumentLite* document);
bool NvxDocumentLite_canBeShared(const NvxDocumentLite* document);
int32_t NvxDocumentLite_getContentBlockCount(const NvxDocumentLite* document);
int NvxDocumentLite_getContentBlock(const NvxDocumentLite* document, int32_t index, VarkBlockInfo* out);
void NvxDocumentLite_calculateFoldData(const NvxDocumentLite* document, uint32_t* offsets, int32_t count);
int NvxDocumentLite_findUnfoldFocusLink(NvxDocumentLite* document, const int32_t* blocks, int32_t blockCount,
                                        int32_t after, int32_t* element);
// The private value of the context id the page carries (0 for a page of none); -1
// without a page or for an id no load was issued.
int32_t NvxDocumentLite_getPrivateTabContext(const NvxDocumentLite* document);
// Saves the current document as a saved copy; 1 without a document.
int NvxDocumentLite_saveDocument(NvxDocumentLite* document, const char* path);

// ---- The page view, forwarded ----

// The visible area (view pixels at the zoom width) and the zoom width; the renderer's
// viewport is updated from it.
void NvxDocumentLite_setViewport(NvxDocumentLite* document, int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t zoomWidth);
// The rectangles the user moves to (at the zoom width, for the view's fold offsets).
int NvxDocumentLite_setVisibleArea(NvxDocumentLite* document, const VarkRect* rects, int32_t count, int32_t zoomWidth);
// The target rectangles in page units.
const VarkRect* NvxDocumentLite_getVisibleAreas(NvxDocumentLite* document, int32_t* count);
// Makes the page the one the renderer paints.
void NvxDocumentLite_markActive(NvxDocumentLite* document);
// The view's fold state (an offsets array with its two header words, `count` blocks).
int NvxDocumentLite_setCacheFoldData(NvxDocumentLite* document, const uint32_t* offsets, int32_t count);
// Moves the page's cached images outside the visible areas (all of them when `all` is
// set) to the eviction end of the image cache.
void NvxDocumentLite_clearImageCache(NvxDocumentLite* document, uint8_t all);

// ---- Find in page and text selection, forwarded ----

// Direction 0 counts, 1 steps forwards, any other value backwards. The count, or 1 for a
// step that found a match and 0 for one that ran past the end; 0 for an empty query.
int32_t NvxDocumentLite_findText(NvxDocumentLite* document, const char* query, int32_t direction);
void NvxDocumentLite_findTextReset(NvxDocumentLite* document);
void NvxDocumentLite_clearFindIndex(NvxDocumentLite* document);
int32_t NvxDocumentLite_getFindMatchCount(const NvxDocumentLite* document);
int32_t NvxDocumentLite_getFindMatchIndex(const NvxDocumentLite* document);
int NvxDocumentLite_getFindMatchRect(const NvxDocumentLite* document, const uint32_t* offsets, int32_t count,
                                     VarkRect* out);

void NvxDocumentLite_selectionEnable(NvxDocumentLite* document, bool on);
int NvxDocumentLite_selectionSetStart(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t x,
                                      int32_t y);
int NvxDocumentLite_selectionSetEnd(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t x,
                                    int32_t y);
int NvxDocumentLite_selectionGetStart(const NvxDocumentLite* document, const uint32_t* offsets, int32_t count,
                                      int32_t* x, int32_t* y, int32_t* height);
int NvxDocumentLite_selectionGetEnd(const NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t* x,
                                    int32_t* y, int32_t* height);
int NvxDocumentLite_selectionSelectWord(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t x,
                                        int32_t y);
int NvxDocumentLite_caretMove(NvxDocumentLite* document, int32_t kind, bool extend);
void NvxDocumentLite_caretShow(NvxDocumentLite* document, bool on);
int NvxDocumentLite_caretGetPositionRect(const NvxDocumentLite* document, VarkRect* out);
void NvxDocumentLite_selectionClear(NvxDocumentLite* document);
bool NvxDocumentLite_selectionHasText(const NvxDocumentLite* document);
// Owned by the caller (NvxMemory_free); null without text.
char* NvxDocumentLite_selectionGetText(const NvxDocumentLite* document, int32_t* length);
