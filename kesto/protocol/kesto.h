// The proxy protocol engine: the streams of the connections to the compressing proxy,
// offered as flat functions over two opaque handles, _connection for a connection and
// _stream for one request/response stream. Frames and vendor messages are in
// spdy_parser.h; this layer keeps the streams, turns received frames into stream state and
// stream callbacks, answers the proxy's challenge and keeps server pushes in a process-wide
// table until a GET of the same URL claims them.
//
// The engine owns no socket and no thread and never blocks: the caller moves bytes through
// the read and write callbacks of each connection whenever its socket allows, and every
// function returns at once. It throws nothing (the functions are noexcept); failures are
// results and a failed connection's reads and writes return -1.
//
// Threads: every function runs on one thread (the Kesto thread), except
// kesto_set_client_info and kesto_set_challenge_proof, which run once before the first
// connection exists. The engine-wide state has no lock.
//
// Calling order: kesto_set_client_info once; kesto_connection_create (the handshake is
// queued); kesto_connection_write and kesto_connection_read as the socket allows; requests
// only once kesto_connection_is_ready; per request kesto_stream_create, headers,
// kesto_stream_send_headers, optionally kesto_stream_send_data, reading through the stream
// callback, kesto_stream_delete; kesto_connection_delete last. Callbacks must not delete
// the connection they are called for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kesto/protocol/kesto_vendor_format.h"

// What callers hold of a connection.
struct _connection {
  void* owner;  // the caller's own object; never read by the engine
  int socket;   // always -1: engine connections own no socket
};

// What callers hold of a stream.
struct _stream {
  void* owner;  // the caller's own object; never read by the engine
};

// Stream callback flags.
enum : uint32_t {
  KESTO_STREAM_READABLE = 0x1,         // body bytes or the end can be read
  KESTO_STREAM_WRITABLE = 0x2,         // more request body may be sent
  KESTO_STREAM_HEADERS_CHANGED = 0x4,  // since the last call
  KESTO_STREAM_UNCLAIMED_PUSH = 0x100,
};

// Response kinds of kesto_stream_response_kind.
enum KestoResponseKind : int {
  KESTO_RESPONSE_ORDINARY = 0,
  KESTO_RESPONSE_LOAD_DIRECTLY = 1,  // this request, without the proxy
  KESTO_RESPONSE_BYPASS_HOST = 2,    // the host, for a while
  KESTO_RESPONSE_BAD_GATEWAY = 3,    // as KESTO_RESPONSE_BYPASS_HOST
  KESTO_RESPONSE_RETRY = 4,          // send the request again
};

// Bytes read into destination, or -1 with errno EAGAIN when nothing can be read now; 0 or
// -1 with another errno means the connection failed.
typedef ssize_t (*kesto_read_callback)(_connection* connection, void* destination, size_t capacity);
// Bytes written, or -1 with errno (EAGAIN: no room now; EINTR: try again; else failed).
typedef ssize_t (*kesto_write_callback)(_connection* connection, const void* source, size_t length);
typedef void (*kesto_counters_callback)(_connection* connection, int32_t compressed, int32_t uncompressed);
typedef void (*kesto_stream_callback)(_stream* stream, uint32_t flags);
// A data file from the proxy; the bytes live during the call.
typedef void (*kesto_data_file_callback)(_connection* connection, int32_t fileId, int32_t version, const uint8_t* bytes,
                                         uint32_t length);

// One name/value pair of the handshake; an array of them ends with a null name.
struct kesto_pair {
  const char* name;
  const char* value;
};

// Keeps the five client strings of every handshake (null ones are sent empty) and starts
// the engine clock.
void kesto_set_client_info(const char* const strings[kKestoClientStringCount]) noexcept;
// The secret the challenge answer proves knowledge of (kKestoProofLength bytes), which the
// proxy shares. It comes from the client's configuration; until it is given the answer is
// made with zero bytes, which no genuine proxy accepts.
void kesto_set_challenge_proof(const uint8_t* proof) noexcept;

// A connection with the handshake queued, or null (no memory, no parser). MCC, MNC and
// data key may be null (sent empty); pairs may be null (no pair list is sent).
_connection* kesto_connection_create(const uint8_t* userId, size_t userIdLength, const char* mcc, const char* mnc,
                                     const char* dataKey, const kesto_pair* pairs, kesto_read_callback read,
                                     kesto_write_callback write, kesto_counters_callback counters,
                                     kesto_stream_callback stream) noexcept;
// Destroys every stream of the connection (handles that callers still hold become invalid),
// with its unclaimed pushes, and frees the connection.
// Null allowed.
void kesto_connection_delete(_connection* connection) noexcept;
// Reads once and handles every whole frame: bytes read, 0, or -1 when the connection failed
// (it is then ready, and every later read and write returns -1).
ssize_t kesto_connection_read(_connection* connection) noexcept;
// Writes queued frames once: the bytes still queued, or -1 when the connection failed.
ssize_t kesto_connection_write(_connection* connection) noexcept;
// The proxy has sent a client id, or the connection failed.
bool kesto_connection_is_ready(_connection* connection) noexcept;
void kesto_connection_send_cache_sync(_connection* connection, bool reset, const uint32_t* added, uint32_t addedCount,
                                      const uint32_t* removed, uint32_t removedCount) noexcept;
void kesto_connection_send_clear_cookies(_connection* connection) noexcept;
void kesto_connection_send_image_quality(_connection* connection, int level) noexcept;
void kesto_connection_send_cookie_mode(_connection* connection, int mode) noexcept;
// Keeps the data-file callback, then sends the versions.
void kesto_connection_send_dynamic_checksums(_connection* connection, const KestoDataFileVersion* items, uint32_t count,
                                             kesto_data_file_callback callback) noexcept;
void kesto_connection_send_features(_connection* connection, uint32_t bits) noexcept;
// Drops the unclaimed pushes older than maxAge milliseconds (at most 100 per call), tells
// the proxy their ids, and returns how many were dropped.
int kesto_connection_expire_pushed_streams(_connection* connection, double maxAge) noexcept;
// Calls f with every stream that is not an unclaimed push; f may delete the stream it gets.
void kesto_connection_for_each_stream(_connection* connection, const std::function<void(_stream*)>& f) noexcept;

// A stream for a request, or a push of the same URL that the proxy sent ahead when the
// method is "GET" (a push of this connection only: a push was made with the cookies and
// identity of the connection it came on). The stream carries the method and
// the URL's scheme, host and path ("method", "scheme", "host", "url").
_stream* kesto_stream_create(_connection* connection, int priority, const char* method, const char* url) noexcept;
_connection* kesto_stream_connection(_stream* stream) noexcept;
// Adds a request header (the name lower-cased); a name added again keeps both values.
void kesto_stream_add_header(_stream* stream, const char* name, const char* value) noexcept;
// Puts value in front of the header's value, joined by separator (or adds it).
void kesto_stream_append_header(_stream* stream, const char* name, char separator, const char* value) noexcept;
// Sends the request; for a claimed push, checks it against the request's cookies and
// either takes it over or sends the request afresh.
void kesto_stream_send_headers(_stream* stream, bool hasBody) noexcept;
// Queues request body bytes (last: the final ones): the length, or -1 for a push.
int64_t kesto_stream_send_data(_stream* stream, const void* bytes, uint32_t length, bool last) noexcept;
// What kesto_stream_peek_data counts once every buffered body byte was read and nothing
// more will come: the proxy ended the body, or the stream was reset before its end (by
// the proxy, or by the engine when the connection buffered more than it may), which makes
// what came a part of the body, never the whole.
enum : int64_t {
  KESTO_BODY_ENDED = -1,
  KESTO_BODY_RESET = -2,
};

// The unconsumed body bytes and their count; when none are buffered: null with count 0,
// or KESTO_BODY_ENDED / KESTO_BODY_RESET once the stream has finished.
const uint8_t* kesto_stream_peek_data(_stream* stream, int64_t* count) noexcept;
void kesto_stream_consume_data(_stream* stream, uint32_t count) noexcept;
// Restarts the header walk: true when the stream has any header.
bool kesto_stream_first_header(_stream* stream) noexcept;
// The next header; a name with several values comes once per value. False at the end.
bool kesto_stream_next_header(_stream* stream, std::string* name, std::string* value) noexcept;
// The value of the header (exact name); of several values, the first.
std::optional<std::string> kesto_stream_get_header(_stream* stream, const char* name) noexcept;
// What the "status" and "x-zarvo-info" headers ask of the URL protocol.
KestoResponseKind kesto_stream_response_kind(_stream* stream) noexcept;
// Frees the stream; one the proxy has not finished is cancelled. Null allowed.
void kesto_stream_delete(_stream* stream) noexcept;
