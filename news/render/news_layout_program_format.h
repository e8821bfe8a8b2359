// The tile layout language's two tables: the built-in functions with their codes, and the
// parser's messages. The parser, the evaluator and the tests all read them from here.
#pragma once

#include <stddef.h>

// Function codes, as stored in a call. A name is a function only when "(" follows it.
enum NewsLayoutFunction {
  kNewsLayoutFont = 0,
  kNewsLayoutColorFunction = 1,
  kNewsLayoutAlpha = 2,
  kNewsLayoutFill = 3,
  kNewsLayoutImage = 4,
  kNewsLayoutSave = 5,
  kNewsLayoutLineheight = 6,
  kNewsLayoutRestore = 7,
  kNewsLayoutLine = 8,
  kNewsLayoutSize = 9,
  kNewsLayoutWidth = 10,
  kNewsLayoutHeight = 11,  // "height" and "minheight"
  kNewsLayoutMaxheight = 12,
  kNewsLayoutText = 13,
  kNewsLayoutMeasuretext = 14,
  kNewsLayoutCeil = 15,
  kNewsLayoutFloor = 16,
  kNewsLayoutRound = 17,
  kNewsLayoutMax = 18,
  kNewsLayoutMin = 19,
  kNewsLayoutClamp = 20,
  kNewsLayoutSign = 21,
};

struct NewsLayoutFunctionName {
  const char* name;
  NewsLayoutFunction code;
};

// Every name a call may use (case-sensitive), in code order.
inline constexpr NewsLayoutFunctionName kNewsLayoutFunctionNames[] = {
    {"font", kNewsLayoutFont},
    {"color", kNewsLayoutColorFunction},
    {"alpha", kNewsLayoutAlpha},
    {"fill", kNewsLayoutFill},
    {"image", kNewsLayoutImage},
    {"save", kNewsLayoutSave},
    {"lineheight", kNewsLayoutLineheight},
    {"restore", kNewsLayoutRestore},
    {"line", kNewsLayoutLine},
    {"size", kNewsLayoutSize},
    {"width", kNewsLayoutWidth},
    {"height", kNewsLayoutHeight},
    {"minheight", kNewsLayoutHeight},
    {"maxheight", kNewsLayoutMaxheight},
    {"text", kNewsLayoutText},
    {"measuretext", kNewsLayoutMeasuretext},
    {"ceil", kNewsLayoutCeil},
    {"floor", kNewsLayoutFloor},
    {"round", kNewsLayoutRound},
    {"max", kNewsLayoutMax},
    {"min", kNewsLayoutMin},
    {"clamp", kNewsLayoutClamp},
    {"sign", kNewsLayoutSign},
};

// The parser's messages. An error reaches the caller as "<line>:" and the text, formatted with
// the one character or name the message names. Some texts lack their closing apostrophe; they
// are kept as the engine has always written them.
enum NewsLayoutMessage {
  kNewsLayoutExpectedFi,
  kNewsLayoutExpectedId,
  kNewsLayoutExpectedEol,
  kNewsLayoutExpectedStatementSign,  // %c
  kNewsLayoutUnknownFunction,        // %s
  kNewsLayoutExpectedIfParenthesis,  // %c
  kNewsLayoutExpectedParenthesisNotEol,
  kNewsLayoutExpectedGroupParenthesis,  // %c
  kNewsLayoutTooDeepIfs,
  kNewsLayoutUnexpectedElse,
  kNewsLayoutUnexpectedFi,
  kNewsLayoutExpectedArgumentSign,  // %c
  kNewsLayoutExpectedArgumentSignNotEol,
  kNewsLayoutUnexpectedEol,
  kNewsLayoutExpectedQuote,  // %c
  kNewsLayoutExpectedColor,
  kNewsLayoutExpectedDigit,
  kNewsLayoutExpectedOctalDigit,
  kNewsLayoutExpectedHexDigit,
  kNewsLayoutTooDeepExpression,
};

inline constexpr const char* kNewsLayoutMessages[] = {
    "Expected fi",
    "Expected id",
    "Expected EOL",
    "Expected EOL, '=' or '(' not '%c'",
    "Unknown function %s",
    "Expected ')' not '%c",
    "Expected ')' not EOL",
    "Expected ')' not '%c'",
    "Too deep nesting of ifs",
    "Unexpected else",
    "Unexpected fi",
    "Expected ',' or ')' not '%c",
    "Expected ',' or ')' not EOL",
    "Unexpected EOL",
    "Expected '%c not EOL",
    "Expected #rgb,#rrggbb,#argb or #aarrggbb",
    "Expected digit",
    "Expected octal digit",
    "Expected hex digit",
    "Too deep nesting of expressions",
};

// Open ifs a program may nest.
inline constexpr unsigned kNewsLayoutMaxOpenIfs = 63;
// How deep an expression may nest (parentheses, call arguments, prefix signs and chains of
// infix signs alike), so that neither the parser nor a run can exhaust a thread's stack.
inline constexpr unsigned kNewsLayoutMaxExpressionDepth = 128;
