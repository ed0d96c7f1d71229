// The state of a run once the plan is agreed to: perstam, the run's own
// directory in the backup and its journal, and what became of the files.
// The run's loop and each file's steps are handed it; nothing else is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repair/journal.h"

struct Run {
  std::string perstam;      // the program, beside this one
  std::string directory;    // the run's own, in the backup
  std::string journalPath;  // in it
  Journal journal;
  uint64_t repaired = 0;
  uint64_t refused = 0;     // files found held by another program
  bool interrupted = false;  // stopped on request, the rest left alone
  // The kernel's guards in force (see GiveUpWritesElsewhere), by name.
  std::vector<std::string> guards;
};
