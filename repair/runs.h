// kprnapraw --runs=BACKUPDIR: the runs a backup directory keeps, each in a
// directory of its own named for its start, with its copies and its
// journal. What each run did is read from its journal alone, a line at a
// time; the office is not looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "repair/options.h"
#include "repair/run_names.h"  // StartOfRun

// What a run's journal tells of it, as far as it goes.
struct RunSummary {
  bool started = false;            // it has the run's first line
  std::vector<std::string> trees;  // as the file calls take them
  uint64_t files = 0;              // planned to repair
  uint64_t repaired = 0;           // checked after perstam
  uint64_t refused = 0;            // left as they were during the run
  uint64_t failed = 0;             // a failure that stopped the run
  uint64_t undone = 0;             // put back by an undo since
};

// Adds one line of the journal to the summary.
void TakeRunLine(RunSummary& summary, const nlohmann::json& line);

// How the run ended, as its journal shows it: every planned file came to
// its end; a failure stopped it; or the journal ends before (the run was
// killed, or the power went). A journal without its first line is none.
enum class RunEnd { Finished, Stopped, Interrupted, NotARun };
RunEnd EndOf(const RunSummary& summary);

// How much of it an undo put back.
enum class RunUndo { None, Part, Whole };
RunUndo UndoOf(const RunSummary& summary);

// Lists the runs of options.runs and ends the process.
[[noreturn]] void RunsMain(const RepairOptions& options);
