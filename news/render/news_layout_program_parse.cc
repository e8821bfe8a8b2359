// The tile layout language's parser: line by line, one statement per line, expressions by
// recursive descent over seven precedence levels. Every read is bounded by the end of the
// current line, which is never past the given length.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "news/render/news_layout_program.h"
#include "news/render/news_layout_program_format.h"

namespace {

struct Parser {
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdChar(char c) { return IsLetter(c) || IsDigit(c); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

char* CopyName(const char* start, size_t length) {
  char* name = static_cast<char*>(malloc(length + 1));
  memcpy(name, start, length);
  name[length] = '\0';
  return name;
}

size_t ReadIdentifier(Parser& p) {
  size_t start = p.pos;
  while (p.pos < p.lineEnd && IsIdChar(p.text[p.pos])) ++p.pos;
  return p.pos - start;
}

int FunctionCode(const char* name, size_t length) {
  for (const NewsLayoutFunctionName& f : kNewsLayoutFunctionNames) {
    if (strlen(f.name) == length && memcmp(f.name, name, length) == 0) return f.code;
  }
  return -1;
}

bool ParseExpression(Parser& p, NewsLayoutExpression* out);
void FreeExpression(NewsLayoutExpression* e);

// Each nested expression counts one level; beyond the bound the parse fails.
bool Enter(Parser& p) {
  if (++p.depth > kNewsLayoutMaxExpressionDepth) {
    Fail(p, kNewsLayoutTooDeepExpression);
    return false;
  }
  return true;
}

NewsLayoutExpression* Box(const NewsLayoutExpression& e) {
  NewsLayoutExpression* boxed = static_cast<NewsLayoutExpression*>(malloc(sizeof e));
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

// The arguments after "(", up to and with ")".
bool ParseArguments(Parser& p, NewsLayoutExpression* call) {
  unsigned capacity = 0;
  SkipBlanks(p);
  if (Peek(p) == ')') {
    ++p.pos;
    return true;
  }
  for (;;) {
    NewsLayoutExpression argument;
    if (!ParseExpression(p, &argument)) return false;
    if (call->call.count == capacity) {
      capacity = capacity ? capacity * 2 : 4;
      call->call.arguments =
          static_cast<NewsLayoutExpression*>(realloc(call->call.arguments, capacity * sizeof argument));
    }
    call->call.arguments[call->call.count++] = argument;
    if (argument.depth >= call->depth) call->depth = argument.depth + 1;
    SkipBlanks(p);
    if (AtEol(p)) {
      Fail(p, kNewsLayoutExpectedArgumentSignNotEol);
      return false;
    }
    char c = Peek(p);
    ++p.pos;
    if (c == ')') break;
    if (c != ',') {
      --p.pos;
      FailAtChar(p, kNewsLayoutExpectedArgumentSign);
      return false;
    }
  }
  call->call.values = static_cast<NewsLayoutValue*>(calloc(call->call.count, sizeof(NewsLayoutValue)));
  return true;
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
  if (!ok) {
    FreeExpression(out);
    return false;
  }
  return true;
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
    if (HexValue(Peek(p)) < 0) {
      Fail(p, kNewsLayoutExpectedHexDigit);
      return false;
    }
    while (HexValue(Peek(p)) >= 0) whole = whole * 16 + uint32_t(HexValue(p.text[p.pos++]));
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
  while (HexValue(Peek(p)) >= 0) ++p.pos;
  size_t count = p.pos - start;
  uint32_t color = 0;
  if (count == 3 || count == 4) {
    for (size_t i = 0; i < count; ++i) color = color << 8 | uint32_t(HexValue(p.text[start + i]) * 0x11);
  } else if (count == 6 || count == 8) {
    for (size_t i = 0; i < count; ++i) color = color << 4 | uint32_t(HexValue(p.text[start + i]));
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
    int digit = HexValue(At(p, at + i));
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
  // Every escape is at least as long as what it stands for, so the source's length is room.
  char* value = static_cast<char*>(malloc(p.lineEnd - start + 1));
  size_t used = 0;
  for (;;) {
    if (AtEol(p)) {
      free(value);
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
  *out = Constant(kNewsLayoutString);
  out->constant.value.string = value;
  return true;
}

bool ParsePrimary(Parser& p, NewsLayoutExpression* out) {
  SkipBlanks(p);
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
    SkipBlanks(p);
    if (Peek(p) == ')') {
      ++p.pos;
      return true;
    }
    if (AtEol(p)) {
      Fail(p, kNewsLayoutExpectedParenthesisNotEol);
    } else {
      FailAtChar(p, kNewsLayoutExpectedGroupParenthesis);
    }
    FreeExpression(out);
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
  size_t afterName = p.pos;
  SkipBlanks(p);
  if (Peek(p) == '(') return ParseCall(p, name, length, out);
  p.pos = afterName;
  memset(out, 0, sizeof *out);
  out->kind = kNewsLayoutVariable;
  out->depth = 1;
  out->name = CopyName(name, length);
  return true;
}

bool ParseTerm(Parser& p, NewsLayoutExpression* out) {
  SkipBlanks(p);
  char sign = Peek(p);
  if (sign != '!' && sign != '-' && sign != '+') return ParsePrimary(p, out);
  ++p.pos;
  NewsLayoutExpression term;
  if (!ParsePrimary(p, &term)) return false;
  memset(out, 0, sizeof *out);
  out->kind = kNewsLayoutPrefix;
  out->depth = term.depth + 1;
  out->prefix.term = Box(term);
  out->prefix.sign = sign;
  return true;
}

// The infix signs of each level, two-character signs first.
const char* const kLevelSigns[][4] = {
    {"|"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/"},
};
constexpr int kInfixLevels = 6;

// The length of the level's sign at the position, or 0.
size_t MatchSign(const Parser& p, int level, char sign[2]) {
  for (const char* candidate : kLevelSigns[level]) {
    if (!candidate) break;
    size_t length = strlen(candidate);
    if (Peek(p) != candidate[0]) continue;
    if (length == 2 && At(p, p.pos + 1) != candidate[1]) continue;
    sign[0] = candidate[0];
    sign[1] = length == 2 ? candidate[1] : '\0';
    return length;
  }
  return 0;
}

bool ParseLevel(Parser& p, int level, NewsLayoutExpression* out) {
  if (level == kInfixLevels) return ParseTerm(p, out);
  if (!ParseLevel(p, level + 1, out)) return false;
  for (;;) {
    SkipBlanks(p);
    char sign[2];
    size_t length = MatchSign(p, level, sign);
    if (!length) return true;
    p.pos += length;
    NewsLayoutExpression right;
    if (!ParseLevel(p, level + 1, &right)) {
      FreeExpression(out);
      return false;
    }
    NewsLayoutExpression infix;
    memset(&infix, 0, sizeof infix);
    infix.kind = kNewsLayoutInfix;
    infix.depth = (out->depth > right.depth ? out->depth : right.depth) + 1;
    infix.infix.left = Box(*out);
    infix.infix.right = Box(right);
    infix.infix.sign[0] = sign[0];
    infix.infix.sign[1] = sign[1];
    *out = infix;
    // A long chain of signs builds a deep tree that a run walks recursively.
    if (p.depth + out->depth > kNewsLayoutMaxExpressionDepth) {
      Fail(p, kNewsLayoutTooDeepExpression);
      FreeExpression(out);
      return false;
    }
  }
}

bool ParseExpression(Parser& p, NewsLayoutExpression* out) { return ParseLevel(p, 0, out); }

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
    statement.expression.name = CopyName(name, length);
    AddStatement(program, statement);
    return true;
  }

  char c = Peek(p);
  if (c == '=') {
    ++p.pos;
    NewsLayoutStatement statement = Statement(kNewsLayoutAssignment);
    if (!ParseExpression(p, &statement.expression)) return false;
    statement.target = CopyName(name, length);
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

// Frees what the node owns (not the node itself).
void FreeExpression(NewsLayoutExpression* e) {
  switch (e->kind) {
    case kNewsLayoutConstant:
      if (e->constant.value.type == kNewsLayoutString) free(const_cast<char*>(e->constant.value.string));
      break;
    case kNewsLayoutVariable: free(e->name); break;
    case kNewsLayoutCall:
      for (unsigned i = 0; i < e->call.count; ++i) FreeExpression(&e->call.arguments[i]);
      free(e->call.arguments);
      free(e->call.values);
      break;
    case kNewsLayoutInfix:
      FreeExpression(e->infix.left);
      FreeExpression(e->infix.right);
      free(e->infix.left);
      free(e->infix.right);
      break;
    case kNewsLayoutPrefix:
      FreeExpression(e->prefix.term);
      free(e->prefix.term);
      break;
  }
  memset(e, 0, sizeof *e);
}

}  // namespace

NewsLayoutProgram* NewsLayoutProgram_parse(const char* text, size_t length, NewsLayoutErrorCallback onError,
                                           void* errorData) {
  NewsLayoutProgram* program = static_cast<NewsLayoutProgram*>(calloc(1, sizeof(NewsLayoutProgram)));
  Parser p{text, length, 0, 0, 1, 0, false, onError, errorData};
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
  for (unsigned i = 0; i < program->count; ++i) {
    free(program->statements[i].target);
    FreeExpression(&program->statements[i].expression);
  }
  free(program->statements);
  free(program);
}
