// The repair's own file work: copies that are on the disk before anything
// relies on them, the digest of a file, and the comparison of a re-stamped
// file with its backup. Every buffer is static: memory never follows the
// size of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ledger/name_rules.h"
#include "platform/platform.h"

// A file's size and SHA-256, as lowercase hex.
struct Digest {
  uint64_t size = 0;
  char sha256[65] = {};
};
bool SameDigest(const Digest& a, const Digest& b);

// Which file a failed step concerned and the system's code; kOsOk with
// `mismatch` when a copy read back differs from what was written.
struct FileFault {
  const char* path = nullptr;
  OsCode code = kOsOk;
  bool mismatch = false;
};

// Reads the file at `path` whole, shared with everyone.
bool DigestFile(const char* path, Digest* digest, FileFault* fault);

// Copies `from` into `to`, a name that must not exist yet, in directory
// `toDirectory`: the copy is flushed, its name flushed with its directory,
// and it is read back from the disk and compared with what was read from
// `from` (`digest`). A copy that fails is left where it is, never used.
bool CopyToNew(const char* from, const char* to, const char* toDirectory,
               Digest* digest, FileFault* fault);

// Writes the bytes of `from` over the file `to` in place (its name,
// identity, links and rights stay), sets its size to match and flushes it.
// `expected` is what `from` must hold; a copy that does not is not used.
bool CopyOver(const char* from, const char* to, const Digest& expected,
              FileFault* fault);

// The same three on files already open, for a caller that has made sure
// which files they are (an undo, which opens each through its directory
// and never through a link): nothing is looked up by name again, and the
// files stay open, the caller's to close. The names only tell a fault.
bool DigestOpenFile(FileRef file, const char* path, Digest* digest,
                    FileFault* fault);
bool CopyOverOpen(FileRef from, const char* fromPath, FileRef to,
                  const char* toPath, const Digest& expected,
                  FileFault* fault);

// Creates directory `path` and those missing above it, each new one
// flushed into its parent; one that exists already is taken as it is.
bool MakeDirectoryPath(const std::string& path, FileFault* fault);

// The directory part of a path ("." for a bare name) and the name part.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);
// `directory` and `name` joined by one separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// A file as a re-stamp to `period` left it, against its backup.
struct Comparison {
  bool sameSize = false;
  bool outsideDatesEqual = false;  // every byte but the five date fields of
                                   // each whole entry, the tail included
  uint64_t datesToChange = 0;      // dates a re-stamp would still change
  Digest digest;                   // of the file
};
bool CompareWithBackup(const char* path, const char* backup,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault);
// The same on the two files open (see DigestOpenFile).
bool CompareOpenWithBackup(FileRef file, const char* path, FileRef copy,
                           const char* backup, LedgerPeriod period,
                           Comparison* comparison, FileFault* fault);
