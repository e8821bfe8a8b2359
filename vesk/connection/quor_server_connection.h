// QuorServerConnection: one transport to one page-server slot, shared by up to two
// channels (one over HTTP, one for a network-test probe). Each request gets a channel; the
// connection sends it as a short series of messages (the client's messages of
// vesk/wire/quor_frame_format.h: identification and opening where due, start, the
// parameters), reads the server's frames and reports everything as channel events to the
// channel's callback.
//
// Everything runs on the runtime's main thread, driven by the runtime's event queue:
// transport callbacks only post messages (ids 1-33 channel events, 34-37 the connection's
// own, the connection as the message's pointer) and the work happens when the queue
// delivers them. When the queue cannot take a message the connection delivers directly
// until its posted messages are all handled.
//
// Channel events reach callback(connection, event, channel, argument, user words 1-3);
// the connection reacts first (QuorChannelEvent says how). A callback may close channels,
// open new ones and start requests; the connection stays alive until the outermost
// delivery returns even when its owner drops it meanwhile.
//
// Redirect and login answers of the network (a captive portal in front of the page
// server) are never followed: they fail the channels; over a plain transport the login
// page's URL is offered to the user with the platform's URL opener, over the encrypted
// transport they are ignored. URLs the server names for fetching (message 20) are
// fetched only over an established encrypted link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/nvx_vector.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/params/quor_parameter_writer.h"
#include "vesk/params/quor_server_parameters.h"

struct NvxBuffer;
struct NvxTimer;
struct QuorFetchList;
struct QuorFrameReader;
struct QuorFrameWriter;
struct QuorFontData;
struct VeskTransport;
struct QuorServerConnection;

// Channel events, with the connection's own reaction before the callback hears them.
enum QuorChannelEvent : int32_t {
  QUOR_EVENT_LOOKUP_FAILED = 0,    // fails every channel (argument: the status)
  QUOR_EVENT_CONNECT_FAILED = 1,   // same
  QUOR_EVENT_READY = 2,            // the channel may send its request
  QUOR_EVENT_CONNECTED = 3,        // the transport connected
  QUOR_EVENT_CLOSED = 4,           // the transport closed under a busy channel (after 9)
  QUOR_EVENT_ABORTED = 5,          // the server aborted a transaction: every channel hears it
  QUOR_EVENT_WRITTEN = 6,          // the request was written completely
  QUOR_EVENT_DATA = 7,             // document bytes can be read (QuorServerConnection_readChannel)
  QUOR_EVENT_RESPONSE = 8,         // the server starts its response
  QUOR_EVENT_DONE = 9,             // the transaction finished; the channel is gone afterwards
                                   // (argument: 0, or the status of a transport that closed
                                   // before the server ended the transaction)
  QUOR_EVENT_REDIRECTED = 10,      // the transport was redirected (location: QuorServerConnection_location)
  QUOR_EVENT_SERVER_CHANGED = 11,  // the server changed: the request must be sent again
  QUOR_EVENT_SEND_PROGRESS = 12,   // argument: QuorSendProgress*, valid during the call
  QUOR_EVENT_FONT_PROGRESS = 13,   // argument: percent of the font data coded
  QUOR_EVENT_NO_MEMORY = 15,       // every channel fails with status 2
  QUOR_EVENT_FAILED = 16,          // every channel fails (argument: the status)
};

enum QuorChannelState : uint32_t {
  QUOR_CHANNEL_ADDED = 0,
  QUOR_CHANNEL_READY = 1,
  QUOR_CHANNEL_SENDING = 2,
  QUOR_CHANNEL_SENDING_CANCEL = 3,  // to be cancelled once written
  QUOR_CHANNEL_SENT = 4,
  QUOR_CHANNEL_RESPONDING = 5,
  QUOR_CHANNEL_CANCEL_SENT = 6,
  QUOR_CHANNEL_ACK_SENT = 7,
};

// The connection's messages on the runtime queue (channel events are 1 + event).
enum QuorServerMessageId : uint32_t {
  QUOR_MESSAGE_READ = 34,
  QUOR_MESSAGE_WRITE = 35,
  QUOR_MESSAGE_SEND = 36,
  QUOR_MESSAGE_CLOSE = 37,  // the deadline of a cancelled transaction
};

enum QuorServerConnectionFlags : uint16_t {
  QUOR_FLAG_DIRECT = 0x1,  // the queue is full: events are handled at once
  QUOR_FLAG_IDLE = 0x2,    // the last transaction ended
  QUOR_FLAG_WRITE_PENDING = 0x4,
  QUOR_FLAG_FONT_PROGRESS = 0x8,
  QUOR_FLAG_SENDING = 0x10,  // a request is being sent
  QUOR_FLAG_IN_READ = 0x40,
  QUOR_FLAG_READ_PENDING = 0x80,
  QUOR_FLAG_PATH_SUFFIX = 0x100,  // page URL in the HTTP request path
  QUOR_FLAG_RECONNECT = 0x200,    // the address changed while connected
  QUOR_FLAG_TYPE_CHANGE = 0x400,  // a change of transport type waits for the next request
  QUOR_FLAG_REDIRECTS = 0x800,    // the address allows redirects
};

enum QuorTransportType : uint32_t {
  QUOR_TRANSPORT_SOCKET = 0,
  QUOR_TRANSPORT_HTTP = 1,
  QUOR_TRANSPORT_NONE = 3,  // no type configured: no transport can be made
};

constexpr uint8_t QUOR_NO_CHANNEL = 255;
constexpr uint8_t QUOR_EVERY_CHANNEL = 255;
constexpr uint32_t QUOR_CLOSE_DEADLINE_MS = 10000;
constexpr uint32_t QUOR_PUMP_SIZE = 2048;
constexpr uint32_t QUOR_PUMP_BUDGET = 51200;
constexpr uint32_t QUOR_SEND_PROGRESS_AFTER = 2048;
// The longest URL a server may ask the client to fetch.
constexpr uint32_t QUOR_FETCH_URL_MAX = 2048;

struct QuorSendProgress {
  uint32_t sent;
  uint32_t toSend;
};

typedef void (*QuorChannelCallback)(QuorServerConnection* connection, int32_t event, uint8_t channel, intptr_t argument,
                                    void* user1, void* user2, void* user3);

struct QuorChannelRecord {
  QuorChannelCallback callback;
  void* user[3];
};

// Counters of a channel's received bytes.
enum QuorChannelCounter : int {
  QUOR_COUNTER_COMPRESSED_WIRE = 0,  // payload of type 10 and 11 frames as received
  QUOR_COUNTER_DOCUMENT = 1,         // bytes delivered from type 10 and 11 frames
  QUOR_COUNTER_OTHER = 2,            // everything else, 4 per frame header included
};

struct QuorChannel {
  uint8_t id;
  uint32_t state;   // QuorChannelState
  uint32_t toSend;  // the parameters' total of message 22
  uint32_t sent;
  uint32_t counters[3];
  QuorChannelRecord record;
  // The request already waited out one transport that closed before any of it was
  // written: a server that keeps closing at once ends it rather than being dialled for ever.
  uint8_t carriedOver;
  uint8_t serverEnded;  // the server's end of the transaction was read
  uint8_t cut;          // the transport closed under the open transaction
};

// A message waiting to be framed.
struct QuorQueuedMessage {
  uint32_t type;
  uint32_t channel;
  uint32_t size;  // payload bytes
};

struct QuorServerConnection {
  NvxVector* channels;  // of QuorChannel, sorted by id; capacity: the channel limit
  uint8_t channelLimit;
  uint8_t current;  // QUOR_NO_CHANNEL when none
  QuorFrameReader* reader;
  QuorFrameWriter* writer;
  QuorParameterWriter parameterWriter;
  QuorFontData* fontData;    // the runtime's; one reference held
  uint8_t fontFlags;         // QuorFontFlags: what the server asks of the font data
  NvxVector* sendQueue;      // of QuorQueuedMessage
  uint16_t flags;            // QuorServerConnectionFlags
  uint8_t requestQueued;     // the current channel's messages are queued (message 36 ran)
  uint32_t posted;           // messages posted and not yet handled
  uint8_t openSent;          // message 16 went out on this transport connection
  VeskTransport* transport;  // owned; the encrypted one when encrypted
  uint32_t transportType;    // QuorTransportType
  uint32_t pendingType;      // applied at the next request (QUOR_FLAG_TYPE_CHANGE)
  uint8_t encrypted;
  QuorServerParameters parameters;
  uint32_t lastStatus;
  NvxTimer* idleTimer;
  int32_t idleMs;  // -1: never
  NvxBuffer* pump;
  QuorFetchList* fetches;
  NvxBuffer* fetchUrl;  // a message 20 being collected
  uint16_t slot;
  TrafficRoutingAddress address;  // the address in use
  void* owner;                    // the fonts collection of the requests' VM instance
  // Lifetime across callbacks.
  uint16_t depth;  // deliveries under way
  uint8_t doomed;  // destroy once the outermost delivery returns
};

// A connection with its transport (type 0 socket, 1 HTTP; wrapped in the encrypted
// transport when asked) and no address yet. 0; 2 out of memory; 1 for another type or
// without the runtime's event queue and timers; 4 without out.
int QuorServerConnection_create(QuorServerConnection** out, uint32_t transportType, bool encrypted,
                                uint8_t channelLimit);
// Tells its busy channels 9 and 4 when `notify`, closes the transport and frees
// everything; inside a delivery of its own the freeing waits for the delivery's end. Null
// is allowed.
void QuorServerConnection_destroy(QuorServerConnection* c, bool notify);

// Replaces the transport (1 for an unknown type). Messages not yet handled are dropped.
int QuorServerConnection_setTransport(QuorServerConnection* c, uint32_t type, bool encrypted);
// Takes the address (a copy; null: the routing address of the connection's slot): slot,
// redirect permission, master key, and the transport's host and port. 1 when the address
// has no URL of the transport's kind.
int QuorServerConnection_setAddress(QuorServerConnection* c, const TrafficRoutingAddress* address);
// Negative never closes an idle transport, 0 closes it after 1 ms, else seconds x 1000.
void QuorServerConnection_setIdleTime(QuorServerConnection* c, int32_t seconds);
// The per-connection parameters that describe the client (sticky): 0, or 2 when memory
// runs out.
int QuorServerConnection_setConnectionParameters(QuorServerConnection* c);
// Parameter 92's text: the mobile country code as three digits, '-', the network code
// modulo 1000 with at least two digits. False when the country code modulo 1000 is 0
// (no carrier) or the text does not fit.
bool QuorMobileCodes_format(int countryCode, int networkCode, char* out, size_t capacity);

// Adds a channel (state 0) with the callback record; the pending parameters of channel
// 254 become the channel's and the channel gets event 2. 5 when the table is full, 1 for
// a channel id in use, 2.
int QuorServerConnection_openChannel(QuorServerConnection* c, uint8_t channel, const QuorChannelRecord* record);
// Closes the channel (force: at once, the transport with it; otherwise the transaction is
// cancelled and the transport kept where it can be). Nothing for an unknown channel.
void QuorServerConnection_closeChannel(QuorServerConnection* c, uint8_t channel, bool force);
// Document bytes of the channel's current frame: 0 with *count (0 at the end of data);
// 256 when the next frame belongs to another channel (a read is posted); the reader's
// failure; 2 for an unknown channel.
int QuorServerConnection_readChannel(QuorServerConnection* c, uint8_t channel, void* buffer, int32_t capacity,
                                     int32_t* count);
void QuorServerConnection_requestRead(QuorServerConnection* c);
// Offers a value for the next request (quor_server_parameters.h).
int QuorServerConnection_setParameter(QuorServerConnection* c, bool sticky, const QuorParameter* parameter);

QuorChannel* QuorServerConnection_findChannel(const QuorServerConnection* c, uint8_t channel);
uint8_t QuorServerConnection_channelCount(const QuorServerConnection* c);
bool QuorServerConnection_hasFreeChannel(const QuorServerConnection* c);
// Bytes queued and not yet handed to the transport.
uint32_t QuorServerConnection_bytesToSend(const QuorServerConnection* c);
// The transport's state (0 idle, 1 connecting, 2 and up connected).
int QuorServerConnection_transportState(const QuorServerConnection* c);
// The redirect or login URL kept by the transport; null when none, and always while
// the connection is encrypted.
const char* QuorServerConnection_location(const QuorServerConnection* c);
// The transport's rate of the last answer (bytes per second), and its update.
uint32_t QuorServerConnection_rate(QuorServerConnection* c);
void QuorServerConnection_updateRate(QuorServerConnection* c);
void QuorServerConnection_resetRate(QuorServerConnection* c);
// Whether the encrypted link stands.
bool QuorServerConnection_linkEstablished(const QuorServerConnection* c);
// The transport was replaced: each channel open now hears that its request must be sent
// again (event 11), then that its transaction is over (event 9). A request sent again
// from event 11 opens a new channel, which hears neither.
void QuorServerConnection_serverChanged(QuorServerConnection* c);

// The queue's entries (installed by QuorServerConnection_installReceivers).
void QuorServerConnection_handleTransportEvent(QuorServerConnection* c, uint32_t event, uint8_t channel);
void QuorServerConnection_handleMessage(QuorServerConnection* c, uint32_t id, int32_t argument);
// Installs the receivers of message ids 1-50 on the runtime queue; done by create.
void QuorServerConnection_installReceivers(void);
