// Decodes arbitrary bytes as the parameters of a request (the test page server's reader
// of message 22). Whatever decodes is put into a server connection's tables and encoded
// again by the client's parameter writer: the bytes must come back unchanged, since every
// record's kind follows from its value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "vesk/params/quor_parameter_writer.h"
#include "vesk/params/quor_server_parameters.h"
#include "vesk/testing/page_server_wire.h"

namespace {

// Neither 0 (socket) nor 1 (HTTP): parameter 24 stays as it came.
constexpr uint32_t kNoTransport = 2;

bool Reencodes(const std::vector<test_page_server::DecodedParameter>& decoded, const std::string& payload) {
  QuorServerParameters tables;
  if (QuorServerParameters_init(&tables) != NVX_OK) return true;
  for (const auto& d : decoded) {
    QuorParameter p = d.kind == QUOR_RECORD_BYTE ? QuorParameter_integer(d.id, QUOR_TYPE_BYTE, d.integer)
                      : d.kind == QUOR_RECORD_INT
                          ? QuorParameter_integer(d.id, QUOR_TYPE_INT, d.integer)
                          : QuorParameter_bytes(d.id, QUOR_TYPE_BYTES, d.bytes.data(), uint32_t(d.bytes.size()));
    if (QuorServerParameters_set(&tables, true, &p, kNoTransport) != NVX_OK) abort();
  }
  QuorServerParameters_assignChannel(&tables, 1);
  QuorParameterWriter writer;
  QuorParameterWriter_init(&writer, &tables);
  NvxStream* memory = nullptr;
  bool same = true;
  if (QuorParameterWriter_reset(&writer, false, 1, false) == NVX_OK &&
      NvxStream_createMemory(&memory, 256, 256) == NVX_OK) {
    NvxStream* source = nullptr;
    bool more = false, done = false;
    if (QuorParameterWriter_write(&writer, memory, &source, &more, &done) != NVX_OK || !done || source) abort();
    int32_t n = 0;
    uint8_t* bytes = NvxMemoryStream_data(memory, &n);
    same = std::string(reinterpret_cast<char*>(bytes), size_t(n)) == payload;
    memory->destroy(memory, 1);
  }
  QuorParameterWriter_deinit(&writer);
  QuorServerParameters_deinit(&tables);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string payload(reinterpret_cast<const char*>(data), size);
  std::vector<test_page_server::DecodedParameter> decoded;
  std::string error;
  if (!test_page_server::DecodeParameters(payload, &decoded, &error)) {
    if (error.empty()) abort();
    return 0;
  }
  for (const auto& d : decoded) {
    // Files name files on disk, and the font parameters have their own source.
    if (d.id == QUOR_PARAM_FILES || d.id == QUOR_PARAM_FONT_DIGEST || d.id == QUOR_PARAM_FONT_COVERAGE) return 0;
  }
  if (!Reencodes(decoded, payload)) abort();
  return 0;
}
