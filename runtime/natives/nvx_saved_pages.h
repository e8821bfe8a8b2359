// The program's saved pages: one file per page in the saved-pages folder, named by the
// page's number (nvx_saved_page_format.h). The page engine writes the files; these
// functions name, list, remove and read them. Texts and bytes come back in new
// allocations (NvxMemory_free), texts NUL-terminated.
//
// Statuses: 0; NVX_INVALID_ARGUMENT for page number 0 or a null out-parameter; a
// stream's status (NVX_END_OF_STREAM when the file ends before a field starts); NVX_FAILED
// when a field's bytes end before its length; NVX_NOT_FOUND when the file cannot be
// opened; NVX_NO_MEMORY.
//
// Main thread only.
#pragma once

#include <cstdint>

struct NvxStream;

// The saved-pages folder as a file-system path (without a "/" at its end), for the parts of
// the application that keep or show saved pages; 0, NVX_INVALID_ARGUMENT for a null
// out-parameter, NVX_FAILED when the home is not set up, NVX_NO_MEMORY. Any thread.
int NvxSavedPages_folderPath(char** outPath);
// The runtime path of page N.
int NvxSavedPages_path(int32_t number, char** outPath);
// A new page number whose file does not exist yet, with its path. Never 0.
int NvxSavedPages_makeName(char** outPath, int32_t* outNumber);
// Page N as a read stream, at its first byte.
int NvxSavedPages_open(NvxStream** out, int32_t number);

// The walk over a file's head, from its first byte: the prefix, lead, skipped bytes and
// format byte (format 0 on any failure); then to the title; then to the favicon's
// length.
int NvxSavedPages_readFormat(NvxStream* stream, int32_t* outFormat);
int NvxSavedPages_skipHeader(NvxStream* stream);
int NvxSavedPages_skipToFavicon(NvxStream* stream);

// The format byte of page N, 0 when the file cannot be read.
int32_t NvxSavedPages_getFormat(int32_t number);
// Deletes page N's file: 0 when it is gone (also when there was none), else the failure.
int NvxSavedPages_remove(int32_t number);

int NvxSavedPages_readTitle(int32_t number, char** outText, int32_t* outLength);
// The favicon's bytes; length 0 and no allocation for an empty one.
int NvxSavedPages_readFavicon(int32_t number, uint8_t** outBytes, int32_t* outLength);
// The URL text, joined with the URL tail when the tail carries its marker.
int NvxSavedPages_readURL(int32_t number, char** outText, int32_t* outLength);

// The pages of the folder, in listing order: *outCount pairs {number, format} in
// *outPairs (no allocation for none). Only names that are "file" and a number other than
// 0, written as the number is written, count. NVX_NOT_FOUND when the folder does not
// exist.
int NvxSavedPages_list(int32_t** outPairs, int32_t* outCount);
