// DovraHistoryProgramImpl: DovraHistoryProgram over the program's exports, as the
// application installs it at start-up before HistoryDB is set up. It keeps the native
// suggestion sources it registers for as long as it lives, as their owner.
//
// Main thread only; the runtime must run for the calls to reach the program (without it
// every call raises DovraException, and a registration that fails is logged).
#pragma once

#include <memory>
#include <vector>

#include "stores/history_db/dovra_history_program.h"

class NativeSuggestionProvider;

class DovraHistoryProgramImpl : public DovraHistoryProgram {
 public:
  DovraHistoryProgramImpl();
  ~DovraHistoryProgramImpl() override;

  void addNativeSuggestionProvider(std::unique_ptr<zarvo::SuggestionProvider> provider, int source) override;
  std::optional<std::vector<int32_t>> nativeui_history_api_getEntriesByTime() override;
  std::string nativeui_history_api_getURL(int32_t id) override;
  int64_t nativeui_history_api_getTimestamp(int32_t id) override;
  int32_t nativeui_history_api_getAverageInterval(int32_t id) override;
  std::string nativeui_history_api_getTypedURL(int32_t id) override;
  std::string nativeui_history_api_getTitle(int32_t id) override;
  void nativeui_history_api_clearHistory() override;

  const std::vector<std::shared_ptr<NativeSuggestionProvider>>& suggestionProviders() const { return providers_; }

 private:
  std::vector<std::shared_ptr<NativeSuggestionProvider>> providers_;
};
