// URL protocols: the loaders of the URL loading system. A protocol class says which
// requests it takes (canInitWithRequest) and makes one protocol object per load; the
// loading system (sdk/foundation/url_loader.h) starts it on the loading thread, and the
// object reports through its client: a redirect, a cached response that is still valid, a
// response, pieces of body data, the end, a failure, or an authentication challenge.
//
// The process-wide registry: the loading system asks the registered classes for every
// request, the class registered last first, and the first that takes the request loads it.
// The system's own loaders (registerSystemClass) are asked after all of them, as if they
// had been registered before any other.
//
// Protocol properties: values, or objects held weakly, that travel with a request under a
// key (copies of the request carry them), so that whoever issues a request can tell the
// protocols something about it and a protocol can mark the requests it makes itself.
//
// Thread rules: the registry may be changed and read from any thread. A protocol object
// is started and stopped on the loading thread; it may call its client from any thread
// (the loading system moves the calls to the loading thread, in the order each thread
// made them).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url_authentication.h"
#include "sdk/foundation/url_request.h"
#include "sdk/foundation/url_response.h"

namespace sdk {

class URLProtocol;
class URLProtocolClass;

// What a protocol object tells about its load. After the end of the load (finish,
// failure, redirect, a valid cached response) the loading system ignores further calls,
// as it ignores calls that lack their response, cached response or challenge.
class URLProtocolClient {
 public:
  virtual ~URLProtocolClient();
  // The load goes on as `request`; the redirect response is what led there.
  virtual void URLProtocolWasRedirectedToRequest(const std::shared_ptr<URLProtocol>& protocol,
                                                 const URLRequest& request,
                                                 const std::shared_ptr<const URLResponse>& redirectResponse) = 0;
  // The cached response is the answer: its response, its data and the end of the load.
  virtual void URLProtocolCachedResponseIsValid(const std::shared_ptr<URLProtocol>& protocol,
                                                const std::shared_ptr<const CachedURLResponse>& cachedResponse) = 0;
  // The response, and how the shared URL cache may keep it.
  virtual void URLProtocolDidReceiveResponse(const std::shared_ptr<URLProtocol>& protocol,
                                             const std::shared_ptr<const URLResponse>& response,
                                             URLCacheStoragePolicy policy) = 0;
  virtual void URLProtocolDidLoadData(const std::shared_ptr<URLProtocol>& protocol, const std::string& data) = 0;
  // The same for bytes the protocol gives up: a client that keeps them (to take them to
  // another thread) moves them instead of copying them, which counts for large bodies.
  // By default URLProtocolDidLoadData.
  virtual void URLProtocolDidLoadOwnedData(const std::shared_ptr<URLProtocol>& protocol, std::string data) {
    URLProtocolDidLoadData(protocol, data);
  }
  // Body bytes the protocol changed on their way to the delegate (something was put in
  // for it alone): `data` goes on as URLProtocolDidLoadOwnedData's, and the URL cache's
  // copy keeps `received`, the bytes as they came, so that the change is made afresh
  // whenever the copy is delivered. By default the copy keeps `data`.
  virtual void URLProtocolDidLoadChangedData(const std::shared_ptr<URLProtocol>& protocol, std::string data,
                                             std::string /*received*/) {
    URLProtocolDidLoadOwnedData(protocol, std::move(data));
  }
  virtual void URLProtocolDidFinishLoading(const std::shared_ptr<URLProtocol>& protocol) = 0;
  virtual void URLProtocolDidFailWithError(const std::shared_ptr<URLProtocol>& protocol, const Error& error) = 0;
  // A challenge whose sender takes the answer back to the protocol.
  virtual void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<URLProtocol>& protocol,
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
  // The protocol withdrew the challenge (no answer is wanted any more).
  virtual void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<URLProtocol>& protocol,
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
};

// The base of every protocol object. Subclasses are made with std::make_shared (by their
// URLProtocolClass), so that they may hand shared_from_this() to their client.
class URLProtocol : public std::enable_shared_from_this<URLProtocol> {
 public:
  URLProtocol(const URLRequest& request, std::shared_ptr<const CachedURLResponse> cachedResponse,
              std::shared_ptr<URLProtocolClient> client);
  URLProtocol(const URLProtocol&) = delete;
  URLProtocol& operator=(const URLProtocol&) = delete;
  virtual ~URLProtocol();

  // What a class answers when it does not say otherwise (see URLProtocolClassOf).
  static bool canInitWithRequest(const URLRequest&) { return false; }
  static URLRequest canonicalRequestForRequest(const URLRequest& request) { return request; }

  // Called once on the loading thread, in its default mode.
  virtual void startLoading() = 0;
  // Called once on the loading thread when the load has ended or was cancelled; the
  // protocol stops its work. Its client calls are ignored from the end of the load on.
  virtual void stopLoading() = 0;

  // Called on the loading thread when whoever takes the body has more of it waiting than
  // it wants (true), and again when it has taken it (false). A protocol that can stops
  // reading while it is paused; what it has read already may still come. By default the
  // protocol goes on.
  virtual void setReceivingPaused(bool) {}
  // The request being loaded (subclasses may answer with one of their own).
  virtual URLRequest request() const { return request_; }
  // The URL cache's copy offered when the object was made, or null.
  virtual std::shared_ptr<const CachedURLResponse> cachedResponse() const { return cachedResponse_; }
  const std::shared_ptr<URLProtocolClient>& client() const { return client_; }
  // The request the object was made with, without the copy request() answers.
  const URLRequest& initialRequest() const { return request_; }

  // --- Protocol properties ---
  // The value under the key; null when absent or when the key holds an object.
  static Value propertyForKey(std::string_view key, const URLRequest& request);
  static void setProperty(Value value, std::string_view key, URLRequest& request);
  // An object under the key, held weakly: the request does not keep it alive.
  template <typename T>
  static void setWeakProperty(const std::shared_ptr<T>& object, std::string_view key, URLRequest& request) {
    URLRequest::Property& property = request.properties_[std::string(key)];
    property = URLRequest::Property();
    property.object = object;
    property.objectType = &typeid(T);
  }
  // The object under the key when it is a T and still alive; null otherwise.
  template <typename T>
  static std::shared_ptr<T> weakPropertyForKey(std::string_view key, const URLRequest& request) {
    auto it = request.properties_.find(key);
    if (it == request.properties_.end() || !it->second.objectType || *it->second.objectType != typeid(T))
      return nullptr;
    return std::static_pointer_cast<T>(it->second.object.lock());
  }
  static void removePropertyForKey(std::string_view key, URLRequest& request);

  // --- The process-wide registry ---
  // Adds the class (again at the front when it is there already); false for null.
  static bool registerClass(const std::shared_ptr<URLProtocolClass>& protocolClass);
  static void unregisterClass(const std::shared_ptr<URLProtocolClass>& protocolClass);
  // Registers a loader of the system itself: asked after every class of registerClass,
  // whenever either was registered; again changes nothing. False for null.
  static bool registerSystemClass(const std::shared_ptr<URLProtocolClass>& protocolClass);
  // The registered classes, the one registered last first, then the system's.
  static std::vector<std::shared_ptr<URLProtocolClass>> registeredClasses();

 private:
  const URLRequest request_;
  const std::shared_ptr<const CachedURLResponse> cachedResponse_;
  const std::shared_ptr<URLProtocolClient> client_;
};

// A protocol class: the registry's entry and what the loading system asks.
class URLProtocolClass {
 public:
  virtual ~URLProtocolClass();
  // A name for diagnostics.
  virtual std::string name() const = 0;
  // Whether this class loads the request. Called on the loading thread.
  virtual bool canInitWithRequest(const URLRequest& request) const = 0;
  // The request as this class loads it (fragments dropped, for example); also the key
  // under which the URL cache is asked.
  virtual URLRequest canonicalRequestForRequest(const URLRequest& request) const = 0;
  // A new protocol object for the canonical request, with the URL cache's copy (or null).
  virtual std::shared_ptr<URLProtocol> create(const URLRequest& request,
                                              std::shared_ptr<const CachedURLResponse> cachedResponse,
                                              std::shared_ptr<URLProtocolClient> client) const = 0;
};

// The class of a URLProtocol subclass T, made of T's static canInitWithRequest and
// canonicalRequestForRequest and its constructor; one object per T.
template <typename T>
std::shared_ptr<URLProtocolClass> URLProtocolClassOf() {
  struct Class : URLProtocolClass {
    std::string name() const override { return typeid(T).name(); }
    bool canInitWithRequest(const URLRequest& request) const override { return T::canInitWithRequest(request); }
    URLRequest canonicalRequestForRequest(const URLRequest& request) const override {
      return T::canonicalRequestForRequest(request);
    }
    std::shared_ptr<URLProtocol> create(const URLRequest& request,
                                        std::shared_ptr<const CachedURLResponse> cachedResponse,
                                        std::shared_ptr<URLProtocolClient> client) const override {
      return std::make_shared<T>(request, std::move(cachedResponse), std::move(client));
    }
  };
  // Never destroyed: loads may run at exit.
  static const auto* protocolClass = new std::shared_ptr<URLProtocolClass>(std::make_shared<Class>());
  return *protocolClass;
}

}  // namespace sdk
