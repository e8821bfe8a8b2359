/*
 * Runs Python test servers as child processes and queries them over plain sockets. The constructor
 * starts the script, reads its line of ports through a pipe and points the process-wide name
 * resolver at loopback; the destructor undoes this. TestHTTPServer copies the ports once at the
 * start, and a port of 0 stands for a server that is not there.
 */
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

sdk::HostLookupResult ResolveTestNames(const std::string& name) {
  // The length test keeps a bare ".test" from matching. For "right.test", 10 characters long, the
  // comparison starts at 5.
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

TestServerProcess::TestServerProcess(const std::string& script, const std::vector<std::string>& arguments) {
  // Everything the child needs is made before the fork: it only execs.
  std::vector<std::string> words = {"python3", "-I", script};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings in words, which must not change or go before the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the write end of its own standard input, which
  // would stop it from ever seeing the end. The copies dup2 makes lack the flag and stay open.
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
    execv("/usr/bin/python3", argv.data());
    execvp("python3", argv.data());
    // Reached only when both execs failed. _exit skips the exit handlers and buffered output
    // copied from the test process.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a child that dies early ends the read below at
  // once instead of after the timeout.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
  // The server can print nothing more to its standard output after the first line.
  close(out[0]);
  sdk::HostLookup::setResolverForTesting(ResolveTestNames);
}

TestServerProcess::~TestServerProcess() {
  sdk::HostLookup::setResolverForTesting({});
  if (input_ >= 0) close(input_);
  // The check matters: kill with -1 would signal every process the user may signal. waitpid then
  // reaps the child.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int TestServerProcess::port(const std::string& name) const {
  // The quotes keep "http" from matching "https". In {"http": 8080} the key is found at 1, so
  // parsing starts at 1 + 4 + 3 = 8, and atoi skips the space.
  size_t at = line_.find("\"" + name + "\":");
  return at == std::string::npos ? 0 : std::atoi(line_.c_str() + at + name.size() + 3);
}

std::string TestServerProcess::request(int port, const std::string& method, const std::string& path,
                                       const std::string& body) const {
  if (port <= 0) return "";
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      ssize_t n;
      // The reply has no length check: it ends when the server closes, or after 5 s of silence,
      // with whatever came by then.
      while (poll(&p, 1, 5000) == 1 && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        response.append(buffer, size_t(n));
    }
  }
  close(fd);
  size_t start = response.find("\r\n\r\n");
  return start == std::string::npos ? "" : response.substr(start + 4);
}

TestHTTPServer::TestHTTPServer() {
  const TestCertificates& certificates = TestCertificates::get();
  // Without certificates no process starts: the ports stay 0, ok() is false and fetch() gives "".
  if (!certificates.ok()) return;
  process_ =
      std::make_unique<TestServerProcess>(ZARVO_HTTP_TEST_SERVER, std::vector<std::string>{certificates.folder()});
  httpPort_ = process_->port("http");
  httpsPort_ = process_->port("https");
  tls10Port_ = process_->port("tls10");
  sinkPort_ = process_->port("sink");
  if (!httpPort_) std::fprintf(stderr, "the test HTTP server did not start: '%s'\n", process_->line().c_str());
}

TestHTTPServer::~TestHTTPServer() = default;

std::string TestHTTPServer::http(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string TestHTTPServer::https(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(httpsPort_) + path;
}

std::string TestHTTPServer::fetch(const std::string& path) const {
  return process_ ? process_->request(httpPort_, "GET", path) : "";
}

}  // namespace sdk_test
