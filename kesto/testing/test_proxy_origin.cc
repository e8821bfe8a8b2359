/*
 * Turns a proxy request into one HTTP/1.0 exchange and the text that comes back into a resource.
 * The steps run strictly in turn: connect, send head and body, read until the origin closes, then
 * parse. The end of the stream marks the end of the body, since no length in the answer is looked
 * at.
 */
#include "kesto/testing/test_proxy_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "sdk/foundation/ascii_case.h"

namespace {

// Headers of the proxy protocol, not of HTTP.
bool IsProtocolHeader(const std::string& name) {
  return name == "method" || name == "url" || name == "scheme" || name == "host" || name == "version" ||
         name == "accept-encoding";
}

// A send, not a write: an origin that closed early must not end the process with SIGPIPE.
bool SendAll(int fd, const std::string& bytes) {
  // send may take only part of the bytes, so the loop goes on from where the last call stopped.
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

}  // namespace

std::optional<TestProxyResource> TestProxyFetchFromOrigin(int originPort, const TestProxyRequest& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(originPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ten seconds for each recv, not for the exchange as a whole. A timeout ends the reading loop
  // just as the end of the stream does.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string head =
      request.header("method") + " " + request.header("url") + " HTTP/1.0\r\nHost: " + request.header("host") + "\r\n";
  for (const auto& [name, value] : request.headers)
    if (!IsProtocolHeader(name)) head += name + ": " + value + "\r\n";
  if (!request.body.empty()) head += "content-length: " + std::to_string(request.body.size()) + "\r\n";
  head += "connection: close\r\n\r\n";
  std::string answer;
  if (SendAll(fd, head + request.body)) {
    char buffer[16384];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
  }
  ::close(fd);

  size_t end = answer.find("\r\n\r\n");
  // Without a blank line the head is not complete, and an answer that does not begin with "HTTP/"
  // has no status line to read.
  if (end == std::string::npos || answer.rfind("HTTP/", 0) != 0) return std::nullopt;
  TestProxyResource resource;
  size_t line = answer.find("\r\n");
  size_t space = answer.find(' ');
  if (space == std::string::npos || space > line) return std::nullopt;
  // Code and reason stay together: "HTTP/1.0 200 OK" gives "200 OK".
  resource.status = answer.substr(space + 1, line - space - 1);
  // With no header fields, line equals end, so the loop starts past end and does not run.
  for (size_t at = line + 2; at < end;) {
    size_t next = answer.find("\r\n", at);
    std::string field = answer.substr(at, next - at);
    at = next + 2;
    size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = sdk::AsciiLowercase(field.substr(0, colon));
    size_t value = field.find_first_not_of(" \t", colon + 1);
    // This field describes the socket to the origin, not the client's connection, so it is not
    // passed on.
    if (name == "connection") continue;
    resource.headers.emplace_back(name, value == std::string::npos ? "" : field.substr(value));
  }
  resource.body = answer.substr(end + 4);
  return resource;
}
