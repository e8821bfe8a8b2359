/*
 * Supplies the text of the list file when the file writer asks for it. SerializeData calls the
 * paths source at that moment, not when the change was scheduled, so the text holds the order as
 * it then stands. The source must therefore stay callable until the destructor has run, since that
 * may still write.
 */
#include "stores/favorites/savedpages/saved_pages_list_writer.h"

#include <utility>

#include "stores/favorites/savedpages/saved_pages_format.h"
#include "stores/favorites/savedpages/saved_pages_list.h"

SavedPagesListWriter::SavedPagesListWriter(scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                                           const base::FilePath& thumbnail_dir, const base::FilePath& saved_pages_dir)
    : saved_pages_dir_(saved_pages_dir),
      writer_(thumbnail_dir.Append(saved_pages_format::kListFileName), std::move(file_task_runner)) {
  writer_.set_commit_interval(base::TimeDelta::FromSeconds(saved_pages_format::kListCommitIntervalSeconds));
}

SavedPagesListWriter::~SavedPagesListWriter() {
  // Written here, while this serializer is whole, rather than by the file writer's own
  // destructor.
  if (writer_.HasPendingWrite()) writer_.DoScheduledWrite();
}

bool SavedPagesListWriter::SerializeData(std::string* data) {
  if (!paths_source_) return false;
  *data = SerializeSavedPagesList(paths_source_(), saved_pages_dir_);
  return true;
}
