// The tile layout language: the small line-oriented programs that measure and draw one news
// tile. The engine expands a tile template into program text, parses it here, measures the
// parsed program on the news view's measuring surface on the main thread and draws it on a
// bitmap surface on the render queue.
//
// A program is plain data owned by its caller. Parsing uses no shared state. A run uses only
// its own context, its program and its surface, so two programs may run on two threads at
// once; one program must never run on two threads at once, because each call's argument
// values live in an array of the program that every run overwrites.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "news/render/news_surface_bridge.h"

enum NewsLayoutValueType {
  kNewsLayoutUndefined = 0,
  kNewsLayoutNumber = 1,
  kNewsLayoutString = 2,
  kNewsLayoutColor = 3,
  kNewsLayoutBoolean = 4,
};

// A value of the language: a 32-bit float, UTF-8 text owned by the program, ARGB with alpha in
// the top byte, or 0/1.
struct NewsLayoutValue {
  int type;
  union {
    float number;
    const char* string;
    uint32_t color;
    uint32_t boolean;
  };
};

enum NewsLayoutUnit {
  kNewsLayoutUnitPlain = 0,  // none or "px"
  kNewsLayoutUnitEm = 1,     // times the surface's font size
  kNewsLayoutUnitPt = 2,     // times the surface's dpi / 72
};

enum NewsLayoutExpressionKind {
  kNewsLayoutConstant = 0,
  kNewsLayoutVariable = 1,
  kNewsLayoutCall = 2,
  kNewsLayoutInfix = 3,
  kNewsLayoutPrefix = 4,
};

struct NewsLayoutExpression {
  int kind;
  unsigned depth;  // of the tree under this node, a leaf being 1
  union {
    struct {
      int unit;
      NewsLayoutValue value;  // a string points to text the program owns
    } constant;
    char* name;  // a variable
    struct {
      int code;  // NewsLayoutFunction
      unsigned count;
      NewsLayoutExpression* arguments;
      // One value per argument, made by the parser and overwritten by every run: a run
      // allocates nothing for its calls.
      NewsLayoutValue* values;
    } call;
    struct {
      NewsLayoutExpression* left;
      NewsLayoutExpression* right;
      char sign[2];  // the second is NUL for one-character signs
    } infix;
    struct {
      NewsLayoutExpression* term;
      char sign;
    } prefix;
  };
};

enum NewsLayoutStatementKind {
  kNewsLayoutAssignment = 0,
  kNewsLayoutExpressionStatement = 1,  // a call, or a bare name
  kNewsLayoutIf = 2,
  kNewsLayoutFi = 3,
  kNewsLayoutElse = 4,
};

struct NewsLayoutStatement {
  int kind;
  char* target;  // the assigned name; null for the other kinds
  NewsLayoutExpression expression;
};

struct NewsLayoutBlock;

struct NewsLayoutProgram {
  unsigned count;
  unsigned capacity;
  NewsLayoutStatement* statements;
  // Every expression node, name, string and argument array of the program lives in these
  // blocks (newest first), freed together with the program: a parse costs a few allocations
  // rather than several per token.
  NewsLayoutBlock* blocks;
};

// Called once with the first error: "<line>:<message>", at most 1023 bytes.
typedef void (*NewsLayoutErrorCallback)(const char* message, void* data);

// Parses length bytes of text (no NUL needed; nothing past length is read). Answers the program,
// or null at the first error after passing it to onError when one is given.
NewsLayoutProgram* NewsLayoutProgram_parse(const char* text, size_t length, NewsLayoutErrorCallback onError,
                                           void* errorData);
// Frees the program and everything it owns; null is allowed.
void NewsLayoutProgram_free(NewsLayoutProgram* program);

// Runs the program with the width, height 0 and the maximum height and answers the ceiling of
// the height it passed to size(). A program that never calls size(), and a height that is NaN,
// negative or infinite, answer 0; a height above the maximum height (when that is above 0) or
// above 2^31 answers that bound.
unsigned NewsLayoutProgram_measure(NewsLayoutProgram* program, float width, float maxHeight, NewsSurfaceRef surface);
// Runs the program to draw a tile of the given size.
void NewsLayoutProgram_draw(NewsLayoutProgram* program, float width, float height, float maxHeight,
                            NewsSurfaceRef surface);
// Runs count statements; size() stores into the outputs that are not null.
void NewsLayoutProgram_run(NewsLayoutStatement* statements, unsigned count, NewsSurfaceRef surface, float* widthOut,
                           float* heightOut, float width, float height, float maxHeight);

// Room for any text valueToString makes of a number or a colour.
enum { kNewsLayoutTextBufferSize = 50 };
// The value as text: "" for undefined, "%g" for a number, the string itself, "#%08lx" for a
// colour, "true" or "false", "[error]" for anything else. Numbers and colours are written into
// buffer (of kNewsLayoutTextBufferSize bytes), which belongs to the caller's run.
const char* NewsLayoutProgram_valueToString(const NewsLayoutValue* value, char* buffer);
// A string "left" or "normal" is 0, "right" or "opposite" 1, "center" 2 (any case); all else 0.
int NewsLayoutProgram_alignment(const NewsLayoutValue* value);
