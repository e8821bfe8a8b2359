// Headers: the name/value table of the proxy engine, for request headers, response
// headers and the headers of server pushes.
//
// Names are byte strings compared exactly (case-sensitive). A name holds one value; a name
// given several values holds them joined by one NUL byte each, as the wire carries them.
// Entries sit in 16 hash chains, the most recently added name at the head of its chain; the
// table's iterator walks chains 0 to 15 in that order, which is also the order in which the
// writers put the names on the wire.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Walks one table. After next() returned 1, name() and value() are the current pair.
class HeadersIterator {
 public:
  // Makes the next name and value current: 1, or 0 at the end.
  virtual int next() = 0;
  // Removes the current entry from its table; the following next() makes the entry after
  // it current, so that erasing while walking skips nothing.
  virtual void erase() = 0;
  // Back to the start. With split set, a value holding NUL separators comes as one pair per
  // piece, in order; without it each name comes once with its whole value.
  virtual void reset(bool split) = 0;
  virtual ~HeadersIterator() = default;

  virtual const std::string& name() const = 0;
  virtual const std::string& value() const = 0;
};

class Headers {
 public:
  struct Entry {
    std::string name;
    std::string value;
    Entry* next;
    int32_t hash;
  };
  class Iterator;

  static constexpr int kBuckets = 16;

  Headers();
  ~Headers();
  Headers(const Headers&) = delete;
  Headers& operator=(const Headers&) = delete;

  // h = the name's length; then h = (h << 3) | b for each byte b taken as a signed 8-bit
  // value; the empty name hashes to 0. The chain is h & 15.
  static int32_t hash(std::string_view name);

  int count() const { return count_; }
  Entry* find(std::string_view name) const;
  // The whole value (joined values included), or null.
  const std::string* get(std::string_view name) const;
  // When the name exists: its entry, and nothing changes. Otherwise a new entry at the
  // head of its chain, and null.
  Entry* add(std::string_view name, std::string_view value);
  // add; a name that existed gets old value + sep + value.
  void append(std::string_view name, std::string_view value, char sep);
  // add; a name that existed gets value + sep + old value.
  void prepend(std::string_view name, std::string_view value, char sep);
  // append(name, value, NUL) for every entry of other, in other's iteration order.
  void merge(const Headers& other);
  void clear();
  // Exchanges the entries of two tables; each keeps its own iterator, which restarts.
  void swap(Headers& other);
  // The table's one iterator, made on first use, restarted with the split flag.
  HeadersIterator* iterator(bool split);

  // Calls f(entry) for every entry in iteration order, without touching the iterator.
  template <typename F>
  void forEach(F f) const {
    for (Entry* head : buckets_)
      for (Entry* e = head; e; e = e->next) f(*e);
  }

 private:
  friend class Iterator;
  void resetIterator();

  Entry* buckets_[kBuckets] = {};
  int count_ = 0;
  Iterator* iterator_ = nullptr;
};
