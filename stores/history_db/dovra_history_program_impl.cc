/*
 * Forwards the history calls to the program's exports and turns null texts into empty ones.
 * Exceptions from the history calls pass through, and HistoryDB's import relies on that to stop
 * before it clears or marks anything. Registration differs: it catches DovraException and keeps
 * each source until destruction shuts it down.
 */
#include "stores/history_db/dovra_history_program_impl.h"

#include <string>
#include <utility>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "sdk/base/logging.h"
#include "stores/suggestion/native_suggestion_provider.h"

DovraHistoryProgramImpl::DovraHistoryProgramImpl() = default;

DovraHistoryProgramImpl::~DovraHistoryProgramImpl() {
  // The program may outlive this owner's stores: the sources stop reaching them.
  for (const std::shared_ptr<NativeSuggestionProvider>& provider : providers_) provider->shutdown();
}

void DovraHistoryProgramImpl::addNativeSuggestionProvider(std::unique_ptr<zarvo::SuggestionProvider> provider,
                                                          int source) {
  std::shared_ptr<NativeSuggestionProvider> native = NativeSuggestionProvider::initWithProvider(&provider, source);
  // Stored before the registration is tried, so even a source the program refused is kept and gets
  // its shutdown in the destructor.
  providers_.push_back(native);
  try {
    VMEntry::nativeui_suggestions_api_addNativeSuggestionProvider(native);
  } catch (const DovraException& e) {
    LOG(WARNING) << "The program did not take suggestion source " << source << ": " << e.what();
  }
}

std::optional<std::vector<int32_t>> DovraHistoryProgramImpl::nativeui_history_api_getEntriesByTime() {
  // Null stays distinct from an empty list here; HistoryDB's import stops on either.
  return VMEntry::nativeui_history_api_getEntriesByTime();
}

std::string DovraHistoryProgramImpl::nativeui_history_api_getURL(int32_t id) {
  return VMEntry::nativeui_history_api_getURL(id).value_or(std::string());
}

int64_t DovraHistoryProgramImpl::nativeui_history_api_getTimestamp(int32_t id) {
  return VMEntry::nativeui_history_api_getTimestamp(id);
}

int32_t DovraHistoryProgramImpl::nativeui_history_api_getAverageInterval(int32_t id) {
  // Negative values pass unchanged; the import raises them to zero, so -5 becomes 0 seconds.
  return VMEntry::nativeui_history_api_getAverageInterval(id);
}

std::string DovraHistoryProgramImpl::nativeui_history_api_getTypedURL(int32_t id) {
  return VMEntry::nativeui_history_api_getTypedURL(id).value_or(std::string());
}

std::string DovraHistoryProgramImpl::nativeui_history_api_getTitle(int32_t id) {
  return VMEntry::nativeui_history_api_getTitle(id).value_or(std::string());
}

// A throw here leaves HistoryDB's migrated setting unset, so the import runs again.
void DovraHistoryProgramImpl::nativeui_history_api_clearHistory() { VMEntry::nativeui_history_api_clearHistory(); }
