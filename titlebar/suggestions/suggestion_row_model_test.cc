// The table batches read off the program's row changes, in the program's order.
#include "titlebar/suggestions/suggestion_row_model.h"

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<int64_t>;
using E = SuggestionRowModel::Event;

struct Change {
  E event;
  int64_t first, last;
};

struct Case {
  const char* name;
  int64_t before;  // rows before the batch
  std::vector<Change> changes;
  int64_t count;
  Rows deleted, inserted, reloaded;
  bool reloadAll;
};

const Case kCases[] = {
    {"InsertionIntoAnEmptyList", 0, {{E::kInserted, 0, 2}}, 3, {}, {0, 1, 2}, {}, false},
    // A removal reported before an update: the update names a row after the removal.
    {"UpdateAfterARemoval", 4, {{E::kRemoved, 0, 1}, {E::kUpdated, 0, 0}}, 2, {0, 1}, {}, {2}, false},
    // An insertion reported before a removal: the removal names a row after the insertion.
    {"RemovalAfterAnInsertion", 4, {{E::kInserted, 0, 0}, {E::kRemoved, 3, 3}}, 4, {2}, {0}, {}, false},
    // An insertion above a removal of a lower row: the inserted row moves up with it.
    {"InsertionBeforeARemovalAtALowerRow", 3, {{E::kInserted, 2, 2}, {E::kRemoved, 0, 0}}, 3, {0}, {1}, {}, false},
    // A row inserted and updated in one batch is only inserted; one inserted and removed is
    // neither.
    {"InsertedRowsUpdatedOrRemoved",
     2,
     {{E::kInserted, 1, 2}, {E::kUpdated, 1, 1}, {E::kRemoved, 2, 2}},
     3,
     {},
     {1},
     {},
     false},
    {"UpdatesOfEveryRow", 3, {{E::kUpdated, 0, 2}}, 3, {}, {}, {0, 1, 2}, false},
    {"EverythingReplaced", 2, {{E::kRemoved, 0, 1}, {E::kInserted, 0, 2}}, 3, {0, 1}, {0, 1, 2}, {}, false},
    // Changes that do not fit: applied as far as they fit, the table reloaded, the count
    // never below zero.
    {"OverRemoval", 2, {{E::kRemoved, 1, 4}}, 1, {}, {}, {}, true},
    {"RemovalOfAnEmptyList", 0, {{E::kRemoved, 0, 0}}, 0, {}, {}, {}, true},
    {"InsertionBeyondTheEnd", 1, {{E::kInserted, 3, 3}}, 2, {}, {}, {}, true},
    {"RangeBackwards", 3, {{E::kRemoved, 2, 1}}, 3, {}, {}, {}, true},
    {"NegativeRow", 3, {{E::kUpdated, -1, 0}}, 3, {}, {}, {}, true},
    {"UnknownEvent", 3, {{E(7), 0, 0}}, 3, {}, {}, {}, true},
    {"HugeInsertion", 0, {{E::kInserted, 0, int64_t(1) << 40}}, 1 << 16, {}, {}, {}, true},
};

class RowModelCases : public testing::TestWithParam<Case> {};

TEST_P(RowModelCases, GiveTheTableBatch) {
  const Case& c = GetParam();
  SuggestionRowModel model;
  if (c.before) {
    model.beginBatch();
    model.change(E::kInserted, 0, c.before - 1);
    model.endBatch();
  }
  model.beginBatch();
  for (const Change& change : c.changes) model.change(change.event, change.first, change.last);
  SuggestionRowModel::Batch batch = model.endBatch();
  EXPECT_EQ(model.count(), c.count);
  EXPECT_EQ(batch.reloadAll, c.reloadAll);
  if (!c.reloadAll) {
    EXPECT_EQ(batch.deleted, c.deleted);
    EXPECT_EQ(batch.inserted, c.inserted);
    EXPECT_EQ(batch.reloaded, c.reloaded);
    // What a table checks: rows before - deleted + inserted.
    EXPECT_EQ(c.before - int64_t(batch.deleted.size()) + int64_t(batch.inserted.size()), c.count);
  }
  EXPECT_FALSE(model.inBatch());
}

INSTANTIATE_TEST_SUITE_P(SuggestionRowModel, RowModelCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SuggestionRowModel, AChangeOutsideABatchIsABatchOfItsOwnAndBatchesStartAfresh) {
  SuggestionRowModel model;
  model.change(E::kInserted, 0, 1);
  EXPECT_TRUE(model.inBatch());
  SuggestionRowModel::Batch batch = model.endBatch();
  EXPECT_EQ(batch.inserted, (Rows{0, 1}));
  // A broken batch does not spoil the next one.
  model.beginBatch();
  model.change(E::kRemoved, 5, 5);
  EXPECT_TRUE(model.endBatch().reloadAll);
  model.beginBatch();
  model.change(E::kUpdated, 1, 1);
  batch = model.endBatch();
  EXPECT_FALSE(batch.reloadAll);
  EXPECT_EQ(batch.reloaded, (Rows{1}));
  // Updates of an earlier batch are not reloaded again.
  model.beginBatch();
  batch = model.endBatch();
  EXPECT_TRUE(batch.reloaded.empty());
  model.clear();
  EXPECT_EQ(model.count(), 0);
  EXPECT_FALSE(model.inBatch());
}

}  // namespace
