#include "stores/suggestion/suggestion_provider.h"

#include <algorithm>

namespace zarvo {

int TitleMatchRelevance(size_t title_length, const MatchPositions& positions) {
  if (positions.empty() || title_length == 0) return 900;
  const double length = static_cast<double>(title_length);
  double sum = 0;
  for (const MatchPosition& position : positions) {
    // The order of the operations is part of the result: truncation below turns a last-bit
    // difference into a different score.
    double t = static_cast<double>(position.second - position.first) / length;
    t = t * static_cast<double>(title_length - position.first);
    t = t / length;
    sum += t;
  }
  return std::min(static_cast<int>(sum * 299 + 900), 1199);
}

}  // namespace zarvo
