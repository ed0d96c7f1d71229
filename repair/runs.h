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
#include "repair/run_names.h"    // StartOfRun
#include "repair/run_reading.h"  // RunSummary, TakeRunLine

// Lists the runs of options.runs and ends the process.
[[noreturn]] void RunsMain(const RepairOptions& options);
