/*
 * Carries the bytecode program's own fetches from a URL to the reports its handler gets.
 * createRequest() makes a RawRequest, and start() hands it to the shared RawRequests, whose
 * request() builds the headers and then takes a fresh copy from the cache or starts a session
 * task. Both ways meet on the main queue in handleResponse(), which picks the character set and
 * ends in completed() or failed(). Session and cache are shared by the process; each request has
 * its own handler root and _cancelled flag. A shared_ptr must own the request before start(),
 * which calls shared_from_this().
 */
#include "net/raw/raw_requests.h"

#include <mutex>

#include "bindings/dovra_exception.h"
#include "bindings/vm_utilities.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/protocols/common_url_protocol.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url_request.h"
#include "services/shell/first_startup.h"

namespace zarvo {

namespace {

// Null when there is no runtime. The pointer is borrowed: the hold on the runtime ends with this
// call, so use the result at once and do not keep it.
_NvxVMInstance* RunningInstance() {
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  return runtime ? &runtime->vm()->base : nullptr;
}

// A header pair the program may send: no line of its own can be smuggled in.
bool IsHeaderPair(const std::string& name, const std::string& value) {
  // A colon is refused in the name alone, where it would end the name early: the name "A:B" is
  // dropped, the value "a:b" passes.
  return !name.empty() && name.find_first_of("\r\n:") == std::string::npos &&
         value.find_first_of("\r\n") == std::string::npos;
}

// Runs a report block on the main queue. A report the program fails ends that request's
// reports; it is logged rather than left to end the process.
void OnMain(std::shared_ptr<RawRequest> request, std::function<void(RawRequest&)> block) {
  // async() queues the block even when the caller is on the main thread, so the program has its
  // request object before the first report. The block's hold keeps the request alive until then.
  sdk::DispatchQueue::main()->async([request = std::move(request), block = std::move(block)] {
    try {
      block(*request);
    } catch (const DovraException& e) {
      sdk::Log::write("RawRequest: the program's DataHandler failed: %s", e.what());
    }
  });
}

}  // namespace

// ---- RawRequests ----

namespace {

struct SharedRawRequests {
  std::mutex mutex;  // guards instance
  std::shared_ptr<RawRequests> instance;
};

SharedRawRequests& Shared() {
  static SharedRawRequests* shared = new SharedRawRequests;  // never destroyed: loads may end at exit
  return *shared;
}

// Main thread only, like the requests that ask it.
RawRequests::UserAgentSource& AgentSource() {
  static auto* source = new RawRequests::UserAgentSource();
  return *source;
}

}  // namespace

std::shared_ptr<RawRequests> RawRequests::instance() {
  SharedRawRequests& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Tested and made under the lock, so two first callers get the same object. make_shared could
  // not reach the private constructor.
  if (!shared.instance) shared.instance.reset(new RawRequests);
  return shared.instance;
}

void RawRequests::setUserAgentSource(UserAgentSource source) { AgentSource() = std::move(source); }

std::string RawRequests::userAgent() { return AgentSource() ? AgentSource()() : std::string(); }

void RawRequests::resetForTesting() {
  // Declared before the lock and so destroyed after it: if this is the last hold, the session and
  // the cache are torn down with the mutex free.
  std::shared_ptr<RawRequests> old;
  SharedRawRequests& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  old = std::move(shared.instance);
}

RawRequests::RawRequests()
    : cache_(std::make_shared<ZarvoCache>(kRawCacheMemoryCapacity, kRawCacheDiskCapacity, kRawCacheDiskPath)) {
  sdk::URLSessionConfiguration configuration = sdk::URLSessionConfiguration::ephemeralSessionConfiguration();
  configuration.setProtocolClasses({KestoURLProtocol::protocolClass()});
  session_ = sdk::URLSession::sessionWithConfiguration(configuration);
}

void RawRequests::clearCache() { cache_->removeAllCachedResponses(); }

std::function<void()> RawRequests::request(const std::string& url, const VMStringArray& headers,
                                           const std::shared_ptr<RawRequest>& rawRequest) {
  // Every raw request ends the first run while it is still open.
  if (std::shared_ptr<FirstStartup> firstStartup = FirstStartup::instance()) firstStartup->abort(0);

  sdk::URLRequest request(sdk::URL::URLWithString(url));
  if (headers) {
    // With 5 elements the loop takes the pairs (0, 1) and (2, 3) and leaves out element 4; testing
    // k + 1 also ends it at once for an empty list.
    for (size_t k = 0; k + 1 < headers->size(); k += 2) {
      const std::string& value = (*headers)[k];
      const std::string& name = (*headers)[k + 1];
      if (IsHeaderPair(name, value)) request.addValue(value, name);
    }
  }
  // The browser's agent replaces one the program gave: joined to it, it would be neither.
  std::string agent = userAgent();
  // With an empty agent, a User-Agent pair from the program stays on the request.
  if (!agent.empty()) request.setValue(agent, "User-Agent");

  // Looked up only now that the headers are complete, because a loaded answer is stored under the
  // complete request too.
  if (std::shared_ptr<const sdk::CachedURLResponse> cached = cache_->cachedResponseForRequest(request)) {
    const sdk::HTTPURLResponse* http = cached->response() ? cached->response()->asHTTP() : nullptr;
    if (http && CommonURLProtocol::checkValidityOfResponse(*http) == CommonURLProtocol::kValidityFresh) {
      OnMain(rawRequest, [cached](RawRequest& r) {
        RawRequests::handleResponse(cached->response(), cached->data(),
                                    std::static_pointer_cast<RawRequest>(r.shared_from_this()));
      });
      // There is no load to cancel. A cancel() before the queued turn still works, since
      // completed() and failed() look at _cancelled.
      return nullptr;
    }
  }

  if (!session_) {
    OnMain(rawRequest, [](RawRequest& r) { r.failed("The raw requests' session could not be made."); });
    return nullptr;
  }
  // Held weakly, so a load that ends after the instance was dropped does not keep its cache alive
  // and just skips the storing.
  std::weak_ptr<ZarvoCache> cache = cache_;
  // The handler holds the request until its answer is delivered; its last hold is always
  // let go on the main thread, where the request's VM handle lives.
  std::shared_ptr<sdk::URLSessionDataTask> task = session_->dataTaskWithRequest(
      request, [rawRequest, request, cache](const std::string& data, std::shared_ptr<const sdk::URLResponse> response,
                                            std::optional<sdk::Error> error) mutable {
        std::shared_ptr<RawRequest> held = std::move(rawRequest);
        // Domain and code are both compared, as the same number can mean something else in another
        // domain. A cancelled load is neither stored nor reported.
        if (error && error->domain() == sdk::kURLErrorDomain && error->code() == sdk::kURLErrorCancelled) {
          OnMain(std::move(held), [](RawRequest&) {});
          return;
        }
        if (!error) {
          const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
          sdk::URLCacheStoragePolicy policy =
              http ? CommonURLProtocol::storagePolicyForResponse(*http, request) : sdk::kURLCacheStorageNotAllowed;
          if (std::shared_ptr<ZarvoCache> store = cache.lock())
            store->storeCachedResponse(std::make_shared<sdk::CachedURLResponse>(response, data, sdk::Value(), policy),
                                       request);
        }
        OnMain(std::move(held), [error, response, data](RawRequest& r) {
          if (error) {
            r.failed(error->localizedDescription());
          } else {
            RawRequests::handleResponse(response, data, std::static_pointer_cast<RawRequest>(r.shared_from_this()));
          }
        });
      });
  if (!task) return nullptr;
  task->resume();
  // Weak, because a strong hold would close a ring: the request keeps _cancel, _cancel the task,
  // the task its handler, and the handler the request.
  return [weak = std::weak_ptr<sdk::URLSessionDataTask>(task)] {
    if (std::shared_ptr<sdk::URLSessionDataTask> running = weak.lock()) running->cancel();
  };
}

void RawRequests::handleResponse(const std::shared_ptr<const sdk::URLResponse>& response, const std::string& data,
                                 const std::shared_ptr<RawRequest>& rawRequest) {
  if (!rawRequest) return;
  std::optional<sdk::StringEncoding> encoding =
      response ? sdk::StringEncoding::forIANACharSetName(response->textEncodingName()) : std::nullopt;
  // A null response ends here as well, so response can be used below without another test.
  if (!encoding) {
    rawRequest->failed(kRawRequestUnknownEncoding);
    return;
  }
  if (const sdk::HTTPURLResponse* http = response->asHTTP()) {
    // The status is not judged: a 404 with a known character set is reported as completed, with
    // its body.
    rawRequest->completed(data, int32_t(http->statusCode()),
                          sdk::HTTPURLResponse::localizedStringForStatusCode(http->statusCode()),
                          http->allHeaderFields(), *encoding);
  } else {
    rawRequest->completed(data, 200, "OK", sdk::HTTPHeaderFields(), *encoding);
  }
}

// ---- RawRequest ----

NvxObjectWrapper* RawRequest::createRequest(const VMString& url, const VMStringArray& headers, bool,
                                            dovra_ref_t handler, bool) {
  auto request = std::make_shared<RawRequest>(handler);
  request->start(url.value_or(""), headers);
  return request->copyWrapper();
}

void RawRequest::load() { VMUtilities::replaceClassMethodsOfSuperClass<RawRequest>(); }

RawRequest::RawRequest(dovra_ref_t handler) {
  dovra_handle_init(&_handler);
  // The reference is in the handle before the VM learns of it. Without a runtime _dovra stays
  // null, and the destructor then has nothing to unregister.
  _handler.ptr = handler;
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  _dovra = runtime ? runtime->dovra() : nullptr;
  if (_dovra) dovra_handle_register(_dovra, &_handler);
}

RawRequest::~RawRequest() {
  // A VM that went first unlinked every handle; an unlinked handle is left alone.
  if (_dovra) dovra_handle_unregister(_dovra, &_handler);
}

void RawRequest::start(const std::string& url, const VMStringArray& headers) {
  _cancel = RawRequests::instance()->request(url, headers, std::static_pointer_cast<RawRequest>(shared_from_this()));
}

void RawRequest::cancel() {
  if (_cancelled) return;
  // Set before _cancel() runs, so a report already queued finds the flag. _cancel is empty when
  // the answer came from the cache.
  _cancelled = true;
  if (_cancel) _cancel();
}

void RawRequest::check(int status, const char* what) {
  // The exception leaves completed() at once, so after a failed "connected" neither payload nor
  // closed is sent; OnMain() catches it.
  if (status != 0)
    throw DovraException(std::string("DataHandler ") + what + " failed with status " + std::to_string(status));
}

void RawRequest::completed(const std::string& data, int32_t status, const std::string& statusLine,
                           const sdk::HTTPHeaderFields& headers, const sdk::StringEncoding& encoding) {
  if (_cancelled) return;
  // Converted before the first report, so a body that does not fit its encoding gives the error
  // alone and not an error after "connected".
  std::optional<std::string> body = encoding.isUTF8() ? std::optional<std::string>(data) : encoding.toUTF8(data);
  if (!body) {
    failed(kRawRequestDataMismatch);
    return;
  }
  // Held for the whole method, so that the instance and the VM outlast the calls into the program
  // below.
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  _NvxVMInstance* instance = runtime ? &runtime->vm()->base : nullptr;
  dovra_t* vm = runtime ? runtime->dovra() : nullptr;
  // The header list lives in a root of its own while the report is made.
  dovra_handle_t list;
  dovra_handle_init(&list);
  if (vm) dovra_handle_register(vm, &list);
  // Unregisters on each way out, also when check() or throwException() throws: the handle lives in
  // this stack frame and must not stay linked after it.
  struct Unregister {
    dovra_t* vm;
    dovra_handle_t* handle;
    ~Unregister() {
      if (vm) dovra_handle_unregister(vm, handle);
    }
  } unregister{vm, &list};
  if (vm && !headers.empty()) {
    // Name first here, the reverse of the value-first list that request() takes: two fields give
    // four strings, name, value, name, value.
    std::vector<std::string> pairs;
    for (const auto& [name, value] : headers) {
      pairs.push_back(name);
      pairs.push_back(value);
    }
    if (dovra_exception_t* e = VMUtilities::wrapStringArray(vm, pairs, &list.ptr)) VMUtilities::throwException(vm, e);
  }
  check(NvxVMEntry_dataHandlerConnected(instance, _handler.ptr, status, statusLine.data(), int32_t(statusLine.size()),
                                        list.ptr),
        "connected");
  if (_cancelled) return;
  // The body goes in one piece: for 10 bytes the numbers passed are 10, 0 and 10.
  check(NvxVMEntry_dataHandlerPayload(instance, _handler.ptr, reinterpret_cast<const uint8_t*>(body->data()),
                                      int32_t(body->size()), 0, int32_t(body->size())),
        "payload");
  if (_cancelled) return;
  check(NvxVMEntry_dataHandlerClosed(instance, _handler.ptr), "closed");
}

void RawRequest::failed(const std::string& message) {
  // Cancelled before its failure came, the request reports nothing, as for any answer.
  if (_cancelled) return;
  // Also reached from completed(), but before its "connected", so an error is the only report of
  // its request.
  check(NvxVMEntry_dataHandlerError(RunningInstance(), _handler.ptr, -1, message.data(), int32_t(message.size())),
        "error");
}

}  // namespace zarvo
