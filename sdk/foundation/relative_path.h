// Relative paths taken from outside (a bundle's file names, the program's image paths)
// before they are joined to a folder.
#pragma once

#include <string>

namespace sdk {

// Whether a relative path stays inside the folder it is relative to: false for an absolute
// path and for any ".." part; the empty path names the folder itself.
bool RelativePathStaysInside(const std::string& relative);

}  // namespace sdk
