// dovra-asm: assembles a program text into a Dovra image, or lists an image.
//   dovra-asm IN.dasm -o OUT.img
//   dovra-asm -d IMAGE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/vm/asm/dovra_asm.h"

namespace {

bool read_file(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int usage() {
  fprintf(stderr, "usage: dovra-asm IN.dasm -o OUT.img\n       dovra-asm -d IMAGE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "-d") == 0) {
    std::string bytes;
    if (!read_file(argv[2], &bytes)) {
      fprintf(stderr, "dovra-asm: cannot read %s\n", argv[2]);
      return 1;
    }
    std::string listing =
        DovraAsm_disassemble(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
  }
  if (argc != 4 || strcmp(argv[2], "-o") != 0) return usage();
  std::string text;
  if (!read_file(argv[1], &text)) {
    fprintf(stderr, "dovra-asm: cannot read %s\n", argv[1]);
    return 1;
  }
  DovraAsmOutput out;
  if (!DovraAsm_assemble(text, &out)) {
    fprintf(stderr, "%s:%s\n", argv[1], out.error.c_str() + 5);
    return 1;
  }
  std::ofstream o(argv[3], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.image.data()), std::streamsize(out.image.size()));
  if (!o) {
    fprintf(stderr, "dovra-asm: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
