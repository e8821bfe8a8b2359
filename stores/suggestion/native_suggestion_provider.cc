#include "stores/suggestion/native_suggestion_provider.h"

#include <utility>

#include "bindings/vm_entry.h"
#include "bindings/vm_native_suggestion.h"
#include "bindings/vm_utilities.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/utf8.h"

namespace {

// The fields of a native suggestion object.
enum SuggestionField { kFieldTitle = 0, kFieldURL = 1, kFieldSource = 2, kFieldScore = 3 };

dovra_t* RunningVM() {
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  return runtime ? runtime->dovra() : nullptr;
}

std::optional<std::string> ValidText(const std::string& text) {
  if (!sdk::IsUtf8(text)) return std::nullopt;
  return text;
}

// A root the collector rewrites, for as long as the object lives.
class ScopedHandle {
 public:
  explicit ScopedHandle(dovra_t* vm) : vm_(vm) {
    dovra_handle_init(&handle_);
    dovra_handle_register(vm_, &handle_);
  }
  ~ScopedHandle() { dovra_handle_unregister(vm_, &handle_); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  dovra_ref_t* slot() { return &handle_.ptr; }

 private:
  dovra_t* vm_;
  dovra_handle_t handle_;
};

}  // namespace

// The provider's results callback: it outlives the object when a reply is still pending,
// and then drops the results.
class NativeSuggestionProvider::ProviderCallback : public base::RefCountedThreadSafe<ProviderCallback> {
 public:
  explicit ProviderCallback(std::weak_ptr<NativeSuggestionProvider> owner) : owner_(std::move(owner)) {}

  // `query` is the number of the update the results answer: those of an older one (its
  // query was stopped, but a reply may have been on its way) are dropped.
  void OnResults(uint64_t query, const std::vector<zarvo::SuggestionItem>& items) {
    std::shared_ptr<NativeSuggestionProvider> owner = owner_.lock();
    if (!owner || query != owner->query_) return;
    owner->pending_ = false;
    std::vector<Suggestion> suggestions;
    suggestions.reserve(items.size());
    for (const zarvo::SuggestionItem& item : items)
      suggestions.push_back({item.relevance, ValidText(item.title), ValidText(item.url)});
    owner->addSuggestions(suggestions);
  }

 private:
  friend class base::RefCountedThreadSafe<ProviderCallback>;
  ~ProviderCallback() = default;

  std::weak_ptr<NativeSuggestionProvider> owner_;
};

std::shared_ptr<NativeSuggestionProvider> NativeSuggestionProvider::initWithProvider(
    std::unique_ptr<zarvo::SuggestionProvider>* provider, int source) {
  std::shared_ptr<NativeSuggestionProvider> object(
      new NativeSuggestionProvider(provider ? std::move(*provider) : nullptr, source));
  object->callback_ = new ProviderCallback(object);
  return object;
}

NativeSuggestionProvider::NativeSuggestionProvider(std::unique_ptr<zarvo::SuggestionProvider> provider, int source)
    : provider_(std::move(provider)), source_(source) {
  dovra_handle_init(&listener_);
  vm_ = RunningVM();
  if (vm_) dovra_handle_register(vm_, &listener_);
}

NativeSuggestionProvider::~NativeSuggestionProvider() {
  // Safe whether or not the VM is still there: a VM that goes unlinks every handle, and
  // an unlinked handle is left alone. The VM may also be destroying this object itself.
  dovra_handle_unregister(vm_, &listener_);
  callback_ = nullptr;
  provider_.reset();
}

void NativeSuggestionProvider::update(const VMString& query, bool flag) {
  if (!provider_) return;
  // One query at a time: the one still running is stopped and whatever it still sends is
  // dropped, so that the program never gets an older text's results as the newer's.
  stopPending();
  const uint64_t number = ++query_;
  pending_ = true;
  inUpdate_ = true;
  // Reset even when the provider or the program raises.
  struct Clear {
    bool* flag;
    ~Clear() { *flag = false; }
  } reset{&inUpdate_};
  provider_->Query(SuggestionQuery(query.value_or(std::string())), flag, std::string(),
                   base::Bind(&ProviderCallback::OnResults, callback_, number));
}

void NativeSuggestionProvider::stopPending() {
  if (pending_) clear();
}

void NativeSuggestionProvider::clear() {
  pending_ = false;
  ++query_;
  if (provider_) provider_->Stop();
}

void NativeSuggestionProvider::shutdown() {
  clear();
  provider_.reset();
}

void NativeSuggestionProvider::setListener(dovra_ref_t listener) { listener_.ptr = listener; }

void NativeSuggestionProvider::addSuggestions(const std::vector<Suggestion>& suggestions) {
  // Without a listener there is nobody to tell.
  if (!listener_.ptr) return;
  dovra_t* vm = RunningVM();
  if (!vm || vm != vm_) return;
  ScopedHandle array(vm), element(vm), text(vm);
  dovra_exception_t* failure = dovra_new_ref_array(vm, int32_t(suggestions.size()), array.slot(), nullptr);
  for (size_t i = 0; !failure && i < suggestions.size(); ++i) {
    const Suggestion& s = suggestions[i];
    failure = dovra_new_object(vm, 4, VMNativeSuggestion::kClassSlot, element.slot());
    if (failure) break;
    dovra_set_field(vm, *element.slot(), kFieldSource, source_);
    dovra_set_field(vm, *element.slot(), kFieldScore, s.score);
    failure = VMUtilities::wrapString(vm, s.title, text.slot());
    if (failure) break;
    dovra_set_field(vm, *element.slot(), kFieldTitle, int32_t(*text.slot()));
    failure = VMUtilities::wrapString(vm, s.url, text.slot());
    if (failure) break;
    dovra_set_field(vm, *element.slot(), kFieldURL, int32_t(*text.slot()));
    dovra_ref_array_set(vm, *array.slot(), int32_t(i), *element.slot());
  }
  // A list cut short is not handed over: the listener would take a partly filled array
  // (nulls among the answers) while the program is about to raise. Inside the program's
  // update:: call the failure becomes that call's exception; a later delivery has no call
  // to raise it in.
  if (failure) {
    if (inUpdate_) {
      dovra_native_throw(vm, failure);
    } else {
      LOG(WARNING) << "Suggestions of source " << source_ << " were dropped: no VM memory for them.";
    }
    return;
  }
  if (inUpdate_) {
    VMEntry::nativeui_suggestions_api_NativeSuggestionListener_content(*array.slot(), listener_.ptr);
  } else {
    VMEntry::nativeui_suggestions_api_NativeSuggestionListener_add(*array.slot(), listener_.ptr);
  }
}
