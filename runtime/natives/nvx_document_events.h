// What a page's document engine tells the VM instance, and what the instance asks of it.
//
// The engine (the page client, above the runtime) calls the instance's event callback
// (getDocLiteCallback, nvx_vm_instance.h) with (instance, event, code, record, document).
// The events and the records some of them carry are listed here once, for the engine that
// fills them and the instance that reads them. Texts in records are UTF-8 bytes with a
// 16-bit length and need not be NUL-terminated; a record lives only for the call.
//
// The instance reaches back into the engine only through NvxPageEngineServices, which the
// page client installs at start-up. Until it does, a stand-in answers that no document has
// a VM object, a page, a thumbnail or a Vark document to save, and that no document can be
// made.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/natives/nvx_object_wrapper.h"

struct _NvxDocumentLite;
struct _NvxVector;
struct VarkPage;
struct VarkDocument;
struct _NvxVMInstance;
struct NvxFontsCollection;
struct NvxGraphicsContext;

// Event numbers (the callback's second argument).
enum NvxDocumentEvent : int32_t {
  NVX_DOCUMENT_EVENT_LAST_LOAD_STATE = 8,  // 0-8: load states, code the error (0 or 512: none)
  NVX_DOCUMENT_EVENT_REQUEST_HEADERS = 9,  // a page request is about to be sent
  NVX_DOCUMENT_EVENT_FONT_PROGRESS = 10,   // code: progress 0-100 as a signed byte
  NVX_DOCUMENT_EVENT_AUTHENTICATION = 11,  // NvxAuthenticationRecord
  NVX_DOCUMENT_EVENT_DOWNLOAD = 12,        // NvxDownloadRecord
  NVX_DOCUMENT_EVENT_SCRIPT_DIALOG = 14,   // NvxScriptDialogRecord
  NVX_DOCUMENT_EVENT_INVALIDATED = 15,
  NVX_DOCUMENT_EVENT_CONTENT_MAGIC = 16,        // the page's initial scroll point is known
  NVX_DOCUMENT_EVENT_HEADER_READ = 17,          // the page's header can be read
  NVX_DOCUMENT_EVENT_CONTENT_BLOCKS = 18,       // record: int32_t offsets, code: their count
  NVX_DOCUMENT_EVENT_PUSH_SEQUENCE = 19,        // code: the push sequence number
  NVX_DOCUMENT_EVENT_PUSHED_RECORDS = 20,       // record: the pushed records
  NVX_DOCUMENT_EVENT_SPEED_DIAL_PUSH = 21,      // record: the pushed Speed Dial records
  NVX_DOCUMENT_EVENT_SPEED_DIAL_FLUSH = 22,     // the end of a Speed Dial push
  NVX_DOCUMENT_EVENT_PUSHED_GROUPS = 23,        // record: the pushed Speed Dial groups
  NVX_DOCUMENT_EVENT_CLEARED_SPEED_DIALS = 24,  // record: bytes, code: their count
  NVX_DOCUMENT_EVENT_SPEED_DIAL_USAGE = 25,     // record: bytes, code: their count
  NVX_DOCUMENT_EVENT_THUMBNAIL = 26,
  NVX_DOCUMENT_EVENT_META_VIEWPORT = 27,
  NVX_DOCUMENT_EVENT_META_REFRESH = 28,   // NvxMetaRefreshRecord
  NVX_DOCUMENT_EVENT_DATA_USAGE = 30,     // NvxDataUsageRecord
  NVX_DOCUMENT_EVENT_FIND_POSITION = 31,  // NvxNodePathView, filled by the instance
};

struct NvxEventText {
  const char* bytes;  // null: no text
  uint16_t length;
};

// Event 11: the first three texts and the server name last.
struct NvxAuthenticationRecord {
  NvxEventText texts[4];
};

// Event 12: an attribute of a download, named by its type letter.
struct NvxDownloadAttribute {
  char type;
  NvxEventText value;
};

struct NvxDownloadRecord {
  NvxEventText texts[3];
  int64_t number;
  const NvxDownloadAttribute* attributes;
  int32_t attributeCount;
};

// Event 14: the dialog's kind and its texts; the ones a kind does not use are null.
struct NvxScriptDialogRecord {
  int32_t kind;
  NvxEventText texts[6];
};

// Event 28.
struct NvxMetaRefreshRecord {
  NvxEventText url;
  int32_t number;
  uint8_t flag;
};

// Event 20: the record is an _NvxVector of these, one per pushed configuration record.
// The first key byte is the record's type.
struct NvxPushedRecord {
  uint32_t version;
  const uint8_t* key;
  uint32_t keyLength;
  const uint8_t* data;
  uint32_t dataLength;
};

// Event 21: the record is an _NvxVector of these, one per pushed Speed Dial.
struct NvxSpeedDialPushRecord {
  uint8_t type;  // 1-9 are the program's
  const uint8_t* payload;
  uint16_t payloadLength;
  NvxEventText first;
  NvxEventText second;
  uint32_t id;
};

// Event 23: the record is one NvxPushedSpeedDials, whose vectors hold these.
struct NvxPushedSpeedDialGroup {
  uint8_t flag;
  NvxEventText text;
  const uint8_t* bytes;
  uint32_t length;
};

struct NvxPushedSpeedDialEntry {
  uint8_t flag;
  const uint8_t* bytes;
  uint32_t length;
  NvxEventText first;
  NvxEventText second;
  int32_t a;
  int32_t b;
};

struct NvxPushedSpeedDials {
  const uint8_t* start;
  uint32_t startLength;
  const _NvxVector* groups;   // of NvxPushedSpeedDialGroup; may be null
  const _NvxVector* entries;  // of NvxPushedSpeedDialEntry; may be null
};

// Event 30: two 32-bit counters.
struct NvxDataUsageRecord {
  int32_t first;
  int32_t second;
};

// A node path as the engine reads it: the elements of a program int[] from index 2 on.
// Points into the VM's heap: valid until the next VM allocation.
struct NvxNodePathView {
  const int32_t* elements;
  int32_t count;
};

// What the instance reads of a page's header (the engine's page information, read with
// every selection flag): its numbers and texts as the engine keeps them, owned by the
// record until freePageInfo.
struct NvxPageInfo {
  int32_t flags;  // bit 0: the first flag
  int32_t width;
  int32_t height;
  char* title;  // NUL-terminated copies, or null
  char* urlBase;
  char* fullUrl;
  const uint8_t* secondText;  // into the document
  uint16_t secondTextLength;
  int32_t stamp;
  int32_t maxAge;
};

// A page's meta-viewport record: three 16-bit values and a byte, in the record's order.
struct NvxMetaViewport {
  uint16_t values[3];
  uint8_t last;
};

// The selection flags that read every part of the page information.
constexpr int32_t NVX_PAGE_INFO_ALL = 255;

// ---- Context menus and select widgets ----

// What lies under a long-pressed page position. Texts are NUL-terminated copies owned by
// the record (NvxMemory_free), null when absent.
struct NvxContextMenuFacts {
  char* linkURL;
  int32_t linkURLLength;
  char* imageURL;
  int32_t imageURLLength;
  char* linkText;
  int32_t linkTextLength;
  int32_t element;  // the text form field under the position; 0: none
  int32_t kinds;    // NvxContextMenuKind bits
};

enum NvxContextMenuKind : int32_t {
  NVX_CONTEXT_MENU_LINK = 1,
  NVX_CONTEXT_MENU_IMAGE = 2,
  NVX_CONTEXT_MENU_TEXT_FIELD = 4,
};

// Frees the texts and clears the record; null is allowed.
void NvxContextMenuFacts_clear(NvxContextMenuFacts* facts);

// The options of a page's select field as the select widget shows them, in page order:
// their labels (NUL-terminated copies, so that they outlive a change of the page),
// whether each is chosen, the option to focus (-1: none) and whether several may be
// chosen. One allocation, freed with NvxMemory_free.
struct NvxSelectOptionList {
  int32_t focused;
  uint16_t count;
  const char** texts;
  uint16_t* lengths;
  int32_t* selected;  // 0 or 1 per option
  uint8_t multiple;
};

// A zeroed list of `count` options (focused -1) with room for `textBytes` bytes of labels
// after the arrays, which *bytes points at; null when memory runs out.
NvxSelectOptionList* NvxSelectOptionList_create(uint16_t count, size_t textBytes, char** bytes);

// ---- Link areas, folds, form variables and text areas ----

struct VarkAutoCompleteValues;

// An element of a page, as the engine reaches it: the document it lies in and its node
// offset (the element id the program sees). A light value; valid while the page keeps
// that document.
struct NvxPageNode {
  VarkDocument* document;
  int32_t id;
};

// What the views need to show a form control: its flag bits (bit 0 the control's own,
// bit 3 the hint text is shown), its kind (0 text-like, checkbox or radio; 1 select) and,
// for a select, six ints: option count, multiple-choice flag, then x, y (view), width and
// height of its first rectangle.
struct NvxFormControlFlags {
  int32_t flags;
  uint8_t kind;
  bool hasRectangle;
  int32_t rectangle[6];
};

// One submit variable at a time, names and values escaped for a query and owned by the
// record until clearFormVariable. index is the engine's cursor (-1 before the first).
struct NvxFormVariable {
  int32_t x;
  int32_t y;
  char* name;  // null past the last variable
  int32_t nameLength;
  char* value;
  int32_t valueLength;
  int32_t index;
};

struct NvxPageEngineServices {
  // The document's handle on the VM (made when the program first got the document), or
  // null before that.
  NvxObjectWrapper* (*getWrapper)(_NvxDocumentLite* document);
  // The document's page, null while it has none.
  VarkPage* (*getPage)(_NvxDocumentLite* document);
  // Whether the page has a thumbnail (one the server sent, or one the engine rendered).
  bool (*hasThumbnail)(_NvxDocumentLite* document);
  // The page's initial scroll point; (0, 0) without one.
  void (*getMagicPosition)(VarkPage* page, int32_t* x, int32_t* y);
  // Fills *info for the selection flags: 0, 1 when the page has no header yet, 2 when a
  // copy cannot be made (nothing is then kept). A filled record is freed with freePageInfo.
  int (*getPageInfo)(VarkPage* page, NvxPageInfo* info, int32_t flags);
  void (*freePageInfo)(NvxPageInfo* info);
  // Writes the bytes of the document's Vark document to the file at the runtime path:
  // 0, 1 when the document has none, or the write's failure.
  int (*saveDocument)(_NvxDocumentLite* document, const char* path);
  // The format version of the document's Vark document, 0 when it has none.
  int32_t (*getDocumentVersion)(_NvxDocumentLite* document);
  // Keeps bytes to send as a page-request parameter with the document's next request: 0
  // or the failure.
  int (*setRequestParameter)(_NvxDocumentLite* document, int32_t parameter, const uint8_t* bytes, uint32_t length);

  // ---- What the browser natives make and configure ----
  // A new engine whose events go to the instance's event callback (getDocLiteCallback of
  // its table) with the instance: 0, 4 for a null out-pointer or fonts, 2 when memory runs
  // out, 1 without the shared page-server connection.
  int (*create)(_NvxDocumentLite** out, _NvxVMInstance* instance, NvxFontsCollection* fonts, uint16_t width,
                uint16_t height);
  // Disposes and frees; null is allowed.
  void (*destroy)(_NvxDocumentLite* document);
  void (*setGraphicsContext)(_NvxDocumentLite* document, NvxGraphicsContext* context);
  void (*clearFindIndex)(_NvxDocumentLite* document);
  // The document's current Vark document, null before the first one.
  VarkDocument* (*getDocument)(_NvxDocumentLite* document);
  void (*setCachedDocument)(_NvxDocumentLite* document, VarkDocument* cached);
  void (*setParam15)(_NvxDocumentLite* document, int32_t value);
  int (*setRenderSettings)(_NvxDocumentLite* document, uint8_t renderMode, uint8_t imageMode, uint8_t flag3,
                           uint16_t defaultFontId, uint8_t acceptCookies, uint8_t renderValue);
  void (*setOption123)(_NvxDocumentLite* document, uint8_t option);
  void (*setExtraCapability)(_NvxDocumentLite* document, uint8_t flag);
  void (*setParam80)(_NvxDocumentLite* document, uint16_t value);
  void (*setScalePercent)(_NvxDocumentLite* document, uint16_t percent);
  void (*setParam56)(_NvxDocumentLite* document, uint8_t flag);
  void (*setLoadReason)(_NvxDocumentLite* document, uint8_t reason);
  // A copy of the text (null: none); 2 when memory runs out.
  int (*setThumbnailSize)(_NvxDocumentLite* document, const char* size);
  int (*requestCookieReset)(_NvxDocumentLite* document);
  void (*setCapabilityBit100000)(_NvxDocumentLite* document, uint8_t flag);
  // The document's handle on the VM, as getWrapper answers it (not retained).
  void (*setWrapper)(_NvxDocumentLite* document, NvxObjectWrapper* wrapper);
  // Starts the load: 0, 6 for a saved page that is missing, else the failure. Null texts
  // are absent.
  int (*openURL)(_NvxDocumentLite* document, uint8_t privateTabIndex, const char* url, const char* referrer,
                 const char* postData);

  // ---- What the browser natives read ----
  // The five progress words: load state, percent, then three byte counters.
  void (*getProgress)(_NvxDocumentLite* document, int32_t words[5]);
  void (*getTrafficCounters)(_NvxDocumentLite* document, uint32_t* first, uint32_t* second);
  uint8_t (*getLoadStatus)(_NvxDocumentLite* document);
  // The transport route the shared page-server connection would take for the URL (no
  // referrer): 0, or 1 when there is no shared connection.
  int (*getConnectionRoute)(const char* url, int32_t length, uint32_t* route);

  // ---- Page facts, links and forms ----
  // Stops loading and leaves the engine with nothing loaded and nothing reported any more.
  void (*dispose)(_NvxDocumentLite* document);
  // Stops the load: 0 or the failure.
  int (*stop)(_NvxDocumentLite* document);
  // Makes the page the one the renderer paints.
  void (*markActive)(_NvxDocumentLite* document);
  // Moves the page's cached images out of the way: those outside the visible areas, all of
  // them with the flag set.
  void (*clearImageCache)(_NvxDocumentLite* document, uint8_t all);
  // The page's picture (the server's or the engine's own), owned by the engine until the
  // next call; null and 0 without one.
  const uint8_t* (*getThumbnailData)(_NvxDocumentLite* document, int32_t* length);
  uint16_t (*getHttpStatus)(_NvxDocumentLite* document);
  uint8_t (*getCacheInfo)(_NvxDocumentLite* document);
  int32_t (*getMaxAge)(_NvxDocumentLite* document);
  // The security level of the page's header flags: 0, 1 when the header cannot be read.
  int (*getSecurityLevel)(VarkPage* page, int32_t* level);
  // The private context id of the page's private tab; -1 without one.
  int32_t (*getPrivateTabContext)(_NvxDocumentLite* document);
  bool (*canBeShared)(_NvxDocumentLite* document);
  // The page's meta-viewport record: 0, 1 when the page has none.
  int (*getMetaViewport)(_NvxDocumentLite* document, NvxMetaViewport* out);

  // Links, by element id (the node offset of the element record). The tag byte; 'D' when
  // the element cannot be read.
  uint8_t (*getLinkType)(_NvxDocumentLite* document, int32_t element);
  // Texts into the document (*length bytes); null without one.
  const char* (*getLinkText)(_NvxDocumentLite* document, int32_t element, int32_t* length);
  const char* (*getLinkOriginalURL)(_NvxDocumentLite* document, int32_t element, int32_t* length);
  // A new NUL-terminated target (NvxMemory_free), null for a tag without one: 0, or 2.
  int (*getLinkTarget)(_NvxDocumentLite* document, int32_t element, char** target);
  // The position a named link leads to: 0, 1 for other elements.
  int (*getNamedLinkTarget)(_NvxDocumentLite* document, int32_t element, int32_t* x, int32_t* y);
  // Starts the search for the elements that meet the area (view coordinates of the node
  // path's fold state). 0, or the failure (no element index).
  int (*findLinkAreasInit)(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t x, int32_t y, int32_t width,
                           int32_t height);

  // Forms, by element id. The type letter of the element's control; 255 for none.
  uint8_t (*getInputType)(_NvxDocumentLite* document, int32_t element);
  // The control's initial value, its value now, its name: 0 with a text into the document
  // (null or of length 0 for none), nonzero when the element is no readable control.
  int (*getFormValue)(_NvxDocumentLite* document, int32_t element, const char** text, int32_t* length);
  int (*getCurrentFormValue)(_NvxDocumentLite* document, int32_t element, const char** text, int32_t* length);
  int (*getFormName)(_NvxDocumentLite* document, int32_t element, const char** text, int32_t* length);
  // Sets the value of the first control named `name` (a radio button also by its value)
  // when its type letter is `type`: 0 (also when none matches), 1 for another type.
  int (*updateFormValue)(_NvxDocumentLite* document, const char* name, uint8_t type, const char* value);
  // Forgets what was entered into every password field: 0 or the failure.
  int (*clearPasswordFields)(_NvxDocumentLite* document);
  // The name of the login form's user field (which 0) or password field (1) that the
  // server described: 0 with the text, nonzero when none fits.
  int (*getAutoCompleteField)(_NvxDocumentLite* document, int32_t which, const char** text, int32_t* length);
  // Asks the user for a file for the form field of that name; the answer reaches the
  // pending file input later. 0 or the failure to ask.
  int (*requestUploadFile)(_NvxDocumentLite* document, const char* field);
  // The font id of the element's control, and the engine's fonts (not retained).
  int32_t (*getFormFontId)(_NvxDocumentLite* document, int32_t element);
  NvxFontsCollection* (*getFonts)(_NvxDocumentLite* document);

  // ---- Find, selection, caret, visible area, fold data and content blocks ----
  // Fold states (`folds`) are a program's block offsets array seen as a node path: its
  // elements from index 2 are the block words, its two header words lie just before them.
  // Null or an empty view is a page without folds. Rectangles are four ints: x, y, width,
  // height. A disposed engine answers as a page with nothing on it.

  // Steps forwards to the next match of the text: true when one was found after the
  // current one, false when the search ran past the end or found nothing.
  bool (*findText)(_NvxDocumentLite* document, const char* text);
  // Drops the matches and their highlight.
  void (*findTextReset)(_NvxDocumentLite* document);
  // The current match's rectangle in the view of the fold state.
  void (*getFindMatchRect)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t rect[4]);
  void (*selectionEnable)(_NvxDocumentLite* document, bool on);
  // Select the word at a view point, or place the start or end anchor there.
  void (*selectionSelectWord)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t x, int32_t y);
  void (*selectionSetStart)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t x, int32_t y);
  void (*selectionSetEnd)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t x, int32_t y);
  // The view point of the start or end anchor; (0, 0) when it is not set.
  void (*selectionGetStart)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t* x, int32_t* y);
  void (*selectionGetEnd)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t* x, int32_t* y);
  void (*selectionClear)(_NvxDocumentLite* document);
  bool (*selectionHasText)(_NvxDocumentLite* document);
  // The selected text as UTF-8 (NvxMemory_free) and its length; null when none.
  char* (*selectionGetText)(_NvxDocumentLite* document, int32_t* length);
  // Moves the caret (kinds 1 to 4), extending the selection when asked.
  void (*caretMove)(_NvxDocumentLite* document, int32_t kind, bool extend);
  void (*caretShow)(_NvxDocumentLite* document, bool on);
  // The caret's rectangle; all zero without a caret.
  void (*caretGetPositionRect)(_NvxDocumentLite* document, int32_t rect[4]);
  // The motion of the view: its three motion bytes and the rectangles (count of them) of
  // a running zoom or scroll with the zoom width they lead to.
  void (*setVisibleArea)(_NvxDocumentLite* document, uint8_t visibleFirst, uint8_t tracking, uint8_t zooming,
                         const int32_t* rects, int32_t count, int32_t zoomWidth);
  // The rectangles (count of them) the user is shown, at the zoom width over the fold
  // state; they become the page's visible areas.
  void (*setViewport)(_NvxDocumentLite* document, const NvxNodePathView* folds, const int32_t* rects, int32_t count,
                      int32_t zoomWidth);
  // The visible areas in page units, four ints each, and their count (0 and null when
  // there are none). Valid until the view changes.
  const int32_t* (*getVisibleAreas)(_NvxDocumentLite* document, int32_t* count);
  // The pending invalidated rectangle in the view of the fold state, then cleared: true
  // with the rectangle, false when nothing is pending.
  bool (*getInvalidatedArea)(_NvxDocumentLite* document, const NvxNodePathView* folds, int32_t rect[4]);
  // Asks the runtime's tile renderer to render one area of the page now: x, y, width,
  // height and the width to render at.
  void (*renderArea)(_NvxDocumentLite* document, const NvxNodePathView* folds, const int32_t values[5]);
  // Drops the tile renderer's one-off area job.
  void (*clearRenderArea)(void);
  void (*setRenderViewportOnly)(bool on);
  // Fills the view offsets and the two header words of an offsets array (header first)
  // for its first `count` blocks.
  void (*calculateFoldData)(_NvxDocumentLite* document, int32_t* words, int32_t count);
  // Keeps a copy of an offsets array (header first, `count` blocks) as the view's fold
  // state; force keeps it even when it equals the kept one. 0 or the failure.
  int (*setCacheFoldData)(_NvxDocumentLite* document, const int32_t* words, int32_t count, bool force);
  int32_t (*getContentBlockCount)(_NvxDocumentLite* document);
  // Block index as five ints: top, height, anchor end, flags, the renderer's word. 0, or
  // nonzero for an index past the blocks.
  int (*getContentBlock)(_NvxDocumentLite* document, int32_t index, int32_t block[5]);

  // ---- Context menus and select widgets ----
  // What lies under the point (view coordinates) of the part the path names: 0 with *facts
  // filled (the caller frees it with NvxContextMenuFacts_clear), 4 for a null record, 2
  // when memory runs out (nothing is then kept).
  int (*getContextMenuFacts)(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t x, int32_t y,
                             NvxContextMenuFacts* facts);
  // Sets the element's value as if the user entered it (length -1: up to the NUL); for a
  // select the numbers of its chosen options joined by "%00". 0 or the failure.
  int (*setFieldText)(_NvxDocumentLite* document, int32_t element, const char* text, int32_t length);
  // The options of a select element: 0 with *out (a list without options for a select
  // that has none; NvxMemory_free), 1 when the element is no select shown on the page, 2.
  int (*getSelectOptions)(_NvxDocumentLite* document, int32_t element, NvxSelectOptionList** out);

  // ---- Link areas, folds, form variables and text areas ----
  // The element with that id: false when the id names none.
  bool (*findNode)(_NvxDocumentLite* document, int32_t id, NvxPageNode* node);
  // The element's tag; 'D' when it cannot be read.
  uint8_t (*getNodeTag)(const NvxPageNode* node);
  // The folding keys the element lists for its children, in order, at most capacity;
  // their count.
  int32_t (*getFoldingKeys)(const NvxPageNode* node, uint8_t* keys, int32_t capacity);
  bool (*hasNodeAttribute)(const NvxPageNode* node, uint8_t key);
  // The value of the attribute, or the element's data for key 0 (into the document):
  // 0, or nonzero when it has none.
  int (*getNodeAttribute)(const NvxPageNode* node, uint8_t key, const uint8_t** bytes, int32_t* length);
  int32_t (*getNodeAreaCount)(const NvxPageNode* node);
  // The element's areas that the view shows, 4 ints each (x, y in the view, width,
  // height); limit between 0 and the area count takes fewer. *written gets the areas
  // written. 0; 2 when the buffer holds fewer than 4 words for each area to take.
  int (*getElementAreas)(_NvxDocumentLite* document, const NvxNodePathView* path, const NvxPageNode* node,
                         int32_t limit, int32_t* buffer, int32_t words, int32_t* written);
  // The next element of the link search the program started, and how many of its areas
  // the view shows; false at the end.
  bool (*findLinkAreasNext)(_NvxDocumentLite* document, const NvxNodePathView* path, NvxPageNode* node, int32_t* areas);
  // The next link after `after` (-1: from the first) with an area in one of the blocks
  // (indexes into the page's content blocks): 0 with *link, nonzero when there is none.
  int (*findUnfoldFocusLink)(_NvxDocumentLite* document, const int32_t* blocks, int32_t count, int32_t after,
                             int32_t* link);
  // Appends the text runs that meet the area (view coordinates) to areas (items of four
  // int32_t: x, y, width, height): 0, or the failing append's status.
  int (*findTextAreas)(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t x, int32_t y, int32_t width,
                       int32_t height, _NvxVector* areas);
  // True with *flags for a form control the views show, false for any other element.
  bool (*getFormFlags)(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t element,
                       NvxFormControlFlags* flags);
  // Clears *variable and starts the submit variables at the point (y converted from the
  // view); for a submit control also its name and value. 1 without a page or form state.
  int (*getFormVariable)(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t submit, int32_t x, int32_t y,
                         NvxFormVariable* variable);
  // The next submit variable: 0 with a name, 0 with none past the last one, 1 for a
  // control without a name.
  int (*nextFormSubmitVariable)(_NvxDocumentLite* document, NvxFormVariable* variable);
  void (*clearFormVariable)(NvxFormVariable* variable);
  // How many values the user entered into the page's forms.
  int32_t (*countFormFields)(_NvxDocumentLite* document);
  // The name of the login form's field (which 0 the user's, 1 the password's) whose value
  // the program may fill; null when the user typed into that field. 1 when no login form
  // fits.
  int (*getAutoCompleteValue)(_NvxDocumentLite* document, int32_t which, const char** text, int32_t* length);
  // The length of an encoded field name's part that names its type.
  int32_t (*getFormTypePrefix)(const char* text, int32_t length);
  // The initial value of the first input of that name: 0, 1 when there is none.
  int (*findFormValueByName)(_NvxDocumentLite* document, const char* name, int32_t length, const char** value,
                             int32_t* valueLength);
  // Name/value pairs over pairCount NUL-terminated names and values, taking the buffer
  // on success (null arguments give 4, the buffer is then the caller's).
  int (*createAutoCompleteValues)(VarkAutoCompleteValues** out, char* buffer, int32_t pairCount);
  // Fills the page's login forms from the pairs, now or when the page has loaded; takes
  // the pairs in every case.
  int (*applyAutoCompleteValues)(_NvxDocumentLite* document, VarkAutoCompleteValues* values);
};

// Installs a copy (null: the stand-in again). Before the runtime starts.
void NvxPageEngineServices_install(const NvxPageEngineServices* services);
// The table in use: the installed one, else the stand-in.
const NvxPageEngineServices* NvxPageEngineServices_get(void);
