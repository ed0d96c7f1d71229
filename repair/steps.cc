#include "repair/steps.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/outcome.h"
#include "repair/outcome_words.h"
#include "repair/run_teller.h"
#include "repair/texts.h"
#include "words/say.h"

// A step knows nothing of the journal or the console: it does its work,
// fills in the record and returns how it ended. RepairFile writes a done
// step into the journal and goes on; a refusal is told and the file left
// as it is; a failure first puts the file back, before anything else can
// fail (the journal, the console), then is told and stops the run.

namespace {

// What perstam's last line is when it could not open a file another
// program holds: nothing was written.
constexpr char kLockedReport[] = "I/O error 32.";
// ... and when it may not write it (its rights, a read-only mount).
constexpr char kDeniedReport[] = "File access denied.";
constexpr char kPerstamDone[] = "Koniec.";
// perstam's report of a failure, and the line it writes before it starts
// converting: a report with no such line came before any write.
constexpr char kPerstamReport[] = "Exception EInOutError in module ";
constexpr char kPerstamConverting[] = "Konwertuj\xA9 dane z ";

Outcome Done(FileStep step) {
  Outcome outcome;
  outcome.step = step;
  return outcome;
}

Outcome Refused(FileStep step, Refusal refusal) {
  Outcome outcome;
  outcome.step = step;
  outcome.kind = Outcome::Kind::Refused;
  outcome.refusal = refusal;
  return outcome;
}

Outcome Failed(FileStep step, Failure what, OsCode code = kOsOk,
               bool mismatch = false) {
  Outcome outcome;
  outcome.step = step;
  outcome.kind = Outcome::Kind::Failed;
  outcome.what = what;
  outcome.code = code;
  outcome.mismatch = mismatch;
  return outcome;
}

bool Holds(const ProgramRun& run, const char* text) {
  std::string_view output(run.output, run.outputLength);
  return output.find(text) != std::string_view::npos;
}

bool EndsWith(const ProgramRun& run, const char* text) {
  size_t n = run.outputLength;
  while (n > 0 && (run.output[n - 1] == '\n' || run.output[n - 1] == '\r'))
    --n;
  size_t t = std::strlen(text);
  return n >= t && std::memcmp(run.output + n - t, text, t) == 0;
}

// Stops the run after a failure on a file, which is told already.
[[noreturn]] void Stopped(Run& run, Report& report) {
  // Each line went to the disk as it was written: a close that fails
  // loses nothing, and the run stops all the same.
  (void)run.journal.Close();
  TellerFor(report).Stopped(report, run);
  Finish(report, kRepairFailed);
}

// Writes a step's line into the journal. A journal that cannot take it
// stops the run: it could not go on telling the truth.
void JournalStep(Run& run, Report& report, const nlohmann::json& line) {
  if (OsCode code = run.journal.Write(line)) {
    ClearProgress(report);
    TellerFor(report).JournalFailed(report, run, code);
    Stopped(run, report);
  }
}

// 1. The copy, on the disk and read back, before the file is touched.
Outcome Copy(FileRecord& record, const HeldFile& held) {
  std::string directory = DirectoryOf(record.backup);
  FileFault fault;
  if (!MakeDirectoryPath(directory, &fault) ||
      !CopyToNew(held, record.backup.c_str(), directory.c_str(),
                 &record.before, &fault)) {
    if (fault.moved) return Refused(FileStep::Copy, Refusal::Changed);
    // Another program took the file since the plan: perstam would end with
    // "I/O error 32." just as well. Nothing was copied nor touched.
    if (fault.code == kOsSharingViolation && fault.role == FileRole::Ledger)
      return Refused(FileStep::Copy, Refusal::Locked);
    return Failed(FileStep::Copy, Failure::Backup, fault.code,
                  fault.mismatch);
  }
  record.copied = true;
  return Done(FileStep::Copy);
}

// 2. perstam, on the file the plan saw and on no other (see
// RunProgramOnFile), with the name as the walk saw it.
Outcome Restamp(FileRecord& record, const HeldFile& held,
                const std::string& perstam) {
  static ProgramRun run;
  OsCode started =
      Os().RunProgramOnFile(perstam.c_str(), held.directory(),
                            held.name().c_str(), held.identity(), &run);
  if (NameMoved(started))
    return Refused(FileStep::Restamp, Refusal::Changed);
  // A folder whose every name for perstam's own directory someone took
  // first (or where none can be made) stops that file, not the office.
  if (started && run.noOwnDirectory)
    return Refused(FileStep::Restamp, Refusal::NoOwnDirectory);
  if (started) return Failed(FileStep::Restamp, Failure::Start, started);
  record.perstam = &run;
  if (run.exitCode == 0 && run.signal == 0 && EndsWith(run, kPerstamDone))
    return Done(FileStep::Restamp);
  // A file perstam stopped on before it converted anything, and that is
  // as it was copied, is refused: the run goes on. One it may have
  // written, or whose digest differs, is a failure that stops the run.
  Digest now;
  FileFault fault;
  bool untouched = DigestFile(held, FileRole::Ledger, &now, &fault) &&
                   SameDigest(now, record.before);
  if (!untouched || run.exitCode != 1 || run.signal != 0 ||
      !Holds(run, kPerstamReport) || Holds(run, kPerstamConverting))
    return Failed(FileStep::Restamp, Failure::Perstam);
  Refusal why = EndsWith(run, kLockedReport)   ? Refusal::Locked
                : EndsWith(run, kDeniedReport) ? Refusal::ReadOnly
                                               : Refusal::Untouched;
  return Refused(FileStep::Restamp, why);
}

// 3. The check: the file is its copy re-stamped, byte for byte.
Outcome Check(FileRecord& record, const HeldFile& held,
              LedgerPeriod period) {
  Comparison check;
  FileFault fault;
  if (!CompareWithBackup(held, record.backup.c_str(), period, &check,
                         &fault)) {
    // Re-stamped, then put out of reach: what is under its name now is
    // not ours to check nor to put back.
    if (fault.moved) return Refused(FileStep::Check, Refusal::Changed);
    Outcome outcome = Failed(FileStep::Check, Failure::Read, fault.code);
    outcome.path = fault.role == FileRole::Copy ? record.backup : record.path;
    return outcome;
  }
  record.after = check.digest;
  CheckFailure wrong = !check.sameSize            ? CheckFailure::Size
                       : !check.outsideDatesEqual ? CheckFailure::OutsideDates
                       : check.datesToChange      ? CheckFailure::DatesLeft
                       : !check.datesAsStamped    ? CheckFailure::OtherDates
                                                  : CheckFailure::None;
  if (wrong != CheckFailure::None) {
    Outcome outcome = Failed(FileStep::Check, Failure::Check);
    outcome.check = wrong;
    return outcome;
  }
  return Done(FileStep::Check);
}

// After a failed step: the copy written back over the file, unless the
// file is as it was.
Outcome PutBack(FileRecord& record, const HeldFile& held) {
  Outcome outcome = Done(FileStep::PutBack);
  if (!record.copied) return outcome;  // nothing was touched
  Digest now;
  FileFault fault;
  if (DigestFile(held, FileRole::Ledger, &now, &fault) &&
      SameDigest(now, record.before))
    return outcome;
  // Never over another file put under the name: the put back fails, with
  // the name's refusal as its reason.
  if (!CopyOver(record.backup.c_str(), held, record.before, &fault))
    return Failed(FileStep::PutBack, Failure::Restore, fault.code,
                  fault.mismatch);
  outcome.restored = true;
  return outcome;
}

// True when the step is done, and in the journal.
bool StepDone(const Outcome& outcome, const FileRecord& record, Run& run,
              Report& report) {
  if (outcome.kind != Outcome::Kind::Done) return false;
  JournalStep(run, report, JournalLine(outcome, record));
  return true;
}

void Tell(Report& report, const Outcome& outcome, const Outcome* putBack,
          const FileRecord& record) {
  TellerFor(report).FileEnd(report, outcome, putBack, record);
}

// The file put back first, then the failed step and the put back in the
// journal, then the words; the run stops.
[[noreturn]] void Fail(const Outcome& failed, FileRecord& record,
                       const HeldFile& held, Run& run, Report& report) {
  ClearProgress(report);
  Outcome back = PutBack(record, held);
  JournalStep(run, report, JournalLine(failed, record));
  nlohmann::json restored = JournalLine(back, record);
  if (!restored.is_null()) JournalStep(run, report, restored);
  Tell(report, failed, &back, record);
  Stopped(run, report);
}

}  // namespace

FileEnd RepairFile(const PlannedFile& file, const Tree& tree,
                   const std::string& backupName, Run& run, Report& report) {
  FileRecord record;
  record.path = file.path;
  record.full = file.full;
  record.backupName = backupName;
  record.backup = JoinPath(run.directory, backupName);
  record.identity = file.identity;

  HeldFile held;
  FileFault fault;
  Outcome outcome;
  if (!held.Reach(tree.given, tree.isFile, file.path, file.identity,
                  &fault)) {
    outcome = fault.moved ? Refused(FileStep::Copy, Refusal::Changed)
                          : Failed(FileStep::Copy, Failure::Backup,
                                   fault.code);
  } else {
    outcome = Copy(record, held);
  }
  if (StepDone(outcome, record, run, report))
    outcome = Restamp(record, held, run.perstam);
  if (StepDone(outcome, record, run, report))
    outcome = Check(record, held, file.period);
  if (StepDone(outcome, record, run, report)) {
    Tell(report, outcome, nullptr, record);
    return FileEnd::Repaired;
  }
  if (outcome.kind == Outcome::Kind::Refused) {
    JournalStep(run, report, JournalLine(outcome, record));
    Tell(report, outcome, nullptr, record);
    return FileEnd::Refused;
  }
  Fail(outcome, record, held, run, report);
}
