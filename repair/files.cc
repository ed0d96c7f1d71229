#include "repair/files.h"

#include <cstring>
#include <string>

#include "common/sha256.h"
#include "ledger/entry.h"
#include "office/tally.h"

namespace {

constexpr TOpenMode kReadShared{Access::Read, Sharing::All};
// A restore shares the file with no one: nobody should read it half
// written.
constexpr TOpenMode kWriteAlone{Access::ReadWrite, Sharing::None};

// Whole entries, so that a comparison sees each entry in one piece.
constexpr size_t kChunk = 160 * EntrySize;
unsigned char first[kChunk];
unsigned char second[kChunk];

bool Fail(FileFault* fault, const char* path, OsCode code) {
  fault->path = path;
  fault->code = code;
  fault->mismatch = false;
  return false;
}

// A copy that is not what it should be: no system error, the bytes.
bool Mismatch(FileFault* fault, const char* path) {
  fault->path = path;
  fault->code = kOsOk;
  fault->mismatch = true;
  return false;
}

// Opens the file at `at` as it is to be reached.
bool OpenAt(const FileAt& at, TOpenMode mode, FileRef* file,
            FileFault* fault) {
  OsCode code = at.held ? at.held->Open(mode, file)
                        : Os().Open(at.path, mode, file);
  if (code == kOsOk) return true;
  Fail(fault, at.path, code);
  fault->moved = at.held && NameMoved(code);
  return false;
}

// Closes a file on the way out after a failure, which is what is reported.
void Abandon(FileRef file) { (void)Os().Close(file); }

bool Close(FileRef file, const char* path, FileFault* fault) {
  if (OsCode code = Os().Close(file)) return Fail(fault, path, code);
  return true;
}

// Reads up to `n` bytes at `offset`; fewer only at the end of the file.
bool ReadChunk(FileRef file, const char* path, uint64_t offset,
               unsigned char* buffer, size_t n, size_t* done,
               FileFault* fault) {
  if (OsCode code = Os().ReadAt(file, offset, buffer, n, done)) {
    Abandon(file);
    return Fail(fault, path, code);
  }
  return true;
}

bool WriteAll(FileRef file, const char* path, uint64_t offset,
              const unsigned char* buffer, size_t n, FileFault* fault) {
  size_t done;
  OsCode code = Os().WriteAt(file, offset, buffer, n, &done);
  if (code == kOsOk && done != n) code = kOsDiskFull;
  if (code) {
    Abandon(file);
    return Fail(fault, path, code);
  }
  return true;
}

// Writes the open `from` over the open `to` from their start, `size` bytes
// in all, and leaves both open. A read that ends early would cut the file
// to a part of the backup: a mismatch, named by `from`.
bool WriteOver(FileRef from, const char* fromPath, FileRef to,
               const char* toPath, uint64_t size, FileFault* fault) {
  uint64_t offset = 0;
  for (;;) {
    size_t done, written;
    if (OsCode code = Os().ReadAt(from, offset, first, kChunk, &done))
      return Fail(fault, fromPath, code);
    OsCode code = Os().WriteAt(to, offset, first, done, &written);
    if (code == kOsOk && written != done) code = kOsDiskFull;
    if (code) return Fail(fault, toPath, code);
    offset += done;
    if (done < kChunk) break;
  }
  if (offset != size) return Mismatch(fault, fromPath);
  return true;
}

// Sets the open `to`, written over, to `size` and flushes it; left open.
bool CutAndFlush(FileRef to, const char* toPath, uint64_t size,
                 FileFault* fault) {
  uint64_t now;
  OsCode code = Os().Size(to, &now);
  if (code == kOsOk && now != size) code = Os().SetSize(to, size);
  if (code == kOsOk) code = Os().Flush(to);
  if (code) return Fail(fault, toPath, code);
  return true;
}

bool AllZero(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

bool IsSeparator(char c) {
  return c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
}

}  // namespace

bool SameDigest(const Digest& a, const Digest& b) {
  return a.size == b.size && std::strcmp(a.sha256, b.sha256) == 0;
}

bool DigestFile(const FileAt& at, Digest* digest, FileFault* fault) {
  const char* path = at.path;
  FileRef file;
  if (!OpenAt(at, kReadShared, &file, fault)) return false;
  return DigestOpened(file, path, digest, fault);
}

bool DigestOpened(FileRef file, const char* path, Digest* digest,
                  FileFault* fault) {
  if (!DigestOpenFile(file, path, digest, fault)) {
    Abandon(file);
    return false;
  }
  return Close(file, path, fault);
}

bool CopyToNew(const FileAt& at, const char* to, const char* toDirectory,
               Digest* digest, FileFault* fault) {
  const char* from = at.path;
  FileRef source;
  if (!OpenAt(at, kReadShared, &source, fault)) return false;
  FileRef copy;
  if (OsCode code = Os().CreateNew(to, &copy)) {
    Abandon(source);
    return Fail(fault, to, code);
  }
  Sha256 sha;
  uint64_t offset = 0, written = 0;
  for (;;) {
    size_t done;
    if (!ReadChunk(source, from, offset, first, kChunk, &done, fault)) {
      Abandon(copy);
      return false;
    }
    sha.Add(first, done);
    // A piece of nothing but zeros is left a hole, as cp --sparse does: a
    // file that is mostly holes must not become a backup as large as it
    // claims to be. The holes read back as the zeros they stand for.
    if (!AllZero(first, done)) {
      if (!WriteAll(copy, to, offset, first, done, fault)) {
        Abandon(source);
        return false;
      }
      written = offset + done;
    }
    offset += done;
    if (done < kChunk) break;
  }
  if (written < offset) {
    if (OsCode code = Os().SetSize(copy, offset)) {
      Abandon(source);
      Abandon(copy);
      return Fail(fault, to, code);
    }
  }
  // Whole, it takes the original's owner and rights: until now only its
  // maker could read it.
  if (OsCode code = Os().CopyRights(source, copy)) {
    Abandon(source);
    Abandon(copy);
    return Fail(fault, to, code);
  }
  digest->size = offset;
  sha.HexDigest(digest->sha256);
  // A read that ended before the file's end is no copy of it: put back,
  // it would cut the file short.
  uint64_t size;
  if (OsCode code = Os().Size(source, &size)) {
    Abandon(source);
    Abandon(copy);
    return Fail(fault, from, code);
  }
  if (size != offset) {
    Abandon(source);
    Abandon(copy);
    return Mismatch(fault, to);
  }
  if (!Close(source, from, fault)) {
    Abandon(copy);
    return false;
  }
  // The copy must be on the disk, under its name, before the file it
  // stands for is touched: after a power cut it may be the only good one.
  if (OsCode code = Os().Flush(copy)) {
    Abandon(copy);
    return Fail(fault, to, code);
  }
  if (!Close(copy, to, fault)) return false;
  if (OsCode code = Os().FlushDirectory(toDirectory))
    return Fail(fault, toDirectory, code);
  Digest back;
  if (!DigestFile(to, &back, fault)) return false;
  if (!SameDigest(back, *digest)) return Mismatch(fault, to);
  return true;
}

bool CopyOver(const char* from, const FileAt& at, const Digest& expected,
              FileFault* fault) {
  const char* to = at.path;
  // The backup is checked whole before a byte of the file is written, so
  // that a damaged backup never replaces anything.
  Digest backup;
  if (!DigestFile(from, &backup, fault)) return false;
  if (!SameDigest(backup, expected)) return Mismatch(fault, from);
  FileRef source;
  if (OsCode code = Os().Open(from, kReadShared, &source))
    return Fail(fault, from, code);
  FileRef target;
  if (!OpenAt(at, kWriteAlone, &target, fault)) {
    Abandon(source);
    return false;
  }
  if (!WriteOver(source, from, target, to, expected.size, fault)) {
    Abandon(source);
    Abandon(target);
    return false;
  }
  if (!Close(source, from, fault) ||
      !CutAndFlush(target, to, expected.size, fault)) {
    Abandon(target);
    return false;
  }
  return Close(target, to, fault);
}

bool MakeDirectoryPath(const std::string& path, FileFault* fault) {
  static std::string failed;
  OsCode code = Os().MakeDirectory(path.c_str());
  if (code == kOsFileNotFound || code == kOsPathNotFound) {
    std::string parent = DirectoryOf(path);
    if (parent == path || parent == ".") return Fail(fault, path.c_str(), code);
    if (!MakeDirectoryPath(parent, fault)) return false;
    code = Os().MakeDirectory(path.c_str());
  }
  if (code == kOsOk) code = Os().FlushDirectory(DirectoryOf(path).c_str());
  if (code == kOsAlreadyExists) code = kOsOk;
  if (code) {
    failed = path;
    return Fail(fault, failed.c_str(), code);
  }
  return true;
}

namespace {

// Where the name part of `path` starts.
size_t NameStart(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1]) &&
         !(kPathSeparator == '\\' && path[i - 1] == ':'))
    --i;
  return i;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t start = NameStart(path);
  if (start == 0) return ".";
  std::string directory = path.substr(0, start);
  // "a//b" lies in "a"; a root ("/", "C:\\") keeps its separator.
  while (directory.size() > 1 && IsSeparator(directory.back()) &&
         !(kPathSeparator == '\\' && directory[directory.size() - 2] == ':'))
    directory.pop_back();
  return directory;
}

OsCode FirstUnkept(const std::string& path, std::string* at,
                   NameGuard* guard) {
  for (*at = path;;) {
    if (OsCode code = Os().GuardOf(at->c_str(), guard)) return code;
    if (*guard != NameGuard::Kept) return kOsOk;
    std::string up = DirectoryOf(*at);
    if (up == *at || up == ".") return kOsOk;
    *at = up;
  }
}

std::string NameOf(const std::string& path) {
  return path.substr(NameStart(path));
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsSeparator(directory.back()) ||
      (kPathSeparator == '\\' && directory.back() == ':'))
    return directory + name;
  return directory + kPathSeparator + name;
}

bool CompareWithBackup(const FileAt& at, const char* backup,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault) {
  const char* path = at.path;
  *comparison = Comparison{};
  FileRef file;
  if (!OpenAt(at, kReadShared, &file, fault)) return false;
  FileRef copy;
  if (OsCode code = Os().Open(backup, kReadShared, &copy)) {
    Abandon(file);
    return Fail(fault, backup, code);
  }
  bool compared = CompareOpenWithBackup(file, path, copy, backup, period,
                                        comparison, fault);
  OsCode closedCopy = Os().Close(copy);
  OsCode closed = Os().Close(file);
  if (!compared) return false;
  if (closedCopy) return Fail(fault, backup, closedCopy);
  if (closed) return Fail(fault, path, closed);
  return true;
}

bool CompareOpenWithBackup(FileRef file, const char* path, FileRef copy,
                           const char* backup, LedgerPeriod period,
                           Comparison* comparison, FileFault* fault) {
  *comparison = Comparison{};
  Sha256 sha;
  Tally tally;
  bool equal = true;
  uint64_t offset = 0;
  for (;;) {
    size_t done, doneCopy;
    if (OsCode code = Os().ReadAt(file, offset, first, kChunk, &done))
      return Fail(fault, path, code);
    if (OsCode code = Os().ReadAt(copy, offset, second, kChunk, &doneCopy))
      return Fail(fault, backup, code);
    sha.Add(first, done);
    size_t whole = (done < doneCopy ? done : doneCopy) / EntrySize;
    CountEntries(first, done / EntrySize, period, tally);
    for (size_t e = 0; e < whole && equal; ++e) {
      const unsigned char* a = first + e * EntrySize;
      const unsigned char* b = second + e * EntrySize;
      size_t from = 0;
      for (size_t field : DateFields) {
        if (std::memcmp(a + from, b + from, field - from) != 0) equal = false;
        from = field + sizeof(TData);
      }
      if (std::memcmp(a + from, b + from, EntrySize - from) != 0)
        equal = false;
    }
    // The bytes past the last whole entry, which no re-stamp touches.
    size_t tailFrom = whole * EntrySize;
    if (done != doneCopy ||
        std::memcmp(first + tailFrom, second + tailFrom, done - tailFrom))
      equal = false;
    offset += done;
    if (done < kChunk || doneCopy < kChunk) {
      comparison->sameSize = done == doneCopy;
      break;
    }
  }
  comparison->digest.size = offset;
  sha.HexDigest(comparison->digest.sha256);
  // A file longer than its backup was read only as far as the backup went.
  if (!comparison->sameSize &&
      !DigestOpenFile(file, path, &comparison->digest, fault))
    return false;
  comparison->outsideDatesEqual = equal && comparison->sameSize;
  comparison->datesToChange = tally.toChange;
  return true;
}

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
    while (at < rest.size() && IsSeparator(rest[at])) ++at;
    size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == rest.size()) {
      *name = rest.substr(at);
      return kOsOk;
    }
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
    return Fail(fault, path_.c_str(), code);
  // Down the names the walk joined, one directory at a time.
  bool below = false;
  if (OsCode code = WalkDown(start, rest, &dir_, &below, &name_)) {
    (void)Os().CloseDirectory(start);
    Fail(fault, path_.c_str(), code);
    fault->moved = NameMoved(code);
    return false;
  }
  if (below) (void)Os().CloseDirectory(start);
  open_ = true;
  return true;
}

OsCode HeldFile::OpenAny(TOpenMode mode, FileRef* file,
                         FileFacts* facts) const {
  return Os().OpenInDirectory(dir_, name_.c_str(), mode, file, facts);
}

OsCode HeldFile::Open(TOpenMode mode, FileRef* file) const {
  FileFacts facts;
  if (OsCode code = OpenAny(mode, file, &facts)) return code;
  if (facts.volume != identity_.volume || facts.index != identity_.index) {
    (void)Os().Close(*file);
    return kOsLinkRefused;
  }
  return kOsOk;
}

bool DigestOpenFile(FileRef file, const char* path, Digest* digest,
                    FileFault* fault) {
  Sha256 sha;
  uint64_t offset = 0;
  for (;;) {
    size_t done;
    if (OsCode code = Os().ReadAt(file, offset, first, kChunk, &done))
      return Fail(fault, path, code);
    sha.Add(first, done);
    offset += done;
    if (done < kChunk) break;
  }
  digest->size = offset;
  sha.HexDigest(digest->sha256);
  return true;
}

bool CopyOverOpen(FileRef from, const char* fromPath, FileRef to,
                  const char* toPath, const Digest& expected,
                  FileFault* fault) {
  // The backup is checked whole before a byte of the file is written, so
  // that a damaged backup never replaces anything.
  Digest backup;
  if (!DigestOpenFile(from, fromPath, &backup, fault)) return false;
  if (!SameDigest(backup, expected)) return Mismatch(fault, fromPath);
  return WriteOver(from, fromPath, to, toPath, expected.size, fault) &&
         CutAndFlush(to, toPath, expected.size, fault);
}
