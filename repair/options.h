// kprnapraw's command line: a repair (--backup, the trees and what to do
// with the plan) or an undo (--undo and the journal). --help and every
// usage error end the process here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest argument taken: a path as long as the walk takes. A longer
// one is refused, not cut, so that no other place than the one named is
// ever touched.
inline constexpr size_t kRepairArgumentMax = 4095;

struct RepairOptions {
  std::string backup;                // where each run's sub-directory goes
  std::vector<std::string> exclude;  // name patterns the walk passes over
  bool dryRun = false;               // show the plan (or what an undo
                                     // would do), change nothing
  bool yes = false;                  // repair without asking
  bool json = false;
  std::vector<std::string> trees;    // for an undo: only files at or
                                     // below these are put back
  std::string undo;                  // the journal of the run to undo
  std::string runs;                  // the backup directory whose runs to list
  std::string verify;                // the journal whose copies to read
};

void TakeRepairArguments(RepairOptions& options);

// "Błąd: <text><value><after>", a line end and the pointer to the help;
// ends the process with the failure code.
[[noreturn]] void RepairUsageError(const char* text,
                                   const char* value = nullptr,
                                   size_t valueLength = 0,
                                   const char* after = nullptr);
