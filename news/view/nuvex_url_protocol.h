// NuvexURLProtocol: answers every request of the scheme "nuvex" (written in lower case)
// made through the URL loading system, chiefly by the web views of news articles: the
// article view's and the hidden one of the page renderer. Three kinds:
//  - "/view/<index>": the placeholder of a news article's history entry, an empty 200
//    page;
//  - a path ending in ".html" that holds "/article-did-render-": a rendered page's report
//    of its layout ("/article-did-render-<id>.html?<report>"), handed on the main thread to
//    the news view whose page renderer has the request's main document (the page file)
//    loaded, and answered with an empty text; with "Too early" while no news view has read
//    its cache, or "Unknown error: <path>" when no view renders that page or the view
//    refuses the report;
//  - any other path: the file at that path, read whole.
// No answer fails the load and none is stored in the URL cache.
//
// Files are answered only from the news cache folder the class was made with (the news
// view's, opened once), and only regular files directly in it, opened without following a
// link; any other path (one leaving the folder with "..", a link out of it, "/etc/passwd")
// gets the empty body of a file that cannot be read, so that no page can read the user's
// files through it.
//
// The news view registers the class when it is made and unregisters it when it goes.
//
// Thread rules: started and stopped on the loading thread; reports run on the main
// thread, and their answers are given from there. A report stopped before the main thread
// reached it is never answered.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "sdk/foundation/url_protocol.h"

class NewsView;
namespace sdk {
class OwnFolder;
}

// What a request asks for.
struct NuvexRequest {
  enum Resource : int { kView = 0, kFile = 1, kReport = 2 };
  int resource = kFile;
  // kView: the length of "/view/"; kReport: the position just after
  // "/article-did-render-"; else 0.
  unsigned offset = 0;
};

class NuvexURLProtocol : public sdk::URLProtocol {
 public:
  // The class whose file answers come from the news cache folder `cache` alone (none: every
  // file is answered empty).
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass(std::shared_ptr<const sdk::OwnFolder> cache);

  static bool canInitWithRequest(const sdk::URLRequest& request);
  static sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) { return request; }
  static NuvexRequest identifyRequest(const sdk::URL& url);

  NuvexURLProtocol(const sdk::URLRequest& request, std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                   std::shared_ptr<sdk::URLProtocolClient> client, std::shared_ptr<const sdk::OwnFolder> cache);

  void startLoading() override;
  void stopLoading() override { loadingCanceled_ = true; }

 private:
  // The file's bytes, or an empty body when it is not a readable regular file of the
  // folder.
  void loadFile(const std::string& path);
  void loadError(const std::string& message);
  bool reportDidRender(NewsView& view, const std::string& path, unsigned offset, const std::string& query);
  void internalStartLoading();
  void answer(std::shared_ptr<const sdk::URLResponse> response, std::string body);

  const std::shared_ptr<const sdk::OwnFolder> cache_;
  NuvexRequest request_;
  std::atomic<bool> loadingCanceled_{false};
};
