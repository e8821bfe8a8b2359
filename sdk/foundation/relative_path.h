// Paths taken from outside (a bundle's file names, the program's image paths, the files a
// page or a list names) that must stay inside a folder.
#pragma once

#include <optional>
#include <string>

namespace sdk {

// Whether a relative path stays inside the folder it is relative to: false for an absolute
// path and for any ".." part; the empty path names the folder itself.
bool RelativePathStaysInside(const std::string& relative);

// How ResolvePathInside treats a part of a path that does not exist.
enum class PathExistence {
  kMustExist,     // the folder and the file must both exist: a missing one leads nowhere
  kMayBeMissing,  // the existing part is resolved, the rest taken as written (normalised)
};

// Where a path lies once resolved: its real location (absolute, every link followed, "."
// and ".." resolved) and the part of it below the folder ("pages/a.html").
struct PathInside {
  std::string real;
  std::string below;
};

// The real location of `path` when it lies strictly below the real location of `folder`
// (the folder itself is not below it); nothing when it lies elsewhere, when either cannot
// be resolved, or for an empty path. Nothing is opened; any thread.
std::optional<PathInside> ResolvePathInside(const std::string& folder, const std::string& path,
                                            PathExistence existence);

}  // namespace sdk
