// The history page's list model over 100,000 visits spread across 365 days and 200 hosts:
// each day's rows with its host groups, then an expanded set naming half of the groups
// applied to every day. Beside it, in the same run, a std::sort of the same visits by day,
// host and time (the least work that puts a day's visits of one host together); the
// "x_sort" counter is the model's time over the sort's (goal: at most 2, and under 50 ms).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "startpage/history/history_item.h"
#include "startpage/history/history_list_model.h"
#include "stores/history/history_entry.h"

namespace {

constexpr int kVisits = 100000;
constexpr int kDays = 365;
constexpr int kHosts = 200;

struct Data {
  // Newest day first; each day's visits newest first, as the store answers.
  std::vector<std::vector<scoped_refptr<zarvo::HistoryEntry>>> days;
  HistoryGroupIDs expanded;
};

const Data& Visits() {
  static const Data* data = [] {
    auto* d = new Data;
    d->days.resize(kDays);
    const base::Time start = base::Time::UnixEpoch() + base::TimeDelta::FromDays(20000);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < kVisits; ++i) {
      const int day = int(next() % kDays);
      const int host = int(next() % kHosts);
      const std::string url = std::string(host % 3 ? "https://www.site" : "https://site") + std::to_string(host) +
                              ".example/page/" + std::to_string(i);
      d->days[size_t(day)].push_back(new zarvo::HistoryEntry(
          i + 1, "Page " + std::to_string(i), GURL(url), "",
          start - base::TimeDelta::FromDays(day) + base::TimeDelta::FromSeconds(next() % 86400), base::TimeDelta()));
    }
    for (auto& day : d->days) {
      std::sort(day.begin(), day.end(), [](const auto& a, const auto& b) { return a->last_visit > b->last_visit; });
    }
    // Half of the groups, every other one as the model names them.
    HistoryListModel model("Today", "Yesterday");
    bool take = false;
    for (size_t day = 0; day < d->days.size(); ++day) {
      for (const auto& row : model.getNewHistoryEntries(d->days[day], int64_t(day))) {
        if (row->isGroup() && (take = !take)) d->expanded.emplace(std::static_pointer_cast<HistoryGroup>(row)->groupID());
      }
    }
    return d;
  }();
  return *data;
}

size_t BuildList(const Data& data) {
  HistoryListModel model("Today", "Yesterday");
  HistorySectionArray sections;
  sections.reserve(data.days.size());
  for (size_t day = 0; day < data.days.size(); ++day) {
    sections.push_back(std::make_shared<HistorySection>(model.getNewHistoryEntries(data.days[day], int64_t(day))));
  }
  size_t rows = 0;
  for (const auto& section : sections) {
    section->applyExpandedGroupState(data.expanded);
    rows += section->historyEntries().size();
  }
  return rows;
}

struct SortRow {
  int64_t day;
  std::string host;
  int64_t time;
};

std::vector<SortRow> SortInput(const Data& data) {
  std::vector<SortRow> rows;
  rows.reserve(kVisits);
  for (size_t day = 0; day < data.days.size(); ++day) {
    for (const auto& entry : data.days[day]) rows.push_back({int64_t(day), entry->url.host(), entry->last_visit.ToInternalValue()});
  }
  return rows;
}

size_t SortRows(std::vector<SortRow> rows) {
  std::sort(rows.begin(), rows.end(), [](const SortRow& a, const SortRow& b) {
    if (a.day != b.day) return a.day < b.day;
    if (int c = a.host.compare(b.host)) return c < 0;
    return a.time > b.time;
  });
  return rows.size();
}

void BM_HistoryListModel(benchmark::State& state) {
  const Data& data = Visits();
  const std::vector<SortRow> input = SortInput(data);
  const auto [ours, sort] = InterleavedBestSeconds(6, 0.2, [&] { benchmark::DoNotOptimize(BuildList(data)); },
                                                   [&] { benchmark::DoNotOptimize(SortRows(input)); });
  size_t rows = 0;
  for (auto _ : state) rows = BuildList(data);
  state.counters["rows"] = double(rows);
  state.counters["x_sort"] = ours / sort;
  state.counters["ms"] = ours * 1000;
}
BENCHMARK(BM_HistoryListModel)->Unit(benchmark::kMillisecond);

void BM_SortByDayHostTime(benchmark::State& state) {
  const std::vector<SortRow> input = SortInput(Visits());
  for (auto _ : state) benchmark::DoNotOptimize(SortRows(input));
}
BENCHMARK(BM_SortByDayHostTime)->Unit(benchmark::kMillisecond);

}  // namespace
