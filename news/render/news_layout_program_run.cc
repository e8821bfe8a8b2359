// Running a parsed tile program: the statements with their if/else/fi blocks, the
// expressions, the built-in functions, and the measured height. A run cannot fail: a value of
// the wrong type reads as NaN or undefined and an unknown variable as the number 0.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "news/render/news_layout_program.h"
#include "news/render/news_layout_program_format.h"
#include "sdk/foundation/ascii_case.h"

namespace {

// A slot owns its name, a malloc copy. A string value is just a pointer, which the table neither
// copies nor frees.
struct Variable {
  char* name;  // null for a free slot
  NewsLayoutValue value;
};

// The state of a single run, built on the stack by NewsLayoutProgram_run and passed by reference
// from there, so variables start empty on each run.
struct Context {
  Variable* slots;
  unsigned slotCount;  // a power of two
  unsigned used;
  float width;
  float height;
  float maxHeight;
  NewsSurfaceRef surface;
  // Either output may be null. Only size() writes through them, and a later size() replaces what
  // an earlier one stored.
  float* widthOut;
  float* heightOut;
  // The run's own room for numbers and colours given to the surface as text.
  char text[kNewsLayoutTextBufferSize];
};

// Has to be a power of two, because Find masks the hash with slotCount - 1 and Grow only doubles.
constexpr unsigned kFirstSlotCount = 8;

// Overflow just wraps. "ab" gives 97 * 101 + 98 = 9895, and 9895 & 7 starts its search at slot 7
// of the first table.
unsigned HashOf(const char* name) {
  unsigned h = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) h = h * 101 + *c;
  return h;
}

// Returns the slot that holds the name, or the free slot where it would go; the caller checks the
// slot's name to tell which. Probing wraps from the last slot to slot 0 and has no other exit, so
// the table must keep at least one free slot, which Store ensures by growing early.
Variable* Find(Context& c, const char* name) {
  unsigned mask = c.slotCount - 1;
  for (unsigned i = HashOf(name) & mask;; i = (i + 1) & mask) {
    Variable& v = c.slots[i];
    if (!v.name || strcmp(v.name, name) == 0) return &v;
  }
}

// Every name is placed anew because the mask changes: hash 13 sits at slot 5 of 8 but belongs at
// slot 13 of 16.
void Grow(Context& c) {
  Variable* old = c.slots;
  unsigned oldCount = c.slotCount;
  c.slotCount *= 2;
  c.slots = static_cast<Variable*>(calloc(c.slotCount, sizeof(Variable)));
  for (unsigned i = 0; i < oldCount; ++i) {
    // The names are distinct, so Find ends on a free slot. The copy hands over the name pointer,
    // which is why only the old array is freed afterwards.
    if (old[i].name) *Find(c, old[i].name) = old[i];
  }
  free(old);
}

// The value is evaluated before this is entered, so "n = n + 1" reads the old n.
void Store(Context& c, const char* name, NewsLayoutValue value) {
  Variable* v = Find(c, name);
  if (v->name) {
    v->value = value;
    return;
  }
  // Grows once the new name would fill three quarters of the table. With 8 slots that is the sixth
  // name: (5 + 1) * 4 = 24 >= 8 * 3.
  if ((c.used + 1) * 4 >= c.slotCount * 3) {
    Grow(c);
    // Growing freed the array v pointed into, so the free slot has to be found again.
    v = Find(c, name);
  }
  size_t length = strlen(name);
  v->name = static_cast<char*>(malloc(length + 1));
  memcpy(v->name, name, length + 1);
  v->value = value;
  ++c.used;
}

// Not the same as the number 0: it reads as NaN in arithmetic and comparisons, and as empty text.
NewsLayoutValue Undefined() {
  NewsLayoutValue v;
  v.type = kNewsLayoutUndefined;
  v.number = 0;
  return v;
}

NewsLayoutValue Number(float number) {
  NewsLayoutValue v;
  v.type = kNewsLayoutNumber;
  v.number = number;
  return v;
}

NewsLayoutValue Boolean(bool truth) {
  NewsLayoutValue v;
  v.type = kNewsLayoutBoolean;
  v.boolean = truth;
  return v;
}

NewsLayoutValue Color(uint32_t color) {
  NewsLayoutValue v;
  v.type = kNewsLayoutColor;
  v.color = color;
  return v;
}

// The string '0' is true, since only the first character's presence counts. Undefined falls to the
// default and is false.
bool IsTrue(const NewsLayoutValue& v) {
  switch (v.type) {
    case kNewsLayoutNumber: return v.number != 0;  // NaN included
    case kNewsLayoutString: return v.string[0] != '\0';
    case kNewsLayoutColor: return v.color != 0;
    case kNewsLayoutBoolean: return v.boolean == 1;
    default: return false;
  }
}

// Nothing is converted between types: a boolean or the string '5' reads as NaN, so true == 1 is
// false.
float AsNumber(const NewsLayoutValue& v) { return v.type == kNewsLayoutNumber ? v.number : NAN; }
uint32_t AsColor(const NewsLayoutValue& v) { return v.type == kNewsLayoutColor ? v.color : 0; }
// Numbers and colours are written into the one buffer c.text, so a second conversion overwrites
// the first. Each function below turns at most one argument into text.
const char* AsText(Context& c, const NewsLayoutValue& v) { return NewsLayoutProgram_valueToString(&v, c.text); }

// Truncated toward zero and clamped to 0..255; NaN is 0.
uint32_t Channel(float value) {
  // Written as a negated test so that NaN, for which value > 0 is false, is caught before the
  // cast.
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return uint32_t(value);
}

// A component of 0..1 as a colour byte; non-numbers are 0.
uint32_t Component(const NewsLayoutValue& v) { return Channel(AsNumber(v) * 255); }

NewsLayoutValue Evaluate(Context& c, NewsLayoutExpression* e);

// Chooses by function code and then by argument count. A count that fits no form leaves the
// surface alone and gives undefined.
NewsLayoutValue CallFunction(Context& c, int code, NewsLayoutValue* a, unsigned n) {
  NewsSurfaceRef s = c.surface;
  switch (code) {
    case kNewsLayoutFont:
      if (n == 4) {
        float weight = AsNumber(a[2]);
        // NaN and negatives become 0, and 700.9 becomes 700. The float constant rounds to 2^32, so
        // whatever passes the second test fits the cast.
        unsigned w = !(weight > 0) ? 0 : weight >= 4294967295.0f ? 4294967295u : unsigned(weight);
        NewsSurface_setFont(s, AsText(c, a[0]), AsNumber(a[1]), w, 0);
      }
      return Undefined();
    case kNewsLayoutColorFunction:
      if (n == 1) NewsSurface_setColor(s, AsColor(a[0]));
      if (n == 4) {
        // Arguments come as red, green, blue, alpha but alpha is packed on top: color(1, .5, 0, 1)
        // gives ff, 7f (127.5 truncated) and 00 under alpha ff, so ffff7f00.
        NewsSurface_setColor(s, Component(a[3]) << 24 | Component(a[0]) << 16 | Component(a[1]) << 8 | Component(a[2]));
      }
      return Undefined();
    case kNewsLayoutAlpha:
      if (n == 2) {
        uint32_t color = AsColor(a[0]);
        // Scales the colour's own alpha and keeps the rest: #80123456 with 0.5 has 128 * 0.5 = 64,
        // giving 40123456.
        return Color(Channel(float(color >> 24) * AsNumber(a[1])) << 24 | (color & 0xFFFFFF));
      }
      if (n == 5) {
        // The two alpha factors are multiplied before clamping, so 2 and 0.5 together are fully
        // opaque.
        uint32_t alpha = Channel(AsNumber(a[3]) * 255 * AsNumber(a[4]));
        return Color(alpha << 24 | Component(a[0]) << 16 | Component(a[1]) << 8 | Component(a[2]));
      }
      return Undefined();
    case kNewsLayoutFill:
      if (n == 4) NewsSurface_fill(s, AsNumber(a[0]), AsNumber(a[1]), AsNumber(a[2]), AsNumber(a[3]));
      return Undefined();
    case kNewsLayoutImage: {
      if (n != 6) return Undefined();
      float imageWidth = AsNumber(a[4]);
      float imageHeight = AsNumber(a[5]);
      // Also catches NaN. The result is the number 0 rather than undefined, so a program can still
      // add it to a height.
      if (!(imageWidth > 0) || !(imageHeight > 0)) return Number(0);
      const char* source = AsText(c, a[0]);
      return Number(NewsSurface_drawImage(s, source[0] ? source : nullptr, AsNumber(a[1]), AsNumber(a[2]),
                                          AsNumber(a[3]), imageWidth, imageHeight));
    }
    case kNewsLayoutSave:
      if (n == 0) NewsSurface_push(s);
      return Undefined();
    case kNewsLayoutRestore:
      if (n == 0) NewsSurface_pop(s);
      return Undefined();
    case kNewsLayoutLineheight:
      if (n == 1) NewsSurface_setLineheight(s, AsNumber(a[0]));
      return Undefined();
    case kNewsLayoutLine:
      if (n == 5) NewsSurface_line(s, AsNumber(a[0]), AsNumber(a[1]), AsNumber(a[2]), AsNumber(a[3]), AsNumber(a[4]));
      return Undefined();
    case kNewsLayoutSize:
      if (n == 2) {
        if (c.widthOut) *c.widthOut = AsNumber(a[0]);
        if (c.heightOut) *c.heightOut = AsNumber(a[1]);
      }
      return Undefined();
    case kNewsLayoutWidth: return n == 0 ? Number(c.width) : Undefined();
    case kNewsLayoutHeight: return n == 0 ? Number(c.height) : Undefined();
    case kNewsLayoutMaxheight: return n == 0 ? Number(c.maxHeight) : Undefined();
    case kNewsLayoutText:
      if (n == 6) {
        return Number(NewsSurface_drawTextFit(s, AsText(c, a[0]), NewsLayoutProgram_alignment(&a[1]), AsNumber(a[2]),
                                              AsNumber(a[3]), AsNumber(a[4]), AsNumber(a[5])));
      }
      // Five arguments have two forms, told apart by the second one's type: a string is an
      // alignment followed by x, y and right edge, anything else begins a box with a bottom edge.
      if (n == 5 && a[1].type == kNewsLayoutString) {
        return Number(NewsSurface_drawText(s, AsText(c, a[0]), NewsLayoutProgram_alignment(&a[1]), AsNumber(a[2]),
                                           AsNumber(a[3]), AsNumber(a[4])));
      }
      if (n == 5) {
        return Number(NewsSurface_drawTextFit(s, AsText(c, a[0]), 0, AsNumber(a[1]), AsNumber(a[2]), AsNumber(a[3]),
                                              AsNumber(a[4])));
      }
      if (n == 4) {
        return Number(NewsSurface_drawText(s, AsText(c, a[0]), 0, AsNumber(a[1]), AsNumber(a[2]), AsNumber(a[3])));
      }
      return Undefined();
    case kNewsLayoutMeasuretext:
      if (n == 4) {
        return Number(NewsSurface_measureTextFit(s, AsText(c, a[0]), NewsLayoutProgram_alignment(&a[1]), AsNumber(a[2]),
                                                 AsNumber(a[3])));
      }
      // The same rule as for text: a string in second place is an alignment, otherwise the two
      // numbers are a box to fit.
      if (n == 3 && a[1].type == kNewsLayoutString) {
        return Number(NewsSurface_measureText(s, AsText(c, a[0]), NewsLayoutProgram_alignment(&a[1]), AsNumber(a[2])));
      }
      if (n == 3) return Number(NewsSurface_measureTextFit(s, AsText(c, a[0]), 0, AsNumber(a[1]), AsNumber(a[2])));
      if (n == 2) return Number(NewsSurface_measureText(s, AsText(c, a[0]), 0, AsNumber(a[1])));
      return Undefined();
    case kNewsLayoutCeil: return n == 1 ? Number(ceilf(AsNumber(a[0]))) : Undefined();
    case kNewsLayoutFloor: return n == 1 ? Number(floorf(AsNumber(a[0]))) : Undefined();
    case kNewsLayoutRound: return n == 1 ? Number(roundf(AsNumber(a[0]))) : Undefined();
    case kNewsLayoutMax: {
      if (n != 2) return Undefined();
      float x = AsNumber(a[0]);
      float y = AsNumber(a[1]);
      // A NaN in second place loses because x < y is false: max(1, 0/0) is 1, while max(0/0, 1) is
      // NaN.
      return Number(a[0].type != kNewsLayoutNumber ? NAN : x < y ? y : x);
    }
    case kNewsLayoutMin: {
      if (n != 2) return Undefined();
      float x = AsNumber(a[0]);
      float y = AsNumber(a[1]);
      return Number(a[0].type != kNewsLayoutNumber ? NAN : y < x ? y : x);
    }
    case kNewsLayoutClamp: {
      if (n != 3) return Undefined();
      float x = AsNumber(a[0]);
      float low = AsNumber(a[1]);
      float high = AsNumber(a[2]);
      // The low bound is tested first and wins when the bounds cross: clamp(5, 10, 3) is 10. A NaN
      // bound does not limit.
      return Number(a[0].type != kNewsLayoutNumber ? NAN : x < low ? low : x > high ? high : x);
    }
    case kNewsLayoutSign: {
      if (n != 1) return Undefined();
      float x = AsNumber(a[0]);
      // Zero returns x itself, which keeps the sign of -0.
      return Number(a[0].type != kNewsLayoutNumber ? NAN : x == 0 ? x : x > 0 ? 1.0f : -1.0f);
    }
    default: return Undefined();
  }
}

// A zero second character marks a one-character sign. Results are single-precision, and dividing
// by zero gives infinity or NaN.
NewsLayoutValue Infix(const char sign[2], const NewsLayoutValue& left, const NewsLayoutValue& right) {
  if (sign[1] == '\0') {
    switch (sign[0]) {
      case '|': return Boolean(IsTrue(left) || IsTrue(right));
      case '&': return Boolean(IsTrue(left) && IsTrue(right));
      case '<': return Boolean(AsNumber(left) < AsNumber(right));
      case '>': return Boolean(AsNumber(left) > AsNumber(right));
      case '+': return Number(AsNumber(left) + AsNumber(right));
      case '-': return Number(AsNumber(left) - AsNumber(right));
      case '*': return Number(AsNumber(left) * AsNumber(right));
      case '/': return Number(AsNumber(left) / AsNumber(right));
    }
    return Undefined();
  }
  // Two-character signs compare as numbers only, so 'a' == 'a' compares NaN with NaN and is false,
  // while 'a' != 'a' is true.
  float x = AsNumber(left);
  float y = AsNumber(right);
  switch (sign[0]) {
    case '=': return Boolean(x == y);
    case '!': return Boolean(x != y);
    case '<': return Boolean(x <= y);
    case '>': return Boolean(x >= y);
  }
  return Undefined();
}

// Walks the expression tree recursively. Call arguments are written into the parsed program, so
// one program must not run on two threads at once; separate programs may.
NewsLayoutValue Evaluate(Context& c, NewsLayoutExpression* e) {
  switch (e->kind) {
    case kNewsLayoutConstant: {
      // A copy, so that scaling by a unit leaves the parsed constant as it was for the next run.
      NewsLayoutValue v = e->constant.value;
      // Uses the font size in force at this moment: 2em is 28 after a 14-unit font and changes
      // with the next font().
      if (e->constant.unit == kNewsLayoutUnitEm) v.number *= NewsSurface_fontsize(c.surface);
      // A point is 1/72 inch: 9pt at 144 dpi is 9 * 144 / 72 = 18.
      if (e->constant.unit == kNewsLayoutUnitPt) v.number = v.number * NewsSurface_dpi(c.surface) / 72;
      return v;
    }
    case kNewsLayoutVariable: {
      Variable* v = Find(c, e->name);
      return v->name ? v->value : Number(0);
    }
    case kNewsLayoutCall: {
      // Every argument is evaluated before the function runs, into the program's own array.
      for (unsigned i = 0; i < e->call.count; ++i) e->call.values[i] = Evaluate(c, &e->call.arguments[i]);
      return CallFunction(c, e->call.code, e->call.values, e->call.count);
    }
    case kNewsLayoutInfix: {
      // Both sides always run: a drawing call on the right of a false "&" still draws.
      NewsLayoutValue left = Evaluate(c, e->infix.left);
      NewsLayoutValue right = Evaluate(c, e->infix.right);
      return Infix(e->infix.sign, left, right);
    }
    case kNewsLayoutPrefix: {
      NewsLayoutValue term = Evaluate(c, e->prefix.term);
      if (e->prefix.sign == '!') return Boolean(!IsTrue(term));
      if (e->prefix.sign == '-') return Number(-AsNumber(term));
      // A plus sign still turns a non-number into NaN.
      return Number(AsNumber(term));
    }
  }
  return Undefined();
}

// The index of the else or fi that ends the block starting at from, counting nested ifs.
unsigned SkipBlock(const NewsLayoutStatement* statements, unsigned count, unsigned from, bool stopAtElse) {
  // Counts nested ifs still open; an else or fi belongs to the skipped block only while this is 0.
  unsigned open = 0;
  for (unsigned i = from; i < count; ++i) {
    int kind = statements[i].kind;
    if (kind == kNewsLayoutIf) {
      ++open;
    } else if (kind == kNewsLayoutFi) {
      if (open == 0) return i;
      --open;
    } else if (kind == kNewsLayoutElse && open == 0 && stopAtElse) {
      return i;
    }
  }
  // With no matching end the index is past the last statement, which ends the loop in Execute.
  return count;
}

// Needs no stack of blocks: a jump sets i to an else or fi, and the loop's ++i then steps past it.
void Execute(Context& c, NewsLayoutStatement* statements, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    NewsLayoutStatement& statement = statements[i];
    switch (statement.kind) {
      case kNewsLayoutAssignment: Store(c, statement.target, Evaluate(c, &statement.expression)); break;
      case kNewsLayoutExpressionStatement: Evaluate(c, &statement.expression); break;
      case kNewsLayoutIf:
        // A false condition goes on after its else (or at its fi); a true one runs on and
        // jumps from its else to its fi.
        if (!IsTrue(Evaluate(c, &statement.expression))) i = SkipBlock(statements, count, i + 1, true);
        break;
      // Reached only by running off the end of a true branch, since a false condition lands beyond
      // its else.
      case kNewsLayoutElse: i = SkipBlock(statements, count, i + 1, false); break;
      case kNewsLayoutFi: break;
    }
  }
}

}  // namespace

void NewsLayoutProgram_run(NewsLayoutStatement* statements, unsigned count, NewsSurfaceRef surface, float* widthOut,
                           float* heightOut, float width, float height, float maxHeight) {
  Context c;
  c.slotCount = kFirstSlotCount;
  c.slots = static_cast<Variable*>(calloc(c.slotCount, sizeof(Variable)));
  c.used = 0;
  c.width = width;
  c.height = height;
  c.maxHeight = maxHeight;
  c.surface = surface;
  c.widthOut = widthOut;
  c.heightOut = heightOut;
  Execute(c, statements, count);
  // Free slots hold null, which free ignores. The array is reached through c because Grow may have
  // replaced the first one.
  for (unsigned i = 0; i < c.slotCount; ++i) free(c.slots[i].name);
  free(c.slots);
}

// Runs the whole program, drawing calls included, on the given surface with a height of 0, then
// turns what size() stored into a whole number.
unsigned NewsLayoutProgram_measure(NewsLayoutProgram* program, float width, float maxHeight, NewsSurfaceRef surface) {
  if (!program) return 0;
  float height = NAN;  // stays NaN when the program never calls size()
  NewsLayoutProgram_run(program->statements, program->count, surface, nullptr, &height, width, 0, maxHeight);
  // Catches NaN, zero and negatives. Infinity is refused before the cap, so 1/0 under a limit of
  // 500 measures 0, not 500.
  if (!(height > 0) || isinf(height)) return 0;
  constexpr float kLargest = 2147483648.0f;  // 2^31: every unsigned holds it
  // A limit of 0 or less means none. Rounding up comes later, so a limit of 300.5 can return 301.
  if (maxHeight > 0 && height > maxHeight) height = maxHeight;
  if (height > kLargest) height = kLargest;
  return unsigned(ceilf(height));
}

void NewsLayoutProgram_draw(NewsLayoutProgram* program, float width, float height, float maxHeight,
                            NewsSurfaceRef surface) {
  if (!program) return;
  // With both outputs null, size() has no effect while drawing.
  NewsLayoutProgram_run(program->statements, program->count, surface, nullptr, nullptr, width, height, maxHeight);
}

// The result is a literal, the value's own string or the buffer, so the caller must not free it.
// The buffer needs kNewsLayoutTextBufferSize bytes.
const char* NewsLayoutProgram_valueToString(const NewsLayoutValue* value, char* buffer) {
  switch (value->type) {
    case kNewsLayoutUndefined: return "";
    // %g keeps six significant digits: 1234567 becomes "1.23457e+06".
    case kNewsLayoutNumber: snprintf(buffer, kNewsLayoutTextBufferSize, "%g", double(value->number)); return buffer;
    case kNewsLayoutString: return value->string;
    case kNewsLayoutColor:
      snprintf(buffer, kNewsLayoutTextBufferSize, "#%08lx", static_cast<unsigned long>(value->color));
      return buffer;
    case kNewsLayoutBoolean: return value->boolean ? "true" : "false";
    default: return "[error]";
  }
}

// Returns 1 for right or opposite, 2 for center, and 0 for everything else, including values that
// are not strings.
int NewsLayoutProgram_alignment(const NewsLayoutValue* value) {
  if (value->type != kNewsLayoutString) return 0;
  const char* s = value->string;
  if (sdk::EqualsIgnoringAsciiCase(s, "right") || sdk::EqualsIgnoringAsciiCase(s, "opposite")) return 1;
  if (sdk::EqualsIgnoringAsciiCase(s, "center")) return 2;
  return 0;
}
