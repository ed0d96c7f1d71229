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

// Whole entries, so that a comparison sees each entry in one piece. A
// pair for each thread: several files are copied and checked at once.
constexpr size_t kChunk = 160 * EntrySize;
thread_local unsigned char first[kChunk];
thread_local unsigned char second[kChunk];

bool Fail(FileFault* fault, FileRole role, OsCode code) {
  fault->role = role;
  fault->code = code;
  fault->mismatch = false;
  return false;
}

// A copy that is not what it should be: no system error, the bytes.
bool Mismatch(FileFault* fault, FileRole role) {
  fault->role = role;
  fault->code = kOsOk;
  fault->mismatch = true;
  return false;
}

// Opens the file at `at`, which plays `role`, as it is to be reached.
bool OpenAt(const FileAt& at, FileRole role, TOpenMode mode, FileRef* file,
            FileFault* fault) {
  OsCode code = at.held ? at.held->Open(mode, file)
                        : Os().Open(at.path, mode, file);
  if (code == kOsOk) return true;
  Fail(fault, role, code);
  fault->moved = at.held && NameMoved(code);
  return false;
}

// Closes a file on the way out after a failure, which is what is reported.
void Abandon(FileRef file) { (void)Os().Close(file); }

bool Close(FileRef file, FileRole role, FileFault* fault) {
  if (OsCode code = Os().Close(file)) return Fail(fault, role, code);
  return true;
}

// Reads up to `n` bytes at `offset`; fewer only at the end of the file.
bool ReadChunk(FileRef file, FileRole role, uint64_t offset,
               unsigned char* buffer, size_t n, size_t* done,
               FileFault* fault) {
  if (OsCode code = Os().ReadAt(file, offset, buffer, n, done)) {
    Abandon(file);
    return Fail(fault, role, code);
  }
  return true;
}

bool WriteAll(FileRef file, FileRole role, uint64_t offset,
              const unsigned char* buffer, size_t n, FileFault* fault) {
  size_t done;
  OsCode code = Os().WriteAt(file, offset, buffer, n, &done);
  if (code == kOsOk && done != n) code = kOsDiskFull;
  if (code) {
    Abandon(file);
    return Fail(fault, role, code);
  }
  return true;
}

// Writes the open copy `from` over the open ledger `to` from their start,
// `size` bytes in all, and leaves both open. A read that ends early would
// cut the file to a part of the backup: a mismatch, the copy's.
bool WriteOver(FileRef from, FileRef to, uint64_t size, FileFault* fault) {
  uint64_t offset = 0;
  for (;;) {
    size_t done, written;
    if (OsCode code = Os().ReadAt(from, offset, first, kChunk, &done))
      return Fail(fault, FileRole::Copy, code);
    OsCode code = Os().WriteAt(to, offset, first, done, &written);
    if (code == kOsOk && written != done) code = kOsDiskFull;
    if (code) return Fail(fault, FileRole::Ledger, code);
    offset += done;
    if (done < kChunk) break;
  }
  if (offset != size) return Mismatch(fault, FileRole::Copy);
  return true;
}

// Sets the open ledger `to`, written over, to `size` and flushes it; left
// open.
bool CutAndFlush(FileRef to, uint64_t size, FileFault* fault) {
  uint64_t now;
  OsCode code = Os().Size(to, &now);
  if (code == kOsOk && now != size) code = Os().SetSize(to, size);
  if (code == kOsOk) code = Os().Flush(to);
  if (code) return Fail(fault, FileRole::Ledger, code);
  return true;
}

bool AllZero(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

bool DigestFile(const FileAt& at, FileRole role, Digest* digest,
                FileFault* fault) {
  FileRef file;
  if (!OpenAt(at, role, kReadShared, &file, fault)) return false;
  return DigestOpened(file, role, digest, fault);
}

bool DigestOpened(FileRef file, FileRole role, Digest* digest,
                  FileFault* fault) {
  if (!DigestOpenFile(file, role, digest, fault)) {
    Abandon(file);
    return false;
  }
  // What is read here is opened again soon under a lock this one would
  // keep out (a copy made alone, then checked; a ledger, then put back),
  // and on a share a close's unlock may reach the server after that open.
  // Only read: an unlock that fails leaves that open to tell.
  (void)Os().Unlock(file);
  return Close(file, role, fault);
}

namespace {

// The bytes of the open ledger `source` into the open, new `copy`, which
// then takes the original's owner and rights; *digest is what was read.
// On a failure both are closed.
bool CopyBytes(FileRef source, FileRef copy, Digest* digest,
               FileFault* fault) {
  Sha256 sha;
  uint64_t offset = 0, written = 0;
  for (;;) {
    size_t done;
    if (!ReadChunk(source, FileRole::Ledger, offset, first, kChunk, &done,
                   fault)) {
      Abandon(copy);
      return false;
    }
    sha.Add(first, done);
    // A piece of nothing but zeros is left a hole, as cp --sparse does: a
    // file that is mostly holes must not become a backup as large as it
    // claims to be. The holes read back as the zeros they stand for.
    if (!AllZero(first, done)) {
      if (!WriteAll(copy, FileRole::Copy, offset, first, done, fault)) {
        Abandon(source);
        return false;
      }
      written = offset + done;
    }
    offset += done;
    if (done < kChunk) break;
  }
  OsCode code = kOsOk;
  if (written < offset) code = Os().SetSize(copy, offset);
  // Whole, it takes the original's owner and rights: until now only its
  // maker could read it.
  if (code == kOsOk) code = Os().CopyRights(source, copy);
  if (code) {
    Abandon(source);
    Abandon(copy);
    return Fail(fault, FileRole::Copy, code);
  }
  digest->size = offset;
  sha.HexDigest(digest->sha256);
  return true;
}

// The ledger `source` let go once it is known the copy took it whole: a
// read that ended before the file's end is no copy of it, and put back it
// would cut the file short. On a failure both are closed.
bool LetGoOfWhole(FileRef source, FileRef copy, uint64_t copied,
                  FileFault* fault) {
  uint64_t size;
  if (OsCode code = Os().Size(source, &size)) {
    Abandon(source);
    Abandon(copy);
    return Fail(fault, FileRole::Ledger, code);
  }
  if (size != copied) {
    Abandon(source);
    Abandon(copy);
    return Mismatch(fault, FileRole::Copy);
  }
  if (!Close(source, FileRole::Ledger, fault)) {
    Abandon(copy);
    return false;
  }
  return true;
}

// The copy must be on the disk, under its name, before the file it stands
// for is touched: after a power cut it may be the only good one. Flushed,
// its name flushed with its folder, then read back through the handle it
// was made with, and closed.
bool PutOnTheDisk(FileRef copy, DirRef folder, const Digest& digest,
                  FileFault* fault) {
  if (OsCode code = Os().Flush(copy)) {
    Abandon(copy);
    return Fail(fault, FileRole::Copy, code);
  }
  if (OsCode code = Os().FlushOpenDirectory(folder)) {
    Abandon(copy);
    return Fail(fault, FileRole::Directory, code);
  }
  Digest back;
  if (!DigestOpened(copy, FileRole::Copy, &back, fault)) return false;
  if (!SameDigest(back, digest)) return Mismatch(fault, FileRole::Copy);
  return true;
}

// Runs `work` on the folder of `path`, opened by its path for the
// while, with the name `path` has there.
template <typename Work>
bool InFolderOf(const char* path, FileRole role, FileFault* fault,
                Work work) {
  DirRef folder;
  if (OsCode code = Os().OpenDirectory(DirectoryOf(path).c_str(), &folder))
    return Fail(fault, role, code);
  bool done = work(folder, NameOf(path).c_str());
  // Only made names in: a close that fails loses nothing.
  (void)Os().CloseDirectory(folder);
  return done;
}

}  // namespace

bool CopyToNew(const FileAt& at, const char* to, Digest* digest,
               FileFault* fault) {
  return InFolderOf(to, FileRole::Directory, fault,
                    [&](DirRef folder, const char* name) {
                      return CopyToNewIn(at, folder, name, digest, fault);
                    });
}

bool CopyToNewIn(const FileAt& at, DirRef folder, const char* name,
                 Digest* digest, FileFault* fault) {
  FileRef source;
  if (!OpenAt(at, FileRole::Ledger, kReadShared, &source, fault))
    return false;
  FileRef copy;
  if (OsCode code = Os().CreateInDirectory(folder, name, &copy)) {
    Abandon(source);
    return Fail(fault, FileRole::Copy, code);
  }
  return CopyBytes(source, copy, digest, fault) &&
         LetGoOfWhole(source, copy, digest->size, fault) &&
         PutOnTheDisk(copy, folder, *digest, fault);
}

bool CopyOver(const char* from, const FileAt& at, const Digest& expected,
              FileFault* fault) {
  return InFolderOf(from, FileRole::Copy, fault,
                    [&](DirRef folder, const char* name) {
                      return CopyOverFrom(folder, name, at, expected, fault);
                    });
}

bool CopyOverFrom(DirRef folder, const char* name, const FileAt& at,
                  const Digest& expected, FileFault* fault) {
  FileRef source;
  FileFacts facts;
  if (OsCode code =
          Os().OpenInDirectory(folder, name, kReadShared, &source, &facts))
    return Fail(fault, FileRole::Copy, code);
  // The backup is checked whole before a byte of the file is written, so
  // that a damaged backup never replaces anything.
  Digest backup;
  if (!DigestOpenFile(source, FileRole::Copy, &backup, fault)) {
    Abandon(source);
    return false;
  }
  if (!SameDigest(backup, expected)) {
    Abandon(source);
    return Mismatch(fault, FileRole::Copy);
  }
  FileRef target;
  if (!OpenAt(at, FileRole::Ledger, kWriteAlone, &target, fault)) {
    Abandon(source);
    return false;
  }
  if (!WriteOver(source, target, expected.size, fault)) {
    Abandon(source);
    Abandon(target);
    return false;
  }
  if (!Close(source, FileRole::Copy, fault) ||
      !CutAndFlush(target, expected.size, fault)) {
    Abandon(target);
    return false;
  }
  return Close(target, FileRole::Ledger, fault);
}

bool MakeDirectoryPath(const std::string& path, FileFault* fault) {
  OsCode code = Os().MakeDirectory(path.c_str());
  if (code == kOsFileNotFound || code == kOsPathNotFound) {
    std::string parent = DirectoryOf(path);
    if (parent == path || parent == ".")
      return Fail(fault, FileRole::Directory, code);
    if (!MakeDirectoryPath(parent, fault)) return false;
    code = Os().MakeDirectory(path.c_str());
  }
  if (code == kOsOk) code = Os().FlushDirectory(DirectoryOf(path).c_str());
  if (code == kOsAlreadyExists) code = kOsOk;
  if (code) return Fail(fault, FileRole::Directory, code);
  return true;
}

bool CompareWithBackup(const FileAt& at, const char* backup,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault) {
  *comparison = Comparison{};
  return InFolderOf(backup, FileRole::Copy, fault,
                    [&](DirRef folder, const char* name) {
                      return CompareWithCopyIn(at, folder, name, period,
                                               comparison, fault);
                    });
}

bool CompareWithCopyIn(const FileAt& at, DirRef folder, const char* name,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault) {
  *comparison = Comparison{};
  FileRef file;
  if (!OpenAt(at, FileRole::Ledger, kReadShared, &file, fault)) return false;
  FileRef copy;
  FileFacts facts;
  if (OsCode code =
          Os().OpenInDirectory(folder, name, kReadShared, &copy, &facts)) {
    Abandon(file);
    return Fail(fault, FileRole::Copy, code);
  }
  bool compared =
      CompareOpenWithBackup(file, copy, period, comparison, fault);
  OsCode closedCopy = Os().Close(copy);
  OsCode closed = Os().Close(file);
  if (!compared) return false;
  if (closedCopy) return Fail(fault, FileRole::Copy, closedCopy);
  if (closed) return Fail(fault, FileRole::Ledger, closed);
  return true;
}

bool CompareOpenWithBackup(FileRef file, FileRef copy, LedgerPeriod period,
                           Comparison* comparison, FileFault* fault) {
  *comparison = Comparison{};
  Sha256 sha;
  Tally tally;
  bool equal = true;
  bool stamped = true;
  uint64_t offset = 0;
  for (;;) {
    size_t done, doneCopy;
    if (OsCode code = Os().ReadAt(file, offset, first, kChunk, &done))
      return Fail(fault, FileRole::Ledger, code);
    if (OsCode code = Os().ReadAt(copy, offset, second, kChunk, &doneCopy))
      return Fail(fault, FileRole::Copy, code);
    sha.Add(first, done);
    size_t whole = (done < doneCopy ? done : doneCopy) / EntrySize;
    CountEntries(first, done / EntrySize, period, tally);
    for (size_t e = 0; e < whole && (equal || stamped); ++e) {
      const unsigned char* a = first + e * EntrySize;
      const unsigned char* b = second + e * EntrySize;
      size_t from = 0;
      for (size_t field : DateFields) {
        if (std::memcmp(a + from, b + from, field - from) != 0) equal = false;
        from = field + sizeof(TData);
        // The date the re-stamp rule makes of the copy's, byte for byte:
        // its day kept, an empty date left empty.
        TData expected = LoadDate(b + field);
        RestampDate(expected, period.month, period.year);
        unsigned char wanted[sizeof(TData)];
        StoreDate(wanted, expected);
        if (std::memcmp(a + field, wanted, sizeof wanted) != 0)
          stamped = false;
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
      !DigestOpenFile(file, FileRole::Ledger, &comparison->digest, fault))
    return false;
  comparison->outsideDatesEqual = equal && comparison->sameSize;
  comparison->datesAsStamped = stamped && comparison->sameSize;
  comparison->datesToChange = tally.toChange;
  return true;
}

bool DigestOpenFile(FileRef file, FileRole role, Digest* digest,
                    FileFault* fault) {
  Sha256 sha;
  uint64_t offset = 0;
  for (;;) {
    size_t done;
    if (OsCode code = Os().ReadAt(file, offset, first, kChunk, &done))
      return Fail(fault, role, code);
    sha.Add(first, done);
    offset += done;
    if (done < kChunk) break;
  }
  digest->size = offset;
  sha.HexDigest(digest->sha256);
  return true;
}

bool CopyOverOpen(FileRef from, FileRef to, const Digest& expected,
                  FileFault* fault) {
  // The backup is checked whole before a byte of the file is written, so
  // that a damaged backup never replaces anything.
  Digest backup;
  if (!DigestOpenFile(from, FileRole::Copy, &backup, fault)) return false;
  if (!SameDigest(backup, expected)) return Mismatch(fault, FileRole::Copy);
  return WriteOver(from, to, expected.size, fault) &&
         CutAndFlush(to, expected.size, fault);
}
