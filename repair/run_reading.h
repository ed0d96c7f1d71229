// One reading of a run's journal: each decoded line, in order, brings the
// state of its file up to date (claimed by the run, left as it was, being
// undone, undone, changed again by a later run), and the run's figures
// with it. The undo asks it what each file is, the check of later runs
// what they did to the files this run claims, --runs for the figures. A
// new kind of step is one change here.
//
// The files are kept in a table of fixed-size entries keyed by the
// SHA-256 of each path, so memory follows the number of files, never the
// length of the journal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "repair/digest.h"
#include "repair/journal_lines.h"

// ---- each file's state ----

struct Slot {
  Sha256Bytes key;        // SHA-256 of the path's bytes
  Sha256Bytes before;     // the backup's digest
  Sha256Bytes after;      // the file's, as the run checked it
  uint64_t backupAt = 0;  // 1 + where the file's first backup line starts;
                          // 0: an empty slot
  uint64_t size = 0;      // the backup's size
  uint8_t flags = 0;
};

enum : uint8_t {
  kSlotChecked = 1,    // the run checked it
  kSlotLeftAsWas = 2,  // the run refused it or put it back
  kSlotUndoing = 4,    // an undo began to put it back and did not end
  kSlotUndone = 8,     // an undo put it back
  kSlotLater = 16,     // a later run changed it again (while one is read)
};

// True when this run still stands behind the file: it checked it, did not
// leave it as it was, and no undo has put it back.
bool Claimed(const Slot& slot);

class FileTable {
 public:
  Slot* Find(const Sha256Bytes& key);
  // The slot for `key`, new (backupAt 0) if it had none.
  Slot* Add(const Sha256Bytes& key);
  std::vector<Slot>& slots() { return slots_; }
  size_t size() const { return used_; }

 private:
  size_t Start(const Sha256Bytes& key) const;
  void Grow();
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The table's key for a path.
Sha256Bytes KeyOf(const std::string& path);

// One line of the run's own journal, of the file at `path` (a backed-up
// line decoded in `backedUp`, starting at `at`), taken into the table.
void TakeFileLine(FileTable& table, const nlohmann::json& line,
                  const std::string& path, const BackedUp* backedUp,
                  uint64_t at);
// One line of a later run's journal, of a file this run claims: true when
// that run changed the file again from another state than this run left
// (it is to be undone first).
bool TakeLaterLine(FileTable& table, const nlohmann::json& line,
                   const std::string& path);

// ---- the run's figures ----

// What a run's journal tells of it, as far as it goes.
struct RunSummary {
  bool started = false;            // it has the run's first line
  std::vector<std::string> trees;  // as the file calls take them
  uint64_t files = 0;              // planned to repair, as the first line
                                   // tells it
  bool filesTold = false;          // the first line told how many
  uint64_t planned = 0;            // the "planned" lines
  uint64_t repaired = 0;           // checked after perstam
  uint64_t refused = 0;            // left as they were during the run
  uint64_t failed = 0;             // a failure that stopped the run
  uint64_t undone = 0;             // put back by an undo since
  uint64_t passedOver = 0;         // passed over by the plan, never planned
};

// Adds one line of the journal to the summary.
void TakeRunLine(RunSummary& summary, const nlohmann::json& line);

// How the run ended, as its journal shows it: every planned file came to
// its end; a failure stopped it; or the journal ends before (the run was
// killed, or the power went). A journal without its first line is none.
enum class RunEnd { Finished, Stopped, Interrupted, NotARun };
RunEnd EndOf(const RunSummary& summary);
// How many files the run planned: as its first line tells, or (a first
// line that does not) as many as its "planned" lines; and how many of them
// came to their end (repaired, left as they were, or failed).
uint64_t PlannedOf(const RunSummary& summary);
uint64_t EndedOf(const RunSummary& summary);

// How many files the run passed over: those the plan did and those left
// as they were during the run, as the run's own totals count them.
uint64_t RefusedOf(const RunSummary& summary);

// How much of it an undo put back.
enum class RunUndo { None, Part, Whole };
RunUndo UndoOf(const RunSummary& summary);
