/*
 * Fills the saved pages folder from disk in two halves joined by posted tasks. One file-thread
 * task reads the stored list and sends each page to the UI thread as a task of its own; the
 * handlers there create the items and finally report completion to the owner. A read that finds
 * three pages thus gives four UI tasks: three pages, then the done notice.
 */
#include "stores/mobile_favorites/saved_pages_reader.h"

#include <utility>

#include "sdk/base/bind.h"
#include "sdk/base/location.h"
#include "stores/favorites/savedpages/saved_pages_list.h"
#include "stores/mobile_favorites/mobile_favorite_items.h"

SavedPagesListReader::SavedPagesListReader(SavedPagesOwner* owner,
                                           scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner,
                                           scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                                           const std::string& thumbnail_directory,
                                           const std::string& saved_pages_directory)
    : owner_(owner),
      ui_task_runner_(std::move(ui_task_runner)),
      file_task_runner_(std::move(file_task_runner)),
      thumbnail_directory_(thumbnail_directory),
      saved_pages_directory_(saved_pages_directory) {
  weak_self_ = weak_factory_.GetWeakPtr();
}

SavedPagesListReader::~SavedPagesListReader() = default;

std::unique_ptr<SavedPagesReader> SavedPagesListReader::Create(
    SavedPagesOwner* owner, const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
    const scoped_refptr<base::SequencedTaskRunner>& file_task_runner, const std::string& thumbnail_directory,
    const std::string& saved_pages_directory) {
  if (!owner || !ui_task_runner || !file_task_runner) return nullptr;
  return std::make_unique<SavedPagesListReader>(owner, ui_task_runner, file_task_runner, thumbnail_directory,
                                                saved_pages_directory);
}

void SavedPagesListReader::ReadSavedPages() {
  // Only the file thread reads the disk; it gets copies of what it needs and touches
  // nothing of this object, whose results are dropped when it is gone.
  base::WeakPtr<SavedPagesListReader> reader = weak_self_;
  // Locals rather than members: naming a member inside the lambda would capture this, which may be
  // deleted while the file task runs.
  scoped_refptr<base::SingleThreadTaskRunner> ui = ui_task_runner_;
  const base::FilePath thumbnail_dir(thumbnail_directory_);
  const base::FilePath saved_pages_dir(saved_pages_directory_);
  file_task_runner_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ReadSavedPages"), base::Bind([=] {
                                ReadSavedPagesList(thumbnail_dir, saved_pages_dir, [&](const SavedPageInfo& page) {
                                  ui->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(SavedPageParserName(page.path)),
                                               base::Bind(&SavedPagesListReader::OnSavedPageParsed, reader, page));
                                });
                                // Posted behind the pages: the UI runner keeps posting order, so
                                // the loading mark is not cleared while pages are still queued.
                                ui->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ReadSavedPages"),
                                             base::Bind(&SavedPagesListReader::OnSavedPagesRead, reader));
                              }));
}

// The folder is fetched on the first page, so a read that finds none does not create it. If it
// cannot be had, the page is dropped and the next one asks again.
void SavedPagesListReader::OnSavedPageParsed(const SavedPageInfo& page) {
  if (!folder_) {
    folder_ = dynamic_cast<mobile::SavedPagesFolder*>(owner_->GetOrCreateSavedPagesFolder());
    if (!folder_) return;
    folder_->set_loading(true);
  }
  mobile::SavedPage* item = owner_->CreateSavedPage(page.title, GURL(page.url), page.name, page.path.value());
  if (item) folder_->AppendLoadedPage(item);
}

void SavedPagesListReader::OnSavedPagesRead() {
  if (folder_) {
    // Cleared before the write is scheduled, since WriteListNow does nothing while the mark is
    // set.
    folder_->set_loading(false);
    if (folder_->write_pending()) {
      folder_->set_write_pending(false);
      folder_->ScheduleListWrite();
    }
  }
  // Comes last because the owner deletes this reader; no member may be used after it.
  owner_->SavedPagesReaderDone();
}
