// vark-dump FILE: prints the frame, records, header and nodes of a Vark document, one a
// line (tools/vark-dump/vark_dump.h). Exits 0 for a document that reads to its end, 1
// with a message on standard error for a damaged or cut one, 2 when the file cannot be
// read.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "tools/vark-dump/vark_dump.h"
#include "vesk/vark/vark_node.h"

namespace {

// Larger than any document: two sections of at most 16 MiB each and their frame.
constexpr off_t kMaxFileSize = off_t(64) << 20;

bool ReadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
  struct stat st;
  if (stat(path, &st) != 0) {
    *error = strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  if (st.st_size > kMaxFileSize) {
    *error = "larger than any Vark document (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  FILE* file = fopen(path, "rb");
  if (!file) {
    *error = strerror(errno);
    return false;
  }
  bytes->resize(size_t(st.st_size));
  size_t got = bytes->empty() ? 0 : fread(bytes->data(), 1, bytes->size(), file);
  bool ok = got == bytes->size() && !ferror(file);
  fclose(file);
  if (!ok) *error = "read failed";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vark-dump FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFile(argv[1], &bytes, &error)) {
    fprintf(stderr, "vark-dump: %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  if (NvxGlobals_registerModule(&VarkNode_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK) {
    fprintf(stderr, "vark-dump: the runtime could not start\n");
    return 2;
  }
  int status = VarkDump_print(stdout, bytes.data(), uint32_t(bytes.size()), &error);
  NvxGlobals_shutdown();
  if (status != NVX_OK) {
    fflush(stdout);
    fprintf(stderr, "vark-dump: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
