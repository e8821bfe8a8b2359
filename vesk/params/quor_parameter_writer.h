// QuorParameterWriter: the resumable encoder of a request's parameters, the payload of
// message 22 (quor_parameter_format.h). It reads what the request of one channel sends
// from the server connection's tables (quor_server_parameters.h) and writes the records
// into a stream: the page-server connection hands it the frame writer, whose write slot
// frames what it is given.
//
// The files of parameter 9 are not copied by the writer: after each file's entry head it
// hands the file back as a source stream for the frame writer to copy, and says that more
// follows. The source gives exactly the size announced for the file; a file that changed
// its size meanwhile fails the read with 1 rather than putting a wrong length on the wire.
//
// Parameters 6 and 28 (the client's font data) come from an outside source, not from the
// tables; without one they are not sent.
//
// The values are taken (copied) when the total is computed: the tables may change before
// the payload is written (another channel's transaction ends and takes its values back),
// and the bytes written must match the total already announced.
//
// One per server connection; main thread only.
#pragma once

#include <cstdint>

#include "runtime/io/nvx_stream.h"
#include "vesk/params/quor_server_parameters.h"

// The font data's parameter: (user data, id, quick-load flag, out parameter borrowed
// until the next call) -> true when the parameter is sent.
typedef bool (*QuorParameterSource)(void* userData, uint32_t id, bool quickLoad, QuorParameter* out);

struct QuorParameterWriter {
  const QuorServerParameters* tables;
  QuorParameterSource source;
  void* sourceData;
  uint8_t channel;
  uint8_t fresh;      // the first request of a new transport connection
  uint8_t quickLoad;  // parameter 93 is 'g', 'n' or 't'
  uint8_t totalWritten;
  uint32_t total;         // bytes of the records
  QuorParameter* values;  // owned copies of what the request sends, by id
  uint16_t valueCount;
  uint16_t next;         // the next value to write
  uint16_t fileIndex;    // the next file of parameter 9
  uint8_t filesStarted;  // the record head of parameter 9 is out
  uint32_t* fileSizes;   // sizes taken when the total was computed
  uint16_t fileCount;
};

void QuorParameterWriter_init(QuorParameterWriter* writer, const QuorServerParameters* tables);
void QuorParameterWriter_deinit(QuorParameterWriter* writer);
void QuorParameterWriter_setSource(QuorParameterWriter* writer, QuorParameterSource source, void* userData);
// Starts the parameters of the channel's request and computes their total. 1 when a
// file to upload is missing (or is no regular file), 5 when the records exceed 32-bit
// lengths, 2 out of memory; the request is then not to be sent.
int QuorParameterWriter_reset(QuorParameterWriter* writer, bool fresh, uint8_t channel, bool quickLoad);
// The length of the records (the message's payload is QUOR_PARAMETERS_TOTAL_SIZE more).
uint32_t QuorParameterWriter_totalLength(const QuorParameterWriter* writer);
// Writes the next part of the payload into the stream: from the total's four bytes
// through the records, up to the end or up to the next file, which comes back as *source
// (owned by the caller) with *more set. *done once everything was written. A write
// failure of the stream is returned.
int QuorParameterWriter_write(QuorParameterWriter* writer, NvxStream* stream, NvxStream** source, bool* more,
                              bool* done);
