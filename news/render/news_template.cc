#include "news/render/news_template.h"

#include <stdarg.h>
#include <stdio.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>

#include "sdk/foundation/byte_sink.h"

namespace {

enum NodeKind { kText = 0, kRaw = 1, kHTML = 2, kScript = 3, kIf = 4, kIfNot = 5 };
enum ExprKind { kName = 0, kString = 1, kInteger = 2, kCall = 3, kIndexedName = 4, kEmpty = 5 };
enum Context { kTagContext, kArgumentContext, kIndexContext };

struct Expr {
  Expr* chain;    // the next member name, after a "."
  Expr* arg;      // a call's first argument, or an indexed name's index
  Expr* nextArg;  // the next argument of the same call
  int kind;       // ExprKind
  // The pool offset of a name or string (from 1), an integer's value, or a text node's
  // offset in the source.
  int32_t value;
  uint32_t length;            // a text node's length in the source
  uint32_t argCountMinusOne;  // kept in a call's first argument
};

struct Node {
  Node* next;
  int kind;  // NodeKind
  Expr expr;
  uint32_t skip;  // for ifs: how many following nodes form the branch
  bool open;      // an if whose branch has not been closed yet
};

}  // namespace

struct NewsTemplate {
  char* source;
  char* pool;  // every name and unescaped string, NUL-terminated; offset 0 is unused
  size_t poolLength;
  size_t poolCapacity;
  Node* first;
  Node* last;
  uint32_t nodeCount;
};

namespace {

void* Allocate(size_t size) {
  void* p = calloc(1, size ? size : 1);
  if (!p) abort();
  return p;
}

void FreeExprList(Expr* e);

// Frees what an expression holds: its arguments or index, and its chain. Chains and
// argument lists are walked; only arguments and indexes recurse, as deep as the parser let
// them nest.
void FreeExprFields(Expr* e) {
  for (Expr* a = e->arg; a;) {
    Expr* next = a->nextArg;
    FreeExprList(a);
    a = next;
  }
  FreeExprList(e->chain);
}

// Frees an expression and the members chained after it.
void FreeExprList(Expr* e) {
  while (e) {
    Expr* next = e->chain;
    e->chain = nullptr;
    FreeExprFields(e);
    free(e);
    e = next;
  }
}

Expr* CopyArguments(const Expr* a);

// A copy of an expression and the members chained after it.
Expr* CopyExprList(const Expr* e) {
  Expr* head = nullptr;
  Expr** tail = &head;
  for (; e; e = e->chain) {
    Expr* copy = static_cast<Expr*>(Allocate(sizeof(Expr)));
    *copy = *e;
    copy->chain = nullptr;
    copy->nextArg = nullptr;
    copy->arg = CopyArguments(e->arg);
    *tail = copy;
    tail = &copy->chain;
  }
  return head;
}

Expr* CopyArguments(const Expr* a) {
  Expr* head = nullptr;
  Expr** tail = &head;
  for (; a; a = a->nextArg) {
    *tail = CopyExprList(a);
    tail = &(*tail)->nextArg;
  }
  return head;
}

void FreeNodes(Node* n) {
  while (n) {
    Node* next = n->next;
    FreeExprFields(&n->expr);
    free(n);
    n = next;
  }
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

struct Parser {
  NewsTemplate* t;
  const char* s;
  size_t p;
  unsigned long line;
  NewsTemplateErrorFn error;
  void* errorData;
  int depth;
  // The open if and else nodes, innermost last, with their positions in the node list.
  Node** open;
  uint32_t* openIndex;
  size_t openCount;
  size_t openCapacity;
};

__attribute__((format(printf, 2, 3))) void Report(Parser* ps, const char* format, ...) {
  if (!ps->error) return;
  char message[512];
  int prefix = snprintf(message, sizeof message, "%lu: ", ps->line);
  va_list args;
  va_start(args, format);
  vsnprintf(message + prefix, sizeof message - size_t(prefix), format, args);
  va_end(args);
  ps->error(ps->errorData, message);
}

void SkipBlanks(Parser* ps) {
  while (IsBlank(ps->s[ps->p])) ++ps->p;
}

bool AtClose(const Parser* ps) { return ps->s[ps->p] == '}' && ps->s[ps->p + 1] == '}'; }

void PoolReserve(NewsTemplate* t, size_t more) {
  if (more <= t->poolCapacity - t->poolLength) return;
  size_t needed = t->poolLength + more;
  size_t capacity = t->poolCapacity * 2 > needed ? t->poolCapacity * 2 : needed;
  char* pool = static_cast<char*>(realloc(t->pool, capacity));
  if (!pool) abort();
  t->pool = pool;
  t->poolCapacity = capacity;
}

int32_t PoolAdd(NewsTemplate* t, const char* text, size_t length) {
  PoolReserve(t, length + 1);
  int32_t offset = int32_t(t->poolLength);
  memcpy(t->pool + t->poolLength, text, length);
  t->pool[t->poolLength + length] = '\0';
  t->poolLength += length + 1;
  return offset;
}

Expr* NewExpr(int kind, int32_t value) {
  Expr* e = static_cast<Expr*>(Allocate(sizeof(Expr)));
  e->kind = kind;
  e->value = value;
  return e;
}

Expr* ParseExpression(Parser* ps, Context context);

Expr* ParseStringLiteral(Parser* ps) {
  NewsTemplate* t = ps->t;
  size_t start = t->poolLength;
  ++ps->p;
  for (;; ++ps->p) {
    char c = ps->s[ps->p];
    if (c == '"') break;
    // A backslash takes the next character as it is.
    if (c == '\\') c = ps->s[++ps->p];
    if (c == '\0') {
      t->poolLength = start;
      return nullptr;
    }
    PoolReserve(t, 1);
    t->pool[t->poolLength++] = c;
  }
  ++ps->p;
  PoolReserve(t, 1);
  t->pool[t->poolLength++] = '\0';
  return NewExpr(kString, int32_t(start));
}

Expr* ParseIntegerLiteral(Parser* ps, Context context) {
  uint32_t value = 0;
  while (IsDigit(ps->s[ps->p])) value = value * 10 + uint32_t(ps->s[ps->p++] - '0');
  char c = ps->s[ps->p];
  if (!IsBlank(c)) {
    if (context == kTagContext && !AtClose(ps)) {
      Report(ps, "Expected `}}`, got '%c'", c);
      return nullptr;
    }
    if (context == kArgumentContext && c != ',' && c != ')') {
      Report(ps, "Expected ',' or ')', got '%c'", c);
      return nullptr;
    }
    if (context == kIndexContext && c != ']') {
      Report(ps, "Expected ']' got '%c'", c);
      return nullptr;
    }
  }
  return NewExpr(kInteger, int32_t(value));
}

// Scans a name and checks it; the expression fails (NULL) when it is not one.
Expr* ParseName(Parser* ps, Context context, bool first) {
  const char* s = ps->s;
  size_t start = ps->p;
  for (;; ++ps->p) {
    char c = s[ps->p];
    if (c == '\0' || IsBlank(c) || c == '.' || c == '[') break;
    if (c == '(' && first && context != kIndexContext) break;
    if (context == kTagContext && AtClose(ps)) break;
    if (context == kArgumentContext && (c == ')' || c == ',')) break;
    if (context == kIndexContext && c == ']') break;
  }
  size_t length = ps->p - start;
  bool valid = length > 0 && IsNameStart(s[start]);
  for (size_t i = 1; valid && i < length; ++i) valid = IsNameChar(s[start + i]);
  if (!valid) {
    Report(ps, "Expected identifier '%.*s'", int(length), s + start);
    return nullptr;
  }
  return NewExpr(kName, PoolAdd(ps->t, s + start, length));
}

// Enters an argument list or an index, refusing nesting beyond the bound.
bool Enter(Parser* ps) {
  if (ps->depth >= kNewsTemplateMaxNesting) {
    Report(ps, "Expression nested deeper than %d", kNewsTemplateMaxNesting);
    return false;
  }
  ++ps->depth;
  return true;
}

// "[" index "]" after a name, making it an indexed name.
bool ParseIndex(Parser* ps, Expr* name) {
  ++ps->p;
  if (!Enter(ps)) return false;
  SkipBlanks(ps);
  Expr* index = ParseExpression(ps, kIndexContext);
  --ps->depth;
  if (!index) return false;
  name->kind = kIndexedName;
  name->arg = index;
  SkipBlanks(ps);
  if (ps->s[ps->p] != ']') {
    Report(ps, "Expected ']', got '%c'", ps->s[ps->p]);
    return false;
  }
  ++ps->p;
  return true;
}

bool ParseArguments(Parser* ps, Expr* call) {
  ++ps->p;
  if (!Enter(ps)) return false;
  SkipBlanks(ps);
  bool ok = true;
  if (ps->s[ps->p] == ')') {
    ++ps->p;
  } else {
    Expr** tail = &call->arg;
    uint32_t count = 0;
    for (;;) {
      SkipBlanks(ps);
      Expr* arg = ParseExpression(ps, kArgumentContext);
      if (!arg) {
        ok = false;
        break;
      }
      *tail = arg;
      tail = &arg->nextArg;
      ++count;
      SkipBlanks(ps);
      char c = ps->s[ps->p];
      if (c == '\0') {
        ok = false;
        break;
      }
      ++ps->p;
      if (c == ')') break;
    }
    if (call->arg) call->arg->argCountMinusOne = count - 1;
  }
  --ps->depth;
  return ok;
}

Expr* ParseNameExpression(Parser* ps, Context context) {
  char c = ps->s[ps->p];
  if (context == kArgumentContext) {
    if (c == ')' || c == ',') return NewExpr(kEmpty, 0);
    if (c == '.' || c == '[') {
      Report(ps, "Need expression before '.' and '['");
      return nullptr;
    }
  }
  Expr* root = ParseName(ps, context, true);
  if (!root) return nullptr;
  bool ok = true;
  if (ps->s[ps->p] == '(') {
    root->kind = kCall;
    ok = ParseArguments(ps, root);
    // A call's result cannot be indexed.
    if (ok && ps->s[ps->p] == '[') {
      Report(ps, "Unexpected '[' after a call");
      ok = false;
    }
  } else if (ps->s[ps->p] == '[') {
    ok = ParseIndex(ps, root);
  }
  Expr** tail = &root->chain;
  while (ok && ps->s[ps->p] == '.') {
    ++ps->p;
    Expr* member = ParseName(ps, context, false);
    if (!member) {
      ok = false;
      break;
    }
    *tail = member;
    tail = &member->chain;
    if (ps->s[ps->p] == '[') ok = ParseIndex(ps, member);
  }
  if (!ok) {
    FreeExprList(root);
    return nullptr;
  }
  return root;
}

Expr* ParseExpression(Parser* ps, Context context) {
  char c = ps->s[ps->p];
  if (c == '\0' || (context == kTagContext && AtClose(ps))) return nullptr;
  if (c == '"') return ParseStringLiteral(ps);
  if (IsDigit(c)) return ParseIntegerLiteral(ps, context);
  return ParseNameExpression(ps, context);
}

Node* AppendNode(Parser* ps, int kind) {
  Node* n = static_cast<Node*>(Allocate(sizeof(Node)));
  n->kind = kind;
  if (ps->t->last)
    ps->t->last->next = n;
  else
    ps->t->first = n;
  ps->t->last = n;
  ++ps->t->nodeCount;
  return n;
}

void AppendText(Parser* ps, size_t start, size_t end) {
  Node* n = AppendNode(ps, kText);
  n->expr.kind = kString;
  n->expr.value = int32_t(start);
  n->expr.length = uint32_t(end - start);
}

void PushOpen(Parser* ps, Node* n) {
  if (ps->openCount == ps->openCapacity) {
    ps->openCapacity = ps->openCapacity ? ps->openCapacity * 2 : 8;
    ps->open = static_cast<Node**>(realloc(ps->open, ps->openCapacity * sizeof(Node*)));
    ps->openIndex = static_cast<uint32_t*>(realloc(ps->openIndex, ps->openCapacity * sizeof(uint32_t)));
    if (!ps->open || !ps->openIndex) abort();
  }
  n->open = true;
  ps->open[ps->openCount] = n;
  ps->openIndex[ps->openCount++] = ps->t->nodeCount - 1;
}

// Closes the innermost open branch: it covers every node after it.
Node* CloseInnermost(Parser* ps) {
  Node* n = ps->open[--ps->openCount];
  n->skip = ps->t->nodeCount - ps->openIndex[ps->openCount] - 1;
  n->open = false;
  return n;
}

// One tag, from its directive to its closing braces. False on an error (reported).
bool ParseTag(Parser* ps) {
  const char* s = ps->s;
  SkipBlanks(ps);
  char c = s[ps->p];
  if (c == ':' || c == '>' || c == '\\' || (c == 'i' && s[ps->p + 1] == 'f' && IsBlank(s[ps->p + 2]))) {
    int kind = c == ':' ? kHTML : c == '>' ? kRaw : c == '\\' ? kScript : kIf;
    ps->p += kind == kIf ? 3 : 1;
    SkipBlanks(ps);
    if (kind == kIf && s[ps->p] == '!') {
      kind = kIfNot;
      ++ps->p;
      SkipBlanks(ps);
    }
    Expr* e = ParseExpression(ps, kTagContext);
    if (!e) {
      Report(ps, "Expected expression");
      return false;
    }
    Node* n = AppendNode(ps, kind);
    n->expr = *e;
    free(e);
    if (kind == kIf || kind == kIfNot) PushOpen(ps, n);
  } else if (strncmp(s + ps->p, "else", 4) == 0) {
    ps->p += 4;
    if (ps->openCount == 0) {
      Report(ps, "Unexpected else");
      return false;
    }
    Node* branch = CloseInnermost(ps);
    Node* other = AppendNode(ps, branch->kind == kIf ? kIfNot : kIf);
    other->expr = branch->expr;
    other->expr.chain = CopyExprList(branch->expr.chain);
    other->expr.arg = CopyArguments(branch->expr.arg);
    PushOpen(ps, other);
  } else if (strncmp(s + ps->p, "/if", 3) == 0) {
    ps->p += 3;
    if (ps->openCount == 0) {
      Report(ps, "Unexpected /if");
      return false;
    }
    CloseInnermost(ps);
  } else {
    Report(ps, "Expected ':', '>', '\\', 'if', 'else' or '/if' not: %c", c);
    return false;
  }
  SkipBlanks(ps);
  if (s[ps->p] == '\0') {
    Report(ps, "Expected }}");
    return false;
  }
  if (!AtClose(ps)) {
    Report(ps, "Unexpected characters at end: '%s'", s + ps->p);
    return false;
  }
  ps->p += 2;
  return true;
}

unsigned long CountNewlines(const char* s, size_t length) {
  unsigned long count = 0;
  for (const char* p = s; (p = static_cast<const char*>(memchr(p, '\n', length - size_t(p - s))));) {
    ++count;
    ++p;
  }
  return count;
}

}  // namespace

NewsTemplate* NewsTemplate_parse(const char* text, NewsTemplateErrorFn error, void* errorData) {
  size_t length = strnlen(text, kNewsTemplateMaxLength + 1);
  if (length > kNewsTemplateMaxLength) {
    if (error) {
      char message[512];
      snprintf(message, sizeof message, "1: Template longer than %zu bytes", kNewsTemplateMaxLength);
      error(errorData, message);
    }
    return nullptr;
  }
  NewsTemplate* t = static_cast<NewsTemplate*>(Allocate(sizeof(NewsTemplate)));
  t->source = static_cast<char*>(Allocate(length + 1));
  memcpy(t->source, text, length);
  t->pool = static_cast<char*>(Allocate(64));
  t->poolCapacity = 64;
  t->poolLength = 1;  // offsets start at 1

  Parser ps = {};
  ps.t = t;
  ps.s = t->source;
  ps.line = 1;
  ps.error = error;
  ps.errorData = errorData;
  bool ok = true;
  for (;;) {
    size_t textStart = ps.p;
    const char* tag = strstr(t->source + ps.p, "{{");
    size_t tagStart = tag ? size_t(tag - t->source) : length;
    ps.line += CountNewlines(t->source + textStart, tagStart - textStart);
    if (tagStart > textStart || (!tag && !t->first)) AppendText(&ps, textStart, tagStart);
    if (!tag) break;
    ps.p = tagStart + 2;
    if (!ParseTag(&ps)) {
      ok = false;
      break;
    }
  }
  if (ok && ps.openCount > 0) {
    Report(&ps, "Expected else or /if");
    ok = false;
  }
  free(ps.open);
  free(ps.openIndex);
  if (!ok) {
    NewsTemplate_free(t);
    return nullptr;
  }
  return t;
}

void NewsTemplate_free(NewsTemplate* t) {
  if (!t) return;
  FreeNodes(t->first);
  free(t->pool);
  free(t->source);
  free(t);
}

// ---- Rendering

namespace {

struct Renderer {
  const char* pool;  // the template's names and strings
  NewsTemplateLookupFn lookup;
  NewsTemplateCallFn call;
  void* data;
};

__attribute__((noinline)) void FreeOwned(NewsTemplateValue* v) {
  if (v->type == NewsTemplateValue_string)
    free(const_cast<char*>(v->string));
  else
    free(v->object);
}

// Frees an owned payload; the value is undefined afterwards.
inline void Release(NewsTemplateValue* v) {
  if ((v->type == NewsTemplateValue_string && v->stringOwned) ||
      ((v->type == NewsTemplateValue_object || v->type == NewsTemplateValue_array) && v->objectOwned))
    FreeOwned(v);
  v->type = NewsTemplateValue_undefined;
}

// Callbacks get their out value cleared.
inline void Clear(NewsTemplateValue* v) { memset(static_cast<void*>(v), 0, sizeof *v); }

void Evaluate(const Renderer* r, const Expr* e, NewsTemplateValue* out);

// Replaces an array by its element for the index expression; the array is released.
void ApplyIndex(const Renderer* r, NewsTemplateValue* value, const Expr* indexExpr) {
  NewsTemplateValue result;
  Clear(&result);
  if (value->type == NewsTemplateValue_array && value->index) {
    NewsTemplateValue index;
    Evaluate(r, indexExpr, &index);
    value->index(&result, r->data, value->object, index);
    Release(&index);
  }
  Release(value);
  *value = result;
}

// Calls with up to this many arguments keep them on the stack.
constexpr unsigned kLocalArguments = 8;

// The result of a call (without its chain) into out, which is clear.
__attribute__((noinline)) void EvaluateCall(const Renderer* r, const Expr* e, NewsTemplateValue* out) {
  unsigned count = e->arg ? e->arg->argCountMinusOne + 1 : 0;
  NewsTemplateValue local[kLocalArguments];
  NewsTemplateValue* args = local;
  if (count > kLocalArguments) {
    args = static_cast<NewsTemplateValue*>(malloc(count * sizeof(NewsTemplateValue)));
    if (!args) abort();
  }
  unsigned i = 0;
  for (const Expr* a = e->arg; a && i < count; a = a->nextArg) Evaluate(r, a, &args[i++]);
  for (; i < count; ++i) Clear(&args[i]);
  if (r->call) r->call(out, r->data, r->pool + e->value, count, count ? args : nullptr);
  for (i = 0; i < count; ++i) Release(&args[i]);
  if (args != local) free(args);
}

// The value of the expression into out, which need not be cleared. After a name, a call or
// an index, the chain's members are looked up one after another; each object is released
// once its member is taken.
void Evaluate(const Renderer* r, const Expr* e, NewsTemplateValue* out) {
  Clear(out);
  switch (e->kind) {
    case kString:
      out->type = NewsTemplateValue_string;
      out->string = r->pool + e->value;
      return;
    case kInteger:
      out->type = NewsTemplateValue_integer;
      out->integer = e->value;
      return;
    case kName:
    case kIndexedName:
      if (r->lookup) r->lookup(out, r->data, nullptr, r->pool + e->value);
      if (e->kind == kIndexedName) ApplyIndex(r, out, e->arg);
      break;
    case kCall: EvaluateCall(r, e, out); break;
    default: return;
  }
  for (const Expr* m = e->chain; m; m = m->chain) {
    // The object (or whatever stands in its place) is released once its member is taken.
    int type = out->type;
    NewsTemplateLookupFn lookup = type == NewsTemplateValue_object ? out->lookup : nullptr;
    void* object = type == NewsTemplateValue_string ? const_cast<char*>(out->string) : out->object;
    bool owned = type == NewsTemplateValue_string                                      ? out->stringOwned
                 : type == NewsTemplateValue_object || type == NewsTemplateValue_array ? out->objectOwned
                                                                                       : false;
    Clear(out);
    if (lookup) lookup(out, r->data, object, r->pool + m->value);
    if (owned) free(object);
    if (m->kind == kIndexedName) ApplyIndex(r, out, m->arg);
  }
}

bool IsTrue(const NewsTemplateValue& v) {
  switch (v.type) {
    case NewsTemplateValue_string: return v.string && v.string[0];
    case NewsTemplateValue_integer: return v.integer != 0;
    case NewsTemplateValue_boolean: return v.boolean;
    case NewsTemplateValue_object:
    case NewsTemplateValue_array: return true;
    default: return false;
  }
}

const char kHex[] = "0123456789abcdef";

// The bytes the two escapings stop at: kHTMLAlways and kHTMLAttribute those HTML escaping
// replaces in every mode and in attribute mode only; kScriptSpecial those script escaping
// does not copy as they are (its six escaped characters and every byte from 0x80). The
// stretches between them are found sixteen bytes at a time (SSE2 or NEON where the compiler
// has them) and written whole.
enum : uint8_t { kHTMLAlways = 1, kHTMLAttribute = 2, kScriptSpecial = 4 };

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int8_t SignedBytes16 __attribute__((vector_size(16)));

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a load is the lowest");

template <uint8_t kClasses>
constexpr bool IsSpecial(uint8_t c) {
  return ((kClasses & kHTMLAlways) && (c == '&' || c == '<' || c == '>')) ||
         ((kClasses & kHTMLAttribute) && (c == '"' || c == '\'')) ||
         ((kClasses & kScriptSpecial) &&
          (c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '\\' || c > 0x7F));
}

// One bit per byte of the sixteen at s, set for the bytes that have one of the classes.
template <uint8_t kClasses>
inline uint32_t SpecialMask(const uint8_t* s) {
  Bytes16 v;
  memcpy(&v, s, sizeof v);
  Bytes16 found = {};
  if constexpr (kClasses & kHTMLAlways) found |= (v == '&') | (v == '<') | (v == '>');
  if constexpr (kClasses & kHTMLAttribute) found |= (v == '"') | (v == '\'');
  if constexpr (kClasses & kScriptSpecial) {
    // From 0x80 on, the bytes are negative as signed bytes.
    found |= (v == '\t') | (v == '\n') | (v == '\r') | (v == '"') | (v == '\'') | (v == '\\') |
             Bytes16(reinterpret_cast<SignedBytes16&>(v) < 0);
  }
#if defined(__SSE2__)
  return uint32_t(_mm_movemask_epi8(reinterpret_cast<__m128i>(found)));
#else
  uint64_t halves[2];
  memcpy(halves, &found, sizeof halves);
  // Gathers the top bit of each byte into the top byte, the first byte's lowest.
  constexpr uint64_t kTops = 0x8080808080808080ull, kGather = 0x0002040810204081ull;
  return uint32_t((halves[0] & kTops) * kGather >> 56) | uint32_t((halves[1] & kTops) * kGather >> 56) << 8;
#endif
}

// Calls escape(at) for every byte, in order, that has one of the classes; escape answers the
// index to go on from (past the bytes it took, at most three beyond the byte). A text is read
// sixteen bytes at a time, the last sixteen overlapping the piece before them; a shorter text
// byte by byte.
template <uint8_t kClasses, typename Escape>
inline void ForEachSpecial(const uint8_t* s, size_t length, Escape escape) {
  constexpr size_t kBlock = sizeof(Bytes16);
  size_t next = 0;
  if (length < kBlock) {
    while (next < length) next = IsSpecial<kClasses>(s[next]) ? escape(next) : next + 1;
    return;
  }
  // The marked bytes of the block at block from next on, each escaped in turn.
  auto escapeMarked = [&](size_t block, uint32_t mask) {
    if (next > block) mask &= ~0u << (next - block);
    while (mask) {
      next = escape(block + size_t(__builtin_ctz(mask)));
      mask &= next - block < kBlock ? ~0u << (next - block) : 0u;
    }
  };
  size_t block = 0;
  for (; length - block >= kBlock; block += kBlock) {
    if (uint32_t mask = SpecialMask<kClasses>(s + block)) escapeMarked(block, mask);
  }
  if (block == length) return;
  // The last sixteen bytes overlap bytes the loop has seen: those that were escaped lie before
  // next, and between next and block there were none.
  size_t last = length - kBlock;
  if (uint32_t mask = SpecialMask<kClasses>(s + last)) escapeMarked(last, mask);
}

void WriteUnicodeEscape(ByteSink* sink, uint32_t unit) {
  char escape[6] = {'\\',           'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                    kHex[unit & 15]};
  ByteSink_write(sink, escape, 6);
}

// Text for a double- or single-quoted script string. A code point from a multi-byte
// sequence is always written as an escape (so an overlong form of a quote stays escaped);
// one above U+FFFF as a surrogate pair. A sequence cut short by the end of the text or by a
// byte that cannot continue it, a stray continuation byte, and a code point beyond
// U+10FFFF are written as U+FFFD; nothing past the text is read.
void WriteScriptEscaped(ByteSink* sink, const char* text, size_t length) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  size_t run = 0;
  ForEachSpecial<kScriptSpecial>(s, length, [&](size_t i) {
    uint8_t c = s[i];
    const char* escape = nullptr;
    switch (c) {
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '"': escape = "\\\""; break;
      case '\'': escape = "\\'"; break;
      case '\\': escape = "\\\\"; break;
      default: break;
    }
    if (i > run) ByteSink_write(sink, s + run, i - run);
    if (escape) {
      ByteSink_write(sink, escape, 2);
      return run = i + 1;
    }
    size_t need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = c & (c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F);
    size_t got = 0;
    ++i;
    while (got < need && i < length && (s[i] & 0xC0) == 0x80) {
      code = code << 6 | (s[i++] & 0x3F);
      ++got;
    }
    if (need == 0 || got < need || code > 0x10FFFF) {
      WriteUnicodeEscape(sink, 0xFFFD);
    } else if (code > 0xFFFF) {
      code -= 0x10000;
      WriteUnicodeEscape(sink, 0xD800 | (code >> 10));
      WriteUnicodeEscape(sink, 0xDC00 | (code & 0x3FF));
    } else {
      WriteUnicodeEscape(sink, code);
    }
    return run = i;
  });
  if (length > run) ByteSink_write(sink, s + run, length - run);
}

// The decimal text of the integer, written backwards to end; answers where it starts. The
// magnitude is taken unsigned, so the most negative integer has one too.
const char* FormatInteger(int32_t value, char* end) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  char* at = end;
  while (magnitude >= 10) {
    const char* pair = kPairs + magnitude % 100 * 2;
    magnitude /= 100;
    *--at = pair[1];
    *--at = pair[0];
  }
  // Pairs are written while two or more digits are left, so none has a leading zero; at
  // most one digit remains, and zero alone is written as "0".
  if (magnitude)
    *--at = char('0' + magnitude);
  else if (at == end)
    *--at = '0';
  if (value < 0) *--at = '-';
  return at;
}

void WriteValue(ByteSink* sink, int kind, const NewsTemplateValue& v) {
  switch (v.type) {
    case NewsTemplateValue_string: {
      if (!v.string) return;
      size_t length = strlen(v.string);
      if (kind == kHTML)
        NewsTemplate_writeHTMLEscaped(sink, v.string, length, 0);
      else if (kind == kScript)
        WriteScriptEscaped(sink, v.string, length);
      else
        ByteSink_write(sink, v.string, length);
      return;
    }
    case NewsTemplateValue_integer: {
      char digits[12];
      char* end = digits + sizeof digits;
      const char* start = FormatInteger(v.integer, end);
      ByteSink_write(sink, start, size_t(end - start));
      return;
    }
    case NewsTemplateValue_boolean:
      if (v.boolean)
        ByteSink_write(sink, "true", 4);
      else
        ByteSink_write(sink, "false", 5);
      return;
    default: return;
  }
}

}  // namespace

void NewsTemplate_render(const NewsTemplate* t, ByteSink* sink, NewsTemplateLookupFn lookup, NewsTemplateCallFn call,
                         void* data) {
  const Renderer r = {t->pool, lookup, call, data};
  for (const Node* n = t->first; n; n = n->next) {
    if (n->kind == kText) {
      if (n->expr.length) ByteSink_write(sink, t->source + n->expr.value, n->expr.length);
      continue;
    }
    NewsTemplateValue v;
    Evaluate(&r, &n->expr, &v);
    if (n->kind == kIf || n->kind == kIfNot) {
      bool skip = IsTrue(v) == (n->kind == kIfNot);
      Release(&v);
      for (uint32_t left = skip ? n->skip : 0; left > 0 && n->next; --left) n = n->next;
      continue;
    }
    WriteValue(sink, n->kind, v);
    Release(&v);
  }
}

namespace {

struct Entity {
  const char* text;
  size_t length;
};

// The entities of the five characters HTML escaping replaces, by the character's low six bits
// (all five are below 64).
constexpr struct Entities {
  Entity of[64] = {};
  constexpr Entities() {
    of[uint8_t('&')] = {"&amp;", 5};
    of[uint8_t('<')] = {"&lt;", 4};
    of[uint8_t('>')] = {"&gt;", 4};
    of[uint8_t('"')] = {"&quot;", 6};
    of[uint8_t('\'')] = {"&#39;", 5};
  }
} kEntities;

template <uint8_t kEscaped>
void WriteHTMLEscaped(ByteSink* sink, const char* text, size_t length) {
  size_t run = 0;
  ForEachSpecial<kEscaped>(reinterpret_cast<const uint8_t*>(text), length, [&](size_t i) {
    const Entity& entity = kEntities.of[uint8_t(text[i]) & 63];
    if (i > run) ByteSink_write(sink, text + run, i - run);
    ByteSink_write(sink, entity.text, entity.length);
    return run = i + 1;
  });
  if (length > run) ByteSink_write(sink, text + run, length - run);
}

}  // namespace

void NewsTemplate_writeHTMLEscaped(ByteSink* sink, const char* text, size_t length, int attributeMode) {
  if (attributeMode)
    WriteHTMLEscaped<kHTMLAlways | kHTMLAttribute>(sink, text, length);
  else
    WriteHTMLEscaped<kHTMLAlways>(sink, text, length);
}
