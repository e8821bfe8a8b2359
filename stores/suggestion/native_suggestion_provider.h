// NativeSuggestionProvider: a native suggestion source as the program sees it. It owns one
// zarvo::SuggestionProvider (favorites, bookmarks or history) under a source number, asks
// it when the program sends what the user typed (update::), and hands the answers to the
// program's listener as an Object[] of native suggestions (title, URL, source, score):
// answers given while update:: runs are the content of that update, later ones are
// additions to it. The owners of the stores make one per source and register it with the
// program (nativeui_suggestions_api_addNativeSuggestionProvider).
//
// One query at a time: a new update:: stops the provider's query still running, and
// results of an older query are dropped; nothing is handed over while the program has set
// no listener.
//
// Main thread only; the runtime must run while the object lives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/vm_native_suggestion_provider.h"
#include "sdk/base/ref_counted.h"
#include "stores/suggestion/suggestion_provider.h"

class NativeSuggestionProvider : public VMNativeSuggestionProvider {
 public:
  // One answer as the program gets it; a text that is not UTF-8 is none.
  struct Suggestion {
    int score = 0;
    std::optional<std::string> title;
    std::optional<std::string> url;
  };

  // Takes the provider over (the caller's pointer is left empty).
  static std::shared_ptr<NativeSuggestionProvider> initWithProvider(
      std::unique_ptr<zarvo::SuggestionProvider>* provider, int source);
  ~NativeSuggestionProvider() override;

  // -361: asks the provider for the typed text.
  void update(const VMString& query, bool flag) override;
  // -362: stops the provider's query in flight; what it still sends is dropped.
  void clear() override;
  // -363: the program's listener that gets the answers.
  void setListener(dovra_ref_t listener) override;

  // Hands the answers to the listener: the update's content while update:: runs, an
  // addition afterwards. Answers that cannot all be made into VM objects are not handed
  // over (inside update:: the program's call raises).
  void addSuggestions(const std::vector<Suggestion>& suggestions);

  // Stops and deletes the provider, for an owner whose stores go while the program may
  // still hold this object: later updates find no provider and answer nothing.
  void shutdown();

  zarvo::SuggestionProvider* provider() const { return provider_.get(); }
  int source() const { return source_; }

 private:
  class ProviderCallback;

  NativeSuggestionProvider(std::unique_ptr<zarvo::SuggestionProvider> provider, int source);
  // Stops the query whose answer has not come yet, and forgets it.
  void stopPending();

  std::unique_ptr<zarvo::SuggestionProvider> provider_;
  const int source_;
  scoped_refptr<ProviderCallback> callback_;
  dovra_handle_t listener_{};
  dovra_t* vm_ = nullptr;  // where listener_ is registered
  bool inUpdate_ = false;
  uint64_t query_ = 0;    // the number of the query whose answers are taken
  bool pending_ = false;  // that query's answer has not come yet
};
