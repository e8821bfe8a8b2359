// The INI text of the settings files ("pellix.ini", "prepellix.ini"): the one description
// of the format, with the parser and the writer's line builders that both follow it.
//
//   # comment            ; comment            (after leading whitespace)
//   [Section]            name from the first non-blank after "[" to "]", trailing blanks
//                        dropped, the rest of the line ignored; no "]": line ignored
//   Key = value          key to the first "=", trailing blanks dropped; blanks after "="
//                        skipped; "value" between two double quotes loses them
//
// Lines end with LF (a CR before it is dropped) and have no length limit. Key lines before
// any section line belong to the section named "". A line without "=", with an empty key
// or with nothing after "=" is ignored.
//
// Values carry escapes: "\\" is a backslash, "\n" a LF and "\r" a CR; a backslash before
// any other character stays as it is. The writer escapes exactly those three characters
// and quotes a value that would otherwise lose its leading blanks, its quotes or its
// emptiness, so every value reads back byte for byte and no value can start a line.
// Names that could not be read back as written (see NvxIni_isWritable*) are never written.
//
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char NVX_INI_SECTION_OPEN = '[';
constexpr char NVX_INI_SECTION_CLOSE = ']';
constexpr char NVX_INI_ASSIGN = '=';
constexpr char NVX_INI_QUOTE = '"';
constexpr char NVX_INI_ESCAPE = '\\';

// What a parsed line was (NvxIni_parseLine's answer).
enum NvxIniLineKind : int {
  NVX_INI_EMPTY = 0,
  NVX_INI_COMMENT = 1,
  NVX_INI_SECTION = 2,
  NVX_INI_KEY = 3,
  NVX_INI_MALFORMED = 4,
};

// The parts of a line, pointing into it (nothing is copied or terminated).
struct NvxIniLine {
  const char* name;  // the section name or the key
  size_t nameLength;
  const char* value;  // key lines: the value as written, still escaped
  size_t valueLength;
};

// Parses one line (without its LF) of `length` bytes.
int NvxIni_parseLine(const char* line, size_t length, NvxIniLine* out);

// Calls `onKey` for every key line of the text, in order, with the current section
// (terminated copies; the value still escaped). A non-zero answer of onKey stops the walk
// and is returned.
typedef int (*NvxIniKeyHandler)(void* userData, const char* section, const char* key, const char* value,
                                size_t valueLength);
// 0; 2 when memory runs out; 4 for a null text with a length or a null handler.
int NvxIni_parse(const char* text, size_t length, NvxIniKeyHandler onKey, void* userData);

// Undoes the escapes of `length` bytes into a new terminated text (NvxMemory_free); null
// when memory runs out.
char* NvxIni_unescape(const char* text, size_t length, size_t* outLength);

// Whether a name can be written and read back as the same name: no CR, LF or NUL, no
// leading or trailing blanks; a key is not empty, holds no "=" and does not begin with
// "[", "#" or ";"; a section name holds no "]".
bool NvxIni_isWritableKey(const char* key);
bool NvxIni_isWritableSection(const char* section);

// The lines the writer puts out, as new terminated texts (NvxMemory_free); null when
// memory runs out. The value is escaped (and quoted when needed).
char* NvxIni_formatSectionLine(const char* section);
char* NvxIni_formatKeyLine(const char* key, const char* value);
