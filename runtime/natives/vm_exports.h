// The bytecode program's exports by name, with the numbers of the export table
// (vm_exports.def), so that no caller writes an export number bare:
//
//   NvxVMEntry_timerExpired(instance);            // export vm_export::dovra_util_timerExpired
//
// and the table's rows as constants: each export's argument kinds, with the counts of int
// and reference slots its function declares, so that callers can check their arguments
// against the table at compile time.
#pragma once

#include <cstdint>

#include "runtime/vm/dovra_image_format.h"

namespace vm_export {

enum : int32_t {
#define DOVRA_EXPORT(index, name, result, arguments, callers) name = index,
#include "runtime/natives/vm_exports.def"
#undef DOVRA_EXPORT
};

// Who calls an export (the last column of the table).
enum class Callers : uint8_t {
  entry,   // the runtime, through its procedural entry only
  direct,  // only VMEntry, or the runtime host itself
  none,    // nothing in the system
};

struct Row {
  int32_t index;
  const char* name;
  const char* result;     // one result kind
  const char* arguments;  // argument kinds separated by single spaces, "receiver" last
  Callers callers;
};

inline constexpr Row kRows[] = {
#define DOVRA_EXPORT(index, name, result, arguments, callers) {index, #name, result, arguments, Callers::callers},
#include "runtime/natives/vm_exports.def"
#undef DOVRA_EXPORT
};
inline constexpr int32_t kCount = int32_t(sizeof(kRows) / sizeof(kRows[0]));

constexpr bool IndexesRunFromZero() {
  for (int32_t i = 0; i < kCount; i++)
    if (kRows[i].index != i) return false;
  return true;
}
// An index is also the export's position in the image's function table.
static_assert(IndexesRunFromZero(), "vm_exports.def must list the exports 0, 1, 2, ... in order");

// The VM runs these two by their place in the image format; the table names the same ones.
static_assert(dovra_format::kStaticInitialiser == dovra_lang_create);
static_assert(dovra_format::kMainExport == mobile_api_main);

// The argument words of a row, counted: int and bool travel in int slots, every other
// kind (the receiver and a long included) in reference slots.
struct ArgumentCounts {
  int32_t ints = 0;
  int32_t refs = 0;
  bool receiver = false;
  uint32_t bools = 0;  // bit i: int slot i holds a bool
};

constexpr bool WordIs(const char* word, int32_t length, const char* kind) {
  int32_t i = 0;
  for (; i < length; i++)
    if (kind[i] != word[i]) return false;
  return kind[i] == 0;
}

constexpr ArgumentCounts CountArguments(int32_t index) {
  ArgumentCounts counts;
  const char* p = kRows[index].arguments;
  while (*p) {
    while (*p == ' ') p++;
    const char* word = p;
    while (*p && *p != ' ') p++;
    int32_t length = int32_t(p - word);
    if (length == 0) break;
    if (WordIs(word, length, "int") || WordIs(word, length, "bool")) {
      if (WordIs(word, length, "bool")) counts.bools |= 1u << counts.ints;
      counts.ints++;
    } else {
      counts.refs++;
      counts.receiver = WordIs(word, length, "receiver");
    }
  }
  return counts;
}

}  // namespace vm_export
