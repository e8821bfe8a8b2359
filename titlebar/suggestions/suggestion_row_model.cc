#include "titlebar/suggestions/suggestion_row_model.h"

#include <algorithm>
#include <unordered_map>

void SuggestionRowModel::beginBatch() {
  if (inBatch_) return;
  inBatch_ = true;
  broken_ = false;
  firstNewId_ = nextId_;
  before_.clear();
  before_.reserve(rows_.size());
  for (Row& row : rows_) {
    row.updated = false;
    before_.push_back(row.id);
  }
}

void SuggestionRowModel::change(Event event, int64_t first, int64_t last) {
  if (!inBatch_) beginBatch();
  const int64_t size = count();
  if (first < 0 || last < first) {
    broken_ = true;
    return;
  }
  switch (event) {
    case kInserted: {
      if (first > size) broken_ = true;
      // A huge range from a program that miscounts must not exhaust memory: rows beyond
      // any list's length are not made.
      constexpr int64_t kMostRows = 1 << 16;
      const int64_t n = std::min(last - first + 1, kMostRows - size);
      if (n < last - first + 1) broken_ = true;
      if (n <= 0) return;
      std::vector<Row> added;
      added.reserve(size_t(n));
      for (int64_t i = 0; i < n; ++i) added.push_back({nextId_++, false});
      rows_.insert(rows_.begin() + std::min(first, size), added.begin(), added.end());
      break;
    }
    case kRemoved:
      if (last >= size) broken_ = true;
      if (first < size) rows_.erase(rows_.begin() + first, rows_.begin() + std::min(last + 1, size));
      break;
    case kUpdated:
      if (last >= size) broken_ = true;
      for (int64_t i = first; i < std::min(last + 1, size); ++i) rows_[size_t(i)].updated = true;
      break;
    default: broken_ = true;
  }
}

SuggestionRowModel::Batch SuggestionRowModel::endBatch() {
  Batch batch;
  if (!inBatch_) return batch;
  inBatch_ = false;
  if (broken_) {
    batch.reloadAll = true;
    return batch;
  }
  // Rows keep their order through insertions and removals, so the rows present on both
  // sides pair off in order.
  std::unordered_map<uint64_t, int64_t> after;
  after.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) after.emplace(rows_[i].id, int64_t(i));
  for (size_t i = 0; i < before_.size(); ++i) {
    auto it = after.find(before_[i]);
    if (it == after.end()) {
      batch.deleted.push_back(int64_t(i));
    } else if (rows_[size_t(it->second)].updated) {
      batch.reloaded.push_back(int64_t(i));
    }
  }
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id >= firstNewId_) batch.inserted.push_back(int64_t(i));
  return batch;
}

void SuggestionRowModel::clear() {
  rows_.clear();
  before_.clear();
  inBatch_ = false;
  broken_ = false;
}

void ApplyRowBatch(const SuggestionRowModel::Batch& batch, sdk::TableView& table) {
  if (batch.reloadAll) {
    table.reloadData();
    return;
  }
  auto paths = [](const std::vector<int64_t>& rows) {
    std::vector<sdk::IndexPath> paths;
    paths.reserve(rows.size());
    for (int64_t row : rows) paths.push_back(sdk::IndexPath::indexPathForRowInSection(row, 0));
    return paths;
  };
  try {
    table.beginUpdates();
    table.deleteRowsAtIndexPaths(paths(batch.deleted), sdk::TableViewRowAnimation::Fade);
    table.insertRowsAtIndexPaths(paths(batch.inserted), sdk::TableViewRowAnimation::Fade);
    table.reloadRowsAtIndexPaths(paths(batch.reloaded), sdk::TableViewRowAnimation::Fade);
    table.endUpdates();
  } catch (const sdk::InternalInconsistencyException&) {
    // The batch is read off the rows before and after it, so the table takes it; should it
    // not, the table is made anew rather than left behind.
    table.reloadData();
  }
}
