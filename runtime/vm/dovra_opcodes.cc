/*
 * Expands the opcode list into a constant array in which a row's position equals its opcode, so a
 * lookup by code is an index and a lookup by name a linear scan.
 */
#include "runtime/vm/dovra_opcodes.h"

#include <cstdlib>
#include <cstring>

namespace {

const DovraOpcodeInfo kOpcodes[DOVRA_OPCODE_COUNT] = {
#define DOVRA_INFO_ROW(code, name, fmt, ipop, ipush, rpop, rpush, effect) \
  {code, #name, fmt, ipop, ipush, rpop, rpush, effect},
    DOVRA_OPCODES(DOVRA_INFO_ROW)
#undef DOVRA_INFO_ROW
};

}  // namespace

const DovraOpcodeInfo* DovraOpcode_info(uint8_t code) {
  return code < DOVRA_OPCODE_COUNT ? &kOpcodes[code] : nullptr;
}

const DovraOpcodeInfo* DovraOpcode_find(const char* name) {
  for (const DovraOpcodeInfo& info : kOpcodes)
    if (strcmp(info.name, name) == 0) return &info;
  return nullptr;
}

int DovraOpcode_operandBytes(const char* operands) {
  int bytes = 0;
  for (const char* p = operands; *p;) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ') p++;
    // Steps over the type letter to reach the width: "s8 u16" adds 8/8 and 16/8, giving 3.
    int bits = atoi(start + 1);
    bytes += bits / 8;
  }
  return bytes;
}
