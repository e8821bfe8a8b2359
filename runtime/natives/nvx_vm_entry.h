// The runtime's calls into the bytecode program: one procedural entry per export that
// procedural code calls (the DOVRA_ENTRY rows of vm_exports.def), and queued forms of
// those that page, request and push events raise. The entries are generated from their
// rows (nvx_vm_entries.h, by gen_vm_entry.py): a row names an entry, its receiver, whether
// it is also queued and its parameters.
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
// - authenticationRequired's texts: the server name, then the record's first three texts.
// - varkNotifyDataUsage's record: the program's data-usage object (NvxVMEntry_sendDataUsage
//   makes it).
// - dataHandlerConnected's headers: a String[] of name, value, name, value ...
// - connectionTypeChanged's type: 6 reachable directly, 1 over the cellular network, -1
//   without a network.
// - getFocusedLinkRects and getLinkCandidateRects (the link overlay of a page): browser is
//   the program's browser object, the receiver; the int[] the program answers goes to
//   *rects (0 when the call fails).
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
#include "runtime/natives/nvx_vm_entries.h"
#include "runtime/vm/dovra.h"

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
