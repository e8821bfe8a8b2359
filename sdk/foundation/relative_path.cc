/*
 * Decides whether a path stays within a folder in two independent ways: from its text alone, part
 * by part, or by resolving path and folder on disk and comparing the results. A failure to resolve
 * travels as an empty string and ends as nullopt.
 */
#include "sdk/foundation/relative_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sdk {

namespace {

// Empty when the path cannot be resolved under the rule.
std::string RealLocation(const std::string& path, PathExistence existence) {
  if (path.empty()) return std::string();
  if (existence == PathExistence::kMustExist) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string real(resolved);
    free(resolved);
    return real;
  }
  std::error_code error;
  std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  return error ? std::string() : real.string();
}

}  // namespace

bool RelativePathStaysInside(const std::string& relative) {
  if (!relative.empty() && relative.front() == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    // Only a part of exactly two dots steps up, so "..a" and "..." pass.
    if (end - start == 2 && relative.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::optional<PathInside> ResolvePathInside(const std::string& folder, const std::string& path,
                                            PathExistence existence) {
  std::string prefix = RealLocation(folder, existence);
  if (prefix.empty()) return std::nullopt;
  // The slash keeps /r/pages2/c.html from matching /r/pages; the root folder already ends in one.
  if (prefix.back() != '/') prefix += '/';
  std::string real = RealLocation(path, existence);
  if (real.size() <= prefix.size() || real.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // Copied out before the next line moves from real.
  std::string below = real.substr(prefix.size());
  return PathInside{std::move(real), std::move(below)};
}

}  // namespace sdk
