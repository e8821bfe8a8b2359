// The VM instance's functions: filling and freeing the record the runtime host embeds
// (runtime/host/nvx_vm_instance.h), its settings handler, font-calculation progress, the
// network type, the event callback of the page engines (which the page client installs),
// and the mappings between runtime status codes and VM exception codes.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/host/nvx_vm_instance.h"
#include "runtime/vm/dovra.h"

// Fills the record, in this order: the host functions (getVM null, isCallable false, the
// installed event callback, scheduleMainEntry and scheduleAfterEntry doing nothing; afterEntry,
// delayEntry and getDataStore unset), the settings handler, the flags (no font
// calculation, cookies accepted), font sizes -1, the text-block scratch vector, the
// clipboard, the pushed configuration, the native-request table, the instance's own
// page-server connection. 0 or the first failure; what was made stays for
// NvxVMInstance_destroy.
int NvxVMInstance_init(_NvxVMInstance* instance);
// Frees what is present, in this order: the request table (and every request), the
// connection, the pushed configuration, the clipboard, the drawing context, the fonts,
// the text-block vector; stops the network-type reports. The record itself stays.
void NvxVMInstance_destroy(_NvxVMInstance* instance);

// Runs a queued-call record: its run function with (instance, record). The export index
// travels with the record for information only.
void NvxVMInstance_runQueuedCall(_NvxVMInstance* instance, int32_t exportIndex, void* record);

// The instance's VM; null for no instance or while the host has given it none.
dovra_t* NvxVMInstance_getVM(_NvxVMInstance* instance);

bool NvxVMInstance_getAcceptCookies(const _NvxVMInstance* instance);
void NvxVMInstance_setAcceptCookies(_NvxVMInstance* instance, bool accept);
bool NvxVMInstance_getClearCookies(const _NvxVMInstance* instance);
// A true flag also stores VeskServer "CookieReset" = TRUE, so that the page server forgets
// the cookies with the next request.
void NvxVMInstance_setClearCookies(_NvxVMInstance* instance, bool clear);
uint16_t NvxVMInstance_getNormalZoom(const _NvxVMInstance* instance);
_NvxVector* NvxVMInstance_getTextBlocksBuffer(const _NvxVMInstance* instance);
NvxGraphicsContext* NvxVMInstance_getGraphicsContext(const _NvxVMInstance* instance);
NvxFontsCollection* NvxVMInstance_getFonts(const _NvxVMInstance* instance);
_NvxObjectManager* NvxVMInstance_getNativeRequests(const _NvxVMInstance* instance);
_QuorConnection* NvxVMInstance_getConnection(const _NvxVMInstance* instance);

// Font size slots 0-2; other indexes are ignored (set) or answer 1 with the outputs left
// alone (get, which answers 0 and fills the non-null outputs otherwise).
void NvxVMInstance_setFontSize(_NvxVMInstance* instance, int32_t index, int32_t size, int32_t id);
int NvxVMInstance_getFontSize(const _NvxVMInstance* instance, int32_t index, int32_t* size, int32_t* id);

// Font-calculation progress 0-100, negative for none. The first progress while none runs
// tells the program a calculation started (with 100); 100 tells it the calculation ended
// and leaves none running.
void NvxVMInstance_setFontProgress(_NvxVMInstance* instance, int32_t progress);
// 100 while no calculation runs, else its progress.
int32_t NvxVMInstance_getFontProgress(const _NvxVMInstance* instance);
// Ends a running calculation as progress 100 does; nothing while none runs.
void NvxVMInstance_endFontCalculation(_NvxVMInstance* instance);

// The program changes a named setting: the name (length bytes; negative: up to its NUL)
// goes to the instance's settings handler with the value. Always 0.
int NvxVMInstance_applySetting(_NvxVMInstance* instance, const char* name, int32_t length, int32_t value);
// The named settings the program applies, names compared exactly: "cookies", "protocol",
// "imagequality", "fullscreen", "zoom", "eula_agreed"; any other name changes nothing.
// Always 0.
int NvxVMInstance_generalSettingsHandler(_NvxVMInstance* instance, const char* name, int32_t value);

// Tells the program the network type now (6 reachable directly, 1 over the cellular
// network, -1 without a network) and on every change while it may be called.
void NvxVMInstance_startReachability(_NvxVMInstance* instance);

// The callback of the page engines' events that the instances' getDocLiteCallback answers
// (null: none, the events go nowhere). The page client installs it before the runtime
// starts.
void NvxVMInstance_setDocumentEventCallback(NvxDocumentEventCallback callback);

// The program's listener of a page: field 0 of the object in field 1 of the page's browser
// object; 0 for a null browser object or when either field is null.
dovra_ref_t NvxVMInstance_getBrowserListener(_NvxVMInstance* instance, dovra_ref_t browser);

// Runtime status -> VM exception code: 0 -> 0; 2, 512 -> 29; 4 -> 28; 6, 8, 9, 10 -> 33;
// 7 -> 34; any other -> 26.
int32_t NvxVM_exceptionFromError(int status);
// VM exception -> runtime status: 4 for a null VM, 0 for a null exception; 23, 27 -> 5;
// 28 -> 4; 29 -> 2; 34 -> 7; every other code (the negative ones of a program that ended
// included) -> 1.
int NvxVM_errorFromException(dovra_t* vm, const dovra_exception_t* exception);
// Runtime status -> boot status: 0 -> 0, 4 -> 2, other -> 1.
int NvxVM_bootStatusFromError(int status);

// Runs the VM's collector at a level (0 first attempt, 1 stronger, 99 last resort).
void NvxNative_collectGarbage(dovra_t* vm, int32_t level);
