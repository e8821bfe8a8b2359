// Record files: text files of LF-ended lines (a CR before the LF is tolerated on reading),
// an optional header line, then records of K lines each, where the record parser decides K
// (the data-store index has K = 3; the settings file is written through the writer here).
//
// Layout:
//   [header line LF]
//   record 0: line 0 LF ... line K-1 LF
//   record 1: ...
// Reading cuts every line at the maximum length given (the rest of a longer line is
// skipped) and at its first byte that does not continue valid UTF-8.
//
// Saving writes "~/Documents/tmp.ini", flushes it to the disk and renames it onto the
// target, so the target holds either the old or the complete new contents. Every save
// writes that one temporary file: saves run on the main thread, one at a time.
#pragma once

#include <cstdint>

struct NvxStream;
struct _NvxVector;

// Path of the temporary file every save goes through.
#define NVX_RECORD_FILE_TEMPORARY_NAME "~/Documents/tmp.ini"
constexpr const char NVX_RECORD_FILE_TEMPORARY[] = NVX_RECORD_FILE_TEMPORARY_NAME;

enum NvxRecordLineFlags : uint8_t {
  NVX_RECORD_RELEASE_ITEM = 1,             // release the item after the record, whatever happens
  NVX_RECORD_RELEASE_ITEM_ON_FAILURE = 2,  // release it only when the record fails
  NVX_RECORD_SKIP_FAILED = 4,              // a failing record is dropped and reading goes on
};

// What the reader gives the line parser for every line of a record.
struct NvxRecordFileLine {
  int32_t status;    // set by the parser; 0 = good
  const char* line;  // the line, terminated
  uint8_t index;     // line index within the record, from 0
  void* item;        // set by the parser when the record's item is complete
  void* userData;
  uint8_t flags;  // NvxRecordLineFlags; 1 and 4 are cleared before every line
  void (*releaseItem)(void* item);
};

// Returns K, the number of lines of the record.
typedef int (*NvxRecordLineParser)(NvxRecordFileLine* line);

// What the reader gives the setup function before the records.
struct NvxRecordFileSetup {
  const char* header;  // null when the file is read without a header
  void* userData;
  NvxRecordLineParser parser;  // set by the setup function
};
typedef void (*NvxRecordFileSetupFunc)(NvxRecordFileSetup* setup);

// Loads the records of the stream into the vector (cleared first): each completed record's
// item is appended as a byte copy of the vector's item size. At most maxRecords records
// (negative: no limit) of lines up to maxLineLength - 1 bytes. The end of the data, also
// in the middle of a record (whose partial item is dropped), answers 0. A failing header
// read or record ends the load with its status (unless the record asked to be skipped);
// NVX_SHORT_READ when the setup installed no parser; NVX_INVALID_ARGUMENT for null
// arguments or a maximum line length below 2.
int NvxRecordFile_read(NvxStream* stream, _NvxVector* vector, bool hasHeader, NvxRecordFileSetupFunc setup,
                       void* userData, int32_t maxLineLength, int32_t maxRecords);
// Opens the file (a runtime path) for reading, reads it, closes it; the open's failure is
// returned.
int NvxRecordFile_load(const char* path, _NvxVector* vector, bool hasHeader, NvxRecordFileSetupFunc setup,
                       void* userData, int32_t maxLineLength, int32_t maxRecords);
// Reads one line into the buffer (cut as described above), clears flags 1 and 4 of the
// line record, sets its line, calls the parser and returns the record's status (or the
// read's failure). *outLines receives the K the parser returned.
int NvxRecordFile_readRecordLine(NvxStream* stream, char* buffer, int32_t maxLineLength, NvxRecordFileLine* line,
                                 NvxRecordLineParser parser, int* outLines);

enum NvxRecordOutputFlags : uint8_t {
  NVX_RECORD_FREE_TEXT = 1,  // set by the producer: free the text (NvxMemory_free) after writing
  NVX_RECORD_CLEANUP = 2,    // set by the writer: the cleanup pass after a failure, nothing is written
};

// What the writer gives the producer for every line of every item.
struct NvxRecordFileOutputLine {
  int32_t status;  // set by the producer; 0 = good
  uint8_t index;   // line index, from 0
  void* item;      // the vector item
  void* userData;
  char* text;       // set by the producer; null writes an empty line
  uint16_t length;  // 0 = up to the terminator
  uint8_t flags;    // NvxRecordOutputFlags
};

// Returns K, the number of lines of this item (0 writes none).
typedef int (*NvxRecordProducer)(NvxRecordFileOutputLine* line);

// Writes the header line (when given) and every item's lines through the temporary file
// and renames it onto the path. The first failing producer line or write fails the save:
// the target is left as it was and the temporary file removed. With cleanupOnFailure the
// producer is then called once more for every item and line with NVX_RECORD_CLEANUP so
// that it can release what it keeps between lines. NVX_WRITE_FAILED when the temporary file
// cannot be opened, written or flushed; a producer's status; NVX_FAILED when the rename
// fails. Every failure is also logged with the path. Something that is not a file in the
// temporary file's place is kept aside (logged) and the save goes on.
int NvxRecordFile_save(const char* path, _NvxVector* vector, const char* header, NvxRecordProducer producer,
                       void* userData, bool cleanupOnFailure);
// NvxRecordFile_save over `count` items of any container: itemAt gives item i.
typedef void* (*NvxRecordItemAt)(void* items, uint32_t index);
int NvxRecordFile_saveItems(const char* path, void* items, uint32_t count, NvxRecordItemAt itemAt, const char* header,
                            NvxRecordProducer producer, void* userData, bool cleanupOnFailure);
// Removes the temporary file a save cut short by a crash left behind; run at start.
void NvxRecordFile_removeTemporary(void);
