// The tile layout language's parser: line by line, one statement per line. An expression is
// a term and then a loop over infix signs by precedence (each sign's right side takes every
// sign that binds tighter), so an operand costs one call whatever the number of levels. Every
// read is bounded by the end of the current line, which is never past the given length.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "news/render/news_layout_program.h"
#include "news/render/news_layout_program_format.h"
#include "sdk/foundation/url_escape.h"

struct NewsLayoutBlock {
  NewsLayoutBlock* next;
  size_t size;  // bytes of room after the header
  size_t used;
};

namespace {

struct Parser {
  NewsLayoutProgram* program;
  const char* text;
  size_t length;
  size_t pos;
  size_t lineEnd;  // the end of the current line, without its CR LF
  unsigned line;
  unsigned depth;  // nesting of the expression being parsed
  bool failed;
  NewsLayoutErrorCallback onError;
  void* errorData;
};

// What each byte can be: one table load per character instead of a chain of range tests.
enum : uint8_t { kBlank = 1, kLetter = 2, kDigit = 4 };

constexpr struct CharClasses {
  uint8_t of[256] = {};
  constexpr CharClasses() {
    of[uint8_t(' ')] = of[uint8_t('\t')] = kBlank;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kLetter;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kLetter;
    of[uint8_t('_')] = kLetter;
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit;
  }
} kCharClasses;

bool IsClass(char c, uint8_t classes) { return (kCharClasses.of[uint8_t(c)] & classes) != 0; }
bool IsBlank(char c) { return IsClass(c, kBlank); }
bool IsLetter(char c) { return IsClass(c, kLetter); }
bool IsDigit(char c) { return IsClass(c, kDigit); }
bool IsIdChar(char c) { return IsClass(c, kLetter | kDigit); }

// Room for the program's nodes and texts, 8-byte aligned, taken from its newest block. A
// block that cannot hold the request is followed by one twice its size (or the request's).
constexpr size_t kFirstBlockSize = 512;
constexpr size_t kLargestFirstBlockSize = 65536;

size_t Rounded(size_t size) { return (size + 7) & ~size_t(7); }

char* BlockData(NewsLayoutBlock* block) { return reinterpret_cast<char*>(block + 1); }

// Adds a block of at least the given room, and more for the first block of a long text: a
// parsed program takes about five times its text.
__attribute__((noinline)) NewsLayoutBlock* AddBlock(NewsLayoutProgram* program, size_t textLength, size_t size) {
  NewsLayoutBlock* block = program->blocks;
  size_t room = kFirstBlockSize;
  if (block) {
    room = block->size * 2;
  } else if (textLength > kFirstBlockSize / 6) {
    room = textLength < kLargestFirstBlockSize / 6 ? textLength * 6 : kLargestFirstBlockSize;
  }
  if (room < size) room = size;
  NewsLayoutBlock* added = static_cast<NewsLayoutBlock*>(malloc(sizeof(NewsLayoutBlock) + room));
  if (!added) abort();
  added->next = block;
  added->size = room;
  added->used = 0;
  program->blocks = added;
  return added;
}

inline void* Allocate(Parser& p, size_t size) {
  size = Rounded(size);
  NewsLayoutBlock* block = p.program->blocks;
  if (__builtin_expect(!block || block->size - block->used < size, 0)) block = AddBlock(p.program, p.length, size);
  void* at = BlockData(block) + block->used;
  block->used += size;
  return at;
}

// Gives back the end of the newest allocation, which starts at start, keeping size bytes.
void Shrink(NewsLayoutProgram* program, const char* start, size_t size) {
  NewsLayoutBlock* block = program->blocks;
  block->used = size_t(start - BlockData(block)) + Rounded(size);
}

// The character at the position, or NUL at the end of the line.
char At(const Parser& p, size_t at) { return at < p.lineEnd ? p.text[at] : '\0'; }
char Peek(const Parser& p) { return At(p, p.pos); }
bool AtEol(const Parser& p) { return p.pos >= p.lineEnd; }

void SkipBlanks(Parser& p) {
  while (p.pos < p.lineEnd && IsBlank(p.text[p.pos])) ++p.pos;
}

// Reports the first error only; every later one is a consequence of it. The argument is the
// character or name the message shows, if it shows one.
template <typename Argument>
void Fail(Parser& p, NewsLayoutMessage message, Argument argument) {
  if (p.failed) return;
  p.failed = true;
  if (!p.onError) return;
  char out[1024];
  int used = snprintf(out, sizeof out, "%u:", p.line);
  // A long name is cut to the bound of the message.
  if (snprintf(out + used, sizeof out - size_t(used), kNewsLayoutMessages[message], argument) < 0) out[used] = '\0';
  p.onError(out, p.errorData);
}

void Fail(Parser& p, NewsLayoutMessage message) { Fail(p, message, 0); }

// "'%c" of a message: the character that stands where something else was wanted.
void FailAtChar(Parser& p, NewsLayoutMessage message) { Fail(p, message, Peek(p)); }

char* CopyName(Parser& p, const char* start, size_t length) {
  char* name = static_cast<char*>(Allocate(p, length + 1));
  memcpy(name, start, length);
  name[length] = '\0';
  return name;
}

size_t ReadIdentifier(Parser& p) {
  size_t start = p.pos;
  while (p.pos < p.lineEnd && IsIdChar(p.text[p.pos])) ++p.pos;
  return p.pos - start;
}

// The function names hashed by their first character and length into a table of indexes
// into kNewsLayoutFunctionNames (open addressing; -1 is a free slot), built at compile time.
constexpr size_t kFunctionSlots = 64;

constexpr size_t NameLength(const char* name) {
  size_t length = 0;
  while (name[length]) ++length;
  return length;
}

constexpr size_t FunctionSlot(char first, size_t length) {
  return (size_t(uint8_t(first)) * 7 + length) & (kFunctionSlots - 1);
}

constexpr struct FunctionTable {
  int8_t index[kFunctionSlots] = {};
  constexpr FunctionTable() {
    for (int8_t& slot : index) slot = -1;
    int8_t i = 0;
    for (const NewsLayoutFunctionName& f : kNewsLayoutFunctionNames) {
      size_t slot = FunctionSlot(f.name[0], NameLength(f.name));
      while (index[slot] >= 0) slot = (slot + 1) & (kFunctionSlots - 1);
      index[slot] = i++;
    }
  }
} kFunctionTable;

static_assert(sizeof kNewsLayoutFunctionNames / sizeof kNewsLayoutFunctionNames[0] < kFunctionSlots / 2);

int FunctionCode(const char* name, size_t length) {
  for (size_t slot = FunctionSlot(name[0], length);; slot = (slot + 1) & (kFunctionSlots - 1)) {
    int index = kFunctionTable.index[slot];
    if (index < 0) return -1;
    const char* candidate = kNewsLayoutFunctionNames[index].name;
    // The name is not NUL-terminated; strncmp stops at the end of the shorter one.
    if (candidate[0] == name[0] && strncmp(candidate, name, length) == 0 && candidate[length] == '\0')
      return kNewsLayoutFunctionNames[index].code;
  }
}

bool ParseExpression(Parser& p, NewsLayoutExpression* out);

// Each nested expression counts one level; beyond the bound the parse fails.
bool Enter(Parser& p) {
  if (++p.depth > kNewsLayoutMaxExpressionDepth) {
    Fail(p, kNewsLayoutTooDeepExpression);
    return false;
  }
  return true;
}

NewsLayoutExpression* Box(Parser& p, const NewsLayoutExpression& e) {
  NewsLayoutExpression* boxed = static_cast<NewsLayoutExpression*>(Allocate(p, sizeof e));
  *boxed = e;
  return boxed;
}

NewsLayoutExpression Constant(int type) {
  NewsLayoutExpression e;
  memset(&e, 0, sizeof e);
  e.kind = kNewsLayoutConstant;
  e.depth = 1;
  e.constant.unit = kNewsLayoutUnitPlain;
  e.constant.value.type = type;
  return e;
}

// The arguments after "(", up to and with ")". They are gathered here (on the stack for the
// usual few) and copied to the program once their count is known.
bool ParseArguments(Parser& p, NewsLayoutExpression* call) {
  SkipBlanks(p);
  if (Peek(p) == ')') {
    ++p.pos;
    return true;
  }
  NewsLayoutExpression local[8];
  NewsLayoutExpression* arguments = local;
  unsigned capacity = sizeof local / sizeof local[0];
  unsigned count = 0;
  bool ok = false;
  for (;;) {
    NewsLayoutExpression argument;
    if (!ParseExpression(p, &argument)) break;
    if (count == capacity) {
      capacity *= 2;
      NewsLayoutExpression* grown = static_cast<NewsLayoutExpression*>(
          realloc(arguments == local ? nullptr : arguments, capacity * sizeof argument));
      if (!grown) abort();
      if (arguments == local) memcpy(grown, local, sizeof local);
      arguments = grown;
    }
    arguments[count++] = argument;
    if (argument.depth >= call->depth) call->depth = argument.depth + 1;
    if (AtEol(p)) {
      Fail(p, kNewsLayoutExpectedArgumentSignNotEol);
      break;
    }
    char c = Peek(p);
    if (c == ')') {
      ++p.pos;
      ok = true;
      break;
    }
    if (c != ',') {
      FailAtChar(p, kNewsLayoutExpectedArgumentSign);
      break;
    }
    ++p.pos;
  }
  if (ok) {
    call->call.count = count;
    call->call.arguments = static_cast<NewsLayoutExpression*>(Allocate(p, count * sizeof *arguments));
    memcpy(call->call.arguments, arguments, count * sizeof *arguments);
    call->call.values = static_cast<NewsLayoutValue*>(Allocate(p, count * sizeof(NewsLayoutValue)));
    memset(call->call.values, 0, count * sizeof(NewsLayoutValue));
  }
  if (arguments != local) free(arguments);
  return ok;
}

// A call of the function named by the identifier before the position, which is at "(".
bool ParseCall(Parser& p, const char* name, size_t length, NewsLayoutExpression* out) {
  int code = FunctionCode(name, length);
  if (code < 0) {
    char shown[1024];
    size_t n = length < sizeof shown - 1 ? length : sizeof shown - 1;
    memcpy(shown, name, n);
    shown[n] = '\0';
    Fail(p, kNewsLayoutUnknownFunction, shown);
    return false;
  }
  ++p.pos;  // "("
  memset(out, 0, sizeof *out);
  out->kind = kNewsLayoutCall;
  out->depth = 1;
  out->call.code = code;
  if (!Enter(p)) return false;
  bool ok = ParseArguments(p, out);
  --p.depth;
  return ok;
}

bool ParseUnit(Parser& p, NewsLayoutExpression* out) {
  char a = Peek(p);
  char b = At(p, p.pos + 1);
  if (a == 'p' && b == 'x') {
    out->constant.unit = kNewsLayoutUnitPlain;
  } else if (a == 'e' && b == 'm') {
    out->constant.unit = kNewsLayoutUnitEm;
  } else if (a == 'p' && b == 't') {
    out->constant.unit = kNewsLayoutUnitPt;
  } else {
    return true;
  }
  p.pos += 2;
  return true;
}

float PowerOfTen(unsigned count) {
  float power = 1;
  for (unsigned i = 0; i < count; ++i) power *= 10;
  return power;
}

bool ParseNumber(Parser& p, NewsLayoutExpression* out) {
  *out = Constant(kNewsLayoutNumber);
  uint32_t whole = 0;
  if (Peek(p) == '0' && At(p, p.pos + 1) == 'x') {
    p.pos += 2;
    if (sdk::HexDigitValue(Peek(p)) < 0) {
      Fail(p, kNewsLayoutExpectedHexDigit);
      return false;
    }
    while (sdk::HexDigitValue(Peek(p)) >= 0) whole = whole * 16 + uint32_t(sdk::HexDigitValue(p.text[p.pos++]));
    out->constant.value.number = float(whole);
    return ParseUnit(p, out);
  }
  if (Peek(p) == '0' && At(p, p.pos + 1) >= '0' && At(p, p.pos + 1) <= '7') {
    // An octal number; a decimal digit past its first digit is an error, while "08" and
    // "09" are read as decimal below.
    ++p.pos;
    while (IsDigit(Peek(p))) {
      if (Peek(p) > '7') {
        Fail(p, kNewsLayoutExpectedOctalDigit);
        return false;
      }
      whole = whole * 8 + uint32_t(p.text[p.pos++] - '0');
    }
    out->constant.value.number = float(whole);
    return ParseUnit(p, out);
  }
  while (IsDigit(Peek(p))) whole = whole * 10 + uint32_t(p.text[p.pos++] - '0');
  float value = float(whole);
  if (Peek(p) == '.') {
    ++p.pos;
    if (!IsDigit(Peek(p))) {
      Fail(p, kNewsLayoutExpectedDigit);
      return false;
    }
    uint32_t fraction = 0;
    unsigned count = 0;
    while (IsDigit(Peek(p))) {
      fraction = fraction * 10 + uint32_t(p.text[p.pos++] - '0');
      ++count;
    }
    value = value + float(fraction) / PowerOfTen(count);
  }
  out->constant.value.number = value;
  return ParseUnit(p, out);
}

bool ParseColor(Parser& p, NewsLayoutExpression* out) {
  ++p.pos;  // "#"
  size_t start = p.pos;
  while (sdk::HexDigitValue(Peek(p)) >= 0) ++p.pos;
  size_t count = p.pos - start;
  uint32_t color = 0;
  if (count == 3 || count == 4) {
    for (size_t i = 0; i < count; ++i) color = color << 8 | uint32_t(sdk::HexDigitValue(p.text[start + i]) * 0x11);
  } else if (count == 6 || count == 8) {
    for (size_t i = 0; i < count; ++i) color = color << 4 | uint32_t(sdk::HexDigitValue(p.text[start + i]));
  } else {
    Fail(p, kNewsLayoutExpectedColor);
    return false;
  }
  if (count == 3 || count == 6) color |= 0xFF000000u;
  *out = Constant(kNewsLayoutColor);
  out->constant.value.color = color;
  return true;
}

// Four hexadecimal digits at the position, or -1.
long FourHexDigits(const Parser& p, size_t at) {
  long value = 0;
  for (size_t i = 0; i < 4; ++i) {
    int digit = sdk::HexDigitValue(At(p, at + i));
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

size_t PutUtf8(char* out, uint32_t code) {
  if (code < 0x80) {
    out[0] = char(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = char(0xC0 | code >> 6);
    out[1] = char(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = char(0xE0 | code >> 12);
    out[1] = char(0x80 | (code >> 6 & 0x3F));
    out[2] = char(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | code >> 18);
  out[1] = char(0x80 | (code >> 12 & 0x3F));
  out[2] = char(0x80 | (code >> 6 & 0x3F));
  out[3] = char(0x80 | (code & 0x3F));
  return 4;
}

bool ParseString(Parser& p, NewsLayoutExpression* out) {
  char quote = p.text[p.pos++];
  size_t start = p.pos;
  // Every escape is at least as long as what it stands for, so the rest of the line is room;
  // what the string does not use is given back once it ends.
  char* value = static_cast<char*>(Allocate(p, p.lineEnd - start + 1));
  size_t used = 0;
  for (;;) {
    if (AtEol(p)) {
      Fail(p, kNewsLayoutExpectedQuote, quote);
      return false;
    }
    char c = p.text[p.pos++];
    if (c == quote) break;
    if (c != '\\') {
      value[used++] = c;
      continue;
    }
    if (AtEol(p)) continue;  // reported as an unterminated string above
    char escaped = p.text[p.pos];
    long code = escaped == 'u' ? FourHexDigits(p, p.pos + 1) : -1;
    if (code >= 0xD800 && code <= 0xDBFF) {
      long low = At(p, p.pos + 5) == '\\' && At(p, p.pos + 6) == 'u' ? FourHexDigits(p, p.pos + 7) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        used += PutUtf8(value + used, uint32_t(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)));
        p.pos += 11;
      } else {
        value[used++] = escaped;  // an unpaired high surrogate stays as it was written
        ++p.pos;
      }
    } else if (code >= 0) {
      used += PutUtf8(value + used, uint32_t(code));
      p.pos += 5;
    } else {
      value[used++] = escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
      ++p.pos;
    }
  }
  value[used] = '\0';
  Shrink(p.program, value, used + 1);
  *out = Constant(kNewsLayoutString);
  out->constant.value.string = value;
  return true;
}

// A primary at the position, which is past any blanks.
bool ParsePrimary(Parser& p, NewsLayoutExpression* out) {
  if (AtEol(p)) {
    Fail(p, kNewsLayoutUnexpectedEol);
    return false;
  }
  char c = Peek(p);
  if (IsDigit(c) || c == '.') return ParseNumber(p, out);
  if (c == '#') return ParseColor(p, out);
  if (c == '"' || c == '\'') return ParseString(p, out);
  if (c == '(') {
    ++p.pos;
    if (!Enter(p)) return false;
    bool ok = ParseExpression(p, out);
    --p.depth;
    if (!ok) return false;
    if (Peek(p) == ')') {
      ++p.pos;
      return true;
    }
    if (AtEol(p)) {
      Fail(p, kNewsLayoutExpectedParenthesisNotEol);
    } else {
      FailAtChar(p, kNewsLayoutExpectedGroupParenthesis);
    }
    return false;
  }
  if (!IsLetter(c)) {
    Fail(p, kNewsLayoutExpectedId);
    return false;
  }
  const char* name = p.text + p.pos;
  size_t length = ReadIdentifier(p);
  if ((length == 4 && memcmp(name, "true", 4) == 0) || (length == 5 && memcmp(name, "false", 5) == 0)) {
    *out = Constant(kNewsLayoutBoolean);
    out->constant.value.boolean = length == 4;
    return true;
  }
  // Blanks may stand between a function's name and its "("; after a variable they are
  // skipped anyway before the next sign.
  SkipBlanks(p);
  if (Peek(p) == '(') return ParseCall(p, name, length, out);
  memset(out, 0, sizeof *out);
  out->kind = kNewsLayoutVariable;
  out->depth = 1;
  out->name = CopyName(p, name, length);
  return true;
}

bool ParseTerm(Parser& p, NewsLayoutExpression* out) {
  SkipBlanks(p);
  char sign = Peek(p);
  if (sign != '!' && sign != '-' && sign != '+') return ParsePrimary(p, out);
  ++p.pos;
  SkipBlanks(p);
  NewsLayoutExpression term;
  if (!ParsePrimary(p, &term)) return false;
  memset(out, 0, sizeof *out);
  out->kind = kNewsLayoutPrefix;
  out->depth = term.depth + 1;
  out->prefix.term = Box(p, term);
  out->prefix.sign = sign;
  return true;
}

// The infix sign at the position: its precedence (0 for "|", the loosest, to 5 for "*" and
// "/"), its characters and length; -1 when none stands there. A single "=" or "!" is no sign.
int InfixSign(const Parser& p, char sign[2], size_t* length) {
  char c = Peek(p);
  char next = At(p, p.pos + 1);
  sign[0] = c;
  sign[1] = '\0';
  *length = 1;
  switch (c) {
    case '|': return 0;
    case '&': return 1;
    case '=':
    case '!':
      if (next != '=') return -1;
      sign[1] = next;
      *length = 2;
      return 2;
    case '<':
    case '>':
      if (next == '=') {
        sign[1] = next;
        *length = 2;
      }
      return 3;
    case '+':
    case '-': return 4;
    case '*':
    case '/': return 5;
    default: return -1;
  }
}

// A term, then every infix sign of at least the given precedence with its right side, which
// in turn takes the signs that bind tighter: all signs are left-associative.
bool ParseInfix(Parser& p, int lowest, NewsLayoutExpression* out) {
  if (!ParseTerm(p, out)) return false;
  for (;;) {
    SkipBlanks(p);
    char sign[2];
    size_t length;
    int level = InfixSign(p, sign, &length);
    if (level < lowest) return true;
    p.pos += length;
    NewsLayoutExpression right;
    if (!ParseInfix(p, level + 1, &right)) return false;
    NewsLayoutExpression infix;
    memset(&infix, 0, sizeof infix);
    infix.kind = kNewsLayoutInfix;
    infix.depth = (out->depth > right.depth ? out->depth : right.depth) + 1;
    infix.infix.left = Box(p, *out);
    infix.infix.right = Box(p, right);
    infix.infix.sign[0] = sign[0];
    infix.infix.sign[1] = sign[1];
    *out = infix;
    // A long chain of signs builds a deep tree that a run walks recursively.
    if (p.depth + out->depth > kNewsLayoutMaxExpressionDepth) {
      Fail(p, kNewsLayoutTooDeepExpression);
      return false;
    }
  }
}

// An expression, and the blanks after it.
bool ParseExpression(Parser& p, NewsLayoutExpression* out) { return ParseInfix(p, 0, out); }

void AddStatement(NewsLayoutProgram* program, const NewsLayoutStatement& statement) {
  if (program->count == program->capacity) {
    program->capacity = program->capacity ? program->capacity * 2 : 4;
    program->statements = static_cast<NewsLayoutStatement*>(
        realloc(program->statements, program->capacity * sizeof(NewsLayoutStatement)));
  }
  program->statements[program->count++] = statement;
}

NewsLayoutStatement Statement(int kind) {
  NewsLayoutStatement statement;
  memset(&statement, 0, sizeof statement);
  statement.kind = kind;
  return statement;
}

bool ExpectEol(Parser& p) {
  SkipBlanks(p);
  if (AtEol(p)) return true;
  Fail(p, kNewsLayoutExpectedEol);
  return false;
}

struct OpenIfs {
  unsigned count;
  bool hadElse[kNewsLayoutMaxOpenIfs];
};

bool ParseStatement(Parser& p, NewsLayoutProgram* program, OpenIfs& ifs) {
  SkipBlanks(p);
  if (AtEol(p) || Peek(p) == '#') return true;
  if (!IsLetter(Peek(p))) {
    Fail(p, kNewsLayoutExpectedId);
    return false;
  }
  const char* name = p.text + p.pos;
  size_t length = ReadIdentifier(p);
  SkipBlanks(p);
  auto is = [&](const char* word) { return strlen(word) == length && memcmp(word, name, length) == 0; };

  if (AtEol(p)) {
    if (is("fi")) {
      if (!ifs.count) {
        Fail(p, kNewsLayoutUnexpectedFi);
        return false;
      }
      --ifs.count;
      AddStatement(program, Statement(kNewsLayoutFi));
      return true;
    }
    if (is("else")) {
      if (!ifs.count || ifs.hadElse[ifs.count - 1]) {
        Fail(p, kNewsLayoutUnexpectedElse);
        return false;
      }
      ifs.hadElse[ifs.count - 1] = true;
      AddStatement(program, Statement(kNewsLayoutElse));
      return true;
    }
    NewsLayoutStatement statement = Statement(kNewsLayoutExpressionStatement);
    statement.expression.kind = kNewsLayoutVariable;
    statement.expression.depth = 1;
    statement.expression.name = CopyName(p, name, length);
    AddStatement(program, statement);
    return true;
  }

  char c = Peek(p);
  if (c == '=') {
    ++p.pos;
    NewsLayoutStatement statement = Statement(kNewsLayoutAssignment);
    if (!ParseExpression(p, &statement.expression)) return false;
    statement.target = CopyName(p, name, length);
    AddStatement(program, statement);
    return ExpectEol(p);
  }
  if (c == '(' && is("if")) {
    if (ifs.count == kNewsLayoutMaxOpenIfs) {
      Fail(p, kNewsLayoutTooDeepIfs);
      return false;
    }
    ++p.pos;
    NewsLayoutStatement statement = Statement(kNewsLayoutIf);
    if (!ParseExpression(p, &statement.expression)) return false;
    AddStatement(program, statement);
    SkipBlanks(p);
    if (AtEol(p)) {
      Fail(p, kNewsLayoutExpectedParenthesisNotEol);
      return false;
    }
    if (Peek(p) != ')') {
      FailAtChar(p, kNewsLayoutExpectedIfParenthesis);
      return false;
    }
    ++p.pos;
    ifs.hadElse[ifs.count++] = false;
    return ExpectEol(p);
  }
  if (c == '(') {
    NewsLayoutStatement statement = Statement(kNewsLayoutExpressionStatement);
    if (!ParseCall(p, name, length, &statement.expression)) return false;
    AddStatement(program, statement);
    return ExpectEol(p);
  }
  FailAtChar(p, kNewsLayoutExpectedStatementSign);
  return false;
}

}  // namespace

NewsLayoutProgram* NewsLayoutProgram_parse(const char* text, size_t length, NewsLayoutErrorCallback onError,
                                           void* errorData) {
  NewsLayoutProgram* program = static_cast<NewsLayoutProgram*>(calloc(1, sizeof(NewsLayoutProgram)));
  if (!program) abort();
  Parser p{program, text, length, 0, 0, 1, 0, false, onError, errorData};
  OpenIfs ifs{};
  size_t start = 0;
  while (start < length || (start == 0 && length == 0)) {
    const char* newline = length ? static_cast<const char*>(memchr(text + start, '\n', length - start)) : nullptr;
    size_t end = newline ? size_t(newline - text) : length;
    p.pos = start;
    p.lineEnd = end > start && text[end - 1] == '\r' && newline ? end - 1 : end;
    if (!ParseStatement(p, program, ifs)) {
      NewsLayoutProgram_free(program);
      return nullptr;
    }
    if (!newline) break;
    start = end + 1;
    ++p.line;
  }
  if (ifs.count) {
    Fail(p, kNewsLayoutExpectedFi);
    NewsLayoutProgram_free(program);
    return nullptr;
  }
  return program;
}

void NewsLayoutProgram_free(NewsLayoutProgram* program) {
  if (!program) return;
  for (NewsLayoutBlock* block = program->blocks; block;) {
    NewsLayoutBlock* next = block->next;
    free(block);
    block = next;
  }
  free(program->statements);
  free(program);
}
