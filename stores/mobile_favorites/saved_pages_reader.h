// The saved-pages list reader: rebuilds the saved pages folder from "savedpages.db" and
// the files of the saved pages folder. The reading runs on the file thread; every page
// found is handed to the UI thread in turn, where the first one makes the folder (marked
// as loading, so that filling it rewrites nothing) and each is appended to it; the done
// notice comes last, clears the loading mark, has a change noted meanwhile written and
// tells the owner, which deletes the reader.
//
// Made and deleted on the UI thread. Results bound to the reader are dropped when it is
// deleted first.
#pragma once

#include <memory>
#include <string>

#include "sdk/base/weak_ptr.h"
#include "stores/favorites/savedpages/saved_page_parsers.h"
#include "stores/mobile_favorites/favorites_impl.h"

namespace mobile {
class SavedPagesFolder;
}

class SavedPagesListReader : public SavedPagesReader {
 public:
  SavedPagesListReader(SavedPagesOwner* owner, scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner,
                       scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                       const std::string& thumbnail_directory, const std::string& saved_pages_directory);
  ~SavedPagesListReader() override;

  // What FavoritesImpl::SetSavedPagesReaderFactory takes.
  static std::unique_ptr<SavedPagesReader> Create(SavedPagesOwner* owner,
                                                  const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
                                                  const scoped_refptr<base::SequencedTaskRunner>& file_task_runner,
                                                  const std::string& thumbnail_directory,
                                                  const std::string& saved_pages_directory);

  // SavedPagesReader
  void Read() override { ReadSavedPages(); }

  // Runs on the file thread, posting itself there when called elsewhere.
  void ReadSavedPages();

 private:
  // Both on the UI thread.
  void OnSavedPageParsed(const SavedPageInfo& page);
  void OnSavedPagesRead();

  SavedPagesOwner* const owner_;
  const scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner_;
  const scoped_refptr<base::SequencedTaskRunner> file_task_runner_;
  const std::string thumbnail_directory_;
  const std::string saved_pages_directory_;
  mobile::SavedPagesFolder* folder_ = nullptr;
  // Made on the UI thread and only carried through the file thread.
  base::WeakPtr<SavedPagesListReader> weak_self_;
  base::WeakPtrFactory<SavedPagesListReader> weak_factory_{this};
};
