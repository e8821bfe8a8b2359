// Test helpers: loopback test servers that tests start as child processes on 127.0.0.1.
//
// TestServerProcess runs a server script (Python, isolated from the user's environment)
// that prints one line of JSON naming its ports, {"name": port, ...}, and runs until its
// standard input closes, so that it never outlives a test that crashed; it is stopped when
// the object goes. While one lives, host-name lookups resolve every name ending in ".test",
// and "localhost", to 127.0.0.1 (HostLookup's test resolver). It also makes requests to
// the server without the system under test (for the servers' logs and control paths).
//
// TestHTTPServer is the loopback HTTP(S) test server (http_test_server.py beside this file;
// its comment lists the ports and paths) started that way with the test certificates
// (sdk/security/testing/test_certificates.h).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace sdk_test {

class TestServerProcess {
 public:
  // Starts `python3 -I script arguments...` and reads its line of ports (waiting up to 10 s).
  TestServerProcess(const std::string& script, const std::vector<std::string>& arguments);
  ~TestServerProcess();
  TestServerProcess(const TestServerProcess&) = delete;
  TestServerProcess& operator=(const TestServerProcess&) = delete;

  // The port of that name in the server's line; 0 when absent (or the server did not start).
  int port(const std::string& name) const;
  // The line the server printed, without its newline ("" when it printed none).
  const std::string& line() const { return line_; }

  // The body of a request to http://127.0.0.1:<port><path> with that method and body (sent
  // with its length), made without the system under test on a connection of its own;
  // empty when it fails.
  std::string request(int port, const std::string& method, const std::string& path, const std::string& body = "") const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the server's standard input
  std::string line_;
};

class TestHTTPServer {
 public:
  TestHTTPServer();
  ~TestHTTPServer();
  TestHTTPServer(const TestHTTPServer&) = delete;
  TestHTTPServer& operator=(const TestHTTPServer&) = delete;

  // Whether the server runs (the test should fail otherwise).
  bool ok() const { return httpPort_ != 0; }
  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  int tls10Port() const { return tls10Port_; }
  int sinkPort() const { return sinkPort_; }

  // "http://127.0.0.1:<port><path>".
  std::string http(const std::string& path) const;
  // "https://<host>:<port><path>" on the https port; the host picks the certificate.
  std::string https(const std::string& path, const std::string& host = "right.test") const;

  // The body of a GET of the path on the http port, made without the system under test
  // (for /log and /sink); empty when it fails.
  std::string fetch(const std::string& path) const;

 private:
  std::unique_ptr<TestServerProcess> process_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int tls10Port_ = 0;
  int sinkPort_ = 0;
};

}  // namespace sdk_test
