// Test helper: a transport over bytes in memory, for the frame layer's tests and fuzz
// targets. Reads take from `input` (at most `readLimit` bytes per read, so a test can
// split the stream anywhere) and answer 256 when it is empty, or end the stream once
// `ended` is set; writes append to `output`. Header-only.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/nvx_status.h"
#include "vesk/wire/vesk_stream_slots.h"
#include "vesk/wire/vesk_transport.h"

namespace vesk_test {

struct MemoryTransport {
  VeskTransport table;
  std::string input;
  size_t position = 0;
  size_t readLimit = SIZE_MAX;
  bool ended = false;  // the peer closed: a read past the input gives 257 and state 0
  int state = VESK_STATE_CONNECTED;
  std::string output;

  MemoryTransport() {
    table.stream = VeskStream_slots([](NvxStream*, int) {}, Read, Write);
    table.setListener = [](VeskTransport* t, VeskListener l, void* d) {
      t->listener = l;
      t->listenerData = d;
    };
    table.listener = nullptr;
    table.listenerData = nullptr;
    table.connect = [](VeskTransport*) { return int(NVX_OK); };
    table.close = [](VeskTransport* t) { Self(t)->state = VESK_STATE_IDLE; };
    table.transportKind = [](VeskTransport*) { return int(VESK_TRANSPORT_SOCKET); };
    table.getState = [](VeskTransport* t) { return Self(t)->state; };
    table.setState = [](VeskTransport* t, int s) { Self(t)->state = s; };
    table.flush = [](VeskTransport*) { return int(NVX_OK); };
    table.getRate = [](VeskTransport*) { return uint32_t(0); };
    table.resetRate = [](VeskTransport*) {};
    table.updateRate = [](VeskTransport*) {};
  }
  MemoryTransport(const MemoryTransport&) = delete;
  MemoryTransport& operator=(const MemoryTransport&) = delete;

  VeskTransport* transport() { return &table; }
  void feed(const std::string& bytes) { input += bytes; }

 private:
  static MemoryTransport* Self(void* t) { return reinterpret_cast<MemoryTransport*>(t); }
  static int Read(NvxStream* s, void* buffer, int32_t n, int32_t* count) {
    MemoryTransport* m = Self(s);
    *count = 0;
    size_t left = m->input.size() - m->position;
    if (left == 0) {
      if (!m->ended) return NVX_WOULD_BLOCK;
      m->state = VESK_STATE_IDLE;
      return NVX_CLOSED;
    }
    size_t k = std::min({left, size_t(n), m->readLimit});
    memcpy(buffer, m->input.data() + m->position, k);
    m->position += k;
    *count = int32_t(k);
    return NVX_OK;
  }
  static int Write(NvxStream* s, const void* bytes, int32_t n, int32_t* count) {
    Self(s)->output.append(static_cast<const char*>(bytes), size_t(n));
    *count = n;
    return NVX_OK;
  }
};

}  // namespace vesk_test
