// An undo may run as root on an office that staff accounts can write, with
// a journal that lies beside the backups. So it takes nothing on trust:
//
// - The journal, its run directory and every directory above them must be
//   kept by root or the running user (NameGuard::Kept), or nothing is read.
//   Once that holds, no one else can put anything under those names, so
//   the run directory's names may be looked up as they are.
// - The journal is read twice, a line at a time, never whole: the first
//   time to check every line and learn each file's last state, the second
//   to put the files back in the order the run took them. What is kept
//   between the two is a table of fixed-size entries, one for each file
//   (keyed by the SHA-256 of its path), so memory follows the number of
//   files, never the length of the journal (perstam's reports in it, the
//   undos added to it).
// - Every path must lie within a tree the run's "started" line names, and
//   every backup be a plain name below the run directory; one line that
//   is not is a forged journal, refused whole before anything is touched.
// - The file to put back is reached as the repair reached it (HeldFile):
//   from the top of the run's tree that holds it, each directory through
//   the one above it and the file through the last, never through a
//   link; a way that now goes through one leads elsewhere, and the file
//   is refused. It is judged, reopened for writing through the same
//   directory (the same file, by identity) and written through those
//   handles: its name is not looked up again. A backup is reached the
//   same way from the run directory.
//
// The backup directory and the run's trees are locked (TakeLocks) once
// the journal is known to be trusted and before any file is looked at;
// then the right to write outside the trees and the run directory is
// given up (GiveUpWritesElsewhere).
//
// Here: the course of the program, the locks and the places it may
// write; its parts are undo_parts.h's.

#include "repair/undo.h"
#include "repair/undo_parts.h"
#include "repair/undo_teller.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "office/survey.h"
#include "platform/platform.h"
#include "repair/digest.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/in_flight.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/leftovers.h"
#include "repair/report.h"
#include "repair/run_lock.h"
#include "repair/run_names.h"
#include "repair/run_reading.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/texts.h"

namespace undo {

OsCode Totals::Write(const nlohmann::json& line) {
  return journal.Write(line);
}

namespace {

// Locks the run's backup directory and its trees, once the journal is
// trusted and before any file is looked at: a repair or another undo of
// the same files meanwhile would undo this one's work, or this theirs.
void TakeLocks(Undo& u) {
  LockUndo(u.journal, u.json);
  std::vector<LockedTree> trees;
  u.treeIsFile.assign(u.trees.size(), false);
  for (size_t i = 0; i < u.trees.size(); ++i) {
    const std::string& tree = u.trees[i];
    bool isDirectory = false;
    // A tree gone since the run has no files to put back and none to lock.
    if (!Os().FindEntry(tree.c_str(), &isDirectory)) continue;
    u.treeIsFile[i] = !isDirectory;
    trees.push_back({tree, !isDirectory});
  }
  Report report;
  report.json = u.json;
  LockTrees(trees, report);
  if (!u.options.dryRun) ClearLeftovers(trees, {}, report);
}

// From here on the kernel, where it can, keeps the undo from writing
// anywhere but in the run's trees and its run directory (the journal),
// whatever our own checks would let through: a journal that got past
// them still cannot send a byte elsewhere. Taken once the locks are, as
// the lock file lies beside the runs, and before any file is looked at.
// A tree that is a file lends its directory; one gone since is named to
// no avail. Each tree as TakeLocks found it.
std::vector<std::string> WritePlaces(const Undo& u) {
  std::vector<std::string> places{u.runDirectory};
  for (size_t i = 0; i < u.trees.size(); ++i)
    places.push_back(u.treeIsFile[i] ? DirectoryOf(u.trees[i]) : u.trees[i]);
  return places;
}

// The files gathered, put back several at once, each judged and done on
// a worker and told here in the journal's order. A failure starts no
// other file, nor does a Ctrl+C; those under way end and are told.
void PutBackInFlight(Undo& u, Totals& t, const std::vector<PutBack>& files) {
  if (files.empty()) return;
  if (Os().Interrupted()) {
    t.interrupted = true;
    return;
  }
  // As many in flight as the survey keeps, or as there are files.
  const size_t n = std::min(files.size(), kSurveyInFlight);
  std::vector<Verdict> verdicts(n);
  InFlight flight(n);
  size_t started = flight.Run(
      files.size(),
      [&](size_t i) { verdicts[i % n] = PutBackOne(u, t, files[i]); },
      [&](size_t i, std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
        TellVerdict(u, t, files[i].path, verdicts[i % n]);
        // Checked here, on the calling thread, before the room this file
        // leaves lets another start.
        if (t.stop || Os().Interrupted()) flight.Stop();
      });
  t.interrupted = !t.stop && started < files.size();
}

// The second reading: each file the run backed up gathered, in the order
// the run took them, then put back.
void PutBackAll(Undo& u, Totals& t) {
  const RepairOptions& options = u.options;
  std::vector<PutBack> files;
  auto visit = [&](const nlohmann::json* line, uint64_t at) {
    if (!line || StepOf(*line) != LineStep::BackedUp) return true;
    std::string path;
    if (!TakePath(*line, "path", &path) || !Wanted(u, path)) return true;
    const Slot* slot = u.table.Find(KeyOf(path));
    if (slot && slot->backupAt == at + 1)
      files.push_back(PutBackOf(*line, *slot));
    return true;
  };
  // Opened to add to before it is read again, and read through that
  // handle: one writer at a time, and a writer's lock would keep out a
  // second reader of ours. Where it cannot be written to (a journal
  // root's alone, an undo with nothing to put back) it is read all the
  // same, and only a put-back fails.
  uint64_t read;
  OsCode code;
  if (!options.dryRun)
    t.journalCode = t.journal.Append(u.journal.c_str());
  if (t.journal.open())
    code = ReadJournalLines(t.journal.file(), u.end, visit, &read);
  else
    code = ReadJournalLines(u.journal.c_str(), u.end, visit, &read);
  // A Ctrl+C from here on ends the files under way and starts no other.
  Os().CatchInterrupt();
  PutBackInFlight(u, t, files);
  if (code && !t.stop) {
    UndoTellerFor(u).JournalFailed(u, kErrJournalRead, code);
    t.exitCode = kRepairFailed;
  }
  if (OsCode c = t.journal.Close(); c && t.exitCode != kRepairFailed) {
    t.exitCode = kRepairFailed;
    UndoTellerFor(u).JournalFailed(u, kErrJournal, c);
  }
}

// The exit code, and the figures told.
[[noreturn]] void Finish(Undo& u, Totals& t) {
  bool unmatched =
      std::find(u.matched.begin(), u.matched.end(), false) != u.matched.end();
  if (t.exitCode == kRepairDone && (t.leftAlone || u.damaged || unmatched))
    t.exitCode = kRepairRefused;
  if (t.interrupted && t.exitCode != kRepairFailed)
    t.exitCode = kRepairInterrupted;
  UndoTellerFor(u).Totals(u, t, ShortfallOf(u));
  EndWith(u.json, t.exitCode);
}

}  // namespace
}  // namespace undo

void UndoMain(const RepairOptions& options) {
  using namespace undo;
  Undo u(options);
  UndoTellerFor(u).Begin(u);
  // A dry run only reads: before it reads anything it gives up every
  // right to write but its locks' (see GiveUpWritesElsewhere).
  if (options.dryRun) (void)GiveUpWritesElsewhere({});
  static char full[kRepairArgumentMax + 1];
  if (OsCode code = Os().FullPath(options.undo.c_str(), full,
                                  kRepairArgumentMax))
    JournalUnreadable(u, options.undo, code);
  u.journal = full;
  u.runDirectory = DirectoryOf(u.journal);
  for (const std::string& given : options.trees) {
    if (OsCode code = Os().FullPath(given.c_str(), full, kRepairArgumentMax))
      JournalUnreadable(u, given, code);
    u.only.push_back(full);
  }

  CheckTrust(u);
  ReadFirst(u);
  TakeLocks(u);
  if (!options.dryRun) GiveUpWritesElsewhere(WritePlaces(u));
  CheckLaterRuns(u);

  Totals t;
  UndoTellerFor(u).FilesBegin(u);
  PutBackAll(u, t);
  Finish(u, t);
}
