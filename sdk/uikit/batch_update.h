// The rules that tables and collections share for batch updates: deletions and reloads
// name rows (items) and sections as they were before the batch, insertions as they are
// after it. The data source's new counts must agree: sections before - deleted +
// inserted; in every section that stays and is not reloaded, rows before - deleted +
// inserted. A row or section out of range, or a count that does not agree, throws
// InternalInconsistencyException (after one line in the log) before anything changes.
//
// Plain values; main thread (as the views that use them).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/uikit/index_path.h"

namespace sdk {

// What a table or a collection throws for updates that do not agree with its data source.
class InternalInconsistencyException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Logs "<who>: <what>" and throws it.
[[noreturn]] void ThrowInternalInconsistency(const std::string& who, const std::string& what);

struct BatchUpdate {
  std::set<int64_t> deletedSections, reloadedSections, insertedSections;
  std::set<IndexPath> deletedRows, reloadedRows, insertedRows;

  // Where what stays goes.
  struct Moves {
    // Every section that stays (reloaded ones too): before -> after.
    std::map<int64_t, int64_t> sectionAfter;
    // Every row that stays in a section that is not reloaded (reloaded rows too): before
    // -> after.
    std::map<IndexPath, IndexPath> rowAfter;
  };

  // Checks the batch against the rows per section before and after it (see above);
  // `who` names the view in messages ("UITableView") and `noun` what its sections hold
  // ("row", "item").
  Moves check(const std::string& who, const std::string& noun, const std::vector<int64_t>& before,
              const std::vector<int64_t>& after) const;
};

}  // namespace sdk
