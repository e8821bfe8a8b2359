/*
 * Helpers for command-line programs: they print help and errors, pick options and operands out of
 * argv, and parse numbers within a range. The parsing functions print nothing and report through
 * return values and out parameters. usageError and fail print to stderr and return the exit code.
 */
#include "tools/cli/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

bool Program::helpAsked(int argc, char** argv) const {
  for (int i = 1; i < argc; i++) {
    // Arguments after "--" are not searched for help.
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage_, stdout);
      std::fflush(stdout);
      return true;
    }
  }
  return false;
}

int Program::usageError(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\n%s", name_, what.c_str(), usage_);
  return kExitUsage;
}

int Program::fail(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\n", name_, what.c_str());
  return kExitFailure;
}

// With the name "--out", both "--out=x" and "--out x" match, and "--output" does not. The second
// form advances *i past the value. An absent or empty value still returns true, with *missing set.
bool Program::optionValue(int argc, char** argv, int* i, const char* name, std::string* value, bool* missing) {
  const char* a = argv[*i];
  size_t length = std::strlen(name);
  if (std::strncmp(a, name, length) != 0) return false;
  if (a[length] == '=') {
    *value = a + length + 1;
  } else if (a[length] != '\0') {
    return false;
  } else if (*i + 1 < argc) {
    *value = argv[++*i];
  } else {
    value->clear();
  }
  *missing = value->empty();
  return true;
}

// Returns an error message, or an empty string on success.
std::string ReadOperands(int argc, char** argv, const std::vector<const char*>& names,
                         std::vector<std::string>* operands) {
  operands->clear();
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (IsOption(a)) return "unknown option " + a;
    if (operands->size() == names.size()) return "unexpected argument " + a;
    operands->push_back(a);
  }
  if (operands->size() < names.size()) return std::string("missing ") + names[operands->size()];
  return "";
}

bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, and its clamped result could still lie
  // within the range.
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseNumber(const std::string& text, double low, double high, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // NaN would pass both range comparisons, so the finite check must reject it.
  if (*end != '\0' || !std::isfinite(value) || value < low || value > high) return false;
  *out = value;
  return true;
}

// A lone "-" is an operand, but "-5" counts as an option.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

}  // namespace cli
