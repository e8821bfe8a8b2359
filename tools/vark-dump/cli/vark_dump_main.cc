// vark-dump FILE: prints the frame, records, header and nodes of a Vark document, one a
// line (tools/vark-dump/vark_dump.h); the exit statuses are in the usage below.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "tools/cli/cli.h"
#include "tools/vark-dump/vark_dump.h"
#include "vesk/vark/vark_node.h"

namespace {

const cli::Program kProgram("vark-dump",
                            "usage: vark-dump FILE\n"
                            "Prints the frame, records, header and nodes of the Vark document FILE, one a line.\n"
                            "Exit status: 0 for a document that reads to its end; 1 when the file cannot be\n"
                            "read or the document is damaged or cut (what and where on standard error); 2 for\n"
                            "bad options.\n");

// Larger than any document: two sections of at most 16 MiB each and their frame.
constexpr off_t kMaxFileSize = off_t(64) << 20;

// On failure only the reason goes into error; main puts the file name in front of it.
bool ReadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
  struct stat st;
  if (stat(path, &st) != 0) {
    *error = strerror(errno);
    return false;
  }
  // A directory or a pipe is refused here because st_size would not say how many bytes there are
  // to read.
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  // Checked before the buffer is allocated, so a huge file costs no memory. The limit of 64 MiB
  // also keeps the size within the uint32_t that main casts it to.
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
  // An empty file skips fread, since data() of an empty vector may be null. It then counts as read
  // in full (0 of 0 bytes), and the reader decides what an empty document means.
  size_t got = bytes->empty() ? 0 : fread(bytes->data(), 1, bytes->size(), file);
  // A file that shrank after stat gives a short count and fails here; bytes added since then are
  // not read.
  bool ok = got == bytes->size() && !ferror(file);
  fclose(file);
  if (!ok) *error = "read failed";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::vector<std::string> files;
  std::string error = cli::ReadOperands(argc, argv, {"FILE"}, &files);
  if (!error.empty()) return kProgram.usageError(error);
  const char* path = files[0].c_str();
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, &error)) return kProgram.fail(files[0] + ": " + error);
  // The node classes are registered before the runtime starts, and both steps come before
  // VarkDump_print, which needs those classes.
  if (NvxGlobals_registerModule(&VarkNode_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK)
    return kProgram.fail("the runtime could not start");
  int status = VarkDump_print(stdout, bytes.data(), uint32_t(bytes.size()), &error);
  NvxGlobals_shutdown();
  if (status != NVX_OK) {
    // Standard output may be buffered, so the lines printed up to the damage are pushed out before
    // the error message; with both streams on one terminal they then appear in reading order.
    fflush(stdout);
    return kProgram.fail(files[0] + ": " + error);
  }
  return cli::kExitSuccess;
}
