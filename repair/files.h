// The repair's own file work: copies that are on the disk before anything
// relies on them, the digest of a file, and the comparison of a re-stamped
// file with its backup. Every buffer is static: memory never follows the
// size of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ledger/name_rules.h"
#include "repair/digest.h"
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

// Reads the file at `path` whole, shared with everyone; a fault names it
// by `role`.
bool DigestFile(const FileAt& path, FileRole role, Digest* digest,
                FileFault* fault);
// Reads the open `file` whole and closes it; a fault names it by `role`.
bool DigestOpened(FileRef file, FileRole role, Digest* digest,
                  FileFault* fault);

// Copies the ledger `from` into its copy `to`, a name that must not exist
// yet, in directory `toDirectory`: the copy is flushed, its name flushed with its directory,
// and it is read back from the disk and compared with what was read from
// `from` (`digest`). A copy that fails is left where it is, never used.
bool CopyToNew(const FileAt& from, const char* to, const char* toDirectory,
               Digest* digest, FileFault* fault);

// Writes the bytes of the copy `from` over the ledger `to` in place (its name,
// identity, links and rights stay), sets its size to match and flushes it.
// `expected` is what `from` must hold; a copy that does not is not used.
bool CopyOver(const char* from, const FileAt& to, const Digest& expected,
              FileFault* fault);

// The digest and the copy over on files already open, for a caller that
// has made sure which files they are (an undo, which opens each through
// its directory and never through a link): nothing is looked up by name
// again, and the files stay open, the caller's to close. `from` is the
// copy, `to` the ledger. DigestFile, DigestOpened and CopyOver read and
// write through the same code.
bool DigestOpenFile(FileRef file, FileRole role, Digest* digest,
                    FileFault* fault);
bool CopyOverOpen(FileRef from, FileRef to, const Digest& expected,
                  FileFault* fault);

// Creates directory `path` and those missing above it, each new one
// flushed into its parent; one that exists already is taken as it is. A
// fault is the directory's.
bool MakeDirectoryPath(const std::string& path, FileFault* fault);

// The directory part of a path ("." for a bare name) and the name part.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);
// The first of `path` and the directories above it, up to the root, that
// someone but root and the running user could change (GuardOf), into *at
// with its guard; *guard Kept when none is. A program working for root
// trusts a name only when its whole way is kept: whoever may rename names
// in any directory on it could swap what lies below. On a failure *at is
// the name that could not be looked at.
OsCode FirstUnkept(const std::string& path, std::string* at,
                   NameGuard* guard);
// `directory` and `name` joined by one separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// A ledger as a re-stamp to `period` left it, against its copy `backup`.
struct Comparison {
  bool sameSize = false;
  bool outsideDatesEqual = false;  // every byte but the five date fields of
                                   // each whole entry, the tail included
  uint64_t datesToChange = 0;      // dates a re-stamp would still change
  Digest digest;                   // of the file
};
bool CompareWithBackup(const FileAt& path, const char* backup,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault);
// The same on the two files open (see DigestOpenFile).
bool CompareOpenWithBackup(FileRef file, FileRef copy, LedgerPeriod period,
                           Comparison* comparison, FileFault* fault);
