// The command line every program of tools/ keeps to, so that a person meets one way of
// asking for help and one meaning of each exit status:
//   - "--help" (or "-h") prints the usage on standard output and exits 0, before the
//     program reads, writes or starts anything;
//   - an unknown option, a missing operand or a bad value prints one line saying what was
//     wrong, then the usage, on standard error, and exits 2;
//   - a failure prints one line "<program>: <file, server or setting>: <reason in words>"
//     on standard error (a status number, if any, after the words) and exits 1;
//   - success exits 0.
// An operand that starts with "-" is taken for an option (and refused when unknown); a
// file of such a name is given as "./-name".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class Program {
 public:
  // `usage` is the whole usage text: its first line "usage: NAME ...", then what the
  // program does and its options, each line ending with a newline.
  Program(const char* name, const char* usage) : name_(name), usage_(usage) {}

  const char* name() const { return name_; }

  // True when the arguments (argv[1] on) ask for help; the usage is then printed on
  // standard output.
  bool helpAsked(int argc, char** argv) const;
  // Prints "NAME: what" and the usage on standard error; returns kExitUsage.
  int usageError(const std::string& what) const;
  // Prints "NAME: what" on standard error; returns kExitFailure.
  int fail(const std::string& what) const;

  // Reads option `name`'s value from argv[*i + 1] (advancing *i) when argv[*i] is the
  // option, or from "NAME=value". False when argv[*i] is another argument; true with
  // *missing set when the option has no value or an empty one.
  static bool optionValue(int argc, char** argv, int* i, const char* name, std::string* value, bool* missing);

 private:
  const char* name_;
  const char* usage_;
};

// For a program that takes operands only: exactly one per name in `names` (what each is,
// for the message, as "OUTPUT.png") into *operands. "" or what was wrong.
std::string ReadOperands(int argc, char** argv, const std::vector<const char*>& names,
                         std::vector<std::string>* operands);

// A whole decimal integer in [low, high]: no sign-only, no trailing text, no overflow.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* out);
// A whole decimal number in [low, high].
bool ParseNumber(const std::string& text, double low, double high, double* out);
// True when the argument looks like an option ("-x", "--x"); "-" alone is an operand.
bool IsOption(const std::string& argument);

}  // namespace cli
