// QuorParameter: one typed request parameter (quor_parameter_format.h) as the client
// keeps it, and QuorParameterTable, the tables of the shared connection that hold the
// values offered with every request (persistent) or with the next one only (one-shot).
//
// Parameter 9 is the list of files to upload. A table holds one entry per file (type
// QUOR_TYPE_FILE, value {field name, path}). In the tables of a server connection
// (quor_server_parameters.h) the files of a request form one entry of type
// QUOR_TYPE_FILES, one file per field name: of two files given for one field, the first
// uploads.
//
// One thread at a time (the runtime's main thread).
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"
#include "vesk/params/quor_parameter_format.h"

struct QuorFileEntry {
  char* fieldName;  // owned
  char* path;       // owned; a runtime path (runtime/platform/nvx_file.h)
};

struct QuorParameter {
  uint32_t id;
  uint32_t type;  // QuorParameterType
  union {
    uint32_t integer;     // QUOR_TYPE_BYTE, QUOR_TYPE_INT
    uint8_t* bytes;       // QUOR_TYPE_BYTES, QUOR_TYPE_TEXT: owned, null when empty
    QuorFileEntry* file;  // QUOR_TYPE_FILE: owned
    NvxVector* files;     // QUOR_TYPE_FILES: owned vector of QuorFileEntry
  } value;
  uint32_t length;  // bytes of a bytes value
};

// Parameters made from plain values (nothing is copied: the result borrows).
QuorParameter QuorParameter_integer(uint32_t id, uint32_t type, uint32_t value);
QuorParameter QuorParameter_bytes(uint32_t id, uint32_t type, const void* bytes, uint32_t length);
QuorParameter QuorParameter_file(uint32_t id, QuorFileEntry* file);

// Whether the id and type may be kept: an id up to 113; a known type; parameter 9 only
// with files (or absent) and files only for parameter 9.
bool QuorParameter_isValid(const QuorParameter* parameter);
// A deep copy: bytes duplicated (an empty value becomes null), file entries and lists
// too. 1 for an invalid parameter; 2 when memory runs out (nothing is left allocated).
int QuorParameter_copy(const QuorParameter* source, QuorParameter* out);
// Releases what the parameter owns and leaves it absent.
void QuorParameter_free(QuorParameter* parameter);
// Whether two values are the same: equal bytes, or equal integers (one byte or four).
bool QuorParameter_sameValue(const QuorParameter* a, const QuorParameter* b);
// Whether the parameter carries something to take back: bytes, a non-zero integer, files.
bool QuorParameter_hasValue(const QuorParameter* parameter);

// A file list (QUOR_TYPE_FILES) sorted by field name, one file per name. 2 when memory
// runs out.
int QuorFileList_create(NvxVector** out);
// Adds a copy of the file, unless the list holds a file of its field name already (0
// then too). 2 when memory runs out.
int QuorFileList_add(NvxVector* list, const QuorFileEntry* file);

// Values sorted by id, one per id (a new value replaces the old one), except the files
// of parameter 9, which are kept one entry each.
struct QuorParameterTable {
  NvxVector entries;  // of QuorParameter
};

int QuorParameterTable_init(QuorParameterTable* table);
void QuorParameterTable_deinit(QuorParameterTable* table);
// Keeps a copy. 1 for an invalid parameter, 2 when memory runs out (the table is then
// unchanged).
int QuorParameterTable_set(QuorParameterTable* table, const QuorParameter* parameter);
// The value of the id (the first file for 9); null when absent.
const QuorParameter* QuorParameterTable_find(const QuorParameterTable* table, uint32_t id);
void QuorParameterTable_remove(QuorParameterTable* table, uint32_t id);
void QuorParameterTable_clear(QuorParameterTable* table);
uint16_t QuorParameterTable_count(const QuorParameterTable* table);
const QuorParameter* QuorParameterTable_at(const QuorParameterTable* table, uint16_t i);

// Capability bits: which 0 is parameter 24, 1 parameter 43, 2 parameter 109. The value
// (0 when absent) gets the bits set (on) or cleared; bit 0x100000 of parameter 24, once
// on, is never cleared. A changed value is kept as a four-byte integer. 1 for another
// `which`; 2 when memory runs out.
int QuorParameterTable_setCapabilityBits(QuorParameterTable* table, int which, uint32_t bits, bool on);
