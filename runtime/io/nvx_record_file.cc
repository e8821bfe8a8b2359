#include "runtime/io/nvx_record_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream.h"
#include "sdk/foundation/log.h"

namespace {

constexpr int32_t kLocalLineBuffer = 258;
// Room for what a failed save says went wrong, paths included.
constexpr size_t kMaxFailureText = 4200;

// One line cut to maxLineLength - 1 bytes; the rest of a longer line is skipped to its LF.
int ReadCutLine(NvxStream* stream, char* buffer, int32_t maxLineLength, int32_t* outLength) {
  int32_t length = 0;
  int status = stream->readLine(stream, buffer, maxLineLength, &length);
  if (status != NVX_OK) {
    *outLength = 0;
    return status;
  }
  if (length < 0) length = 0;
  if (length >= maxLineLength - 1) {
    length = maxLineLength - 1;
    // The line filled the buffer: its LF (if any) is still unread.
    for (;;) {
      char c;
      int32_t got = 0;
      if (stream->read(stream, &c, 1, &got) != NVX_OK || got <= 0 || c == '\n') break;
    }
  }
  length = NvxUtf8_validPrefixLength(buffer, length);
  buffer[length] = 0;
  *outLength = length;
  return NVX_OK;
}

void Release(NvxRecordFileLine* line) {
  if (line->item && line->releaseItem) line->releaseItem(line->item);
}

}  // namespace

int NvxRecordFile_readRecordLine(NvxStream* stream, char* buffer, int32_t maxLineLength, NvxRecordFileLine* line,
                                 NvxRecordLineParser parser, int* outLines) {
  if (outLines) *outLines = 0;
  if (!stream || !buffer || !line || !parser || maxLineLength < 2) return NVX_INVALID_ARGUMENT;
  int32_t length = 0;
  int status = ReadCutLine(stream, buffer, maxLineLength, &length);
  if (status != NVX_OK) return status;
  line->flags = uint8_t(line->flags & ~(NVX_RECORD_RELEASE_ITEM | NVX_RECORD_SKIP_FAILED));
  line->line = buffer;
  int k = parser(line);
  if (outLines) *outLines = k;
  return line->status;
}

int NvxRecordFile_read(NvxStream* stream, _NvxVector* vector, bool hasHeader, NvxRecordFileSetupFunc setup,
                       void* userData, int32_t maxLineLength, int32_t maxRecords) {
  if (!stream || !vector || !setup || maxLineLength < 2) return NVX_INVALID_ARGUMENT;
  char local[kLocalLineBuffer];
  char* buffer = local;
  if (maxLineLength >= kLocalLineBuffer) {
    buffer = static_cast<char*>(NvxMemory_alloc(size_t(maxLineLength) + 2));
    if (!buffer) return NVX_NO_MEMORY;
  }
  NvxVector_clear(vector);

  int status = NVX_OK;
  NvxRecordFileSetup header{nullptr, userData, nullptr};
  if (hasHeader) {
    int32_t length = 0;
    status = ReadCutLine(stream, buffer, maxLineLength, &length);
    header.header = buffer;
  }
  if (status == NVX_OK) {
    setup(&header);
    if (!header.parser) status = NVX_SHORT_READ;
  }

  int32_t budget = maxRecords;
  while (status == NVX_OK && budget != 0) {
    NvxRecordFileLine line;
    memset(&line, 0, sizeof(line));
    line.userData = userData;
    int recordStatus = NVX_OK;
    bool completed = false;
    for (int index = 0;; ++index) {
      line.index = uint8_t(index);
      int k = 0;
      recordStatus = NvxRecordFile_readRecordLine(stream, buffer, maxLineLength, &line, header.parser, &k);
      if (recordStatus != NVX_OK) {
        if (line.flags & (NVX_RECORD_RELEASE_ITEM | NVX_RECORD_RELEASE_ITEM_ON_FAILURE)) Release(&line);
        break;
      }
      if (index + 1 >= k || index == 255) {
        completed = true;
        int appendStatus = line.item ? NvxVector_append(vector, line.item) : NVX_OK;
        if ((line.flags & NVX_RECORD_RELEASE_ITEM) ||
            ((line.flags & NVX_RECORD_RELEASE_ITEM_ON_FAILURE) && appendStatus != NVX_OK))
          Release(&line);
        recordStatus = appendStatus;
        break;
      }
    }
    if (recordStatus != NVX_OK && (line.flags & NVX_RECORD_SKIP_FAILED)) continue;
    status = recordStatus;
    if (completed && status == NVX_OK && budget > 0) --budget;
  }

  if (buffer != local) NvxMemory_free(buffer);
  return status == NVX_END_OF_STREAM ? NVX_OK : status;
}

int NvxRecordFile_load(const char* path, _NvxVector* vector, bool hasHeader, NvxRecordFileSetupFunc setup,
                       void* userData, int32_t maxLineLength, int32_t maxRecords) {
  NvxStream* stream = nullptr;
  int status = NvxStream_openFile(&stream, path, NVX_FILE_READ);
  if (status != NVX_OK) return status;
  status = NvxRecordFile_read(stream, vector, hasHeader, setup, userData, maxLineLength, maxRecords);
  stream->destroy(stream, 1);
  return status;
}

namespace {

void* VectorItemAt(void* items, uint32_t index) { return NvxVector_at(static_cast<_NvxVector*>(items), index); }

// Calls the producer for every line of every item without writing (the cleanup pass).
void CleanUp(void* items, uint32_t count, NvxRecordItemAt itemAt, NvxRecordProducer producer, void* userData) {
  for (uint32_t i = 0; i < count; ++i) {
    for (int index = 0; index < 256; ++index) {
      NvxRecordFileOutputLine line{0, uint8_t(index), itemAt(items, i), userData, nullptr, 0, NVX_RECORD_CLEANUP};
      int k = producer(&line);
      if (line.flags & NVX_RECORD_FREE_TEXT) NvxMemory_free(line.text);
      if (index + 1 >= k) break;
    }
  }
}

}  // namespace

namespace {

// The temporary file, opened for writing. Something that is not a file in its place (a
// folder, say) would make every save fail for ever: it is kept aside once and the open
// tried again. *error is the system's error number of the open that failed, else 0.
NvxPlatformFile* OpenTemporary(int* error) {
  NvxPlatformFile* file = NvxPlatformFile_open(NVX_RECORD_FILE_TEMPORARY, NVX_FILE_WRITE);
  if (file) return file;
  *error = errno;
  char why[128];
  if (NvxFile_check(NVX_RECORD_FILE_TEMPORARY, INT64_MAX, why, sizeof(why)) != NVX_FAILED) return nullptr;
  if (NvxFile_keepAside(NVX_RECORD_FILE_TEMPORARY, why) != NVX_OK) return nullptr;
  file = NvxPlatformFile_open(NVX_RECORD_FILE_TEMPORARY, NVX_FILE_WRITE);
  *error = file ? 0 : errno;
  return file;
}

// Logs the failure with the file's own path, so that the line names the file the user
// can look for, and the system's words for what stopped it (error, when not 0).
int Failed(const char* path, int status, const char* what, int error) {
  char* mapped = nullptr;
  NvxPlatformFile_resolvePath(path, &mapped);
  sdk::Log::write("%s could not be saved: %s%s%s (status %d)", mapped ? mapped : path, what, error ? ": " : "",
                  error ? strerror(error) : "", status);
  NvxMemory_free(mapped);
  return status;
}

}  // namespace

int NvxRecordFile_save(const char* path, _NvxVector* vector, const char* header, NvxRecordProducer producer,
                       void* userData, bool cleanupOnFailure) {
  if (!vector) return NVX_INVALID_ARGUMENT;
  return NvxRecordFile_saveItems(path, vector, NvxVector_count(vector), VectorItemAt, header, producer, userData,
                                 cleanupOnFailure);
}

int NvxRecordFile_saveItems(const char* path, void* items, uint32_t count, NvxRecordItemAt itemAt, const char* header,
                            NvxRecordProducer producer, void* userData, bool cleanupOnFailure) {
  if (!path || !itemAt || !producer) return NVX_INVALID_ARGUMENT;
  int status = NVX_OK;
  const char* what = "its lines could not be made";
  int error = 0;
  char temporaryFailure[kMaxFailureText];
  NvxPlatformFile* file = OpenTemporary(&error);
  if (!file) {
    status = NVX_WRITE_FAILED;
    char* temporary = nullptr;
    NvxPlatformFile_resolvePath(NVX_RECORD_FILE_TEMPORARY, &temporary);
    snprintf(temporaryFailure, sizeof(temporaryFailure), "the temporary file %s cannot be made",
             temporary ? temporary : NVX_RECORD_FILE_TEMPORARY);
    NvxMemory_free(temporary);
    what = temporaryFailure;
    if (!cleanupOnFailure) return Failed(path, status, what, error);
  }

  if (file && header) status = NvxFile_writeLine(file, header, -1);
  for (uint32_t i = 0; file && status == NVX_OK && i < count; ++i) {
    for (int index = 0; index < 256; ++index) {
      NvxRecordFileOutputLine line{0, uint8_t(index), itemAt(items, i), userData, nullptr, 0, 0};
      int k = producer(&line);
      if (line.status != NVX_OK) {
        status = line.status;
      } else if (k > 0) {
        status = NvxFile_writeLine(file, line.text, line.length ? line.length : -1);
      }
      if (line.flags & NVX_RECORD_FREE_TEXT) NvxMemory_free(line.text);
      if (status != NVX_OK || index + 1 >= k) break;
    }
  }
  if (file && status == NVX_WRITE_FAILED) what = "writing failed (is the disk full?)";
  if (file) {
    // Written bytes reach the disk before the rename makes them the file: a crash or a
    // full disk must leave the old contents, never a cut new file.
    bool flushed = NvxPlatformFile_sync(file) == 0;
    flushed = NvxPlatformFile_close(file) == 0 && flushed;
    if (!flushed && status == NVX_OK) {
      status = NVX_WRITE_FAILED;
      what = "the written file could not be flushed to the disk (is the disk full?)";
    }
  }

  if (status != NVX_OK && cleanupOnFailure) CleanUp(items, count, itemAt, producer, userData);
  if (status == NVX_OK) {
    if (NvxPlatformFile_rename(NVX_RECORD_FILE_TEMPORARY, path) == 0) {
      NvxPlatformFile_syncFolder(path);
    } else {
      error = errno;
      status = NVX_FAILED;
      what = "the new file could not replace the old one";
    }
  }
  NvxPlatformFile_remove(NVX_RECORD_FILE_TEMPORARY);
  return status == NVX_OK ? NVX_OK : Failed(path, status, what, error);
}

void NvxRecordFile_removeTemporary(void) {
  // Only a file: a crash between writing and renaming leaves one. Anything else in its
  // place is moved aside by the next save.
  if (NvxFile_check(NVX_RECORD_FILE_TEMPORARY, INT64_MAX, nullptr, 0) == NVX_OK)
    NvxPlatformFile_remove(NVX_RECORD_FILE_TEMPORARY);
}
