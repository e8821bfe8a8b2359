// The browser helpers: what turns page positions, link folds, form data and text areas of
// a page's document engine into the program's arrays and objects. The cases of the
// browser natives call them.
//
// Reference arguments are addresses of rooted slots (the call's arguments or temporary
// roots): the helpers allocate in the VM, and the collector rewrites those slots when
// objects move. A helper that fails answers the VM's exception to raise (or a runtime
// status where it says so). A disposed engine has no elements, areas or forms left to
// read. Internal to vesk/natives; main thread only.
#pragma once

#include <cstdint>

#include "runtime/vm/dovra.h"
#include "vesk/vark/vark_node_ref.h"

struct _NvxDocumentLite;
struct _NvxVMInstance;

// The folding capabilities of an element: 16 for a 'C' element, or'ed with 2, 1, 4 and 8
// for children with the folding keys 'B', 'F', 'l' and 'r'; 0 when the id names none.
int32_t NvxNativeVarkBrowser_getFoldingCapabilities(_NvxDocumentLite* document, int32_t node);

// A new int[] in *out with the element's areas, 4 ints each: all of them when limit is
// negative or above their count, else the first `limit`.
dovra_exception_t* NvxNativeVarkBrowser_findTextResult(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                       const VarkNodeRef* node, int32_t limit, dovra_ref_t* out);
// The element's areas into field 0 of the result object (a link info: its two fields
// the areas and the element id) and its id into field 1;
// *stored tells whether they were stored.
dovra_exception_t* NvxNativeVarkBrowser_storeLinkResult(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                        const VarkNodeRef* node, int32_t limit, dovra_ref_t* result,
                                                        bool* stored);
// The next element of the link search the program started into the result object.
dovra_exception_t* NvxNativeVarkBrowser_findLinkAreasNext(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                          dovra_ref_t* result, bool* stored);
// The first link of the folded blocks the path names that has the attribute 'f', with
// all its areas, into the result object (a new one in *result when it is null).
dovra_exception_t* NvxNativeVarkBrowser_findUnfoldFocusLink(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                            dovra_ref_t* result, bool* stored);
// The element's attribute `key` (its data for key 0) as 24-bit big-endian numbers, one
// per three bytes, spare bytes dropped, in *array (resized, or a new int[] when null).
// *found is false, and *array untouched, when the element or its value is missing.
dovra_exception_t* NvxNativeVarkBrowser_getLinkContentFold(dovra_t* vm, _NvxDocumentLite* document, int32_t node,
                                                           int32_t key, dovra_ref_t* array, bool* found);
// The text runs that meet the area, 4 ints each, in *array (resized, or a new int[]).
// 28 without the instance's text-block vector.
dovra_exception_t* NvxNativeVarkBrowser_findTextAreas(_NvxVMInstance* instance, dovra_t* vm, _NvxDocumentLite* document,
                                                      dovra_ref_t* path, const int32_t range[4], dovra_ref_t* array);
// A new int[] in *out: [flags, kind, -1] for a control without a rectangle, else [flags,
// kind, six ints]; null when the element is no form control the views show.
dovra_exception_t* NvxNativeVarkBrowser_getFormFlags(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                     int32_t element, dovra_ref_t* out);
// A new String[] in *out: "x", x, "y", y; the submit control's name and value; every
// further submit variable; then up to two auto-complete pairs. Elements left unfilled
// stay null.
dovra_exception_t* NvxNativeVarkBrowser_getFormVariables(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                         int32_t submit, int32_t x, int32_t y, dovra_ref_t* out);
// Hands the name/value pairs of the String[] (percent-decoded) to the engine. A runtime
// status: 4 without a document; 0 for a null array or one of fewer than two elements.
int NvxNativeVarkBrowser_setAutoCompleteValues(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t array);
