// How each step of a file's repair ends, and the record the steps share.
//
// A file is repaired in steps: its copy in the backup, the re-stamp by
// perstam, the check against the copy, and after a failure its putting
// back. Each step fills in the file's record and returns its outcome:
// done, refused (the file is left as it is and the run goes on) or failed
// (the file is put back and the run stops). What the journal, the JSON
// document and the console say of an outcome is outcome_words' alone.
#pragma once

#include <string>

#include "platform/platform.h"
#include "repair/files.h"

enum class FileStep { Copy, Restamp, Check, PutBack };

// Why a file a re-stamp would change is left alone.
enum class Refusal {
  NotAMonth,  // its name's month is none of 1-12 (in the plan)
  InBackup,   // it lies in the backup directory (in the plan)
  Locked,     // another program holds it (in the plan, or when its turn
              // came)
  ReadOnly,   // it may not be written: its rights or a read-only mount (in
              // the plan, or perstam said so and left it as it was)
  Untouched,  // perstam failed on it but left it as it was: its report
              // says it stopped before converting, the digest agrees
  Changed,    // its name is now a link, or leads to another file than the
              // plan saw (when its turn came, or between its steps)
  Holes,      // it takes far less on the disk than its size: a re-stamp
              // would fill its holes (in the plan)
  NoOwnDirectory,  // perstam's own directory beside it could not be made
                   // (its turn came): perstam never started on it
  FolderShut,  // its folder is one where the account may make no name, so
               // no directory of perstam's beside it (in the plan)
  CopyPathTooLong,  // its copy's path in the run's directory would be longer
                    // than the system names (in the plan)
  FolderPathTooLong,  // its folder's path is too long for perstam to be
                      // started in it (Windows; in the plan)
  OtherNames,  // it has a name outside the trees walked too (a hard link),
               // which a re-stamp in place would change unasked (in the
               // plan)
};

// What failed.
enum class Failure {
  Backup,   // the copy (the system's code, or the copy read back differs)
  Start,    // perstam could not be started (the system's code)
  Perstam,  // perstam ended without re-stamping (its run, in the record)
  Read,     // the re-stamped file or its copy could not be read for the
            // check (the system's code and the name it concerned)
  Check,    // the re-stamped file is not what it should be (which check)
  Restore,  // the copy could not be put back (the system's code, or the
            // copy is not what was copied)
};

// Which of the check's tests a re-stamped file failed.
enum class CheckFailure {
  None,
  Size,          // its size is not the copy's
  OutsideDates,  // a byte outside the date fields differs from the copy's
  DatesLeft,     // a re-stamp would still change a date
  OtherDates,    // a date is not the copy's with the new month and year: its
                 // day changed, or it was emptied or filled
};

struct Outcome {
  enum class Kind { Done, Refused, Failed };
  FileStep step = FileStep::Copy;
  Kind kind = Kind::Done;
  Refusal refusal = Refusal::Locked;  // refused: why
  // Failed: what failed; the system's code, where it gave one, and the
  // name it concerned when that is not the file's own; a copy that is not
  // what was copied; the check that failed. A failed re-stamp has
  // perstam's run in the record.
  Failure what = Failure::Backup;
  OsCode code = kOsOk;
  std::string path;
  bool mismatch = false;
  CheckFailure check = CheckFailure::None;
  // A put back that is done: whether the copy was written over the file
  // (else the file was found as it was).
  bool restored = false;
};

// One file's repair, as its steps leave it.
struct FileRecord {
  std::string path;        // as the walk gave it
  std::string full;        // as the journal names it
  std::string backupName;  // in the run's directory
  std::string backup;      // the copy, as the file calls take it
  FileFacts identity;      // which file the plan saw (volume and index)
  bool copied = false;     // the copy is made: the file may be touched
  Digest before;           // the file as copied
  // perstam's run, once it ran: its exit and output.
  const ProgramRun* perstam = nullptr;
  Digest after;            // the file as checked
};
