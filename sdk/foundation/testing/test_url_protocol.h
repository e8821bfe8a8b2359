// Test helpers of the URL loading system:
//  - TestURLProtocolTable: a URL protocol class driven by a table of routes, each a script
//    of steps (response, data, redirect, failure, challenge, a cached response declared
//    valid), that records every load it made (request, protocol properties, the copy it
//    was offered, starts, stops, answers to its challenges);
//  - RecordingURLLoaderDelegate: a load owner that writes down what it is told;
//  - RunMainLoopUntil (wait.h): runs the main run loop (real time) until a condition holds.
//
// A script runs one step per turn of the loading thread's run loop (or of another thread,
// setStepThread), from startLoading on, and stops at stopLoading. A load whose steps run
// out without an end waits for stopLoading. A paused load plays on unless the table holds
// paused loads (setHoldWhilePaused). Thread-safe: tables are built before the
// loads they serve and read from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_protocol.h"

namespace sdk_test {

struct TestURLStep {
  enum class Kind {
    kResponse,               // an HTTPURLResponse for the request's URL
    kData,                   // a piece of body
    kFinish,                 // the end of the load
    kFail,                   // a failure of kURLErrorDomain
    kRedirect,               // a redirect to a location resolved against the request's URL
    kCachedResponseIsValid,  // the copy the protocol was offered is the answer
    kChallenge,              // an HTTP Basic challenge; the next step waits for the answer
  };
  Kind kind = Kind::kFinish;
  int64_t status = 200;
  sdk::HTTPHeaderFields headers;
  sdk::URLCacheStoragePolicy policy = sdk::kURLCacheStorageNotAllowed;
  std::string text;  // kData: the bytes; kRedirect: the location; kChallenge: the realm
  int64_t code = 0;  // kFail

  static TestURLStep Response(int64_t status, sdk::HTTPHeaderFields headers = {},
                              sdk::URLCacheStoragePolicy policy = sdk::kURLCacheStorageNotAllowed);
  static TestURLStep Data(std::string bytes);
  static TestURLStep Finish();
  static TestURLStep Fail(int64_t code);
  // The redirected request is a copy of the protocol's request (properties included) with
  // the new URL.
  static TestURLStep Redirect(std::string location, int64_t status = 302);
  static TestURLStep CachedResponseIsValid();
  // Answers: a credential or continuing without one goes on with the next step;
  // cancelling fails the load with kURLErrorUserCancelledAuthentication; default handling
  // and rejecting the space continue too.
  static TestURLStep Challenge(std::string realm);
};

// A whole answer: a response of the status with the body and the end.
std::vector<TestURLStep> TestURLPage(std::string body, int64_t status = 200, sdk::HTTPHeaderFields headers = {});

class TestURLProtocolTable : public std::enable_shared_from_this<TestURLProtocolTable> {
 public:
  // What the table knows of one load.
  struct Load {
    sdk::URLRequest request;                                // as the protocol got it
    std::shared_ptr<const sdk::CachedURLResponse> offered;  // the URL cache's copy
    bool startedOnLoadingThread = false;
    int starts = 0;
    int stops = 0;
    // "credential <user>", "continue", "cancel", "default", "reject", in order.
    std::vector<std::string> answers;
    // What setReceivingPaused was told, in order (the script plays on regardless unless
    // the table holds paused loads).
    std::vector<bool> pauses;
    // How many of the script's steps have been played.
    size_t stepsPlayed = 0;
  };

  static std::shared_ptr<TestURLProtocolTable> create(std::string name = "TestURLProtocol");

  // Steps for requests whose URL's absolute text is `url`.
  void add(std::string url, std::vector<TestURLStep> steps);
  // Steps for requests whose URL's absolute text begins with `prefix` (when no exact route
  // matches; the longest prefix wins).
  void addPrefix(std::string prefix, std::vector<TestURLStep> steps);
  // Runs the scripts' steps on this thread instead of the loading thread.
  void setStepThread(std::shared_ptr<sdk::Thread> thread);
  // Loads made from now on play no step while paused and go on when resumed, as a
  // connection nobody reads from: a test of who pauses a load sees only its own pauses
  // matter.
  void setHoldWhilePaused(bool hold);

  // The protocol class (the same object every time): it takes the requests of the routes.
  std::shared_ptr<sdk::URLProtocolClass> protocolClass();

  // Every load so far, in the order they were made.
  std::vector<Load> loads() const;
  // The loads of one URL.
  std::vector<Load> loadsOf(const std::string& url) const;

 private:
  class Protocol;
  class Class;
  explicit TestURLProtocolTable(std::string name) : name_(std::move(name)) {}
  const std::vector<TestURLStep>* routeFor(const std::string& url) const;

  const std::string name_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<TestURLStep>> exact_;
  std::map<std::string, std::vector<TestURLStep>> prefixes_;
  std::shared_ptr<sdk::Thread> stepThread_;
  bool holdWhilePaused_ = false;
  std::vector<std::shared_ptr<Load>> loads_;
  std::shared_ptr<sdk::URLProtocolClass> class_;
};

class RecordingURLLoaderDelegate : public sdk::URLLoaderDelegate {
 public:
  // What willSendRequest answers; by default the request unchanged.
  std::function<std::optional<sdk::URLRequest>(const sdk::URLRequest&, const std::shared_ptr<const sdk::URLResponse>&)>
      onWillSend;
  // How challenges are answered; by default the loader's own handling.
  std::function<void(const std::shared_ptr<const sdk::URLAuthenticationChallenge>&)> onChallenge;
  // Called after each event is written down (on the delivering thread).
  std::function<void(sdk::URLLoader&, const std::string& event)> onEvent;

  // The events in order: "send <url>", "redirect <status> <url>" (a redirect's request),
  // "response <status>" (0 for a response that is no HTTP one), "data <bytes>", "finish",
  // "fail <code>", "challenge <realm> <previous failures>", "cancel challenge".
  std::vector<std::string> events() const;
  // Whether a finish or a failure came.
  bool ended() const;
  // Whether every call came on the thread of the first.
  bool calledOnOneThread() const;
  std::shared_ptr<const sdk::URLResponse> lastResponse() const;
  sdk::Error lastError() const;

  std::optional<sdk::URLRequest> willSendRequest(sdk::URLLoader& loader, const sdk::URLRequest& request,
                                                 const std::shared_ptr<const sdk::URLResponse>& redirect) override;
  void didReceiveResponse(sdk::URLLoader& loader, const std::shared_ptr<const sdk::URLResponse>& response) override;
  void didReceiveData(sdk::URLLoader& loader, const std::string& data) override;
  void didFinishLoading(sdk::URLLoader& loader) override;
  void didFailWithError(sdk::URLLoader& loader, const sdk::Error& error) override;
  void didReceiveAuthenticationChallenge(
      sdk::URLLoader& loader, const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;
  void didCancelAuthenticationChallenge(
      sdk::URLLoader& loader, const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;

 private:
  void record(sdk::URLLoader& loader, std::string event);

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  bool ended_ = false;
  bool oneThread_ = true;
  std::optional<std::thread::id> thread_;
  std::shared_ptr<const sdk::URLResponse> lastResponse_;
  sdk::Error lastError_;
};

}  // namespace sdk_test
