// SelectWindowOwner: the view of a Vark page that asked for a selection window (a select
// element's list) and takes the chosen indexes when the window closes, to hand them to
// the page's program.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class SelectWindowOwner {
 public:
  // The window closed; `selection` holds the chosen options' indexes in the list's
  // order of choosing.
  virtual void selectWindowFinished(bool finished, const std::vector<int64_t>& selection) = 0;

 protected:
  ~SelectWindowOwner() = default;
};
