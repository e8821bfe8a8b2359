/*
 * Holds header fields in a list, in the order their names were first added, and finds them by a
 * linear search that ignores ASCII case. Setting and adding both look the name up first, so a name
 * occurs once.
 */
#include "sdk/foundation/http_header_fields.h"

#include <utility>

#include "sdk/foundation/ascii_case.h"

namespace sdk {

// Going through setValue merges duplicates: {"A", "1"}, {"a", "2"} leaves one field, A with 2.
HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) {
  for (const Field& field : fields) setValue(field.second, field.first);
}

// The pointer lasts until a field is added or removed.
const HTTPHeaderFields::Field* HTTPHeaderFields::find(std::string_view name) const {
  for (const Field& field : fields_)
    if (EqualsIgnoringAsciiCase(field.first, name)) return &field;
  return nullptr;
}

HTTPHeaderFields::Field* HTTPHeaderFields::find(std::string_view name) {
  return const_cast<Field*>(std::as_const(*this).find(name));
}

// Tells an absent field from one whose value is empty.
std::optional<std::string> HTTPHeaderFields::valueForField(std::string_view name) const {
  const Field* field = find(name);
  if (!field) return std::nullopt;
  return field->second;
}

// A replaced field keeps its place and its name's first spelling.
void HTTPHeaderFields::setValue(std::string value, std::string_view name) {
  if (Field* field = find(name)) {
    field->second = std::move(value);
    return;
  }
  fields_.emplace_back(std::string(name), std::move(value));
}

// Joins without a space, so "a=1" and "b=2" give "a=1,b=2", and returns the field's index.
size_t HTTPHeaderFields::addValue(std::string_view value, std::string_view name) {
  if (Field* field = find(name)) {
    std::string& existing = field->second;
    existing += ',';
    existing.append(value);
    return static_cast<size_t>(field - fields_.data());
  }
  fields_.emplace_back(std::string(name), std::string(value));
  return fields_.size() - 1;
}

bool HTTPHeaderFields::remove(std::string_view name) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (EqualsIgnoringAsciiCase(it->first, name)) {
      fields_.erase(it);
      return true;
    }
  }
  return false;
}

// Order counts, and values compare exactly.
bool HTTPHeaderFields::operator==(const HTTPHeaderFields& other) const {
  if (fields_.size() != other.fields_.size()) return false;
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!EqualsIgnoringAsciiCase(fields_[i].first, other.fields_[i].first) || fields_[i].second != other.fields_[i].second)
      return false;
  return true;
}

}  // namespace sdk
