// The parameters of one server connection: what is pending (to be sent with a request)
// and what the server holds. The page server keeps the parameters of a connection between
// requests, so only changes travel: a value the server already holds is not sent again,
// a value meant to persist (sticky) is remembered as held once its request was written,
// and a value meant for one request is taken back afterwards (the integer 0 is sent in
// its place, or the value the server held before).
//
// Pending entries belong to a channel; channel 254 holds what no request has taken yet.
// A request takes them when its channel opens (assignChannel); what happens next follows
// the channel's life: requestWritten, requeue (the transaction ended before its request
// was written) and endTransaction.
//
// One thread at a time (the runtime's main thread).
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"
#include "vesk/params/quor_parameter.h"

constexpr uint8_t QUOR_CHANNEL_UNASSIGNED = 254;

struct QuorPendingParameter {
  QuorParameter parameter;  // owned; QUOR_TYPE_ABSENT: take the value back
  uint8_t channel;
  uint8_t sticky;  // came from the persistent table
};

struct QuorServerParameters {
  NvxVector pending;  // of QuorPendingParameter, sorted by channel, then id
  NvxVector held;     // of QuorParameter, sorted by id: what the server holds
};

int QuorServerParameters_init(QuorServerParameters* p);
void QuorServerParameters_deinit(QuorServerParameters* p);

// Offers a value for the next request (channel 254). Parameter 24 gets bit 0x20000 set on
// a socket transport (transportType 0) and cleared on HTTP (1). Nothing changes when the
// same value is already pending for channel 254, or when nothing of the id is pending and
// the server holds the same value. A file of parameter 9 joins the files pending for 254.
// 1 for an invalid parameter; 2 when memory runs out (nothing changes).
int QuorServerParameters_set(QuorServerParameters* p, bool sticky, const QuorParameter* parameter,
                             uint32_t transportType);
// The value of the id, pending (any channel, values to take back skipped) or else held.
// 1 with the outputs empty when there is none (or it is not of the asked kind).
int QuorServerParameters_get(const QuorServerParameters* p, uint32_t id, const uint8_t** bytes, uint32_t* length);
int QuorServerParameters_getInt(const QuorServerParameters* p, uint32_t id, uint32_t* value);

// A channel opened: it takes every entry of channel 254.
void QuorServerParameters_assignChannel(QuorServerParameters* p, uint8_t channel);
// The channel's request was written: its sticky values become held; its other values
// with something in them are to be taken back with the next request.
void QuorServerParameters_requestWritten(QuorServerParameters* p, uint8_t channel);
// The transaction ended before its request was completely written: the sticky values of
// the channel (files excepted) go back to channel 254 for the next request, unless a
// newer value waits there; the channel's entries are dropped.
void QuorServerParameters_requeue(QuorServerParameters* p, uint8_t channel);
// The transaction ended: the channel's one-request values are no longer held (the server
// saw them in place of what it held) and are taken back; the channel's entries go.
void QuorServerParameters_endTransaction(QuorServerParameters* p, uint8_t channel);

// What the request of the channel sends for the id: its pending value (a value to take
// back becomes what the server held, else the one-byte integer 0); without one, what the
// server holds when `fresh` (the first request of a new transport connection); else
// nothing. False when nothing is sent. The result borrows from the tables.
bool QuorServerParameters_lookup(const QuorServerParameters* p, uint8_t channel, uint32_t id, bool fresh,
                                 QuorParameter* out);
