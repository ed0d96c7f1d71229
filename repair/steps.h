// One file's repair, as its steps: the copy in the backup (on the disk
// and read back), the re-stamp by perstam in the file's own directory, the
// check of the result against the copy and, after a failure, putting the
// copy back. Each step returns its outcome (repair/outcome.h); each done
// step goes into the journal before the next begins.
#pragma once

#include <string>

#include "repair/plan.h"
#include "repair/report.h"
#include "repair/run_state.h"

enum class FileEnd { Repaired, Refused };

// Repairs `file` into `backupName` in the run's directory, telling each
// step in the run's journal and the end in `report`. A failure puts the
// file back and stops the run: it does not return.
FileEnd RepairFile(const PlannedFile& file, const std::string& backupName,
                   Run& run, Report& report);
