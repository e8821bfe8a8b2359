// The local video proxy's side of HTTP, shared by the server, its connections, the tests
// and the fuzz target: what the player's requests may be, the answers the proxy makes up
// itself, the header fields it reads, and how proxied URLs are written.
//
// A proxied URL: "http://<proxy host>/<origin>/<path>[?query][#fragment]", where the proxy
// host is "localhost:<port>" of the listening socket, <origin> is "scheme://host[:port]"
// of the real URL with every character that is not an ASCII letter or digit
// percent-encoded, and <path> the real URL's path, escaped again.
#pragma once

#include <cstddef>

namespace zarvo::video_proxy {

// The proxy host, filled with the listening port.
inline constexpr char kProxyHostFormat[] = "localhost:%u";

// The player's request head: each line, CR LF included, fits in this many bytes; a
// connection whose head holds this many header fields is closed.
inline constexpr size_t kMaxLineBytes = 4096;
inline constexpr size_t kMaxHeaderFields = 512;
// Bytes read from the player at a time.
inline constexpr size_t kReadChunkBytes = 2048;

// Answers the proxy makes itself: a request it refuses, and a load that failed (or gave no
// HTTP answer) before anything was sent.
inline constexpr char kBadRequestReply[] = "HTTP/1.0 500 Bad request\r\n\r\n";
inline constexpr char kErrorReply[] = "HTTP/1.0 500 Error\r\n\r\n";

// Request header fields read (exact names).
inline constexpr char kHostHeader[] = "Host";
inline constexpr char kPlaybackSessionHeader[] = "X-Playback-Session-Id";
// Set by the compressing proxy on a redirect of a video that is to be loaded directly.
inline constexpr char kVideoRedirectHeader[] = "x-zarvo-video-redirect";

// HLS playlists (whole Content-Type value, case-sensitive).
inline constexpr char kPlaylistType[] = "application/x-mpegurl";
inline constexpr char kApplePlaylistType[] = "application/vnd.apple.mpegurl";

// URLs the white list keeps at most; the oldest goes first.
inline constexpr size_t kWhiteListCapacity = 10;

}  // namespace zarvo::video_proxy
