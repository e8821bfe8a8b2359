// dovra-asm: assembles a program text into a Dovra image, or lists an image.
//   dovra-asm IN.dasm -o OUT.img
//   dovra-asm -d IMAGE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/vm/asm/dovra_asm.h"
#include "tools/cli/cli.h"

namespace {

// Turns a program text into an image file, or an image back into a listing on standard output. The
// command line is checked in full before a file is touched; then the input is read whole into
// memory and one library call does the assembling or the listing. Both directions share the
// reading and its error message.
const cli::Program kProgram("dovra-asm",
                            "usage: dovra-asm IN.dasm -o OUT.img\n"
                            "       dovra-asm -d IMAGE\n"
                            "Assembles the program text IN.dasm into the Dovra image OUT.img, or (-d) lists the\n"
                            "image IMAGE as program text on standard output.\n");

bool read_file(const std::string& path, std::string* out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *why = path + ": read failed";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::string input, output;
  bool list = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-d") {
      list = true;
    } else if (a == "-o") {
      // Steps onto the value, so that the loop does not take it for the input. An empty name is
      // refused because an empty output later means that -o was not given.
      if (++i >= argc || !*argv[i]) return kProgram.usageError("-o needs a file");
      output = argv[i];
    } else if (cli::IsOption(a)) {
      return kProgram.usageError("unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return kProgram.usageError("one input only: " + a);
    }
  }
  if (input.empty()) return kProgram.usageError(list ? "no image to list" : "no program text to assemble");
  // The two sides are equal in just the two wrong cases: -d with -o (true == true) and neither of
  // them (false == false).
  if (list == !output.empty()) return kProgram.usageError(list ? "-d takes no -o" : "no output: give -o OUT.img");

  std::string bytes, why;
  if (!read_file(input, &bytes, &why)) return kProgram.fail(why);
  if (list) {
    std::string error;
    std::string listing = DovraAsm_disassemble(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    // On an error the listing must end with the error text and one more character. Both are cut,
    // so that the error shows only on standard error: 100 characters with an error of 20 leave 79.
    if (!error.empty()) listing.resize(listing.size() - error.size() - 1);
    fwrite(listing.data(), 1, listing.size(), stdout);
    fflush(stdout);
    return error.empty() ? cli::kExitSuccess : kProgram.fail(input + ": " + error);
  }
  DovraAsmOutput out;
  if (!DovraAsm_assemble(bytes, &out)) {
    fprintf(stderr, "%s:%s\n", input.c_str(), out.error.c_str() + 5);
    return cli::kExitFailure;
  }
  // Opened, and so emptied, only after the assembly has succeeded: a text with errors leaves an
  // earlier image as it was.
  std::ofstream o(output, std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.image.data()), std::streamsize(out.image.size()));
  if (!o) return kProgram.fail(output + ": cannot be written (" + std::strerror(errno) + ")");
  return cli::kExitSuccess;
}
