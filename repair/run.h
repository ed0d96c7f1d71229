// The run of an agreed plan: perstam beside this program, the run's own
// directory in the backup with its journal, the whole plan in the journal
// before any file is touched, then each file in turn under a progress
// line, and the run's totals. A failure on a file stops the run there.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "repair/plan.h"
#include "repair/report.h"
#include "repair/run_state.h"

// Where the run and every perstam it starts write: `backup` (the backup
// directory, or before it is made the directory it is made in) and the
// trees; a tree that is a file lends its directory, where perstam's own
// directory is made.
std::vector<std::string> WritePlaces(const Plan& plan,
                                     const std::string& backup);
// While it lives, perstam's own directory for a file whose folder takes no
// new name from the account running is made in `place`, on the same file
// system (see UseSpareRunPlace); a place that cannot be opened is none.
class SpareRunPlace {
 public:
  explicit SpareRunPlace(const std::string& place);
  ~SpareRunPlace();
  SpareRunPlace(const SpareRunPlace&) = delete;
  SpareRunPlace& operator=(const SpareRunPlace&) = delete;

 private:
  DirRef dir_;
  bool open_ = false;
};

// perstam beside this program: the one installed with it. None there ends
// the program.
void FindPerstam(Run& run, Report& report);
// Carries out the plan: the run's directory and journal, then each file.
void Carry(const Plan& plan, Run& run, Report& report);
// The figures of the run, the plan's refusals with its own, and how to
// undo it.
void ShowRunTotals(const Plan& plan, const Run& run, Report& report);
