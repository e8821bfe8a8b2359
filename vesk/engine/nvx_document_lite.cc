/*
 * Drives the loading of one page. An open call picks the empty page, a local file or a network
 * request; the request's events then bring documents, which are installed in a VarkPage and shown
 * through the page view. RequestEvent turns request events into load states, counters and program
 * callbacks, and PageListener does so for layout events. Apart from resets and disposal, states
 * change through NvxDocumentLite_setState, which holds the retry and completion rules. Redirects
 * restart the request through a queued message. Disposal releases what the record owns;
 * destruction also frees the record.
 */
#include "vesk/engine/nvx_document_lite.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_url.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/device/nvx_client.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/io/nvx_file.h"
#include "runtime/natives/nvx_saved_page_format.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_handles.h"
#include "vesk/engine/nvx_document_internal.h"
#include "vesk/engine/nvx_document_lite_events.h"
#include "vesk/engine/nvx_open_url.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/engine/vark_thumbnail_renderer.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/page/vark_page.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/request/vesk_request.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node_reader.h"
#include "vesk/vark/vark_record.h"
#include "vesk/view/vark_page_view.h"

namespace {

constexpr char kEmptyPage[] = "zarvo://empty";
constexpr uint32_t kRestartCode = 29;  // message 97
// Lies above kMaxRetries, so ArrangeRetry refuses while retryCount holds it. It is also told apart
// from a used-up count of 2: a failed request may turn 255 back into 0, but not 2.
constexpr uint8_t kRetriesOff = 255;
constexpr int kMaxRetries = 2;
constexpr int kLoginRequired = 337;
constexpr int kLoginPage = 338;
// The counter is raised before it is compared, so redirects 1 to 3 are followed and the fourth
// fails the load.
constexpr int kMaxRedirects = 3;
constexpr int kMemoryFreeAll = 4;

int SetInteger(NvxDocumentLite* d, int32_t kind, uint32_t value) {
  VeskParameterKind k{kind, 0, value, nullptr, 0};
  return VeskRequest_setParameter(d->request, &k);
}

int SetBytes(NvxDocumentLite* d, int32_t kind, const void* bytes, uint32_t length) {
  VeskParameterKind k{kind, 0, 0, bytes, length};
  return VeskRequest_setParameter(d->request, &k);
}

// The terminator is not counted in the length. The text must not be null, because strlen reads it;
// callers test their optional texts first.
int SetText(NvxDocumentLite* d, int32_t kind, const char* text) {
  return SetBytes(d, kind, text, uint32_t(std::strlen(text)));
}

// The program's callback is called from here alone, so setting disposed silences the document.
// Several callers pass records on the stack or vectors destroyed right after the call, so the
// receiver must copy what it wants to keep.
void Emit(NvxDocumentLite* d, int32_t event, int32_t value, void* record) {
  if (d->callback && !d->disposed) d->callback(d->userData, event, value, record, d);
}

// A size text that begins with '-' turns thumbnails off; a null text does not count as off.
bool ThumbnailsOff(const NvxDocumentLite* d) { return d->thumbnailSize && d->thumbnailSize[0] == '-'; }

// Takes ownership of the value and frees the old text. The value must not be the text already in
// the slot, or the slot would keep a freed pointer.
void ReplaceText(char** slot, char* value) {
  NvxMemory_free(*slot);
  *slot = value;
}

// ---- Fonts for the page ----

void* ProviderFont(void* provider, int32_t id) {
  return NvxFontsCollection_getFont(static_cast<NvxFontsCollection*>(provider), id);
}
void ProviderRelease(void* provider) { NvxFontsCollection_release(static_cast<NvxFontsCollection*>(provider)); }
const VarkFontProviderClass kFontProvider = {ProviderFont, nullptr, nullptr, ProviderRelease};

// The reference taken here is meant for the page, which gets ProviderRelease in the provider table
// to give it back. Every page the document uses must pass through here, or it has neither fonts
// nor the default font id.
void GiveFonts(NvxDocumentLite* d, VarkPage* page) {
  NvxFontsCollection_retain(d->fonts);
  VarkPage_setFontProvider(page, d->fonts, &kFontProvider);
  VarkPage_setRenderSetting(page, d->defaultFontId);
}

void PageListener(void* userData, int32_t event, void* data);

// The pointer is cleared because other code takes a null renderer to mean that no picture is to be
// drawn here.
void DropThumbnailRenderer(NvxDocumentLite* d) {
  VarkThumbnailRenderer_destroy(d->thumbnail);
  d->thumbnail = nullptr;
}

// ---- Load states ----

void ReportStatistics(NvxDocumentLite* d, bool sent) {
  // BuildParameters sets the flag when it attaches a dump. Clearing it here means each dump is
  // settled once, as sent or as not sent.
  d->statisticsPending = 0;
  NvxStatistics_reportSent(d, sent);
}

void WaitCheckResult(void* userData, int result);
int WaitCheck(void* userData);

// A server that let the answer go unsent for the whole answer timeout had its time: asked
// again it would hold the page as long again, and the load would outlast the limit the
// timeout sets. A server name the resolver could not find is the resolver's answer, given
// in moments: asked again after the waits for the network it gives the same one, and the
// person would have watched the page load for those waits for nothing (with no network at
// all the wait would end at once anyway). Such failures are told at once, never retried.
bool RetriedAfter(int error) {
  return error != kLoginRequired && error != VESK_STATUS_ANSWER_TIMEOUT && error != VESK_STATUS_LOOKUP_FAILED;
}

// Holds a failure back until the network is back. True when a retry was arranged.
bool ArrangeRetry(NvxDocumentLite* d, int error) {
  // Besides the errors ruled out above, a retry needs a request, no other retry under way and a
  // count below 2.
  if (!d->request || d->retryPending || d->retryCount >= kMaxRetries || !RetriedAfter(error)) return false;
  // The flag is set only after the wait was accepted. A refused wait leaves it at 0, and the
  // caller then reports the failure at once.
  if (!VeskRequest_waitForNetwork(d->request, WaitCheck, WaitCheckResult, d)) return false;
  d->retryPending = 1;
  return true;
}

}  // namespace

// Decides whether a state change counts, may hold a failure back for a retry, tells the program,
// and then does the work due at the end of a load.
void NvxDocumentLite_setState(NvxDocumentLite* d, int32_t state, int32_t error) {
  // Cleared first, because ArrangeRetry below refuses while it is set.
  d->retryPending = 0;
  int32_t current = d->progress.state;
  // A finished load is not changed by late events: past completion nothing gets through, and at
  // completion only NVX_LOAD_CHANGED does, for a further document of the response.
  if (current > NVX_LOAD_COMPLETE || (current == NVX_LOAD_COMPLETE && state != NVX_LOAD_CHANGED)) return;
  // Before completion a further document is just more content, so it is reported as ordinary
  // document progress.
  if (state == NVX_LOAD_CHANGED && current < NVX_LOAD_COMPLETE) state = NVX_LOAD_DOCUMENT;
  // A failure held back is neither told nor stored. The load stays in its present state until the
  // wait resumes the request or ends in a failure of its own.
  bool retry = state == NVX_LOAD_STOPPED_EARLY && ArrangeRetry(d, error);
  if (retry) return;
  // The program is told before the new state is stored, so a callback that asks for the progress
  // info still reads the former state.
  Emit(d, state, error, nullptr);
  d->progress.state = state;
  // The first state from NVX_LOAD_DOCUMENT on settles the statistics sent with the request. An
  // early stop counts as not sent; the other states mean that the server answered.
  if (d->statisticsPending && state >= NVX_LOAD_DOCUMENT) ReportStatistics(d, state != NVX_LOAD_STOPPED_EARLY);
  if (state >= NVX_LOAD_COMPLETE) {
    // Values that waited for the page are applied now. The new state is already stored, which
    // matters because NvxDocumentLite_applyAutoCompleteValues keeps them waiting while the page
    // loads. They leave the record before the call, since the call takes them over.
    VarkAutoCompleteValues* pending = d->pendingAutoComplete;
    d->pendingAutoComplete = nullptr;
    if (pending) NvxDocumentLite_applyAutoCompleteValues(d, pending);
    if (d->page) VarkPage_markComplete(d->page);
  }
}

// Only a failure before NVX_LOAD_DOCUMENT becomes the early stop that setState may hold back for a
// retry; once content is there, failures are not retried.
void NvxDocumentLite_fail(NvxDocumentLite* d, int32_t error) {
  NvxDocumentLite_setState(d, d->progress.state < NVX_LOAD_DOCUMENT ? NVX_LOAD_STOPPED_EARLY : NVX_LOAD_STOPPED, error);
}

namespace {

// The check handed to the network wait: it uses up the pending retry and resumes the request.
// Clearing the flag tells WaitCheckResult that this attempt is already counted.
int WaitCheck(void* userData) {
  auto* d = static_cast<NvxDocumentLite*>(userData);
  if (d->retryPending) {
    d->retryPending = 0;
    // The count is compared before it is raised. The first retry takes it from 0 to 1 with nothing
    // more; the second takes it from 1 to 2 and also asks for the server address to be checked. At
    // 2 ArrangeRetry refuses.
    if (d->retryCount++ == 1) VeskRequest_setCheckServerAddress(d->request);
  }
  return VeskRequest_resume(d->request);
}

void WaitCheckResult(void* userData, int result) {
  auto* d = static_cast<NvxDocumentLite*>(userData);
  // Still set when the wait ended without WaitCheck having run. The attempt is then counted here,
  // so each arranged retry raises the count once and the limit is reached either way.
  if (d->retryPending) {
    d->retryPending = 0;
    d->retryCount++;
  }
  NvxDocumentLite_fail(d, result);
}

// ---- Request parameters ----

int BuildParameters(NvxDocumentLite* d) {
  int status = NVX_OK;
  // The argument is evaluated before the call, so the remaining parameters are still set after a
  // failure; the first error is the one returned.
  auto add = [&](int s) {
    if (status == NVX_OK) status = s;
  };
  if (d->referrer) add(SetText(d, VESK_KIND_REFERRER, d->referrer));
  if (d->postData) add(SetText(d, VESK_KIND_POST_DATA, d->postData));
  // Creation stores -1 for not set, so 0 is a real value and is sent.
  if (d->param15 >= 0) add(SetInteger(d, VESK_KIND_PARAM_15, uint32_t(d->param15)));
  add(SetInteger(d, VESK_KIND_PARAM_56, d->param56));
  add(SetInteger(d, VESK_KIND_RENDER_MODE, d->renderMode ? 's' : 'd'));
  if (NvxClient_hasOptionB()) add(SetInteger(d, VESK_KIND_EXTRA_CAPABILITY, d->extraCapability));
  add(SetInteger(d, VESK_KIND_CAPABILITY_10, d->capability10));
  add(SetInteger(d, VESK_KIND_CAPABILITY_100000, d->capability100000));
  uint32_t width = d->width, height = d->height;
  // The page is asked for at the unscaled size: with 200 percent a width of 480 is sent as 240. A
  // percentage of 0 means no scaling and must skip this block, which divides by it.
  if (d->scalePercent != 0) {
    add(SetInteger(d, VESK_KIND_SCALE, d->scalePercent));
    width = width * 100 / d->scalePercent;
    height = height * 100 / d->scalePercent;
  }
  add(SetInteger(d, VESK_KIND_WIDTH, width));
  add(SetInteger(d, VESK_KIND_HEIGHT, height));
  uint16_t screenWidth = 0, screenHeight = 0;
  NvxScreen_getPixelSize(&screenWidth, &screenHeight);
  add(SetInteger(d, VESK_KIND_SCREEN_WIDTH, screenWidth));
  add(SetInteger(d, VESK_KIND_SCREEN_HEIGHT, screenHeight));
  // The class comes from the shorter side, so turning the screen does not change it.
  add(SetInteger(d, VESK_KIND_SIZE_CLASS, VeskRequest_densityClass(std::min(screenWidth, screenHeight))));
  int dpiX = 0, dpiY = 0;
  NvxScreen_getDpi(&dpiX, &dpiY);
  if (dpiX != 0 || dpiY != 0) {
    add(SetInteger(d, VESK_KIND_DENSITY_X, uint32_t(dpiX)));
    add(SetInteger(d, VESK_KIND_DENSITY_Y, uint32_t(dpiY)));
  }
  add(SetInteger(d, VESK_KIND_IMAGE_MODE, d->imageMode));
  add(SetInteger(d, VESK_KIND_DEFAULT_FONT, d->defaultFontId));
  // Works on a copy: with thumbnails off the request carries 1, while the program's own setting
  // stays as it was for later requests.
  uint8_t param17 = d->param17;
  if (d->thumbnailSize) {
    add(SetText(d, VESK_KIND_THUMBNAIL_SIZE, d->thumbnailSize));
    if (ThumbnailsOff(d)) {
      param17 = 1;
      DropThumbnailRenderer(d);
    }
  }
  add(SetInteger(d, VESK_KIND_PARAM_17, param17));
  add(SetInteger(d, VESK_KIND_PARAM_61, d->param61Inverse));
  add(SetInteger(d, VESK_KIND_LOAD_REASON, d->loadReason));
  if (d->preRedirectURL) add(SetText(d, VESK_KIND_PRE_REDIRECT, d->preRedirectURL));
  // A param80 of 0 stands for not set, and the client's font scaling factor is sent in its place.
  add(SetInteger(d, VESK_KIND_PARAM_80, d->param80 ? d->param80 : uint32_t(NvxClient_getFontScalingFactor())));
  add(SetInteger(d, VESK_KIND_CAPABILITY_20, 1));
  add(SetInteger(d, VESK_KIND_CAPABILITY_800000, 1));
  if (d->privateValue != 0) {
    // The program's private value does not go into the request; the global table gives an id for
    // it, and that id is sent. NvxDocumentLite_getPrivateTabContext uses the same table for the
    // way back.
    int32_t id = NvxPrivateContexts_assign(NvxPrivateContexts_getGlobal(), d->privateValue);
    if (id > 0) add(SetInteger(d, VESK_KIND_PRIVATE_CONTEXT, uint32_t(id)));
  }
  if (status != NVX_OK) return status;
  // A dump from an earlier build, left when the request starts again before any content came, is
  // settled as not sent before a new one takes its place.
  if (d->statisticsPending) ReportStatistics(d, false);
  char* statistics = nullptr;
  int owned = 0;
  if (NvxStatistics_dump(&statistics, &owned, d) == NVX_OK && statistics) {
    status = SetText(d, VESK_KIND_STATISTICS, statistics);
    // Set even when the text could not be attached, so that the dump is still settled later, by
    // the next build, a state change or disposal.
    d->statisticsPending = 1;
    if (owned) NvxMemory_free(statistics);
    if (status != NVX_OK) return status;
  }
  VeskRequest_setOwner(d->request, d->fonts);
  return NVX_OK;
}

// The request starts again for the current URL, its parameters rebuilt.
void Restart(NvxDocumentLite* d) {
  if (!d->request || !d->url) return;
  int status = BuildParameters(d);
  // The program hears of this after the parameters are rebuilt and before the request starts, so
  // headers it sets from the callback are in place for the start.
  Emit(d, NVX_DOCUMENT_EVENT_REQUEST_HEADERS, 0, nullptr);
  d->relayoutMark = 0;
  if (status == NVX_OK) status = VeskRequest_start(d->request, d->url, d->width, d->height);
  if (status != NVX_OK) NvxDocumentLite_fail(d, status);
}

// Redirects arrive inside the request's own event call, so the restart is left to the event queue.
// Without a queue, or when posting fails, it runs at once rather than leaving the page waiting.
void PostRestart(NvxDocumentLite* d) {
  NvxEventQueue* queue = NvxEventQueue_get();
  if (!queue || NvxEventQueue_post(queue, NVX_MESSAGE_DOCUMENT_FIRST + kRestartCode, 0, d) != NVX_OK) Restart(d);
}

// Takes back a restart that is queued but not yet delivered. The document is part of the match, so
// restarts of other documents stay queued.
void CancelRestart(NvxDocumentLite* d) {
  if (NvxEventQueue* queue = NvxEventQueue_get())
    NvxEventQueue_cancel(queue, NVX_MESSAGE_DOCUMENT_FIRST + kRestartCode, 0, UINT32_MAX, d, true, false);
}

// ---- Documents ----

// Installs a document in the page (a fresh page when one already holds a document).
int Install(NvxDocumentLite* d, VarkDocument* document, bool first) {
  VarkNodeReader* reader = nullptr;
  // The reader and, if needed, the new page are made before anything old is given up, so running
  // out of memory in either leaves the present page and reader in use.
  int status = VarkNodeReader_create(&reader, document);
  if (status != NVX_OK) return status;
  int32_t previousMark = -1;
  // A page takes one document here. For a later one a new page is made, and the old page's mark
  // value is handed on to it; -1 means there was no page to take it from.
  if (VarkPage_getDocument(d->page)) {
    VarkPage* fresh = nullptr;
    status = VarkPage_create(&fresh);
    if (status != NVX_OK) {
      VarkNodeReader_release(reader);
      return status;
    }
    VarkPage_getMarkValue(d->page, &previousMark);
    // The listener goes before the reference, so an old page that is still held elsewhere can no
    // longer report its events to this document.
    VarkPage_removeListener(d->page, PageListener, d);
    VarkPage_release(d->page);
    d->page = fresh;
    VarkPage_addListener(fresh, PageListener, d);
    GiveFonts(d, fresh);
  }
  status = VarkPage_setDocument(d->page, document, previousMark);
  // The reader is exchanged even when the page refused the document, so the new reader is owned by
  // the record and not lost.
  VarkNodeReader_release(d->reader);
  d->reader = reader;
  if (status != NVX_OK) return status;
  // Local documents alone are marked this way; those from the network pass false.
  if (first) VarkPage_setState(d->page, VARK_PAGE_LOCAL);
  return VarkPage_update(d->page);
}

void ShowDocument(NvxDocumentLite* d, VarkDocument* document) {
  // Nothing is to be done for the same document. Otherwise the new reference is taken before the
  // old one is given back, and null just clears the slot.
  if (document == d->document) return;
  if (document) VarkDocument_retain(document);
  VarkDocument_release(d->document);
  d->document = document;
}

// Gives the document's length once all its nodes are there: nodes that start at 100 and take 900
// bytes give 1000, which can be compared directly with the received length.
int32_t Expected(VarkDocument* document) {
  return VarkDocument_getNodesStart(document) + VarkDocument_getNodesLength(document);
}

void ResetProgress(NvxDocumentLite* d) {
  // Written directly, because setState would refuse to lead a finished load back to its beginning.
  d->progress = NvxProgressInfo{};
  d->relayoutMark = 0;
}

// A local document: the page is shown whole at once.
int ShowLocal(NvxDocumentLite* d, VarkDocument* document, bool headerEvent) {
  // Goes through the same states as a page from the network, so the program needs no separate
  // handling. Errors are returned to the caller and not turned into a load state here.
  NvxDocumentLite_setState(d, NVX_LOAD_HEADER, 0);
  // Shown before it is installed: installing raises page events that reach the program, and a
  // callback may already ask for the document.
  ShowDocument(d, document);
  int status = Install(d, document, true);
  if (status != NVX_OK) return status;
  d->progress.percent = 0;
  d->progress.declaredLength = VarkDocument_getDeclaredLength(document);
  d->progress.received = VarkDocument_getLength(document);
  d->progress.expected = VarkDocument_getCapacity(document);
  d->relayoutMark = VarkDocument_getLength(document);
  NvxDocumentLite_setState(d, NVX_LOAD_DOCUMENT, 0);
  if (headerEvent) Emit(d, NVX_DOCUMENT_EVENT_HEADER_READ, 0, nullptr);
  d->progress.percent = 100;
  VarkPage_markComplete(d->page);
  NvxDocumentLite_setState(d, NVX_LOAD_COMPLETE, 0);
  return NVX_OK;
}

int OpenEmpty(NvxDocumentLite* d) {
  ResetProgress(d);
  NvxDocumentLite_setState(d, NVX_LOAD_STARTED, 0);
  VarkDocument* document = nullptr;
  int status = VarkDocument_createPlaceholder(&document, d->url, -1);
  if (status != NVX_OK) return status;
  status = ShowLocal(d, document, true);
  // ShowDocument holds its own reference, so the one from creation is given back whether or not
  // showing worked.
  VarkDocument_release(document);
  return status;
}

int OpenFile(NvxDocumentLite* d, const NvxUrlParts& parts) {
  ResetProgress(d);
  NvxDocumentLite_setState(d, NVX_LOAD_STARTED, 0);
  VarkDocument* document = nullptr;
  int status;
  // A file URL with nothing after the scheme opens a placeholder page instead of failing.
  if (!parts.rest) {
    status = VarkDocument_createPlaceholder(&document, nullptr, 0);
  } else {
    // Local pages are the saved ones and those the application puts in its temporary
    // folder for a moment (the page of a restored tab's entry); nothing else on disk.
    char* path = nullptr;
    // Only a result of not found moves on to the temporary folder. Any other error from the first
    // folder ends the search and is returned.
    status = NvxPlatformFile_resolveInside(nvx_saved_page_format::kFolder, parts.rest, parts.restLength, &path);
    if (status == NVX_NOT_FOUND)
      status = NvxPlatformFile_resolveInside(NVX_TEMPORARY_FOLDER, parts.rest, parts.restLength, &path);
    if (status == NVX_OK) {
      status = VarkDocument_createFromFile(&document, path);
      NvxMemory_free(path);
    }
    // Reached both when neither folder has the file and when it is gone by the time it is read.
    // The load then ends as an early stop with error 0; other errors are only returned.
    if (status == NVX_NOT_FOUND) {
      NvxDocumentLite_setState(d, NVX_LOAD_STOPPED_EARLY, 0);
      return NVX_NOT_FOUND;
    }
  }
  if (status != NVX_OK) return status;
  status = ShowLocal(d, document, false);
  VarkDocument_release(document);
  return status;
}

// File fields of the posted form data become uploads: the field's value is the token of
// the file the user picked for it.
int AddFileFields(NvxDocumentLite* d, const char* post) {
  const char* p = post;
  while (*p) {
    const char* end = std::strchr(p, '&');
    if (!end) end = p + std::strlen(p);
    const char* equals = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
    // Name and value must both be there. In "a:iF=t1&b=2" the first pair becomes an upload with
    // the token t1 and the second is passed over, having no ':' in its name. A file field with an
    // empty value has nothing picked and is left out.
    if (equals && NvxDocumentLite_isFileFieldName(p, int32_t(equals - p)) && equals > p && equals + 1 < end) {
      VeskUploadField field{p, uint32_t(equals - p), equals + 1, uint32_t(end - equals - 1)};
      VeskParameterKind kind{VESK_KIND_FILE, 0, 0, &field, 0};
      int status = VeskRequest_setParameter(d->request, &kind);
      // Only lack of memory stops the walk. Any other refusal drops that one field, and the fields
      // after it are still added.
      if (status == NVX_NO_MEMORY) return status;
    }
    // Steps over the '&' but not over the terminator, which must be left for the loop to end on.
    p = *end ? end + 1 : end;
  }
  return NVX_OK;
}

int OpenRemote(NvxDocumentLite* d, int32_t privateValue, const char* referrer, const char* postData) {
  // Both copies are made before an old text is freed. The arguments may therefore point to this
  // document's own referrer or form data, and running out of memory here leaves both as they were.
  char* referrerCopy = referrer ? NvxString_duplicate(referrer) : nullptr;
  char* postCopy = postData ? NvxString_duplicate(postData) : nullptr;
  if ((referrer && !referrerCopy) || (postData && !postCopy)) {
    NvxMemory_free(referrerCopy);
    NvxMemory_free(postCopy);
    return NVX_NO_MEMORY;
  }
  ReplaceText(&d->referrer, referrerCopy);
  if (postCopy) {
    int status = AddFileFields(d, postCopy);
    if (status != NVX_OK) {
      NvxMemory_free(postCopy);
      return status;
    }
  }
  // Opening without form data stores null, so the data of an earlier load is not sent again by
  // BuildParameters.
  ReplaceText(&d->postData, postCopy);
  d->privateValue = privateValue;
  int status = BuildParameters(d);
  if (status != NVX_OK) return status;
  d->relayoutMark = 0;
  return VeskRequest_start(d->request, d->url, d->width, d->height);
}

// ---- Request events ----

void UpdateCounters(NvxDocumentLite* d, VarkDocument* document) {
  d->progress.received = VarkDocument_getLength(document);
  d->progress.expected = Expected(document);
}

void Percent(NvxDocumentLite* d, int32_t value) {
  d->progress.percent = 30 + 70 * std::max(d->progress.percent, value) / 100;
}

void DocumentBegins(NvxDocumentLite* d, bool started) {
  VarkDocument* current = VeskRequest_currentDocument(d->request);
  if (!current) return;
  ShowDocument(d, current);
  // A later document of the response adds its length when it is complete (event 4).
  if (started && d->request->documentsDone == 0) d->progress.declaredLength = VarkDocument_getDeclaredLength(current);
  // No caller waits for a status here, unlike with local documents, so a failure to install
  // becomes a failure of the load.
  int status = Install(d, current, false);
  if (status != NVX_OK) NvxDocumentLite_fail(d, status);
}

void BodyProgress(NvxDocumentLite* d, int32_t value) {
  VarkDocument* document = d->document;
  if (!document) return;
  int32_t have = VarkDocument_getLength(document);
  int32_t expected = Expected(document);
  // Layout is costly, so it waits for a sixteenth of the page: with 1600 bytes expected, for 100
  // new ones. The second test makes sure the last part is laid out, however small. While the
  // expected length is 0, the first test already passes with no new bytes.
  if (have - d->relayoutMark >= expected / 16 || (expected != 0 && have >= expected)) {
    int status = VarkPage_update(d->page);
    if (status != NVX_OK) {
      NvxDocumentLite_fail(d, status);
      return;
    }
    d->relayoutMark = have;
    UpdateCounters(d, document);
  }
  // The percentage and the state go out even when the page was not laid out again, so the progress
  // shown keeps moving between layouts.
  Percent(d, value);
  NvxDocumentLite_setState(d, NVX_LOAD_DOCUMENT, 0);
}

// Only points at the bytes and copies nothing; the result is good for as long as the text it was
// made from.
NvxEventText EventText(const VarkText& t) { return NvxEventText{reinterpret_cast<const char*>(t.bytes), t.length}; }

void OnLoadStatus(NvxDocumentLite* d, const VarkNode* node) {
  VarkLoadStatusRecord record{};
  if (VarkRecord_readLoadStatus(node, &record) != NVX_OK) return;
  // Codes 0 to 4 become 1 to 5 and anything else becomes 6: code 2 is stored as 3, code 9 as 6.
  // That keeps 0 free to mean that no status record came.
  d->loadStatus = uint8_t(record.code >= 0 && record.code <= 4 ? record.code + 1 : 6);
  d->httpStatus = record.value;
}

void OnMetaRefresh(NvxDocumentLite* d, const VarkNode* node) {
  VarkMetaRefreshRecord read{};
  if (VarkRecord_readMetaRefresh(node, &read) != NVX_OK) return;
  NvxMetaRefreshRecord record{EventText(read.url), read.delay, read.flag};
  Emit(d, NVX_DOCUMENT_EVENT_META_REFRESH, 0, &record);
}

void OnPushedData(NvxDocumentLite* d, const VarkNode* node) {
  VarkPushedDataRecord read{};
  if (VarkRecord_readPushedData(node, &read) != NVX_OK) return;
  NvxVector* records = nullptr;
  uint16_t count = read.items ? NvxVector_count(read.items) : 0;
  // An empty list still gets a vector, with room for one entry, so the program receives the event
  // with no records in it. If the vector cannot be made, the event is left out and the load goes
  // on.
  if (NvxVector_create(&records, sizeof(NvxPushedRecord), nullptr, count ? count : 1) == NVX_OK) {
    for (uint16_t i = 0; i < count; ++i) {
      const auto* item = static_cast<const VarkPushedItem*>(NvxVector_at(read.items, i));
      NvxPushedRecord r{uint32_t(item->value), item->first.bytes, item->first.length, item->second.bytes,
                        item->second.length};
      NvxVector_append(records, &r);
    }
    Emit(d, NVX_DOCUMENT_EVENT_PUSHED_RECORDS, 0, records);
    NvxVector_destroy(records);
  }
  VarkRecord_freePushedData(&read);
}

void OnPushedSpeedDials(NvxDocumentLite* d, const VarkNode* node) {
  VarkPushedSpeedDialsRecord read{};
  if (VarkRecord_readPushedSpeedDials(node, &read) != NVX_OK) return;
  NvxVector* records = nullptr;
  uint16_t count = read.items ? NvxVector_count(read.items) : 0;
  if (NvxVector_create(&records, sizeof(NvxSpeedDialPushRecord), nullptr, count ? count : 1) == NVX_OK) {
    for (uint16_t i = 0; i < count; ++i) {
      const auto* item = static_cast<const VarkPushedSpeedDial*>(NvxVector_at(read.items, i));
      NvxSpeedDialPushRecord r{item->kind,
                               item->texts[0].bytes,
                               item->texts[0].length,
                               EventText(item->texts[1]),
                               EventText(item->texts[2]),
                               uint32_t(item->value)};
      NvxVector_append(records, &r);
    }
    Emit(d, NVX_DOCUMENT_EVENT_SPEED_DIAL_PUSH, 0, records);
    NvxVector_destroy(records);
  }
  VarkRecord_freePushedSpeedDials(&read);
}

void OnPushedConfig(NvxDocumentLite* d, const VarkNode* node) {
  VarkPushedConfigRecord read{};
  if (VarkRecord_readPushedConfig(node, &read) != NVX_OK) return;
  // Both start as null, since the cleanup at the end destroys both whichever of the two creations
  // failed; the second is not even tried when the first fails.
  NvxVector* groups = nullptr;
  NvxVector* entries = nullptr;
  uint16_t groupCount = read.entries ? NvxVector_count(read.entries) : 0;
  uint16_t entryCount = read.items ? NvxVector_count(read.items) : 0;
  if (NvxVector_create(&groups, sizeof(NvxPushedSpeedDialGroup), nullptr, groupCount ? groupCount : 1) == NVX_OK &&
      NvxVector_create(&entries, sizeof(NvxPushedSpeedDialEntry), nullptr, entryCount ? entryCount : 1) == NVX_OK) {
    for (uint16_t i = 0; i < groupCount; ++i) {
      const auto* e = static_cast<const VarkPushedConfigEntry*>(NvxVector_at(read.entries, i));
      NvxPushedSpeedDialGroup g{e->key, EventText(e->text), e->bytes, e->count};
      NvxVector_append(groups, &g);
    }
    for (uint16_t i = 0; i < entryCount; ++i) {
      const auto* item = static_cast<const VarkPushedConfigItem*>(NvxVector_at(read.items, i));
      NvxPushedSpeedDialEntry e{item->kind,  item->data, item->length, EventText(item->first), EventText(item->second),
                                item->value, item->extra};
      NvxVector_append(entries, &e);
    }
    NvxPushedSpeedDials record{read.head, read.headLength, groups, entries};
    Emit(d, NVX_DOCUMENT_EVENT_PUSHED_GROUPS, 0, &record);
  }
  NvxVector_destroy(groups);
  NvxVector_destroy(entries);
  VarkRecord_freePushedConfig(&read);
}

void OnAuthentication(NvxDocumentLite* d, const VarkNode* node) {
  VarkAuthRecord read{};
  if (VarkRecord_readAuthRequest(node, &read) != NVX_OK) return;
  NvxAuthenticationRecord record{};
  for (int i = 0; i < 4; ++i) record.texts[i] = EventText(read.texts[i]);
  Emit(d, NVX_DOCUMENT_EVENT_AUTHENTICATION, 0, &record);
}

void OnDialog(NvxDocumentLite* d, const VarkNode* node) {
  VarkDialogRecord read{};
  // Other records that cannot be read are ignored, but a bad dialog ends the load. Kinds outside 0
  // to 2 are treated like an unreadable record.
  if (VarkRecord_readDialog(node, &read) != NVX_OK || read.kind < 0 || read.kind > 2) {
    NvxDocumentLite_fail(d, NVX_FAILED);
    return;
  }
  NvxScriptDialogRecord record{};
  record.kind = read.kind;
  // At most six texts fit into the record. Places without a text stay empty, because the record
  // starts zeroed.
  for (int i = 0; i < read.count && i < 6; ++i) record.texts[i] = EventText(read.texts[i]);
  Emit(d, NVX_DOCUMENT_EVENT_SCRIPT_DIALOG, read.kind, &record);
}

void OnDownload(NvxDocumentLite* d, const VarkNode* node) {
  VarkDownloadRecord read{};
  if (VarkRecord_readDownload(node, true, &read) != NVX_OK) return;
  uint16_t count = read.entries ? NvxVector_count(read.entries) : 0;
  // At least one element is asked for, so that a download without attributes is not mistaken for a
  // lack of memory and still reaches the program.
  auto* attributes =
      static_cast<NvxDownloadAttribute*>(NvxMemory_calloc(count ? count : 1, sizeof(NvxDownloadAttribute)));
  if (attributes) {
    for (uint16_t i = 0; i < count; ++i) {
      const auto* e = static_cast<const VarkDownloadEntry*>(NvxVector_at(read.entries, i));
      attributes[i] = NvxDownloadAttribute{char(e->kind), EventText(e->text)};
    }
    NvxDownloadRecord record{
        {EventText(read.first), EventText(read.second), EventText(read.third)}, int64_t(read.size), attributes, count};
    Emit(d, NVX_DOCUMENT_EVENT_DOWNLOAD, 0, &record);
    NvxMemory_free(attributes);
  }
  VarkRecord_freeDownload(&read);
}

void OnFormFill(NvxDocumentLite* d, const VarkNode* node) {
  VarkFormFillRecord read{};
  if (VarkRecord_readFormFill(node, &read) != NVX_OK) return;
  int status = NvxDocumentLite_addFormFillDescriptor(d, &read);
  // The descriptor was copied, so what was read can be freed before the status is looked at.
  VarkRecord_freeFormFill(&read);
  // Other errors cost only the help with filling in the form; lack of memory ends the load.
  if (status == NVX_NO_MEMORY) NvxDocumentLite_fail(d, NVX_NO_MEMORY);
}

void OnStatistics(NvxDocumentLite* d, int32_t final, const uint32_t* counters) {
  if (ThumbnailsOff(d) || !counters) return;
  int32_t mark = 0;
  bool hasMark = d->page && VarkPage_getMarkValue(d->page, &mark) == NVX_OK;
  // An interim report is about the distance from the last mark value and is dropped when the page
  // has none. The final report goes out without it.
  if (!final && !hasMark) return;
  uint32_t bytes = counters[1] + counters[2];
  // Counts the bytes since the last interim report: counters of 700 and 300 with markBytes at 400
  // give 600. A final report leaves the first field at 0 and does not move the marks.
  NvxDataUsageRecord record{0, int32_t(bytes - d->markBytes)};
  if (!final) {
    record.first = mark - d->markValue;
    d->markValue = mark;
    d->markBytes = bytes;
  }
  Emit(d, NVX_DOCUMENT_EVENT_DATA_USAGE, final, &record);
}

// A page record asks to leave the page for a URL: the load stops and the URL goes out
// through the open-URL rules.
void OnOpenURL(NvxDocumentLite* d, const char* bytes, uint32_t length) {
  // Copied before the load is stopped, because stopping may free what the bytes point into.
  char* url = bytes ? NvxString_duplicateN(bytes, length) : nullptr;
  NvxDocumentLite_stop(d);
  // The stop above left the count at its limit. When nobody takes the URL, it is set to
  // kRetriesOff instead, from which a later failed request can enable retries again.
  if (!url || !NvxOpenURL_offer(url)) d->retryCount = kRetriesOff;
  NvxMemory_free(url);
}

// The server's redirect record: the page moves to the new URL. Record redirects share the
// transport's limit, so a page that redirects to itself cannot load for ever.
void OnRedirectRecord(NvxDocumentLite* d, const char* bytes, uint32_t length) {
  // Once the load is complete or stopped, a late redirect no longer moves the page.
  if (d->progress.state > NVX_LOAD_CHANGED) return;
  char* url = bytes && length ? NvxString_duplicateN(bytes, length) : nullptr;
  if (!url || ++d->redirectCount > kMaxRedirects) {
    NvxMemory_free(url);
    NvxDocumentLite_fail(d, NVX_FAILED);
    return;
  }
  // The old URL becomes the referrer without a copy: the former referrer is freed, the pointer
  // changes its owner, and the url slot must be overwritten right after so that two slots do not
  // own the same text.
  ReplaceText(&d->referrer, d->url);
  d->url = url;
  // The form data belonged to the old URL and is not sent on to the new one.
  ReplaceText(&d->postData, nullptr);
  PostRestart(d);
}

// A redirect of the transport, which the connection passes on only from servers that the
// routing rules let redirect: the page moves to the new URL, at most three times per
// document (with the record redirects); the URL before the first one goes with every
// later request.
void OnTransportRedirect(NvxDocumentLite* d, const char* bytes, uint32_t length) {
  // Unlike a redirect record, this keeps the referrer and the form data, so the restart sends them
  // again.
  char* url = bytes && length ? NvxString_duplicateN(bytes, length) : nullptr;
  if (!url || ++d->redirectCount > kMaxRedirects) {
    NvxMemory_free(url);
    NvxDocumentLite_fail(d, NVX_FAILED);
    return;
  }
  // The first redirect hands the old URL over to preRedirectURL; later ones free theirs. Going
  // from A to B to C, A stays stored, B is freed and C is the current URL.
  if (!d->preRedirectURL) {
    d->preRedirectURL = d->url;
  } else {
    NvxMemory_free(d->url);
  }
  d->url = url;
  PostRestart(d);
}

// What the pointer means depends on the event: a node, raw bytes, counters or a status. The node
// cast made up front may be used only in the cases whose event brings a node.
void RequestEvent(void* data, int32_t event, intptr_t argument, void* pointer) {
  auto* d = static_cast<NvxDocumentLite*>(data);
  auto* node = static_cast<const VarkNode*>(pointer);
  switch (event) {
    case VESK_REQUEST_READY:
      NvxDocumentLite_setState(d, NVX_LOAD_STARTED, 0);
      // Lets OnBlocksRead send its event again for this load.
      d->contentMagic = 0;
      break;
    case VESK_REQUEST_FONT_PROGRESS: Emit(d, NVX_DOCUMENT_EVENT_FONT_PROGRESS, int32_t(argument), nullptr); break;
    case VESK_REQUEST_EARLY_PROGRESS: {
      const uint8_t* target = node ? VarkDocument_pointerAt(node->document, node->position + 1) : nullptr;
      // The time before the content fills the first 30 of 100 percent: a byte of 50 gives 15. A
      // missing or unreadable node counts as 0.
      d->progress.percent = 30 * (target ? *target : 0) / 100;
      NvxDocumentLite_setState(d, NVX_LOAD_HEADER, 0);
      break;
    }
    case VESK_REQUEST_NEXT_DOCUMENT: {
      VarkDocument* current = VeskRequest_currentDocument(d->request);
      if (current) {
        d->progress.declaredLength += VarkDocument_getDeclaredLength(current);
        UpdateCounters(d, current);
      }
      // The next document's length counts from its own beginning. With the old mark left in place,
      // BodyProgress would find too little growth and put off the layout.
      d->relayoutMark = 0;
      NvxDocumentLite_setState(d, NVX_LOAD_CHANGED, 0);
      DocumentBegins(d, false);
      break;
    }
    case VESK_REQUEST_DOCUMENT_STARTED: DocumentBegins(d, true); break;
    case VESK_REQUEST_RECORD_PROGRESS: BodyProgress(d, int32_t(argument)); break;
    case VESK_REQUEST_DATA_PROGRESS:
      // Only the numbers change here and no event goes out; the program sees them when it next
      // asks for the progress info.
      if (d->document) {
        UpdateCounters(d, d->document);
        Percent(d, int32_t(argument));
      }
      break;
    case VESK_REQUEST_SENT_AGAIN:
      // The request is already being sent again by itself, so the parameters and the program's
      // headers are renewed without a start call.
      BuildParameters(d);
      Emit(d, NVX_DOCUMENT_EVENT_REQUEST_HEADERS, 0, nullptr);
      break;
    case VESK_REQUEST_SEND_PROGRESS:
      if (pointer) {
        const auto* counters = static_cast<const uint32_t*>(pointer);
        d->trafficCounters[0] = counters[0];
        d->trafficCounters[1] = counters[1];
      }
      break;
    case VESK_REQUEST_FINISHED:
      d->progress.percent = 100;
      // No status record came with the page, so it is counted like one with code 0.
      if (d->loadStatus == 0) d->loadStatus = 1;
      NvxDocumentLite_setState(d, NVX_LOAD_COMPLETE, 0);
      break;
    case VESK_REQUEST_FAILED: {
      int32_t error = int32_t(argument);
      if (error == 0) break;
      // Retries are off from creation on. The first failure that is not one of these three sets
      // the count to 0, so that the call to fail below can arrange the first of two retries.
      if (d->retryCount == kRetriesOff && error != VESK_STATUS_SERVER_ERROR && error != kLoginPage &&
          error != VESK_STATUS_DOCUMENT_MEMORY)
        d->retryCount = 0;
      NvxDocumentLite_fail(d, error);
      break;
    }
    case VESK_REQUEST_MEMORY_NEEDED:
      // Only a status of no memory asks the rest of the program to free what it can; other
      // statuses need nothing.
      if (pointer && *static_cast<int*>(pointer) == NVX_NO_MEMORY) NvxMemoryEvents_notify(kMemoryFreeAll);
      break;
    case VESK_REQUEST_CACHE_INFO:
      if (node) d->cacheInfo = VarkRecord_getFirstByte(node);
      break;
    case VESK_REQUEST_OPEN_URL: OnOpenURL(d, static_cast<const char*>(pointer), uint32_t(argument)); break;
    case VESK_REQUEST_REDIRECT_RECORD:
      OnRedirectRecord(d, static_cast<const char*>(pointer), uint32_t(argument));
      break;
    case VESK_REQUEST_META_REFRESH:
      if (node) OnMetaRefresh(d, node);
      break;
    case VESK_REQUEST_REDIRECTED: OnTransportRedirect(d, static_cast<const char*>(pointer), uint32_t(argument)); break;
    case VESK_REQUEST_LOAD_STATUS:
      if (node) OnLoadStatus(d, node);
      break;
    case VESK_REQUEST_PROGRAM_VALUE: {
      int32_t value = 0;
      if (node && VarkRecord_readInt(node, &value) == NVX_OK) Emit(d, NVX_DOCUMENT_EVENT_PUSH_SEQUENCE, value, nullptr);
      break;
    }
    case VESK_REQUEST_PUSHED_DATA:
      if (node) OnPushedData(d, node);
      break;
    case VESK_REQUEST_PUSHED_SPEED_DIALS:
      if (node) OnPushedSpeedDials(d, node);
      break;
    case VESK_REQUEST_PUSHED_END: Emit(d, NVX_DOCUMENT_EVENT_SPEED_DIAL_FLUSH, 0, nullptr); break;
    case VESK_REQUEST_PUSHED_CONFIG:
      if (node) OnPushedConfig(d, node);
      break;
    case VESK_REQUEST_RESET_E: Emit(d, NVX_DOCUMENT_EVENT_CLEARED_SPEED_DIALS, int32_t(argument), pointer); break;
    case VESK_REQUEST_RESET_U: Emit(d, NVX_DOCUMENT_EVENT_SPEED_DIAL_USAGE, int32_t(argument), pointer); break;
    case VESK_REQUEST_FORM_FILL:
      if (node) OnFormFill(d, node);
      break;
    case VESK_REQUEST_AUTH:
      if (node) OnAuthentication(d, node);
      break;
    case VESK_REQUEST_DIALOG:
      if (node) OnDialog(d, node);
      break;
    case VESK_REQUEST_DOWNLOAD:
      if (node) OnDownload(d, node);
      break;
    case VESK_REQUEST_STATISTICS: OnStatistics(d, int32_t(argument), static_cast<const uint32_t*>(pointer)); break;
    default: break;
  }
}

// ---- Page events ----

void Unite(VarkRect* into, const VarkRect& r) {
  // An empty area holds nothing worth keeping, so the new rectangle replaces it. Uniting with it
  // would stretch the result to the origin.
  if (into->width <= 0 || into->height <= 0) {
    *into = r;
    return;
  }
  // The smallest rectangle around both: 10 by 10 at (0, 0) and 10 by 10 at (20, 5) give 30 by 15
  // at (0, 0), the gap included.
  int32_t left = std::min(into->x, r.x), top = std::min(into->y, r.y);
  int32_t right = std::max(into->x + into->width, r.x + r.width);
  int32_t bottom = std::max(into->y + into->height, r.y + r.height);
  *into = VarkRect{left, top, right - left, bottom - top};
}

void OnAreaChanged(NvxDocumentLite* d, const VarkRect* rect) {
  // Without a rectangle the whole page counts as changed.
  VarkRect r =
      rect ? *rect : VarkRect{0, 0, VarkPage_getDocumentWidth(d->page), VarkPage_getContentHeight(d->page, nullptr)};
  if (r.width <= 0 || r.height <= 0) return;
  // The program is told once, when the area stops being empty. Later changes only enlarge it,
  // until NvxDocumentLite_getInvalidatedArea reads and empties it; the change after that raises
  // the event again.
  bool wasEmpty = d->invalidated.width == 0 || d->invalidated.height == 0;
  Unite(&d->invalidated, r);
  if (wasEmpty) Emit(d, NVX_DOCUMENT_EVENT_INVALIDATED, 0, nullptr);
}

void OnBlocksChanged(NvxDocumentLite* d, const VarkBlocksChange* change) {
  VarkPageInfo info{};
  if (VarkPage_getInfo(d->page, &info, VARK_INFO_URL_BASE) == NVX_OK) {
    ReplaceText(&d->baseURL, info.urlBase);
    // The text now belongs to baseURL. Without this line VarkPageInfo_free would free it as well.
    info.urlBase = nullptr;
  }
  VarkPageInfo_free(&info);
  // The view takes the page at this point. Only when that worked is the selection anchored anew,
  // an existing search laid out again and the entered form values dropped, so these follow the
  // page the view really shows.
  if (VarkPageView_setPage(d->pageView, d->page) == NVX_OK) {
    NvxTextSelection_reanchor(d->selection, d->page);
    if (VarkFindInPage_getMatchCount(d->find) > 0) VarkFindInPage_relayout(d->find, d->page);
    VarkFormState_clear(d->formState);
  }
  Emit(d, NVX_DOCUMENT_EVENT_HEADER_READ, 0, nullptr);
  // The program gets the offsets from behind their leading header entries. Without a change record
  // it gets a count of 0 and null.
  Emit(d, NVX_DOCUMENT_EVENT_CONTENT_BLOCKS, change ? change->count : 0,
       change && change->offsets ? change->offsets + VARK_BLOCK_OFFSETS_HEADER : nullptr);
}

void OnBlocksRead(NvxDocumentLite* d) {
  // Sent at most once per load: the flag stays set until the next VESK_REQUEST_READY. With param56
  // set the event is not sent at all.
  if (d->contentMagic || d->param56 != 0) return;
  VarkPageInfo info{};
  if (VarkPage_getInfo(d->page, &info, VARK_INFO_FLAGS) != NVX_OK) return;
  int32_t x = 0, y = 0;
  VarkPage_getMagicPosition(d->page, &x, &y);
  // Both the page's flag and a position are needed; (0, 0) counts as no position.
  if (VarkPageInfo_getFirstFlag(&info) && (x != 0 || y != 0)) {
    d->contentMagic = 1;
    Emit(d, NVX_DOCUMENT_EVENT_CONTENT_MAGIC, 0, nullptr);
  }
}

void PageListener(void* userData, int32_t event, void* data) {
  auto* d = static_cast<NvxDocumentLite*>(userData);
  switch (event) {
    case VARK_PAGE_AREA_CHANGED: OnAreaChanged(d, static_cast<const VarkRect*>(data)); break;
    case VARK_PAGE_HEADER_READ: {
      VarkPageInfo info{};
      if (VarkPage_getInfo(d->page, &info, VARK_INFO_FLAGS) == NVX_OK)
        TrafficRouting_setTessupActive(VarkPageInfo_getDataPassFlag(&info) != 0);
      break;
    }
    case VARK_PAGE_THUMBNAIL_READ:
      // The server's own picture is there and is preferred by NvxDocumentLite_getThumbnailData, so
      // the renderer is given up. The events below then find none and draw no picture of their
      // own.
      DropThumbnailRenderer(d);
      Emit(d, NVX_DOCUMENT_EVENT_THUMBNAIL, 0, nullptr);
      break;
    case VARK_PAGE_VIEWPORT_READ: Emit(d, NVX_DOCUMENT_EVENT_META_VIEWPORT, 0, nullptr); break;
    case VARK_PAGE_BLOCKS_CHANGED: OnBlocksChanged(d, static_cast<const VarkBlocksChange*>(data)); break;
    case VARK_PAGE_BLOCKS_READ: OnBlocksRead(d); break;
    // The view takes a page only with its blocks, which a page without a blocks node gets
    // after its last walk: its completion is drawn too.
    case VARK_PAGE_WALK_ENDED:
    case VARK_PAGE_COMPLETE:
      if (d->thumbnail && VarkThumbnailRenderer_render(d->thumbnail) == NVX_OK)
        Emit(d, NVX_DOCUMENT_EVENT_THUMBNAIL, 0, nullptr);
      break;
    default: break;
  }
}

// Frees what a descriptor points to but not the descriptor itself, which lies in the vector's own
// storage.
void DestroyDescriptor(void* item) {
  auto* descriptor = static_cast<NvxFormFillDescriptor*>(item);
  NvxMemory_free(descriptor->userField);
  NvxMemory_free(descriptor->passwordField);
  NvxVector_destroy(descriptor->excluded);
}

void MessageReceiver(void* object, uint32_t code, int32_t argument) {
  if (object) NvxDocumentLite_handleMessage(static_cast<NvxDocumentLite*>(object), code, argument);
}

}  // namespace

// ---- Creation ----

int NvxDocumentLite_create(NvxDocumentLite** out, NvxDocumentLiteCallback callback, void* userData,
                           NvxFontsCollection* fonts, uint16_t width, uint16_t height) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!fonts) return NVX_INVALID_ARGUMENT;
  // Zeroed memory lets the failure path below destroy a record at any stage: members not made yet
  // are null and flags are off.
  auto* d = static_cast<NvxDocumentLite*>(NvxMemory_calloc(1, sizeof(NvxDocumentLite)));
  if (!d) return NVX_NO_MEMORY;
  d->callback = callback;
  d->userData = userData;
  d->width = width;
  d->height = height;
  d->param15 = -1;
  d->markValue = 0;
  // Each step runs only when those before it worked, and the first error is kept for the single
  // cleanup at the end.
  int status = VarkPage_create(&d->page);
  if (status == NVX_OK) status = VarkPage_addListener(d->page, PageListener, d);
  if (status == NVX_OK) status = VarkPageView_create(&d->pageView, VARK_VIEW_KIND_PAGE);
  if (status == NVX_OK) status = VarkPageView_setPage(d->pageView, d->page);
  if (status == NVX_OK) {
    // The document takes its own reference to the fonts, apart from the one that GiveFonts takes
    // for the page.
    NvxFontsCollection_retain(fonts);
    d->fonts = fonts;
    GiveFonts(d, d->page);
    status = VarkFindInPage_create(&d->find);
  }
  if (status == NVX_OK) status = NvxVector_create(&d->formFill, sizeof(NvxFormFillDescriptor), DestroyDescriptor, 2);
  if (status == NVX_OK) status = VarkFormState_create(&d->formState);
  if (status == NVX_OK) status = VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_FORM_STATE, d->formState);
  if (status == NVX_OK) status = NvxTextSelection_create(&d->selection, d->page);
  if (status == NVX_OK)
    status = VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_TEXT_SELECTION, d->selection);
  if (status == NVX_OK) status = VarkThumbnailRenderer_create(&d->thumbnail, d->pageView);
  if (status == NVX_OK) {
    d->retryCount = kRetriesOff;
    d->thumbnailSize = NvxString_duplicate("80");
    if (!d->thumbnailSize) status = NVX_NO_MEMORY;
  }
  // Made last, so that the page, the view and the form state that RequestEvent works on exist
  // before any request event can come.
  if (status == NVX_OK) status = VeskRequest_create(&d->request, RequestEvent, d);
  if (status != NVX_OK) {
    NvxDocumentLite_destroy(d);
    return status;
  }
  // Registered only when complete, so a handle cannot name a half-made document. The failure path
  // above may still unregister it, because erasing an absent entry does nothing.
  NvxDocumentHandle_register(d);
  *out = d;
  return NVX_OK;
}

// Releases everything the document owns but leaves the record itself, marked as disposed. A second
// call does nothing, so NvxDocumentLite_destroy may follow an earlier dispose.
void NvxDocumentLite_dispose(NvxDocumentLite* d) {
  if (!d || d->disposed) return;
  if (d->pageView) {
    VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_REMOVE_LAYER, nullptr);
    VarkPageView_release(d->pageView);
    d->pageView = nullptr;
  }
  _ThreadMutex* mutex = NvxGlobals_get() ? NvxGlobals_get()->mutex : nullptr;
  if (mutex) NvxMutex_lock(mutex);
  // Queued messages carry the bare document pointer and must be gone before the record can be
  // freed. The network wait below holds the same pointer and is ended for the same reason.
  if (NvxEventQueue* queue = NvxEventQueue_get())
    NvxEventQueue_cancelRange(queue, NVX_MESSAGE_DOCUMENT_FIRST, NVX_MESSAGE_DOCUMENT_LAST, 0, UINT32_MAX, d, true,
                              false);
  if (d->retryPending && d->request) VeskRequest_cancelWait(d->request, d);
  d->retryPending = 0;
  if (d->statisticsPending) ReportStatistics(d, false);
  d->progress.state = NVX_LOAD_STOPPED;
  // From here on Emit is silent and handles no longer resolve to this document, so nothing
  // released below can call back into the program.
  d->disposed = 1;
  NvxDocumentLite_resetLinkSearch(d);
  if (d->page) {
    VarkPage_removeListener(d->page, PageListener, d);
    VarkPage_release(d->page);
    d->page = nullptr;
  }
  DropThumbnailRenderer(d);
  VarkFindInPage_release(d->find);
  d->find = nullptr;
  NvxTextSelection_release(d->selection);
  d->selection = nullptr;
  NvxVector_destroy(d->formFill);
  d->formFill = nullptr;
  VarkAutoCompleteValues_destroy(d->pendingAutoComplete);
  d->pendingAutoComplete = nullptr;
  VarkDocument_release(d->document);
  d->document = nullptr;
  NvxFontsCollection_release(d->fonts);
  d->fonts = nullptr;
  VarkFormState_release(d->formState);
  d->formState = nullptr;
  if (d->request) {
    // Detached before the release: if the request is still held elsewhere, its later events must
    // not reach this record.
    VeskRequest_detachCallback(d->request);
    VeskRequest_release(d->request);
    d->request = nullptr;
  }
  for (char** text : {&d->thumbnailSize, &d->preRedirectURL, &d->url, &d->referrer, &d->postData, &d->baseURL})
    ReplaceText(text, nullptr);
  VarkNodeReader_release(d->reader);
  d->reader = nullptr;
  if (mutex) NvxMutex_unlock(mutex);
}

void NvxDocumentLite_destroy(NvxDocumentLite* d) {
  if (!d) return;
  // Leaves the table first, so no new lookup can find a document that is being taken apart.
  NvxDocumentHandle_unregister(d);
  NvxDocumentLite_dispose(d);
  NvxMemory_free(d);
}

int NvxDocumentLite_setRenderSettings(NvxDocumentLite* d, uint8_t renderMode, uint8_t capability10, uint8_t imageMode,
                                      uint16_t defaultFontId, uint8_t param61, uint8_t param17) {
  if (!d) return NVX_INVALID_ARGUMENT;
  d->renderMode = renderMode;
  d->capability10 = capability10;
  d->imageMode = imageMode;
  d->defaultFontId = defaultFontId;
  // Stored inverted, as it is sent: 0 becomes 1 and anything else becomes 0.
  d->param61Inverse = param61 == 0 ? 1 : 0;
  d->param17 = param17;
  // The font id reaches the present page at once and later pages through GiveFonts. The other
  // settings only wait in the record for the next BuildParameters.
  if (d->page) VarkPage_setRenderSetting(d->page, defaultFontId);
  return NVX_OK;
}

void NvxDocumentLite_setExtraCapability(NvxDocumentLite* d, uint8_t flag) { d->extraCapability = flag; }
void NvxDocumentLite_setOption123(NvxDocumentLite* d, uint8_t option) { d->option123 = option; }
void NvxDocumentLite_setParam80(NvxDocumentLite* d, uint16_t value) { d->param80 = value; }
void NvxDocumentLite_setScalePercent(NvxDocumentLite* d, uint16_t percent) { d->scalePercent = percent; }
void NvxDocumentLite_setParam15(NvxDocumentLite* d, int32_t value) { d->param15 = value; }
void NvxDocumentLite_setParam56(NvxDocumentLite* d, uint8_t flag) { d->param56 = flag; }
void NvxDocumentLite_setLoadReason(NvxDocumentLite* d, uint8_t reason) { d->loadReason = reason; }
uint8_t NvxDocumentLite_getLoadReason(const NvxDocumentLite* d) { return d->loadReason; }
void NvxDocumentLite_setCapabilityBit100000(NvxDocumentLite* d, uint8_t flag) { d->capability100000 = flag; }
void NvxDocumentLite_setWrapper(NvxDocumentLite* d, void* wrapper) { d->wrapper = wrapper; }
void* NvxDocumentLite_getWrapper(const NvxDocumentLite* d) { return d ? d->wrapper : nullptr; }

int NvxDocumentLite_setThumbnailSize(NvxDocumentLite* d, const char* size) {
  char* copy = nullptr;
  // The copy is made before the old text is freed, so a lack of memory keeps the old size. A null
  // size is allowed and clears the text.
  if (size && !(copy = NvxString_duplicate(size))) return NVX_NO_MEMORY;
  ReplaceText(&d->thumbnailSize, copy);
  // Only creation makes a renderer. Once it is dropped here, a later size without '-' changes the
  // text sent with requests but does not bring the renderer back.
  if (ThumbnailsOff(d)) {
    DropThumbnailRenderer(d);
  } else if (d->thumbnail) {
    VarkThumbnailRenderer_setSizeText(d->thumbnail, copy);
  }
  return NVX_OK;
}

void NvxDocumentLite_setGraphicsContext(NvxDocumentLite* d, NvxGraphicsContext* context) {
  if (d->thumbnail) VarkThumbnailRenderer_setGraphicsContext(d->thumbnail, context);
}

namespace {

// The server's picture: a record holding a 3-byte length and the picture's bytes.
const uint8_t* ServerThumbnail(const NvxDocumentLite* d, int32_t* length) {
  int32_t position = d->page && d->document ? VarkPage_getThumbnailPosition(d->page) : 0;
  // A position of 0 or below means that the page names no picture.
  if (position <= 0) return nullptr;
  int error = NVX_OK;
  int32_t size = int32_t(VarkDocument_readUInt(d->document, position, 3, &error));
  const uint8_t* bytes = VarkDocument_pointerAt(d->document, position + 3);
  // The whole picture must have arrived: at position 100 with a size of 500 the bytes start at 103
  // and the document needs at least 603. The pointer returned leads into the document and is good
  // only while that is kept.
  if (error != NVX_OK || !bytes || size <= 0 || position + 3 + size > VarkDocument_getLength(d->document))
    return nullptr;
  *length = size;
  return bytes;
}

}  // namespace

bool NvxDocumentLite_hasThumbnail(const NvxDocumentLite* d) {
  int32_t length = 0;
  return ServerThumbnail(d, &length) || VarkThumbnailRenderer_hasData(d->thumbnail);
}

const uint8_t* NvxDocumentLite_getThumbnailData(NvxDocumentLite* d, int32_t* length) {
  *length = 0;
  if (!d->pageView || !d->document) return nullptr;
  if (const uint8_t* server = ServerThumbnail(d, length)) return server;
  return VarkThumbnailRenderer_getData(d->thumbnail, length);
}

void NvxDocumentLite_setCachedDocument(NvxDocumentLite* d, VarkDocument* cached) {
  if (d->request) VeskRequest_setCachedDocument(d->request, cached);
}

// This and the byte setters below write straight into the request and keep nothing in the record,
// so BuildParameters does not set them again. The program can do so when it is told of
// NVX_DOCUMENT_EVENT_REQUEST_HEADERS.
int NvxDocumentLite_setDynamicContentChecksums(NvxDocumentLite* d, const uint8_t* bytes, uint32_t length) {
  return SetBytes(d, VESK_KIND_CHECKSUMS, bytes, length);
}
int NvxDocumentLite_setDynamicHeader73(NvxDocumentLite* d, const uint8_t* bytes, uint32_t length) {
  return SetBytes(d, VESK_KIND_HEADER_73, bytes, length);
}
int NvxDocumentLite_setDynamicHeader79(NvxDocumentLite* d, const uint8_t* bytes, uint32_t length) {
  return SetBytes(d, VESK_KIND_HEADER_79, bytes, length);
}
int NvxDocumentLite_setSpeedDialPushV2Header(NvxDocumentLite* d, const uint8_t* bytes, uint32_t length) {
  return SetBytes(d, VESK_KIND_SPEED_DIAL_PUSH, bytes, length);
}
int NvxDocumentLite_setClearedSpeedDialsV2(NvxDocumentLite* d, const uint8_t* bytes, uint32_t length) {
  return SetBytes(d, VESK_KIND_CLEARED_SPEED_DIALS, bytes, length);
}
int NvxDocumentLite_setSpeedDialV2UsageHeader(NvxDocumentLite* d, const uint8_t* bytes, uint32_t length) {
  return SetBytes(d, VESK_KIND_SPEED_DIAL_USAGE, bytes, length);
}
int NvxDocumentLite_requestCookieReset(NvxDocumentLite* d) { return SetInteger(d, VESK_KIND_COOKIE_RESET, 1); }

// ---- Loading ----

int NvxDocumentLite_openURL(NvxDocumentLite* d, int32_t privateValue, const char* url, const char* referrer,
                            const char* postData) {
  if (!d || !url || d->disposed) return NVX_INVALID_ARGUMENT;
  // The width travels inside the pointer argument; it is a number, not an address to read from.
  VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_OVERLAY,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(d->width)));
  // Copied before the old URL is freed, so the document's own URL may be passed in to load it
  // again.
  char* copy = NvxString_duplicate(url);
  if (!copy) return NVX_NO_MEMORY;
  ReplaceText(&d->url, copy);
  // Data usage is counted from zero for the new load.
  d->markValue = 0;
  d->markBytes = 0;
  // The load of this URL counts its own redirects and has no URL before them yet.
  d->redirectCount = 0;
  ReplaceText(&d->preRedirectURL, nullptr);
  // Only the beginning is compared, so the address also matches with more text behind it.
  if (std::strncmp(url, kEmptyPage, sizeof(kEmptyPage) - 1) == 0) return OpenEmpty(d);
  NvxUrlParts parts{};
  // The comparison covers only as many characters as the scheme has, so a short one such as "fi"
  // would pass it; the length test that follows rules that out.
  if (NvxUrl_parse(&parts, url, -1) == NVX_OK && parts.scheme &&
      NvxString_compareN(parts.scheme, "file:", std::min<uint32_t>(parts.schemeLength, 5)) == 0 &&
      parts.schemeLength >= 5)
    return OpenFile(d, parts);
  return OpenRemote(d, privateValue, referrer, postData);
}

int NvxDocumentLite_stop(NvxDocumentLite* d) {
  if (!d || !d->request) return NVX_INVALID_ARGUMENT;
  // A request that waits for the network needs its wait ended first, or the wait could resume it
  // after the stop.
  if (d->retryPending) {
    VeskRequest_cancelWait(d->request, d);
    d->retryPending = 0;
    VeskRequest_cancel(d->request, 1);
  } else {
    VeskRequest_cancel(d->request, 2);
  }
  // Puts the count at its limit before the state changes. The early stop below would otherwise
  // look to setState like a failure worth a retry, and the load would start again.
  d->retryCount = kMaxRetries;
  if (d->progress.state <= NVX_LOAD_CHANGED) NvxDocumentLite_setState(d, NVX_LOAD_STOPPED_EARLY, 0);
  // A redirect may have queued a restart already; left in the queue, it would start the request
  // again after the stop.
  CancelRestart(d);
  return NVX_OK;
}

void NvxDocumentLite_handleMessage(NvxDocumentLite* d, uint32_t code, int32_t) {
  if (code == kRestartCode && !d->disposed) Restart(d);
}

// Must run before a page is redirected, since the restarts that PostRestart queues come back to
// the document through this receiver.
void NvxDocumentLite_installMessageReceiver(void) {
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_DOCUMENT, MessageReceiver);
}

// ---- Queries ----

NvxProgressInfo NvxDocumentLite_getProgressInfo(const NvxDocumentLite* d) { return d->progress; }

void NvxDocumentLite_getTrafficCounters(const NvxDocumentLite* d, uint32_t* first, uint32_t* second) {
  if (first) *first = d->trafficCounters[0];
  if (second) *second = d->trafficCounters[1];
}

int NvxDocumentLite_getInvalidatedArea(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t* x,
                                       int32_t* y, int32_t* width, int32_t* height) {
  VarkRect r = d->invalidated;
  if (r.width == 0 || r.height == 0) return 0;
  // Reading empties the area, and that arms the event for the next change. The caller must repaint
  // what it is given, because it will not be told of it again.
  d->invalidated = VarkRect{};
  // The area is gathered in page coordinates and mapped through the folds only when offsets are
  // given.
  if (offsets) VarkPage_mapRange(d->page, offsets, count, &r);
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.width;
  if (height) *height = r.height;
  return 1;
}

uint8_t NvxDocumentLite_getLoadStatus(const NvxDocumentLite* d) { return d->loadStatus; }
uint16_t NvxDocumentLite_getHttpStatus(const NvxDocumentLite* d) { return d->httpStatus; }
uint8_t NvxDocumentLite_getCacheInfo(const NvxDocumentLite* d) { return d->cacheInfo; }
VarkDocument* NvxDocumentLite_getDocument(const NvxDocumentLite* d) { return d ? d->document : nullptr; }
VarkPage* NvxDocumentLite_getPage(const NvxDocumentLite* d) { return d ? d->page : nullptr; }
VarkPageView* NvxDocumentLite_getPageView(const NvxDocumentLite* d) { return d ? d->pageView : nullptr; }
NvxFontsCollection* NvxDocumentLite_getFonts(const NvxDocumentLite* d) { return d ? d->fonts : nullptr; }
const char* NvxDocumentLite_getURL(const NvxDocumentLite* d) { return d ? d->url : nullptr; }

void NvxDocumentLite_getDocumentSize(const NvxDocumentLite* d, int32_t* width, int32_t* height) {
  if (width) *width = VarkPage_getDocumentWidth(d->page);
  if (height) *height = VarkPage_getDocumentHeight(d->page);
}

int NvxDocumentLite_getMetaViewportInfo(const NvxDocumentLite* d, VarkViewport* out) {
  return VarkPage_getMetaViewport(d->page, out);
}

int32_t NvxDocumentLite_getMaxAge(const NvxDocumentLite* d) {
  VarkPageInfo info{};
  if (VarkPage_getInfo(d->page, &info, VARK_INFO_MAX_AGE) != NVX_OK) return 0;
  return info.maxAge;
}

bool NvxDocumentLite_canBeShared(const NvxDocumentLite* d) {
  VarkPageInfo info{};
  if (VarkPage_getInfo(d->page, &info, VARK_INFO_FLAGS) != NVX_OK) return false;
  return (info.flags & 0x10) != 0;
}

int32_t NvxDocumentLite_getContentBlockCount(const NvxDocumentLite* d) { return VarkPage_getBlockCount(d->page); }

int NvxDocumentLite_getContentBlock(const NvxDocumentLite* d, int32_t index, VarkBlockInfo* out) {
  return VarkPage_getBlocks(d->page, index, 1, out);
}

void NvxDocumentLite_calculateFoldData(const NvxDocumentLite* d, uint32_t* offsets, int32_t count) {
  VarkPage_calculateOffsets(d->page, offsets, count);
}

int NvxDocumentLite_findUnfoldFocusLink(NvxDocumentLite* d, const int32_t* blocks, int32_t blockCount, int32_t after,
                                        int32_t* element) {
  return VarkPage_findUnfoldFocusLink(d->page, blocks, blockCount, after, element);
}

int32_t NvxDocumentLite_getPrivateTabContext(const NvxDocumentLite* d) {
  if (!d->page) return -1;
  return NvxPrivateContexts_get(NvxPrivateContexts_getGlobal(), VarkPage_getPrivateTabIndex(d->page));
}

int NvxDocumentLite_saveDocument(NvxDocumentLite* d, const char* path) {
  if (!d->document) return NVX_FAILED;
  return VarkDocument_save(d->document, path);
}

int32_t NvxDocumentLite_toView(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t y) {
  return offsets ? VarkPage_documentToView(d->page, offsets, count, y) : y;
}

int32_t NvxDocumentLite_toPage(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t y) {
  return offsets ? VarkPage_viewToDocument(d->page, offsets, count, y) : y;
}

// ---- The page view ----

void NvxDocumentLite_setViewport(NvxDocumentLite* d, int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t zoomWidth) {
  VarkPageView* view = d->pageView;
  // Disposal releases the view but keeps the record, so the calls in this part test for it first.
  if (!view) return;
  VarkPageView_setZoomWidth(view, zoomWidth);
  // The position and size are written straight into the view, which takes them up in
  // VarkPageView_updateViewport; that call must therefore come last.
  view->scrollX = x;
  view->scrollY = y;
  view->visibleWidth = width;
  view->visibleHeight = height;
  VarkPageView_updateViewport(view, 1);
}

int NvxDocumentLite_setVisibleArea(NvxDocumentLite* d, const VarkRect* rects, int32_t count, int32_t zoomWidth) {
  if (!d->pageView) return NVX_INVALID_ARGUMENT;
  // Steps back over the header entries that NvxDocumentLite_setCacheFoldData stepped over, so that
  // the array is passed on from its beginning.
  const uint32_t* folds = VarkPageView_getFoldOffsets(d->pageView);
  return VarkPageView_setTargetRects(d->pageView, folds ? folds - VARK_BLOCK_OFFSETS_HEADER : nullptr, rects, count,
                                     zoomWidth);
}

const VarkRect* NvxDocumentLite_getVisibleAreas(NvxDocumentLite* d, int32_t* count) {
  // Set first, so the caller finds 0 beside the null pointer when there is no view.
  if (count) *count = 0;
  return d->pageView ? VarkPageView_getTargetRects(d->pageView, count) : nullptr;
}

void NvxDocumentLite_markActive(NvxDocumentLite* d) {
  if (d->pageView) VarkPageView_showLayer(d->pageView);
}

int NvxDocumentLite_setCacheFoldData(NvxDocumentLite* d, const uint32_t* offsets, int32_t count) {
  if (!d->pageView) return NVX_INVALID_ARGUMENT;
  return VarkPageView_setFoldOffsets(d->pageView, offsets ? offsets + VARK_BLOCK_OFFSETS_HEADER : nullptr, count, 0);
}

void NvxDocumentLite_clearImageCache(NvxDocumentLite* d, uint8_t all) {
  if (d->pageView) VarkPageView_trimImages(d->pageView, all ? 1 : 0);
}
