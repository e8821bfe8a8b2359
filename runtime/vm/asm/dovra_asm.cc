/*
 * Translates Dovra assembly text into a binary image and lists an image as text again. Parser
 * turns the text into a Program, in which operands and targets are still names; Assembler then
 * gives every name a number, encodes code and data, and writes the image. Names may be used before
 * they are defined, so layout must be complete before anything is encoded. Errors on the way are
 * thrown by fail and caught in DovraAsm_assemble, which turns them into a message. The
 * disassembler shares only the opcode table and format constants with this path and reads the
 * sections in the order write_image puts them.
 */
#include "runtime/vm/asm/dovra_asm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "runtime/core/nvx_bytes.h"
#include "runtime/vm/dovra_image_format.h"
#include "runtime/vm/dovra_opcodes.h"

namespace {

using namespace dovra_format;

struct AsmError {
  int line;
  std::string message;
};

// Being noreturn, it also lets functions such as find_class end in a failure without a return
// value.
[[noreturn]] void fail(int line, const std::string& message) { throw AsmError{line, message}; }

// ---- Lexing ------------------------------------------------------------------------------

std::vector<std::string> tokenize(const std::string& line, int lineNo) {
  // Blanks and commas both separate tokens. A string token keeps its opening quote and loses its
  // closing one; the quote marks it as a string for the later steps, and ".string" drops it.
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // A semicolon starts a comment only here, outside quotes; the string loop below takes it as an
    // ordinary character.
    if (c == ';') break;
    if (isspace(uint8_t(c)) || c == ',') {
      i++;
      continue;
    }
    if (c == '"') {
      std::string s = "\"";
      i++;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          // An escaped character not listed here stands for itself, which is how a quote or a
          // backslash gets into a string.
          if (e == 'n')
            s += '\n';
          else if (e == 't')
            s += '\t';
          else if (e == '0')
            s += '\0';
          else if (e == 'x' && i + 2 < line.size()) {
            // Exactly two characters after the x are read as hex, so \x41 gives 'A'. The index
            // then rests on the second digit and the common step below moves past it.
            s += char(strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
          } else
            s += e;
          i++;
        } else {
          s += line[i++];
        }
      }
      if (i >= line.size()) fail(lineNo, "unterminated string");
      i++;
      tokens.push_back(s);
      continue;
    }
    // A bare token runs up to a blank, a comma or a semicolon, so key=value and key:target each
    // stay in one piece.
    size_t start = i;
    while (i < line.size() && !isspace(uint8_t(line[i])) && line[i] != ',' && line[i] != ';') i++;
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// Returns false for anything that is not wholly a number and leaves *v alone, which lets value()
// go on to try the text as a symbol.
bool parse_number(const std::string& t, int64_t* v) {
  if (t.empty()) return false;
  if (t.size() == 3 && t[0] == '\'' && t[2] == '\'') {
    *v = uint8_t(t[1]);
    return true;
  }
  const char* s = t.c_str();
  char* end = nullptr;
  bool neg = *s == '-';
  if (neg || *s == '+') s++;
  // Insists on a digit here because strtoull would itself accept blanks or a second sign.
  if (!isdigit(uint8_t(*s))) return false;
  // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8.
  uint64_t u = strtoull(s, &end, 0);
  // Characters left over, as in "12ab", make the token a name rather than a number.
  if (*end) return false;
  *v = neg ? -int64_t(u) : int64_t(u);
  return true;
}

// key=value options after the positional tokens.
std::map<std::string, std::string> options(const std::vector<std::string>& t, size_t from,
                                           std::vector<std::string>* positional) {
  // Splits at the first equals sign, so the value may hold more of them. A repeated key keeps its
  // last value.
  std::map<std::string, std::string> o;
  for (size_t i = from; i < t.size(); i++) {
    size_t eq = t[i].find('=');
    // The opening quote kept by tokenize protects a string that contains an equals sign from being
    // taken for an option.
    if (eq != std::string::npos && t[i][0] != '"')
      o[t[i].substr(0, eq)] = t[i].substr(eq + 1);
    else if (positional)
      positional->push_back(t[i]);
  }
  return o;
}

// ---- Program model ---------------------------------------------------------------------

struct Insn {
  int line;
  const DovraOpcodeInfo* info;  // null for raw bytes
  // Kept as text until encode_code, since an operand may name a label that comes later.
  std::vector<std::string> operands;
  // Used for .bytes and for function headers, which have no opcode.
  std::vector<uint8_t> raw;
  // Set by layout_code, counted from the start of the code area.
  int32_t offset;
  int32_t size;
};

// One class as declared, completed by resolve_class with what it inherits and by layout_statics
// with its id.
struct ClassDecl {
  int line;
  std::string name, super;
  // Counts of this class alone, without its superclass; refs is the part of fields that holds
  // references.
  int32_t fields = 0, refs = 0;
  bool fieldsGiven = false;
  std::string ctor;
  std::map<uint32_t, std::string> methods;                         // virtual m -> target
  std::map<uint32_t, std::map<uint32_t, std::string>> interfaces;  // number -> m -> target
  // The id is the statics index of the descriptor's superclass word; size counts the inherited
  // fields too.
  int32_t id = 0, size = 0;
  // Keeps a superclass shared by several classes from being resolved again.
  bool laidOut = false;
};

struct Table {
  int line;
  bool lookup;
  // The at name marks the switch instruction; the targets are stored as distances from it.
  std::string name, at, dflt;
  std::vector<std::pair<int64_t, std::string>> cases;  // key (lookup) or index, target
  int32_t offset;
  std::vector<uint8_t> bytes;
};

struct DataItem {
  int line;
  std::string label;         // a data label, or
  int tableIndex = -1;       // a switch table, or
  std::vector<uint8_t> raw;  // raw bytes
};

struct StringDecl {
  std::string name;
  std::string bytes;
};

// Everything the parser collects, still with unresolved names. The order within each vector
// matters, because it becomes the index or the address of the entry.
struct Program {
  std::vector<std::string> refStatics;  // names (may be empty strings)
  // May exceed the number of names, which reserves reference statics without naming them.
  int32_t refStaticCount = 0;
  std::vector<std::string> intStatics;
  std::vector<std::pair<std::string, std::string>> consts;  // name, value expression
  std::vector<StringDecl> strings;
  std::vector<ClassDecl> classes;
  // Sparse: slots without an entry are written as class 0.
  std::map<int, std::string> slots;
  // Sparse as well: an index without an entry is written as -1.
  std::map<int, std::pair<std::string, int>> exports;  // index -> target, line
  struct Handler {
    int line;
    std::string start, end, handler, cls;
  };
  std::vector<Handler> handlers;
  std::vector<std::pair<std::string, std::string>> shortCalls;  // name, target
  std::vector<std::pair<std::string, std::string>> shortNews;   // name, class
  std::vector<std::pair<std::string, std::string>> equs;
  std::vector<Insn> code;
  // Holds instruction indexes, since offsets are not known while parsing. The indexes never go
  // down, and layout_code relies on that order.
  std::vector<std::pair<std::string, size_t>> codeLabels;  // label, index into code
  std::vector<DataItem> data;
  std::vector<Table> tables;
  int32_t reserved = 0;
};

// Ordinary source text that goes through parse_line like the caller's own. Slots 1 to 7 and 10 to
// 12 are left open, so they are written as 0 unless the program fills them.
const char kStandardClasses[] = R"(; The classes the VM relies on, in their class-table slots.
.class Object
.class Integer super=Object fields=2
.class Long super=Object fields=2
.class String super=Object fields=3
.class FunctionRef super=Object fields=3
.class NativeObject super=Object fields=1
.class SoftReference super=Object fields=2
.class GuardedPair super=Object fields=4
.class ObjectArray super=Object fields=1
.class IntArray super=Object fields=1
.class ByteArray super=Object fields=2
.class Throwable super=Object fields=2 refs=2
.class Exception super=Throwable
.class ArithmeticException super=Exception
.class RangeException super=Exception
.class UnknownNativeException super=Exception
.class ClassCastException super=Exception
.class IllegalArgumentException super=Exception
.class Exception27 super=Exception
.class NullPointerException super=Exception
.class OutOfMemoryError super=Throwable
.class StackOverflowError super=Throwable
.class StringIndexException super=Exception
.class Utf8Exception super=Exception
.slot 0 Object
.slot 8 Integer
.slot 9 Long
.slot 13 String
.slot 14 FunctionRef
.slot 15 NativeObject
.slot 16 SoftReference
.slot 17 GuardedPair
.slot 18 Throwable
.slot 19 ObjectArray
.slot 20 IntArray
.slot 21 ByteArray
.slot 22 ArithmeticException
.slot 23 RangeException
.slot 24 UnknownNativeException
.slot 25 ClassCastException
.slot 26 IllegalArgumentException
.slot 27 Exception27
.slot 28 NullPointerException
.slot 29 OutOfMemoryError
.slot 30 StackOverflowError
.slot 31 StringIndexException
.slot 32 Utf8Exception
.slot 33 Exception
)";

// The pointer leads into the classes vector and would dangle once another class is added; its
// callers therefore run after all lines are parsed.
ClassDecl* find_class(Program* p, const std::string& name, int line) {
  for (ClassDecl& c : p->classes)
    if (c.name == name) return &c;
  fail(line, "unknown class " + name);
}

// ---- Parsing --------------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(Program* p) : p_(p) {}

  // Works in two passes: the lines in order first, then the method and interface entries set aside
  // on the way.
  void parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      lineNo++;
      parse_line(line, lineNo);
    }
    // Methods may name classes declared later in the text.
    for (auto& [line, implements, pos] : deferred_) {
      // The class name is the first operand of both directives.
      ClassDecl* c = find_class(p_, pos[0], line);
      int64_t number;
      if (implements && parse_number(pos[1], &number)) {
        auto& methods = c->interfaces[uint32_t(number)];
        // Targets are numbered by position: the third operand is method 0 of the interface, the
        // fourth is method 1, and so on.
        for (size_t i = 2; i < pos.size(); i++) methods[uint32_t(i - 2)] = pos[i];
      } else {
        // For .method the second operand is the method number and the third the target; a repeated
        // number replaces the earlier target.
        c->methods[uint32_t(atoi(pos[1].c_str()))] = pos[2];
      }
    }
  }

 private:
  Program* p_;
  // A .method or .implements line kept with its line number, so that a class unknown at the end is
  // reported where it was named.
  struct Deferred {
    int line;
    bool implements;
    std::vector<std::string> pos;
  };
  std::vector<Deferred> deferred_;
  // Switched by .data and .code; it decides which area labels and .bytes go to.
  bool inData_ = false;

  void parse_line(const std::string& line, int lineNo) {
    std::vector<std::string> t = tokenize(line, lineNo);
    // Takes off the labels in front one by one, so several names can share a place. A string that
    // ends in a colon is not a label.
    while (!t.empty() && t[0].size() > 1 && t[0].back() == ':' && t[0][0] != '"') {
      std::string label = t[0].substr(0, t[0].size() - 1);
      if (inData_) {
        p_->data.push_back(DataItem{lineNo, label, -1, {}});
      } else {
        // The label points at the next instruction to be added, whatever line that stands on.
        p_->codeLabels.push_back({label, p_->code.size()});
      }
      t.erase(t.begin());
    }
    if (t.empty()) return;
    if (t[0][0] == '.')
      parse_directive(t, lineNo);
    else
      parse_instructions(t, lineNo);
  }

  // One or more instructions, each followed by exactly its operands; labels may stand
  // between them.
  void parse_instructions(const std::vector<std::string>& t, int lineNo) {
    if (inData_) fail(lineNo, "instruction in the data area");
    size_t i = 0;
    while (i < t.size()) {
      if (t[i].size() > 1 && t[i].back() == ':') {
        p_->codeLabels.push_back({t[i].substr(0, t[i].size() - 1), p_->code.size()});
        i++;
        continue;
      }
      const DovraOpcodeInfo* info = DovraOpcode_find(t[i].c_str());
      if (!info) fail(lineNo, "unknown instruction " + t[i]);
      std::istringstream fmt(info->operands);
      std::string field;
      // The format string has one field per operand, so counting fields tells how many tokens
      // belong to the instruction.
      size_t n = 0;
      while (fmt >> field) n++;
      if (t.size() - i - 1 < n) fail(lineNo, std::string(info->name) + ": missing operand");
      Insn insn{lineNo, info, std::vector<std::string>(t.begin() + long(i) + 1, t.begin() + long(i + 1 + n)),
                {},     0,    0};
      p_->code.push_back(insn);
      // Steps over the name and its operands; what follows must be a label or another instruction.
      i += 1 + n;
    }
  }

  // A directive (".name operands key=value...").
  void parse_directive(const std::vector<std::string>& t, int lineNo) {
    const std::string& d = t[0];
    std::vector<std::string> pos;
    auto opt = options(t, 1, &pos);
    // Counts positional operands only; key=value options do not help to reach the number.
    auto need = [&](size_t n) {
      if (pos.size() < n) fail(lineNo, d + " needs " + std::to_string(n) + " operands");
    };
    if (d == ".use_standard_classes") {
      // The built-in lines are parsed under this directive's line number, so an error in them is
      // reported at the directive.
      std::istringstream in(kStandardClasses);
      std::string l;
      while (std::getline(in, l)) parse_line(l, lineNo);
    } else if (d == ".refstatics") {
      need(1);
      int64_t n;
      if (!parse_number(pos[0], &n) || n < 0) fail(lineNo, "bad count");
      p_->refStaticCount = int32_t(n);
    } else if (d == ".refstatic") {
      need(1);
      p_->refStatics.push_back(pos[0]);
    } else if (d == ".intstatic") {
      need(1);
      p_->intStatics.push_back(pos[0]);
    } else if (d == ".const") {
      need(2);
      // Both .const and .equ keep the value as text, because it may be an expression over names
      // defined later.
      p_->consts.push_back({pos[0], pos[1]});
    } else if (d == ".equ") {
      need(2);
      p_->equs.push_back({pos[0], pos[1]});
    } else if (d == ".string") {
      need(2);
      // tokenize leaves the opening quote on strings, which is what is tested here and removed
      // below.
      if (pos[1][0] != '"') fail(lineNo, "string expected");
      p_->strings.push_back({pos[0], pos[1].substr(1)});
    } else if (d == ".stringbytes") {
      need(1);
      std::string bytes;
      // Each operand is hex without needing a prefix, so 41 means 'A' here.
      for (size_t i = 1; i < pos.size(); i++) bytes += char(strtol(pos[i].c_str(), nullptr, 16));
      p_->strings.push_back({pos[0], bytes});
    } else if (d == ".class") {
      need(1);
      ClassDecl c;
      c.line = lineNo;
      c.name = pos[0];
      if (opt.count("super")) c.super = opt["super"];
      if (opt.count("fields")) {
        c.fields = atoi(opt["fields"].c_str());
        c.fieldsGiven = true;
      }
      if (opt.count("refs")) c.refs = atoi(opt["refs"].c_str());
      // A class that gives only refs gets exactly that many fields, all of them references.
      if (!c.fieldsGiven) c.fields = c.refs;
      if (c.refs > c.fields) fail(lineNo, "more reference fields than fields");
      c.ctor = opt.count("ctor") ? opt["ctor"] : "";
      p_->classes.push_back(c);
    } else if (d == ".method") {
      need(3);
      deferred_.push_back({lineNo, false, pos});
    } else if (d == ".implements") {
      need(2);
      deferred_.push_back({lineNo, true, pos});
      // Checked at once, so the later pass can rely on the number. It must fit 16 bits because it
      // shares one word with the interface's block count.
      int64_t number;
      if (!parse_number(pos[1], &number) || number <= 0 || number > 0xFFFF)
        fail(lineNo, "interface number 1-65535 expected");
    } else if (d == ".slot") {
      need(2);
      int64_t n;
      // With 254 as the highest slot the slot count is at most 255, which fits the single byte it
      // is written in.
      if (!parse_number(pos[0], &n) || n < 0 || n > 254) fail(lineNo, "slot 0-254 expected");
      p_->slots[int(n)] = pos[1];
    } else if (d == ".export") {
      need(2);
      int64_t n;
      // The highest index leaves the count, one more, within its two bytes.
      if (!parse_number(pos[0], &n) || n < 0 || n > 0xFFFE) fail(lineNo, "bad export index");
      p_->exports[int(n)] = {pos[1], lineNo};
    } else if (d == ".func") {
      need(1);
      parse_func(pos, opt, lineNo);
    } else if (d == ".bytes") {
      std::vector<uint8_t> raw;
      for (const std::string& b : pos) {
        int64_t v;
        // A plain number wins over hex: "10" is ten, while "ff" fails as a number and is then read
        // as 0xff, 255.
        if (!parse_number(b, &v) && !parse_number("0x" + b, &v)) fail(lineNo, "bad byte " + b);
        raw.push_back(uint8_t(v));
      }
      if (inData_)
        p_->data.push_back(DataItem{lineNo, "", -1, raw});
      else
        p_->code.push_back(Insn{lineNo, nullptr, {}, raw, 0, 0});
    } else if (d == ".handler") {
      need(4);
      p_->handlers.push_back({lineNo, pos[0], pos[1], pos[2], pos[3]});
    } else if (d == ".shortcall") {
      need(2);
      p_->shortCalls.push_back({pos[0], pos[1]});
    } else if (d == ".shortnew") {
      need(2);
      p_->shortNews.push_back({pos[0], pos[1]});
    } else if (d == ".data") {
      inData_ = true;
    } else if (d == ".code") {
      inData_ = false;
    } else if (d == ".reserved") {
      need(1);
      int64_t v;
      if (!parse_number(pos[0], &v)) fail(lineNo, "number expected");
      p_->reserved = int32_t(v);
    } else if (d == ".table_switch" || d == ".lookup_switch") {
      if (!inData_) fail(lineNo, "switch tables live in the data area (.data)");
      need(3);
      parse_switch_table(d == ".lookup_switch", pos, lineNo);
    } else {
      fail(lineNo, "unknown directive " + d);
    }
  }

  // ".func NAME refs= ints= rlocals= ilocals= export=": the function's label and header (its
  // name there).
  void parse_func(const std::vector<std::string>& pos, std::map<std::string, std::string>& opt, int lineNo) {
    if (inData_) fail(lineNo, ".func in the data area");
    // Added before the header, so the function's name stands for the offset of its header and not
    // of its first instruction.
    p_->codeLabels.push_back({pos[0], p_->code.size()});
    int refs = opt.count("refs") ? atoi(opt["refs"].c_str()) : 0;
    int ints = opt.count("ints") ? atoi(opt["ints"].c_str()) : 0;
    int rlocals = opt.count("rlocals") ? atoi(opt["rlocals"].c_str()) : 0;
    int ilocals = opt.count("ilocals") ? atoi(opt["ilocals"].c_str()) : 0;
    // The limits follow from the header's count bytes: 3 + 255 = 258 arguments of a kind and 255 +
    // 1 = 256 reference locals. Int locals stop at 128.
    if (refs < 0 || refs > 258 || ints < 0 || ints > 258 || rlocals < 0 || rlocals > 256 || ilocals < 0 ||
        ilocals > 128)
      fail(lineNo, "function counts out of range");
    // Up to three arguments of a kind fit in the flags; the rest goes into an extra byte, less
    // three. With refs=5 the flags hold 3 and the extra byte is 2.
    uint8_t flags = 0;
    std::vector<uint8_t> more;
    flags |= uint8_t((refs > 3 ? 3 : refs) << kRefArgsShift);
    flags |= uint8_t((ints > 3 ? 3 : ints) << kIntArgsShift);
    if (refs > 3) flags |= kFlagMoreRefArgs, more.push_back(uint8_t(refs - 3));
    if (ints > 3) flags |= kFlagMoreIntArgs, more.push_back(uint8_t(ints - 3));
    // Zero locals are expressed by the missing flag, so the byte holds one less than the count:
    // four locals give 3.
    if (rlocals > 0) flags |= kFlagRefLocals, more.push_back(uint8_t(rlocals - 1));
    if (ilocals > 0) flags |= kFlagIntLocals, more.push_back(uint8_t(ilocals - 1));
    Insn header{lineNo, nullptr, {}, {flags}, 0, 0};
    header.raw.insert(header.raw.end(), more.begin(), more.end());
    p_->code.push_back(header);
    // The same table as .export; a later entry for an index replaces an earlier one.
    if (opt.count("export")) p_->exports[atoi(opt["export"].c_str())] = {pos[0], lineNo};
  }

  // ".table_switch NAME AT DEFAULT TARGET..." or ".lookup_switch NAME AT DEFAULT KEY:TARGET..."
  // in the data area, its three operands there.
  void parse_switch_table(bool lookup, const std::vector<std::string>& pos, int lineNo) {
    Table tb;
    tb.line = lineNo;
    tb.lookup = lookup;
    tb.name = pos[0];
    tb.at = pos[1];
    tb.dflt = pos[2];
    for (size_t i = 3; i < pos.size(); i++) {
      if (tb.lookup) {
        // Splits at the first colon, and the key in front must be a literal number, not a symbol.
        size_t colon = pos[i].find(':');
        int64_t key;
        if (colon == std::string::npos || !parse_number(pos[i].substr(0, colon), &key))
          fail(lineNo, "lookup cases are key:target");
        tb.cases.push_back({key, pos[i].substr(colon + 1)});
      } else {
        // The first three operands are name, switch and default, so the fourth is the target for
        // index 0.
        tb.cases.push_back({int64_t(i - 3), pos[i]});
      }
    }
    // The encoding stores the number of cases less one, so an empty table could not be expressed.
    if (tb.lookup && tb.cases.empty()) fail(lineNo, "a lookup switch needs at least one case");
    if (!tb.lookup && tb.cases.empty()) fail(lineNo, "a table switch needs at least one entry");
    p_->tables.push_back(tb);
    // Refers to the table by index, because the vector may move its elements as it grows.
    p_->data.push_back(DataItem{lineNo, "", int(p_->tables.size() - 1), {}});
  }
};

// ---- Assembly ----------------------------------------------------------------------------------

class Assembler {
 public:
  Assembler(Program* p, DovraAsmOutput* out) : p_(p), out_(out) {}

  // The order is fixed. Statics give class ids, then code and data get their offsets; only then do
  // all symbols exist that encoding, class words and the image need.
  void run() {
    layout_statics();
    layout_code();
    layout_data();
    encode_code();
    fill_class_words();
    write_image();
  }

 private:
  Program* p_;
  DovraAsmOutput* out_;
  // Symbols live in the output, so the caller can look them up afterwards. Statics, classes,
  // labels, tables and strings share this one namespace.
  std::map<std::string, int64_t>& sym() { return out_->symbols; }
  std::vector<uint32_t> consts_;  // the int constants (G words)
  // R_ counts the reference statics and Z_ the reference and int statics together, so Z_ is also
  // the statics index of the first constant word.
  int32_t R_ = 0, Z_ = 0;
  std::vector<uint8_t> code_, data_;

  void define(const std::string& name, int64_t value, int line) {
    // An empty name takes up its index without becoming a symbol.
    if (name.empty()) return;
    if (sym().count(name)) fail(line, "symbol defined twice: " + name);
    sym()[name] = value;
  }

  // Resolves a number, a symbol, or two such parts joined by plus or minus, as in "label+2".
  int64_t value(const std::string& t, int line) {
    int64_t v;
    if (parse_number(t, &v)) return v;
    // The search starts at the second character, so a leading sign stays with its own part.
    size_t plus = t.find_first_of("+-", 1);
    if (plus != std::string::npos) {
      int64_t a = value(t.substr(0, plus), line);
      int64_t b = value(t.substr(plus + 1), line);
      return t[plus] == '+' ? a + b : a - b;
    }
    auto it = sym().find(t);
    if (it == sym().end()) fail(line, "undefined symbol " + t);
    return it->second;
  }

  // Sizes, inherited methods and interfaces, in an order where every superclass comes first.
  void resolve_class(ClassDecl& c, int depth) {
    if (c.laidOut) return;
    // A class is marked as laid out only after its superclass, so a cycle would recurse without
    // end; the depth limit stops it and also caps real chains.
    if (depth > 64) fail(c.line, "superclass cycle at " + c.name);
    int32_t superSize = 0;
    if (!c.super.empty()) {
      ClassDecl* s = find_class(p_, c.super, c.line);
      resolve_class(*s, depth + 1);
      superSize = s->size;
      // A map's insert does not replace an existing key, so a method of the class itself wins over
      // the inherited one.
      for (auto& m : s->methods) c.methods.insert(m);  // overrides stay
      for (auto& i : s->interfaces)
        for (auto& m : i.second) c.interfaces[i.first].insert(m);
      // The superclass is resolved by now, so its constructor is final; a class without its own
      // thus gets the nearest one up the chain.
      if (c.ctor == "__dovra_empty_ctor") c.ctor = s->ctor;
    }
    c.size = superSize + c.fields;
    // Both numbers share one 32-bit word in the descriptor, 16 bits each.
    if (c.size > 0xFFFF || c.refs > 0xFFFF) fail(c.line, "class too large");
    c.laidOut = true;
  }

  // Remembers where a class's method blocks lie among the constants, so that fill_class_words can
  // fill them once code offsets are known.
  struct ClassLayout {
    ClassDecl* c;
    int32_t base;                  // first constant word of the descriptor
    std::vector<int32_t> vblocks;  // constant index (statics index) of each block
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> iblocks;
  };
  std::vector<ClassLayout> layouts_;

  // Hands out the indexes of all statics and reserves the constant words as zeros. Class words
  // cannot be filled yet, because methods and constructors are code labels.
  void layout_statics() {
    // Reference and int statics.
    R_ = std::max<int32_t>(p_->refStaticCount, int32_t(p_->refStatics.size()));
    for (size_t i = 0; i < p_->refStatics.size(); i++) define(p_->refStatics[i], int64_t(i), 0);
    Z_ = R_ + int32_t(p_->intStatics.size());
    for (size_t i = 0; i < p_->intStatics.size(); i++) define(p_->intStatics[i], int64_t(i), 0);
    // Only plain numbers can be defined this early; the remaining .equ names wait for the code
    // labels in layout_code.
    for (auto& e : p_->equs) {
      int64_t v;
      if (parse_number(e.second, &v)) define(e.first, v, 0);
    }
    // Constants: the .const values first, then each class descriptor and its blocks.
    for (auto& c : p_->consts) {
      // A constant's symbol is counted from the first int static, as the int statics' own symbols
      // are. With three reference and four int statics Z_ is 7 and the first constant gets 4.
      define(c.first, Z_ - R_ + int64_t(consts_.size()), 0);
      consts_.push_back(0);
    }
    // All classes are resolved before any is laid out, since inherited methods decide how many
    // blocks a class needs.
    for (ClassDecl& c : p_->classes) resolve_class(c, 0);
    for (ClassDecl& c : p_->classes) {
      ClassLayout l{&c, 0, {}, {}};
      // Methods come in blocks of eight, which the shift assumes of kMethodsPerBlock. A highest
      // method number of 9 needs (9 >> 3) + 1 = 2 blocks.
      uint32_t vcount = c.methods.empty() ? 0 : (c.methods.rbegin()->first >> 3) + 1;
      // Interface area, highest address entry first in list order (see the format).
      std::vector<std::pair<uint32_t, uint32_t>> ifaces;  // number, blocks
      for (auto& i : c.interfaces) {
        uint32_t blocks = i.second.empty() ? 0 : (i.second.rbegin()->first >> 3) + 1;
        ifaces.push_back({i.first, blocks});
      }
      // Ascending layout: terminator, then interfaces from the last to the first.
      int32_t start = Z_ + int32_t(consts_.size());
      // The zero word ends the interface list, which lies below the descriptor and is laid out
      // here from its far end.
      consts_.push_back(0);
      std::vector<std::pair<uint32_t, std::vector<size_t>>> ifaceBlockWords;
      for (size_t k = ifaces.size(); k-- > 0;) {
        uint32_t blocks = ifaces[k].second;
        std::vector<size_t> idx(blocks);
        // Blocks are reserved from the last to the first, which puts the word for block 0 right
        // below the interface's own word.
        for (uint32_t b = blocks; b-- > 0;) {
          idx[b] = consts_.size();
          consts_.push_back(0);
        }
        // The low half is the interface number, the high half the words this entry takes, itself
        // included. Interface 5 with two blocks gives 0x00030005.
        consts_.push_back(ifaces[k].first | ((blocks + 1) << 16));
        ifaceBlockWords.push_back({ifaces[k].first, idx});
      }
      consts_.push_back(0);  // size word
      // The id points past the terminator and the size word. With Z_ at 7 and no constants, a
      // first class without interfaces has its terminator at 7, its size at 8 and its id at 9.
      c.id = Z_ + int32_t(consts_.size());
      consts_.push_back(0);  // super
      consts_.push_back(0);  // ctor
      std::vector<size_t> vwords(vcount);
      for (uint32_t b = 0; b < vcount; b++) {
        vwords[b] = consts_.size();
        consts_.push_back(0);
      }
      define(c.name, c.id, c.line);
      out_->classNames[c.id] = c.name;
      l.base = start;
      // The method blocks follow the descriptor.
      for (uint32_t b = 0; b < vcount; b++) {
        // The descriptor word holds the statics index of the block, not an address; the block's
        // eight words follow here.
        int32_t blockIndex = Z_ + int32_t(consts_.size());
        consts_[vwords[b]] = uint32_t(blockIndex);
        l.vblocks.push_back(blockIndex);
        for (int k = 0; k < kMethodsPerBlock; k++) consts_.push_back(0);
      }
      for (auto& ib : ifaceBlockWords) {
        std::vector<int32_t> blocks;
        // The words are visited in block order, although they lie in memory the other way round.
        for (size_t w : ib.second) {
          int32_t blockIndex = Z_ + int32_t(consts_.size());
          consts_[w] = uint32_t(blockIndex);
          blocks.push_back(blockIndex);
          for (int k = 0; k < kMethodsPerBlock; k++) consts_.push_back(0);
        }
        l.iblocks.push_back({ib.first, blocks});
      }
      layouts_.push_back(l);
    }
    int32_t G = int32_t(consts_.size());
    // Strings, short calls and short news are named by their position in their own table.
    for (size_t i = 0; i < p_->strings.size(); i++) define(p_->strings[i].name, int64_t(i), 0);
    for (size_t i = 0; i < p_->shortCalls.size(); i++) define(p_->shortCalls[i].first, int64_t(i), 0);
    for (size_t i = 0; i < p_->shortNews.size(); i++) define(p_->shortNews[i].first, int64_t(i), 0);
    if (int64_t(Z_) + G + int64_t(p_->strings.size()) > 0xFFFF * 3) fail(0, "too many statics");
  }

  // Turns instruction indexes into offsets. Sizes depend on the opcode alone and not on operand
  // values, so a single pass is enough.
  void layout_code() {
    int32_t offset = 0;
    size_t labelIndex = 0;
    // Runs one step past the last instruction, so that labels at the very end of the code are
    // defined too.
    for (size_t i = 0; i <= p_->code.size(); i++) {
      while (labelIndex < p_->codeLabels.size() && p_->codeLabels[labelIndex].second == i) {
        define(p_->codeLabels[labelIndex].first, offset, i < p_->code.size() ? p_->code[i].line : 0);
        labelIndex++;
      }
      if (i == p_->code.size()) break;
      Insn& insn = p_->code[i];
      insn.offset = offset;
      // An instruction is one opcode byte and its operand bytes; raw entries count as they are.
      insn.size = insn.info ? 1 + DovraOpcode_operandBytes(insn.info->operands) : int32_t(insn.raw.size());
      offset += insn.size;
    }
    // Sized once here; encode_code copies each instruction to the offset fixed above.
    code_.resize(size_t(offset));
    // .equ values may name code labels.
    for (auto& e : p_->equs)
      if (!sym().count(e.first)) define(e.first, value(e.second, 0), 0);
  }

  // Data offsets start again at zero: a data label counts from the start of the data area, not
  // from the code.
  void layout_data() {
    int32_t offset = 0;
    for (DataItem& item : p_->data) {
      if (!item.label.empty()) {
        define(item.label, offset, item.line);
      } else if (item.tableIndex >= 0) {
        Table& t = p_->tables[size_t(item.tableIndex)];
        t.offset = offset;
        define(t.name, offset, t.line);
        offset += int32_t(table_size(t));
      } else {
        offset += int32_t(item.raw.size());
      }
    }
  }

  static size_t table_size(const Table& t) {
    // Sized for the widest encoding; encode_table shrinks nothing so sizes stay fixed.
    size_t n = t.cases.size();
    // Flags, count, default and one two-byte distance per entry: three entries take 1 + 1 + 2 * 4
    // = 10 bytes.
    if (!t.lookup) return 1 + (n - 1 > 255 ? 2 : 1) + 2 * (n + 1);
    // Flags, count, default, then a four-byte key and a two-byte distance per case: three cases
    // take 1 + 1 + 2 + 3 * 6 = 22 bytes.
    return 1 + (n - 1 > 255 ? 2 : 1) + 2 + n * (4 + 2);
  }

  // Writes the highest byte first and keeps only the low bytes asked for, so -1 in three bytes
  // becomes FF FF FF.
  void put(std::vector<uint8_t>& v, int64_t x, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) v.push_back(uint8_t(uint64_t(x) >> (8 * i)));
  }

  std::vector<uint8_t> encode_table(Table& t) {
    int64_t at = value(t.at, t.line);
    auto rel = [&](const std::string& target) {
      // Distances are counted from the byte after the switch opcode and cannot be negative. For a
      // switch at 100, a target at 120 is stored as 19.
      int64_t d = value(target, t.line) - (at + 1);
      if (d < 0 || d > 0xFFFF) fail(t.line, "switch target out of reach (0-65535 after the switch)");
      return d;
    };
    std::vector<uint8_t> b;
    // One less than the number of cases, so 256 cases still fit a one-byte count.
    size_t n = t.cases.size() - 1;
    if (!t.lookup) {
      uint8_t flags = n > 255 ? kTableSwitchU16Count : 0;
      b.push_back(flags);
      put(b, int64_t(n), n > 255 ? 2 : 1);
      put(b, rel(t.dflt), 2);
      for (auto& c : t.cases) put(b, rel(c.second), 2);
    } else {
      // Orders the cases by key whatever their order in the source; the keys compare as signed
      // numbers.
      std::sort(t.cases.begin(), t.cases.end());
      uint8_t flags = 4;  // four-byte keys
      if (n > 255) flags |= kLookupU16Count;
      b.push_back(flags);
      put(b, int64_t(n), n > 255 ? 2 : 1);
      put(b, rel(t.dflt), 2);
      for (auto& c : t.cases) {
        put(b, c.first, 4);
        put(b, rel(c.second), 2);
      }
    }
    // Brings the table to exactly the size layout_data reserved, which the offsets of all later
    // data depend on.
    b.resize(table_size(t), 0);
    return b;
  }

  void encode_code() {
    for (Insn& insn : p_->code) {
      std::vector<uint8_t> bytes;
      if (!insn.info) {
        bytes = insn.raw;
      } else {
        bytes.push_back(insn.info->code);
        std::istringstream fmt(insn.info->operands);
        std::string field;
        size_t k = 0;
        while (fmt >> field) {
          if (k >= insn.operands.size()) fail(insn.line, std::string(insn.info->name) + ": missing operand");
          const std::string& arg = insn.operands[k++];
          // A format field is a letter for the kind and a width in bits.
          int bits = atoi(field.c_str() + 1);
          int64_t v = value(arg, insn.line);
          char kind = field[0];
          // Kind b is relative to the instruction's offset plus two: a branch at 10 to 20 stores
          // 8. Kind c is relative to the instruction itself and would store 10. The disassembler
          // adds the same amounts back.
          if (kind == 'b') v -= insn.offset + 2;
          if (kind == 'c') v -= insn.offset;
          bool isSigned = kind != 'u';
          // Every kind but u is signed: eight bits take -128 to 127, or 0 to 255 for u.
          int64_t lo = isSigned ? -(int64_t(1) << (bits - 1)) : 0;
          int64_t hi = isSigned ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
          // A 32-bit operand may be written either way, as -1 or as 0xFFFFFFFF, which give the
          // same bytes.
          if (bits == 32) lo = INT32_MIN, hi = UINT32_MAX;
          if (v < lo || v > hi) fail(insn.line, std::string(insn.info->name) + ": operand " + arg + " out of range");
          put(bytes, v, bits / 8);
        }
        if (k != insn.operands.size()) fail(insn.line, std::string(insn.info->name) + ": too many operands");
      }
      std::copy(bytes.begin(), bytes.end(), code_.begin() + insn.offset);
    }
    // Must follow the same order as layout_data. A label item has no raw bytes and adds nothing.
    for (DataItem& item : p_->data) {
      if (item.tableIndex >= 0) {
        std::vector<uint8_t> b = encode_table(p_->tables[size_t(item.tableIndex)]);
        data_.insert(data_.end(), b.begin(), b.end());
      } else {
        data_.insert(data_.end(), item.raw.begin(), item.raw.end());
      }
    }
  }

  // An empty target becomes -1, meaning no entry; otherwise the word is the function's code
  // offset.
  uint32_t entry(const std::string& t, int line) {
    if (t.empty()) return uint32_t(-1);
    return uint32_t(int32_t(value(t, line)));
  }

  void fill_class_words() {
    // Undoes the offset given in layout_statics: the symbol less Z_ - R_ is the constant's index
    // in consts_.
    for (auto& c : p_->consts) consts_[size_t(value(c.first, 0) - (Z_ - R_))] = uint32_t(value(c.second, 0));
    for (ClassLayout& l : layouts_) {
      ClassDecl& c = *l.c;
      // Turns a statics index into its word in consts_, whose first word has the index Z_.
      auto at = [&](int32_t statics) -> uint32_t& { return consts_[size_t(statics - Z_)]; };
      // Total size in the low half and the class's own reference count in the high half: size 5
      // with 2 references gives 0x00020005.
      at(c.id - 1) = uint32_t(c.size) | (uint32_t(c.refs) << 16);
      // A class without a superclass gets 0 here.
      at(c.id) = c.super.empty() ? 0 : uint32_t(find_class(p_, c.super, c.line)->id);
      at(c.id + 1) = c.ctor.empty() ? uint32_t(-1) : entry(c.ctor, c.line);
      for (size_t b = 0; b < l.vblocks.size(); b++)
        for (int k = 0; k < kMethodsPerBlock; k++) {
          // Word k of block b is method b * 8 + k. Inherited methods were merged earlier, so the
          // class's own map is enough, and a gap becomes -1.
          auto it = c.methods.find(uint32_t(b * kMethodsPerBlock + k));
          at(l.vblocks[b] + k) = it == c.methods.end() ? uint32_t(-1) : entry(it->second, c.line);
        }
      for (auto& ib : l.iblocks) {
        auto& methods = c.interfaces[ib.first];
        for (size_t b = 0; b < ib.second.size(); b++)
          for (int k = 0; k < kMethodsPerBlock; k++) {
            auto it = methods.find(uint32_t(b * kMethodsPerBlock + k));
            at(ib.second[b] + k) = it == methods.end() ? uint32_t(-1) : entry(it->second, c.line);
          }
      }
    }
  }

  // The order and width of the fields are the image format; the disassembler reads them the same
  // way, so a change here needs one there.
  void write_image() {
    std::vector<uint8_t>& img = out_->image;
    img.assign(kMagic, kMagic + 4);
    int32_t G = int32_t(consts_.size()), S = int32_t(p_->strings.size());
    // Each count goes into two bytes, so a larger one could not be read back.
    if (R_ > 0xFFFF || Z_ > 0xFFFF || G > 0xFFFF || S > 0xFFFF) fail(0, "too many statics");
    put(img, R_, 2);
    put(img, Z_, 2);
    put(img, G, 2);
    put(img, S, 2);
    for (uint32_t w : consts_) put(img, w, 4);
    // The count reaches to the highest slot used, and the gaps below it are written as 0.
    int slotCount = p_->slots.empty() ? 0 : p_->slots.rbegin()->first + 1;
    put(img, slotCount, 1);
    for (int s = 0; s < slotCount; s++) {
      auto it = p_->slots.find(s);
      put(img, it == p_->slots.end() ? 0 : value(it->second, 0), 2);
    }
    int funcCount = p_->exports.empty() ? 0 : p_->exports.rbegin()->first + 1;
    put(img, funcCount, 2);
    for (int f = 0; f < funcCount; f++) {
      auto it = p_->exports.find(f);
      // A missing index is written as -1 in three bytes, which the reader tells from a real offset
      // by its sign.
      put(img, it == p_->exports.end() ? -1 : value(it->second.first, it->second.second), 3);
    }
    put(img, int64_t(p_->handlers.size()), 2);
    for (auto& h : p_->handlers) {
      int64_t start = value(h.start, h.line), end = value(h.end, h.line);
      int64_t handler = value(h.handler, h.line) - 1;  // the byte before the handler's code
      // End and handler are stored as 16-bit distances from start, so neither may lie before it.
      // As handler is already one less, the handler's code must begin after start.
      if (end < start || end - start > 0xFFFF || handler < start || handler - start > 0xFFFF)
        fail(h.line, "handler range or target out of reach");
      put(img, start, 4);
      put(img, end - start, 2);
      put(img, value(h.cls, h.line), 2);
      put(img, handler - start, 2);
    }
    if (p_->shortCalls.size() > 255 || p_->shortNews.size() > 255) fail(0, "short tables hold 255");
    put(img, int64_t(p_->shortCalls.size()), 1);
    for (auto& s : p_->shortCalls) put(img, value(s.second, 0), 3);
    put(img, int64_t(p_->shortNews.size()), 1);
    for (auto& s : p_->shortNews) put(img, value(s.second, 0), 2);
    std::vector<uint8_t> pool;
    for (auto& s : p_->strings) {
      size_t n = s.bytes.size();
      // Shorter strings have a one-byte length. From kLongStringLength on, that byte holds the
      // limit itself and the next two the excess over it.
      if (n >= kLongStringLength) {
        if (n - kLongStringLength > 0xFFFF) fail(0, "string too long");
        pool.push_back(uint8_t(kLongStringLength));
        put(pool, int64_t(n - kLongStringLength), 2);
      } else {
        pool.push_back(uint8_t(n));
      }
      pool.insert(pool.end(), s.bytes.begin(), s.bytes.end());
    }
    // The combined size of the three areas appended below: code, data, string pool.
    put(img, int64_t(code_.size() + data_.size() + pool.size()), 3);
    put(img, p_->reserved, 3);
    put(img, int64_t(code_.size()), 3);
    put(img, int64_t(data_.size()), 3);
    img.insert(img.end(), code_.begin(), code_.end());
    img.insert(img.end(), data_.begin(), data_.end());
    img.insert(img.end(), pool.begin(), pool.end());
  }
};

// ---- Disassembly ------------------------------------------------------------------------------

struct ByteReader {
  // Reads big-endian numbers in sequence and remembers in ok whether the bytes ever ran out, so a
  // caller can read several fields and check once.
  const uint8_t* p;
  size_t n, pos = 0;
  bool ok = true;
  uint32_t get(int bytes) {
    // Subtracting is sound because pos does not pass n; comparing a sum could wrap around.
    if (n - pos < size_t(bytes)) {
      // The position stays put and the result is zero, so loops that go by a count must also test
      // ok.
      ok = false;
      return 0;
    }
    uint32_t v = NvxBytes_readUIntN(p, pos, bytes);
    pos += size_t(bytes);
    return v;
  }
  // Moves the 24 bits to the top and shifts back to carry the sign down: 0xFFFFFF becomes -1.
  int32_t s24() { return int32_t(get(3) << 8) >> 8; }
};

}  // namespace

// Everything in out is cleared first, so nothing from an earlier run remains. On failure the image
// is empty and error names the line.
bool DovraAsm_assemble(const std::string& text, DovraAsmOutput* out) {
  out->image.clear();
  out->symbols.clear();
  out->classNames.clear();
  out->error.clear();
  try {
    Program program;
    Parser(&program).parse(text);
    // Classes without a constructor of their own share an empty one.
    bool needsCtor = false;
    for (ClassDecl& c : program.classes)
      if (c.ctor.empty()) {
        // A provisional name: resolve_class replaces it with the superclass's constructor when
        // there is a superclass.
        c.ctor = "__dovra_empty_ctor";
        needsCtor = true;
      }
    if (needsCtor) {
      // Appended after all parsed code, so existing offsets do not move and the labels stay in
      // ascending order.
      program.codeLabels.push_back({"__dovra_empty_ctor", program.code.size()});
      // A header byte of zero means no arguments and no locals.
      program.code.push_back(Insn{0, nullptr, {}, {0x00}, 0, 0});
      program.code.push_back(Insn{0, DovraOpcode_find("return"), {}, {}, 0, 0});
    }
    Assembler(&program, out).run();
    return true;
  } catch (const AsmError& e) {
    // An error may come up late, so no partly written image is handed out.
    out->image.clear();
    out->error = "line " + std::to_string(e.line) + ": " + e.message;
    return false;
  }
}

const char* DovraAsm_standardClasses() { return kStandardClasses; }

// Reads the sections in the image's own order and lists the code area; of the data area and the
// string pool only the sizes appear.
std::string DovraAsm_disassemble(const uint8_t* image, size_t length, std::string* error) {
  std::ostringstream o;
  ByteReader r{image, length};
  // Returns the listing made so far with the reason as its last line; the reason also goes to
  // error if the caller gave one.
  auto failed = [error](std::string listing, const char* why) {
    if (error) *error = why;
    return listing + why + "\n";
  };
  if (length < 4 || memcmp(image, kMagic, 4) != 0) return failed("", "not a Dovra image (bad magic)");
  r.pos = 4;
  uint32_t R = r.get(2), Z = r.get(2), G = r.get(2), S = r.get(2);
  o << "statics: R=" << R << " Z=" << Z << " G=" << G << " S=" << S << "\n";
  for (uint32_t i = 0; i < G && r.ok; i++) {
    int32_t w = int32_t(r.get(4));
    o << "  const " << (Z + i) << " = " << w << "\n";
  }
  uint32_t C = r.get(1);
  o << "class table (" << C << "):";
  for (uint32_t i = 0; i < C && r.ok; i++) o << " " << i << ":" << r.get(2);
  o << "\n";
  uint32_t F = r.get(2);
  // Offsets known to hold a function header, taken from the function table and the short calls. A
  // function found in neither is decoded as if its header were instructions.
  std::set<int32_t> headers;
  o << "functions (" << F << "):";
  for (uint32_t i = 0; i < F && r.ok; i++) {
    int32_t f = r.s24();
    // Negative entries are the gaps write_image fills with -1.
    if (f >= 0) headers.insert(f);
    o << " " << i << ":" << f;
  }
  o << "\n";
  uint32_t H = r.get(2);
  for (uint32_t i = 0; i < H && r.ok; i++) {
    uint32_t start = r.get(4), len = r.get(2), cls = r.get(2), delta = r.get(2);
    // The position after the arrow is the stored one, a byte before the handler's code.
    o << "handler " << start << ".." << (start + len) << " -> " << (start + delta) << " class " << cls << "\n";
  }
  uint32_t K = r.get(1);
  o << "short calls (" << K << "):";
  for (uint32_t i = 0; i < K && r.ok; i++) {
    int32_t f = r.s24();
    headers.insert(f);
    o << " " << f;
  }
  o << "\n";
  uint32_t N = r.get(1);
  o << "short news (" << N << "):";
  for (uint32_t i = 0; i < N && r.ok; i++) o << " " << int16_t(r.get(2));
  o << "\n";
  uint32_t poolEnd = r.get(3);
  int32_t reserved = r.s24(), codeSize = r.s24(), dataSize = r.s24();
  o << "pool end " << poolEnd << ", reserved " << reserved << ", code " << codeSize << ", data " << dataSize << "\n";
  // Checked before the code is touched, so the loop below stays within the image. The sizes are
  // tested for a sign first, since the casts would turn a negative one into a huge number.
  if (!r.ok || codeSize < 0 || dataSize < 0 || length - r.pos < size_t(codeSize) + size_t(dataSize))
    return failed(o.str(), "truncated image");
  const uint8_t* code = image + r.pos;
  for (int32_t pc = 0; pc < codeSize;) {
    char line[64];
    snprintf(line, sizeof(line), "%6d: ", pc);
    o << line;
    if (headers.count(pc)) {
      // A function header: flags and up to four count bytes.
      uint8_t flags = code[pc];
      // Each of these flags stands for one count byte after the flags, as parse_func wrote them.
      int extra = ((flags & kFlagMoreRefArgs) != 0) + ((flags & kFlagMoreIntArgs) != 0) +
                  ((flags & kFlagRefLocals) != 0) + ((flags & kFlagIntLocals) != 0);
      o << ".func flags=0x" << std::hex << int(flags) << std::dec;
      for (int i = 1; i <= extra && pc + i < codeSize; i++) o << " " << int(code[pc + i]);
      o << "\n";
      pc += 1 + extra;
      continue;
    }
    const DovraOpcodeInfo* info = DovraOpcode_info(code[pc]);
    // An unknown opcode is listed as a single raw byte, and decoding goes on at the next one.
    if (!info) {
      o << ".bytes 0x" << std::hex << int(code[pc]) << std::dec << "\n";
      pc++;
      continue;
    }
    o << info->name;
    int p = pc + 1;
    std::istringstream fmt(info->operands);
    std::string field;
    while (fmt >> field) {
      int bytes = atoi(field.c_str() + 1) / 8;
      // The operand would reach past the code area, so the line is marked and the listing ends
      // there.
      if (p + bytes > codeSize) {
        o << " <truncated>";
        p = codeSize;
        break;
      }
      uint32_t v = NvxBytes_readUIntN(code, size_t(p), bytes);
      // Moves the value to the top of 32 bits and back to extend its sign: one byte 0xFE becomes
      // -2. Kind u stays unsigned.
      int64_t x = field[0] == 'u' ? int64_t(v) : int64_t(int32_t(v << (32 - 8 * bytes)) >> (32 - 8 * bytes));
      // Branch and call distances are shown as absolute code offsets, the reverse of the
      // subtraction in encode_code.
      if (field[0] == 'b')
        o << " ->" << (pc + 2 + x);
      else if (field[0] == 'c')
        o << " =>" << (pc + x);
      else
        o << " " << x;
      p += bytes;
    }
    o << "\n";
    pc = p;
  }
  return o.str();
}
