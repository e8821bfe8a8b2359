// HTTPHeaderFields: the header fields of a request or a response, in the order they were
// set. Names are matched without regard to ASCII case, as HTTP wants; each name is there
// once, written as it was first set.
//
// A plain value; any thread may use it. TrimHTTPWhitespace is the one trim of field text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk {

class HTTPHeaderFields {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaderFields() = default;
  // Fields given as name/value pairs; a later pair of an earlier name replaces its value.
  HTTPHeaderFields(std::initializer_list<Field> fields);

  // The value of the field, or nothing.
  std::optional<std::string> valueForField(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Sets the value, replacing any value of the name (the field keeps its place).
  void setValue(std::string value, std::string_view name);
  // Appends to the value of the name after a comma ("a,b"), or sets it when absent.
  // Returns the field's place in fields().
  size_t addValue(std::string_view value, std::string_view name);
  // Removes the field; false when it was not there.
  bool remove(std::string_view name);
  // Makes room for that many fields at once.
  void reserve(size_t count) { fields_.reserve(count); }

  const std::vector<Field>& fields() const { return fields_; }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }

  // Same fields in the same order, names compared without regard to case.
  bool operator==(const HTTPHeaderFields& other) const;

 private:
  const Field* find(std::string_view name) const;
  Field* find(std::string_view name);

  std::vector<Field> fields_;
};

// The text without the optional whitespace HTTP allows around field values and list items
// (spaces and tabs) at either end. Inlined: every header line of every answer goes through
// it several times, and a call would cost more than the few bytes it looks at.
[[gnu::always_inline]] inline std::string_view TrimHTTPWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace sdk
