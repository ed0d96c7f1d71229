// The repair's copies and digests: copies that are on the disk before
// anything relies on them, the digest of a file, a copy written back over
// its file, and the comparison of a re-stamped file with its backup. Every
// buffer is fixed, one set for each thread (several files are worked on at
// once): memory never follows the size of a file. How a file
// is reached is held_file.h's; how a path is taken apart, path_rules.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ledger/name_rules.h"
#include "repair/digest.h"
#include "repair/held_file.h"
#include "repair/path_rules.h"
#include "platform/platform.h"

// Reads the file at `path` whole, shared with everyone; a fault names it
// by `role`.
bool DigestFile(const FileAt& path, FileRole role, Digest* digest,
                FileFault* fault);
// Reads the open `file` whole and closes it; a fault names it by `role`.
bool DigestOpened(FileRef file, FileRole role, Digest* digest,
                  FileFault* fault);

// Copies the ledger `from` into its copy `name` of the open folder
// `folder`, a name that must not exist yet: the copy is flushed, its name
// flushed with its folder, and it is read back through the handle it was
// made with and compared with what was read from `from` (`digest`). A
// copy that fails is left where it is, never used. CopyToNew does the
// same for the copy at path `to`, its folder opened by that path.
bool CopyToNewIn(const FileAt& from, DirRef folder, const char* name,
                 Digest* digest, FileFault* fault);
bool CopyToNew(const FileAt& from, const char* to, Digest* digest,
               FileFault* fault);

// Writes the bytes of the copy `from` over the ledger `to` in place (its name,
// identity, links and rights stay), sets its size to match and flushes it.
// `expected` is what `from` must hold; a copy that does not is not used.
bool CopyOver(const char* from, const FileAt& to, const Digest& expected,
              FileFault* fault);
// The same with the copy `name` of the open folder `folder`.
bool CopyOverFrom(DirRef folder, const char* name, const FileAt& to,
                  const Digest& expected, FileFault* fault);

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

// A ledger as a re-stamp to `period` left it, against its copy `backup`.
struct Comparison {
  bool sameSize = false;
  bool outsideDatesEqual = false;  // every byte but the five date fields of
                                   // each whole entry, the tail included
  uint64_t datesToChange = 0;      // dates a re-stamp would still change
  bool datesAsStamped = false;     // every date of each whole entry is the
                                   // copy's re-stamped to the period: its
                                   // day kept, an empty one still empty
  Digest digest;                   // of the file
};
bool CompareWithBackup(const FileAt& path, const char* backup,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault);
// The same with the copy `name` of the open folder `folder`.
bool CompareWithCopyIn(const FileAt& path, DirRef folder, const char* name,
                       LedgerPeriod period, Comparison* comparison,
                       FileFault* fault);
// The same on the two files open (see DigestOpenFile).
bool CompareOpenWithBackup(FileRef file, FileRef copy, LedgerPeriod period,
                           Comparison* comparison, FileFault* fault);
