// The main of a fuzz target built with the normal compiler for the suite: it calls the
// target's entry point once with the empty input (as libFuzzer's first run does), then once
// with each seed input named on the command line (a folder: its regular files, in name
// order), so that a target that dies on the inputs it starts from fails the suite, not
// only a later `make fuzz`.
//
//     <target>_seeds FILE_OR_FOLDER...
//
// Each input is named on standard error before it runs, so a crash names the one it died
// on, and the run ends by saying how many seeds ran. Exits 0 after the last input; 2 when
// nothing is named, when a named input cannot be read, or when a named folder holds no
// seed: a target whose seeds went missing would otherwise pass on the empty input alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool Read(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), {});
  return !file.bad();
}

// Runs the entry point on the bytes (from a buffer of their own size, so that a read past
// the input is a read past the allocation).
void RunOne(const std::string& name, const std::string& bytes) {
  std::fprintf(stderr, "seed run: %s (%zu bytes)\n", name.c_str(), bytes.size());
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "seed run: no seed folder or file named\n");
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    std::error_code error;
    if (fs::is_directory(argv[i], error)) {
      std::vector<std::string> found;
      for (const fs::directory_entry& entry : fs::directory_iterator(argv[i], error))
        if (entry.is_regular_file(error)) found.push_back(entry.path().string());
      if (error) {
        std::fprintf(stderr, "seed run: %s: %s\n", argv[i], error.message().c_str());
        return 2;
      }
      if (found.empty()) {
        std::fprintf(stderr, "seed run: %s: no seed in this folder\n", argv[i]);
        return 2;
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(argv[i]);
    }
  }
  // Every named input is read before any runs: a missing one fails the run at once.
  std::vector<std::string> inputs;
  for (const std::string& path : files) {
    std::string bytes;
    if (!Read(path, &bytes)) {
      std::fprintf(stderr, "seed run: %s: cannot be read\n", path.c_str());
      return 2;
    }
    inputs.push_back(std::move(bytes));
  }
  RunOne("the empty input", std::string());
  for (size_t i = 0; i < files.size(); i++) RunOne(files[i], inputs[i]);
  std::fprintf(stderr, "seed run: %zu seeds ran, after the empty input\n", files.size());
  return 0;
}
