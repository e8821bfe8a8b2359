/*
 * Runs page-server transactions for several channels over one socket or HTTP transport. Opening a
 * channel posts READY; StartNextChannel picks one channel, Send queues its messages, and Pump
 * moves them from the frame writer through the pump buffer into the transport. In the other
 * direction Read finds frame headers, ReaderListener reacts to control messages, and data events
 * let a channel's callback pull bytes with readChannel. Steps are posted to the runtime's event
 * queue and counted in c->posted, so they normally run one after another. c->current,
 * QUOR_FLAG_SENDING and requestQueued together tell whose request holds the writer.
 */
#include "vesk/connection/quor_server_connection.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_client.h"
#include "runtime/device/nvx_device.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/connection/quor_font_data.h"
#include "vesk/wire/quor_fetch_list.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/quor_frame_reader.h"
#include "vesk/wire/quor_frame_writer.h"
#include "vesk/wire/vesk_encrypted_transport.h"
#include "vesk/wire/vesk_encryption_format.h"
#include "vesk/wire/vesk_http_transport.h"
#include "vesk/wire/vesk_socket_transport.h"

namespace {

constexpr uint16_t kSendQueueCapacity = 10;
// Bytes of a payload read and dropped per step when nobody takes them.
constexpr int32_t kDropPiece = 512;

using Conn = QuorServerConnection;

// --- Lifetime across deliveries ---

void FreeConnection(Conn* c);

// Holds the connection while a handler runs; the last one out frees a doomed connection.
struct Hold {
  explicit Hold(Conn* c) : c(c) { ++c->depth; }
  ~Hold() {
    // With handlers nested two deep, the inner Hold takes depth from 2 to 1 and leaves the
    // connection alone; the outer one takes it to 0 and frees it if it is doomed.
    if (--c->depth == 0 && c->doomed) FreeConnection(c);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  Conn* c;
};

// --- Channels ---

int CompareChannel(const void* item, const void* key) {
  return int(static_cast<const QuorChannel*>(item)->id) - int(*static_cast<const uint8_t*>(key));
}

int32_t ChannelIndex(const Conn* c, uint8_t id) { return NvxVector_findSorted(c->channels, &id, CompareChannel); }

// The pointer leads into the vector and does not outlast an insert or a removal. Code that has run
// a callback looks the channel up again by id.
QuorChannel* ChannelAt(const Conn* c, int32_t i) { return static_cast<QuorChannel*>(NvxVector_at(c->channels, i)); }

QuorChannel* Find(const Conn* c, uint8_t id) {
  int32_t i = ChannelIndex(c, id);
  return i >= 0 ? ChannelAt(c, i) : nullptr;
}

// Scans in id order, so with channels 2 and 5 both ready, 2 is found first.
QuorChannel* FirstInState(const Conn* c, uint32_t state) {
  for (uint16_t i = 0; i < NvxVector_count(c->channels); ++i)
    if (ChannelAt(c, i)->state == state) return ChannelAt(c, i);
  return nullptr;
}

// Tells nobody; callers deliver the last event beforehand. Removing the last channel sets
// QUOR_FLAG_IDLE, after which a transport error is handled quietly because no one is waiting.
void RemoveChannel(Conn* c, uint8_t id) {
  int32_t i = ChannelIndex(c, id);
  if (i < 0) return;
  NvxVector_removeRange(c->channels, i, i + 1);
  if (c->current == id) c->current = QUOR_NO_CHANNEL;
  if (NvxVector_count(c->channels) == 0) c->flags |= QUOR_FLAG_IDLE;
}

bool IsHttp(const Conn* c) { return c->transportType == QUOR_TRANSPORT_HTTP; }

// With encryption c->transport is the wrapper, so casts to the socket or HTTP type must use the
// transport found here.
VeskTransport* Inner(const Conn* c) {
  if (!c->transport) return nullptr;
  return c->encrypted ? VeskEncryptedTransport_inner(reinterpret_cast<VeskEncryptedTransport*>(c->transport))
                      : c->transport;
}

int TransportState(const Conn* c) { return c->transport ? c->transport->getState(c->transport) : VESK_STATE_IDLE; }

// Called on each sign of traffic, which pushes the closing back. A negative time stops the timer,
// and 0 becomes 1 ms, closing the transport almost at once.
void RestartIdleTimer(Conn* c) {
  if (!c->idleTimer) return;
  if (c->idleMs < 0) {
    NvxTimer_stop(c->idleTimer);
    return;
  }
  NvxTimer_start(c->idleTimer, c->idleMs == 0 ? 1 : uint32_t(c->idleMs));
}

// --- Posting ---

void HandleEvent(Conn* c, uint32_t event, uint8_t channel);

// Puts a step on the event queue with this connection as its object. In direct mode the step runs
// inside this call, so callers must have their flags and fields in place before posting.
void Post(Conn* c, uint32_t id, int32_t argument, uint32_t delayMs = 0) {
  if (c->flags & QUOR_FLAG_DIRECT) {
    if (id <= NVX_MESSAGE_TRANSPORT_LAST)
      HandleEvent(c, id - 1, uint8_t(argument));
    else
      QuorServerConnection_handleMessage(c, id, argument);
    return;
  }
  NvxEventQueue* queue = NvxEventQueue_get();
  int status =
      delayMs ? NvxEventQueue_postDelayed(queue, id, argument, c, delayMs) : NvxEventQueue_post(queue, id, argument, c);
  if (status == NVX_OK) {
    // Counts this connection's messages in the queue. The receivers take one off per delivery and
    // ignore whatever arrives while the count is 0.
    ++c->posted;
    return;
  }
  // The queue is full: from now on every event is handled at once, and everyone hears
  // of the shortage.
  c->flags |= QUOR_FLAG_DIRECT;
  HandleEvent(c, QUOR_EVENT_NO_MEMORY, QUOR_EVERY_CHANNEL);
}

void PostEvent(Conn* c, uint32_t event, uint8_t channel) { Post(c, NVX_MESSAGE_TRANSPORT_FIRST + event, channel); }

void PostRead(Conn* c) {
  if (c->flags & QUOR_FLAG_READ_PENDING) return;
  // Set before posting, because in direct mode Read runs inside Post and clears the flag; setting
  // it afterwards would leave it on and block later reads. Until Read runs, further requests for a
  // read fold into this one.
  c->flags |= QUOR_FLAG_READ_PENDING;
  Post(c, QUOR_MESSAGE_READ, 0);
}

void PostWrite(Conn* c) {
  if (c->flags & QUOR_FLAG_WRITE_PENDING) return;
  // The same order as in PostRead: Pump clears this flag, possibly before Post returns.
  c->flags |= QUOR_FLAG_WRITE_PENDING;
  Post(c, QUOR_MESSAGE_WRITE, c->current);
}

// Drops the queued steps of all channels, not just one. The pending flags go with them, since
// otherwise PostRead and PostWrite would wait for messages that no longer exist.
void CancelAll(Conn* c) {
  NvxEventQueue_cancelRange(NvxEventQueue_get(), NVX_MESSAGE_TRANSPORT_FIRST, NVX_MESSAGE_SERVER_LAST, 0, 0xFFFFFFFF, c,
                            true, false);
  c->posted = 0;
  c->flags &= uint16_t(~(QUOR_FLAG_READ_PENDING | QUOR_FLAG_WRITE_PENDING | QUOR_FLAG_DIRECT));
}

// Takes back the forced close that CloseChannel posted for this channel. The argument range runs
// from channel to channel, so the deadlines of others stay.
void CancelDeadline(Conn* c, uint8_t channel) {
  if (NvxEventQueue_cancel(NvxEventQueue_get(), QUOR_MESSAGE_CLOSE, channel, channel, c, true, false) && c->posted)
    --c->posted;
}

// Gives up the sending slot only. c->current and the queued messages stay, so a caller that
// abandons a request has to clear those itself.
void StopSending(Conn* c) {
  c->flags &= uint16_t(~QUOR_FLAG_SENDING);
  c->requestQueued = 0;
}

// Between the choice of the next channel (QUOR_FLAG_SENDING) and message 36 the writer is
// empty too: only a queued request can have been written.
bool RequestQueued(const Conn* c, uint8_t channel) {
  return (c->flags & QUOR_FLAG_SENDING) && c->requestQueued && c->current == channel;
}

void Fail(Conn* c, uint32_t status) {
  // Stored before posting because the event carries no status: HandleEvent reads lastStatus when
  // it tells the channels.
  c->lastStatus = status;
  PostEvent(c, status == NVX_NO_MEMORY ? QUOR_EVENT_NO_MEMORY : QUOR_EVENT_FAILED, QUOR_EVERY_CHANNEL);
  RestartIdleTimer(c);
}

// --- Parameters of the messages ---

bool QuickLoad(const Conn* c) {
  uint32_t reason = 0;
  if (QuorServerParameters_getInt(&c->parameters, QUOR_PARAM_LOAD_REASON, &reason) != NVX_OK) return false;
  return reason == 'g' || reason == 'n' || reason == 't';
}

// Message 128: parameter 40 and parameter 34 as texts, each with a terminator.
int IdentifyPayload(const Conn* c, uint8_t** out, uint32_t* size) {
  const uint8_t* value40 = nullptr;
  const uint8_t* value34 = nullptr;
  uint32_t length40 = 0, length34 = 0;
  QuorServerParameters_get(&c->parameters, QUOR_PARAM_SERVER_VALUE_40, &value40, &length40);
  QuorServerParameters_get(&c->parameters, QUOR_PARAM_BRAND_SERVER, &value34, &length34);
  *size = length40 + length34 + 2;
  *out = static_cast<uint8_t*>(NvxMemory_alloc(*size));
  if (!*out) return NVX_NO_MEMORY;
  if (length40) memcpy(*out, value40, length40);
  (*out)[length40] = 0;
  if (length34) memcpy(*out + length40 + 1, value34, length34);
  (*out)[*size - 1] = 0;
  return NVX_OK;
}

// size is the payload alone, without frame headers. AnnounceContentLength counts on it, so it has
// to match what the writer later produces for this message.
int Queue(Conn* c, uint32_t type, uint8_t channel, uint32_t size) {
  QuorQueuedMessage m{type, channel, size};
  return NvxVector_append(c->sendQueue, &m) == NVX_OK ? NVX_OK : NVX_NO_MEMORY;
}

void DropQueued(Conn* c, uint8_t channel) {
  // Walks backwards so that a removal does not shift entries still to be looked at.
  for (int32_t i = int32_t(NvxVector_count(c->sendQueue)) - 1; i >= 0; --i) {
    auto* m = static_cast<QuorQueuedMessage*>(NvxVector_at(c->sendQueue, i));
    if (m->channel == channel) NvxVector_removeRange(c->sendQueue, i, i + 1);
  }
}

// The writer asks for the next message or for more of the current one.
void WriterListener(void* object, int32_t event, int32_t, intptr_t argument, void* userData) {
  auto* c = static_cast<Conn*>(userData);
  auto* writer = static_cast<QuorFrameWriter*>(object);
  if (event == QUOR_WRITER_NEXT_MESSAGE) {
    auto* m = reinterpret_cast<QuorFrameMessage*>(argument);
    if (NvxVector_count(c->sendQueue) == 0) {
      // Null data tells the writer that there is nothing to send.
      m->data = nullptr;
      return;
    }
    // Copied out first, because the removal on the next line ends the life of the entry in the
    // vector.
    QuorQueuedMessage next = *static_cast<QuorQueuedMessage*>(NvxVector_at(c->sendQueue, 0));
    NvxVector_removeRange(c->sendQueue, 0, 1);
    m->type = uint8_t(next.type);
    m->channel = uint8_t(next.channel);
    m->total = next.size;
    m->length = 0;
    switch (next.type) {
      case QUOR_CLIENT_IDENTIFY: {
        uint8_t* payload = nullptr;
        uint32_t size = 0;
        if (IdentifyPayload(c, &payload, &size) != NVX_OK) {
          m->data = nullptr;
          Fail(c, NVX_NO_MEMORY);
          return;
        }
        m->data = payload;
        m->length = m->total = size;
        // Hands the payload to the writer, which frees it; nothing here keeps the pointer.
        m->own = 1;
        return;
      }
      case QUOR_CLIENT_START:
        m->data[0] = QUOR_START_PAYLOAD;
        m->length = 1;
        return;
      case QUOR_CLIENT_PARAMETERS: return;  // the parameter writer frames it through the write slot (event 17)
      default: return;                      // a message without payload: one header
    }
  }
  if (event == QUOR_WRITER_NEXT_SOURCE) {
    auto* source = reinterpret_cast<QuorFrameSource*>(argument);
    if (source->type != QUOR_CLIENT_PARAMETERS) return;
    NvxStream* file = nullptr;
    bool more = false, done = false;
    // Parameters are produced in pieces as the writer asks for more, so a large body need not sit
    // in memory as a whole. When a piece comes from a file, its stream is passed on and the writer
    // owns it from then on.
    int status = QuorParameterWriter_write(&c->parameterWriter, &writer->stream, &file, &more, &done);
    if (status != NVX_OK) {
      Fail(c, uint32_t(status));
      return;
    }
    if (file) {
      source->source = file;
      source->ownsSource = 1;
    }
  }
}

// --- Transport ---

void HandleTransportListener(void* object, int32_t event, int32_t code, intptr_t argument, void* userData);

// Reader, writer, queue and pump are reset together: each may hold part of a frame, and a leftover
// half would garble the first frame on the next connection.
void ResetStreams(Conn* c) {
  QuorFrameReader_reset(c->reader);
  QuorFrameWriter_reset(c->writer);
  NvxVector_clear(c->sendQueue);
  NvxBuffer_reset(c->pump);
  if (c->fetchUrl) NvxBuffer_reset(c->fetchUrl);
}

void StartNextChannel(Conn* c);

// The transport closed (or is closed now): channels whose request went out on it hear 9
// and then 4. A request of which nothing reached the transport had no transaction there
// to end: telling it 9 would pass for an answer. It stays and goes out on the next
// transport, which the send opens.
void CloseTransport(Conn* c) {
  ResetStreams(c);
  c->flags &= uint16_t(~QUOR_FLAG_RECONNECT);
  c->openSent = 0;
  if (c->transport) c->transport->close(c->transport);
  uint8_t ids[256];
  uint16_t n = 0;
  for (uint16_t i = 0; i < NvxVector_count(c->channels); ++i) {
    QuorChannel* ch = ChannelAt(c, i);
    // READY means nothing was queued yet; SENDING with sent at 0 means the transport took none of
    // its bytes.
    bool unwritten = ch->state == QUOR_CHANNEL_READY || (ch->state == QUOR_CHANNEL_SENDING && ch->sent == 0);
    if (unwritten && !ch->carriedOver) {
      // A request is carried over only once. If the next transport closes before taking a byte
      // too, the channel is ended like the others, so a server that keeps closing cannot cause
      // endless reconnects.
      ch->carriedOver = 1;
      if (ch->state == QUOR_CHANNEL_READY) continue;
      // Queued but unwritten: the queue is gone with the streams, so it is queued again.
      // Not queued yet: its send message or font coding is still to come and sends it.
      if (RequestQueued(c, ch->id)) {
        StopSending(c);
        c->current = QUOR_NO_CHANNEL;
        ch->state = QUOR_CHANNEL_READY;
      }
      continue;
    }
    if (ch->state < QUOR_CHANNEL_READY || ch->state > QUOR_CHANNEL_RESPONDING) continue;
    // Makes the DONE event carry NVX_CLOSED instead of 0 unless the server had ended the
    // transaction, which is how a reader tells a broken answer from a whole one.
    ch->cut = 1;
    ids[n++] = ch->id;
    // Its request went with the streams: nothing is being sent any more, and the next
    // request must not wait for it.
    if ((c->flags & QUOR_FLAG_SENDING) && c->current == ch->id) {
      StopSending(c);
      c->current = QUOR_NO_CHANNEL;
    }
  }
  // Posted in a second loop, because in direct mode a DONE event removes its channel at once and
  // would shift the vector under the first loop.
  for (uint16_t i = 0; i < n; ++i) {
    PostEvent(c, QUOR_EVENT_DONE, ids[i]);
    PostEvent(c, QUOR_EVENT_CLOSED, ids[i]);
  }
  StartNextChannel(c);
}

// A missing cookie is not an error: the caller gets null, length 0 and NVX_OK.
int CookieGetter(const uint8_t** outBytes, uint32_t* outLength, void* userData) {
  auto* c = static_cast<Conn*>(userData);
  return QuorServerParameters_get(&c->parameters, QUOR_PARAM_CLIENT_COOKIE, outBytes, outLength) == NVX_OK
             ? NVX_OK
             : (*outBytes = nullptr, *outLength = 0, NVX_OK);
}

// Builds the plain transport and, for encryption, wraps it; once the wrapper exists it owns the
// inner one. Without an address it starts with no key, and setAddress supplies one later.
int MakeTransport(uint32_t type, bool encrypted, const TrafficRoutingAddress* address, VeskTransport** out) {
  *out = nullptr;
  VeskTransport* t = nullptr;
  if (type == QUOR_TRANSPORT_HTTP) {
    VeskHttpTransport* h = nullptr;
    int status = VeskHttpTransport_create(&h, VESK_HTTP_MODE_POST);
    if (status != NVX_OK) return status;
    t = &h->base.table;
  } else if (type == QUOR_TRANSPORT_SOCKET) {
    VeskSocketTransport* s = nullptr;
    int status = VeskSocketTransport_create(&s);
    if (status != NVX_OK) return status;
    t = &s->base.table;
  } else {
    return NVX_FAILED;
  }
  if (encrypted) {
    VeskEncryptedTransport* e = nullptr;
    int status =
        VeskEncryptedTransport_create(&e, t, address ? address->key : nullptr, address ? address->keyLength : 0);
    if (status != NVX_OK) {
      VeskTransport_destroy(t);  // on failure the inner transport stays ours
      return status;
    }
    VeskEncryptedTransport_setCookieGetter(e, CookieGetter);
    t = &e->table;
  }
  *out = t;
  return NVX_OK;
}

void ApplyProxy(VeskHttpTransport* h) {
  int enabled = 0, owned = 0;
  char* proxy = nullptr;
  if (NvxDevice_getHttpProxy(&enabled, &proxy, &owned, nullptr, nullptr, nullptr, nullptr) != NVX_OK) return;
  const char* hostAndPort = proxy;
  if (proxy) {
    const char* scheme = strstr(proxy, "://");
    if (scheme) hostAndPort = scheme + 3;
  }
  VeskHttpTransport_setProxy(h, enabled && hostAndPort && *hostAndPort, hostAndPort);
  if (owned) NvxMemory_free(proxy);
}

// --- Sending ---

uint32_t Frames(uint32_t size, uint32_t chunk) { return size == 0 ? 1 : (size + chunk - 1) / chunk; }

// On HTTP the request head announces the body's length before any of it is written.
void AnnounceContentLength(Conn* c) {
  uint32_t chunk = c->encrypted ? QUOR_FRAME_CHUNK_ENCRYPTED : QUOR_FRAME_CHUNK_PLAIN;
  uint32_t perFrame = c->encrypted ? QUOR_FRAME_HEADER_SIZE + VESK_RECORD_MAC_SIZE : QUOR_FRAME_HEADER_SIZE;
  uint32_t total = 0;
  for (uint16_t i = 0; i < NvxVector_count(c->sendQueue); ++i) {
    auto* m = static_cast<QuorQueuedMessage*>(NvxVector_at(c->sendQueue, i));
    total += m->size + perFrame * Frames(m->size, chunk);
  }
  auto* http = reinterpret_cast<VeskHttpTransport*>(Inner(c));
  // Handshake bytes count too: those still in the encrypted transport and those it has
  // already handed to the HTTP transport's body.
  if (c->encrypted)
    total += VeskEncryptedTransport_pendingLength(reinterpret_cast<VeskEncryptedTransport*>(c->transport)) +
             NvxBuffer_length(http->body) - NvxBuffer_mark(http->body);
  else
    total += sizeof(QUOR_PREAMBLE_PLAIN);
  VeskHttpTransport_setContentLength(http, total);
}

// Channels are sorted by id, so the lowest one is at index 0.
bool IsLowestChannel(const Conn* c, uint8_t channel) {
  return NvxVector_count(c->channels) > 0 && ChannelAt(c, 0)->id == channel;
}

// Queues the request of the channel. 0, or the status the request fails with.
int QueueRequest(Conn* c, QuorChannel* ch) {
  bool quick = QuickLoad(c);
  // A fresh request opens the conversation and starts with the preamble (unencrypted only) and the
  // identify message. HTTP counts as fresh even when the transport is not idle, but only for the
  // lowest channel.
  bool fresh = IsLowestChannel(c, ch->id) && (TransportState(c) == VESK_STATE_IDLE || IsHttp(c));
  int status = QuorParameterWriter_reset(&c->parameterWriter, fresh, ch->id, quick);
  if (status != NVX_OK) return status;
  QuorFrameWriter_reset(c->writer);
  NvxBuffer_reset(c->pump);
  if (fresh) {
    if (!c->encrypted && QuorFrameWriter_writeRaw(c->writer, QUOR_PREAMBLE_PLAIN, 2) != NVX_OK) return NVX_NO_MEMORY;
    // Built only to learn its size for the queue; WriterListener builds the payload again when the
    // message is taken.
    uint8_t* payload = nullptr;
    uint32_t size = 0;
    if (IdentifyPayload(c, &payload, &size) != NVX_OK) return NVX_NO_MEMORY;
    NvxMemory_free(payload);
    if (Queue(c, QUOR_CLIENT_IDENTIFY, QUOR_IDENTIFY_CHANNEL, size) != NVX_OK) return NVX_NO_MEMORY;
  }
  // On a socket the open message goes out once per connection, until CloseTransport, CloseChannel
  // or a new transport clears openSent. On HTTP it goes with each request.
  if (!c->openSent || IsHttp(c)) {
    if (Queue(c, QUOR_CLIENT_OPEN, ch->id, 0) != NVX_OK) return NVX_NO_MEMORY;
    c->openSent = 1;
  }
  uint32_t total = QuorParameterWriter_totalLength(&c->parameterWriter);
  ch->toSend = total;
  ch->sent = 0;
  if (Queue(c, QUOR_CLIENT_START, ch->id, 1) != NVX_OK ||
      Queue(c, QUOR_CLIENT_PARAMETERS, ch->id, QUOR_PARAMETERS_TOTAL_SIZE + total) != NVX_OK)
    return NVX_NO_MEMORY;
  return NVX_OK;
}

// If no suffix can be made, the request goes out all the same, without this call changing the
// path.
void SetPathSuffix(Conn* c) {
  const uint8_t* url = nullptr;
  const uint8_t* referrer = nullptr;
  uint32_t urlLength = 0, referrerLength = 0;
  QuorServerParameters_get(&c->parameters, QUOR_PARAM_URL, &url, &urlLength);
  QuorServerParameters_get(&c->parameters, QUOR_PARAM_REFERRER, &referrer, &referrerLength);
  char* suffix = nullptr;
  if (VeskHttpTransport_makePathSuffix(reinterpret_cast<const char*>(url), urlLength,
                                       reinterpret_cast<const char*>(referrer), referrerLength, c->encrypted,
                                       &suffix) == NVX_OK)
    VeskHttpTransport_setPathSuffix(reinterpret_cast<VeskHttpTransport*>(Inner(c)), suffix);
}

void ReplaceTransportForTypeChange(Conn* c) {
  c->flags &= uint16_t(~QUOR_FLAG_TYPE_CHANGE);
  // Comes before the events below, because installing a transport cancels everything posted for
  // this connection. The address follows, since the new transport starts without one; null means
  // the routed address of the current slot.
  QuorServerConnection_setTransport(c, c->pendingType, c->encrypted);
  QuorServerConnection_setAddress(c, nullptr);
  // Posted per channel: one opened by a request sent again must not hear the end of the
  // transactions that came before it.
  uint16_t n = NvxVector_count(c->channels);
  for (uint16_t i = 0; i < n; ++i) PostEvent(c, QUOR_EVENT_SERVER_CHANGED, ChannelAt(c, i)->id);
  for (uint16_t i = 0; i < n; ++i) PostEvent(c, QUOR_EVENT_DONE, ChannelAt(c, i)->id);
}

// Message 36: start sending the request of a channel.
void Send(Conn* c, uint8_t channel) {
  QuorChannel* ch = Find(c, channel);
  // The named channel may have ended or moved on since the message was posted; another ready
  // channel then takes the turn.
  if (!ch || ch->state > QUOR_CHANNEL_SENT) ch = FirstInState(c, QUOR_CHANNEL_READY);
  if (!ch) return;
  // Another request holds the writer. This channel waits until StartNextChannel reaches it.
  if ((c->flags & QUOR_FLAG_SENDING) && ch->id != c->current) return;
  if (c->flags & QUOR_FLAG_TYPE_CHANGE) {
    // Nothing is sent here: every channel starts again on the new transport, so nothing
    // may stay marked as being sent.
    StopSending(c);
    c->current = QUOR_NO_CHANNEL;
    ReplaceTransportForTypeChange(c);
    return;
  }
  c->current = ch->id;
  c->flags |= QUOR_FLAG_SENDING;
  c->flags &= uint16_t(~QUOR_FLAG_IDLE);
  ch->state = QUOR_CHANNEL_SENDING;
  if (c->fontData) {
    QuorFontData_setFonts(c->fontData, static_cast<NvxFontsCollection*>(c->owner));
    // While the font data is coded, QUOR_FLAG_SENDING stays set, so no other channel can slip in.
    // FontStep later sends the channel through READY again, and this test then finds the data
    // ready.
    if (!QuickLoad(c) && !QuorFontData_ready(c->fontData, (c->fontFlags & QUOR_FONT_FULL) != 0)) {
      // The font data is coded first, a step per event 13; the request waits for it.
      if (!(c->flags & QUOR_FLAG_FONT_PROGRESS)) {
        int status = QuorFontData_start(c->fontData);
        if (status != NVX_OK) {
          StopSending(c);
          Fail(c, uint32_t(status));
          return;
        }
        c->flags |= QUOR_FLAG_FONT_PROGRESS;
      }
      PostEvent(c, QUOR_EVENT_FONT_PROGRESS, ch->id);
      return;
    }
  }
  int status = QueueRequest(c, ch);
  if (status != NVX_OK) {
    StopSending(c);
    Fail(c, uint32_t(status));
    return;
  }
  // Set only once everything is queued. Until then an empty writer does not mean that the request
  // went out.
  c->requestQueued = 1;
  if ((c->flags & QUOR_FLAG_PATH_SUFFIX) && IsHttp(c)) SetPathSuffix(c);
  PostWrite(c);
}

// Lets one request at a time into the writer: it does nothing while a request is being sent, fonts
// are coded or messages wait. The channel is marked before the message is posted, so a second call
// cannot pick another.
void StartNextChannel(Conn* c) {
  if (!QuorFrameWriter_isIdle(c->writer) || NvxVector_count(c->channels) == 0 || NvxVector_count(c->sendQueue) > 0 ||
      (c->flags & (QUOR_FLAG_SENDING | QUOR_FLAG_FONT_PROGRESS)))
    return;
  QuorChannel* ch = FirstInState(c, QUOR_CHANNEL_READY);
  if (!ch) return;
  ch->state = QUOR_CHANNEL_SENDING;
  c->current = ch->id;
  c->flags |= QUOR_FLAG_SENDING;
  Post(c, QUOR_MESSAGE_SEND, ch->id);
}

void CloseChannel(Conn* c, uint8_t channel, bool force);

bool NothingToWrite(const Conn* c) {
  return QuorFrameWriter_isIdle(c->writer) && NvxVector_count(c->sendQueue) == 0 &&
         NvxBuffer_length(c->pump) == NvxBuffer_mark(c->pump);
}

// Message 35: hand queued bytes to the transport.
void Pump(Conn* c) {
  c->flags &= uint16_t(~QUOR_FLAG_WRITE_PENDING);
  if (!c->transport) return;
  int state = TransportState(c);
  if (state == VESK_STATE_IDLE) {
    // A write posted before the transport closed under it has nothing to carry: opening a
    // connection for it would only let later bytes of the old connection's transactions
    // (a cancel) reach a server that never saw them begin, without a preamble.
    if (NothingToWrite(c)) return;
    int status = c->transport->connect(c->transport);
    if (status != NVX_OK) {
      c->lastStatus = uint32_t(status);
      PostEvent(c, QUOR_EVENT_CONNECT_FAILED, c->current);
    }
    return;
  }
  if (state == VESK_STATE_CONNECTING) return;
  QuorChannel* ch = Find(c, c->current);
  uint32_t budget = QUOR_PUMP_BUDGET;
  bool drained = false;
  while (budget > 0) {
    RestartIdleTimer(c);
    // Refills only when the last piece is fully written. The transport may take part of a piece,
    // and the mark remembers where to go on.
    if (NvxBuffer_length(c->pump) == NvxBuffer_mark(c->pump)) {
      NvxBuffer_reset(c->pump);
      int32_t got = 0;
      int status = c->writer->stream.read(&c->writer->stream, NvxBuffer_data(c->pump), int32_t(QUOR_PUMP_SIZE), &got);
      if (status != NVX_OK) {
        Fail(c, uint32_t(status));
        return;
      }
      if (got == 0) {
        drained = true;
        break;
      }
      NvxBuffer_setLength(c->pump, uint32_t(got));
    }
    uint32_t left = NvxBuffer_length(c->pump) - NvxBuffer_mark(c->pump);
    int32_t wrote = 0;
    int status = VeskTransport_write(c->transport, NvxBuffer_markPointer(c->pump), int32_t(left), &wrote);
    // Nothing is lost: the unsent rest stays in the pump until a writable event posts the next
    // write.
    if (status == NVX_WOULD_BLOCK) break;
    if (status != NVX_OK) {
      Fail(c, uint32_t(status));
      return;
    }
    NvxBuffer_advanceMark(c->pump, uint32_t(wrote));
    budget = uint32_t(wrote) >= budget ? 0 : budget - uint32_t(wrote);
    if (ch) ch->sent += uint32_t(wrote);
    if (wrote == 0) break;
  }
  if (ch && ch->sent > QUOR_SEND_PROGRESS_AFTER) PostEvent(c, QUOR_EVENT_SEND_PROGRESS, ch->id);
  // The budget ran out with data left, so the rest goes out in a new message and other events get
  // their turn.
  if (budget == 0 && !drained) {
    PostWrite(c);
    return;
  }
  if (!drained || NvxBuffer_length(c->pump) != NvxBuffer_mark(c->pump)) return;
  c->transport->flush(c->transport);
  // A write posted before the request was queued finds the writer empty too: only a
  // queued request counts as written.
  if (!ch) {
    StopSending(c);
  } else if (RequestQueued(c, ch->id)) {
    // Comes before CloseChannel below, which counts a channel in SENDING_CANCEL as written only
    // when it no longer holds the sending slot.
    StopSending(c);
    PostEvent(c, QUOR_EVENT_WRITTEN, ch->id);
    if (ch->state == QUOR_CHANNEL_SENDING_CANCEL)
      CloseChannel(c, ch->id, false);
    else if (ch->state == QUOR_CHANNEL_SENDING)
      ch->state = QUOR_CHANNEL_SENT;
  }
  StartNextChannel(c);
}

// --- Reading ---

bool IsDocumentType(uint8_t type) {
  return type == QUOR_SERVER_DATA || type == QUOR_SERVER_DATA_DEFLATED || type == QUOR_SERVER_DATA_OTHER;
}

// Called by the frame reader for each header, so control messages take effect here without a
// payload read. Document data falls to the default case and waits for Read.
void ReaderListener(void* object, int32_t event, int32_t type, intptr_t argument, void* userData) {
  (void)object;
  if (event != QUOR_READER_HEADER_EVENT) return;
  auto* c = static_cast<Conn*>(userData);
  uint8_t channel = uint8_t(argument);
  if (QuorChannel* ch = Find(c, channel)) ch->counters[QUOR_COUNTER_OTHER] += QUOR_FRAME_HEADER_SIZE;
  switch (QuorServerMessage_reaction(uint8_t(type))) {
    case QUOR_REACTION_FAIL: Fail(c, NVX_FAILED); break;
    case QUOR_REACTION_ABORT: PostEvent(c, QUOR_EVENT_ABORTED, channel); break;
    case QUOR_REACTION_END_ACK:
      // Only a socket connection confirms the end, because it lives on for further requests. On
      // HTTP the case falls through to closing the channel, and the transport with it.
      if (!IsHttp(c)) {
        if (QuorChannel* ch = Find(c, channel)) ch->state = QUOR_CHANNEL_ACK_SENT;
        if (Queue(c, QUOR_CLIENT_ACK, channel, 0) == NVX_OK) PostWrite(c);
      }
      [[fallthrough]];
    case QUOR_REACTION_END:
      // Noted before the DONE event is handled, so a connection that closes in between does not
      // turn a finished answer into a broken one.
      if (QuorChannel* ch = Find(c, channel)) ch->serverEnded = 1;
      if (IsHttp(c))
        CloseChannel(c, channel, false);
      else
        PostEvent(c, QUOR_EVENT_DONE, channel);
      break;
    case QUOR_REACTION_RESPONSE: PostEvent(c, QUOR_EVENT_RESPONSE, channel); break;
    default: break;  // payloads are read when the read message finds their header
  }
}

// Sorts read results: blocking is no failure, a closed connection ends or carries over the
// channels through CloseTransport, and anything else is told to every channel.
void ReadFailed(Conn* c, int status) {
  if (status == NVX_WOULD_BLOCK) return;
  if (status == NVX_CLOSED) {
    CloseTransport(c);
    return;
  }
  Fail(c, uint32_t(status));
}

// Message 34.
void Read(Conn* c) {
  c->flags &= uint16_t(~QUOR_FLAG_READ_PENDING);
  if (!c->transport || TransportState(c) < VESK_STATE_CONNECTED) return;
  RestartIdleTimer(c);
  // A payload is waiting, and the reader cannot pass it until someone takes it, so the owner gets
  // a data event instead of another read being posted.
  if (QuorFrameReader_headerComplete(c->reader) && !QuorFrameReader_frameComplete(c->reader) &&
      QuorFrameReader_payloadLength(c->reader) > 0) {
    PostEvent(c, QUOR_EVENT_DATA, QuorFrameReader_channel(c->reader));
    return;
  }
  c->flags |= QUOR_FLAG_IN_READ;
  int32_t count = 0;
  // Asks for no bytes at all: the call only moves the reader to a header, and ReaderListener runs
  // inside it.
  int status = c->reader->stream.read(&c->reader->stream, nullptr, 0, &count);
  c->flags &= uint16_t(~QUOR_FLAG_IN_READ);
  if (status != NVX_OK) {
    ReadFailed(c, status);
    return;
  }
  if (!QuorFrameReader_atEnd(c->reader)) PostRead(c);
}

// What is left of the current frame's payload on the wire. Reads of frames other than
// document data go on into the next frames, so they ask for no more than this.
int32_t PayloadLeft(const Conn* c) {
  int32_t left = int32_t(QuorFrameReader_payloadLength(c->reader)) - int32_t(c->reader->payloadReceived);
  return left < kDropPiece ? left : kDropPiece;
}

// A message 20 payload: collected whole, then fetched when the link allows it.
void CollectFetch(Conn* c) {
  uint8_t piece[kDropPiece];
  for (;;) {
    int32_t got = 0;
    int32_t want = PayloadLeft(c);
    if (want <= 0) break;
    int status = c->reader->stream.read(&c->reader->stream, piece, want, &got);
    if (status != NVX_OK) {
      ReadFailed(c, status);
      return;
    }
    if (got > 0 && c->fetchUrl && NvxBuffer_length(c->fetchUrl) + uint32_t(got) <= QUOR_FETCH_URL_MAX)
      NvxBuffer_append(c->fetchUrl, piece, uint32_t(got));
    else if (got > 0 && c->fetchUrl)
      NvxBuffer_setLength(c->fetchUrl, QUOR_FETCH_URL_MAX + 1);  // too long: never fetched
    if (QuorFrameReader_frameComplete(c->reader) || got == 0) break;
  }
  if (!QuorFrameReader_frameComplete(c->reader)) return;
  uint32_t length = c->fetchUrl ? NvxBuffer_length(c->fetchUrl) : 0;
  // The URL is fetched only over an established encrypted link; otherwise the payload is read and
  // dropped. The terminator is appended last, so it does not count against the length limit.
  if (length > 0 && length <= QUOR_FETCH_URL_MAX && QuorServerConnection_linkEstablished(c) &&
      NvxBuffer_append(c->fetchUrl, "", 1) == NVX_OK)
    QuorFetchList_fetch(c->fetches, reinterpret_cast<const char*>(NvxBuffer_data(c->fetchUrl)));
  if (c->fetchUrl) NvxBuffer_reset(c->fetchUrl);
  PostRead(c);
}

// Reads the current frame's payload and forgets it.
void DropPayload(Conn* c, bool oneStep) {
  uint8_t piece[kDropPiece];
  bool document = IsDocumentType(QuorFrameReader_type(c->reader));
  do {
    int32_t got = 0;
    int32_t want = document ? int32_t(sizeof(piece)) : PayloadLeft(c);
    if (want <= 0) break;
    int status = c->reader->stream.read(&c->reader->stream, piece, want, &got);
    if (status != NVX_OK) {
      ReadFailed(c, status);
      return;
    }
    if (got == 0) break;
  } while (!oneStep && !QuorFrameReader_frameComplete(c->reader));
  PostRead(c);
}

// --- Channel events ---

void Deliver(Conn* c, uint32_t event, uint8_t channel, intptr_t argument) {
  QuorChannel* ch = Find(c, channel);
  if (!ch || !ch->record.callback) return;
  // Copied because the callback may close its channel, which removes the record from the vector
  // while it is in use.
  QuorChannelRecord record = ch->record;
  record.callback(c, int32_t(event), channel, argument, record.user[0], record.user[1], record.user[2]);
}

void DeliverAll(Conn* c, uint32_t event, intptr_t argument) {
  uint8_t ids[256];
  uint16_t n = NvxVector_count(c->channels);
  // Works on a list of ids, since callbacks may add or remove channels; an id that is gone by its
  // turn is skipped by Deliver. Ids are bytes and unique, so 256 entries are enough.
  for (uint16_t i = 0; i < n; ++i) ids[i] = ChannelAt(c, i)->id;
  for (uint16_t i = 0; i < n && !c->doomed; ++i) Deliver(c, event, ids[i], argument);
}

// Does nothing unless coding is under way, so callers need not check first.
void StopFontUpload(Conn* c) {
  if (!(c->flags & QUOR_FLAG_FONT_PROGRESS)) return;
  c->flags &= uint16_t(~QUOR_FLAG_FONT_PROGRESS);
  if (c->fontData) QuorFontData_reset(c->fontData, true);
}

// One step of the font data; at 100 the waiting channel sends its request.
void FontStep(Conn* c, uint8_t channel) {
  if (!(c->flags & QUOR_FLAG_FONT_PROGRESS) || !c->fontData) return;
  int status = QuorFontData_step(c->fontData);
  if (status != NVX_OK) {
    // The coding failed: the request fails with its status instead of waiting for ever.
    c->flags &= uint16_t(~QUOR_FLAG_FONT_PROGRESS);
    StopSending(c);
    Fail(c, uint32_t(status));
    return;
  }
  uint8_t percent = QuorFontData_progress(c->fontData);
  Deliver(c, QUOR_EVENT_FONT_PROGRESS, channel, percent);
  if (c->doomed) return;
  if (percent < 100) {
    PostEvent(c, QUOR_EVENT_FONT_PROGRESS, channel);
    return;
  }
  c->flags &= uint16_t(~QUOR_FLAG_FONT_PROGRESS);
  StopSending(c);
  if (QuorChannel* ch = Find(c, channel)) {
    // Back to ADDED and through READY, so the channel is picked and sent by the usual path; its
    // callback hears READY once more.
    ch->state = QUOR_CHANNEL_ADDED;
    PostEvent(c, QUOR_EVENT_READY, channel);
  }
}

// Updates the connection's own state for an event and then tells the channels. Cases that break
// reach the common delivery at the end; those that return have delivered by themselves or have
// nothing to deliver.
void HandleEvent(Conn* c, uint32_t event, uint8_t channel) {
  Hold hold(c);
  switch (event) {
    case QUOR_EVENT_LOOKUP_FAILED:
    case QUOR_EVENT_CONNECT_FAILED:
    case QUOR_EVENT_FAILED: {
      c->flags &= uint16_t(~QUOR_FLAG_READ_PENDING);
      StopSending(c);
      // Half-written frames of the failed request must be gone before another request uses the
      // writer.
      QuorFrameWriter_reset(c->writer);
      NvxVector_clear(c->sendQueue);
      NvxBuffer_reset(c->pump);
      StopFontUpload(c);
      if (c->lastStatus == VESK_STATUS_LOGIN_PAGE && !c->encrypted) {
        // Offered to the user, who decides; the client never follows it itself.
        const char* login = QuorServerConnection_location(c);
        if (login) NvxPlatform_openURL(login, true);
      }
      DeliverAll(c, event, intptr_t(c->lastStatus));
      if (c->doomed) return;
      // Every open channel has heard the failure by now, but one that names a single channel
      // removes only that one.
      if (channel == QUOR_EVERY_CHANNEL) {
        while (NvxVector_count(c->channels)) RemoveChannel(c, ChannelAt(c, 0)->id);
      } else {
        RemoveChannel(c, channel);
      }
      return;
    }
    case QUOR_EVENT_READY: {
      QuorChannel* ch = Find(c, channel);
      if (!ch) return;
      ch->state = QUOR_CHANNEL_READY;
      StartNextChannel(c);
      break;
    }
    case QUOR_EVENT_CONNECTED:
      // The length has to be set before the write posted next sends the request head.
      if (IsHttp(c)) AnnounceContentLength(c);
      PostWrite(c);
      break;
    case QUOR_EVENT_CLOSED:
      if (c->flags & QUOR_FLAG_FONT_PROGRESS) return;
      QuorServerParameters_requestWritten(&c->parameters, channel);
      StartNextChannel(c);
      break;
    case QUOR_EVENT_ABORTED: {
      QuorChannel* ch = Find(c, channel);
      if (ch && ch->state <= QUOR_CHANNEL_SENDING_CANCEL) QuorServerParameters_requeue(&c->parameters, channel);
      CloseChannel(c, channel, true);
      DeliverAll(c, QUOR_EVENT_ABORTED, 0);
      return;
    }
    case QUOR_EVENT_WRITTEN:
      StopFontUpload(c);
      QuorServerParameters_requestWritten(&c->parameters, channel);
      // Coded data beyond the digest has served its request.
      if (c->fontData) QuorFontData_reset(c->fontData, true);
      StartNextChannel(c);
      break;
    case QUOR_EVENT_DATA: {
      // The event may be stale: the payload it announced can have been read or reset since it was
      // posted.
      if (!QuorFrameReader_headerComplete(c->reader) || QuorFrameReader_frameComplete(c->reader)) return;
      uint8_t type = QuorFrameReader_type(c->reader);
      uint8_t owner = QuorFrameReader_channel(c->reader);
      if (type == QUOR_SERVER_FETCH) {
        CollectFetch(c);
        return;
      }
      if (!IsDocumentType(type)) {
        DropPayload(c, false);
        return;
      }
      QuorChannel* ch = Find(c, owner);
      if (!ch || !ch->record.callback) {
        DropPayload(c, true);
        return;
      }
      // The channel comes from the frame being read, not from the event, which may name an earlier
      // owner.
      channel = owner;
      break;
    }
    case QUOR_EVENT_RESPONSE: {
      QuorChannel* ch = Find(c, channel);
      if (ch) ch->state = QUOR_CHANNEL_RESPONDING;
      break;
    }
    case QUOR_EVENT_DONE: {
      // The transaction ended in time, so the forced close posted by CloseChannel must not hit a
      // later channel with the same id.
      CancelDeadline(c, channel);
      if (c->flags & QUOR_FLAG_FONT_PROGRESS) return;
      if (channel == QUOR_EVERY_CHANNEL) {
        uint8_t ids[256];
        uint16_t n = NvxVector_count(c->channels);
        for (uint16_t i = 0; i < n; ++i) ids[i] = ChannelAt(c, i)->id;
        for (uint16_t i = 0; i < n && !c->doomed; ++i) HandleEvent(c, QUOR_EVENT_DONE, ids[i]);
        return;
      }
      QuorChannel* ch = Find(c, channel);
      if (!ch) return;
      // Up to SENDING_CANCEL the request was not yet marked as sent, so its parameters are
      // requeued before the transaction is ended.
      if (ch->state <= QUOR_CHANNEL_SENDING_CANCEL) QuorServerParameters_requeue(&c->parameters, channel);
      QuorServerParameters_endTransaction(&c->parameters, channel);
      // An answer the server did not end is no answer: its reader hears why.
      Deliver(c, event, channel, ch->cut && !ch->serverEnded ? NVX_CLOSED : 0);
      if (c->doomed) return;
      // Removed only after the delivery, which would not find the callback otherwise.
      RemoveChannel(c, channel);
      StartNextChannel(c);
      return;
    }
    case QUOR_EVENT_FONT_PROGRESS: FontStep(c, channel); return;
    case QUOR_EVENT_SEND_PROGRESS: {
      QuorChannel* ch = Find(c, channel);
      if (!ch) return;
      // sent counts all bytes written, frame headers and leading messages included, while toSend
      // is the parameters' length, so sent can pass toSend. The struct lives only for the duration
      // of the call.
      QuorSendProgress progress{ch->sent, ch->toSend};
      Deliver(c, event, channel, reinterpret_cast<intptr_t>(&progress));
      return;
    }
    case QUOR_EVENT_NO_MEMORY: {
      if (c->transport) c->transport->close(c->transport);
      ResetStreams(c);
      StopSending(c);
      DeliverAll(c, QUOR_EVENT_NO_MEMORY, NVX_NO_MEMORY);
      if (c->doomed) return;
      while (NvxVector_count(c->channels)) RemoveChannel(c, ChannelAt(c, 0)->id);
      return;
    }
    default: break;
  }
  if (c->doomed) return;
  if (channel == QUOR_EVERY_CHANNEL)
    DeliverAll(c, event, 0);
  else
    Deliver(c, event, channel, 0);
}

// Ends a channel in one of three ways: it keeps the connection and asks the server to cancel, it
// waits until a half-sent request is complete, or it closes the transport. With force only the
// last is possible.
void CloseChannel(Conn* c, uint8_t channel, bool force) {
  QuorChannel* ch = Find(c, channel);
  if (!ch) return;
  if (!(c->flags & QUOR_FLAG_FONT_PROGRESS)) StopFontUpload(c);
  // The next request on this connection starts with an open message again.
  c->openSent = 0;
  if (ch->state == QUOR_CHANNEL_SENDING && !RequestQueued(c, channel)) {
    // Picked to send, but nothing of the request is queued yet: it is still only ready.
    StopSending(c);
    c->current = QUOR_NO_CHANNEL;
    ch->state = QUOR_CHANNEL_READY;
  }
  // A channel marked for cancelling counts as written once its request left the pump.
  bool written = ch->state >= QUOR_CHANNEL_SENT || (ch->state == QUOR_CHANNEL_SENDING_CANCEL &&
                                                    !((c->flags & QUOR_FLAG_SENDING) && c->current == channel));
  // The connection survives if it is a connected socket and the request went out whole. With an
  // address change waiting, it survives only while other channels still use it; the last one to
  // close lets the new address take effect.
  bool keep = !force && TransportState(c) >= VESK_STATE_CONNECTED && written && !IsHttp(c) &&
              (!(c->flags & QUOR_FLAG_RECONNECT) || NvxVector_count(c->channels) > 1);
  if (keep) {
    // If the server does not end the transaction in time, this message closes the channel by
    // force, and the transport with it. A DONE event cancels it.
    Post(c, QUOR_MESSAGE_CLOSE, channel, QUOR_CLOSE_DEADLINE_MS);
    RestartIdleTimer(c);
    PostRead(c);
    if (ch->state >= QUOR_CHANNEL_SENDING_CANCEL && ch->state <= QUOR_CHANNEL_RESPONDING) {
      // The channel stays in the list until its DONE event, so late frames of the cancelled answer
      // still find an owner.
      ch->state = QUOR_CHANNEL_CANCEL_SENT;
      if (Queue(c, QUOR_CLIENT_CANCEL, channel, 0) == NVX_OK) PostWrite(c);
    } else if (ch->state == QUOR_CHANNEL_SENDING) {
      ch->state = QUOR_CHANNEL_SENDING_CANCEL;
    } else {
      DropQueued(c, channel);
      if (ch->state != QUOR_CHANNEL_ADDED)
        PostEvent(c, QUOR_EVENT_DONE, channel);
      else
        RemoveChannel(c, channel);
    }
    return;
  }
  if (!force && ch->state == QUOR_CHANNEL_SENDING && TransportState(c) >= VESK_STATE_CONNECTED && !IsHttp(c)) {
    // Pump sees this state when the request has drained and calls CloseChannel again, which then
    // takes the branch that keeps the connection.
    ch->state = QUOR_CHANNEL_SENDING_CANCEL;  // the request finishes first, then it is cancelled
    return;
  }
  // Comes before the DONE event below, which would otherwise be cancelled along with everything
  // else.
  CancelAll(c);
  bool fontRunning = (c->flags & QUOR_FLAG_FONT_PROGRESS) != 0;
  if (fontRunning) {
    // Clears the font flag first, because HandleEvent ignores DONE while it is set and the channel
    // would never be removed.
    StopFontUpload(c);
    PostEvent(c, QUOR_EVENT_DONE, channel);
  } else if (ch->state != QUOR_CHANNEL_ADDED) {
    PostEvent(c, QUOR_EVENT_DONE, channel);
  } else {
    RemoveChannel(c, channel);
  }
  StopSending(c);
  ResetStreams(c);
  c->flags &= uint16_t(~QUOR_FLAG_RECONNECT);
  if (c->transport) c->transport->close(c->transport);
  // CancelAll also dropped the posted steps of other channels, so one that waits is woken again:
  // an added one if there is any, else a ready one.
  QuorChannel* next = FirstInState(c, QUOR_CHANNEL_ADDED);
  if (!next) next = FirstInState(c, QUOR_CHANNEL_READY);
  if (next && next->id != channel) PostEvent(c, QUOR_EVENT_READY, next->id);
}

// --- Transport listener ---

void HandleTransportListener(void* object, int32_t event, int32_t code, intptr_t argument, void* userData) {
  (void)object;
  (void)argument;
  auto* c = static_cast<Conn*>(userData);
  switch (event) {
    case VESK_EVENT_READABLE: PostRead(c); break;
    case VESK_EVENT_WRITABLE: PostWrite(c); break;
    case VESK_EVENT_CLOSED: CloseTransport(c); break;
    case VESK_EVENT_CONNECTED:
      // This event reports failed attempts too; only code NVX_OK means that the connection stands.
      if (code != NVX_OK) {
        c->lastStatus = uint32_t(code);
        PostEvent(c, QUOR_EVENT_CONNECT_FAILED, c->current);
      } else {
        RestartIdleTimer(c);
        PostEvent(c, QUOR_EVENT_CONNECTED, c->current);
      }
      break;
    case VESK_EVENT_REDIRECT:
      // Over the encrypted transport the network's redirect is ignored: it fails.
      if (!c->encrypted && (c->flags & QUOR_FLAG_REDIRECTS) && QuorServerConnection_location(c))
        PostEvent(c, QUOR_EVENT_REDIRECTED, c->current);
      else
        Fail(c, NVX_FAILED);
      break;
    case VESK_EVENT_ERROR:
      // No channel is open, so the transport is closed and reset without telling anyone.
      if (c->flags & QUOR_FLAG_IDLE) {
        ResetStreams(c);
        c->openSent = 0;
        if (c->transport) c->transport->close(c->transport);
      } else {
        Fail(c, uint32_t(code));
      }
      break;
    case VESK_EVENT_LOOKUP_FAILED:
      c->lastStatus = uint32_t(code);
      // Names the current channel, for which the connection was being opened.
      PostEvent(c, QUOR_EVENT_LOOKUP_FAILED, c->current);
      break;
    case VESK_EVENT_SENT: RestartIdleTimer(c); break;
    default: Fail(c, NVX_FAILED); break;
  }
}

// CloseTransport may run callbacks in direct mode, and one of them may destroy the connection; the
// Hold puts off the freeing until it returns.
void IdleTimerFired(NvxTimer*, void* userData) {
  auto* c = static_cast<Conn*>(userData);
  Hold hold(c);
  CloseTransport(c);
}

// Takes over t only on success; after a failure the caller still owns it.
int InstallTransport(Conn* c, VeskTransport* t, uint32_t type, bool encrypted) {
  QuorFrameReader* reader = nullptr;
  QuorFetchList* fetches = nullptr;
  // Reader and fetch list are made before anything on the connection changes, so a failure leaves
  // the old transport in use.
  int status = QuorFrameReader_create(&reader, t);
  if (status == NVX_OK) status = QuorFetchList_create(&fetches);
  if (status != NVX_OK) {
    QuorFrameReader_destroy(reader);
    return status;
  }
  CancelAll(c);
  NvxVector_clear(c->sendQueue);
  QuorFrameWriter_reset(c->writer);
  NvxBuffer_reset(c->pump);
  // Nothing is on its way any more: a request being sent starts again on the new
  // transport, and until this flag goes no channel could send at all.
  StopSending(c);
  QuorFrameReader_destroy(c->reader);
  c->reader = reader;
  reader->setListener(reader, ReaderListener, c);
  QuorFetchList_destroy(c->fetches);
  c->fetches = fetches;
  VeskTransport* old = c->transport;
  c->transport = t;
  c->transportType = type;
  c->encrypted = encrypted;
  c->openSent = 0;
  t->setListener(t, HandleTransportListener, c);
  QuorFrameWriter_setChunkSize(c->writer, encrypted ? QUOR_FRAME_CHUNK_ENCRYPTED : QUOR_FRAME_CHUNK_PLAIN);
  // Destroyed last: by now the old reader, which read from it, is gone and c->transport points to
  // the new one.
  VeskTransport_destroy(old);
  return NVX_OK;
}

// Also cleans up a connection whose creation stopped half-way, so the pointers handed on here may
// be null. The parameters are initialized before the first step of creation that can fail, so they
// can be released in each case.
void FreeConnection(Conn* c) {
  CancelAll(c);
  NvxTimer_destroy(c->idleTimer);
  VeskTransport_destroy(c->transport);
  QuorFrameReader_destroy(c->reader);
  QuorFrameWriter_destroy(c->writer);
  QuorFetchList_destroy(c->fetches);
  QuorParameterWriter_deinit(&c->parameterWriter);
  QuorServerParameters_deinit(&c->parameters);
  NvxVector_destroy(c->channels);
  NvxVector_destroy(c->sendQueue);
  NvxBuffer_destroy(c->pump);
  NvxBuffer_destroy(c->fetchUrl);
  QuorFontData_release(c->fontData);
  TrafficRoutingAddress_clear(&c->address);
  NvxMemory_free(c);
}

// Supplies the font parameters when the writer asks for them instead of storing them with the
// others. Returning false leaves the parameter out.
bool FontParameter(void* userData, uint32_t id, bool quickLoad, QuorParameter* out) {
  auto* c = static_cast<Conn*>(userData);
  bool full = (c->fontFlags & QUOR_FONT_FULL) != 0;
  if (id == QUOR_PARAM_FONT_DIGEST) {
    static const uint8_t kZeros[QUOR_FONT_DIGEST_SIZE] = {};
    // A quick load sends zeros in place of the digest.
    if (quickLoad && !full) {
      *out = QuorParameter_bytes(id, QUOR_TYPE_BYTES, kZeros, sizeof(kZeros));
      return true;
    }
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!c->fontData || QuorFontData_digestValue(c->fontData, full, &bytes, &length) != NVX_OK) return false;
    *out = QuorParameter_bytes(id, QUOR_TYPE_BYTES, bytes, length);
    return true;
  }
  if (id == QUOR_PARAM_FONT_COVERAGE) {
    // Needs both flags: the table flag alone, without the full one, sends nothing.
    if (!c->fontData || !full || !(c->fontFlags & QUOR_FONT_TABLE)) return false;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (QuorFontData_table(c->fontData, &bytes, &length) != NVX_OK || length == 0) return false;
    *out = QuorParameter_bytes(id, QUOR_TYPE_BYTES, bytes, length);
    return true;
  }
  return false;
}

void ReceiveTransportMessage(void* object, uint32_t code, int32_t argument) {
  auto* c = static_cast<Conn*>(object);
  // A message that was already on its way when CancelAll set the count to 0 ends here.
  if (c->posted == 0) return;  // cancelled
  --c->posted;
  // The last posted message has arrived, so the queue has room again and direct mode ends.
  if (c->posted == 0) c->flags &= uint16_t(~QUOR_FLAG_DIRECT);
  HandleEvent(c, code, uint8_t(argument));
}

void ReceiveServerMessage(void* object, uint32_t id, int32_t argument) {
  auto* c = static_cast<Conn*>(object);
  if (c->posted == 0) return;
  --c->posted;
  if (c->posted == 0) c->flags &= uint16_t(~QUOR_FLAG_DIRECT);
  QuorServerConnection_handleMessage(c, id, argument);
}

}  // namespace

// The receivers serve the whole process; each message brings its connection along as the object.
// Creating further connections installs the same functions again.
void QuorServerConnection_installReceivers(void) {
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_TRANSPORT, ReceiveTransportMessage);
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_SERVER, ReceiveServerMessage);
}

int QuorServerConnection_create(QuorServerConnection** out, uint32_t transportType, bool encrypted,
                                uint8_t channelLimit) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (transportType != QUOR_TRANSPORT_SOCKET && transportType != QUOR_TRANSPORT_HTTP) return NVX_FAILED;
  // Without the event queue no step could ever be posted, so creation fails early.
  if (!NvxEventQueue_get()) return NVX_FAILED;
  auto* c = static_cast<Conn*>(NvxMemory_calloc(1, sizeof(Conn)));
  if (!c) return NVX_NO_MEMORY;
  c->current = QUOR_NO_CHANNEL;
  c->flags = QUOR_FLAG_IDLE;
  c->idleMs = -1;
  c->channelLimit = channelLimit ? channelLimit : 1;
  QuorServerParameters_init(&c->parameters);
  QuorParameterWriter_init(&c->parameterWriter, &c->parameters);
  QuorParameterWriter_setSource(&c->parameterWriter, FontParameter, c);
  int status = NvxTimer_create(&c->idleTimer);
  if (status == NVX_OK) {
    NvxTimer_setCallback(c->idleTimer, IdleTimerFired, c);
    status = NvxVector_create(&c->channels, sizeof(QuorChannel), nullptr, c->channelLimit);
  }
  if (status == NVX_OK)
    status = NvxVector_create(&c->sendQueue, sizeof(QuorQueuedMessage), nullptr, kSendQueueCapacity);
  if (status == NVX_OK) status = QuorFrameWriter_create(&c->writer);
  if (status == NVX_OK) status = NvxBuffer_create(&c->pump, QUOR_PUMP_SIZE);
  if (status == NVX_OK) status = NvxBuffer_create(&c->fetchUrl, 256);
  if (status == NVX_OK) {
    NvxBuffer_setGrowth(c->fetchUrl, 256);
    c->writer->setListener(c->writer, WriterListener, c);
    VeskTransport* t = nullptr;
    status = MakeTransport(transportType, encrypted, nullptr, &t);
    if (status == NVX_OK) {
      status = InstallTransport(c, t, transportType, encrypted);
      // A failed install has not taken the transport over, so it is destroyed here.
      if (status != NVX_OK) VeskTransport_destroy(t);
    }
  }
  if (status == NVX_OK) status = QuorServerConnection_setConnectionParameters(c);
  if (status != NVX_OK) {
    FreeConnection(c);
    return status == NVX_NO_MEMORY ? NVX_NO_MEMORY : status;
  }
  // Fetched after the last step that can fail. It may be missing: Send and FontParameter both
  // check for null.
  c->fontData = QuorFontData_retain(false);
  QuorServerConnection_installReceivers();
  *out = c;
  return NVX_OK;
}

// With notify each channel's callback hears DONE and CLOSED directly, without the bookkeeping of
// HandleEvent. Nothing posted earlier is delivered afterwards.
void QuorServerConnection_destroy(QuorServerConnection* c, bool notify) {
  if (!c || c->doomed) return;
  if (notify) {
    Hold hold(c);
    uint8_t ids[256];
    uint16_t n = NvxVector_count(c->channels);
    for (uint16_t i = 0; i < n; ++i) ids[i] = ChannelAt(c, i)->id;
    for (uint16_t i = 0; i < n; ++i) {
      Deliver(c, QUOR_EVENT_DONE, ids[i], 0);
      Deliver(c, QUOR_EVENT_CLOSED, ids[i], 0);
    }
  }
  CancelAll(c);
  if (c->transport) c->transport->close(c->transport);
  NvxVector_clear(c->channels);
  // Called from inside a handler: the channels are gone already, so nothing more is delivered, and
  // the outermost Hold frees the memory.
  if (c->depth > 0) {
    c->doomed = 1;
    return;
  }
  FreeConnection(c);
}

// Uses the key of the stored address, so setAddress stores a new address before it calls this. The
// URL has to be set again afterwards.
int QuorServerConnection_setTransport(QuorServerConnection* c, uint32_t type, bool encrypted) {
  if (!c) return NVX_INVALID_ARGUMENT;
  VeskTransport* t = nullptr;
  int status = MakeTransport(type, encrypted, &c->address, &t);
  if (status != NVX_OK) return status;
  status = InstallTransport(c, t, type, encrypted);
  if (status != NVX_OK) VeskTransport_destroy(t);
  return status;
}

// Replaces the address and points the transport at it. A failure up to the copy leaves the old
// address; later ones leave the new address stored although the transport may not use it yet.
int QuorServerConnection_setAddress(QuorServerConnection* c, const TrafficRoutingAddress* address) {
  if (!c) return NVX_INVALID_ARGUMENT;
  TrafficRoutingAddress routed{};
  if (!address) {
    int status = QuorRouting_serverAddressForSlot(c->slot, &routed);
    if (status != NVX_OK) return status;
    address = &routed;
  }
  TrafficRoutingAddress copy{};
  int status = TrafficRoutingAddress_copy(address, &copy);
  // Clears only what routing filled in above; an address given by the caller stays the caller's.
  TrafficRoutingAddress_clear(&routed);
  if (status != NVX_OK) return status;
  TrafficRoutingAddress_clear(&c->address);
  c->address = copy;
  c->slot = copy.slot;
  if (copy.flags & TRAFFIC_ADDRESS_REDIRECTS)
    c->flags |= QUOR_FLAG_REDIRECTS;
  else
    c->flags &= uint16_t(~QUOR_FLAG_REDIRECTS);
  if (c->encrypted) {
    auto* e = reinterpret_cast<VeskEncryptedTransport*>(c->transport);
    status = VeskEncryptedTransport_setMasterKey(e, copy.key, copy.keyLength);
    // A transport that cannot change its key is replaced by a new one, which takes the key from
    // c->address set just above.
    if (status == NVX_UNSUPPORTED) status = QuorServerConnection_setTransport(c, c->transportType, true);
    if (status != NVX_OK) return status;
  }
  // Read after the key change, because that may have put a new, idle transport in place.
  bool busy = TransportState(c) != VESK_STATE_IDLE;
  VeskTransport* inner = Inner(c);
  if (c->transportType == QUOR_TRANSPORT_SOCKET) {
    if (!copy.socketUrl || strncmp(copy.socketUrl, "socket://", 9) != 0) return NVX_FAILED;
    auto* base = reinterpret_cast<VeskSocketBase*>(inner);
    if (VeskTransport_compareAddress(base, copy.socketUrl, 0) != 0) {
      status = VeskTransport_setAddress(base, copy.socketUrl, 0);
      if (status != NVX_OK) return status;
      // A running connection is not cut: transactions under way finish on the old address, and
      // CloseChannel closes the transport when the last channel goes.
      if (busy) c->flags |= QUOR_FLAG_RECONNECT;
    }
  } else {
    if (!copy.httpUrl || strncmp(copy.httpUrl, "http://", 7) != 0) return NVX_FAILED;
    auto* h = reinterpret_cast<VeskHttpTransport*>(inner);
    if (VeskHttpTransport_compareURL(h, copy.httpUrl) != 0) {
      status = VeskHttpTransport_setURL(h, copy.httpUrl);
      if (status != NVX_OK) return status;
      if (busy) c->flags |= QUOR_FLAG_RECONNECT;
    }
    ApplyProxy(h);
  }
  return NVX_OK;
}

// Takes seconds and stores milliseconds, so 20 becomes 20000; any negative value becomes -1, which
// means never.
void QuorServerConnection_setIdleTime(QuorServerConnection* c, int32_t seconds) {
  if (!c) return;
  c->idleMs = seconds < 0 ? -1 : seconds * 1000;
  // A timer that is not running stays off until the next traffic starts it with the new time.
  if (c->idleTimer && NvxTimer_isActive(c->idleTimer)) RestartIdleTimer(c);
}

// Fails when the channel limit is reached or the id is already in use. The record is copied, but
// the user values in it must stay valid until the channel is removed.
int QuorServerConnection_openChannel(QuorServerConnection* c, uint8_t channel, const QuorChannelRecord* record) {
  if (!c || !record || channel >= QUOR_CHANNEL_UNASSIGNED) return NVX_INVALID_ARGUMENT;
  if (NvxVector_count(c->channels) >= c->channelLimit) return NVX_OVERFLOW;
  if (Find(c, channel)) return NVX_FAILED;
  QuorChannel ch{};
  ch.id = channel;
  ch.state = QUOR_CHANNEL_ADDED;
  ch.record = *record;
  if (NvxVector_insertSorted(c->channels, &ch, CompareChannel) < 0) return NVX_NO_MEMORY;
  c->flags &= uint16_t(~QUOR_FLAG_IDLE);
  QuorServerParameters_assignChannel(&c->parameters, channel);
  // Posted, so outside direct mode the caller has its return value before the callback hears
  // anything.
  PostEvent(c, QUOR_EVENT_READY, channel);
  return NVX_OK;
}

void QuorServerConnection_closeChannel(QuorServerConnection* c, uint8_t channel, bool force) {
  if (!c) return;
  Hold hold(c);
  CloseChannel(c, channel, force);
}

int QuorServerConnection_readChannel(QuorServerConnection* c, uint8_t channel, void* buffer, int32_t capacity,
                                     int32_t* count) {
  if (count) *count = 0;
  if (!c || !count) return NVX_INVALID_ARGUMENT;
  QuorChannel* ch = Find(c, channel);
  if (!ch) return NVX_NO_MEMORY;
  // A failed read is the connection's failure, whoever reads: a reader that only gave up
  // would leave the transport closed or broken under channels that wait for ever.
  int status = QuorFrameReader_readNextHeader(c->reader);
  if (status != NVX_OK) {
    ReadFailed(c, status);
    return status;
  }
  // NVX_OK with a count of 0 means that nothing is there at the moment, not that the answer has
  // ended; the end comes as a DONE event.
  if (QuorFrameReader_atEnd(c->reader) || !QuorFrameReader_headerComplete(c->reader)) return NVX_OK;
  uint8_t type = QuorFrameReader_type(c->reader);
  // The next frame belongs to another channel or is no document data. The posted read brings it to
  // its owner, and this reader stops without a failure.
  if (QuorFrameReader_channel(c->reader) != channel || !IsDocumentType(type)) {
    PostRead(c);
    return NVX_WOULD_BLOCK;
  }
  uint32_t payload = QuorFrameReader_payloadLength(c->reader);
  status = c->reader->stream.read(&c->reader->stream, buffer, capacity, count);
  if (status != NVX_OK) {
    ReadFailed(c, status);
    return status;
  }
  bool complete = QuorFrameReader_frameComplete(c->reader);
  if (type == QUOR_SERVER_DATA || type == QUOR_SERVER_DATA_DEFLATED) {
    ch->counters[QUOR_COUNTER_DOCUMENT] += uint32_t(*count);
    // The frame's wire size is added once, by the read that completes it: a 3000-byte frame taken
    // in three calls adds 3000 on the third.
    if (complete) ch->counters[QUOR_COUNTER_COMPRESSED_WIRE] += payload;
  } else {
    ch->counters[QUOR_COUNTER_OTHER] += uint32_t(*count);
  }
  if (complete && (c->flags & QUOR_FLAG_IDLE)) c->transport->flush(c->transport);
  return NVX_OK;
}

void QuorServerConnection_requestRead(QuorServerConnection* c) {
  if (c) PostRead(c);
}

int QuorServerConnection_setParameter(QuorServerConnection* c, bool sticky, const QuorParameter* parameter) {
  if (!c) return NVX_INVALID_ARGUMENT;
  return QuorServerParameters_set(&c->parameters, sticky, parameter, c->transportType);
}

QuorChannel* QuorServerConnection_findChannel(const QuorServerConnection* c, uint8_t channel) {
  return c ? Find(c, channel) : nullptr;
}

uint8_t QuorServerConnection_channelCount(const QuorServerConnection* c) {
  return c ? uint8_t(NvxVector_count(c->channels)) : 0;
}

bool QuorServerConnection_hasFreeChannel(const QuorServerConnection* c) {
  return c && NvxVector_count(c->channels) < c->channelLimit;
}

// Counts payload only: frame headers and messages the writer has already taken but not yet passed
// to the pump are left out.
uint32_t QuorServerConnection_bytesToSend(const QuorServerConnection* c) {
  if (!c) return 0;
  uint32_t total = NvxBuffer_length(c->pump) - NvxBuffer_mark(c->pump);
  for (uint16_t i = 0; i < NvxVector_count(c->sendQueue); ++i)
    total += static_cast<QuorQueuedMessage*>(NvxVector_at(c->sendQueue, i))->size;
  return total;
}

int QuorServerConnection_transportState(const QuorServerConnection* c) { return c ? TransportState(c) : 0; }

const char* QuorServerConnection_location(const QuorServerConnection* c) {
  if (!c || !c->transport || c->encrypted) return nullptr;
  if (c->transportType == QUOR_TRANSPORT_HTTP)
    return VeskHttpTransport_location(reinterpret_cast<const VeskHttpTransport*>(c->transport));
  return VeskSocketTransport_location(reinterpret_cast<const VeskSocketTransport*>(c->transport));
}

uint32_t QuorServerConnection_rate(QuorServerConnection* c) {
  return c && c->transport ? c->transport->getRate(c->transport) : 0;
}

void QuorServerConnection_updateRate(QuorServerConnection* c) {
  if (c && c->transport) c->transport->updateRate(c->transport);
}

void QuorServerConnection_resetRate(QuorServerConnection* c) {
  if (c && c->transport) c->transport->resetRate(c->transport);
}

// False while the handshake still runs, and for a connection without encryption.
bool QuorServerConnection_linkEstablished(const QuorServerConnection* c) {
  return c && c->encrypted && TransportState(c) == VESK_ENC_ESTABLISHED;
}

// Handles the events at once instead of posting them, so both rounds are over on return. All
// channels hear the change before the first one is ended, and channels opened meanwhile are not in
// the list and hear neither.
void QuorServerConnection_serverChanged(QuorServerConnection* c) {
  if (!c) return;
  Hold hold(c);
  uint8_t ids[256];
  uint16_t n = NvxVector_count(c->channels);
  for (uint16_t i = 0; i < n; ++i) ids[i] = ChannelAt(c, i)->id;
  for (uint16_t i = 0; i < n && !c->doomed; ++i) HandleEvent(c, QUOR_EVENT_SERVER_CHANGED, ids[i]);
  for (uint16_t i = 0; i < n && !c->doomed; ++i) HandleEvent(c, QUOR_EVENT_DONE, ids[i]);
}

void QuorServerConnection_handleTransportEvent(QuorServerConnection* c, uint32_t event, uint8_t channel) {
  if (c) HandleEvent(c, event, channel);
}

void QuorServerConnection_handleMessage(QuorServerConnection* c, uint32_t id, int32_t argument) {
  if (!c) return;
  Hold hold(c);
  switch (id) {
    case QUOR_MESSAGE_READ: Read(c); break;
    case QUOR_MESSAGE_WRITE: Pump(c); break;
    case QUOR_MESSAGE_SEND: Send(c, uint8_t(argument)); break;
    // Within this code the message is posted only as the deadline of a cancelled channel, hence
    // the force.
    case QUOR_MESSAGE_CLOSE: CloseChannel(c, uint8_t(argument), true); break;
    default: break;
  }
}

// Sets the parameters that describe client and device and stay the same from request to request.
// Values the device cannot supply are left out.
int QuorServerConnection_setConnectionParameters(QuorServerConnection* c) {
  if (!c) return NVX_INVALID_ARGUMENT;
  int status = NVX_OK;
  auto setInt = [&](uint32_t id, uint32_t type, uint32_t value) {
    if (status != NVX_OK) return;
    QuorParameter p = QuorParameter_integer(id, type, value);
    int s = QuorServerConnection_setParameter(c, true, &p);
    // Only running out of memory counts; a parameter refused for another reason is skipped and the
    // rest are still set. After the first shortage the remaining calls do nothing.
    if (s == NVX_NO_MEMORY) status = s;
  };
  auto setText = [&](uint32_t id, uint32_t type, const char* text) {
    if (status != NVX_OK || !text) return;
    QuorParameter p = QuorParameter_bytes(id, type, text, uint32_t(strlen(text)));
    int s = QuorServerConnection_setParameter(c, true, &p);
    if (s == NVX_NO_MEMORY) status = s;
  };
  // For getters that may return either a borrowed or an allocated text; the owned result says
  // whether it must be freed here.
  auto setOwned = [&](uint32_t id, uint32_t type, int (*copy)(char**, int*)) {
    char* text = nullptr;
    int owned = 0;
    if (copy(&text, &owned) == NVX_OK) setText(id, type, text);
    if (owned) NvxMemory_free(text);
  };
  setInt(QUOR_PARAM_VERSION, QUOR_TYPE_BYTE, 16);
  setInt(QUOR_PARAM_3, QUOR_TYPE_BYTE, 0);
  setText(QUOR_PARAM_USER_AGENT, QUOR_TYPE_BYTES, NvxDevice_getUserAgent());
  setOwned(QUOR_PARAM_CLIENT_VERSION, QUOR_TYPE_BYTES, NvxClient_getVersionString);
  {
    const char* zone = nullptr;
    int owned = 0;
    if (NvxTime_getTimeZoneName(&zone, &owned) == NVX_OK) setText(QUOR_PARAM_TIME_ZONE, QUOR_TYPE_TEXT, zone);
    if (owned) NvxMemory_free(const_cast<char*>(zone));
  }
  setInt(QUOR_PARAM_MEMORY, QUOR_TYPE_INT, NvxDevice_getMemoryBudget());
  setText(QUOR_PARAM_LANGUAGE, QUOR_TYPE_BYTES, NvxDevice_getPreferredLanguage());
  setOwned(QUOR_PARAM_COUNTRY, QUOR_TYPE_BYTES, NvxDevice_copyCountryCode);
  setInt(QUOR_PARAM_PAGE_LOAD_56, QUOR_TYPE_BYTE, 0);
  setInt(QUOR_PARAM_74, QUOR_TYPE_BYTE, 109);
  setInt(QUOR_PARAM_PLATFORM, QUOR_TYPE_BYTE, uint32_t(NvxClient_getPlatformCode()));
  setInt(QUOR_PARAM_DEVICE_KIND, QUOR_TYPE_BYTE, uint32_t(NvxDevice_getIdiom()));
  setInt(QUOR_PARAM_SCRIPTS, QUOR_TYPE_BYTE, uint32_t(NvxPlatform_getScriptCapabilities()));
  {
    const char* version = nullptr;
    int owned = 0;
    if (NvxDevice_getClientVersion(&version, &owned) == NVX_OK)
      setText(QUOR_PARAM_PLATFORM_VERSION, QUOR_TYPE_TEXT, version);
    if (owned) NvxMemory_free(const_cast<char*>(version));
  }
  char codes[16];
  // Without a usable country code nothing is formatted, and the parameter is not set.
  if (QuorMobileCodes_format(NvxDevice_getMobileCountryCode(), NvxDevice_getMobileNetworkCode(), codes, sizeof(codes)))
    setText(QUOR_PARAM_MOBILE_CODES, QUOR_TYPE_BYTES, codes);
  return status;
}

// Writes three digits, a hyphen and at least two digits: 310 and 4 give "310-04", 310 and 260 give
// "310-260", and a negative network code gives "310-00".
bool QuorMobileCodes_format(int countryCode, int networkCode, char* out, size_t capacity) {
  // The longest result is seven characters and a terminator, so 8 bytes always suffice.
  if (!out || capacity < 8) return false;
  int country = countryCode % 1000;
  // Catches zero, negative codes and multiples of 1000; out is left untouched then.
  if (country <= 0) return false;
  int network = networkCode < 0 ? 0 : networkCode % 1000;
  snprintf(out, capacity, "%03d-%02d", country, network);
  return true;
}
