// Writing an imported page's title into its MHTML file, so that the page reads back with
// the title it had in the program that saved it.
#pragma once

#include <string>

#include "sdk/base/file_path.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "sdk/base/task_runner.h"

// The header "Subject: " followed by the title in UTF-8 quoted-printable encoded words,
// each at most 75 characters from its opening to its closing, folded onto new lines, and
// ending with CR LF.
std::string EncodeMHTMLSubject(const base::string16& title);

// Replaces the file's Subject header by one carrying `title`, keeping every other byte,
// and writes the file again atomically. A file without a Subject header is written back
// unchanged. False, with the file untouched, when it cannot be read or written.
bool RewriteMHTMLSubject(const base::FilePath& path, const base::string16& title);

class SavedPageImporter {
 public:
  // Pages are only rewritten inside `saved_pages_dir`, on `file_task_runner`.
  SavedPageImporter(scoped_refptr<base::SequencedTaskRunner> file_task_runner, const base::FilePath& saved_pages_dir);

  // Writes `title` into the page when its extension is exactly ".mhtml" and it lies
  // inside the saved pages folder; other files are left alone. Runs on the file thread,
  // posting itself there when called elsewhere.
  void Import(const base::FilePath& path, const base::string16& title);

 private:
  scoped_refptr<base::SequencedTaskRunner> file_task_runner_;
  base::FilePath saved_pages_dir_;
};
