// A tab of the older client's saved session, as the program keeps it: its navigation stack
// (URLs), the index of the current entry and whether it was the active tab. Read once,
// when the session is imported; nothing here allocates in the VM.
//
// So far the minimal record that the import needs; the tabs of the application take it
// over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/vm/dovra.h"

class DovraSessionRestoreTab {
 public:
  // The tab of a record of the program (field 0 its String[] stack, field 1 the index,
  // field 2 the active flag); null for the null reference.
  static std::shared_ptr<DovraSessionRestoreTab> create(dovra_t* vm, dovra_ref_t ref);

  const std::vector<std::string>& navigationStack() const { return navigationStack_; }
  int32_t stackIndex() const { return stackIndex_; }
  bool active() const { return active_; }

 private:
  std::vector<std::string> navigationStack_;
  int32_t stackIndex_ = 0;
  bool active_ = false;
};
