// How the repair reaches a file of the office: the way down from a tree's
// root, one directory through the one above it and never through a link
// (WalkDown), the file held as the plan saw it (HeldFile), and the fault a
// file's work ends with, naming its file by the part it plays.
#pragma once

#include <string>

#include "platform/platform.h"

// Whether a name reached again through the plan's directories no longer
// leads to the file the plan saw: a link now, another file, or nothing.
inline bool NameMoved(OsCode code) {
  return code == kOsLinkRefused || code == kOsFileNotFound ||
         code == kOsPathNotFound;
}

// Which of a repair's files a fault concerns, by the part it plays: the
// ledger being repaired (or the way down to it), its copy in the backup,
// or a directory the copy is made in. The caller knows the names each
// stands for; a role, unlike a name, compares the same however the name
// was passed on.
enum class FileRole { None, Ledger, Copy, Directory };

// Which file a failed step concerned and the system's code; kOsOk with
// `mismatch` when a copy read back differs from what was written; `moved`
// when a held file's name (see HeldFile) no longer leads to it.
struct FileFault {
  FileRole role = FileRole::None;
  OsCode code = kOsOk;
  bool mismatch = false;
  bool moved = false;
};

// The one way a name beneath a directory already open is reached: each
// directory `rest` names but its last name opened through the one above
// it, from `from` down, never through a link (1921 where one is now), so
// that whatever anyone renames meanwhile, only what lies beneath `from`
// is reached. On success *dir is the last directory reached and *name
// the last name of `rest`, not looked at; *opened tells whether *dir is
// a new handle, the caller's to close, or `from` itself (a bare name).
// On failure nothing is left open.
OsCode WalkDown(DirRef from, const std::string& rest, DirRef* dir,
                bool* opened, std::string* name);

// A file as a plan saw it, reached the same way each time it is opened:
// each directory down from the tree's root opened through the one above
// it, never through a link, and the file opened through the last of them,
// never through a link either, and taken only while it is the very file
// the plan saw (its volume and index). Anyone who may write in the tree
// can rename, link or replace anything in it between two of our calls;
// they can then make us refuse the file, never act on another.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Opens the directories from `root` (as named on the command line, a
  // link to a directory followed) down to the directory of `path`, which
  // lies beneath it as the walk gave it; with `rootIsFile`, `root` is the
  // file itself and its directory is opened by name. `identity` is the
  // file's as the plan saw it. False with `fault` set (and `moved` when a
  // directory on the way is now a link) when it cannot.
  bool Reach(const std::string& root, bool rootIsFile,
             const std::string& path, const FileFacts& identity,
             FileFault* fault);
  // The same from `top`, the directory `root` or (with `rootIsFile`) the
  // file's own directory, opened by the caller once for all the tree's
  // files: it stays the caller's, open while this lives.
  bool Reach(DirRef top, const std::string& root, bool rootIsFile,
             const std::string& path, const FileFacts& identity,
             FileFault* fault);
  // Opens the file under `mode`; kOsLinkRefused when the name is now a
  // link or leads to another file.
  OsCode Open(TOpenMode mode, FileRef* file) const;
  // Opens whatever regular file the name holds now, never through a link
  // (1921), and tells its facts: for a caller that judges the file itself
  // (an undo, whose older journals name no identity).
  OsCode OpenAny(TOpenMode mode, FileRef* file, FileFacts* facts) const;

  DirRef directory() const { return dir_; }
  const std::string& name() const { return name_; }
  const char* path() const { return path_.c_str(); }
  const FileFacts& identity() const { return identity_; }

 private:
  DirRef dir_;
  bool open_ = false;
  std::string name_;
  std::string path_;
  FileFacts identity_;
};

// Where a file is to be opened: by its path, or held.
struct FileAt {
  FileAt(const char* path) : path(path) {}  // NOLINT: a path is one
  FileAt(const HeldFile& held) : path(held.path()), held(&held) {}  // NOLINT
  const char* path;
  const HeldFile* held = nullptr;
};
