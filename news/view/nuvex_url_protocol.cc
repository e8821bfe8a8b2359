/*
 * Turns each request of the "nuvex" scheme into a complete answer. A factory object holding the
 * cache folder makes one protocol instance per request, and startLoading sorts the request by its
 * path. The placeholder and the files are answered at once; a report is queued to the main thread,
 * where the live news views are asked to take it. Every route ends in answer, so the client sees
 * the same sequence whatever was asked. request_ is set before the queueing and read after it.
 */
#include "news/view/nuvex_url_protocol.h"

#include <utility>
#include <vector>

#include "news/view/news_flow_host.h"
#include "news/view/news_view.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"

namespace {

constexpr char kScheme[] = "nuvex";
constexpr char kViewPrefix[] = "/view/";
constexpr char kReportMarker[] = "/article-did-render-";
constexpr char kReportSuffix[] = ".html";

// Carries the cache folder into every instance it creates; the shared pointer keeps the folder
// open for as long as the class or one of its instances lives.
class NuvexClass : public sdk::URLProtocolClass {
 public:
  explicit NuvexClass(std::shared_ptr<const sdk::OwnFolder> cache) : cache_(std::move(cache)) {}
  std::string name() const override { return "NuvexURLProtocol"; }
  bool canInitWithRequest(const sdk::URLRequest& request) const override {
    return NuvexURLProtocol::canInitWithRequest(request);
  }
  sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) const override {
    return NuvexURLProtocol::canonicalRequestForRequest(request);
  }
  std::shared_ptr<sdk::URLProtocol> create(const sdk::URLRequest& request,
                                           std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                           std::shared_ptr<sdk::URLProtocolClient> client) const override {
    return std::make_shared<NuvexURLProtocol>(request, std::move(cachedResponse), std::move(client), cache_);
  }

 private:
  const std::shared_ptr<const sdk::OwnFolder> cache_;
};

// The bytes of a cache entry directly in the folder, read through the folder's descriptor
// so that neither the name nor a link can lead out of it; nothing otherwise.
std::optional<std::string> ReadFolderFile(const sdk::OwnFolder* cache, const std::string& path) {
  if (!cache) return std::nullopt;
  const std::string folder = cache->path() + "/";
  // The trailing slash keeps out sibling folders: with "/c/news/", 8 characters, "/c/news/a.html"
  // passes and "/c/news2/a.html" does not. The folder itself is refused by its length.
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder)) return std::nullopt;
  std::string bytes;
  // The test above compares text only, so "../x" or "sub/x" after the prefix still gets here;
  // turning those away is left to the read relative to the folder.
  if (NewsFlowHost::readCacheEntry(*cache, path.substr(folder.size()), &bytes, nullptr) != sdk::FileData::Status::kRead)
    return std::nullopt;
  return bytes;
}

}  // namespace

std::shared_ptr<sdk::URLProtocolClass> NuvexURLProtocol::protocolClass(std::shared_ptr<const sdk::OwnFolder> cache) {
  return std::make_shared<NuvexClass>(std::move(cache));
}

bool NuvexURLProtocol::canInitWithRequest(const sdk::URLRequest& request) { return request.url().scheme() == kScheme; }

NuvexRequest NuvexURLProtocol::identifyRequest(const sdk::URL& url) {
  const std::string path = url.path().value_or("");
  NuvexRequest request;
  // Tested first, so a path starting with "/view/" is a placeholder even when it also has the
  // marks of a report.
  if (path.starts_with(kViewPrefix)) {
    request.resource = NuvexRequest::kView;
    request.offset = sizeof kViewPrefix - 1;
  } else if (size_t marker = path.find(kReportMarker); path.ends_with(kReportSuffix) && marker != std::string::npos) {
    request.resource = NuvexRequest::kReport;
    // sizeof counts the closing zero, hence the 1 taken off. In "/x/article-did-render-abc.html"
    // the marker starts at 2 and is 20 long, so the id starts at 22.
    request.offset = unsigned(marker + sizeof kReportMarker - 1);
  }
  return request;
}

NuvexURLProtocol::NuvexURLProtocol(const sdk::URLRequest& request,
                                   std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                   std::shared_ptr<sdk::URLProtocolClient> client,
                                   std::shared_ptr<const sdk::OwnFolder> cache)
    : URLProtocol(request, std::move(cachedResponse), std::move(client)), cache_(std::move(cache)) {}

void NuvexURLProtocol::startLoading() {
  const sdk::URL url = request().url();
  request_ = identifyRequest(url);
  switch (request_.resource) {
    case NuvexRequest::kView:
      answer(std::make_shared<sdk::HTTPURLResponse>(url, 200, "HTTP/1.1", sdk::HTTPHeaderFields()), std::string());
      return;
    case NuvexRequest::kReport: {
      // Cleared before the block is queued, not inside it, or a stop arriving in between would be
      // undone.
      loadingCanceled_ = false;
      // The block owns the instance, which may otherwise be released before the main thread gets
      // to it.
      std::shared_ptr<NuvexURLProtocol> self = std::static_pointer_cast<NuvexURLProtocol>(shared_from_this());
      sdk::DispatchQueue::main()->async([self] { self->internalStartLoading(); });
      return;
    }
    default: loadFile(url.path().value_or(""));
  }
}

void NuvexURLProtocol::loadFile(const std::string& path) {
  std::optional<std::string> bytes = ReadFolderFile(cache_.get(), path);
  if (!bytes) sdk::Log::write("NuvexURLProtocol: %s is no file of the news cache, answered empty", path.c_str());
  answer(std::make_shared<sdk::URLResponse>(request().url(), "", -1, ""), bytes ? std::move(*bytes) : std::string());
}

// The message travels as an ordinary text body, so the page must read the body to tell a refusal
// from success.
void NuvexURLProtocol::loadError(const std::string& message) {
  answer(std::make_shared<sdk::URLResponse>(request().url(), "text/plain", int64_t(message.size()), "utf-8"), message);
}

bool NuvexURLProtocol::reportDidRender(NewsView& view, const std::string& path, unsigned offset,
                                       const std::string& query) {
  const size_t suffix = sizeof kReportSuffix - 1;
  // Keeps the unsigned length below from wrapping. For the 30 characters of
  // "/x/article-did-render-abc.html" it is 30 - 5 - 22 = 3, giving "abc".
  if (path.size() < offset + suffix) return false;
  return view.reportArticlePage(path.substr(offset, path.size() - suffix - offset), query);
}

void NuvexURLProtocol::internalStartLoading() {
  // Looked at once only: a stop that comes after this point no longer holds back the answer.
  if (loadingCanceled_) return;
  // The report names no view, only the page it comes from (the request's main document):
  // it goes to the view whose renderer has that page loaded. Views over one cache folder
  // may render the same page file; each of them is told.
  const sdk::URL document = request().mainDocumentURL();
  bool anyLoaded = false;
  // Held while they are told: a renderer taking a report may end a render, and what that
  // sets off must not leave a view torn down under this loop.
  std::vector<std::shared_ptr<sdk::View>> owners;
  for (NewsView* view : NewsView::liveViews()) {
    if (!view->isLoaded()) continue;
    anyLoaded = true;
    if (view->isRenderingArticlePage(document))
      if (std::shared_ptr<sdk::View> held = view->weak_from_this().lock()) owners.push_back(std::move(held));
  }
  if (!anyLoaded) {
    loadError("Too early");
    return;
  }
  const sdk::URL url = request().url();
  const std::string path = url.path().value_or("");
  const std::string query = url.query().value_or("");
  bool accepted = false;
  // The call stands left of the "or" so that a view is still told after an earlier one has
  // accepted.
  for (const std::shared_ptr<sdk::View>& view : owners)
    accepted = reportDidRender(static_cast<NewsView&>(*view), path, request_.offset, query) || accepted;
  if (accepted)
    answer(std::make_shared<sdk::URLResponse>(url, "text/plain", 0, "utf-8"), std::string());
  else
    loadError("Unknown error: " + path);
}

// The order is fixed: response, body, finish. The body call is made for an empty body too.
void NuvexURLProtocol::answer(std::shared_ptr<const sdk::URLResponse> response, std::string body) {
  std::shared_ptr<sdk::URLProtocol> self = shared_from_this();
  client()->URLProtocolDidReceiveResponse(self, response, sdk::kURLCacheStorageNotAllowed);
  client()->URLProtocolDidLoadOwnedData(self, std::move(body));
  client()->URLProtocolDidFinishLoading(self);
}
