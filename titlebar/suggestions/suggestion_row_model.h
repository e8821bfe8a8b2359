// The rows of the suggestion list as the program reports them, and the table batch that
// takes a table from the rows before a batch to the rows after it.
//
// The program reports each change of its list in its own order, every row number counted
// in the list as it stands after the changes reported before it. The model applies them
// in that order to a list of row identities; at the end of the batch the table's batch is
// read off the two lists: deletions and reloads numbered before the batch, insertions
// after it, which is how a table takes them. A change that does not fit the list (a row
// range out of order or beyond its end) is applied as far as it fits, and the batch asks
// for the whole table to be reloaded instead; the count never goes below zero.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/uikit/table_view.h"

class SuggestionRowModel {
 public:
  // The program's events of a row range.
  // Any other number is an event the model does not know (the batch is reloaded).
  enum Event : int32_t { kInserted = 0, kRemoved = 1, kUpdated = 2 };

  struct Batch {
    std::vector<int64_t> deleted;   // rows before the batch, ascending
    std::vector<int64_t> inserted;  // rows after the batch, ascending
    std::vector<int64_t> reloaded;  // rows before the batch, ascending
    bool reloadAll = false;         // the changes did not fit: reload the table
  };

  int64_t count() const { return int64_t(rows_.size()); }
  bool inBatch() const { return inBatch_; }

  void beginBatch();
  // Rows `first` to `last`, inclusive. Outside a batch a change is a batch of its own:
  // call endBatch for it.
  void change(Event event, int64_t first, int64_t last);
  Batch endBatch();
  // Every row goes; no batch is open afterwards.
  void clear();

 private:
  struct Row {
    uint64_t id;
    bool updated;
  };
  uint64_t nextId_ = 1;  // ids grow: a row made in a batch has one of firstNewId_ or above
  uint64_t firstNewId_ = 1;
  std::vector<Row> rows_;
  std::vector<uint64_t> before_;  // the ids at the start of the batch
  bool inBatch_ = false;
  bool broken_ = false;
};

// Gives the batch to the table's section 0 (rows fading in and out), or reloads the table
// when the batch asks for it or the table does not take it.
void ApplyRowBatch(const SuggestionRowModel::Batch& batch, sdk::TableView& table);
