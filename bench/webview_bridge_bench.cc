// A page of 100 sub-resources loaded by WebKit through the proxy bridge (and so through the
// URL loading system and its built-in HTTP loader) beside the same WebKit loading it
// directly from the same loopback server, in the same run. Each load is a new page whose
// resources have new URLs, so no cache answers. The two paths take turns, page by page.
// It reports `bridge_ms` and `direct_ms`, each the median of its pages, `ratio` (bridge
// over direct; the goal is within 1.3), `best_ratio` (the fastest page of each), and the
// origin connections a page's loads spread over on each path (`bridge_conns`,
// `direct_conns`).
//
// Real pages: Debian's own documentation pages (HTML manuals installed under
// /usr/share/doc), each served under a new URL per load, loaded the same two ways; the
// same counters, for the pages found (`pages`). Without any, the benchmark is skipped.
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
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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

  // Shared with the connections' threads, which may outlive the server.
  struct Counters {
    std::atomic<int> round{0};
    std::atomic<int> used{0};
    // Set before the first load; read-only afterwards.
    std::map<std::string, std::string> documents;
  };

  // Serves `body` as HTML under "/doc/<round>/<name>" from now on.
  void addDocument(const std::string& name, std::string body) { counters_->documents[name] = std::move(body); }

 private:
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
      } else if (path.rfind("/doc/", 0) == 0) {
        auto it = counters.documents.find(path.substr(path.rfind('/') + 1));
        body = it == counters.documents.end() ? std::string() : it->second;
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

// The two ways of loading a page: our web view (through the bridge and the URL loading
// system), and a plain WebKit view on a context of its own with WebKit's own network stack.
class TwoPaths {
 public:
  TwoPaths() {
    view_->setDelegate(ended_);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    direct_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), direct_);
    gtk_widget_set_size_request(direct_, 320, 480);
    gtk_widget_show_all(window_);
    g_signal_connect(direct_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &directDone_);
  }
  ~TwoPaths() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }
  TwoPaths(const TwoPaths&) = delete;
  TwoPaths& operator=(const TwoPaths&) = delete;

  void viaBridge(const std::string& url) {
    int before = ended_->ended;
    view_->loadRequest(sdk::URLRequest(sdk::URL::URLWithString(url)));
    RunUntil([&] { return ended_->ended > before; });
  }
  void straight(const std::string& url) {
    directDone_ = false;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(direct_), url.c_str());
    RunUntil([&] { return directDone_; });
  }

 private:
  std::shared_ptr<sdk::WebView> view_ = std::make_shared<sdk::WebView>(sdk::CGRectMake(0, 0, 320, 480));
  std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
  WebKitWebContext* context_ = nullptr;
  GtkWidget* direct_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool directDone_ = false;
};

double Seconds(const std::function<void()>& load) {
  auto start = std::chrono::steady_clock::now();
  load();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads `url(n, round)` both ways, alternating, kRounds times each after one untimed load
// each (processes started, connections made), and sets the counters. Every load has a new
// n; the two loads of one round share the round.
void Compare(benchmark::State& state, PageServer& server, const std::function<std::string(int, int)>& url) {
  TwoPaths paths;
  int page = 0;
  paths.viaBridge(url(page++, 0));
  paths.straight(url(page++, 0));
  server.connectionsUsed();
  // The rounds alternate, so that a busy moment of the machine slows both paths alike.
  std::vector<double> bridgeSeconds, directSeconds, bridgeConnections, directConnections;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; round++) {
      bridgeSeconds.push_back(Seconds([&] { paths.viaBridge(url(page++, round)); }));
      bridgeConnections.push_back(server.connectionsUsed());
      directSeconds.push_back(Seconds([&] { paths.straight(url(page++, round)); }));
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
}

bool StartWebKit(benchmark::State& state) {
  sdk_test::StartXServer();
  std::string error;
  if (sdk::WebKitEngine::install({}, &error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

void BM_PageOf100Resources(benchmark::State& state) {
  if (!StartWebKit(state)) return;
  PageServer server;
  Compare(state, server, [&](int n, int) { return server.url("/page/" + std::to_string(n)); });
}
BENCHMARK(BM_PageOf100Resources)->Iterations(1)->Unit(benchmark::kMillisecond);

// Manuals that Debian installs with packages the build needs.
constexpr const char* kDocumentationPages[] = {
    "/usr/share/doc/bzip2/manual.html",
    "/usr/share/doc/ccache/manual.html",
    "/usr/share/doc/fontconfig/fontconfig-user.html",
    "/usr/share/doc/base-passwd/users-and-groups.html",
};

void BM_DocumentationPages(benchmark::State& state) {
  if (!StartWebKit(state)) return;
  PageServer server;
  std::vector<std::string> names;
  for (const char* path : kDocumentationPages) {
    std::ifstream file(path, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (body.empty()) continue;
    names.push_back(std::to_string(names.size()) + ".html");
    server.addDocument(names.back(), std::move(body));
  }
  if (names.empty()) {
    state.SkipWithError("none of Debian's documentation pages is installed");
    return;
  }
  // Both ways load the same manual in a round.
  Compare(state, server, [&](int n, int round) {
    return server.url("/doc/" + std::to_string(n) + "/" + names[size_t(round) % names.size()]);
  });
  state.counters["pages"] = double(names.size());
}
BENCHMARK(BM_DocumentationPages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
