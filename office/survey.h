// The survey of an office: the walk of its trees (see walk.h) with the
// figures of every ledger file found, handed on in the walk's order. Both
// the read-only scan and the repair take their files from here, so that
// they see the same files, by the same rules, with the same figures.
//
// A file reached under a second name (a hard link) is handed on once, at
// its first name. A file that cannot be read, or a directory that cannot be
// listed, costs only itself.
//
// On a server share every call is a round trip, so the survey keeps
// several directories and files in hand at once, each on a thread of its
// own, and opens each file and directory below a root through its
// directory rather than by the whole path, never through a link. What it hands on is all the same exactly what a walk that reads
// one file after another would hand on, in the same order, on the calling
// thread; memory follows the number in hand, never the number or size of
// the files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ledger/name_rules.h"
#include "office/tally.h"
#include "office/trouble.h"
#include "office/walk.h"
#include "platform/platform.h"

// Where a file handed on lies: its directory, open while the file is
// handed on (no handle, -1, for a root named alone, opened by its path),
// and its name there.
struct FilePlace {
  DirRef dir;
  const char* name = "";
  // The directories in `dir` that a repair made to run perstam in (a
  // second name of the file it ran on, beside it; one a killed run left
  // behind), which the walk passes over: none for a root named alone.
  const std::vector<std::string>* ownRuns = nullptr;
};

// What a visitor's Check found out of a file, of the visitor's own kind,
// kept with the file till it is handed on.
class FileNote {
 public:
  virtual ~FileNote() = default;
};

class SurveyVisitor {
 public:
  virtual ~SurveyVisitor() = default;
  // Set by the survey for the time of each File call: a visitor that opens
  // the file again does so through its directory, never by its path.
  FilePlace place;
  // Set for the time of each File call too: what Check made of the file,
  // or null.
  const FileNote* note = nullptr;
  // Called on the reader that read a ledger file whole, at once, while its
  // directory is open (the file itself is closed again): what a visitor
  // would ask the disk of the file at its turn can be asked here, beside
  // the other files in hand, and is handed to File with it as `note`.
  // Readers call it at the same time for different files, while File runs
  // on the calling thread: it may read only what stays as it is for the
  // walk. None by default: a visitor that asks nothing costs nothing.
  virtual std::unique_ptr<FileNote> Check(const char* path,
                                          const FilePlace& place,
                                          LedgerPeriod period,
                                          const Tally& tally,
                                          const FileFacts& facts) const {
    (void)path;
    (void)place;
    (void)period;
    (void)tally;
    (void)facts;
    return nullptr;
  }
  // A ledger file read whole: the path NUL-ended, its period and figures,
  // and which file it is (its facts as it was opened).
  virtual void File(const char* path, size_t length, LedgerPeriod period,
                    const Tally& tally, const FileFacts& facts) = 0;
  // A directory or file that could not be looked at (see TreeVisitor).
  virtual void Failed(const char* path, size_t length,
                      const Trouble& trouble) = 0;
  // Another name of a file handed on already (a hard link), met further
  // on: not handed on again, only told, so that a visitor can tell
  // whether every name the file has lies in what was walked.
  virtual void OtherName(const FileFacts& facts) { (void)facts; }
};

// The most directory listings and files in hand at once: enough to keep a
// share busy, few enough for a local disk.
inline constexpr size_t kSurveyInFlight = 32;

// Surveys `roots` in turn, with at most `inFlight` (1 or more) file-system
// calls under way at once. Should the visitor end the process, the calls
// under way are let finish first (see SetStopBeforeEnd).
void SurveyTrees(const std::vector<std::string>& roots, const WalkRules& rules,
                 SurveyVisitor& visitor, size_t inFlight = kSurveyInFlight);

// Which of `roots` to survey so that each file is met once: a root named
// twice, or lying within another root that is a directory (both as full
// paths), is left out, for the other's walk takes its files. The indexes
// kept, in order. A root whose full path cannot be had is kept: its walk
// tells the trouble.
std::vector<size_t> DistinctRoots(const std::vector<std::string>& roots);
