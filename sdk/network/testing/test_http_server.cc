#include "sdk/network/testing/test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/network/host_lookup.h"
#include "sdk/security/testing/test_certificates.h"

namespace sdk_test {
namespace {

// The number after "\"name\": " in the server's one line of JSON; 0 when absent.
int PortNamed(const std::string& line, const std::string& name) {
  size_t at = line.find("\"" + name + "\":");
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + name.size() + 3);
}

sdk::HostLookupResult ResolveTestNames(const std::string& name) {
  bool test = name == "localhost" || (name.size() > 5 && name.compare(name.size() - 5, 5, ".test") == 0);
  if (!test) return sdk::HostLookupResult::error(sdk::kHostErrorDomainNetDB, sdk::kNetDBNoName);
  sdk::HostLookupResult result;
  sockaddr_storage address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  result.addresses.push_back(address);
  return result;
}

}  // namespace

TestHTTPServer::TestHTTPServer() {
  const TestCertificates& certificates = TestCertificates::get();
  if (!certificates.ok()) return;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // The system's interpreter first: wrappers found on the path can take seconds to start.
    // Isolated, so that nothing of the user's environment is imported.
    execl("/usr/bin/python3", "python3", "-I", ZARVO_HTTP_TEST_SERVER, certificates.folder().c_str(),
          static_cast<char*>(nullptr));
    execlp("python3", "python3", "-I", ZARVO_HTTP_TEST_SERVER, certificates.folder().c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1)
    line += c;
  close(out[0]);
  httpPort_ = PortNamed(line, "http");
  httpsPort_ = PortNamed(line, "https");
  tls10Port_ = PortNamed(line, "tls10");
  sinkPort_ = PortNamed(line, "sink");
  if (!httpPort_) std::fprintf(stderr, "the test HTTP server did not start: '%s'\n", line.c_str());
  sdk::HostLookup::setResolverForTesting(ResolveTestNames);
}

TestHTTPServer::~TestHTTPServer() {
  sdk::HostLookup::setResolverForTesting({});
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TestHTTPServer::http(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string TestHTTPServer::https(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(httpsPort_) + path;
}

std::string TestHTTPServer::fetch(const std::string& path) const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(httpPort_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      ssize_t n;
      while (poll(&p, 1, 5000) == 1 && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        response.append(buffer, size_t(n));
    }
  }
  close(fd);
  size_t body = response.find("\r\n\r\n");
  return body == std::string::npos ? "" : response.substr(body + 4);
}

}  // namespace sdk_test
