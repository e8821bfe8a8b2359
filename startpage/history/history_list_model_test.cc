/*
 * Checks how HistoryListModel folds one day's entries into rows and how it words headings and
 * times. Entries are built in memory, passed to the model newest first, and the resulting rows are
 * compared as short strings of titles and ids. The later row tests hand those rows to a
 * HistorySection and open and close its groups, or drop the model and the other rows to see what
 * the survivors keep alive. The label tests switch the process-wide locale, which the model takes
 * up only once localeDidChange is called.
 */
#include "startpage/history/history_list_model.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "stores/history/history_entry.h"
#include "toolkit/categories/font_zarvo.h"

namespace {

// 2026-03-04 00:00 UTC.
const base::Time kDay = base::Time::UnixEpoch() + base::TimeDelta::FromSeconds(1772582400);

// The title carries the id, so a plain row can be told by its text alone. A larger minute is a
// newer visit, and callers list entries with falling minutes.
scoped_refptr<zarvo::HistoryEntry> Entry(int64_t id, const std::string& url, int minutesAfterMidnight,
                                         base::Time day = kDay) {
  return scoped_refptr<zarvo::HistoryEntry>(new zarvo::HistoryEntry(id, "title " + std::to_string(id), GURL(url), "",
                                                   day + base::TimeDelta::FromMinutes(minutesAfterMidnight),
                                                   base::TimeDelta()));
}

// One row as "title[members]": a group lists its members' ids.
std::string Describe(const HistorySection::Rows& rows) {
  // Rows are parted by a space. A group prints its own title, which is its host key, before the
  // brackets, so a group without a host prints as the brackets alone.
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += " ";
    out += row->title();
    if (row->isGroup()) {
      out += "[";
      // The comma is left out after the member that is the same pointer as the last one, giving
      // 1,3,4.
      for (const auto& member : std::static_pointer_cast<HistoryGroup>(row)->items())
        out += std::to_string(member->index()) + (member == std::static_pointer_cast<HistoryGroup>(row)->items().back() ? "" : ",");
      out += "]";
    }
  }
  return out;
}

class HistoryListModelTest : public ::testing::Test {
 protected:
  // UTC makes kDay a local midnight, which the headings count from. The model already exists at
  // this point, but it makes its formatters on first use, so they still see en_US.
  void SetUp() override {
    sdk::TimeZone::setSystemTimeZoneName("UTC");
    sdk::Locale::setCurrentLocaleIdentifier("en_US");
    model_.setStartOfToday(kDay);
  }
  // The locale is shared by the whole process and some tests change it, so it is put back for the
  // next one.
  void TearDown() override { sdk::Locale::reset(); }

  HistoryListModel model_{"Today", "Yesterday"};
};

TEST_F(HistoryListModelTest, ADaysVisitsFoldIntoHostGroupsAtTheNewestVisit) {
  struct Case {
    const char* name;
    // The model does not sort: the first entry of a host fixes the row's place, and members follow
    // in the order given.
    std::vector<scoped_refptr<zarvo::HistoryEntry>> entries;  // newest first
    const char* rows;
  } cases[] = {
      {"www. joins the bare host; other labels stay apart",
       {Entry(1, "https://www.example.com/a", 50), Entry(2, "https://m.example.com/", 40),
        Entry(3, "https://example.com/b", 30), Entry(4, "https://www.example.com/c", 20)},
       "example.com[1,3,4] title 2"},
      {"the group stands at its newest visit, members newest first",
       {Entry(5, "https://one.test/", 50), Entry(6, "https://two.test/x", 40), Entry(7, "https://one.test/y", 30),
        Entry(8, "https://two.test/z", 20)},
       "one.test[5,7] two.test[6,8]"},
      {"a host seen once stays a plain row",
       {Entry(9, "https://a.test/", 50), Entry(10, "https://b.test/", 40)},
       "title 9 title 10"},
      {"visits without a host share the empty key",
       {Entry(11, "about:blank", 50), Entry(12, "https://c.test/", 40), Entry(13, "zarvo:settings", 30)},
       "[11,13] title 12"},
      {"www. is removed once and only at the start",
       {Entry(14, "https://www.www.d.test/", 50), Entry(15, "https://www.d.test/", 40),
        Entry(16, "https://d.test.www.e/", 30)},
       "title 14 title 15 title 16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(model_.getNewHistoryEntries(c.entries, 20516)), c.rows) << c.name;
  }
}

TEST_F(HistoryListModelTest, AGroupAnswersForItsNewestAndOldestMembers) {
  HistorySection::Rows rows = model_.getNewHistoryEntries(
      {Entry(21, "https://www.h.test/", 50), Entry(22, "https://h.test/", 30), Entry(23, "https://h.test/q", 10)}, 20516);
  ASSERT_EQ(rows.size(), 1u);
  // The cast is unchecked and right only for a row that is a group; three visits to one host make
  // the single row here one.
  auto group = std::static_pointer_cast<HistoryGroup>(rows[0]);
  EXPECT_EQ(group->groupID(), "20516 - h.test");
  EXPECT_EQ(group->index(), 21);
  EXPECT_EQ(group->url(), "h.test");
  // The newest member's time, 50 minutes after midnight in milliseconds; the oldest is the last
  // member's, at 10 minutes.
  EXPECT_EQ(group->timestamp(), (kDay - base::Time::UnixEpoch()).InMilliseconds() + 50 * 60000);
  EXPECT_EQ(group->oldestTimestamp(), (kDay - base::Time::UnixEpoch()).InMilliseconds() + 10 * 60000);
  EXPECT_FALSE(group->isExpanded());
  EXPECT_FALSE(group->isPartOfGroup());
  for (const auto& member : group->items()) EXPECT_EQ(member->group(), group);
  EXPECT_TRUE(group->items()[0]->isPartOfGroup());
  // A member keeps its full address, while the group answers with the bare host key.
  EXPECT_EQ(group->items()[0]->url(), "https://www.h.test/");

  // The same host the day before: another id, so the expanded state of one day never
  // opens the other.
  HistorySection::Rows before = model_.getNewHistoryEntries(
      {Entry(24, "https://h.test/", 50, kDay - base::TimeDelta::FromDays(1)),
       Entry(25, "https://h.test/", 40, kDay - base::TimeDelta::FromDays(1))},
      20515);
  EXPECT_EQ(std::static_pointer_cast<HistoryGroup>(before[0])->groupID(), "20515 - h.test");
}

TEST_F(HistoryListModelTest, AnItemCopiesItsEntryAndAnInvalidURLReadsEmpty) {
  auto early = scoped_refptr<zarvo::HistoryEntry>(new zarvo::HistoryEntry(
      7, "Before", GURL("not a url"), "", base::Time::UnixEpoch() - base::TimeDelta::FromMicroseconds(1500),
      base::TimeDelta()));
  // Made straight from an entry, without the model and the shared storage of a day. The time is
  // 1500 microseconds before the epoch, -1.5 ms, which rounding down would turn into -2.
  HistoryItem item(early);
  EXPECT_EQ(item.index(), 7);
  EXPECT_EQ(item.title(), "Before");
  EXPECT_EQ(item.url(), "");
  EXPECT_EQ(item.timestamp(), -1) << "truncated toward zero";
  EXPECT_FALSE(item.isPartOfGroup());
  EXPECT_FALSE(item.isGroup());
}

TEST_F(HistoryListModelTest, ExpandedGroupsShowTheirMembersAndCollapseBack) {
  HistorySection section(model_.getNewHistoryEntries(
      {Entry(1, "https://a.test/", 50), Entry(2, "https://b.test/", 45), Entry(3, "https://a.test/", 40),
       Entry(4, "https://c.test/", 35), Entry(5, "https://b.test/", 30), Entry(6, "https://b.test/", 25)},
      9));
  // Reads the section again at each call, so one lambda shows the rows before and after a change.
  // Groups print as G, other rows as their id.
  auto ids = [&] {
    std::string out;
    for (const auto& row : section.historyEntries()) out += (row->isGroup() ? "G" : std::to_string(row->index())) + " ";
    return out;
  };
  EXPECT_EQ(ids(), "G G 4 ");
  // Only ids that match a group of this section are returned. The third names another section id,
  // and c.test is a plain row here, so it is dropped.
  EXPECT_EQ(section.applyExpandedGroupState({"9 - a.test", "9 - b.test", "8 - c.test"}),
            (HistoryGroupIDs{"9 - a.test", "9 - b.test"}));
  EXPECT_EQ(ids(), "G 1 3 G 2 5 6 4 ");
  // Again with the same set: nothing moves.
  section.applyExpandedGroupState({"9 - a.test", "9 - b.test"});
  EXPECT_EQ(ids(), "G 1 3 G 2 5 6 4 ");
  // The set is the whole wanted state, not an addition: a.test is missing from it, so members 1
  // and 3 are taken out while b.test stays open.
  EXPECT_EQ(section.applyExpandedGroupState({"9 - b.test"}), HistoryGroupIDs{"9 - b.test"});
  EXPECT_EQ(ids(), "G G 2 5 6 4 ");
  EXPECT_TRUE(section.applyExpandedGroupState({}).empty());
  EXPECT_EQ(ids(), "G G 4 ");
  EXPECT_EQ(section.itemOnRow(2)->index(), 4);
  // Three rows are left, so row 3 is one past the end and gives null.
  EXPECT_EQ(section.itemOnRow(3), nullptr);
}

TEST_F(HistoryListModelTest, RowsOutliveTheirDayAndTheModel) {
  // A day's visits share their storage; any row kept after the others have gone (the page
  // keeps one while it is being opened) still reads its texts and its group.
  std::shared_ptr<HistoryItem> visit;
  std::shared_ptr<HistoryGroup> group;
  {
    HistoryListModel model("Today", "Yesterday");
    HistorySection::Rows rows = model.getNewHistoryEntries(
        {Entry(1, "https://a.test/x", 50), Entry(2, "https://b.test/", 45), Entry(3, "https://a.test/y", 40)}, 9);
    ASSERT_EQ(rows.size(), 2u);
    // A plain row, kept beyond the scope that destroys the model and the row list. Its pointer
    // shares ownership of the day's block, which holds its texts.
    visit = rows[1];
    group = std::static_pointer_cast<HistoryGroup>(rows[0]);
  }
  EXPECT_EQ(visit->title(), "title 2");
  EXPECT_EQ(visit->url(), "https://b.test/");
  // The group's members shared that block as well; from here the kept visit is its only owner.
  group.reset();
  EXPECT_EQ(visit->url(), "https://b.test/") << "the group held the day's storage too";

  std::shared_ptr<HistoryItem> member;
  {
    HistorySection::Rows rows = model_.getNewHistoryEntries(
        {Entry(4, "https://c.test/1", 50), Entry(5, "https://c.test/2", 40)}, 9);
    group = std::static_pointer_cast<HistoryGroup>(rows[0]);
    // Members are newest first, so this is entry 5, whose address is checked at the end.
    member = group->items()[1];
  }
  EXPECT_EQ(member->group(), group);
  EXPECT_EQ(group->groupID(), "9 - c.test");
  group.reset();
  // The group owns its members, so an owning pointer back would form a cycle and neither would be
  // freed. Once the last outside pointer to the group is gone, the member reads null.
  EXPECT_EQ(member->group(), nullptr) << "the member does not keep its group";
  EXPECT_EQ(member->url(), "https://c.test/2");
}

TEST_F(HistoryListModelTest, RowsShownByHandStayInStepWithTheExpandedState) {
  // The page opens and closes a group by inserting and removing its members itself; the
  // next refresh applies the expanded set over those rows.
  HistorySection section(model_.getNewHistoryEntries(
      {Entry(1, "https://a.test/", 50), Entry(2, "https://b.test/", 45), Entry(3, "https://a.test/", 40)}, 9));
  auto ids = [&] {
    std::string out;
    for (const auto& row : section.historyEntries()) out += (row->isGroup() ? "G" : std::to_string(row->index())) + " ";
    return out;
  };
  auto group = std::static_pointer_cast<HistoryGroup>(section.itemOnRow(0));
  // The flag and the rows are changed together, the members going in right below the group at row
  // 0, so the next apply finds the group open and adds nothing.
  group->setExpanded(true);
  section.insertRows(1, group->items());
  EXPECT_EQ(ids(), "G 1 3 2 ");
  EXPECT_EQ(section.applyExpandedGroupState({"9 - a.test"}), HistoryGroupIDs{"9 - a.test"});
  EXPECT_EQ(ids(), "G 1 3 2 ") << "already open";
  EXPECT_TRUE(section.applyExpandedGroupState({}).empty());
  EXPECT_EQ(ids(), "G 2 ");

  // A group's row removed by hand is no longer the section's.
  section.removeRows(0, 1);
  EXPECT_EQ(ids(), "2 ");
  // The id is still asked for, but its group left with row 0, so nothing matches and the members
  // do not return.
  EXPECT_TRUE(section.applyExpandedGroupState({"9 - a.test"}).empty());
  EXPECT_EQ(ids(), "2 ");
  section.removeRows(5, 3);
  EXPECT_EQ(ids(), "2 ") << "past the end: nothing";
}

TEST_F(HistoryListModelTest, HeadingsNameTodayAndYesterdayElseTheDateInCapitals) {
  const base::TimeDelta day = base::TimeDelta::FromDays(1);
  EXPECT_EQ(model_.getSectionDateString(kDay), "Today");
  EXPECT_EQ(model_.getSectionDateString(kDay - day), "Yesterday");
  EXPECT_EQ(model_.getSectionDateString(kDay - day * 2), "MAR 2, 2026");
  // The day count is -1 here, outside the 0 and 1 that pick a fixed heading, so the date is
  // formatted instead.
  EXPECT_EQ(model_.getSectionDateString(kDay + day), "MAR 5, 2026") << "a day after today, the clock set back";
  sdk::Locale::setCurrentLocaleIdentifier("de_DE");
  // Drops the cached formatter; the next heading makes one for the new locale. The date style is
  // the locale's own, so the order and separators change with it.
  model_.localeDidChange();
  EXPECT_EQ(model_.getSectionDateString(kDay - day * 40), "23.01.2026");
  sdk::Locale::setCurrentLocaleIdentifier("fr_FR");
  model_.localeDidChange();
  EXPECT_EQ(model_.getSectionDateString(kDay - day * 2), "2 MARS 2026");
}

TEST_F(HistoryListModelTest, TimesAreShortAndTheColumnWidensForADayPeriod) {
  auto home = sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  // The column is measured with a label in Open Sans 11, so the fonts are loaded before the first
  // width is asked for.
  FontZarvo::loadCustomFonts();
  sdk::Locale::setCurrentLocaleIdentifier("en_GB");
  model_.localeDidChange();
  // The 999 ms are cut off by the whole division by 1000 before formatting, so the time is still
  // 22:33.
  const int64_t evening = (kDay - base::Time::UnixEpoch()).InMilliseconds() + (22 * 60 + 33) * 60000 + 999;
  EXPECT_EQ(model_.stringFromTime(evening), "22:33");
  const int64_t twentyFour = model_.timestampWidth();
  EXPECT_GT(twentyFour, 20);
  sdk::Locale::setCurrentLocaleIdentifier("en_US");
  // A width above zero is returned as it stands, without measuring; localeDidChange sets it back
  // to 0, which forces the next call to measure.
  EXPECT_EQ(model_.timestampWidth(), twentyFour) << "kept until the locale change is told";
  model_.localeDidChange();
  // Looks for the mark alone, so the test does not depend on the character written between the
  // time and the mark.
  EXPECT_NE(model_.stringFromTime(evening).find("PM"), std::string::npos);
  EXPECT_GT(model_.timestampWidth(), twentyFour + 10) << "the day-period mark widens the column";
}

}  // namespace
