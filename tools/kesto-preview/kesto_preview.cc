// The Kesto mode end to end: a web view over the system's three URL protocols (internal
// pages, direct, proxy) loads a page of a small origin server on the loopback, and every
// plain-HTTP request travels through our test compressing proxy (TLS on the loopback,
// certificates made for the run), which fetches from the origin. The page has text, a
// stylesheet, two pictures (one behind a redirect) and sets a cookie that its stylesheet's
// request must carry back.
//
//   kesto-preview --headless --screenshot F [--after S]   draws the screen into the PNG F
//   kesto-preview                                          the desktop window
// with the launch options of sdk/uikit/application.h. WebKit needs a display, headless too:
// run it under xvfb-run where there is none. At the end it prints what the origin served
// (each request with the cookie it carried) and how many requests the proxy forwarded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kesto/testing/test_proxy_server.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/kesto/testing/kesto_test_environment.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "sdk/uikit/window.h"
#include "services/url/url_zarvo.h"

namespace {

using namespace sdk;

constexpr char kOriginHost[] = "kesto-origin.test";
constexpr char kProxyHost[] = "right.test";  // the name the test certificates are made for

const char kPage[] =
    "<!DOCTYPE html><html><head><meta name=viewport content=\"width=device-width\">"
    "<title>Kesto</title><link rel=stylesheet href=\"/style.css\"></head><body>"
    "<h1>Through the proxy</h1><p>This page, its stylesheet and its pictures came to the web view "
    "through the compressing proxy.</p>"
    "<p><img src=\"/picture.svg\" width=240 height=80></p>"
    "<p><img src=\"/moved.svg\" width=240 height=80></p></body></html>";
const char kStyle[] = "body { background: #fff8e0; font: 18px sans-serif; margin: 16px }\nh1 { color: #b04000 }\n";
std::string Picture(const char* colour, const char* text) {
  return std::string(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"80\"><rect width=\"240\" "
             "height=\"80\" rx=\"12\" fill=\"") +
         colour + "\"/><text x=\"20\" y=\"50\" font-size=\"24\" fill=\"white\">" + text + "</text></svg>";
}

// A loopback HTTP/1.0 server for the page, one request per connection.
class Origin {
 public:
  bool start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~Origin() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR), ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buffer[4096];
      ssize_t n;
      while (request.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        request.append(buffer, size_t(n));
      std::string line = request.substr(0, request.find("\r\n"));
      std::string path = line.substr(line.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      std::string cookie = "none";
      size_t at = request.find("\r\ncookie: ");
      if (at != std::string::npos) cookie = request.substr(at + 10, request.find("\r\n", at + 2) - at - 10);
      {
        std::lock_guard<std::mutex> hold(lock_);
        log_.push_back(path + " (cookie: " + cookie + ")");
      }
      std::string answer = respond(path);
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }
  static std::string respond(const std::string& path) {
    auto ok = [](const char* type, const std::string& body, const std::string& more = "") {
      return "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(type) +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + more + "\r\n" + body;
    };
    if (path == "/") return ok("text/html; charset=utf-8", kPage, "Set-Cookie: visit=kesto; Path=/\r\n");
    if (path == "/style.css") return ok("text/css", kStyle);
    if (path == "/picture.svg") return ok("image/svg+xml", Picture("#2a7ab0", "a picture"));
    if (path == "/moved.svg") return "HTTP/1.0 302 Found\r\nLocation: /redirected.svg\r\nContent-Length: 0\r\n\r\n";
    if (path == "/redirected.svg") return ok("image/svg+xml", Picture("#30a050", "after a redirect"));
    return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> log_;
};

bool engineFailed = false;
// The application launched (not a usage answer): the run's summary is printed.
bool launched = false;
TestProxyServer* proxy = nullptr;

// The rules that send the origin's host through the proxy's slot 2.
bool InstallRules(int proxyPort) {
  using namespace traffic_routing_testing;
  Server control{1, kProxyHost, 0, uint16_t(proxyPort), "", 0};
  Server second{2, kProxyHost, 0, uint16_t(proxyPort), "", 0};
  std::string blob = KestoBlob({second, control}, {{"http", kOriginHost, 0, "*", 2}});
  return TrafficRouting_installKestoRules(Bytes(blob), int32_t(blob.size()), false) == 0;
}

class KestoPreviewDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application* app, const Value&) override {
    launched = true;
    std::string error;
    if (!WebKitEngine::install(zarvo::OwnSchemes(), &error)) {
      std::fprintf(stderr, "kesto-preview: %s\n", error.c_str());
      engineFailed = true;
      app->terminate();
      return false;
    }
    // The proxy client's state lives in the application's home, known from here on. The
    // agent the proxy sends for the web view is the one the browser registry would give.
    zarvo::KestoTestOptions options;
    options.ownRuntime = false;
    options.userAgent = "Mozilla/5.0 (iPhone; Linux) Mobile";
    options.loopbackNames = {kProxyHost};
    if (!zarvo::KestoTestEnvironment::setUp(options) || !InstallRules(proxy->port())) {
      std::fprintf(stderr, "kesto-preview: the proxy's configuration or rules could not be set up\n");
      engineFailed = true;
      app->terminate();
      return false;
    }
    // No Vark views and no browser registry here: no switches, no browsing modes.
    zarvo::ZarvoURLProtocol::registerInApplication(nullptr);
    zarvo::StandardURLProtocol::registerInApplication(zarvo::KestoURLProtocol::protocolClass());
    zarvo::KestoURLProtocol::registerInApplication(nullptr);
    CGRect bounds = Screen::mainScreen()->bounds();
    window_ = std::make_shared<Window>(bounds);
    webView_ = std::make_shared<WebView>(bounds);
    webView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    window_->addSubview(webView_);
    window_->makeKeyAndVisible();
    webView_->loadRequest(URLRequest(URL::URLWithString(std::string("http://") + kOriginHost + "/")));
    return true;
  }

 private:
  std::shared_ptr<Window> window_;
  std::shared_ptr<WebView> webView_;
};

}  // namespace

// SIGINT and SIGTERM end the application, heard by its main loop, in every thread.
__attribute__((section(".preinit_array"), used)) static auto* const kBlockSignals =
    &sdk::BlockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
  Origin theOrigin;
  if (!theOrigin.start()) {
    std::fprintf(stderr, "kesto-preview: the origin server could not listen on the loopback\n");
    return 1;
  }
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  if (!certificates.ok()) {
    std::fprintf(stderr, "kesto-preview: the test certificates could not be made\n");
    return 1;
  }
  TestProxyConfig config;
  config.proof = zarvo::KestoTestEnvironment::proof();
  config.originPort = theOrigin.port();
  TestProxyServer theProxy(
      config, TestProxyTLS{certificates.folder() + "/right-chain.pem", certificates.folder() + "/right.key"});
  if (!theProxy.start()) {
    std::fprintf(stderr, "kesto-preview: the test proxy could not start\n");
    return 1;
  }
  proxy = &theProxy;
  sdk::gtk::InstallGtkDesktopWindow();
  int status = sdk::ApplicationMain(argc, argv, [] { return std::make_shared<KestoPreviewDelegate>(); });

  if (!launched) return status;
  size_t forwarded = 0;
  for (const TestProxyLog& log : theProxy.logs()) forwarded += log.requests.size();
  std::vector<std::string> served = theOrigin.log();
  std::printf("origin served %zu requests, the proxy carried %zu:\n", served.size(), forwarded);
  for (const std::string& line : served) std::printf("  %s\n", line.c_str());
  return engineFailed ? 1 : status;
}
