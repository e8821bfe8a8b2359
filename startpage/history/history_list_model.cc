#include "startpage/history/history_list_model.h"

#include <string_view>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <new>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/label.h"
#include "stores/history/history_entry.h"
#include "toolkit/categories/font_zarvo.h"

HistoryListModel::HistoryListModel(std::string todayHeading, std::string yesterdayHeading)
    : timeIntervalsName_{std::move(todayHeading), std::move(yesterdayHeading)} {}

HistoryListModel::~HistoryListModel() = default;

namespace {

// The host less a leading "www.", as a view into the entry's URL text.
std::string_view HostKeyView(const zarvo::HistoryEntry& entry) {
  const url::Component host = entry.url.parsed_for_possibly_invalid_spec().host;
  if (!host.is_nonempty()) return {};
  std::string_view key = std::string_view(entry.url.possibly_invalid_spec()).substr(size_t(host.begin), size_t(host.len));
  if (key.substr(0, 4) == "www.") key.remove_prefix(4);
  return key;
}

// Asks the memory for the whole entry ahead of its use.
void Prefetch(const zarvo::HistoryEntry* entry) {
  const auto* bytes = reinterpret_cast<const char*>(entry);
  if (!bytes) return;
  for (size_t offset = 0; offset < sizeof(zarvo::HistoryEntry); offset += 64) __builtin_prefetch(bytes + offset);
  __builtin_prefetch(bytes + sizeof(zarvo::HistoryEntry) - 1);
}

// A day's visits, made in place one after the other with their texts behind them: one
// block for the day rather than several allocations per visit. The rows share the block
// (each row's pointer aliases it), so it goes with the last of them.
class DayVisits {
 public:
  explicit DayVisits(size_t visits)
      : arena_(visits * (sizeof(HistoryItem) + kTextBytesPerVisit)),
        items_(static_cast<HistoryItem*>(arena_.allocate(visits * sizeof(HistoryItem), alignof(HistoryItem)))),
        capacity_(visits) {}
  ~DayVisits() {
    for (size_t i = size_; i > 0; --i) items_[i - 1].~HistoryItem();
  }
  DayVisits(const DayVisits&) = delete;
  DayVisits& operator=(const DayVisits&) = delete;

  // Null when the day is full.
  HistoryItem* add(int64_t index, int64_t timestamp, std::string_view title, std::string_view url) {
    if (size_ == capacity_) return nullptr;
    HistoryItem* item = new (items_ + size_) HistoryItem(index, timestamp, title, url, &arena_);
    ++size_;
    return item;
  }

 private:
  // A guess at a visit's title and address; the arena grows past it when it must.
  static constexpr size_t kTextBytesPerVisit = 64;

  std::pmr::monotonic_buffer_resource arena_;
  HistoryItem* items_;
  size_t capacity_;
  size_t size_ = 0;
};

// Allocates a day's groups (and, through allocate_shared, their shared-pointer control
// blocks) in one arena. Every control block holds a copy of the allocator, and so a
// reference to the arena: the arena goes with the last group of the day, whatever order
// they are dropped in.
template <class T>
struct DayAllocator {
  using value_type = T;
  using Arena = std::pmr::monotonic_buffer_resource;

  explicit DayAllocator(std::shared_ptr<Arena> arena) : arena(std::move(arena)) {}
  template <class U>
  DayAllocator(const DayAllocator<U>& other) : arena(other.arena) {}

  T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) { arena->deallocate(p, n * sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const DayAllocator<U>& other) const { return arena == other.arena; }

  std::shared_ptr<Arena> arena;
};

}  // namespace

HistorySection::Rows HistoryListModel::getNewHistoryEntries(
    const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries, int64_t sectionID) const {
  HistorySection::Rows result;
  result.reserve(entries.size());
  if (entries.empty()) return result;
  auto visits = std::make_shared<DayVisits>(entries.size());
  // Groups live apart from the visits: a visit points back at its group, and the group
  // holds its members.
  std::shared_ptr<std::pmr::monotonic_buffer_resource> groupArena;
  // Host key to row position, open addressing over a table at least twice the day's
  // visits: one allocation per day rather than one per host. Keys view the entries' URL
  // texts, which outlive the call.
  struct Slot {
    std::string_view key;
    size_t position = SIZE_MAX;
  };
  size_t capacity = 16;
  while (capacity < entries.size() * 2) capacity *= 2;
  std::vector<Slot> positions(capacity);
  const std::hash<std::string_view> hash;
  // The store's entries lie scattered on the heap. A first pass only reads what the rows
  // need from them: its reads do not wait on each other, so the memory serves many at
  // once, where building each row as its entry arrives would wait on every entry in turn.
  struct Visit {
    int64_t index = 0;
    int64_t timestamp = 0;
    std::string_view title, url, key;
  };
  std::vector<Visit> read(entries.size());
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + kAhead < entries.size()) Prefetch(entries[i + kAhead].get());
    if (const zarvo::HistoryEntry* entry = entries[i].get()) {
      read[i] = {entry->id, HistoryItem::MillisecondsSince1970(entry->last_visit), entry->title,
                 HistoryItem::URLText(*entry), HostKeyView(*entry)};
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i]) continue;
    const Visit& visit = read[i];
    HistoryItem* made = visits->add(visit.index, visit.timestamp, visit.title, visit.url);
    if (!made) continue;
    std::shared_ptr<HistoryItem> item(visits, made);
    const std::string_view key = visit.key;
    size_t at = hash(key) & (capacity - 1);
    while (positions[at].position != SIZE_MAX && positions[at].key != key) at = (at + 1) & (capacity - 1);
    Slot& slot = positions[at];
    if (slot.position == SIZE_MAX) {
      slot = {key, result.size()};
      result.push_back(std::move(item));
      continue;
    }
    std::shared_ptr<HistoryItem>& row = result[slot.position];
    if (!row->isGroup()) {
      // Room for a group (with its control block and id) per two visits.
      if (!groupArena) groupArena = std::make_shared<std::pmr::monotonic_buffer_resource>(entries.size() * 160);
      auto group = std::allocate_shared<HistoryGroup>(DayAllocator<HistoryGroup>(groupArena), key, sectionID,
                                                      groupArena.get());
      group->addHistoryItem(row);
      row = group;
    }
    static_cast<HistoryGroup*>(row.get())->addHistoryItem(item);
  }
  return result;
}

std::string HistoryListModel::getSectionDateString(base::Time dayStart) {
  const int64_t days = (startOfToday_ - dayStart).InMicroseconds() / base::TimeDelta::FromDays(1).InMicroseconds();
  if (days >= 0 && days < 2) return timeIntervalsName_[days];
  if (!dateFormatter_) {
    dateFormatter_ = std::make_unique<sdk::DateFormatter>();
    dateFormatter_->setDateStyle(sdk::DateFormatter::Style::kMedium);
    dateFormatter_->setTimeStyle(sdk::DateFormatter::Style::kNone);
  }
  const std::string text = dateFormatter_->stringFromDate((dayStart - base::Time::UnixEpoch()).InSecondsF());
  return base::UTF16ToUTF8(sdk::UppercaseString(base::UTF8ToUTF16(text)));
}

std::string HistoryListModel::timeStringFromDate(double secondsSince1970) {
  if (!timeFormatter_) {
    timeFormatter_ = std::make_unique<sdk::DateFormatter>();
    timeFormatter_->setDateStyle(sdk::DateFormatter::Style::kNone);
    timeFormatter_->setTimeStyle(sdk::DateFormatter::Style::kShort);
  }
  return timeFormatter_->stringFromDate(secondsSince1970);
}

std::string HistoryListModel::stringFromTime(int64_t millisecondsSince1970) {
  return timeStringFromDate(static_cast<double>(millisecondsSince1970 / 1000));
}

int64_t HistoryListModel::timestampWidth() {
  if (timestampWidth_ <= 0) calculateTimestampWidth();
  return timestampWidth_;
}

void HistoryListModel::calculateTimestampWidth() {
  sdk::DateFormatter samples;
  samples.setDateFormat("HH:mm");
  double widest = 0;
  for (const char* sample : {"10:33", "22:33"}) {
    const std::optional<double> date = samples.dateFromString(sample);
    sdk::Label label;
    label.setFont(FontZarvo::openSansWithSize(11));
    label.setText(date ? timeStringFromDate(*date) : std::string(sample));
    label.sizeToFit();
    widest = std::max(widest, label.frame().size.width);
  }
  timestampWidth_ = static_cast<int64_t>(widest);
}

void HistoryListModel::localeDidChange() {
  dateFormatter_.reset();
  timeFormatter_.reset();
  timestampWidth_ = 0;
}
