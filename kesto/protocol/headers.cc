/*
 * Keeps named values in a hash table of linked entries, one entry per name, where further values
 * for a name are joined to the first with a separator. Lookups and insertions go through find, and
 * append, prepend and merge all build on add. Each table owns at most one iterator, which walks
 * the buckets in order and can hand out a NUL-joined value piece by piece. Changes made through
 * the table reset that iterator; only its own erase lets a walk go on.
 */
#include "kesto/protocol/headers.h"

#include <cstring>
#include <utility>

class Headers::Iterator final : public HeadersIterator {
 public:
  explicit Iterator(Headers* table) : table_(table) {}

  int next() override {
    if (entry_ && !pending_ && pos_ >= 0) {
      takePiece();
      return 1;
    }
    Entry* e;
    // After an erase the successor is already in entry_, possibly null at the end of a chain, and
    // stepping on from it would skip an entry.
    if (pending_) {
      e = entry_;
      pending_ = false;
    } else {
      e = entry_ ? entry_->next : nullptr;
    }
    while (!e && bucket_ + 1 < kBuckets) e = table_->buckets_[++bucket_];
    entry_ = e;
    if (!e) {
      // Parks the walk behind the last bucket, so further calls return 0 again until a reset.
      bucket_ = kBuckets;
      pos_ = -1;
      return 0;
    }
    if (split_ && std::memchr(e->value.data(), 0, e->value.size())) {
      pos_ = 0;
      takePiece();
    } else {
      value_ = &e->value;
      pos_ = -1;
    }
    return 1;
  }

  void erase() override {
    // Does nothing before the first next, after the end, or twice in a row. Otherwise the whole
    // entry goes, with any pieces not yet handed out.
    if (!entry_ || pending_) return;
    Entry** link = &table_->buckets_[bucket_];
    while (*link != entry_) link = &(*link)->next;
    *link = entry_->next;
    delete entry_;
    --table_->count_;
    entry_ = *link;
    pending_ = true;
    pos_ = -1;
  }

  void reset(bool split) override {
    entry_ = nullptr;
    value_ = nullptr;
    bucket_ = -1;
    pos_ = -1;
    pending_ = false;
    split_ = split;
  }

  // Valid only after next returned 1 and before an erase, which leaves entry_ at the successor or
  // null and value_ possibly pointing into the deleted entry.
  const std::string& name() const override { return entry_->name; }
  const std::string& value() const override { return *value_; }

 private:
  // The piece of the current value that starts at pos_.
  void takePiece() {
    // For "a=1\0b=2" the first call gives "a=1" and sets pos_ to 4; the second finds no NUL, gives
    // "b=2" and sets -1. A NUL at the very end yields a last, empty piece.
    const std::string& v = entry_->value;
    size_t end = v.find('\0', size_t(pos_));
    if (end == std::string::npos) {
      piece_.assign(v, size_t(pos_));
      pos_ = -1;
    } else {
      piece_.assign(v, size_t(pos_), end - size_t(pos_));
      pos_ = long(end + 1);
    }
    value_ = &piece_;
  }

  Headers* table_;
  Entry* entry_ = nullptr;
  const std::string* value_ = nullptr;
  int bucket_ = -1;
  bool split_ = false;
  // After erase: entry_ is the successor, not yet handed out.
  bool pending_ = false;
  // Where the next piece of the current value starts; -1 when it is exhausted.
  long pos_ = -1;
  std::string piece_;
};

Headers::Headers() = default;

Headers::~Headers() {
  // Must come first, since clear still resets the iterator.
  clear();
  delete iterator_;
}

int32_t Headers::hash(std::string_view name) {
  uint32_t h = uint32_t(name.size());
  // The signed cast gives the same hash whether or not char is signed. "a" starts from its length
  // 1: 8 | 97 = 105.
  for (char c : name) h = (h << 3) | uint32_t(int32_t(static_cast<signed char>(c)));
  return int32_t(h);
}

Headers::Entry* Headers::find(std::string_view name) const {
  int32_t h = hash(name);
  // The mask gives a valid index for negative hashes too, but needs kBuckets to be a power of two.
  for (Entry* e = buckets_[h & (kBuckets - 1)]; e; e = e->next)
    if (e->hash == h && e->name == name) return e;
  return nullptr;
}

const std::string* Headers::get(std::string_view name) const {
  Entry* e = find(name);
  return e ? &e->value : nullptr;
}

// Returns the existing entry untouched, leaving the caller to join the value, or null once a new
// entry is stored.
Headers::Entry* Headers::add(std::string_view name, std::string_view value) {
  resetIterator();
  if (Entry* existing = find(name)) return existing;
  int32_t h = hash(name);
  Entry*& head = buckets_[h & (kBuckets - 1)];
  head = new Entry{std::string(name), std::string(value), head, h};
  ++count_;
  return nullptr;
}

void Headers::append(std::string_view name, std::string_view value, char sep) {
  if (Entry* e = add(name, value)) {
    e->value += sep;
    e->value += value;
  }
}

void Headers::prepend(std::string_view name, std::string_view value, char sep) {
  if (Entry* e = add(name, value)) {
    std::string joined(value);
    joined += sep;
    joined += e->value;
    e->value = std::move(joined);
  }
}

void Headers::merge(const Headers& other) {
  resetIterator();
  other.forEach([this](const Entry& e) { append(e.name, e.value, '\0'); });
}

void Headers::clear() {
  resetIterator();
  for (Entry*& head : buckets_) {
    while (head) delete std::exchange(head, head->next);
  }
  count_ = 0;
}

void Headers::swap(Headers& other) {
  // Entries change tables but iterators do not, so both must forget their position.
  std::swap(buckets_, other.buckets_);
  std::swap(count_, other.count_);
  resetIterator();
  other.resetIterator();
}

HeadersIterator* Headers::iterator(bool split) {
  if (!iterator_) iterator_ = new Iterator(this);
  iterator_->reset(split);
  return iterator_;
}

void Headers::resetIterator() {
  if (iterator_) iterator_->reset(false);
}
