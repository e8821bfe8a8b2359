#include "stores/favorites/savedpages/saved_page_importer.h"

#include <fstream>
#include <sstream>

#include "sdk/base/bind.h"
#include "sdk/base/important_file_writer.h"
#include "sdk/base/location.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/savedpages/saved_page_parsers.h"
#include "stores/favorites/savedpages/saved_pages_format.h"
#include "stores/favorites/savedpages/saved_pages_list.h"

namespace fmt = saved_pages_format;

namespace {

bool NeedsEncoding(unsigned char byte) {
  return byte <= 32 || byte >= 127 || byte == '=' || byte == '?' || byte == '_';
}

void ImportOnFileThread(const base::FilePath& saved_pages_dir, const base::FilePath& path,
                        const base::string16& title) {
  base::FilePath resolved;
  if (!ResolveSavedPagePath(saved_pages_dir, path, &resolved)) return;
  RewriteMHTMLSubject(resolved, title);
}

}  // namespace

std::string EncodeMHTMLSubject(const base::string16& title) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string header = std::string(fmt::kSubjectHeader) + ": " + fmt::kEncodedWordOpen;
  size_t word_length = fmt::kEncodedWordOpenLength;  // from the word's opening
  for (unsigned char byte : base::UTF16ToUTF8(title)) {
    const size_t encoded_length = NeedsEncoding(byte) ? 3 : 1;
    if (word_length + 2 + encoded_length > fmt::kEncodedWordMaxLength) {
      header += std::string(fmt::kEncodedWordClose) + "\r\n " + fmt::kEncodedWordOpen;
      word_length = fmt::kEncodedWordOpenLength;
    }
    if (encoded_length == 3) {
      header.push_back('=');
      header.push_back(kHex[byte >> 4]);
      header.push_back(kHex[byte & 0x0F]);
    } else {
      header.push_back(static_cast<char>(byte));
    }
    word_length += encoded_length;
  }
  header += std::string(fmt::kEncodedWordClose) + "\r\n";
  return header;
}

bool RewriteMHTMLSubject(const base::FilePath& path, const base::string16& title) {
  std::ifstream in(path.value(), std::ios::binary);
  if (!in.is_open()) return false;
  std::string text;
  MHTMLHeaderReader headers(in);
  std::string header;
  bool found = false;
  while (headers.Next(&header)) {
    if (MHTMLHeaderHasName(header, fmt::kSubjectHeader)) {
      text += EncodeMHTMLSubject(title);
      found = true;
      break;
    }
    text += header;
  }
  if (headers.failed()) return false;
  if (found) {
    text += headers.TakeLookahead();
    std::string block(fmt::kRewriteBlockSize, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      text.append(block.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return false;
  }
  return base::ImportantFileWriter::WriteFileAtomically(path, text);
}

SavedPageImporter::SavedPageImporter(scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                                     const base::FilePath& saved_pages_dir)
    : file_task_runner_(std::move(file_task_runner)), saved_pages_dir_(saved_pages_dir) {}

void SavedPageImporter::Import(const base::FilePath& path, const base::string16& title) {
  if (path.Extension() != fmt::kMHTMLExtension) return;
  if (!file_task_runner_->RunsTasksOnCurrentThread()) {
    file_task_runner_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("Import"),
                                base::Bind(&ImportOnFileThread, saved_pages_dir_, path, title));
    return;
  }
  ImportOnFileThread(saved_pages_dir_, path, title);
}
