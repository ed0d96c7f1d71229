// Every line a journal holds, as this system writes it and reads it back:
// the run's start and its plan, each step of a file's repair, an undo's
// two lines for each file it puts back, and the word that a run was
// stopped on request. The repair, the undo, --runs and --verify all go
// through here, so that a line's shape is stated once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledger/name_rules.h"
#include "platform/platform.h"
#include "platform/program_run.h"
#include "repair/digest.h"

// What a line tells, by its "step".
enum class LineStep {
  Started,      // the run's trees and how many files it plans
  Planned,      // a file the run is to repair
  BackedUp,     // its copy is on the disk
  Restamped,    // perstam re-stamped it
  Checked,      // the check found it as it should be
  Refused,      // left as it was; the run went on
  Failed,       // a failure that stopped the run
  Restored,     // put back after a failure
  Undoing,      // an undo begins to put it back
  Undone,       // an undo put it back
  Interrupted,  // the run stopped on request after the files before
  Other,        // no step of ours (or none at all)
  PassedOver,   // a file the plan passed over, never touched, and why
};
LineStep StepOf(const nlohmann::json& line);

// ---- written ----

// A tree of the run: its full path, and its name in the backup.
struct JournalTree {
  std::string path;
  std::string label;
};
// `guards`: the kernel's guards in force for the run (see
// GiveUpWritesElsewhere), by name.
nlohmann::json StartedLine(const std::vector<JournalTree>& trees,
                           uint64_t files,
                           const std::vector<std::string>& guards);
nlohmann::json PlannedLine(const std::string& full, LedgerPeriod period,
                           uint64_t datesToChange, const FileFacts& identity);

// The lines of a file's steps, each with the file's path and, when one is
// known (index 0: none), its identity.
struct FileOfLine {
  const std::string& full;
  const FileFacts& identity;
};
nlohmann::json BackedUpLine(const FileOfLine& file,
                            const std::string& backupName,
                            const Digest& before);
nlohmann::json RestampedLine(const FileOfLine& file, const ProgramRun* run);
nlohmann::json CheckedLine(const FileOfLine& file, const Digest& after);
nlohmann::json RestoredLine(const FileOfLine& file, const Digest& before);
nlohmann::json RefusedLine(const FileOfLine& file, const char* reason,
                           const ProgramRun* run);
// A failure: what failed, the system's code (0: none), the check that
// failed (null: none) with the digest it found, and perstam's run where
// perstam is what failed.
struct FailedFields {
  const char* what;
  OsCode code = kOsOk;
  const char* check = nullptr;
  const Digest* after = nullptr;
  const ProgramRun* perstam = nullptr;
};
nlohmann::json FailedLine(const FileOfLine& file, const FailedFields& failed);

// perstam's exit code and what it said: its first and last lines, as it
// wrote them, without the row of dots between (a line's, or the JSON
// document's).
void PutPerstam(nlohmann::json& object, const ProgramRun& run);

nlohmann::json UndoingLine(const std::string& path);
nlohmann::json UndoneLine(const std::string& path, const Digest& putBack);
nlohmann::json InterruptedLine();
// A file the plan passed over: its full path, which file it was (index 0:
// none read) and the refusal's word.
nlohmann::json PassedOverLine(const FileOfLine& file, const char* reason);

// ---- read ----

// A started line's trees (null when it has no list of them), each tree's
// path taken with TakeTreePath; and the number of files it planned.
const nlohmann::json* TreesOf(const nlohmann::json& started);
bool TakeTreePath(const nlohmann::json& tree, std::string* path);
bool TakeFiles(const nlohmann::json& started, uint64_t* files);

// A backed-up line: the file, its copy's name in the run's directory, and
// the copy's digest.
struct BackedUp {
  std::string path;
  std::string backup;
  uint64_t size = 0;
  Sha256Bytes sha256;
};
enum class BackedUpRead { Whole, NoPath, NoBackup, NoDigest };
BackedUpRead TakeBackedUp(const nlohmann::json& line, BackedUp* out);

// The digest a line holds of the file before (a backed-up line's copy) or
// after the run (a checked line's); false when it holds none.
bool TakeBefore(const nlohmann::json& line, Sha256Bytes* digest);
bool TakeAfter(const nlohmann::json& line, Sha256Bytes* digest);
