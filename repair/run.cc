#include "repair/run.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "office/survey.h"
#include "office/walk.h"
#include "platform/platform.h"
#include "repair/backup_place.h"
#include "repair/files.h"
#include "repair/in_flight.h"
#include "repair/journal_lines.h"
#include "repair/outcome_words.h"
#include "repair/run_lock.h"
#include "repair/run_names.h"
#include "repair/run_teller.h"
#include "repair/steps.h"
#include "repair/texts.h"
#include "words/say.h"

namespace {

#ifdef _WIN32
constexpr char kPerstamName[] = "perstam.exe";
#else
constexpr char kPerstamName[] = "perstam";
#endif

// The run's own directory in the backup, named for its start: a new one
// every time, never one that holds anything. The journal is created in it.
void MakeRunDirectory(const Plan& plan, Run& run, Report& report) {
  // Made now, once agreed to: a plan declined leaves nothing behind.
  if (!plan.backupExists) {
    MakeBackupDirectory(plan.backupFull, report);
    LockBackupDirectory(plan.backupFull, report);
  }
  run.guards = GiveUpWritesElsewhere(WritePlaces(plan, plan.backupFull));
  LocalTime t;
  Os().GetLocalTime(&t);
  for (unsigned n = 1;; ++n) {
    run.directory = JoinPath(plan.backupFull, MakeRunName(t, n));
    OsCode code = Os().MakeDirectory(run.directory.c_str());
    if (code == kOsAlreadyExists && n < 1000) continue;
    if (code == kOsOk) code = Os().FlushDirectory(plan.backupFull.c_str());
    if (code)
      FailEarly(report, "make_directory", kErrMakeDirectory, run.directory,
                code);
    break;
  }
  run.journalPath = JournalIn(run.directory);
  if (OsCode code = run.journal.Create(run.journalPath.c_str(),
                                       run.directory.c_str()))
    FailEarly(report, "journal", kErrJournal, run.journalPath, code);
}

// The journal's first lines: the trees, each planned file and each passed
// over, on the disk at once, in one write and one flush, before any file
// is touched.
void JournalPlan(const Plan& plan, Run& run, Report& report) {
  std::vector<JournalTree> trees;
  for (const Tree& tree : plan.trees) trees.push_back({tree.full, tree.label});
  OsCode code = run.journal.Add(StartedLine(trees, plan.files.size(), run.guards));
  for (const PlannedFile& file : plan.files) {
    if (code) break;
    code = run.journal.Add(PlannedLine(file.full, file.period,
                                       file.tally.toChange, file.identity));
  }
  for (const PassedOver& file : plan.passedOver) {
    if (code) break;
    code = run.journal.Add(PassedOverLine({file.full, file.identity},
                                          RefusalKey(file.refusal)));
  }
  if (code == kOsOk) code = run.journal.Flush();
  if (code) FailEarly(report, "journal", kErrJournal, run.journalPath, code);
}

}  // namespace

std::vector<std::string> WritePlaces(const Plan& plan,
                                     const std::string& backup) {
  std::vector<std::string> places;
  places.push_back(backup);
  for (const Tree& tree : plan.trees)
    places.push_back(tree.isFile ? DirectoryOf(tree.full) : tree.full);
  return places;
}

SpareRunPlace::SpareRunPlace(const std::string& place) {
  open_ = Os().OpenDirectory(place.c_str(), &dir_) == kOsOk;
  if (open_) Os().UseSpareRunPlace(dir_);
}

SpareRunPlace::~SpareRunPlace() {
  if (!open_) return;
  Os().UseSpareRunPlace(DirRef{});
  // Only made names in: a close that fails loses nothing.
  (void)Os().CloseDirectory(dir_);
}

void FindPerstam(Run& run, Report& report) {
  static char self[kWalkPathMax + 1];
  size_t n = Os().ExecutablePath(self, kWalkPathMax);
  self[n] = '\0';
  run.perstam = JoinPath(DirectoryOf(self), kPerstamName);
  bool isDirectory = false;
  if (!Os().FindEntry(run.perstam.c_str(), &isDirectory) || isDirectory)
    FailEarly(report, "no_perstam", kErrNoPerstam, run.perstam, kOsOk);
}

void Carry(const Plan& plan, Run& run, Report& report) {
  const RunTeller& teller = TellerFor(report);
  MakeRunDirectory(plan, run, report);
  // perstam's own directory for a file whose folder takes no name from us
  // is made in the run's directory.
  SpareRunPlace spare(run.directory);
  // Each tree's top and the run's directory, opened once: the files'
  // steps look up no whole path again.
  RunHandles handles;
  if (OsCode code = handles.Open(plan.trees, run.directory))
    FailEarly(report, "backup", kErrBackup, run.directory, code);
  teller.RunDirectory(report, run);
  JournalPlan(plan, run, report);

  teller.FilesBegin(report);
  ClearProgress(report);
  RestartProgress(report);
  // Several files at once, as many as the survey reads: on a share each
  // step is round trips, which files in flight overlap. Each file's steps
  // go in their order on one worker; what is told is told here, in the
  // plan's order, as each file's turn comes. A Ctrl+C, or a failure that
  // stops the run, starts no other file: those under way are finished (or
  // put back), so each file is repaired or as it was.
  const size_t all = plan.files.size();
  const size_t bound = kSurveyInFlight;
  std::vector<FileResult> results(all < bound ? all : bound);
  InFlight inFlight(results.size());
  FileTurns turns(plan.files);
  bool stop = false;
  if (all > 0) DrawProgress(report, kRepairProgress, 1, all);
  inFlight.Run(
      all,
      [&](size_t i) {
        FileResult& result = results[i % results.size()];
        result = FileResult{};
        const PlannedFile& file = plan.files[i];
        RepairFile(file, i, turns, plan.trees[file.tree],
                   BackupName(plan, file), run, handles, &result);
      },
      [&](size_t i, std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
        switch (TellFile(results[i % results.size()], run, report)) {
          case FileEnd::Repaired: ++run.repaired; break;
          case FileEnd::Refused: ++run.refused; break;
          case FileEnd::Failed:
            stop = true;
            inFlight.Stop();
            break;
        }
        if (!stop && i + 1 < all && !Os().Interrupted())
          DrawProgress(report, kRepairProgress, i + 2, all);
      },
      [] { return !Os().Interrupted(); });
  if (stop) {
    ClearProgress(report);
    StopRun(run, report);
  }
  ClearProgress(report);
  teller.FilesEnd(report);
  run.interrupted = Os().Interrupted();
  if (run.interrupted) {
    if (OsCode code = run.journal.Write(InterruptedLine()))
      FailEarly(report, "journal", kErrJournal, run.journalPath, code);
  }
  if (OsCode code = run.journal.Close())
    FailEarly(report, "journal", kErrJournal, run.journalPath, code);
}

void ShowRunTotals(const Plan& plan, const Run& run, Report& report) {
  TellerFor(report).Totals(report, plan, run);
}
