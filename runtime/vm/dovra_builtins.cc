// The natives the VM runs itself: strings, Base64, arrays, number texts, the log, the
// checked cast, exception traces and the collector trigger.
//
// Each built-in runs with its native frame pushed, takes its arguments with
// dovra_native_args (references land in temporary roots, so they stay valid across
// allocations when re-read from there), and finishes with a native return. Errors are
// raised with dv_throw_code; the interpreter drops the native frame and dispatches them
// at the call site.
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/vm/dovra_internal.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/base64.h"

namespace {

constexpr int32_t kLogBuffer = 2048;
constexpr int32_t kValueBuffer = 1024;
constexpr int32_t kTraceBuffer = 1024;

struct Args {
  int32_t i[3];
  dovra_ref_t* r;
};

Args take(dovra_t* vm, int32_t ints, int32_t refs) {
  Args a = {{0, 0, 0}, nullptr};
  dovra_native_args(vm, a.i, ints, &a.r, refs);
  if (refs && !a.r) dv_throw_code(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
  return a;
}

[[noreturn]] void npe(dovra_t* vm) { dv_throw_code(vm, DOVRA_EXC_NULL_POINTER, "Null pointer exception"); }

void need(dovra_t* vm, dovra_ref_t ref) {
  if (!ref) npe(vm);
}

void check_range(dovra_t* vm, int32_t offset, int32_t length, uint32_t size) {
  if (offset < 0 || length < 0 || int64_t(offset) + length > int64_t(size))
    dv_throw_code(vm, DOVRA_EXC_RANGE, "offset=%d length=%d size=%d", offset, length, int32_t(size));
}

void rethrow(dovra_t* vm, dovra_exception_t* e) {
  if (e) dovra_throw(vm, e);
}

// ---- Text --------------------------------------------------------------------------------

struct Text {
  const uint8_t* p;
  uint32_t n;
};

Text text_of(dovra_t* vm, dovra_ref_t ref) {
  need(vm, ref);
  Text t;
  t.p = dv_string_data(vm, ref, &t.n);
  return t;
}

// Character boundaries follow the lead byte alone: 0xC0-0xDF two bytes, 0xE0-0xEF three,
// 0xF0-0xFF four, anything else one.
uint32_t seq_length(uint8_t b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

uint32_t decode(const Text& t, uint32_t at, uint32_t* next) {
  uint8_t b = t.p[at];
  uint32_t n = seq_length(b);
  if (at + n > t.n) n = t.n - at;
  uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (uint32_t k = 1; k < n; k++) c = (c << 6) | (t.p[at + k] & 0x3F);
  *next = at + n;
  return c;
}

uint32_t fold(uint32_t c, bool ignoreCase) {
  return ignoreCase && c < 0x80 ? uint32_t(sdk::AsciiToLower(static_cast<char>(c))) : c;
}

// Byte offset of character index k (0 or more) counted from character `c` at byte `i`,
// or -1 when the text has fewer characters.
int64_t walk_to(const Text& t, int64_t k, int64_t c, uint64_t i) {
  for (; c < k; c++) {
    if (i >= t.n) return -1;
    i += seq_length(t.p[i]);
  }
  return i > t.n ? -1 : int64_t(i);
}

// The kept places of the String ref (whose text is t), made for it when it has none; null
// for anything that is not a String (its bytes may change: it is walked every time).
dovra_char_index_t* char_index(dovra_t* vm, dovra_ref_t ref, const Text& t) {
  uint32_t* o = ref ? dv_obj_checked(vm, ref, 1) : nullptr;
  if (!o || dv_class(o) != vm->clsString) return nullptr;
  uint32_t block = o[1];
  for (dovra_char_index_t& e : vm->charIndexes)
    if (e.ref == ref && e.block == block && e.length == t.n) return &e;
  dovra_char_index_t& e = vm->charIndexes[vm->charIndexNext++ % DOVRA_CHAR_INDEXES];
  e = dovra_char_index_t{ref, block, t.n, 0, false, 0, 0, -1};
  return &e;
}

// Byte offset of character index k of the String ref, or -1 when the text has fewer
// characters: what a walk from the text's start gives, from the places kept for it.
int64_t char_offset(dovra_t* vm, dovra_ref_t ref, const Text& t, int64_t k) {
  if (k < 0) return -1;
  dovra_char_index_t* e = char_index(vm, ref, t);
  if (!e) return walk_to(t, k, 0, 0);
  // Below a byte that starts a longer character, character k starts at byte k.
  while (!e->singleEnds && e->single < k) {
    if (e->single >= t.n || seq_length(t.p[e->single]) != 1)
      e->singleEnds = true;
    else
      e->single++;
  }
  if (k <= e->single) return k;
  bool fromPlace = e->placeChar > e->single && e->placeChar <= k;
  int64_t at = fromPlace ? walk_to(t, k, e->placeChar, e->placeByte) : walk_to(t, k, e->single, e->single);
  if (at >= 0) {
    e->placeChar = uint32_t(k);
    e->placeByte = uint32_t(at);
  }
  return at;
}

bool bytes_match(const uint8_t* a, const uint8_t* b, uint32_t n, bool ignoreCase) {
  for (uint32_t k = 0; k < n; k++)
    if (fold(a[k], ignoreCase) != fold(b[k], ignoreCase)) return false;
  return true;
}

// A String of `length` bytes, every one written by fill (which must not allocate).
template <class Fill>
dovra_ref_t build_string(dovra_t* vm, uint32_t length, bool validate, Fill&& fill) {
  uint32_t pos = dv_alloc_string_bytes(vm, length);
  vm->stringUnderConstruction = pos;
  fill(dv_block(vm, pos));
  return dv_commit_string(vm, validate);
}

dovra_ref_t string_of(dovra_t* vm, const char* text, uint32_t length) {
  return dv_new_string_bytes(vm, reinterpret_cast<const uint8_t*>(text), length, true);
}

// Digits and '-' are plain ASCII: such a text needs no UTF-8 check.
dovra_ref_t ascii_string(dovra_t* vm, const char* text, uint32_t length) {
  return dv_new_string_bytes(vm, reinterpret_cast<const uint8_t*>(text), length, false);
}

// The decimal text of a number, '-' first for negatives. Number texts are the most
// frequent small strings a program makes, and printf's formatting machinery costs more
// than the rest of making the String.
uint32_t decimal_text(int64_t value, char* out, size_t size) {
  std::to_chars_result r = std::to_chars(out, out + size, value);
  return uint32_t(r.ptr - out);
}

// ---- Arrays -------------------------------------------------------------------------------

// Elements of an Object[] or int[] (any object: its length is bounded by its words).
uint32_t* word_array(dovra_t* vm, dovra_ref_t ref, uint32_t* length) {
  need(vm, ref);
  uint32_t* o = dv_obj_checked(vm, ref, 0);
  if (!o || dv_size(o) < 1) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  *length = dv_array_length(vm, ref);
  if (dv_class(o) == vm->clsByteArray) *length = 0;
  return o + 1;
}

uint8_t* byte_array(dovra_t* vm, dovra_ref_t ref, uint32_t* length) {
  need(vm, ref);
  uint32_t* o = dv_obj_checked(vm, ref, 1);
  uint32_t capacity;
  uint8_t* b =
      o && dv_class(o) == vm->clsByteArray && dv_size(o) >= 2 ? dv_block_checked(vm, o[1], &capacity) : nullptr;
  if (!b) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  *length = dv_array_length(vm, ref);
  return b;
}

// ---- Value texts ----------------------------------------------------------------------------

struct Buffer {
  char* p;
  int32_t capacity;
  int32_t length;
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length >= capacity - 1) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(p + length, size_t(capacity - length), format, args);
    va_end(args);
    if (n > 0) length = length + n < capacity - 1 ? length + n : capacity - 1;
  }
};

void add_value(dovra_t* vm, Buffer& b, dovra_ref_t ref) {
  if (!ref) {
    b.add("null");
    return;
  }
  int32_t cls = dv_class_of(vm, ref);
  if (cls == vm->clsString) {
    uint32_t n;
    const uint8_t* p = dv_string_data(vm, ref, &n);
    b.add("\"%.*s\"", int(n), reinterpret_cast<const char*>(p));
  } else if (cls == vm->clsInteger) {
    b.add("%d", int32_t(dv_obj(vm, ref)[1]));
  }
}

void add_text(dovra_t* vm, Buffer& b, dovra_ref_t ref, const char* format) {
  uint32_t n = 0;
  const uint8_t* p = ref ? dv_string_data(vm, ref, &n) : nullptr;
  b.add(format, int(n), p ? reinterpret_cast<const char*>(p) : "");
}

// ---- The built-ins --------------------------------------------------------------------------

// The decodeBase64: native reads up to the first "=" (sdk::Base64Rule::kUpToPadding); a
// character outside the alphabet before it gives null.
void base64_decode(dovra_t* vm) {
  Args a = take(vm, 0, 1);
  Text t = text_of(vm, a.r[0]);
  if (sdk::Base64Decode(sdk::Base64Rule::kUpToPadding, std::string_view(reinterpret_cast<const char*>(t.p), t.n),
                        nullptr, 0) < 0) {
    dovra_native_return_ref(vm, 0);
    return;
  }
  uint32_t capacity = t.n * 3 / 4;
  dovra_ref_t array = dv_new_byte_array(vm, int32_t(capacity));
  t = text_of(vm, a.r[0]);
  uint8_t* out = dv_block(vm, dv_obj(vm, array)[1]);
  int64_t count = sdk::Base64Decode(sdk::Base64Rule::kUpToPadding,
                                    std::string_view(reinterpret_cast<const char*>(t.p), t.n), out, capacity);
  dv_obj(vm, array)[0] = uint32_t(count);
  dovra_native_return_ref(vm, array);
}

void base64_encode(dovra_t* vm) {
  Args a = take(vm, 2, 1);
  int32_t offset = a.i[0], length = a.i[1];
  uint32_t size;
  byte_array(vm, a.r[0], &size);
  // A range outside the array is refused like that of every other array native.
  check_range(vm, offset, length, size);
  size_t n = size_t(length), encoded = NvxBase64_encode(nullptr, n, nullptr, 0);
  dovra_ref_t s = build_string(vm, uint32_t(encoded), false, [&](uint8_t* out) {
    uint32_t ignored;
    NvxBase64_encode(byte_array(vm, a.r[0], &ignored) + offset, n, reinterpret_cast<char*>(out), encoded);
  });
  dovra_native_return_ref(vm, s);
}

void string_replace(dovra_t* vm) {
  Args a = take(vm, 0, 3);
  need(vm, a.r[0]);
  need(vm, a.r[1]);
  need(vm, a.r[2]);
  uint32_t nFrom, nTo;
  uint32_t* from = word_array(vm, a.r[1], &nFrom);
  uint32_t* to = word_array(vm, a.r[2], &nTo);
  if (nFrom != nTo) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  Text s = text_of(vm, a.r[0]);
  // Build the result outside the heap: nothing below allocates in the VM.
  uint32_t capacity = s.n + 16, length = 0;
  uint8_t* out = static_cast<uint8_t*>(NvxMemory_alloc(capacity));
  if (!out) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "byte[] memory depleted");
  bool replaced = false;
  auto append = [&](const uint8_t* p, uint32_t n) -> bool {
    if (length + n > capacity) {
      uint64_t grown = (uint64_t(length) + n) * 2;
      if (grown > (1u << 24)) return false;
      uint8_t* bigger = static_cast<uint8_t*>(NvxMemory_realloc(out, size_t(grown)));
      if (!bigger) return false;
      out = bigger;
      capacity = uint32_t(grown);
    }
    memcpy(out + length, p, n);
    length += n;
    return true;
  };
  bool ok = true;
  for (uint32_t i = 0; i < s.n && ok;) {
    bool matched = false;
    for (uint32_t k = 0; k < nFrom; k++) {
      // An empty or null from-string never matches, so the scan always moves on.
      uint32_t fn;
      const uint8_t* f = from[k] ? dv_string_data(vm, from[k], &fn) : nullptr;
      if (!f || fn == 0 || fn > s.n - i || memcmp(s.p + i, f, fn) != 0) continue;
      uint32_t tn = 0;
      const uint8_t* t = to[k] ? dv_string_data(vm, to[k], &tn) : nullptr;
      ok = !tn || append(t, tn);
      i += fn;
      matched = replaced = true;
      break;
    }
    if (!matched) {
      uint32_t n = seq_length(s.p[i]);
      if (i + n > s.n) n = s.n - i;
      ok = append(s.p + i, n);
      i += n;
    }
  }
  if (!ok) {
    NvxMemory_free(out);
    dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "byte[] memory depleted");
  }
  if (!replaced) {
    NvxMemory_free(out);
    dovra_native_return_ref(vm, a.r[0]);
    return;
  }
  dovra_ref_t result;
  try {
    result = dv_new_string_bytes(vm, out, length, true);
  } catch (const DovraThrow&) {
    NvxMemory_free(out);
    throw;
  }
  NvxMemory_free(out);
  dovra_native_return_ref(vm, result);
}

// Pair natives: n interleaved values split into the even and the odd positions.
void int_pairs(dovra_t* vm, bool odd) {
  int32_t available = int32_t(vm->itop - vm->istack);
  int32_t n = available > 0 ? vm->itop[-1] : 0;
  if (n < 0 || n > available - 1) dv_throw_code(vm, DOVRA_EXC_RANGE, "offset=0 length=%d size=%d", n, available - 1);
  dovra_ref_t array = dv_new_int_array(vm, n / 2);
  int32_t* values = vm->itop - 1 - n;
  uint32_t* out = dv_obj(vm, array) + 1;
  for (int32_t k = odd ? 1 : 0, j = 0; k < n && j < n / 2; k += 2, j++) out[j] = uint32_t(values[k]);
  if (odd) vm->itop -= n + 1;
  dovra_native_return_ref(vm, array);
}

void ref_pairs(dovra_t* vm, bool odd) {
  int32_t ints = int32_t(vm->itop - vm->istack);
  int32_t n = ints > 0 ? vm->itop[-1] : 0;
  int32_t refs = int32_t(vm->rtop - vm->rstack) - (odd ? 1 : 0);
  if (n < 0 || n > refs) dv_throw_code(vm, DOVRA_EXC_RANGE, "offset=0 length=%d size=%d", n, refs);
  // The collector sees the references where they are, on the reference stack.
  dovra_ref_t array = dv_new_ref_array(vm, n / 2);
  uint32_t* values = vm->rtop - (odd ? 1 : 0) - n;
  uint32_t* out = dv_obj(vm, array) + 1;
  for (int32_t k = odd ? 1 : 0, j = 0; k < n && j < n / 2; k += 2, j++) out[j] = values[k];
  if (odd) {
    dovra_ref_t e = vm->rtop[-1];
    vm->itop -= 1;
    vm->rtop -= n + 1;
    *vm->rtop++ = e;
  }
  dovra_native_return_ref(vm, array);
}

void array_literal(dovra_t* vm, int kind) {
  int32_t ints = int32_t(vm->itop - vm->istack);
  int32_t n = ints > 0 ? vm->itop[-1] : 0;
  int32_t have = kind == 2 ? int32_t(vm->rtop - vm->rstack) : ints - 1;
  if (n < 0 || n > have) dv_throw_code(vm, DOVRA_EXC_RANGE, "offset=0 length=%d size=%d", n, have);
  dovra_ref_t array;
  if (kind == 0) {
    array = dv_new_byte_array(vm, n);
    uint8_t* out = dv_block(vm, dv_obj(vm, array)[1]);
    for (int32_t k = 0; k < n; k++) out[k] = uint8_t(vm->itop[-1 - n + k]);
    vm->itop -= n + 1;
  } else if (kind == 1) {
    array = dv_new_int_array(vm, n);
    memcpy(dv_obj(vm, array) + 1, vm->itop - 1 - n, size_t(n) * 4);
    vm->itop -= n + 1;
  } else {
    array = dv_new_ref_array(vm, n);
    memcpy(dv_obj(vm, array) + 1, vm->rtop - n, size_t(n) * 4);
    vm->rtop -= n;
    vm->itop -= 1;
  }
  dovra_native_return_ref(vm, array);
}

void log_native(dovra_t* vm) {
  Args a = take(vm, 0, 4);
  need(vm, a.r[2]);
  need(vm, a.r[3]);
  char* text = dv_text_buffer(vm, kLogBuffer);
  if (!text) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "byte[] memory depleted");
  Buffer b{text, kLogBuffer, 0};
  add_text(vm, b, a.r[1], "%.*s");
  uint32_t n;
  uint32_t* pairs = word_array(vm, a.r[2], &n);
  if (n >= 2) b.add(" : ");
  for (uint32_t k = 0; k + 1 < n; k += 2) {
    if (k) b.add(", ");
    add_text(vm, b, pairs[k], "%.*s=");
    add_value(vm, b, pairs[k + 1]);
  }
  text[b.length] = 0;
  uint32_t catLength = 7;
  const char* category = "default";
  if (a.r[0]) category = reinterpret_cast<const char*>(dv_string_data(vm, a.r[0], &catLength));
  try {
    vm->callbacks->log_message(vm->callbacks, int32_t(catLength), category, b.length, text);
  } catch (...) {
  }
  dovra_native_return_void(vm);
}

void value_to_string(dovra_t* vm) {
  Args a = take(vm, 1, 1);
  char* text = dv_text_buffer(vm, kValueBuffer);
  dovra_ref_t result = 0;
  if (text) {
    Buffer b{text, kValueBuffer, 0};
    add_value(vm, b, a.r[0]);
    try {
      result = string_of(vm, text, uint32_t(b.length));
    } catch (const DovraThrow&) {
      vm->currentError = nullptr;
      result = 0;
    }
  }
  dovra_native_return_ref(vm, result);
}

void exception_init(dovra_t* vm) {
  Args a = take(vm, 0, 2);
  need(vm, a.r[1]);
  char trace[kTraceBuffer];
  Buffer b{trace, kTraceBuffer, 0};
  trace[0] = 0;
  for (dovra_frame_t* f = vm->ftop - 1; f > vm->frames; f--) b.add("%d", f->func);
  dovra_ref_t text;
  try {
    text = string_of(vm, trace, uint32_t(b.length));
  } catch (const DovraThrow&) {
    vm->currentError = nullptr;
    text = 0;
  }
  uint32_t* o = dv_obj_checked(vm, a.r[1], 0);
  if (o && dv_size(o) >= 1) o[0] = a.r[0];
  if (o && dv_size(o) >= 2) o[1] = text;
  dovra_native_return_void(vm);
}

void checked_cast(dovra_t* vm) {
  Args a = take(vm, 1, 1);
  dovra_ref_t obj = a.r[0];
  if (obj) {
    int32_t cls = dv_class_of(vm, obj);
    if (!dovra_is_instance(vm, cls, a.i[0]))
      dv_throw_code(vm, DOVRA_EXC_CAST, "unknown(%d)@%d cannot be cast to unknown(%d)", cls, int32_t(obj), a.i[0]);
  }
  dovra_native_return_void(vm);
}

// Shared bodies of the three array families.
void arrays_equal(dovra_t* vm, int kind) {
  Args a = take(vm, 3, 2);
  int32_t aOff = a.i[0], bOff = a.i[1], n = a.i[2];
  uint32_t la, lb;
  if (kind == 0) {
    uint8_t* pa = byte_array(vm, a.r[0], &la);
    uint8_t* pb = byte_array(vm, a.r[1], &lb);
    check_range(vm, aOff, n, la);
    check_range(vm, bOff, n, lb);
    dovra_native_return_int(vm, memcmp(pa + aOff, pb + bOff, size_t(n)) == 0);
  } else {
    uint32_t* pa = word_array(vm, a.r[0], &la);
    uint32_t* pb = word_array(vm, a.r[1], &lb);
    check_range(vm, aOff, n, la);
    check_range(vm, bOff, n, lb);
    dovra_native_return_int(vm, memcmp(pa + aOff, pb + bOff, size_t(n) * 4) == 0);
  }
}

void arrays_copy(dovra_t* vm, int kind) {
  Args a = take(vm, 3, 2);
  int32_t srcOff = a.i[0], dstOff = a.i[1], n = a.i[2];
  uint32_t ls, ld;
  if (kind == 0) {
    uint8_t* src = byte_array(vm, a.r[0], &ls);
    uint8_t* dst = byte_array(vm, a.r[1], &ld);
    check_range(vm, srcOff, n, ls);
    check_range(vm, dstOff, n, ld);
    memmove(dst + dstOff, src + srcOff, size_t(n));
  } else {
    uint32_t* src = word_array(vm, a.r[0], &ls);
    uint32_t* dst = word_array(vm, a.r[1], &ld);
    check_range(vm, srcOff, n, ls);
    check_range(vm, dstOff, n, ld);
    memmove(dst + dstOff, src + srcOff, size_t(n) * 4);
  }
  dovra_native_return_void(vm);
}

void substring(dovra_t* vm) {
  Args a = take(vm, 2, 1);
  int32_t begin = a.i[0], end = a.i[1];
  Text s = text_of(vm, a.r[0]);
  if (begin < 0 || end < begin) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  int64_t from = char_offset(vm, a.r[0], s, begin), to = char_offset(vm, a.r[0], s, end);
  if (from < 0 || to < 0) dv_throw_code(vm, DOVRA_EXC_STRING_INDEX, "String index out of bounds");
  dovra_ref_t r = build_string(vm, uint32_t(to - from), true, [&](uint8_t* out) {
    Text again = text_of(vm, a.r[0]);
    memcpy(out, again.p + from, size_t(to - from));
  });
  dovra_native_return_ref(vm, r);
}

void matches_at(dovra_t* vm) {
  Args a = take(vm, 2, 2);
  int32_t index = a.i[0] < 0 ? 0 : a.i[0];
  bool ignoreCase = a.i[1] != 0;
  Text p = text_of(vm, a.r[0]), s = text_of(vm, a.r[1]);
  int64_t at = char_offset(vm, a.r[1], s, index);
  bool result = at >= 0 && uint64_t(at) + p.n <= s.n && bytes_match(s.p + at, p.p, p.n, ignoreCase);
  dovra_native_return_int(vm, result);
}

// The index of the first (or last) character from character k, which starts at byte i.
int32_t index_of_char(const Text& s, uint32_t target, int32_t k, uint32_t i, bool ignoreCase, bool last) {
  int32_t found = -1;
  target = fold(target, ignoreCase);
  for (; i < s.n; k++) {
    uint32_t next;
    uint32_t c = decode(s, i, &next);
    if (fold(c, ignoreCase) == target) {
      found = k;
      if (!last) break;
    }
    i = next;
  }
  return found;
}

void compare(dovra_t* vm) {
  Args a = take(vm, 1, 2);
  bool ignoreCase = a.i[0] != 0;
  dovra_ref_t rb = a.r[0], ra = a.r[1];
  if (ra == rb) {
    need(vm, ra);
    dovra_native_return_int(vm, 0);
    return;
  }
  Text ta = text_of(vm, ra), tb = text_of(vm, rb);
  uint32_t i = 0, j = 0;
  int32_t result = 0;
  for (;;) {
    if (i >= ta.n || j >= tb.n) {
      result = i >= ta.n && j >= tb.n ? 0 : i >= ta.n ? -1 : 1;
      break;
    }
    uint32_t ca = fold(decode(ta, i, &i), ignoreCase), cb = fold(decode(tb, j, &j), ignoreCase);
    if (ca != cb) {
      result = int32_t(ca) - int32_t(cb);
      break;
    }
  }
  dovra_native_return_int(vm, result);
}

void char_at(dovra_t* vm) {
  Args a = take(vm, 1, 1);
  Text s = text_of(vm, a.r[0]);
  int64_t at = char_offset(vm, a.r[0], s, a.i[0]);
  if (at < 0 || uint64_t(at) >= s.n)
    dv_throw_code(vm, DOVRA_EXC_STRING_INDEX, "String index out of bounds: %d max: %d", a.i[0], int32_t(s.n) - 1);
  uint32_t next;
  dovra_native_return_int(vm, int32_t(decode(s, uint32_t(at), &next)));
}

void char_to_string(dovra_t* vm) {
  Args a = take(vm, 1, 0);
  uint32_t c = uint32_t(a.i[0]);
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
    dv_throw_code(vm, DOVRA_EXC_UTF8, "Invalid unicode codepoint");
  char out[4];
  uint32_t n;
  if (c < 0x80) {
    out[0] = char(c);
    n = 1;
  } else if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    n = 3;
  } else {
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    n = 4;
  }
  dovra_native_return_ref(vm, string_of(vm, out, n));
}

// Set-length natives: bytes keep their object; ints and refs may give a new array.
void set_length(dovra_t* vm, int kind) {
  Args a = take(vm, 1, 1);
  need(vm, a.r[0]);
  int32_t cls = dv_class_of(vm, a.r[0]);
  int32_t want = kind == 0 ? vm->clsByteArray : kind == 1 ? vm->clsIntArray : vm->clsRefArray;
  if (cls != want) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  if (kind == 0) {
    rethrow(vm, dovra_resize_byte_array(vm, a.i[0], &a.r[0], nullptr));
    dovra_native_return_void(vm);
  } else if (kind == 1) {
    rethrow(vm, dovra_resize_int_array(vm, a.i[0], &a.r[0], nullptr));
    dovra_native_return_ref(vm, a.r[0]);
  } else {
    rethrow(vm, dovra_resize_ref_array(vm, a.i[0], &a.r[0], nullptr));
    dovra_native_return_ref(vm, a.r[0]);
  }
}

// Element natives of the three array kinds (0 byte[], 1 int[], 2 Object[]).
void element_get(dovra_t* vm, int kind) {
  Args a = take(vm, 1, 1);
  uint32_t n;
  if (kind == 0) {
    uint8_t* p = byte_array(vm, a.r[0], &n);
    check_range(vm, a.i[0], 1, n);
    dovra_native_return_int(vm, int8_t(p[a.i[0]]));
    return;
  }
  uint32_t* p = word_array(vm, a.r[0], &n);
  check_range(vm, a.i[0], 1, n);
  if (kind == 1)
    dovra_native_return_int(vm, int32_t(p[a.i[0]]));
  else
    dovra_native_return_ref(vm, p[a.i[0]]);
}

// byte[] and int[]: (i0 index, i1 value; r0 array); Object[]: (i0 index; r0 value, r1 array).
void element_set(dovra_t* vm, int kind) {
  Args a = take(vm, kind == 2 ? 1 : 2, kind == 2 ? 2 : 1);
  uint32_t n;
  if (kind == 0) {
    uint8_t* p = byte_array(vm, a.r[0], &n);
    check_range(vm, a.i[0], 1, n);
    p[a.i[0]] = uint8_t(a.i[1]);
  } else {
    uint32_t* p = word_array(vm, a.r[kind == 2 ? 1 : 0], &n);
    check_range(vm, a.i[0], 1, n);
    p[a.i[0]] = kind == 2 ? a.r[0] : uint32_t(a.i[1]);
  }
  dovra_native_return_void(vm);
}

// byte[] and int[]: (i0 value; r0 array); Object[]: (r0 value, r1 array), by identity.
void element_index_of(dovra_t* vm, int kind) {
  Args a = take(vm, kind == 2 ? 0 : 1, kind == 2 ? 2 : 1);
  uint32_t n;
  int32_t found = -1;
  if (kind == 0) {
    uint8_t* p = byte_array(vm, a.r[0], &n);
    for (uint32_t k = 0; k < n && found < 0; k++)
      if (p[k] == uint8_t(a.i[0])) found = int32_t(k);
  } else {
    uint32_t* p = word_array(vm, a.r[kind == 2 ? 1 : 0], &n);
    uint32_t want = kind == 2 ? a.r[0] : uint32_t(a.i[0]);
    for (uint32_t k = 0; k < n && found < 0; k++)
      if (p[k] == want) found = int32_t(k);
  }
  dovra_native_return_int(vm, found);
}

void new_array(dovra_t* vm, int kind) {
  Args a = take(vm, 1, 0);
  dovra_native_return_ref(vm, kind == 0   ? dv_new_byte_array(vm, a.i[0])
                              : kind == 1 ? dv_new_int_array(vm, a.i[0])
                                          : dv_new_ref_array(vm, a.i[0]));
}

// The count of a String's characters, kept with its index.
void string_length(dovra_t* vm) {
  Args a = take(vm, 0, 1);
  Text s = text_of(vm, a.r[0]);
  dovra_char_index_t* e = char_index(vm, a.r[0], s);
  int64_t n = e ? e->count : -1;
  if (n < 0) {
    n = 0;
    for (uint32_t k = 0; k < s.n; k++) n += (s.p[k] & 0xC0) != 0x80;
    if (e) e->count = n;
  }
  dovra_native_return_int(vm, int32_t(n));
}

// The last place of a character in a String, or -1.
void string_last_index_of_char(dovra_t* vm) {
  Args a = take(vm, 1, 1);
  Text s = text_of(vm, a.r[0]);
  dovra_native_return_int(vm, index_of_char(s, uint32_t(a.i[0]), 0, 0, false, true));
}

// The first place of a character from a character inside the String on, case-blind on
// request, or -1.
void string_index_of_char_from(dovra_t* vm) {
  Args a = take(vm, 3, 1);
  Text s = text_of(vm, a.r[0]);
  // From a character inside the text: one that starts before its end.
  int32_t from = a.i[1];
  int64_t at = char_offset(vm, a.r[0], s, from);
  bool inside = at >= 0 && uint64_t(at) < s.n;
  dovra_native_return_int(vm,
                          inside ? index_of_char(s, uint32_t(a.i[0]), from, uint32_t(at), a.i[2] != 0, false) : -1);
}

// The first place from a character on where a String holds another, case-blind on
// request, or -1.
void string_index_of_string(dovra_t* vm) {
  Args a = take(vm, 2, 2);
  Text needle = text_of(vm, a.r[0]), s = text_of(vm, a.r[1]);
  int32_t from = a.i[0];
  if (needle.n == 0) {
    dovra_native_return_int(vm, from);
    return;
  }
  if (from < 0) from = 0;
  int32_t found = -1;
  int64_t at = char_offset(vm, a.r[1], s, from);
  for (int32_t k = from; at >= 0 && uint64_t(at) + needle.n <= s.n; k++) {
    if (bytes_match(s.p + at, needle.p, needle.n, a.i[1] != 0)) {
      found = k;
      break;
    }
    at += seq_length(s.p[at]);
  }
  dovra_native_return_int(vm, found);
}

// A String's UTF-8 bytes as a new byte array.
void string_bytes(dovra_t* vm) {
  Args a = take(vm, 0, 1);
  Text s = text_of(vm, a.r[0]);
  dovra_ref_t array = dv_new_byte_array(vm, int32_t(s.n));
  s = text_of(vm, a.r[0]);
  memcpy(dv_block(vm, dv_obj(vm, array)[1]), s.p, s.n);
  dovra_native_return_ref(vm, array);
}

// Whether a String ends with another.
void string_ends_with(dovra_t* vm) {
  Args a = take(vm, 0, 2);
  Text suffix = text_of(vm, a.r[0]), s = text_of(vm, a.r[1]);
  dovra_native_return_int(vm, suffix.n <= s.n && memcmp(s.p + s.n - suffix.n, suffix.p, suffix.n) == 0);
}

// Two Strings joined.
void string_concat(dovra_t* vm) {
  Args a = take(vm, 0, 2);
  need(vm, a.r[0]);
  need(vm, a.r[1]);
  uint32_t la, lb, ha, hb;
  dv_string_text(vm, a.r[1], &la, &ha);
  dv_string_text(vm, a.r[0], &lb, &hb);
  uint32_t hash = dv_string_hash_join(ha, hb, lb);
  // Making the block may collect and move both texts: they are read again after it.
  uint32_t pos = dv_alloc_string_bytes(vm, la + lb);
  vm->stringUnderConstruction = pos;
  uint8_t* out = dv_block(vm, pos);
  memcpy(out, text_of(vm, a.r[1]).p, la);
  memcpy(out + la, text_of(vm, a.r[0]).p, lb);
  dovra_ref_t r = dv_commit_string_hashed(vm, hash);
  dovra_native_return_ref(vm, r);
}

// A String of a byte array's range of UTF-8 text; invalid text raises.
void string_from_utf8(dovra_t* vm) {
  Args a = take(vm, 2, 1);
  uint32_t n;
  uint8_t* p = byte_array(vm, a.r[0], &n);
  check_range(vm, a.i[0], a.i[1], n);
  if (!dv_utf8_valid(p + a.i[0], uint32_t(a.i[1]))) dv_throw_code(vm, DOVRA_EXC_UTF8, "Invalid UTF-8 data");
  dovra_ref_t r = build_string(vm, uint32_t(a.i[1]), false, [&](uint8_t* out) {
    uint32_t ignored;
    memcpy(out, byte_array(vm, a.r[0], &ignored) + a.i[0], size_t(a.i[1]));
  });
  dovra_native_return_ref(vm, r);
}

// A Long's decimal text.
void long_to_string(dovra_t* vm) {
  Args a = take(vm, 0, 1);
  char text[24];
  uint32_t n = decimal_text(dovra_long_value(vm, a.r[0]), text, sizeof(text));
  dovra_native_return_ref(vm, ascii_string(vm, text, n));
}

// An int's decimal text.
void int_to_string(dovra_t* vm) {
  Args a = take(vm, 1, 0);
  char text[16];
  uint32_t n = decimal_text(a.i[0], text, sizeof(text));
  dovra_native_return_ref(vm, ascii_string(vm, text, n));
}

}  // namespace

void dv_forget_char_indexes(dovra_t* vm) {
  for (dovra_char_index_t& e : vm->charIndexes) e.ref = 0;
}

bool dovra_call_builtin(dovra_t* vm, int32_t id) {
  // dv_call_native asks only for the ids within dv_may_be_builtin's range: a built-in
  // added outside it must widen that range too.
  switch (id) {
    case -214: base64_decode(vm); return true;
    case -213: base64_encode(vm); return true;
    case -210: string_replace(vm); return true;
    case -194:
      dv_collect(vm, 0);
      dovra_native_return_void(vm);
      return true;
    case -171: dovra_native_return_int(vm, 0); return true;
    case -170:
      take(vm, 1, 0);
      dovra_native_return_int(vm, 0);
      return true;
    case -169: int_pairs(vm, true); return true;
    case -168: int_pairs(vm, false); return true;
    case -167: ref_pairs(vm, true); return true;
    case -166: ref_pairs(vm, false); return true;
    case -165: array_literal(vm, 0); return true;
    case -164: array_literal(vm, 1); return true;
    case -163: array_literal(vm, 2); return true;
    case -162: log_native(vm); return true;
    case -161: value_to_string(vm); return true;
    case -160: checked_cast(vm); return true;
    case -159: arrays_equal(vm, 0); return true;
    case -158: arrays_copy(vm, 0); return true;
    case -157: new_array(vm, 0); return true;
    case -156: element_set(vm, 0); return true;
    case -155: set_length(vm, 0); return true;
    case -154: element_index_of(vm, 0); return true;
    case -153: element_get(vm, 0); return true;
    case -152: arrays_equal(vm, 1); return true;
    case -151: arrays_copy(vm, 1); return true;
    case -150: new_array(vm, 1); return true;
    case -149: element_set(vm, 1); return true;
    case -148: set_length(vm, 1); return true;
    case -147: element_index_of(vm, 1); return true;
    case -146: element_get(vm, 1); return true;
    case -145: arrays_equal(vm, 2); return true;
    case -144: arrays_copy(vm, 2); return true;
    case -143: new_array(vm, 2); return true;
    case -142: element_set(vm, 2); return true;
    case -141: set_length(vm, 2); return true;
    case -140: element_index_of(vm, 2); return true;
    case -139: element_get(vm, 2); return true;
    case -138: exception_init(vm); return true;
    case -137: substring(vm); return true;
    case -136: matches_at(vm); return true;
    case -135: string_length(vm); return true;
    case -134: string_last_index_of_char(vm); return true;
    case -133: string_index_of_char_from(vm); return true;
    case -132: string_index_of_string(vm); return true;
    case -131: string_bytes(vm); return true;
    case -130: string_ends_with(vm); return true;
    case -129: string_concat(vm); return true;
    case -128: compare(vm); return true;
    case -127: char_at(vm); return true;
    case -126: string_from_utf8(vm); return true;
    case -125: long_to_string(vm); return true;
    case -124: int_to_string(vm); return true;
    case -123: char_to_string(vm); return true;
  }
  return false;
}
