/*
 * Checks a batch of deletions, reloads and insertions against the row counts before and after it,
 * and works out where everything that stays ends up. Indices are checked for range before they are
 * used on the count vectors; surviving sections are then paired old to new, and that pairing
 * drives the row counts and the row moves. Every failure is logged and thrown through one
 * function, so a caller gets either complete moves or an exception.
 */
#include "sdk/uikit/batch_update.h"

#include "sdk/foundation/log.h"

namespace sdk {

void ThrowInternalInconsistency(const std::string& who, const std::string& what) {
  Log::write("%s: %s", who.c_str(), what.c_str());
  throw InternalInconsistencyException(who + ": " + what);
}

BatchUpdate::Moves BatchUpdate::check(const std::string& who, const std::string& noun,
                                      const std::vector<int64_t>& before, const std::vector<int64_t>& after) const {
  auto fail = [&who](const std::string& what) { ThrowInternalInconsistency(who, what); };
  auto describe = [&noun](const IndexPath& p) {
    return noun + " " + std::to_string(p.row) + " of section " + std::to_string(p.section);
  };
  const int64_t oldCount = int64_t(before.size()), newCount = int64_t(after.size());
  for (int64_t s : deletedSections)
    if (s < 0 || s >= oldCount)
      fail("cannot delete section " + std::to_string(s) + ": there were " + std::to_string(oldCount));
  for (int64_t s : reloadedSections)
    if (s < 0 || s >= oldCount)
      fail("cannot reload section " + std::to_string(s) + ": there were " + std::to_string(oldCount));
  // The section is tested before the row, so the short-circuit keeps `before` from being read out
  // of range.
  for (const std::set<IndexPath>* rows : {&deletedRows, &reloadedRows})
    for (const IndexPath& p : *rows)
      if (p.section < 0 || p.section >= oldCount || p.row < 0 || p.row >= before[size_t(p.section)])
        fail("cannot delete or reload " + describe(p) + ": there was no such " + noun);
  // Sets hold no duplicates and the deletions are in range by now, so their sizes can be
  // subtracted as they are.
  const int64_t expected = oldCount - int64_t(deletedSections.size()) + int64_t(insertedSections.size());
  if (newCount != expected)
    fail("the number of sections after the update (" + std::to_string(newCount) + ") must be the number before it (" +
         std::to_string(oldCount) + ") minus the deleted (" + std::to_string(deletedSections.size()) +
         ") plus the inserted (" + std::to_string(insertedSections.size()) + ")");
  for (int64_t s : insertedSections)
    if (s < 0 || s >= newCount)
      fail("cannot insert section " + std::to_string(s) + ": there are " + std::to_string(newCount));
  for (const IndexPath& p : insertedRows)
    if (p.section < 0 || p.section >= newCount || p.row < 0 || p.row >= after[size_t(p.section)])
      fail("cannot insert " + describe(p) + ": there is no such " + noun + " after the update");

  Moves moves;
  int64_t t = 0;
  // Survivors keep their order and fill the indices no insertion claims. With 3 sections, 0
  // deleted and 1 inserted, old 1 goes to 0 and old 2 to 2. The count check above guarantees that
  // each index handed out exists in `after`.
  for (int64_t s = 0; s < oldCount; s++) {
    if (deletedSections.count(s)) continue;
    while (insertedSections.count(t)) t++;
    moves.sectionAfter[s] = t++;
  }
  for (const auto& [s, to] : moves.sectionAfter) {
    // A reloaded section may change its row count freely, so it gets no count check and no row
    // moves.
    if (reloadedSections.count(s)) continue;
    int64_t had = before[size_t(s)], deleted = 0, inserted = 0;
    // Deleted rows are matched by the old section index and inserted rows by the new one.
    for (const IndexPath& p : deletedRows) deleted += p.section == s;
    for (const IndexPath& p : insertedRows) inserted += p.section == to;
    int64_t has = after[size_t(to)];
    if (has != had - deleted + inserted)
      fail("the number of " + noun + "s in section " + std::to_string(to) + " after the update (" +
           std::to_string(has) + ") must be the number before it (" + std::to_string(had) + ") minus the deleted (" +
           std::to_string(deleted) + ") plus the inserted (" + std::to_string(inserted) + ")");
    int64_t r2 = 0;
    // The same walk as for sections: of 3 rows with row 0 deleted and row 2 inserted, old 1 goes
    // to 0 and old 2 to 1.
    for (int64_t r = 0; r < had; r++) {
      if (deletedRows.count({s, r})) continue;
      while (insertedRows.count({to, r2})) r2++;
      moves.rowAfter[{s, r}] = {to, r2++};
    }
  }
  return moves;
}

}  // namespace sdk
