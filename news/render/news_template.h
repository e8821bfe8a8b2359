// The article-box template language: HTML templates from the news service, expanded with
// the data of one article into a tile layout program, an HTML page, or a probe whose
// output is thrown away.
//
// Tags stand between two opening and two closing braces: {{: e}} writes e HTML-escaped,
// {{> e}} raw, {{\ e}} escaped for a quoted script string; {{if e}}, {{if !e}}, {{else}}
// and {{/if}} choose text. Expressions are names, members (a.b), indexes (a[e]), calls
// (f(e, ...)), string literals ("...", a backslash takes the next character) and decimal
// integers. The language has no variables of its own: every name, member, element and
// function is resolved by the callbacks the caller passes to the renderer.
//
// Parsing and rendering share no state: a template may be rendered on any thread whose
// callbacks are safe there, any number of times.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSink;
struct NewsTemplate;
struct NewsTemplateValue;

enum NewsTemplateValueType {
  NewsTemplateValue_undefined = 0,
  NewsTemplateValue_string = 1,
  NewsTemplateValue_integer = 2,
  NewsTemplateValue_boolean = 3,
  NewsTemplateValue_object = 4,
  NewsTemplateValue_array = 5,
};

// Resolves a root name (object NULL) or a member of an object. Unknown names are left
// undefined (the renderer clears `out` before each call).
typedef void (*NewsTemplateLookupFn)(NewsTemplateValue* out, void* data, void* object, const char* name);
// The element of an array for an index value. The index stays the renderer's: an owned
// index is freed by the renderer after the call.
typedef void (*NewsTemplateIndexFn)(NewsTemplateValue* out, void* data, void* array, NewsTemplateValue index);
// The result of a call; `args` holds `count` values in source order and stays the
// renderer's (owned arguments are freed after the call).
typedef void (*NewsTemplateCallFn)(NewsTemplateValue* out, void* data, const char* name, unsigned count,
                                   NewsTemplateValue* args);
// Receives a parse error: "<line>: <message>", at most 511 bytes.
typedef void (*NewsTemplateErrorFn)(void* errorData, const char* message);

// What every callback fills and the renderer consumes. A value whose owned flag is set is
// released by the renderer with free() once it has been used (written, tested, indexed,
// passed to a call): an owned string is free()d, an owned object or array has its
// payload pointer free()d.
struct NewsTemplateValue {
  int type;  // NewsTemplateValueType
  union {
    const char* string;  // NUL-terminated UTF-8
    int32_t integer;
    bool boolean;
    void* object;  // an object or an array
  };
  union {
    bool stringOwned;
    NewsTemplateLookupFn lookup;  // an object's accessor
    NewsTemplateIndexFn index;    // an array's accessor
  };
  bool objectOwned;
};

// The parsed template, or NULL on a syntax error (and on text longer than
// kNewsTemplateMaxLength, or expressions nested deeper than kNewsTemplateMaxNesting). With an
// error callback each message is passed to it, prefixed by its line number; a tag whose
// expression fails reports the expression's message and then "Expected expression".
NewsTemplate* NewsTemplate_parse(const char* text, NewsTemplateErrorFn error, void* errorData);
// NULL is allowed.
void NewsTemplate_free(NewsTemplate* tmpl);
// Writes the expansion to the sink. Whatever the callbacks cannot resolve is undefined and
// writes nothing; a parsed template always renders.
void NewsTemplate_render(const NewsTemplate* tmpl, ByteSink* sink, NewsTemplateLookupFn lookup, NewsTemplateCallFn call,
                         void* data);
// "&", "<" and ">" as entities; in attribute mode (1) also the double quote and the
// apostrophe. Every other byte passes unchanged, in runs between the escaped characters.
void NewsTemplate_writeHTMLEscaped(ByteSink* sink, const char* text, size_t length, int attributeMode);

// The largest template text parsed, in bytes; templates from the service are a few KiB.
constexpr size_t kNewsTemplateMaxLength = 1 << 20;
// How deep calls and indexes may nest inside arguments and indexes.
constexpr int kNewsTemplateMaxNesting = 32;
