#include "sdk/foundation/relative_path.h"

namespace sdk {

bool RelativePathStaysInside(const std::string& relative) {
  if (!relative.empty() && relative.front() == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end - start == 2 && relative.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace sdk
