/*
 * Reads saved-page files front to back through a stream and maps page numbers to file names and
 * back. The readers share one walk: readFormat passes the prefix and takes the format byte,
 * skipHeader goes on to the title, skipToFavicon to the favicon's length. Each stage starts from
 * the file's first byte and leaves the stream where the next field begins, so a stream serves one
 * walk and every read by number opens its own. Steps are chained by status, so the first failure
 * stops the walk and is what the caller gets.
 */
#include "runtime/natives/nvx_saved_pages.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/natives/nvx_saved_page_format.h"

namespace fmt = nvx_saved_page_format;

namespace {

// Closes the stream when the scope ends.
struct OpenPage {
  // Set before the constructor body runs and cleared again by the open, so page number 0, which
  // never reaches a stream, leaves null here for the destructor to test.
  NvxStream* stream = nullptr;
  int status;
  explicit OpenPage(int32_t number) { status = NvxSavedPages_open(&stream, number); }
  ~OpenPage() {
    if (stream) stream->destroy(stream, 1);
  }
  // A copy would hold the same stream and destroy it a second time.
  OpenPage(const OpenPage&) = delete;
  OpenPage& operator=(const OpenPage&) = delete;
};

// Callers go by the status alone; the count of skipped bytes is dropped.
int Skip(NvxStream* stream, int32_t n) {
  int32_t skipped = 0;
  return NvxStream_skip(stream, n, &skipped);
}

int ReadLength(NvxStream* stream, int32_t* outLength) {
  int16_t value = 0;
  // The stream gives a signed short, so the value goes through uint16_t before widening: bytes FF
  // FF arrive as -1 and become 65535, not a negative length.
  int status = NvxStream_readShort(stream, &value);
  *outLength = status == NVX_OK ? int32_t(uint16_t(value)) : 0;
  return status;
}

// A u16 length and its bytes, in a new allocation with room for `extra` more bytes and a
// terminator after them.
int ReadField(NvxStream* stream, int32_t extra, uint8_t** outBytes, int32_t* outLength) {
  *outBytes = nullptr;
  *outLength = 0;
  int32_t length = 0;
  int status = ReadLength(stream, &length);
  if (status != NVX_OK) return status;
  // The terminator's byte keeps the size above zero, so an empty field still gives an allocation
  // holding just the NUL. The sum is taken in size_t and peaks at 65535 + 65535 + 1 = 131071.
  auto* bytes = static_cast<uint8_t*>(NvxMemory_alloc(size_t(length) + size_t(extra) + 1));
  if (!bytes) return NVX_NO_MEMORY;
  status = NvxStream_readExactly(stream, bytes, length);
  if (status != NVX_OK) {
    NvxMemory_free(bytes);
    return status;
  }
  // The terminator is not part of the length handed back. The outputs are set only from here on,
  // so a failed read leaves them null and 0 and the caller owns nothing.
  bytes[length] = 0;
  *outBytes = bytes;
  *outLength = length;
  return NVX_OK;
}

// Whether the name is "file" and the number as NvxFile_composeName writes it, nothing
// more: "file12.mhtml" or "file012" belong to someone else.
bool PageNumberOf(const char* name, uint32_t length, int32_t* outNumber) {
  // The parser may accept more than the exact name, so the number is written out again and
  // compared. "file007" gives 7, whose name "file7" has 5 characters against 7, and is refused;
  // "file-5" comes back unchanged and counts, so page numbers can be negative.
  int32_t number = 0;
  if (NvxFile_parseNameNumber(name, int32_t(length), &number) != NVX_OK || number == 0) return false;
  char canonical[32];
  int n = snprintf(canonical, sizeof canonical, "file%d", number);
  if (n < 0 || uint32_t(n) != length || memcmp(canonical, name, length) != 0) return false;
  *outNumber = number;
  return true;
}

}  // namespace

int NvxSavedPages_folderPath(char** outPath) { return NvxPlatformFile_resolvePath(fmt::kFolder, outPath); }

int NvxSavedPages_path(int32_t number, char** outPath) {
  if (!outPath) return NVX_INVALID_ARGUMENT;
  *outPath = nullptr;
  // Only 0 is refused; a negative number is composed into a name like any other.
  if (number == 0) return NVX_INVALID_ARGUMENT;
  return NvxFile_composeName(fmt::kFolder, outPath, number);
}

int NvxSavedPages_makeName(char** outPath, int32_t* outNumber) {
  if (!outPath || !outNumber) return NVX_INVALID_ARGUMENT;
  return NvxFile_makeUniqueNameEx(fmt::kFolder, outPath, outNumber);
}

int NvxSavedPages_open(NvxStream** out, int32_t number) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  char* path = nullptr;
  int status = NvxSavedPages_path(number, &path);
  if (status != NVX_OK) return status;
  status = NvxStream_openFileRead(out, path);
  // The path serves only the open, so it is freed whether or not that succeeded, and the open's
  // status is returned.
  NvxMemory_free(path);
  return status;
}

int NvxSavedPages_readFormat(NvxStream* stream, int32_t* outFormat) {
  if (!stream || !outFormat) return NVX_INVALID_ARGUMENT;
  *outFormat = 0;
  uint8_t byte = 0;
  int status = NvxStream_readByte(stream, &byte);
  // The second byte of a unit is skipped unseen, so it may be 0xFF too without starting another
  // unit. With FF 00 FF 00 01 the loop takes two units and stops with 01 as the lead; the format
  // is then read 8 bytes further, at offset 13. A file that ends inside the prefix ends the loop
  // by its status.
  while (status == NVX_OK && byte == fmt::kPrefixMarker) {
    status = Skip(stream, 1);
    if (status == NVX_OK) status = NvxStream_readByte(stream, &byte);
  }
  if (status == NVX_OK) status = Skip(stream, fmt::kSkipAfterLead);
  if (status == NVX_OK) status = NvxStream_readByte(stream, &byte);
  if (status == NVX_OK) *outFormat = byte;
  return status;
}

int NvxSavedPages_skipHeader(NvxStream* stream) {
  int32_t format = 0;
  int status = NvxSavedPages_readFormat(stream, &format);
  if (status == NVX_OK) status = Skip(stream, fmt::kSkipAfterFormat);
  // From the format byte to the title there are 5 + 3 + 2 = 10 bytes for format 15 and 5 + 2 = 7
  // for format 16.
  if (status == NVX_OK && format <= fmt::kLastLongHeaderFormat) status = Skip(stream, fmt::kSkipLongHeader);
  if (status == NVX_OK) status = Skip(stream, fmt::kSkipBeforeTitle);
  return status;
}

// Stops in front of the favicon's length, not its bytes, so that a caller can either read the
// field whole or take the length and skip it.
int NvxSavedPages_skipToFavicon(NvxStream* stream) {
  int status = NvxSavedPages_skipHeader(stream);
  int32_t length = 0;
  if (status == NVX_OK) status = ReadLength(stream, &length);
  if (status == NVX_OK) status = Skip(stream, length);
  return status;
}

int32_t NvxSavedPages_getFormat(int32_t number) {
  OpenPage page(number);
  int32_t format = 0;
  // The status can be dropped because readFormat leaves 0 on failure. A file whose format byte
  // really is 0 gives the same answer.
  if (page.status == NVX_OK) NvxSavedPages_readFormat(page.stream, &format);
  return format;
}

// A name with nothing at it keeps the 0 left by composing the path. When the check gives any other
// result, the delete runs and its status decides.
int NvxSavedPages_remove(int32_t number) {
  char* path = nullptr;
  int status = NvxSavedPages_path(number, &path);
  if (status != NVX_OK) return status;
  // Anything at the name goes, a link to nothing included; only nothing at all is gone.
  if (NvxFile_check(path, 0, nullptr, 0) != NVX_NOT_FOUND) status = NvxFile_delete(path);
  NvxMemory_free(path);
  return status;
}

int NvxSavedPages_readTitle(int32_t number, char** outText, int32_t* outLength) {
  if (!outText || !outLength) return NVX_INVALID_ARGUMENT;
  *outText = nullptr;
  *outLength = 0;
  OpenPage page(number);
  int status = page.status;
  if (status == NVX_OK) status = NvxSavedPages_skipHeader(page.stream);
  uint8_t* bytes = nullptr;
  if (status == NVX_OK) status = ReadField(page.stream, 0, &bytes, outLength);
  *outText = reinterpret_cast<char*>(bytes);
  return status;
}

int NvxSavedPages_readFavicon(int32_t number, uint8_t** outBytes, int32_t* outLength) {
  if (!outBytes || !outLength) return NVX_INVALID_ARGUMENT;
  *outBytes = nullptr;
  *outLength = 0;
  OpenPage page(number);
  int status = page.status;
  if (status == NVX_OK) status = NvxSavedPages_skipToFavicon(page.stream);
  if (status == NVX_OK) status = ReadField(page.stream, 0, outBytes, outLength);
  // ReadField allocates even for an empty field; that block is released here so that length 0 goes
  // with a null pointer.
  if (status == NVX_OK && *outLength == 0) {
    NvxMemory_free(*outBytes);
    *outBytes = nullptr;
  }
  return status;
}

int NvxSavedPages_readURL(int32_t number, char** outText, int32_t* outLength) {
  if (!outText || !outLength) return NVX_INVALID_ARGUMENT;
  *outText = nullptr;
  *outLength = 0;
  OpenPage page(number);
  int status = page.status;
  int32_t faviconLength = 0;
  if (status == NVX_OK) status = NvxSavedPages_skipToFavicon(page.stream);
  if (status == NVX_OK) status = ReadLength(page.stream, &faviconLength);
  if (status == NVX_OK) status = Skip(page.stream, faviconLength);
  // Room for the longest tail, so that joining never reallocates.
  constexpr int32_t kLongestTail = 0xFFFF;
  uint8_t *url = nullptr, *tail = nullptr;
  int32_t urlLength = 0, tailLength = 0;
  if (status == NVX_OK) status = ReadField(page.stream, kLongestTail, &url, &urlLength);
  // The tail is read even though it may not be used, so a file that ends after its URL fails as a
  // whole and the URL already read is given up.
  if (status == NVX_OK) status = ReadField(page.stream, 0, &tail, &tailLength);
  if (status != NVX_OK) {
    NvxMemory_free(url);
    NvxMemory_free(tail);
    return status;
  }
  if (tailLength > 0 && tail[0] == fmt::kUrlTailJoin) {
    memcpy(url + urlLength, tail + 1, size_t(tailLength - 1));
    urlLength += tailLength - 1;
    url[urlLength] = 0;
  }
  NvxMemory_free(tail);
  *outText = reinterpret_cast<char*>(url);
  *outLength = urlLength;
  return NVX_OK;
}

int NvxSavedPages_list(int32_t** outPairs, int32_t* outCount) {
  if (!outPairs || !outCount) return NVX_INVALID_ARGUMENT;
  *outPairs = nullptr;
  *outCount = 0;
  NvxFileListEntry* entries = nullptr;
  int32_t count = 0;
  int status = NvxFile_listDirectory(fmt::kFolder, NVX_LIST_FILES, &entries, &count);
  if (status != NVX_OK) return status;
  int32_t pages = 0, number = 0;
  // A first pass only counts, so that the array can be allocated once at its exact size.
  for (int32_t i = 0; i < count; i++)
    if (!(entries[i].flags & NVX_DIR_ENTRY_FOLDER) && PageNumberOf(entries[i].name, entries[i].nameLength, &number))
      pages++;
  if (pages > 0) {
    auto* pairs = static_cast<int32_t*>(NvxMemory_alloc(sizeof(int32_t) * 2 * size_t(pages)));
    if (!pairs) {
      NvxMemory_free(entries);
      return NVX_NO_MEMORY;
    }
    int32_t k = 0;
    // Applies the same test to the same entries as the counting pass, so both must change
    // together; the bound on k keeps writes inside the array.
    for (int32_t i = 0; i < count && k < pages; i++) {
      if ((entries[i].flags & NVX_DIR_ENTRY_FOLDER) || !PageNumberOf(entries[i].name, entries[i].nameLength, &number))
        continue;
      pairs[2 * k] = number;
      // Opens and closes the page's file for each entry. A page that cannot be read stays in the
      // list with format 0.
      pairs[2 * k + 1] = NvxSavedPages_getFormat(number);
      k++;
    }
    *outPairs = pairs;
  }
  NvxMemory_free(entries);
  *outCount = pages;
  return NVX_OK;
}
