// Raw requests: the bytecode program's own HTTP fetches, outside the page-server protocol.
// The program makes a request object (VMNativeRequest, natives -281 createRequest and -282
// cancel) with a URL, its header fields and a DataHandler object; the answer goes back to
// that handler through the program's DataHandler exports: connected, payload and closed in
// that order, or one error (code -1 with a message). Reports always come in a later turn
// of the main queue than the call that made the request, and never after cancel.
//
// RawRequests is the process-wide owner of what every raw request shares: an ephemeral URL
// session whose only protocol is the proxy URL protocol (so in the compressing mode the
// proxy can carry raw requests; other requests load directly), and a small HTTP cache of
// its own ("raw-cache"), apart from the web views' shared cache. A fresh cached copy is
// answered without a load; a stale one is not revalidated.
//
// Only text comes back: a response whose Content-Type names no character set the system
// knows fails with "Unknown encoding", and a body that is not text of its character set
// with "Data doesn't match encoding"; every other body reaches the program as UTF-8.
//
// Thread rules: main thread, except the session's completion handler, which only stores
// into the cache and posts to the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bindings/vm_native_request.h"
#include "net/cache/zarvo_cache.h"
#include "runtime/vm/dovra.h"
#include "sdk/foundation/string_encoding.h"
#include "sdk/foundation/url_response.h"
#include "sdk/network/url_session.h"

namespace zarvo {

class RawRequest;

// The raw requests' cache: "raw-cache" in the caches folder.
inline constexpr uint32_t kRawCacheMemoryCapacity = 51200;
inline constexpr uint32_t kRawCacheDiskCapacity = 1048576;
inline constexpr char kRawCacheDiskPath[] = "raw-cache";

// The messages of the errors raw requests report themselves.
inline constexpr char kRawRequestUnknownEncoding[] = "Unknown encoding";
inline constexpr char kRawRequestDataMismatch[] = "Data doesn't match encoding";

class RawRequests {
 public:
  // The one instance, made on first use.
  static std::shared_ptr<RawRequests> instance();
  // Forgets the instance, so that the next one is made in the home of that moment (tests).
  static void resetForTesting();

  // Where every raw request takes its "User-Agent": the news view's copy of the web
  // browser's agent, installed by the application's launch. Asked at
  // each request, on the main thread. No source, or an empty agent (the news view has not
  // asked the browser yet), sends the request without the field.
  using UserAgentSource = std::function<std::string()>;
  static void setUserAgentSource(UserAgentSource source);
  // The agent a request started now sends; empty for none.
  static std::string userAgent();

  RawRequests(const RawRequests&) = delete;
  RawRequests& operator=(const RawRequests&) = delete;

  // Starts the request: answers from the cache when it holds a fresh copy (nothing is
  // returned then), else loads and returns what cancels the load. `headers`: value, name,
  // value, name ... (value first); an odd last element, and a pair that would add header
  // lines of its own (CR or LF, or ":" in the name), are left out.
  std::function<void()> request(const std::string& url, const VMStringArray& headers,
                                const std::shared_ptr<RawRequest>& rawRequest);
  // Turns a response into the request's reports. Main thread.
  static void handleResponse(const std::shared_ptr<const sdk::URLResponse>& response, const std::string& data,
                             const std::shared_ptr<RawRequest>& rawRequest);
  // Forgets every cached response (the clear-data menu's clear cookies).
  void clearCache();

  const std::shared_ptr<ZarvoCache>& cache() const { return cache_; }

 private:
  RawRequests();

  std::shared_ptr<sdk::URLSession> session_;
  std::shared_ptr<ZarvoCache> cache_;
};

// One raw request of the program; implements the binding class VMNativeRequest.
class RawRequest : public VMNativeRequest {
 public:
  // Native -281: a request of the URL for the handler; the two flags are not read. The
  // program gets the request object's wrapper.
  static NvxObjectWrapper* createRequest(const VMString& url, const VMStringArray& headers, bool flag,
                                         dovra_ref_t handler, bool flag2);
  // Puts createRequest in place of the binding class's default; once at launch, before
  // the program runs.
  static void load();

  // The handler stays registered with the running VM (a root that follows it) for the
  // request's whole life.
  explicit RawRequest(dovra_ref_t handler);
  ~RawRequest() override;

  // Native -282: no report is made from now on; a running load is cancelled. Later calls
  // do nothing.
  void cancel() override;

  // The body in the encoding, reported as connected (status, status line, header fields as
  // name, value ... or null for none), payload (as UTF-8) and closed; the program may
  // cancel from inside a report, and then hears nothing more.
  void completed(const std::string& data, int32_t status, const std::string& statusLine,
                 const sdk::HTTPHeaderFields& headers, const sdk::StringEncoding& encoding);
  // Reports the error -1 with the message, unless cancelled.
  void failed(const std::string& message);

 private:
  void start(const std::string& url, const VMStringArray& headers);
  // Runs a report; a report the program fails raises DovraException.
  static void check(int status, const char* what);

  dovra_t* _dovra = nullptr;
  dovra_handle_t _handler{};
  std::function<void()> _cancel;
  bool _cancelled = false;
};

}  // namespace zarvo
