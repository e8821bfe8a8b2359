// HTTPHeaderFields: the header fields of a request or a response, in the order they were
// set. Names are matched without regard to ASCII case, as HTTP wants; each name is there
// once, written as it was first set.
//
// A plain value; any thread may use it.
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

// Whether two header names are the same (ASCII case ignored).
bool HeaderNamesEqual(std::string_view a, std::string_view b);

}  // namespace sdk
