/*
 * Resolves a file name one directory handle at a time and keeps the last handle, so later opens
 * need only that handle and a bare name. Both Reach overloads store path and identity, then let
 * WalkDown fill the directory and name. Open and OpenAny depend on a Reach that succeeded. `open_`
 * records whether the destructor has a handle to close.
 */
#include "repair/held_file.h"

#include "repair/path_rules.h"

namespace {

// Always returns false, so a caller can return it directly; `moved` is left as it was, for Reach
// to set afterwards.
bool Fail(FileFault* fault, FileRole role, OsCode code) {
  fault->role = role;
  fault->code = code;
  fault->mismatch = false;
  return false;
}

}  // namespace

HeldFile::~HeldFile() {
  // Only looked through: nothing is lost should closing it fail.
  if (open_) (void)Os().CloseDirectory(dir_);
}

OsCode WalkDown(DirRef from, const std::string& rest, DirRef* dir,
                bool* opened, std::string* name) {
  *dir = from;
  *opened = false;
  size_t at = 0;
  for (;;) {
    while (at < rest.size() && IsPathSeparator(rest[at])) ++at;
    size_t end = at;
    while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
    if (end == rest.size()) {
      *name = rest.substr(at);
      return kOsOk;
    }
    // The next directory is opened before its parent is closed, because it is opened through the
    // parent. `*opened` is still false on the first pass, which keeps `from` open.
    DirRef below;
    OsCode code =
        Os().OpenSubdirectory(*dir, rest.substr(at, end - at).c_str(), &below);
    // Only looked through: nothing is lost should closing one fail.
    if (*opened) (void)Os().CloseDirectory(*dir);
    if (code) {
      *dir = from;
      *opened = false;
      return code;
    }
    *dir = below;
    *opened = true;
    // With `a`, a separator and `b`, the first pass opens `a` and leaves `at` at 1; the second
    // skips the separator and returns `b` unopened.
    at = end;
  }
}

bool HeldFile::Reach(const std::string& root, bool rootIsFile,
                     const std::string& path, const FileFacts& identity,
                     FileFault* fault) {
  path_ = path;
  identity_ = identity;
  std::string top = rootIsFile ? DirectoryOf(root) : root;
  std::string rest = rootIsFile ? NameOf(root) : path.substr(root.size());
  DirRef start;
  if (OsCode code = Os().OpenDirectory(top.c_str(), &start))
    return Fail(fault, FileRole::Ledger, code);
  // Down the names the walk joined, one directory at a time.
  bool below = false;
  if (OsCode code = WalkDown(start, rest, &dir_, &below, &name_)) {
    (void)Os().CloseDirectory(start);
    Fail(fault, FileRole::Ledger, code);
    fault->moved = NameMoved(code);
    return false;
  }
  // Without a directory in between, `dir_` is `start` itself and must stay open.
  if (below) (void)Os().CloseDirectory(start);
  open_ = true;
  return true;
}

bool HeldFile::Reach(DirRef top, const std::string& root, bool rootIsFile,
                     const std::string& path, const FileFacts& identity,
                     FileFault* fault) {
  path_ = path;
  identity_ = identity;
  std::string rest = rootIsFile ? NameOf(root) : path.substr(root.size());
  bool below = false;
  if (OsCode code = WalkDown(top, rest, &dir_, &below, &name_)) {
    Fail(fault, FileRole::Ledger, code);
    fault->moved = NameMoved(code);
    return false;
  }
  // False when `dir_` is the caller's `top`, which the destructor must not close.
  open_ = below;
  return true;
}

OsCode HeldFile::OpenAny(TOpenMode mode, FileRef* file,
                         FileFacts* facts) const {
  return Os().OpenInDirectory(dir_, name_.c_str(), mode, file, facts);
}

OsCode HeldFile::Open(TOpenMode mode, FileRef* file) const {
  FileFacts facts;
  if (OsCode code = OpenAny(mode, file, &facts)) return code;
  // Compares the facts the opening call itself gave, so no second lookup by name can intervene.
  if (!SameFile(facts, identity_)) {
    (void)Os().Close(*file);
    return kOsLinkRefused;
  }
  return kOsOk;
}
