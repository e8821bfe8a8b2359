// A folder of the program's own under the home, held open by a descriptor.
//
// The home is the user's: a person may put a symbolic link where one of the program's
// folders belongs (caches kept on another disk), and the link then leads into files that
// are not the program's. Whatever the program empties, removes, renames over or changes
// the mode of goes through an OwnFolder, so that it stays inside folders the program
// made:
// - every folder from the home down is opened without following links; a link found
//   where one of them belongs is moved aside, with one log line naming it, and a real
//   folder is made in its place. What the link led to is never opened, listed, written or
//   changed. Anything else that is not a folder there is left as it is (logged), and the
//   folder is not used;
// - the folder is opened once; listing, reading, writing, removing, renaming and changing
//   its mode go through that descriptor (openat, unlinkat, renameat, fchmod), so a link
//   put in its place later is never followed either;
// - a name inside it is never followed: a link there is removed as the link it is.
// What may go is for the owner to say: it removes the names it wrote, never a listing's
// every entry (except where emptying the whole folder is what the user asked for).
//
// The folders above the home (and the home itself, which the launch names) are taken as
// they are. A path outside the home is walked from its parent, taken as it is (or, where
// missing folders are made, from the deepest folder above it that is there).
//
// Thread-safe: an OwnFolder's calls may run on any thread, concurrently. Every failure is
// an answer (false, null, kFailed), never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/file_util.h"

namespace sdk {

class OwnFolder {
 public:
  enum class Kind { kFile, kFolder, kLink, kOther };
  struct Entry {
    std::string name;
    Kind kind;
  };

  // The folder at the path (a relative one is taken from the working folder), made (0700, with every missing folder
  // between the home and it) when missing; a link in the place of a folder on the way is moved aside
  // ("<name>.link"; "-2", "-3"... when taken) and logged. Null, logged, when the folder
  // cannot be made or opened, or something else that is no folder is in the way.
  static std::unique_ptr<OwnFolder> open(const std::string& path);
  // The folder as it is: null when it or a folder on the way is missing, a link (logged
  // once per call) or not a folder. Nothing is made or moved.
  static std::unique_ptr<OwnFolder> openExisting(const std::string& path);
  // As open, walking from `root` (taken as it is) instead of the home; for the home's own
  // set-up. Null when the path does not lie in the root.
  static std::unique_ptr<OwnFolder> openUnder(const std::string& root, const std::string& path);

  // The folder that holds the file at the path, opened as openExisting opens it, and the
  // file's name in it (*name): how a file named by its path is written, kept aside or
  // removed. Null, errno set, when the path's last part is no plain name (EINVAL), the
  // folder is missing (ENOENT) or it cannot be used (a link, something else, logged).
  static std::unique_ptr<OwnFolder> openHolding(const std::string& path, std::string* name);

  // Removes the file (or link) at the path, whose folder is opened with openExisting: true
  // when nothing is there any more. A folder there is left alone (false).
  static bool removeFileAt(const std::string& path);

  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  ~OwnFolder();

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // The path of a name in it ("" for a name that is not a plain file name: empty, ".",
  // "..", or holding '/' or NUL). For libraries that open files by path only.
  std::string pathOf(const std::string& name) const;
  static bool isPlainName(const std::string& name);

  // Every entry but "." and "..", in listing order, a link as a link.
  std::vector<Entry> list() const;
  // What is at the name, not following a link; false when nothing is.
  bool kindOf(const std::string& name, Kind* kind) const;
  bool hasFile(const std::string& name) const;

  // As FileData::read, for a regular file of the folder (a link is no regular file).
  FileData::Status read(const std::string& name, size_t maxLength, std::string* out, std::string* why) const;
  // As read without reading: for files of the folder that a library opens by itself.
  FileData::Status check(const std::string& name, uint64_t maxLength, std::string* why) const;
  // Opens a file of the folder with the flags (O_NOFOLLOW and O_CLOEXEC are added); -1
  // with errno on failure.
  int openFile(const std::string& name, int flags, unsigned mode = 0600) const;
  // Writes the file whole through an AtomicFileWriter of the folder (file_util.h): a
  // temporary beside the name, flushed, renamed over the name and flushed with the
  // folder. False, errno set and the name untouched, on any failure.
  // (The mode is never left to a default here: a call of three arguments with text is the
  // other one's, never bytes of a length the mode gives.)
  bool writeAtomically(const std::string& name, const void* bytes, size_t length, unsigned mode) const;
  bool writeAtomically(const std::string& name, const std::string& bytes, unsigned mode = 0600) const {
    return writeAtomically(name, bytes.data(), bytes.size(), mode);
  }

  // Removes a regular file, a link or another non-folder of that name; true when nothing
  // is there any more. A folder of that name is left (false).
  bool removeFile(const std::string& name) const;
  // Removes the sub-folder and all in it, links removed as links, never followed; a
  // non-folder of that name is removed as removeFile does. True when nothing is left.
  bool removeFolder(const std::string& name) const;
  // Removes every entry for which `wanted` says so (a folder with all in it); what could
  // not be removed stays. Empty function: every entry.
  void removeEntries(const std::function<bool(const Entry&)>& wanted = nullptr) const;
  // Removes the temporaries of writeAtomically and AtomicFileWriter left by a process that
  // ended mid-write (regular files only).
  void removeTemporaries() const;
  // Renames one name of the folder to another, replacing what the second names unless it
  // is a folder.
  bool rename(const std::string& from, const std::string& to) const;
  // Moves a damaged file out of the way, so that nothing made afterwards can overwrite it:
  // renames it to "<name>.damaged" ("-2", "-3"... when taken by an earlier one) and logs
  // one line naming it, `why` and where it went. A regular file that cannot be opened for
  // reading (its permissions, a disk that fails) is not damaged: it may read again later,
  // so it is left where it is, with one line saying why. False, logged, when the file is
  // still at the name: nothing may then be written over it.
  bool keepAside(const std::string& name, const std::string& why) const;
  // Renames the entry to a free name beside it ("<name>.link" for a link, "<name>.aside"
  // for a folder, "<name>.damaged" for anything else; "-2", "-3"... when taken), with one
  // log line: for something in the place of an entry of the program's own that it must
  // not remove. True when nothing is at the name any more.
  bool moveAside(const std::string& name) const;
  // Sets the folder's own mode.
  bool setMode(unsigned mode) const;
  // A sub-folder, made when missing and `make` is set, with the rule of open.
  std::unique_ptr<OwnFolder> folder(const std::string& name, bool make = true) const;

  // How many folders nested in each other removeFolder removes, the named one counted; a
  // tree deeper than this is left in part, logged.
  static constexpr int kMaxDepth = 64;

 private:
  OwnFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  static std::unique_ptr<OwnFolder> walk(const std::string& root, const std::string& path, bool make);
  static std::unique_ptr<OwnFolder> walkFromHome(const std::string& path, bool make);
  // Opens a regular file of the folder for reading, never following a link nor blocking
  // on a FIFO: kRead with *fd open, else the reason.
  FileData::Status openToRead(const std::string& name, int* fd, std::string* why) const;

  std::string path_;
  int fd_;
};

}  // namespace sdk
