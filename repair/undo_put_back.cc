// One file put back by an undo: reached as the repair reached it, judged
// (the file the run backed up, as the run left it, its copy whole and
// where no one else could have put it) into a verdict, then, when it may
// be, put back through the handles it was judged on, its name never looked
// up again; and what became of it told.
#include "repair/undo_parts.h"
#include "repair/undo_teller.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repair/digest.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/report.h"
#include "repair/run_lock.h"
#include "repair/run_names.h"
#include "repair/run_reading.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/texts.h"

namespace undo {

namespace {

void HexOf(const Sha256Bytes& hash, char out[65]) { Sha256ToHex(hash, out); }

// A file reached as a repair reaches it (see HeldFile): from the top of
// its tree, each directory through the one above it and the file through
// the last, never through a link; closed on the way out.
struct Opened {
  HeldFile held;
  FileRef file;
  FileFacts facts;
  bool fileOpen = false;
  ~Opened() {
    if (fileOpen) (void)Os().Close(file);
  }
  // `path` beneath `top` (a tree, or the run directory; with `topIsFile`
  // the tree is the file itself), opened under `mode`. *moved when a
  // directory on the way is now a link, *link when the name itself is
  // one: then kOsOk with nothing opened.
  OsCode Open(const std::string& top, bool topIsFile,
              const std::string& path, TOpenMode mode, bool* moved,
              bool* link) {
    *moved = false;
    *link = false;
    FileFault fault;
    if (!held.Reach(top, topIsFile, path, FileFacts{}, &fault)) {
      if (fault.code != kOsLinkRefused) return fault.code;
      *moved = true;
      return kOsOk;
    }
    OsCode code = held.OpenAny(mode, &file, &facts);
    if (code == kOsLinkRefused) *link = true;
    if (code == kOsOk) fileOpen = true;
    return code == kOsLinkRefused ? kOsOk : code;
  }
};

// The tree of the run's that `path` lies in: the outermost, so that the
// most of the way is walked through handles. ReadFirst made sure there is
// one.
const std::string& TreeOf(const Undo& u, const std::string& path) {
  const std::string* found = nullptr;
  for (const std::string& tree : u.trees)
    if (PathLiesWithin(path.c_str(), tree.c_str()) &&
        (!found || tree.size() < found->size()))
      found = &tree;
  return *found;
}

// Whether `facts` are of the file its journal line's "identity" named; a
// line without one (an older journal) names none, and any file will do.
bool SameFileAsRecorded(const PutBack& job, const FileFacts& facts) {
  switch (job.identity) {
    case Identity::None: return true;
    case Identity::Malformed: return false;
    case Identity::Told: return SameFile(job.recorded, facts);
  }
  return false;
}

bool Missing(OsCode code) {
  return code == kOsFileNotFound || code == kOsPathNotFound;
}

// Each directory below the run directory on the way to a backup kept as
// the run directory is: a backup is only ever read from where no one else
// could have put it.
bool BackupKept(const Undo& u, const std::string& backupName) {
  std::string path = u.runDirectory;
  bool kept = true;
  EveryName(DirectoryOf(backupName) == "." ? std::string() : DirectoryOf(backupName),
            0, [&](const std::string& name) {
              if (name.empty()) return true;
              path = JoinPath(path, name);
              if (u.KeptBelowRun(path)) return true;
              NameGuard guard;
              kept = Os().GuardOf(path.c_str(), &guard) == kOsOk &&
                     guard == NameGuard::Kept;
              u.LookedBelowRun(path, kept);
              return kept;
            });
  return kept;
}

// ---- one file put back: judged, then done ----

Verdict Judged(Verdict::Kind kind) {
  Verdict v;
  v.kind = kind;
  return v;
}

Verdict LeftAlone(const char* key, const char* reason) {
  Verdict v = Judged(Verdict::Kind::LeftAlone);
  v.key = key;
  v.text = reason;
  return v;
}

Verdict Failed(const char* what, const char* text, const std::string& path,
               OsCode code) {
  Verdict v = Judged(Verdict::Kind::Failed);
  v.key = what;
  v.text = text;
  v.path = path;
  v.code = code;
  return v;
}

// The files of one put-back, open while it is judged and done.
struct PutBackFiles {
  std::string path;        // the file, as the journal names it
  std::string backupName;  // its copy in the run's directory
  std::string backup;      // the copy, as the file calls take it
  Digest before;           // the copy as the run made it
  Digest now;              // the file as it is found
  Opened target;
  Opened copy;
};

// The file as it is now: reached as the repair reached it, the one the
// run backed up, and changed since the run began.
Verdict JudgeFile(const Undo& u, const PutBack& job, PutBackFiles& f) {
  const Slot& slot = job.slot;
  const std::string& path = f.path;
  bool moved, link;
  const std::string& tree = TreeOf(u, path);
  OsCode code =
      f.target.Open(tree, tree == path, path, kReadShared, &moved, &link);
  if (Missing(code)) return LeftAlone("missing", kUndoMissing);
  if (code) return Failed("read", kErrReadFile, path, code);
  // A directory on the way made a link: the name leads elsewhere now,
  // whatever the file there holds.
  if (moved) return LeftAlone("another_file", kRefusedChanged);
  if (link) return LeftAlone("not_a_file", kUndoNotAFile);
  // The run recorded which file it backed up (older journals did not):
  // another file under its name now, even one with the very bytes the run
  // left, is not that file's to take the backup.
  if (!SameFileAsRecorded(job, f.target.facts))
    return LeftAlone("another_file", kRefusedChanged);
  FileFault fault;
  if (!DigestOpenFile(f.target.file, FileRole::Ledger, &f.now, &fault))
    return Failed("read", kErrReadFile, path, fault.code);
  if (SameDigest(f.now, f.before)) return Judged(Verdict::Kind::Unchanged);
  if (slot.flags & kSlotLeftAsWas)
    return LeftAlone("changed_since", kUndoChanged);
  return Judged(Verdict::Kind::Restore);
}

// The copy, reached only where no one else could have put it, and the
// file as the run left it: the digest it checked; or, where the run (or
// an undo) stopped before it could tell, a file that differs from the
// backup in the dates alone, which is all perstam and a half-done
// put-back can have changed.
Verdict JudgeBackup(const Undo& u, const Slot& slot, PutBackFiles& f) {
  const std::string& path = f.path;
  if (!BackupKept(u, f.backupName))
    return LeftAlone("backup_not_a_file", kUndoBackupUnsafe);
  bool moved, link;
  OsCode code = f.copy.Open(u.runDirectory, false, f.backup, kReadShared,
                            &moved, &link);
  if (code == kOsOk && (moved || link))
    return LeftAlone("backup_not_a_file", kUndoBackupUnsafe);
  if (code) return Failed("restore", kErrUndo, path, code);
  char after[65];
  HexOf(slot.after, after);
  bool told = (slot.flags & kSlotChecked) && !(slot.flags & kSlotUndoing);
  bool asLeft = told && std::strcmp(after, f.now.sha256) == 0 &&
                f.now.size == f.before.size;
  FileFault fault;
  if (!asLeft && !told) {
    Comparison comparison;
    if (!CompareOpenWithBackup(f.target.file, f.copy.file, LedgerPeriod{},
                               &comparison, &fault))
      return Failed("read", kErrReadFile,
                    fault.role == FileRole::Copy ? f.backup : path,
                    fault.code);
    asLeft = comparison.outsideDatesEqual;
  }
  if (!asLeft) return LeftAlone("changed_since", kUndoChanged);
  if (!u.options.dryRun) return Judged(Verdict::Kind::Restore);
  Digest whole;
  if (!DigestOpenFile(f.copy.file, FileRole::Copy, &whole, &fault))
    return Failed("restore", kErrUndo, path, fault.code);
  if (!SameDigest(whole, f.before))
    return LeftAlone("bad_backup", kUndoBadBackup);
  return Judged(Verdict::Kind::WouldRestore);
}

// The file put back, as judged: reopened for writing through the
// directory already open and still the file judged, its putting back in
// the journal before and after.
Verdict Restore(const Undo& u, Totals& t, PutBackFiles& f) {
  const std::string& path = f.path;
  // Our own reading would stand in the way of a writer shared with no one,
  // and so would its lock, should the close give it up only later (a
  // share's server may hear of it after the open below). Only read: an
  // unlock that fails leaves the open below to tell what holds the file.
  (void)Os().Unlock(f.target.file);
  f.target.fileOpen = false;
  if (OsCode c = Os().Close(f.target.file))
    return Failed("read", kErrReadFile, path, c);
  FileRef writing;
  FileFacts writingFacts;
  OsCode code = f.target.held.OpenAny(kWriteAlone, &writing, &writingFacts);
  if (code == kOsLinkRefused) return LeftAlone("not_a_file", kUndoNotAFile);
  if (Missing(code)) return LeftAlone("missing", kUndoMissing);
  if (code) return Failed("restore", kErrUndo, path, code);
  f.target.file = writing;
  f.target.fileOpen = true;
  if (!SameFile(writingFacts, f.target.facts))
    return LeftAlone("other_file", kUndoOtherFile);
  Digest again;
  FileFault fault;
  if (!DigestOpenFile(writing, FileRole::Ledger, &again, &fault))
    return Failed("read", kErrReadFile, path, fault.code);
  if (!SameDigest(again, f.now)) return LeftAlone("changed_since", kUndoChanged);

  if (t.journalCode)
    return Failed("journal", kErrJournal, u.journal, t.journalCode);
  if (OsCode c = t.Write(UndoingLine(path)))
    return Failed("journal", kErrJournal, u.journal, c);
  if (!CopyOverOpen(f.copy.file, writing, f.before, &fault)) {
    if (fault.mismatch) return LeftAlone("bad_backup", kUndoBadBackup);
    return Failed("restore", kErrUndo, path, fault.code);
  }
  f.target.fileOpen = false;
  if (OsCode c = Os().Close(writing))
    return Failed("restore", kErrUndo, path, c);
  if (OsCode c = t.Write(UndoneLine(path, f.before)))
    return Failed("journal", kErrJournal, u.journal, c);
  return Judged(Verdict::Kind::Restored);
}

}  // namespace

// What became of the file, counted and told. (`Restore` is a judgement,
// never an end: the put back is done by then.)
void TellVerdict(Undo& u, Totals& t, const std::string& path,
                 const Verdict& v) {
  switch (v.kind) {
    case Verdict::Kind::Unchanged: break;
    case Verdict::Kind::LeftAlone: ++t.leftAlone; break;
    case Verdict::Kind::Failed:
      t.exitCode = kRepairFailed;
      t.stop = true;
      break;
    case Verdict::Kind::WouldRestore:
    case Verdict::Kind::Restore:
    case Verdict::Kind::Restored: ++t.restored; break;
  }
  UndoTellerFor(u).File(u, path, v);
}

Shortfall ShortfallOf(const Undo& u) {
  Shortfall shortfall;
  for (size_t i = 0; i < u.matched.size(); ++i)
    if (!u.matched[i]) shortfall.unmatched.push_back(u.options.trees[i]);
  RunEnd end = EndOf(u.summary);
  shortfall.runStopped = end == RunEnd::Stopped || end == RunEnd::Interrupted;
  if (shortfall.runStopped) {
    shortfall.ended = EndedOf(u.summary);
    shortfall.planned = PlannedOf(u.summary);
  }
  return shortfall;
}

PutBack PutBackOf(const nlohmann::json& line, const Slot& slot) {
  PutBack job;
  (void)TakePath(line, "path", &job.path);
  (void)TakePath(line, "backup", &job.backupName);
  job.identity = TakeIdentity(line, &job.recorded);
  job.slot = slot;
  return job;
}

Verdict PutBackOne(const Undo& u, Totals& t, const PutBack& job) {
  PutBackFiles f;
  f.path = job.path;
  f.backupName = job.backupName;
  f.backup = JoinPath(u.runDirectory, f.backupName);
  HexOf(job.slot.before, f.before.sha256);
  f.before.size = job.slot.size;
  Verdict v = JudgeFile(u, job, f);
  if (v.kind == Verdict::Kind::Restore) v = JudgeBackup(u, job.slot, f);
  if (v.kind == Verdict::Kind::Restore) v = Restore(u, t, f);
  return v;
}

}  // namespace undo
