// VarkFormState: what the user entered into a page's form controls, which lives only on
// the client until the program posts it with the next page request. Values are kept by
// form key (the node offset of the control an input element refers to), at most one
// entry per key, sorted by key; names map a text field's name to its key and a radio
// group's name to the key of the radio checked now, sorted by name (byte-wise).
//
// An entry is of one of two kinds:
// - text: one owned text;
// - option set (the choices of a select that allows several): owned option texts, each
//   with flags (bit 0 chosen now, bit 1 chosen by default), sorted by length then bytes.
//   Its length is that of the options joined with three-character separators.
//
// One state per document engine, shared with the page view that paints the values: the
// reference count is for those two users on the main thread.
#pragma once

#include <cstdint>

struct VarkFormState;

inline constexpr uint8_t VARK_OPTION_CHOSEN = 1;
inline constexpr uint8_t VARK_OPTION_DEFAULT = 2;

// 0; 4; 2 without memory.
int VarkFormState_create(VarkFormState** out);
void VarkFormState_retain(VarkFormState* state);
// The last release frees every entry. Null is allowed.
void VarkFormState_release(VarkFormState* state);

// Stores a text for the key (length -1: up to a NUL), replacing any entry of the key. 0;
// 4 for a null text; 2 when the state cannot take it (the old entry stays).
int VarkFormState_setText(VarkFormState* state, int32_t key, const char* text, int32_t length);
// Adds an option-set entry for the key with this option chosen, or flips the option's
// chosen bit in the key's option set (adding it chosen when it is new). 1 when the key
// holds a text; 4; 2.
int VarkFormState_toggleOption(VarkFormState* state, int32_t key, const char* text, int32_t length);
// Options chosen now become chosen by default too; the others are removed. 6 when the
// key holds no option set.
int VarkFormState_commitOptions(VarkFormState* state, int32_t key);
// The index-th text of the key's entry (a text entry has only index 0; an option set
// gives its chosen options in order); null when there is none. *length when given.
const char* VarkFormState_getValue(const VarkFormState* state, int32_t key, int32_t index, int32_t* length);
int32_t VarkFormState_getValueCount(const VarkFormState* state);
// The key of the index-th value entry in key order, and its value length; -1 (and *length
// -1) past the end.
int32_t VarkFormState_getEntry(const VarkFormState* state, int32_t index, int32_t* length);
// Whether the index-th entry is an option set.
bool VarkFormState_isOptionSet(const VarkFormState* state, int32_t index);
bool VarkFormState_hasValue(const VarkFormState* state, int32_t key);
// 0; 6 when the key has no value.
int VarkFormState_removeValue(VarkFormState* state, int32_t key);

// The key of the first name entry whose name begins with the first `length` bytes of
// `name` (length -1: the whole name must match); -1 when none.
int32_t VarkFormState_findName(const VarkFormState* state, const char* name, int32_t length);
// Adds or replaces the name entry. 0; 4; 2.
int VarkFormState_setName(VarkFormState* state, const char* name, int32_t length, int32_t key);
// Adds the name entry when there is none; when it holds another key, that key's value
// is removed and the entry takes the new key.
int VarkFormState_moveName(VarkFormState* state, const char* name, int32_t length, int32_t key);
// Removes the name entry and the value of its key. 0; 6 when there is none.
int VarkFormState_removeName(VarkFormState* state, const char* name, int32_t length);
// Empties both tables (every new layout of the page).
void VarkFormState_clear(VarkFormState* state);
// Every call above holds the state's lock. A reader on another thread (the tile worker)
// holds it itself from reading a value until it is done with the returned text, which a
// change would free. Recursive; null is allowed.
void VarkFormState_lock(const VarkFormState* state);
void VarkFormState_unlock(const VarkFormState* state);
