// ui-dat-gen: completes the program source of "ui.dat" with every export of the export
// table that the source does not define, each with its exact signature (its reference and
// int argument counts) and a body that returns its result kind's zero. Exports the source
// defines are checked against the table: a wrong name or signature fails the build. It also
// declares every binding class whose objects wrap native objects at its class slot, unless
// the source or the standard classes it uses hold that slot already, so that the runtime
// can hand the program its native objects: the pages loadDocument makes, the application's
// listeners. A binding class the source declares itself (to name its fields) gets its slot
// from the table. Every native of the table becomes a symbol the source calls it by,
// NATIVE_<class>_<selector keywords joined by _> (call_native16 NATIVE_VMSuggestionListener_inserted),
// so that no native id is written in the source.
//   ui-dat-gen SOURCE.dasm OUT.dasm
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/vm/asm/dovra_asm.h"
#include "tools/cli/cli.h"

namespace {

const cli::Program kProgram("ui-dat-gen",
                            "usage: ui-dat-gen SOURCE.dasm OUT.dasm\n"
                            "Completes the program source SOURCE.dasm with the exports of the export table it\n"
                            "does not define and the binding classes of native objects, into OUT.dasm.\n");

struct Export {
  int index;
  const char* name;
  const char* result;
  const char* arguments;
};

const Export kExports[] = {
#define DOVRA_EXPORT(index, name, result, arguments, callers) {index, #name, result, arguments},
#include "runtime/natives/vm_exports.def"
#undef DOVRA_EXPORT
};

struct BindingClass {
  const char* name;
  const char* kind;
  int slot;
};

struct Native {
  int id;
  const char* cls;
  const char* selector;
};

const Native kNatives[] = {
#define DOVRA_BINDING_CLASS(name, kind, slot, words)
#define DOVRA_VM_NATIVES(first, last)
#define DOVRA_NATIVE(id, cls, selector, binding, params, result, handler, fallback, body) {id, #cls, selector},
#include "runtime/natives/vm_natives.def"
#undef DOVRA_BINDING_CLASS
#undef DOVRA_VM_NATIVES
#undef DOVRA_NATIVE
};

// The symbol of a native: its class and the keywords of its selector ("inserted::" gives
// NATIVE_VMSuggestionListener_inserted).
std::string NativeSymbol(const Native& n) {
  std::string name = std::string("NATIVE_") + n.cls;
  std::string keyword;
  for (const char* c = n.selector;; ++c) {
    if (*c == ':' || *c == 0) {
      if (!keyword.empty()) name += "_" + keyword;
      keyword.clear();
      if (*c == 0) break;
    } else {
      keyword += *c;
    }
  }
  return name;
}

const BindingClass kBindingClasses[] = {
#define DOVRA_BINDING_CLASS(name, kind, slot, words) {#name, #kind, slot},
#define DOVRA_VM_NATIVES(first, last)
#define DOVRA_NATIVE(id, cls, selector, binding, params, result, handler, fallback, body)
#include "runtime/natives/vm_natives.def"
#undef DOVRA_BINDING_CLASS
#undef DOVRA_VM_NATIVES
#undef DOVRA_NATIVE
};

// int and bool travel on the int stack, every other kind (long included, as a Long) on the
// reference stack.
void CountArguments(const std::string& kinds, int* refs, int* ints) {
  *refs = *ints = 0;
  std::istringstream words(kinds);
  for (std::string kind; words >> kind;) ++*(kind == "int" || kind == "bool" ? ints : refs);
}

const char* ZeroReturn(const std::string& result) {
  if (result == "none") return "return";
  if (result == "int" || result == "bool") return "return_int_0";
  return "return_null";
}

// The value of "key=N" among the words; 0 when absent.
int Option(const std::vector<std::string>& words, const std::string& key) {
  for (const auto& w : words)
    if (w.compare(0, key.size() + 1, key + "=") == 0) return std::stoi(w.substr(key.size() + 1));
  return 0;
}

bool HasOption(const std::vector<std::string>& words, const std::string& key) {
  for (const auto& w : words)
    if (w.compare(0, key.size() + 1, key + "=") == 0) return true;
  return false;
}

// Adds the class slot a ".slot S CLASS" line takes (the assembler checks the line itself),
// and the class it gives one to.
void NoteSlot(const std::string& line, std::set<long>* slots, std::set<std::string>* slotted = nullptr) {
  std::istringstream words(line);
  std::string directive, slot, cls;
  if (!(words >> directive >> slot) || directive != ".slot") return;
  char* end = nullptr;
  long value = std::strtol(slot.c_str(), &end, 0);
  if (end != slot.c_str() && *end == 0) slots->insert(value);
  if (slotted && words >> cls) slotted->insert(cls);
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::vector<std::string> files;
  std::string error = cli::ReadOperands(argc, argv, {"SOURCE.dasm", "OUT.dasm"}, &files);
  if (!error.empty()) return kProgram.usageError(error);
  std::ifstream in(files[0], std::ios::binary);
  if (!in) return kProgram.fail(files[0] + ": cannot be read (" + std::strerror(errno) + ")");
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::map<int, const Export*> table;
  for (const Export& e : kExports) table[e.index] = &e;

  std::map<int, std::string> defined;
  std::set<long> slotsTaken;
  std::set<std::string> classesDeclared, classesSlotted;
  std::istringstream lines(source);
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    lineNumber++;
    std::string code = line.substr(0, line.find(';'));
    std::istringstream split(code);
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(w);
    NoteSlot(code, &slotsTaken, &classesSlotted);
    if (words.size() >= 2 && words[0] == ".class") classesDeclared.insert(words[1]);
    if (!words.empty() && words[0] == ".use_standard_classes") {
      std::istringstream standard(DovraAsm_standardClasses());
      for (std::string l; std::getline(standard, l);) NoteSlot(l, &slotsTaken);
    }
    if (words.size() < 2 || words[0] != ".func" || !HasOption(words, "export")) continue;
    int index = Option(words, "export");
    auto found = table.find(index);
    if (found == table.end()) {
      fprintf(stderr, "%s:%d: export %d is not in the export table\n", argv[1], lineNumber, index);
      return 1;
    }
    const Export& e = *found->second;
    int refs, ints;
    CountArguments(e.arguments, &refs, &ints);
    if (words[1] != e.name || Option(words, "refs") != refs || Option(words, "ints") != ints) {
      fprintf(stderr, "%s:%d: export %d must be \".func %s refs=%d ints=%d\"\n", argv[1], lineNumber, index, e.name,
              refs, ints);
      return 1;
    }
    if (!defined.emplace(index, e.name).second) {
      fprintf(stderr, "%s:%d: export %d is defined twice\n", argv[1], lineNumber, index);
      return 1;
    }
  }

  std::ostringstream out;
  out << source << "\n; ---- Generated by ui-dat-gen: the binding classes of native objects ----\n";
  for (const BindingClass& c : kBindingClasses) {
    if (std::string(c.kind) != "wrapper" || slotsTaken.count(c.slot)) continue;
    if (classesDeclared.count(c.name)) {
      if (!classesSlotted.count(c.name)) out << ".slot " << c.slot << " " << c.name << "\n";
      continue;
    }
    out << ".class " << c.name << " super=NativeObject\n.slot " << c.slot << " " << c.name << "\n";
  }
  out << "\n; ---- Generated by ui-dat-gen: the natives, as call_native16 takes them ----\n";
  for (const Native& n : kNatives) out << ".equ " << NativeSymbol(n) << " " << (-n.id - 1) << "\n";
  out << "\n; ---- Generated by ui-dat-gen: the exports the source does not define ----\n";
  for (const Export& e : kExports) {
    if (defined.count(e.index)) continue;
    int refs, ints;
    CountArguments(e.arguments, &refs, &ints);
    out << ".func " << e.name;
    if (refs) out << " refs=" << refs;
    if (ints) out << " ints=" << ints;
    out << " export=" << e.index << "\n    " << ZeroReturn(e.result) << "\n";
  }
  std::ofstream o(files[1], std::ios::binary);
  o << out.str();
  if (!o) return kProgram.fail(files[1] + ": cannot be written (" + std::strerror(errno) + ")");
  return cli::kExitSuccess;
}
