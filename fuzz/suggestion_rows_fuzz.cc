// Random sequences of the program's row changes, in batches and alone, valid or not,
// applied to the suggestion list's row model and a table as the list applies them: no
// change may throw or crash, the table ends each batch with the program's count, and every
// row it shows is the program's row at that place (a row the program changed shows anew).
//
// The program's list takes a change that does not fit as far as it fits: an insertion
// beyond the end at the end, a removal to the end, an update of the rows there are; a
// range backwards or an unknown event changes nothing.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/label.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/testing/time.h"
#include "titlebar/suggestions/suggestion_row_model.h"

namespace {

constexpr int64_t kMostRows = 300;  // the table shows them all
constexpr double kRowHeight = 45;

class ProgramRows : public sdk::TableViewDataSource {
 public:
  int64_t tableViewNumberOfRowsInSection(sdk::TableView*, int64_t) override { return shown; }
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override {
    std::shared_ptr<sdk::TableViewCell> cell = table->dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<sdk::TableViewCell>(sdk::TableViewCellStyle::Default, "row");
    cell->textLabel()->setText(std::to_string(rows.at(size_t(path.row))));
    return cell;
  }

  void change(SuggestionRowModel::Event event, int64_t first, int64_t last) {
    const int64_t size = int64_t(rows.size());
    if (last < first) return;
    switch (event) {
      case SuggestionRowModel::kInserted:
        for (int64_t i = 0; i <= last - first; ++i) rows.insert(rows.begin() + std::min(first, size) + i, next++);
        break;
      case SuggestionRowModel::kRemoved:
        if (first < size) rows.erase(rows.begin() + first, rows.begin() + std::min(last + 1, size));
        break;
      case SuggestionRowModel::kUpdated:
        for (int64_t i = first; i <= last && i < size; ++i) rows[size_t(i)] = next++;
        break;
    }
  }

  std::vector<uint64_t> rows;  // the program's rows, each by what it shows
  uint64_t next = 1;
  int64_t shown = 0;  // the count the table is told
};

void Check(sdk::TableView& table, const ProgramRows& program, const SuggestionRowModel& model) {
  if (model.count() != int64_t(program.rows.size()) || table.numberOfRowsInSection(0) != model.count()) std::abort();
  sdk_test::finishAllAnimations();
  table.layoutIfNeeded();
  std::vector<sdk::IndexPath> paths = table.indexPathsForVisibleRows();
  if (int64_t(paths.size()) != model.count()) std::abort();
  for (const sdk::IndexPath& path : paths) {
    sdk::TableViewCell* cell = table.cellForRowAtIndexPath(path);
    if (!cell || cell->textLabel()->text() != std::to_string(program.rows[size_t(path.row)])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  auto program = std::make_shared<ProgramRows>();
  auto table = std::make_shared<sdk::TableView>(sdk::CGRectMake(0, 0, 320, kRowHeight * kMostRows));
  table->setRowHeight(kRowHeight);
  table->setDataSource(program);
  table->reloadData();
  SuggestionRowModel model;
  // Each change takes three bytes: what it is (a batch's start or end, or an event with
  // its range's first row and length), so that inputs stay short.
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const uint8_t op = data[i];
    if (op == 0xFF) {
      model.beginBatch();
      continue;
    }
    if (op == 0xFE) {
      if (!model.inBatch()) continue;
      program->shown = model.count();
      ApplyRowBatch(model.endBatch(), *table);
      Check(*table, *program, model);
      continue;
    }
    const auto event = SuggestionRowModel::Event(op % 4);  // 3: unknown
    const int64_t first = data[i + 1] % 64;
    int64_t last = first + int8_t(data[i + 2]) % 16;  // may be before first
    if (event == SuggestionRowModel::kInserted && int64_t(program->rows.size()) + (last - first + 1) > kMostRows)
      continue;
    const bool alone = !model.inBatch();
    model.change(event, first, last);
    program->change(event, first, last);
    if (alone) {
      program->shown = model.count();
      ApplyRowBatch(model.endBatch(), *table);
      Check(*table, *program, model);
    }
  }
  if (model.inBatch()) {
    program->shown = model.count();
    ApplyRowBatch(model.endBatch(), *table);
    Check(*table, *program, model);
  }
  return 0;
}
