// Test helper: the loopback HTTP(S) test server (http_test_server.py beside this file; its
// comment lists the ports and paths) started as a child process on 127.0.0.1 with the
// test certificates (sdk/security/testing/test_certificates.h), and stopped when the
// object goes (the server also ends when its standard input closes, so it never outlives
// a test that crashed). While a TestHTTPServer lives, host-name lookups resolve every name
// ending in ".test", and "localhost", to 127.0.0.1 (HostLookup's test resolver).
#pragma once

#include <sys/types.h>

#include <string>

namespace sdk_test {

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
  pid_t pid_ = -1;
  int input_ = -1;  // the server's standard input
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int tls10Port_ = 0;
  int sinkPort_ = 0;
};

}  // namespace sdk_test
