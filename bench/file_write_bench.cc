// An atomic whole-file write as the settings and the session make theirs (a file of 4 KiB
// and one of 256 KiB, in a folder four below the home), beside the least a durable atomic
// write takes: a temporary written and flushed, renamed by path, and the folder flushed.
// Opening the folder through the home without following links, and writing through its
// descriptor, should cost next to nothing beside the two flushes (ratio near 1).
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    sdk::AppHome::setupTemporary();
    std::string tabs = sdk::AppHome::applicationSupport() + "/tabs";
    if (!sdk::OwnFolder::open(tabs)) std::abort();
    return tabs;
  }();
  return folder;
}

void BM_WriteAtomically(benchmark::State& state) {
  const std::string path = Folder() + "/0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21";
  const std::string bytes(size_t(state.range(0)), 'x');
  for (auto _ : state)
    if (!sdk::FileData::writeAtomically(path, bytes.data(), bytes.size(), 0600)) state.SkipWithError("no write");
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteAtomically)->Arg(4096)->Arg(262144)->Unit(benchmark::kMicrosecond);

void BM_BareDurableRename(benchmark::State& state) {
  const std::string path = Folder() + "/bare", temporary = path + ".tmp";
  const std::string bytes(size_t(state.range(0)), 'x');
  for (auto _ : state) {
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && sdk::WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    const int folder = open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0 || folder < 0 || fsync(folder) != 0)
      state.SkipWithError("no write");
    if (folder >= 0) close(folder);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BareDurableRename)->Arg(4096)->Arg(262144)->Unit(benchmark::kMicrosecond);

}  // namespace
