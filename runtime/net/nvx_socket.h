// Socket addresses and non-blocking TCP sockets for the page client.
//
// An address is an IPv4 or IPv6 literal with an optional port, parsed from text. A socket
// is a stream pair (sdk/network/socket_stream.h) scheduled on the main run loop; it tells
// its owner what happens through one callback, (socket, event, 0, 0, user data), with the
// NvxSocketEvent codes below, and gives up on a peer that stays silent for 120 seconds
// while a connect, send or receive waits for it (event 4, then the socket is closed).
//
// Sends give way to input: a send made while received bytes wait to be read writes
// nothing and answers 256; once the input has been drained (a receive that finds nothing
// more), event 1 tells the owner to send again.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum NvxSocketAddressType : int32_t {
  NVX_SOCKET_ADDRESS_NONE = 0,
  NVX_SOCKET_ADDRESS_IPV4 = 1,
  NVX_SOCKET_ADDRESS_IPV6 = 2,
};

struct _NvxSocketAddress {
  int32_t type;  // NvxSocketAddressType
  union {
    uint32_t ipv4;  // network byte order
    struct {
      uint8_t bytes[16];  // network order
      uint32_t scope;     // always 0
    } ipv6;
  } address;
  uint16_t port;  // network byte order; 0 for none
};
typedef struct _NvxSocketAddress NvxSocketAddress;

// Parses an IPv4 literal ("10.0.0.1", "10.0.0.1:80") or, when that fails, an IPv6 literal
// ("::1", "[::1]:8080", "::ffff:1.2.3.4"). A non-zero `port` (host order) replaces a port
// in the text. 0; 1 when the text is neither (including a port that is not a decimal
// number up to 65535); 4 for a null argument. The type is cleared first.
int NvxSocketAddress_parse(NvxSocketAddress* out, const char* text, uint16_t port);
// Reads one decimal octet at *text: up to four digits, value at most 255, followed by '.',
// '/', ':' or the end (in IPv6 mode also ']'). On success *text moves past the delimiter
// (not past the end) and the delimiter is stored (0 for the end). 0, or 1 on failure.
int NvxSocketAddress_parseOctet(const char** text, int ipv6Mode, uint32_t* value, char* delimiter);
// The text a socket connects to: four decimal octets joined by '.', or eight groups
// joined by ':', each group its 16-bit value in lower-case hexadecimal without leading
// zeros. 0; 3 for another type; 1 when it does not fit `size`; 4 for null arguments.
int NvxSocketAddress_format(const NvxSocketAddress* address, char* buffer, size_t size);

// Events given to the callback.
enum NvxSocketEvent : int32_t {
  NVX_SOCKET_EVENT_CONNECTED = 0,  // the second of the two streams has opened
  NVX_SOCKET_EVENT_CAN_WRITE = 1,  // the output has room, or a refused send may be retried
  NVX_SOCKET_EVENT_READABLE = 2,   // the input has bytes
  NVX_SOCKET_EVENT_END = 3,        // a stream reached its end (the peer closed)
  NVX_SOCKET_EVENT_ERROR = 4,      // a stream failed, or the peer stayed silent too long
};

// How long a connect, or a send or receive that would block, waits for the peer.
constexpr double NVX_SOCKET_TIMEOUT_SECONDS = 120.0;

class NvxSocketObj;  // nvx_socket_obj.h
typedef void (*NvxSocketCallback)(NvxSocketObj* socket, int32_t event, int32_t code, int32_t argument, void* userData);

// A socket without a connection. 4 without out or callback; 2 when memory runs out.
int NvxSocket_create(NvxSocketObj** out, NvxSocketCallback callback, void* userData);
// Closes the socket (no event comes afterwards) and drops the owner's reference. Null is
// allowed; a socket may be destroyed from inside its own callback.
void NvxSocket_destroy(NvxSocketObj* socket);
// Starts connecting to the address at `port` (network order, as the address keeps its
// own); event 0 tells when it is done. 0; 3 for an address of no known type; 2 when the
// address text cannot be made; 259 when the connection cannot be started; 4 for null.
int NvxSocket_connect(NvxSocketObj* socket, const NvxSocketAddress* address, uint16_t port);
// Writes up to `length` bytes. 0 with a positive *count; 256 (would block) before the
// socket is connected, while input waits to be read, or when the output has no room (the
// silence timer then runs); 257 when the output has ended or was closed; 259 when it
// failed. 4 for null arguments.
int NvxSocket_send(NvxSocketObj* socket, const uint8_t* bytes, int32_t length, int32_t* count);
// Reads up to `length` bytes. 0 with a positive *count; 256 before the socket is
// connected or when nothing is there (the silence timer then runs, and a send refused
// meanwhile is answered with event 1 on a later turn); 257 when the input has ended or
// was closed; 259 when it failed. 4 for null arguments.
int NvxSocket_recv(NvxSocketObj* socket, uint8_t* buffer, int32_t length, int32_t* count);
