// Outside templates through the article-box template parser, then rendered with callbacks
// that answer every name, member, element and call with nested objects, arrays, owned and
// borrowed strings, integers and booleans: no input may read outside the text, recurse
// without bound, leak or free what it does not own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/foundation/byte_sink.h"
#include "news/render/news_template.h"

namespace {

char gShared;

// A value chosen by the hash of a text and a salt, so that each name has its own answer.
void Answer(NewsTemplateValue* out, const char* text, unsigned salt);

void Member(NewsTemplateValue* out, void*, void*, const char* name) { Answer(out, name, 1); }

void Element(NewsTemplateValue* out, void*, void*, NewsTemplateValue index) {
  if (index.type == NewsTemplateValue_string) Answer(out, index.string, 2);
  else Answer(out, "", unsigned(index.type * 31 + (index.type == NewsTemplateValue_integer ? index.integer : 0)));
}

void Answer(NewsTemplateValue* out, const char* text, unsigned salt) {
  uint32_t h = 2166136261u ^ salt;
  for (const char* p = text; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
  switch (h % 9) {
    case 0: break;  // undefined
    case 1:
      out->type = NewsTemplateValue_string;
      out->string = strdup(text);
      out->stringOwned = true;
      break;
    case 2:
      out->type = NewsTemplateValue_string;
      out->string = "<b>\"quoted\" & 'caf\xc3\xa9' \xf0\x9f\x98\x80</b>\xc3";
      break;
    case 3:
      out->type = NewsTemplateValue_integer;
      out->integer = int32_t(h);
      break;
    case 4:
      out->type = NewsTemplateValue_boolean;
      out->boolean = h & 16;
      break;
    case 5:
    case 6:
      out->type = NewsTemplateValue_object;
      out->lookup = Member;
      out->objectOwned = h % 9 == 5;
      out->object = out->objectOwned ? malloc(8) : &gShared;
      break;
    default:
      out->type = NewsTemplateValue_array;
      out->index = Element;
      out->objectOwned = h % 9 == 7;
      out->object = out->objectOwned ? malloc(8) : &gShared;
      break;
  }
}

void Lookup(NewsTemplateValue* out, void*, void*, const char* name) { Answer(out, name, 0); }

void Call(NewsTemplateValue* out, void*, const char* name, unsigned count, NewsTemplateValue* args) {
  unsigned salt = 3 + count;
  for (unsigned i = 0; i < count; ++i) salt = salt * 7 + unsigned(args[i].type);
  Answer(out, name, salt);
}

void IgnoreError(void*, const char* message) {
  if (strlen(message) > 511) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  NewsTemplate* t = NewsTemplate_parse(text.c_str(), IgnoreError, nullptr);
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  if (t) {
    NewsTemplate_render(t, buffer, Lookup, Call, nullptr);
    NewsTemplate_render(t, buffer, nullptr, nullptr, nullptr);
    NewsTemplate_free(t);
  }
  NewsTemplate_writeHTMLEscaped(buffer, text.data(), text.size(), int(size & 1));
  free(ByteSink_getBuffer(buffer, nullptr, nullptr));
  ByteSink_free(buffer);
  return 0;
}
