/*
 * Reads and writes INI text with one set of rules for both directions. NvxIni_parse cuts the text
 * into lines, lets NvxIni_parseLine classify each and passes key lines to the handler with the
 * section in force. Values reach the handler still escaped, and NvxIni_unescape turns them into
 * the real bytes. For writing, the isWritable checks must come before the format functions, which
 * do not check names themselves.
 */
#include "runtime/store/nvx_ini.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"

namespace {

// Bytes are classified as the runtime reads them: as signed chars, so that 0xFF counts
// as a blank (NvxChar_isSpace).
bool IsBlank(char c) { return NvxChar_isSpace(static_cast<signed char>(c)); }

// Returns the shortened length and leaves the text alone, since the parser's results point into
// the caller's buffer.
size_t TrimEnd(const char* text, size_t length) {
  while (length > 0 && IsBlank(text[length - 1])) length--;
  return length;
}

bool HasLineBreak(const char* text) { return strchr(text, '\n') || strchr(text, '\r'); }

// True for values the parser would change or reject if they stood bare: empty ones, those with a
// leading blank and those already between quotes. Trailing blanks need no quotes because the
// parser keeps them.
bool NeedsQuotes(const char* value, size_t length) {
  if (length == 0 || IsBlank(value[0])) return true;
  // A lone quote is both first and last character but no pair, hence the length check; the parser
  // makes the same one.
  return length >= 2 && value[0] == NVX_INI_QUOTE && value[length - 1] == NVX_INI_QUOTE;
}

// Makes a terminated copy of a piece of the text, which has no NUL of its own. The caller frees
// it.
char* Duplicate(const char* text, size_t length) {
  auto* copy = static_cast<char*>(NvxMemory_alloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

// Works inside the given bytes only and sets name and value as pointers into them, so they last as
// long as the line does. For empty, comment and malformed lines all parts stay null and zero.
int NvxIni_parseLine(const char* line, size_t length, NvxIniLine* out) {
  *out = NvxIniLine{};
  size_t i = 0;
  while (i < length && IsBlank(line[i])) i++;
  if (i == length) return NVX_INI_EMPTY;
  // Tested before the search for "=", so "; note = 1" is a comment and not a key.
  if (line[i] == '#' || line[i] == ';') return NVX_INI_COMMENT;
  if (line[i] == NVX_INI_SECTION_OPEN) {
    i++;
    while (i < length && IsBlank(line[i])) i++;
    // The first "]" ends the name, which is why a section name that holds one cannot be written.
    const char* close = static_cast<const char*>(memchr(line + i, NVX_INI_SECTION_CLOSE, length - i));
    if (!close) return NVX_INI_MALFORMED;
    out->name = line + i;
    out->nameLength = TrimEnd(line + i, size_t(close - (line + i)));
    return NVX_INI_SECTION;
  }
  const char* assign = static_cast<const char*>(memchr(line + i, NVX_INI_ASSIGN, length - i));
  if (!assign) return NVX_INI_MALFORMED;
  size_t keyLength = TrimEnd(line + i, size_t(assign - (line + i)));
  size_t v = size_t(assign - line) + 1;
  while (v < length && IsBlank(line[v])) v++;
  // A bare "Key=" is rejected here, so the writer has to put an empty value out as a pair of
  // quotes.
  if (keyLength == 0 || v == length) return NVX_INI_MALFORMED;
  out->name = line + i;
  out->nameLength = keyLength;
  out->value = line + v;
  out->valueLength = length - v;
  // Takes off one pair only, so a value that itself has quotes around it comes back with them
  // after the writer added a second pair. For an empty quoted value the length becomes 0 while the
  // pointer stays set.
  if (out->valueLength >= 2 && out->value[0] == NVX_INI_QUOTE && out->value[out->valueLength - 1] == NVX_INI_QUOTE) {
    out->value++;
    out->valueLength -= 2;
  }
  return NVX_INI_KEY;
}

// Section and key are copies that live only until the handler returns or the section changes, so a
// handler must copy what it keeps. The value points into the text and is not terminated.
int NvxIni_parse(const char* text, size_t length, NvxIniKeyHandler onKey, void* userData) {
  if ((!text && length) || !onKey) return NVX_INVALID_ARGUMENT;
  char* section = Duplicate("", 0);
  if (!section) return NVX_NO_MEMORY;
  int status = NVX_OK;
  size_t start = 0;
  while (status == NVX_OK && start < length) {
    const char* lf = static_cast<const char*>(memchr(text + start, '\n', length - start));
    size_t end = lf ? size_t(lf - text) : length;
    size_t lineLength = end - start;
    // A CR is dropped only in front of a LF; at the end of an unterminated last line it stays part
    // of the line.
    if (lf && lineLength > 0 && text[end - 1] == '\r') lineLength--;
    NvxIniLine line;
    int kind = NvxIni_parseLine(text + start, lineLength, &line);
    if (kind == NVX_INI_SECTION) {
      char* name = Duplicate(line.name, line.nameLength);
      if (!name) {
        status = NVX_NO_MEMORY;
      } else {
        // The old name is freed only once the new copy exists, so section is valid at every exit.
        // A malformed section line does not come here, and the keys after it still belong to the
        // section before.
        NvxMemory_free(section);
        section = name;
      }
    } else if (kind == NVX_INI_KEY) {
      char* key = Duplicate(line.name, line.nameLength);
      if (!key) {
        status = NVX_NO_MEMORY;
      } else {
        status = onKey(userData, section, key, line.value, line.valueLength);
        NvxMemory_free(key);
      }
    }
    // Without a final LF, end equals length, so start becomes length + 1 and the loop ends.
    start = end + 1;
  }
  NvxMemory_free(section);
  return status;
}

char* NvxIni_unescape(const char* text, size_t length, size_t* outLength) {
  // Unescaping can only shorten the text, so the input length plus a terminator is enough.
  auto* out = static_cast<char*>(NvxMemory_alloc(length + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    // A backslash as the last byte has nothing to pair with and is copied as it is.
    if (c == NVX_INI_ESCAPE && i + 1 < length) {
      char next = text[i + 1];
      if (next == NVX_INI_ESCAPE || next == 'n' || next == 'r') {
        c = next == 'n' ? '\n' : next == 'r' ? '\r' : NVX_INI_ESCAPE;
        // Steps over the second character of the pair. Of two backslashes followed by n, the first
        // two make one backslash and the n stays a letter.
        i++;
      }
    }
    out[n++] = c;
  }
  out[n] = 0;
  if (outLength) *outLength = n;
  return out;
}

bool NvxIni_isWritableKey(const char* key) {
  size_t n = strlen(key);
  if (n == 0 || HasLineBreak(key) || strchr(key, NVX_INI_ASSIGN)) return false;
  // Such a key would be read back as a section or a comment line.
  if (key[0] == NVX_INI_SECTION_OPEN || key[0] == '#' || key[0] == ';') return false;
  return !IsBlank(key[0]) && !IsBlank(key[n - 1]);
}

bool NvxIni_isWritableSection(const char* section) {
  size_t n = strlen(section);
  if (HasLineBreak(section) || strchr(section, NVX_INI_SECTION_CLOSE)) return false;
  // The empty name is allowed: it reads back from "[]" and is also the section before any section
  // line.
  return n == 0 || (!IsBlank(section[0]) && !IsBlank(section[n - 1]));
}

char* NvxIni_formatSectionLine(const char* section) {
  size_t n = strlen(section);
  auto* line = static_cast<char*>(NvxMemory_alloc(n + 3));
  if (!line) return nullptr;
  line[0] = NVX_INI_SECTION_OPEN;
  memcpy(line + 1, section, n);
  line[n + 1] = NVX_INI_SECTION_CLOSE;
  line[n + 2] = 0;
  return line;
}

char* NvxIni_formatKeyLine(const char* key, const char* value) {
  size_t keyLength = strlen(key), valueLength = strlen(value);
  // Counts first, so the line is allocated once at its exact size. Key "Key" with the value a, LF,
  // b needs 3 + 1 + 4 + 1 = 9 bytes: key, "=", the escaped value and the terminator.
  size_t escaped = 0;
  for (size_t i = 0; i < valueLength; ++i) {
    char c = value[i];
    escaped += (c == NVX_INI_ESCAPE || c == '\n' || c == '\r') ? 2 : 1;
  }
  bool quoted = NeedsQuotes(value, valueLength);
  auto* line = static_cast<char*>(NvxMemory_alloc(keyLength + 1 + escaped + (quoted ? 2 : 0) + 1));
  if (!line) return nullptr;
  char* p = line;
  memcpy(p, key, keyLength);
  p += keyLength;
  *p++ = NVX_INI_ASSIGN;
  if (quoted) *p++ = NVX_INI_QUOTE;
  // Must escape the same three characters as the count above, or the line would outgrow its
  // buffer.
  for (size_t i = 0; i < valueLength; ++i) {
    char c = value[i];
    if (c == NVX_INI_ESCAPE || c == '\n' || c == '\r') {
      *p++ = NVX_INI_ESCAPE;
      c = c == '\n' ? 'n' : c == '\r' ? 'r' : NVX_INI_ESCAPE;
    }
    *p++ = c;
  }
  if (quoted) *p++ = NVX_INI_QUOTE;
  *p = 0;
  return line;
}
