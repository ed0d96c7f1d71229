// One file's repair, as its steps: the copy in the backup (on the disk
// and read back), the re-stamp by perstam on that very file, the
// check of the result against the copy and, after a failure, putting the
// copy back. Each step returns its outcome (repair/outcome.h); each done
// step goes into the journal before the next begins.
#pragma once

#include <string>

#include "repair/plan.h"
#include "repair/report.h"
#include "repair/run_state.h"

enum class FileEnd { Repaired, Refused };

// Repairs `file`, of `tree`, into `backupName` in the run's directory,
// telling each step in the run's journal and the end in `report`. Every
// step reaches the file through its directories as HeldFile does: a file
// whose name no longer leads to the file the plan saw is refused. A
// failure puts the file back and stops the run: it does not return.
FileEnd RepairFile(const PlannedFile& file, const Tree& tree,
                   const std::string& backupName, Run& run, Report& report);
