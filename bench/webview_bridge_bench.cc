// A page of 100 sub-resources loaded by WebKit through the proxy bridge (and so through the
// URL loading system and its built-in HTTP loader) beside the same WebKit loading it
// directly from the same loopback server, in the same run. Each load is a new page whose
// resources have new URLs, so no cache answers. The two paths take turns, page by page.
// It reports `bridge_ms` and `direct_ms`, each the median of its pages, `ratio` (bridge
// over direct; the goal is within 1.3), `best_ratio` (the fastest page of each), and the
// origin connections a page's loads spread over on each path (`bridge_conns`,
// `direct_conns`).
//
// WebKit needs a display: without DISPLAY the benchmark starts its own Xvfb.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"

namespace {

constexpr int kResources = 100;
// Page loads on each path.
constexpr int kRounds = 15;

// A loopback HTTP/1.1 server with keep-alive: "/page/N" is a page of kResources images
// "/r/N/K" (each a small GIF); nothing may be cached.
class PageServer {
 public:
  PageServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 64);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::thread([counters = counters_, client] { serve(client, *counters); }).detach();
      }
    });
  }
  ~PageServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Connections that carried a request since the last call (how many the loads spread over).
  int connectionsUsed() {
    counters_->round++;
    return counters_->used.exchange(0);
  }

 private:
  // Shared with the connections' threads, which may outlive the server.
  struct Counters {
    std::atomic<int> round{0};
    std::atomic<int> used{0};
  };

  static void serve(int client, Counters& counters) {
    static const char kGif[] =
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    std::string in;
    char buffer[8192];
    int lastRound = -1;
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          close(client);
          return;
        }
        in.append(buffer, size_t(n));
      }
      if (int round = counters.round.load(); round != lastRound) {
        lastRound = round;
        counters.used++;
      }
      std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      size_t sp = head.find(' ');
      std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
      std::string body, type;
      if (path.rfind("/page/", 0) == 0) {
        std::string n = path.substr(6);
        body = "<html><body>";
        for (int k = 0; k < kResources; k++) body += "<img src='/r/" + n + "/" + std::to_string(k) + "'>";
        body += "</body></html>";
        type = "text/html";
      } else {
        body.assign(kGif, sizeof kGif - 1);
        type = "image/gif";
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" +
                          body;
      if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
        close(client);
        return;
      }
    }
  }
  int fd_;
  int port_;
  std::thread acceptor_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

class Ended : public sdk::WebViewDelegate {
 public:
  void webViewDidFinishLoad(sdk::WebView*) override { ended++; }
  void webViewDidFailLoadWithError(sdk::WebView*, const sdk::Error&) override { ended++; }
  int ended = 0;
};

void RunUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 0.01);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_PageOf100Resources(benchmark::State& state) {
  sdk_test::StartXServer();
  std::string error;
  if (!sdk::WebKitEngine::install(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  PageServer server;
  int page = 0;
  // Through the bridge.
  auto view = std::make_shared<sdk::WebView>(sdk::CGRectMake(0, 0, 320, 480));
  auto ended = std::make_shared<Ended>();
  view->setDelegate(ended);
  auto viaBridge = [&] {
    int before = ended->ended;
    view->loadRequest(sdk::URLRequest(sdk::URL::URLWithString(server.url("/page/" + std::to_string(page++)))));
    RunUntil([&] { return ended->ended > before; });
  };
  // Directly: WebKit's own network stack, no proxy.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* direct = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), direct);
  gtk_widget_set_size_request(direct, 320, 480);
  gtk_widget_show_all(window);
  bool directDone = false;
  g_signal_connect(direct, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &directDone);
  auto straight = [&] {
    directDone = false;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(direct), server.url("/page/" + std::to_string(page++)).c_str());
    RunUntil([&] { return directDone; });
  };
  viaBridge();  // both paths warm: processes started, connections made
  straight();
  server.connectionsUsed();
  // The rounds alternate, so that a busy moment of the machine slows both paths alike.
  std::vector<double> bridgeSeconds, directSeconds, bridgeConnections, directConnections;
  auto timed = [](const std::function<void()>& load) {
    auto start = std::chrono::steady_clock::now();
    load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds; round++) {
      bridgeSeconds.push_back(timed(viaBridge));
      bridgeConnections.push_back(server.connectionsUsed());
      directSeconds.push_back(timed(straight));
      directConnections.push_back(server.connectionsUsed());
    }
  }
  double bridgeMedian = Median(bridgeSeconds), directMedian = Median(directSeconds);
  state.counters["bridge_ms"] = bridgeMedian * 1e3;
  state.counters["direct_ms"] = directMedian * 1e3;
  state.counters["ratio"] = directMedian > 0 ? bridgeMedian / directMedian : 0;
  state.counters["best_ratio"] = *std::min_element(bridgeSeconds.begin(), bridgeSeconds.end()) /
                                 std::max(1e-9, *std::min_element(directSeconds.begin(), directSeconds.end()));
  // The origin connections a page's loads spread over, on each path.
  state.counters["bridge_conns"] = Median(bridgeConnections);
  state.counters["direct_conns"] = Median(directConnections);
  gtk_widget_destroy(window);
  g_object_unref(context);
  g_object_unref(manager);
}
BENCHMARK(BM_PageOf100Resources)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
