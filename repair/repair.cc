#include "repair/repair.h"

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "repair/backup_place.h"
#include "repair/exit_status.h"
#include "repair/path_rules.h"
#include "repair/leftovers.h"
#include "repair/options.h"
#include "repair/plan.h"
#include "repair/report.h"
#include "repair/run.h"
#include "repair/run_lock.h"
#include "repair/runs.h"
#include "repair/texts.h"
#include "repair/undo.h"
#include "repair/verify.h"
#include "words/json_report.h"
#include "words/say.h"

// The program's course, each part in a file of its own: the options
// (options.cc), or the undo (undo.cc), the runs kept (runs.cc) and their
// copies read back (verify.cc); the plan and its question
// (plan.cc); the run (run.cc), each file's steps (steps.cc) and what is
// said of each step's outcome (outcome_words.cc). What a part may change
// is what it is handed: the plan, the run, the report.

namespace {

std::vector<LockedTree> LockedTrees(const Plan& plan) {
  std::vector<LockedTree> trees;
  for (const Tree& tree : plan.trees) trees.push_back({tree.full, tree.isFile});
  return trees;
}

// The exit code when nothing more is done than what is behind.
int LeftAlone(uint64_t refused, uint64_t errors) {
  return refused || errors ? kRepairRefused : kRepairDone;
}

// A Ctrl+C before the run: nothing was changed, nothing more is done.
void StopIfAsked(Report& report) {
  if (!Os().Interrupted()) return;
  PlanTellerFor(report).InterruptedBefore(report);
  Finish(report, kRepairInterrupted);
}

// A second run on the same trees or backup stops here, before its plan:
// what it would plan, the first may be changing. A dry run changes
// nothing and locks nothing.
void HoldTrees(const RepairOptions& options, const Plan& plan,
               const std::string& backupPlace, Report& report) {
  if (options.dryRun) return;
  // From before the plan the kernel keeps the repair to its trees and
  // the backup directory's place, where its lock file comes too.
  GiveUpWritesElsewhere(WritePlaces(plan, backupPlace));
  if (plan.backupExists) LockBackupDirectory(plan.backupFull, report);
  LockTrees(LockedTrees(plan), report);
  ClearLeftovers(LockedTrees(plan), options.exclude, report);
}

[[noreturn]] void EndWithNothingToRepair(const Plan& plan, Report& report) {
  PlanTellerFor(report).NothingToRepair(report, SumsOf(plan));
  // Not one file could be looked at (a tree that is not there, say):
  // the repair asked for could not be made at all.
  Finish(report, plan.looked == 0 && plan.errors
                     ? kRepairFailed
                     : LeftAlone(plan.refused, plan.errors));
}

}  // namespace

void RepairMain() {
  RepairOptions options;
  TakeRepairArguments(options);
  if (!options.undo.empty()) UndoMain(options);
  if (!options.runs.empty()) RunsMain(options);
  if (!options.verify.empty()) VerifyMain(options);
  // A dry run only reads: before it reads anything it gives up every
  // right to write, so that no name in a tree it looks at can make it a
  // writer, whatever its own code would do.
  if (options.dryRun) (void)Os().LimitWrites(nullptr, 0);
  JsonReport document;
  Report report;
  if (options.json) {
    report.json = &document;
    document.Begin();
  }
  Plan plan;
  TakeTrees(options, plan, report);
  plan.backupExists =
      CheckBackupDirectory(options.backup, plan.backupFull, report);
  // The backup directory's place: the backup, or until it is made the
  // directory it is made in.
  const std::string backupPlace =
      plan.backupExists ? plan.backupFull : DirectoryOf(plan.backupFull);
  HoldTrees(options, plan, backupPlace, report);
  Run run;
  if (!options.dryRun) FindPerstam(run, report);
  // From here a Ctrl+C stops the program where nothing is left half done:
  // after the plan or the question, or between two files of the run.
  Os().CatchInterrupt();
  {
    // perstam's own directory, for a file whose folder takes no new name
    // from the account running, is made in the run's directory, on the
    // backup's file system: the plan counts on its place.
    SpareRunPlace spare(backupPlace);
    MakePlan(options, plan, report);
  }
  if (!plan.files.empty()) CheckRoom(plan, plan.backupExists, report);
  if (plan.files.empty()) EndWithNothingToRepair(plan, report);
  StopIfAsked(report);
  if (!Agreed(options, plan, report)) {
    // A Ctrl+C while the question waited ends it, whatever was answered.
    StopIfAsked(report);
    Finish(report, kRepairRefused);
  }
  StopIfAsked(report);
  Carry(plan, run, report);
  ShowRunTotals(plan, run, report);
  Finish(report, run.interrupted
                     ? kRepairInterrupted
                     : LeftAlone(plan.refused + run.refused, plan.errors));
}
