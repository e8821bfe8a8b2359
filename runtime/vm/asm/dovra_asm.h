// The Dovra assembler and disassembler: a small text format (README.md beside this file)
// turned into bytecode images, and images turned back into readable listings. Used by the
// command-line tools, the VM's tests and its benchmarks. Takes its opcodes, operand
// formats and image layout from runtime/vm (dovra_opcodes.h, dovra_image_format.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DovraAsmOutput {
  std::vector<uint8_t> image;
  // Every symbol with its value: labels and functions (code offsets), data labels and
  // tables (offsets in the data area), classes (class ids), statics and constants (their
  // operand values), strings (string indexes), short-call and short-new entries (indexes).
  std::map<std::string, int64_t> symbols;
  std::map<int64_t, std::string> classNames;  // class id -> class name
  std::string error;                          // "line N: message" when assembling failed
};

// Assembles a program text. False with out->error set on the first error.
bool DovraAsm_assemble(const std::string& text, DovraAsmOutput* out);

// The standard classes that `.use_standard_classes` declares (also usable as a listing).
const char* DovraAsm_standardClasses();

// A listing of an image: header counts, tables and the code with one instruction per line
// ("offset: name operands"). An image that does not parse ends its listing with a line
// saying what is wrong, which is also put in *error (may be null; left as is otherwise).
std::string DovraAsm_disassemble(const uint8_t* image, size_t length, std::string* error = nullptr);
