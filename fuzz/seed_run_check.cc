// An entry point for checking the seed runner: each input it is given is written to
// standard output as one line, "input " and its bytes in hexadecimal ("input " alone for
// the empty input).
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::printf("input ");
  for (size_t i = 0; i < size; i++) std::printf("%02x", data[i]);
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}
