// The runtime's calls into the bytecode program: one procedural entry per export that
// procedural code calls (36 of them, marked "entry" in vm_exports.def), and queued forms of
// those that page, request and push events raise.
//
// Procedural entries call at once (nvx_vm_call.h) and answer 0 or a status: 4 without a
// VM, for a null browser handle or a zero handler or browser reference; 5 when the
// export's function in the image declares other arguments (nothing runs); otherwise the
// status of the VM exception that ended the call. Arguments:
// - browser: the page's browser handle (its document engine's handle on the VM). Its
//   receiver is the page's listener (NvxVMInstance_getBrowserListener); a page without one
//   (a handle without a VM object included) is no failure: the entry answers 0 and calls
//   nothing.
// - handler: the program's DataHandler or PushHandler object, the receiver.
// - texts: bytes and a length (negative: up to the NUL); a null text arrives as null.
// - bytes and ints: a pointer and a count; null or a count of 0 arrives as null, never as
//   an empty array; a negative count is refused with 4.
// - booleans: an int whose low byte says true (the program gets 1) or false (0).
//
// Queued forms take the same arguments, copy them (texts, bytes and ints into private
// copies, VM objects into handles that keep them alive and follow them when they move)
// and post the copy through the instance's delayEntry, to run in a later turn of the main
// thread in posting order. They answer 0 (posted), 2 (no memory) or 4 (no VM, a null
// browser handle, a zero handler or a negative count). A queued call holds the page's
// browser object and calls its listener only while the page's document engine lives: for
// a page without a browser object, or one whose engine has gone, the call does nothing. A
// call that comes due after the runtime stopped entering the program is dropped; in every
// case its copies are freed. Nothing reports a queued call's failure.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/vm/dovra.h"

// ---- Procedural entries (exports in brackets) --------------------------------------------

// Page listener [0-8, 10-12].
int NvxVMEntry_metaRefresh(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* url, int32_t urlLength,
                           int32_t number, int32_t flag);
int NvxVMEntry_readHeader(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t a, int32_t b, const char* text1,
                          int32_t length1, const char* text2, int32_t length2, const uint8_t* bytes, int32_t count,
                          int32_t hasThumbnail, int32_t firstFlag, int32_t c);
int NvxVMEntry_readContentMagic(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t x, int32_t y);
int NvxVMEntry_updateThumbnail(_NvxVMInstance* instance, NvxObjectWrapper* browser);
int NvxVMEntry_stateChanged(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t state);
int NvxVMEntry_invalidatedAreaChanged(_NvxVMInstance* instance, NvxObjectWrapper* browser);
int NvxVMEntry_contentBlocksChanged(_NvxVMInstance* instance, NvxObjectWrapper* browser, const int32_t* blocks,
                                    int32_t count);
// texts: the server name, then the record's first three texts.
int NvxVMEntry_authenticationRequired(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* text1,
                                      int32_t length1, const char* text2, int32_t length2, const char* text3,
                                      int32_t length3, const char* text4, int32_t length4);
int NvxVMEntry_downloadRequest(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* text1, int32_t length1,
                               const char* text2, int32_t length2, const char* text3, int32_t length3,
                               const char* text4, int32_t length4, const char* text5, int32_t length5, int64_t number,
                               int32_t flag);
int NvxVMEntry_varkShowJSDialog(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t kind, const char* text1,
                                int32_t length1, const char* text2, int32_t length2, const char* text3, int32_t length3,
                                const char* text4, int32_t length4, const char* text5, int32_t length5,
                                const char* text6, int32_t length6);
int NvxVMEntry_connectionError(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t code);
int NvxVMEntry_updateMetaViewport(_NvxVMInstance* instance, NvxObjectWrapper* browser);

// Fonts, pushed configuration, saved pages, data usage, the VM timer [13, 14, 16-22, 24].
int NvxVMEntry_varkCalculatingFontData(_NvxVMInstance* instance, int32_t percent);
int NvxVMEntry_varkCalculatingFontDataFinished(_NvxVMInstance* instance);
int NvxVMEntry_forcedVARKAreaRendered(_NvxVMInstance* instance);
int NvxVMEntry_dynamicContentNewCampaign(_NvxVMInstance* instance, const char* text, int32_t length);
int NvxVMEntry_dynamicContentNewPayload(_NvxVMInstance* instance, int32_t a, int32_t b, const uint8_t* bytes,
                                        int32_t count);
int NvxVMEntry_speedDialPushNewPayload(_NvxVMInstance* instance, int32_t a, int32_t b, const char* text1,
                                       int32_t length1, const char* text2, int32_t length2, const uint8_t* bytes,
                                       int32_t count);
int NvxVMEntry_speedDialPushClearDeleted(_NvxVMInstance* instance);
int NvxVMEntry_synchronizeSavedPages(_NvxVMInstance* instance);
// record: the program's data-usage object (NvxVMEntry_sendDataUsage makes it).
int NvxVMEntry_varkNotifyDataUsage(_NvxVMInstance* instance, dovra_ref_t record);
int NvxVMEntry_timerExpired(_NvxVMInstance* instance);

// Requests and push [26-31]. headers: a String[] of name, value, name, value ...
int NvxVMEntry_dataHandlerConnected(_NvxVMInstance* instance, dovra_ref_t handler, int32_t status, const char* text,
                                    int32_t length, dovra_ref_t headers);
int NvxVMEntry_dataHandlerPayload(_NvxVMInstance* instance, dovra_ref_t handler, const uint8_t* bytes, int32_t count,
                                  int32_t offset, int32_t length);
int NvxVMEntry_dataHandlerClosed(_NvxVMInstance* instance, dovra_ref_t handler);
int NvxVMEntry_dataHandlerError(_NvxVMInstance* instance, dovra_ref_t handler, int32_t code, const char* text,
                                int32_t length);
// type: 6 reachable directly, 1 over the cellular network, -1 without a network.
int NvxVMEntry_connectionTypeChanged(_NvxVMInstance* instance, int32_t type);
int NvxVMEntry_pushNotification(_NvxVMInstance* instance, dovra_ref_t handler);

// Pushed Speed Dials [148-153].
int NvxVMEntry_startProcessPushedSpeedDials(_NvxVMInstance* instance, const uint8_t* bytes, int32_t count);
int NvxVMEntry_processPushedSpeedDialGroup(_NvxVMInstance* instance, int32_t flag, const char* text, int32_t length,
                                           const uint8_t* bytes, int32_t count);
int NvxVMEntry_processPushedSpeedDial(_NvxVMInstance* instance, int32_t flag, const uint8_t* bytes, int32_t count,
                                      const char* text1, int32_t length1, const char* text2, int32_t length2, int32_t a,
                                      int32_t b);
int NvxVMEntry_endProcessPushedSpeedDials(_NvxVMInstance* instance);
int NvxVMEntry_resetClearedSpeedDials(_NvxVMInstance* instance, const uint8_t* bytes, int32_t count);
int NvxVMEntry_resetSpeedDialV2Usage(_NvxVMInstance* instance, const uint8_t* bytes, int32_t count);

// The link overlay of a page [194, 195]: the int[] the program answers in *rects (0 when
// the call fails). browser: the program's browser object, the receiver.
int NvxVMEntry_getFocusedLinkRects(_NvxVMInstance* instance, dovra_ref_t browser, dovra_ref_t* rects);
int NvxVMEntry_getLinkCandidateRects(_NvxVMInstance* instance, dovra_ref_t browser, dovra_ref_t* rects);

// ---- Queued forms -------------------------------------------------------------------------

int NvxVMEntry_queueMetaRefresh(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* url, int32_t urlLength,
                                int32_t number, int32_t flag);
int NvxVMEntry_queueReadHeader(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t a, int32_t b,
                               const char* text1, int32_t length1, const char* text2, int32_t length2,
                               const uint8_t* bytes, int32_t count, int32_t hasThumbnail, int32_t firstFlag, int32_t c);
int NvxVMEntry_queueReadContentMagic(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t x, int32_t y);
int NvxVMEntry_queueUpdateThumbnail(_NvxVMInstance* instance, NvxObjectWrapper* browser);
int NvxVMEntry_queueStateChanged(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t state);
int NvxVMEntry_queueInvalidatedAreaChanged(_NvxVMInstance* instance, NvxObjectWrapper* browser);
int NvxVMEntry_queueContentBlocksChanged(_NvxVMInstance* instance, NvxObjectWrapper* browser, const int32_t* blocks,
                                         int32_t count);
int NvxVMEntry_queueAuthenticationRequired(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* text1,
                                           int32_t length1, const char* text2, int32_t length2, const char* text3,
                                           int32_t length3, const char* text4, int32_t length4);
int NvxVMEntry_queueDownloadRequest(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* text1,
                                    int32_t length1, const char* text2, int32_t length2, const char* text3,
                                    int32_t length3, const char* text4, int32_t length4, const char* text5,
                                    int32_t length5, int64_t number, int32_t flag);
int NvxVMEntry_queueVarkShowJSDialog(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t kind,
                                     const char* text1, int32_t length1, const char* text2, int32_t length2,
                                     const char* text3, int32_t length3, const char* text4, int32_t length4,
                                     const char* text5, int32_t length5, const char* text6, int32_t length6);
int NvxVMEntry_queueConnectionError(_NvxVMInstance* instance, NvxObjectWrapper* browser, int32_t code);
int NvxVMEntry_queueUpdateMetaViewport(_NvxVMInstance* instance, NvxObjectWrapper* browser);
int NvxVMEntry_queueDataHandlerConnected(_NvxVMInstance* instance, dovra_ref_t handler, int32_t status,
                                         const char* text, int32_t length, dovra_ref_t headers);
int NvxVMEntry_queueDataHandlerPayload(_NvxVMInstance* instance, dovra_ref_t handler, const uint8_t* bytes,
                                       int32_t count, int32_t offset, int32_t length);
int NvxVMEntry_queueDataHandlerClosed(_NvxVMInstance* instance, dovra_ref_t handler);
int NvxVMEntry_queueDataHandlerError(_NvxVMInstance* instance, dovra_ref_t handler, int32_t code, const char* text,
                                     int32_t length);
int NvxVMEntry_queuePushNotification(_NvxVMInstance* instance, dovra_ref_t handler);
int NvxVMEntry_queueStartProcessPushedSpeedDials(_NvxVMInstance* instance, const uint8_t* bytes, int32_t count);
int NvxVMEntry_queueProcessPushedSpeedDialGroup(_NvxVMInstance* instance, int32_t flag, const char* text,
                                                int32_t length, const uint8_t* bytes, int32_t count);
int NvxVMEntry_queueProcessPushedSpeedDial(_NvxVMInstance* instance, int32_t flag, const uint8_t* bytes, int32_t count,
                                           const char* text1, int32_t length1, const char* text2, int32_t length2,
                                           int32_t a, int32_t b);
int NvxVMEntry_queueEndProcessPushedSpeedDials(_NvxVMInstance* instance);
int NvxVMEntry_queueResetClearedSpeedDials(_NvxVMInstance* instance, const uint8_t* bytes, int32_t count);
int NvxVMEntry_queueResetSpeedDialV2Usage(_NvxVMInstance* instance, const uint8_t* bytes, int32_t count);

// ---- Helpers ------------------------------------------------------------------------------

// A private copy of a text: *length bytes (a negative *length is first replaced by the
// length up to the NUL) and a NUL; null for a null text or when memory runs out.
char* NvxVMEntry_copyText(const char* text, int32_t* length);
// A private copy of count bytes in a block of at least one byte; null for null, for a
// negative count or when memory runs out.
void* NvxVMEntry_copyBytes(const void* bytes, int32_t count);

// Sends five counters to the program as its data-usage object (class slot 6): each as a
// 64-bit value in two fields, low then high word. 0, or the status of the failure to make
// the object (nothing is sent then) or of the call.
int NvxVMEntry_sendDataUsage(_NvxVMInstance* instance, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
