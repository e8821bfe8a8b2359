// The page commands and dialogs of VarkView: clearing the mode's cookies, the select
// window's answer, and the page's alerts, prompts, logins and save-password questions
// with their answers to the program.
#include "bindings/vm_entry.h"
#include "browser/model/common_web_browser.h"
#include "browser/vark/vark_view.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_instance.h"
#include "sdk/uikit/text_field.h"

namespace {

// Gives an empty string when the alert has no field at that index, so callers need no null test
// and a missing field reads like one left empty.
std::string FieldText(sdk::AlertView* alert, int64_t index) {
  sdk::TextField* field = alert->textFieldAtIndex(index);
  return field ? field->text() : std::string();
}

}  // namespace

void VarkView::clearCookiesAndSensitiveData() {
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  // Without a runtime or its VM there is neither a flag to set nor a cache to empty, so the call
  // does nothing.
  if (!runtime || !runtime->vm()) return;
  NvxVMInstance_setClearCookies(&runtime->vm()->base, true);
  // The globals are tested apart from the VM: when they do not exist, the cookie request set above
  // still stands.
  if (NvxGlobals* globals = NvxGlobals_get()) NvxLruCache_clear(globals->objectCache);
}

void VarkView::selectWindowFinished(bool, const std::vector<int64_t>& selection) {
  // The program takes 32-bit indexes, so each 64-bit one is narrowed in this copy.
  std::vector<int32_t> indexes(selection.begin(), selection.end());
  withDovraBrowser([&](dovra_ref_t* browser) {
    VMEntry::nativeui_api_NativeUIBrowser_selectWindowFinished(true, indexes, *browser);
  });
}

void VarkView::showDialogAlertWithTitle(const std::string& title, const std::string& message, bool notify) {
  // A host that is gone or of another type gives null here; then no alert appears and the program
  // gets no answer.
  auto browser = std::dynamic_pointer_cast<zarvo::CommonWebBrowser>(browserView());
  if (!browser) return;
  browser->showDialogWithTitle(title, message, std::string(), Localized("IDS_OK_BUTTON"),
                               std::static_pointer_cast<VarkView>(shared_from_this()), [notify](sdk::AlertView* alert) {
                                 // The tag is the only trace of notify on the alert;
                                 // alertViewClickedButtonAtIndex reads it to keep the dismissal
                                 // from the program.
                                 if (!notify) alert->setTag(kAlertTagSilent);
                               });
}

void VarkView::showDialogPromptWithTitle(const std::string& title, const std::string& message,
                                         const std::string& prefilled) {
  auto browser = std::dynamic_pointer_cast<zarvo::CommonWebBrowser>(browserView());
  if (!browser) return;
  browser->showDialogWithTitle(title, message, Localized("IDS_OK_BUTTON"), Localized("IDS_CANCEL_BUTTON"),
                               std::static_pointer_cast<VarkView>(shared_from_this()),
                               [prefilled](sdk::AlertView* alert) {
                                 alert->setAlertViewStyle(sdk::AlertViewStyle::PlainTextInput);
                                 // The field exists only after the style above is set, so the
                                 // order of the two steps matters.
                                 if (sdk::TextField* field = alert->textFieldAtIndex(0)) field->setText(prefilled);
                               });
}

void VarkView::showFileChooserDialog() {
  withDovraBrowser(
      [](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_dialogFinished(false, "", *browser); });
}

// Sorts the answer by the alert's style first and its tag second; each path ends in at most one
// call to the program.
void VarkView::alertViewClickedButtonAtIndex(sdk::AlertView* alert, int64_t index) {
  if (!alert) return;
  // The hook leaves the member before anything runs, so it serves one answer at most, and a hook
  // that sets a new one does not have it wiped afterwards.
  DialogHook hook = std::move(_dialogHook);
  _dialogHook = nullptr;
  if (alert->alertViewStyle() == sdk::AlertViewStyle::LoginAndPasswordInput) {
    // The answers go to the program only; nothing of them is kept or written down.
    VMString user, password;
    // Cancelling leaves both strings empty, and the program is still told, so its request does not
    // stay open.
    if (index != alert->cancelButtonIndex()) {
      user = FieldText(alert, 0);
      password = FieldText(alert, 1);
    }
    withDovraBrowser([&](dovra_ref_t* browser) {
      VMEntry::nativeui_api_NativeUIBrowser_authenticationFinished(user, password, *browser);
    });
    return;
  }
  std::string text;
  if (alert->alertViewStyle() == sdk::AlertViewStyle::PlainTextInput) {
    text = FieldText(alert, 0);
  } else {
    text = alert->buttonTitleAtIndex(index);
    // A silent alert ends here, after the pending hook was dropped without being run.
    if (alert->tag() == kAlertTagSilent) return;
  }
  if (alert->tag() == kAlertTagSavePassword) {
    // Button 0 is reported as 1, button 1 as 2, and any other index as 0.
    int32_t answer = index == 0 ? 1 : index == 1 ? 2 : 0;
    withDovraBrowser([&](dovra_ref_t* browser) {
      VMEntry::nativeui_api_NativeUIBrowser_savePasswordDialogFinished(answer, *browser);
    });
    return;
  }
  // An alert without buttons counts as confirmed; otherwise index 0 means no and every other index
  // yes.
  bool result = alert->numberOfButtons() == 0 || index != 0;
  // The hook may turn the result round, but the text is reported unchanged.
  if (hook) result = hook(result);
  withDovraBrowser(
      [&](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_dialogFinished(result, text, *browser); });
}
