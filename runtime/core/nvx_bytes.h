// Big-endian numbers in byte buffers (every multi-byte number the runtime stores in files
// or sends on the wire is big-endian), and Base64. Each reader and writer works at
// p + offset; the caller makes sure the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>

uint8_t NvxBytes_readU8(const uint8_t* p, size_t offset);
uint16_t NvxBytes_readU16(const uint8_t* p, size_t offset);
uint32_t NvxBytes_readU24(const uint8_t* p, size_t offset);
uint32_t NvxBytes_readU32(const uint8_t* p, size_t offset);
int16_t NvxBytes_readS16(const uint8_t* p, size_t offset);
int32_t NvxBytes_readS24(const uint8_t* p, size_t offset);  // sign-extended from bit 23
int32_t NvxBytes_readS32(const uint8_t* p, size_t offset);
uint64_t NvxBytes_readU64(const uint8_t* p, size_t offset);
// Widths 1-4; any other width gives 0.
uint32_t NvxBytes_readUIntN(const uint8_t* p, size_t offset, int width);

void NvxBytes_writeU16(uint8_t* p, size_t offset, uint16_t v);
void NvxBytes_writeU24(uint8_t* p, size_t offset, uint32_t v);  // the low 24 bits
void NvxBytes_writeU32(uint8_t* p, size_t offset, uint32_t v);
void NvxBytes_writeS8(uint8_t* p, size_t offset, int8_t v);
void NvxBytes_writeS16(uint8_t* p, size_t offset, int16_t v);
void NvxBytes_writeS24(uint8_t* p, size_t offset, int32_t v);
void NvxBytes_writeS32(uint8_t* p, size_t offset, int32_t v);
// The high word first.
void NvxBytes_writeU64(uint8_t* p, size_t offset, uint32_t low, uint32_t high);
// The low 1-4 bytes of v; other widths write nothing.
void NvxBytes_writeUIntN(uint8_t* p, size_t offset, int width, uint32_t v);

// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "="
// padding. Encoding returns the encoded length (4 per started 3 bytes) and writes the
// text, unterminated, only when capacity is at least that.
size_t NvxBase64_encode(const uint8_t* data, size_t length, char* out, size_t capacity);
// The lenient rule (sdk::Base64Rule::kLenient): trailing NvxChar_isSpace characters, then
// trailing "=", are not counted; of m counted characters the result is floor(3m / 4),
// decoded into `out` only when capacity is at least that (out may be null to measure).
// -1, and nothing written, when a counted character is outside the alphabet: the text is
// not Base64.
int64_t NvxBase64_decode(const char* text, size_t length, uint8_t* out, size_t capacity);
