// HTTP as the page client speaks and recognises it: the request head of the HTTP
// transport, the response statuses it accepts, and the marks by which the socket
// transport tells an HTTP answer (a login page or redirect of the network) from the page
// server's frames. Shared by the transports, the test page server and the tests.
//
// Request head (HTTP/1.0):
//   <method> <URL>[/<path suffix>] HTTP/1.0\r\n     method "GET " or "POST "; through a
//                                                    proxy "http://" goes before a URL
//                                                    without "://"
//   Content-Type: application/xml\r\n
//   User-Agent: <the device's user agent>\r\n
//   Host: <the URL after "://" up to the first '/'>\r\n
//   Accept: */*\r\n
//   Accept-Encoding: identity; q=1.0, *;q=0\r\n
//   Connection: keep-alive\r\n
//   Content-Length: <decimal>\r\n                   POST only
//   \r\n
//
// Response head: "HTTP/1.0 " or "HTTP/1.1 ", the status as a decimal number at offset 9,
// header lines, an empty line ("\r\n\r\n" ends the head).
#pragma once

#include <cstdint>

constexpr char VESK_HTTP_GET[] = "GET ";
constexpr char VESK_HTTP_POST[] = "POST ";
constexpr char VESK_HTTP_VERSION_LINE_END[] = " HTTP/1.0\r\n";
constexpr char VESK_HTTP_CONTENT_TYPE[] = "application/xml";
constexpr char VESK_HTTP_ACCEPT[] = "*/*";
constexpr char VESK_HTTP_ACCEPT_ENCODING[] = "identity; q=1.0, *;q=0";
constexpr char VESK_HTTP_CONNECTION[] = "keep-alive";

constexpr char VESK_HTTP_RESPONSE_1_0[] = "HTTP/1.0 ";
constexpr char VESK_HTTP_RESPONSE_1_1[] = "HTTP/1.1 ";
constexpr uint32_t VESK_HTTP_STATUS_OFFSET = 9;
// The head's end is looked for from here on (after the status).
constexpr uint32_t VESK_HTTP_HEAD_SEARCH_FROM = 12;

constexpr int VESK_HTTP_OK = 200;
constexpr int VESK_HTTP_PARTIAL = 206;
constexpr int VESK_HTTP_LOGIN = 403;  // a network's login page; its body may begin with the URL

inline bool VeskHttp_isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }
inline bool VeskHttp_isAccepted(int status) {
  return status == VESK_HTTP_OK || status == VESK_HTTP_PARTIAL || status == VESK_HTTP_LOGIN ||
         VeskHttp_isRedirect(status);
}

// The socket transport looks at this many first bytes of an answer; an HTTP answer
// begins with "HTTP".
constexpr uint32_t VESK_ANSWER_CHECK_SIZE = 12;
constexpr char VESK_ANSWER_HTTP_MARK[] = "HTTP";

// A login URL at the start of a login page's body ends at the first byte below '!'. The
// socket transport keeps at most 256 bytes of it, the HTTP transport at most 255.
constexpr uint32_t VESK_SOCKET_LOGIN_URL_MAX = 256;
constexpr uint32_t VESK_HTTP_LOGIN_URL_MAX = 255;
// The body bytes needed before a login URL is looked for.
constexpr uint32_t VESK_LOGIN_BODY_MIN = 4;

// A response head longer than this is refused: the client keeps a whole head in memory.
constexpr uint32_t VESK_HTTP_HEAD_MAX = 16384;
