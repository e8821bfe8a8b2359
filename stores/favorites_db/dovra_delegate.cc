/*
 * Forwards the Speed Dial tree's requests to the program's exports and walks the program's older
 * favorites into an importer. Each call into the program goes through one wrapper that turns a
 * DovraException into a logged false, so a failure there does not reach the tree. The import first
 * reads two special folder ids into members, then recurses from the root: ImportEntry picks folder
 * or leaf, ImportFolder calls ImportEntry again for each child, and ImportLeaf hands one item to
 * the importer. The walk compares ids with those members, so they must be read before it starts.
 */
#include "stores/favorites_db/dovra_delegate.h"

#include <optional>
#include <vector>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/screen.h"
#include "stores/favorites_db/native_partner_content_store.h"
#include "stores/favorites_db/thumbnail_request_listener.h"
#include "stores/mobile_favorites/favorites_impl.h"

namespace {

// Runs one call into the program; false (logged) when it failed there.
template <class F>
bool CallProgram(const char* what, F call) {
  try {
    call();
    return true;
  } catch (const DovraException& e) {
    // Only DovraException is caught; an exception of another type passes through to the caller.
    LOG(WARNING) << "The program failed in " << what << ": " << e.what();
    return false;
  }
}

// The program writes its paths from the home folder as "~/...".
std::string ExpandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  // Only the first character is replaced: with the home "/home/u", "~/t/a.png" becomes
  // "/home/u/t/a.png".
  return sdk::AppHome::home() + path.substr(1);
}

}  // namespace

void DovraDelegate::SetRequestGraphicsSizes(int first, int second) {
  CallProgram("setRequestGraphicsSizes", [&] { VMEntry::nativeui_api_setRequestGraphicsSizes(first, second); });
}

void DovraDelegate::RequestThumbnail(int64_t id, const std::string& url_spec, const std::string& file_name,
                                     ThumbnailReceiver* receiver) {
  // The program keeps its own reference to the listener until it answers.
  std::shared_ptr<ThumbnailRequestListener> listener = ThumbnailRequestListener::initWithReceiver(receiver);
  CallProgram("requestThumbnail", [&] { VMEntry::nativeui_api_requestThumbnail(id, url_spec, file_name, listener); });
}

void DovraDelegate::CancelThumbnailRequest(int64_t id) {
  CallProgram("cancelThumbnailRequest", [&] { VMEntry::nativeui_api_cancelThumbnailRequest(id); });
}

void DovraDelegate::SetPartnerContentStore(PartnerContentInterface* store) {
  std::shared_ptr<NativePartnerContentStore> native;
  // With a null store the export is still called, with an empty pointer.
  if (store) native = NativePartnerContentStore::initWithInterface(store);
  CallProgram("setNativePartnerContentStore",
              [&] { VMEntry::nativeui_favsrc_api_setNativePartnerContentStore(native); });
}

void DovraDelegate::PartnerContentActivated() {
  CallProgram("onPartnerContentActivated", [] { VMEntry::nativeui_favsrc_api_onPartnerContentActivated(); });
}

void DovraDelegate::PartnerContentRemoved(int push_id) {
  CallProgram("onPartnerContentRemoved", [&] { VMEntry::nativeui_favsrc_api_onPartnerContentRemoved(push_id); });
}

const char* DovraDelegate::GetImageSuffix() { return sdk::Screen::mainScreen()->scale() == 2.0 ? "@2x" : nullptr; }

bool DovraDelegate::ImportLegacyFavorites(FavoritesImporter* importer) {
  if (!importer) return false;
  // Both ids are read before the walk, because ImportEntry and ImportFolder decide by them; if
  // either read fails, nothing has reached the importer yet.
  const bool asked = CallProgram("the favorites import", [&] {
    saved_pages_folder_ = VMEntry::nativeui_favsrc_api_getSavedPagesFolder();
    legacy_bookmarks_folder_ = VMEntry::nativeui_favsrc_api_getLegacyBookmarksFolder();
  });
  if (!asked) return false;
  std::set<int32_t> visited;
  // One wrapper spans the whole walk, so the first failing export ends it, and what the importer
  // was given before then is not taken back here. A root that is no folder still returns true:
  // that import counts as done.
  return CallProgram("the favorites import", [&] { ImportEntry(importer, kProgramRoot, &visited); });
}

// The id -1 means "no older bookmarks folder" but is also kProgramRoot. Without the test against
// -1, a program without that folder would have its root skipped and nothing imported. As ids are
// remembered for the whole walk, an entry listed in two folders is imported only where it is met
// first.
void DovraDelegate::ImportEntry(FavoritesImporter* importer, int32_t id, std::set<int32_t>* visited) {
  // The older bookmarks are imported on their own.
  if (legacy_bookmarks_folder_ != -1 && id == legacy_bookmarks_folder_) return;
  // A program whose folders name each other would walk for ever.
  if (!visited->insert(id).second) return;
  if (VMEntry::nativeui_favsrc_api_isFolder(id)) {
    ImportFolder(importer, id, visited);
  } else if (id != kProgramRoot) {
    ImportLeaf(importer, id);
  } else {
    // The root is never a site: a program whose root is no folder has nothing to hand over.
    LOG(INFO) << "The program has no older favorites to import.";
  }
}

void DovraDelegate::ImportFolder(FavoritesImporter* importer, int32_t id, std::set<int32_t>* visited) {
  // The root's and the saved pages folder's entries land in the importer's current folder.
  const bool opens = id != kProgramRoot && id != saved_pages_folder_ && id != legacy_bookmarks_folder_;
  // For example, with saved pages folder 20 and root children {20, 5}, the entries of 20 go
  // straight into the importer's current folder, while folder 5 gets its own begin and end.
  if (opens) {
    const bool pushed = VMEntry::nativeui_favsrc_api_isPushed(id);
    const int32_t push_id = VMEntry::nativeui_favsrc_api_getPushId(id);
    const std::string title = VMEntry::nativeui_favsrc_api_getTitle(id).value_or(std::string());
    if (pushed) {
      importer->BeginPushedFolder(title.c_str(), push_id);
    } else {
      importer->BeginFolder(title.c_str());
    }
  }
  const std::optional<std::vector<int32_t>> children = VMEntry::nativeui_favsrc_api_getChildren(id);
  if (children) {
    for (int32_t child : *children) ImportEntry(importer, child, visited);
  }
  // This pairs with the begin call above, also for a folder without children, so that later
  // siblings land in the parent.
  if (opens) importer->EndFolder();
}

void DovraDelegate::ImportLeaf(FavoritesImporter* importer, int32_t id) {
  const std::string title = VMEntry::nativeui_favsrc_api_getTitle(id).value_or(std::string());
  // A missing address becomes empty text and is dropped by the check below, whereas a missing
  // title does not stop the import. The check only tests the completed address; the importer
  // receives the text as the program gave it, such as "old.test".
  const std::string url = VMEntry::nativeui_favsrc_api_getURL(id).value_or(std::string());
  // An entry without an address would become a tile that opens nothing: what the importer
  // would make no address of is left out.
  if (!FavoritesImpl::URLWithScheme(url.c_str()).is_valid()) {
    LOG(WARNING) << "The program's favorite " << id << " has no address: not imported.";
    return;
  }
  // Kept optional because pushed content passes null for a missing thumbnail, while the other two
  // kinds pass an empty path.
  const std::optional<std::string> thumbnail = VMEntry::nativeui_favsrc_api_getThumbnail(id);
  if (VMEntry::nativeui_favsrc_api_isPushed(id)) {
    const int32_t activation_count = VMEntry::nativeui_favsrc_api_getPushActivationCount(id);
    const int32_t channel = VMEntry::nativeui_favsrc_api_getPushChannel(id);
    const int32_t push_id = VMEntry::nativeui_favsrc_api_getPushId(id);
    const int32_t checksum = VMEntry::nativeui_favsrc_api_getPushChecksum(id);
    importer->ImportPartnerContent(title.c_str(), url.c_str(), thumbnail ? thumbnail->c_str() : nullptr,
                                   activation_count, channel, push_id, checksum);
    return;
  }
  const std::optional<std::string> file = VMEntry::nativeui_favsrc_api_getFile(id);
  const std::string thumbnail_path = ExpandTilde(thumbnail.value_or(std::string()));
  // A non-empty file path is what makes an entry a saved page rather than a plain favorite.
  if (file && !file->empty()) {
    const std::string file_path = ExpandTilde(*file);
    importer->ImportSavedPage(title.c_str(), url.c_str(), file_path.c_str(), thumbnail_path.c_str());
  } else {
    importer->ImportFavorite(title.c_str(), url.c_str(), thumbnail_path.c_str());
  }
}
