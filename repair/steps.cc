#include "repair/steps.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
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

// Writes a step's line into the journal, on the disk before the next step
// begins. A journal that cannot take it stops the file where it stands,
// and then the run: it could not go on telling the truth.
bool JournalStep(Run& run, FileResult* result, const nlohmann::json& line,
                 const std::function<void()>& handedIn = {}) {
  if (OsCode code = run.journal.Write(line, handedIn)) {
    result->journalFailed = true;
    result->journalCode = code;
    result->end = FileEnd::Failed;
    return false;
  }
  return true;
}

// 1. The copy, on the disk and read back, before the file is touched: in
// its folder, made once for the run and held open for the file's steps.
Outcome Copy(FileRecord& record, const HeldFile& held,
             HeldCopyFolder& folder) {
  FileFault fault;
  OsCode code = folder.Take(record.backupName);
  if (code) {
    fault.role = FileRole::Directory;
    fault.code = code;
  }
  if (code || !CopyToNewIn(held, folder.dir(), folder.name().c_str(),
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
                const std::string& perstam, ProgramRun& run) {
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
              const HeldCopyFolder& folder, LedgerPeriod period) {
  Comparison check;
  FileFault fault;
  if (!CompareWithCopyIn(held, folder.dir(), folder.name().c_str(), period,
                         &check, &fault)) {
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
Outcome PutBack(FileRecord& record, const HeldFile& held,
                const HeldCopyFolder& folder) {
  Outcome outcome = Done(FileStep::PutBack);
  if (!record.copied) return outcome;  // nothing was touched
  Digest now;
  FileFault fault;
  if (DigestFile(held, FileRole::Ledger, &now, &fault) &&
      SameDigest(now, record.before))
    return outcome;
  // Never over another file put under the name: the put back fails, with
  // the name's refusal as its reason.
  if (!CopyOverFrom(folder.dir(), folder.name().c_str(), held,
                    record.before, &fault))
    return Failed(FileStep::PutBack, Failure::Restore, fault.code,
                  fault.mismatch);
  outcome.restored = true;
  return outcome;
}

// True when the step is done, and in the journal; `handedIn` as
// JournalStep's.
bool StepDone(const Outcome& outcome, Run& run, FileResult* result,
              const std::function<void()>& handedIn = {}) {
  if (outcome.kind != Outcome::Kind::Done) return false;
  return JournalStep(run, result, JournalLine(outcome, result->record),
                     handedIn);
}

// The file put back first, then the failed step and the put back in the
// journal; the run is to stop.
void Fail(const Outcome& failed, const HeldFile& held,
          const HeldCopyFolder& folder, Run& run, FileResult* result) {
  FileRecord& record = result->record;
  result->end = FileEnd::Failed;
  result->outcome = failed;
  result->putBack = PutBack(record, held, folder);
  if (!JournalStep(run, result, JournalLine(failed, record))) return;
  nlohmann::json restored = JournalLine(result->putBack, record);
  if (!restored.is_null()) (void)JournalStep(run, result, restored);
}

}  // namespace

namespace {

// A file's turns kept whatever way its work ends, an exception included:
// the files after it wait on them.
class TurnsKept {
 public:
  TurnsKept(FileTurns& turns, size_t index) : turns_(turns), index_(index) {
    turns_.Begin(index_);
  }
  ~TurnsKept() {
    FirstLineDone();
    turns_.Ended(index_);
  }
  TurnsKept(const TurnsKept&) = delete;
  TurnsKept& operator=(const TurnsKept&) = delete;
  void WaitFirstLine() {
    if (!waited_) turns_.WaitFirstLine(index_);
    waited_ = true;
  }
  void FirstLineDone() {
    if (done_) return;
    WaitFirstLine();
    turns_.FirstLineDone(index_);
    done_ = true;
  }

 private:
  FileTurns& turns_;
  const size_t index_;
  bool waited_ = false;
  bool done_ = false;
};

}  // namespace

FileTurns::FileTurns(const std::vector<PlannedFile>& files)
    : samePlanned_(files.size(), SIZE_MAX), ended_(files.size(), 0) {
  std::map<std::pair<uint64_t, uint64_t>, size_t> last;
  for (size_t i = 0; i < files.size(); ++i) {
    auto [at, fresh] = last.try_emplace(
        {files[i].identity.volume, files[i].identity.index}, i);
    if (!fresh) {
      samePlanned_[i] = at->second;
      at->second = i;
    }
  }
}

void FileTurns::Begin(size_t index) {
  size_t earlier = samePlanned_[index];
  if (earlier == SIZE_MAX) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return ended_[earlier] != 0; });
}

void FileTurns::WaitFirstLine(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return firstLines_ >= index; });
}

void FileTurns::FirstLineDone(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (firstLines_ == index) firstLines_ = index + 1;
  }
  changed_.notify_all();
}

void FileTurns::Ended(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_[index] = 1;
  }
  changed_.notify_all();
}

RunHandles::~RunHandles() {
  // Only looked through: nothing is lost should closing one fail.
  for (const Top& top : tops)
    if (top.code == kOsOk) (void)Os().CloseDirectory(top.dir);
}

OsCode RunHandles::Open(const std::vector<Tree>& trees,
                        const std::string& directory) {
  tops.resize(trees.size());
  for (size_t i = 0; i < trees.size(); ++i) {
    // As the command line names it, a link to a directory followed: the
    // names below are each looked up through the one above, never so.
    std::string top =
        trees[i].isFile ? DirectoryOf(trees[i].given) : trees[i].given;
    tops[i].code = Os().OpenDirectory(top.c_str(), &tops[i].dir);
  }
  return folders.Open(directory);
}

void RepairFile(const PlannedFile& file, size_t index, FileTurns& turns,
                const Tree& tree, const std::string& backupName, Run& run,
                RunHandles& handles, FileResult* result) {
  TurnsKept turn(turns, index);
  FileRecord& record = result->record;
  record.path = file.path;
  record.full = file.full;
  record.backupName = backupName;
  record.backup = JoinPath(run.directory, backupName);
  record.identity = file.identity;

  HeldFile held;
  HeldCopyFolder folder(handles.folders);
  FileFault fault;
  Outcome outcome;
  const RunHandles::Top& top = handles.tops.at(file.tree);
  bool reached = top.code == kOsOk &&
                 held.Reach(top.dir, tree.given, tree.isFile, file.path,
                            file.identity, &fault);
  if (top.code) fault.code = top.code;
  if (!reached) {
    outcome = fault.moved ? Refused(FileStep::Copy, Refusal::Changed)
                          : Failed(FileStep::Copy, Failure::Backup,
                                   fault.code);
  } else {
    outcome = Copy(record, held, folder);
  }
  // The copies' lines in the plan's order: the next file's may follow as
  // soon as this one has its place, and go out in the same flush.
  turn.WaitFirstLine();
  bool copied =
      StepDone(outcome, run, result, [&turn] { turn.FirstLineDone(); });
  turn.FirstLineDone();
  if (copied) outcome = Restamp(record, held, run.perstam, result->perstam);
  if (result->journalFailed) return;
  if (StepDone(outcome, run, result))
    outcome = Check(record, held, folder, file.period);
  if (result->journalFailed) return;
  if (StepDone(outcome, run, result)) {
    result->end = FileEnd::Repaired;
    result->outcome = outcome;
    return;
  }
  if (result->journalFailed) return;
  if (outcome.kind == Outcome::Kind::Refused) {
    result->end = FileEnd::Refused;
    result->outcome = outcome;
    (void)JournalStep(run, result, JournalLine(outcome, record));
    return;
  }
  Fail(outcome, held, folder, run, result);
}

FileEnd TellFile(FileResult& result, Run& run, Report& report) {
  const RunTeller& teller = TellerFor(report);
  if (result.journalFailed) {
    ClearProgress(report);
    teller.JournalFailed(report, run, result.journalCode);
    return FileEnd::Failed;
  }
  if (result.end == FileEnd::Failed) ClearProgress(report);
  teller.FileEnd(report, result.outcome,
                 result.end == FileEnd::Failed ? &result.putBack : nullptr,
                 result.record);
  return result.end;
}

void StopRun(Run& run, Report& report) {
  // Each line went to the disk as it was written: a close that fails
  // loses nothing, and the run stops all the same.
  (void)run.journal.Close();
  TellerFor(report).Stopped(report, run);
  Finish(report, kRepairFailed);
}
