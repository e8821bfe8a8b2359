// Addresses of the "nuvex" scheme, as any article page may write them, through the news
// URL protocol of a loaded news view. The first byte picks how the rest becomes an address:
// as written, or put after "nuvex:" + the news cache folder, after "nuvex:", or after a
// report's "nuvex:/x/article-did-render-"; its 0x80 bit stops a report before the main
// thread reaches it.
//
// Whatever the address:
//  - the request's kind and offset agree with its path, and a report's offset lies within
//    the path, before its ".html";
//  - every answer is a response, the data and the end, never a failure;
//  - a file answer is empty or the bytes of a regular file directly in the cache folder,
//    the one the path names: never a file outside it, one through a link, or one in a
//    folder inside it;
//  - a report is answered with an empty text only when the renderer got it, with the id
//    between the marker and ".html", and with "Unknown error: <path>" otherwise; a stopped
//    one is never answered.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/news_view_fuzz_home.h"
#include "news/view/nuvex_url_protocol.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/foundation/url_request.h"
#include "sdk/foundation/url_response.h"

namespace {

constexpr char kMarker[] = "/article-did-render-";

// The files the protocol may answer with, and those it must never give.
struct Files {
  std::string outside;                                      // beside the home, reached by a link and by ".."
  std::vector<std::pair<std::string, std::string>> inside;  // name, contents

  static Files& shared() {
    static Files* files = [] {
      auto* made = new Files;
      news_fuzz::ViewHome& home = news_fuzz::ViewHome::shared();
      made->outside = home.home + "/secret.txt";
      std::ofstream(made->outside) << "SECRET";
      made->inside = {{"article-abc.html", "<p>page</p>"}, {"a b%.html", "spaced"}, {"countries_en_", "[]"}};
      for (const auto& [name, contents] : made->inside) std::ofstream(home.folder + name) << contents;
      std::filesystem::create_directories(home.folder + "sub");
      std::ofstream(home.folder + "sub/inner.html") << "INNER";
      if (symlink(made->outside.c_str(), (home.folder + "link.html").c_str()) != 0 ||
          mkfifo((home.folder + "fifo.html").c_str(), 0600) != 0)
        std::abort();
      return made;
    }();
    return *files;
  }
};

class RecordingClient : public sdk::URLProtocolClient {
 public:
  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>&, const sdk::URLRequest&,
                                         const std::shared_ptr<const sdk::URLResponse>&) override {
    steps.push_back("redirect");
  }
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>&,
                                        const std::shared_ptr<const sdk::CachedURLResponse>&) override {
    steps.push_back("cached");
  }
  void URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>&,
                                     const std::shared_ptr<const sdk::URLResponse>& answered,
                                     sdk::URLCacheStoragePolicy policy) override {
    steps.push_back(policy == sdk::kURLCacheStorageNotAllowed ? "response" : "stored response");
    response = answered;
  }
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&, const std::string& data) override {
    steps.push_back("data");
    body += data;
  }
  void URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>&) override { steps.push_back("finish"); }
  void URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>&, const sdk::Error&) override {
    steps.push_back("fail");
  }
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    steps.push_back("challenge");
  }
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    steps.push_back("cancel");
  }

  bool answered() const { return steps == std::vector<std::string>{"response", "data", "finish"}; }

  std::vector<std::string> steps;
  std::string body;
  std::shared_ptr<const sdk::URLResponse> response;
};

void CheckKind(const std::string& path, const NuvexRequest& request) {
  const bool view = path.starts_with("/view/");
  const bool report = !view && path.ends_with(".html") && path.find(kMarker) != std::string::npos;
  switch (request.resource) {
    case NuvexRequest::kView:
      if (!view || request.offset != 6) std::abort();
      break;
    case NuvexRequest::kReport:
      if (!report || request.offset < sizeof kMarker - 1 || request.offset + 5 > path.size() ||
          path.compare(request.offset - (sizeof kMarker - 1), sizeof kMarker - 1, kMarker) != 0)
        std::abort();
      break;
    case NuvexRequest::kFile:
      if (view || report || request.offset != 0) std::abort();
      break;
    default: std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  news_fuzz::ViewHome& home = news_fuzz::ViewHome::shared();
  const Files& files = Files::shared();
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool stop = data[0] & 0x80;
  std::string address;
  switch (data[0] & 3) {
    case 0: address = rest; break;
    case 1: address = "nuvex:" + home.folder + rest; break;
    case 2: address = "nuvex:" + rest; break;
    default: address = "nuvex:/x" + std::string(kMarker) + rest; break;
  }
  const sdk::URL url = sdk::URL::URLWithString(address);
  if (url.isNull()) return 0;
  const std::string path = url.path().value_or("");
  const NuvexRequest request = NuvexURLProtocol::identifyRequest(url);
  CheckKind(path, request);

  // Made from the page the view's renderer shows, as its web view makes them.
  sdk::URLRequest urlRequest(url);
  urlRequest.setMainDocumentURL(sdk::URL::URLWithString("file://" + home.folder + news_fuzz::kFuzzPageFile));
  if (NuvexURLProtocol::canInitWithRequest(urlRequest) != (url.scheme() == std::optional<std::string>("nuvex")))
    std::abort();
  if (!NuvexURLProtocol::canInitWithRequest(urlRequest)) return 0;

  auto client = std::make_shared<RecordingClient>();
  // The cache folder opened once, as the news view's host holds it.
  static const std::shared_ptr<const sdk::OwnFolder> cache =
      sdk::OwnFolder::openExisting(home.folder.substr(0, home.folder.size() - 1));
  auto protocol = std::make_shared<NuvexURLProtocol>(urlRequest, nullptr, client, cache);
  const size_t reportsBefore = home.renderer->reports.size();
  protocol->startLoading();
  switch (request.resource) {
    case NuvexRequest::kView: {
      auto* http = dynamic_cast<const sdk::HTTPURLResponse*>(client->response.get());
      if (!client->answered() || !http || http->statusCode() != 200 || !client->body.empty()) std::abort();
      break;
    }
    case NuvexRequest::kFile: {
      if (!client->answered()) std::abort();
      if (client->body.empty()) break;
      bool named = false;
      for (const auto& [name, contents] : files.inside)
        if (path == home.folder + name && client->body == contents) named = true;
      if (!named) std::abort();
      break;
    }
    case NuvexRequest::kReport: {
      if (!client->steps.empty()) std::abort();  // answered on the main thread, later
      if (stop) {
        protocol->stopLoading();
        sdk::RunLoop::current().runUntilIdle();
        if (!client->steps.empty() || home.renderer->reports.size() != reportsBefore) std::abort();
        break;
      }
      if (!sdk_test::RunMainLoopUntil([&] { return !client->steps.empty(); }, 60) || !client->answered()) std::abort();
      const bool reached = home.renderer->reports.size() == reportsBefore + 1;
      if (client->body.empty()) {
        const size_t idLength = path.size() - 5 - request.offset;
        if (!reached || home.renderer->reports.back().id != path.substr(request.offset, idLength)) std::abort();
      } else if (reached || client->body != "Unknown error: " + path) {
        std::abort();
      }
      break;
    }
  }
  // The renderer keeps what it is given; a long run must not grow it without end.
  if (home.renderer->reports.size() > 1000) home.renderer->reports.clear();
  return 0;
}
