/*
 * Writes the parameters of one request as the payload of message 22. Reset looks up each id for a
 * channel, copies the values, measures the files and computes the total. Write then sends the
 * total and the records from those copies, so later changes to the tables cannot make the payload
 * differ from its announced length. File contents do not pass through the writer: write stops
 * after the head of each file and hands the caller a stream, which must be copied to the end
 * before the next call.
 */
#include "vesk/params/quor_parameter_writer.h"

#include <sys/stat.h>

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream_impl.h"

namespace {

const QuorFileEntry* FileAt(const NvxVector* files, uint16_t i) {
  return static_cast<const QuorFileEntry*>(NvxVector_at(files, i));
}

// "~/Documents/up/a.jpg" gives "a.jpg", and a path without a slash is returned whole. The result
// points into the path, so it is not freed and lives no longer than the path.
const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The size of a regular file; false for anything else (a folder or a pipe would block or
// mean nothing as an upload).
bool RegularFileSize(const char* path, uint32_t* size) {
  char* mapped = nullptr;
  if (NvxPlatformFile_resolvePath(path, &mapped) != NVX_OK) return false;
  struct stat st;
  // The upper bound comes from the wire format, which has four bytes for a file's size. The
  // caller's size is set only on success.
  bool ok = stat(mapped, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= UINT32_MAX;
  NvxMemory_free(mapped);
  if (ok) *size = uint32_t(st.st_size);
  return ok;
}

// Parameters 6 and 28 come from the source alone: without one they are not sent, even if the
// tables hold them. The result may borrow its bytes, which is why reset copies what it keeps.
bool Lookup(const QuorParameterWriter* w, uint32_t id, QuorParameter* out) {
  if (id == QUOR_PARAM_FONT_DIGEST || id == QUOR_PARAM_FONT_COVERAGE)
    return w->source && w->source(w->sourceData, id, w->quickLoad, out);
  return QuorServerParameters_lookup(w->tables, w->channel, id, w->fresh, out);
}

// The value length of parameter 9's record.
uint64_t FileListLength(const QuorParameterWriter* w, const NvxVector* files) {
  // Summed in 64 bits, since two files of 3 GB already exceed 32. A field "f" with a file "a.txt"
  // of 10 bytes counts 1 + 5 + 8 + 10 = 24.
  uint64_t length = 0;
  for (uint16_t i = 0; i < NvxVector_count(files) && i < w->fileCount; i++) {
    const QuorFileEntry* f = FileAt(files, i);
    length += strlen(f->fieldName) + strlen(BaseName(f->path)) + QUOR_FILE_ENTRY_OVERHEAD + w->fileSizes[i];
  }
  return length;
}

int MeasureFiles(QuorParameterWriter* w, const NvxVector* files) {
  uint16_t count = NvxVector_count(files);
  // At least one element is requested, so that a null result means lack of memory and never just
  // an empty list.
  w->fileSizes = static_cast<uint32_t*>(NvxMemory_calloc(count ? count : 1, sizeof(uint32_t)));
  if (!w->fileSizes) return NVX_NO_MEMORY;
  w->fileCount = count;
  for (uint16_t i = 0; i < count; i++) {
    const QuorFileEntry* f = FileAt(files, i);
    // Both name lengths are sent in two bytes.
    if (strlen(f->fieldName) > 0xFFFF || strlen(BaseName(f->path)) > 0xFFFF) return NVX_OVERFLOW;
    if (!RegularFileSize(f->path, &w->fileSizes[i])) return NVX_FAILED;
  }
  return NVX_OK;
}

int WriteHead(NvxStream* s, uint8_t kind, uint32_t id) {
  int status = NvxStream_writeByte(s, kind);
  if (status == NVX_OK) status = NvxStream_writeShort(s, int16_t(id));
  return status;
}

int WriteBytesRecord(NvxStream* s, uint32_t id, uint32_t length) {
  // This limit must be the one QuorParameterRecord_bytesSize uses, or the records would not add up
  // to the total.
  bool isShort = length <= QUOR_RECORD_SHORT_MAX;
  int status = WriteHead(s, isShort ? QUOR_RECORD_SHORT_BYTES : QUOR_RECORD_LONG_BYTES, id);
  if (status != NVX_OK) return status;
  return isShort ? NvxStream_writeByte(s, uint8_t(length)) : NvxStream_writeInt(s, int32_t(length));
}

int WriteRecord(NvxStream* s, const QuorParameter* p) {
  int status;
  switch (p->type) {
    case QUOR_TYPE_BYTE:
      status = WriteHead(s, QUOR_RECORD_BYTE, p->id);
      // Only the low 8 bits are sent: 0x164 goes out as 0x64.
      return status == NVX_OK ? NvxStream_writeByte(s, uint8_t(p->value.integer)) : status;
    case QUOR_TYPE_INT:
      status = WriteHead(s, QUOR_RECORD_INT, p->id);
      return status == NVX_OK ? NvxStream_writeInt(s, int32_t(p->value.integer)) : status;
    default:
      // Bytes and text take this path. File lists never reach it, because write handles them
      // itself.
      status = WriteBytesRecord(s, p->id, p->length);
      return status == NVX_OK ? NvxStream_writeAll(s, p->value.bytes, int32_t(p->length)) : status;
  }
}

// A source that gives exactly `left` bytes of a file, then ends; a file that ends early
// fails the read.
struct ExactSource {
  // Must stay the first member: the functions below cast the stream pointer back to the whole
  // record.
  NvxStream stream;
  // Owned, and closed by ExactDestroy.
  NvxStream* file;
  uint32_t left;
};

int ExactRead(NvxStream* stream, void* buffer, int32_t n, int32_t* count) {
  auto* s = reinterpret_cast<ExactSource*>(stream);
  *count = 0;
  if (s->left == 0 || n <= 0) return NVX_OK;
  // The remaining count is converted only when it is no larger than n, so it fits a signed 32-bit
  // number even for a file of several gigabytes.
  int32_t want = uint32_t(n) < s->left ? n : int32_t(s->left);
  int status = s->file->read(s->file, buffer, want, count);
  if (status != NVX_OK) return status;
  // The end of the file came while announced bytes are still owed. Ending normally here would let
  // the next record be read as file content. A file that has grown is simply cut at the announced
  // size.
  if (*count <= 0) return NVX_FAILED;
  s->left -= uint32_t(*count);
  return NVX_OK;
}

void ExactDestroy(NvxStream* stream, int freeRecord) {
  auto* s = reinterpret_cast<ExactSource*>(stream);
  if (s->file) s->file->destroy(s->file, 1);
  // Cleared so that a second destroy, after one that kept the record, does not close the file
  // twice.
  s->file = nullptr;
  if (freeRecord) NvxMemory_free(s);
}

int32_t ExactAvailable(NvxStream* stream) { return int32_t(reinterpret_cast<ExactSource*>(stream)->left); }

int OpenExact(const char* path, uint32_t size, NvxStream** out) {
  auto* s = static_cast<ExactSource*>(NvxMemory_calloc(1, sizeof(ExactSource)));
  if (!s) return NVX_NO_MEMORY;
  uint32_t now = 0;
  // The kind of file is checked again because the path may have come to name something else since
  // it was measured. The size found now is not compared: a shorter file fails later, in ExactRead.
  if (!RegularFileSize(path, &now) || NvxStream_openFileRead(&s->file, path) != NVX_OK) {
    NvxMemory_free(s);
    return NVX_FAILED;
  }
  s->stream = NvxStream{ExactDestroy,
                        NvxStreamImpl_unsupportedSkip,
                        ExactRead,
                        NvxStreamImpl_unsupportedReadLine,
                        NvxStreamImpl_unsupportedReadLine,
                        ExactAvailable,
                        NvxStreamImpl_unknownAvailable,
                        NvxStreamImpl_unsupportedWrite};
  s->left = size;
  *out = &s->stream;
  return NVX_OK;
}

// Leaves null pointers and zero counts, so it may run twice or on a writer that has only been
// initialized.
void ForgetValues(QuorParameterWriter* w) {
  NvxMemory_free(w->fileSizes);
  w->fileSizes = nullptr;
  w->fileCount = 0;
  for (uint16_t i = 0; i < w->valueCount; i++) QuorParameter_free(&w->values[i]);
  NvxMemory_free(w->values);
  w->values = nullptr;
  w->valueCount = 0;
}

}  // namespace

void QuorParameterWriter_init(QuorParameterWriter* writer, const QuorServerParameters* tables) {
  if (!writer) return;
  // The zeros matter: the first reset begins by freeing what the writer holds. Calling this on a
  // writer that still holds values would leak them.
  memset(writer, 0, sizeof(*writer));
  writer->tables = tables;
}

void QuorParameterWriter_deinit(QuorParameterWriter* writer) {
  if (writer) ForgetValues(writer);
}

void QuorParameterWriter_setSource(QuorParameterWriter* writer, QuorParameterSource source, void* userData) {
  if (!writer) return;
  writer->source = source;
  writer->sourceData = userData;
}

int QuorParameterWriter_reset(QuorParameterWriter* writer, bool fresh, uint8_t channel, bool quickLoad) {
  if (!writer || !writer->tables) return NVX_INVALID_ARGUMENT;
  QuorParameterWriter& w = *writer;
  // Frees the copies of an earlier reset, so one writer can serve several requests in turn.
  ForgetValues(&w);
  w.channel = channel;
  w.fresh = fresh;
  w.quickLoad = quickLoad;
  w.totalWritten = 0;
  w.total = 0;
  w.next = 0;
  w.fileIndex = 0;
  w.filesStarted = 0;
  // One slot for each id from 0 to 113, so the loop below can never overrun the array.
  w.values = static_cast<QuorParameter*>(NvxMemory_calloc(QUOR_PARAMETER_MAX_ID + 1, sizeof(QuorParameter)));
  if (!w.values) return NVX_NO_MEMORY;
  uint64_t total = 0;
  int status = NVX_OK;
  // Counting upwards gives the records the increasing id order the format asks for.
  for (uint32_t id = 0; id <= QUOR_PARAMETER_MAX_ID && status == NVX_OK; id++) {
    QuorParameter p;
    if (!Lookup(&w, id, &p) || p.type == QUOR_TYPE_ABSENT) continue;
    switch (p.type) {
      case QUOR_TYPE_BYTE: total += QUOR_RECORD_BYTE_SIZE; break;
      case QUOR_TYPE_INT: total += QUOR_RECORD_INT_SIZE; break;
      case QUOR_TYPE_BYTES:
      case QUOR_TYPE_TEXT: total += QuorParameterRecord_bytesSize(p.length); break;
      case QUOR_TYPE_FILES:
        // The sizes found here are kept and sent later with each file, so the list length and the
        // entries agree even if a file changes.
        status = MeasureFiles(&w, p.value.files);
        if (status == NVX_OK) total += QuorParameterRecord_bytesSize(FileListLength(&w, p.value.files));
        break;
      default: continue;
    }
    if (status != NVX_OK) break;
    // Integers are plain values (a file list taken back is the integer 0 under id 9,
    // which the checked copy would refuse).
    if (p.type == QUOR_TYPE_BYTE || p.type == QUOR_TYPE_INT)
      w.values[w.valueCount] = p;
    else
      status = QuorParameter_copy(&p, &w.values[w.valueCount]);
    // Raised only once the slot is filled, so that cleaning up after a failure frees complete
    // values and nothing else.
    if (status == NVX_OK) w.valueCount++;
  }
  // The whole payload, with the four bytes of the total itself, has to fit a 32-bit length.
  if (status == NVX_OK && total > UINT32_MAX - QUOR_PARAMETERS_TOTAL_SIZE) status = NVX_OVERFLOW;
  if (status != NVX_OK) {
    ForgetValues(&w);
    return status;
  }
  w.total = uint32_t(total);
  return NVX_OK;
}

uint32_t QuorParameterWriter_totalLength(const QuorParameterWriter* writer) { return writer ? writer->total : 0; }

int QuorParameterWriter_write(QuorParameterWriter* writer, NvxStream* stream, NvxStream** source, bool* more,
                              bool* done) {
  if (!writer || !stream || !source || !more || !done) return NVX_INVALID_ARGUMENT;
  *source = nullptr;
  *more = false;
  *done = false;
  QuorParameterWriter& w = *writer;
  // Write is called once more after each file, so this flag keeps the total from being sent again.
  if (!w.totalWritten) {
    int status = NvxStream_writeInt(stream, int32_t(w.total));
    if (status != NVX_OK) return status;
    w.totalWritten = 1;
  }
  // The position advances only when a value is finished. Returning for a file leaves it on the
  // list, and the next call goes on there with the next file.
  for (; w.next < w.valueCount; w.next++) {
    const QuorParameter& p = w.values[w.next];
    if (p.type != QUOR_TYPE_FILES) {
      int status = WriteRecord(stream, &p);
      if (status != NVX_OK) return status;
      continue;
    }
    const NvxVector* files = p.value.files;
    // The record head covers the whole list and is written once, before the first file. An empty
    // list gives a head with length 0 and no file.
    if (!w.filesStarted) {
      int status = WriteBytesRecord(stream, p.id, uint32_t(FileListLength(&w, files)));
      if (status != NVX_OK) return status;
      w.filesStarted = 1;
    }
    if (w.fileIndex < w.fileCount) {
      const QuorFileEntry* f = FileAt(files, w.fileIndex);
      const char* base = BaseName(f->path);
      int32_t nameLength = int32_t(strlen(f->fieldName));
      int32_t baseLength = int32_t(strlen(base));
      // Lengths up to 65535 survive the cast to a signed type, since the same 16 bits are written:
      // 40000 goes out as 9C 40.
      int status = NvxStream_writeShort(stream, int16_t(nameLength));
      if (status == NVX_OK) status = NvxStream_writeAll(stream, f->fieldName, nameLength);
      if (status == NVX_OK) status = NvxStream_writeShort(stream, int16_t(baseLength));
      if (status == NVX_OK) status = NvxStream_writeAll(stream, base, baseLength);
      if (status == NVX_OK) status = NvxStream_writeInt(stream, int32_t(w.fileSizes[w.fileIndex]));
      if (status == NVX_OK) status = OpenExact(f->path, w.fileSizes[w.fileIndex], source);
      if (status != NVX_OK) return status;
      // The stream now belongs to the caller, who destroys it. With two files, the first call
      // returns one, the second the other, and the third writes the remaining records and reports
      // the end.
      w.fileIndex++;
      *more = true;
      return NVX_OK;
    }
  }
  *done = true;
  return NVX_OK;
}
