/*
 * Takes one valued option off a command line by editing a copy of the argument pointers. The
 * caller's array and count are written only after the whole scan has succeeded, which is what
 * leaves them untouched on an error.
 */
#include "app/root/launch_option.h"

#include <cstring>
#include <vector>

bool TakeOptionValue(int* argc, char*** argv, const char* option, const char* what,
                     std::string (*check)(const std::string& value),
                     std::optional<std::string>* value, std::string* error) {
  char** args = *argv;
  std::vector<char*> kept(args, args + *argc);
  const std::string prefix = std::string(option) + "=";
  std::optional<std::string> found;
  for (size_t i = 1; i < kept.size();) {
    const char* arg = kept[i];
    if (std::strcmp(arg, "--") == 0) break;
    size_t taken = 0;
    if (std::strcmp(arg, option) == 0) {
      // A "--" in the value's place counts as a missing value, not as the value.
      if (i + 1 >= kept.size() || std::strcmp(kept[i + 1], "--") == 0) {
        *error = std::string(option) + " needs " + what;
        return false;
      }
      found = kept[i + 1];
      taken = 2;
    } else if (std::strncmp(arg, prefix.c_str(), prefix.size()) == 0) {
      found = arg + prefix.size();
      taken = 1;
    } else {
      i++;
      continue;
    }
    if (check) {
      const std::string wrong = check(*found);
      if (!wrong.empty()) {
        *error = wrong;
        return false;
      }
    }
    // The index stays put, since the next argument has moved into it: from {zarvo, --show,
    // main-menu, --headless}, erasing two at 1 leaves --headless at 1.
    kept.erase(kept.begin() + i, kept.begin() + i + taken);
  }
  if (!found) {
    *value = std::nullopt;
    return true;
  }
  for (size_t i = 0; i < kept.size(); i++) args[i] = kept[i];
  for (int i = int(kept.size()); i < *argc; i++) args[i] = nullptr;
  *argc = int(kept.size());
  *value = std::move(found);
  return true;
}
