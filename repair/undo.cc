#include "repair/undo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "repair/digest.h"
#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/report.h"
#include "repair/run_lock.h"
#include "repair/run_reading.h"
#include "repair/run_names.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"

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

namespace {

constexpr TOpenMode kReadShared{Access::Read, Sharing::All};
// A put-back shares the file with no one: nobody should read it half
// written.
constexpr TOpenMode kWriteAlone{Access::ReadWrite, Sharing::None};

using Hash = Sha256Bytes;


void HexOf(const Hash& hash, char out[65]) { Sha256ToHex(hash, out); }

// The names between the separators of `path`, each checked by `good`.
template <typename Good>
bool EveryName(const std::string& path, size_t from, Good good) {
  std::string name;
  for (size_t i = from; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) {
      name += path[i];
      continue;
    }
    if (!good(name)) return false;
    name.clear();
  }
  return true;
}

bool DotName(const std::string& name) { return name == "." || name == ".."; }

// A full path as the run wrote it: FullPath takes "." and ".." away, so a
// path holding one, which the names alone would put within a tree while
// the system puts it elsewhere, is none of the run's.
bool PlainFull(const std::string& path) {
  return !path.empty() &&
         EveryName(path, 0, [](const std::string& n) { return !DotName(n); });
}

// ---- the undo ----

struct Undo {
  explicit Undo(const RepairOptions& o) : options(o) {}
  const RepairOptions& options;
  JsonReport report;
  JsonReport* json = nullptr;
  std::string journal;       // its full path
  std::string runDirectory;  // the journal's directory
  std::vector<std::string> trees;  // the run's, from its started line
  std::vector<std::string> only;   // the paths given, full
  FileTable table;
  uint64_t end = 0;          // how far the first reading went
  size_t damaged = 0;
};

// Ends the undo before anything was touched.
[[noreturn]] void Stop(Undo& u, const nlohmann::json& error) {
  if (u.json) {
    u.report.Field("error", error);
    u.report.Field("exit_code", kRepairFailed);
    u.report.End();
  } else {
    SayLine(kDeclined);
  }
  EndProcess(kRepairFailed);
}

[[noreturn]] void JournalUnreadable(Undo& u, const std::string& path,
                                    OsCode code) {
  if (!u.json) {
    SayCodeFailure(kErrJournalRead, path, code);
    EndProcess(kRepairFailed);
  }
  nlohmann::json error = {{"what", "journal"}};
  PutPath(error, "path", path);
  error["reason"] = CodeJson(code);
  Stop(u, error);
}

// "Błąd: dziennik J odrzucono: " and what follows.
void SayRefusedJournal(const Undo& u) {
  Say(kErrPrefix);
  Say(kErrJournalRefused);
  SayName(u.journal.data(), u.journal.size());
  Say(kErrJournalRefused2);
}

void CheckTrust(Undo& u) {
  std::string name;
  NameGuard guard;
  if (OsCode code = FirstUnkept(u.journal, &name, &guard))
    JournalUnreadable(u, name, code);
  if (guard == NameGuard::Kept) return;
  const char* key = guard == NameGuard::Link    ? "link"
                    : guard == NameGuard::Owner ? "owner"
                                                : "writable";
  if (!u.json) {
    SayRefusedJournal(u);
    SayName(name.data(), name.size());
    Say(guard == NameGuard::Link    ? kGuardLink
        : guard == NameGuard::Owner ? kGuardOwner
                                    : kGuardWritable);
    EndLine();
  }
  nlohmann::json error = {{"what", "untrusted"}, {"reason", key}};
  PutPath(error, "path", name);
  Stop(u, error);
}

bool Within(const std::string& path, const std::vector<std::string>& tops) {
  for (const std::string& top : tops)
    if (PathLiesWithin(path.c_str(), top.c_str())) return true;
  return false;
}

bool Wanted(const Undo& u, const std::string& path) {
  return u.only.empty() || Within(path, u.only);
}

// The first reading: the journal checked line by line, and the table.
void ReadFirst(Undo& u) {
  uint64_t number = 0;
  const char* forged = nullptr;  // what is wrong with line `number`
  bool notAJournal = false;
  auto visit = [&](const nlohmann::json* line, uint64_t at) {
    ++number;
    if (number == 1) {
      // A journal opens with the run's trees: anything else (a ledger,
      // /etc/passwd) is no journal, and is read no further.
      const nlohmann::json* trees =
          line && StepOf(*line) == LineStep::Started ? TreesOf(*line) : nullptr;
      if (!trees) {
        notAJournal = true;
        return false;
      }
      for (const nlohmann::json& tree : *trees) {
        std::string path;
        if (!TakeTreePath(tree, &path) || !PlainFull(path)) {
          notAJournal = true;
          return false;
        }
        u.trees.push_back(path);
      }
      return true;
    }
    if (!line) {
      ++u.damaged;
      return true;
    }
    if (!line->contains("path") && !line->contains("path_hex")) return true;
    std::string path;
    if (!TakePath(*line, "path", &path)) {
      ++u.damaged;
      return true;
    }
    if (!PlainFull(path) || !Within(path, u.trees)) {
      forged = kForgedPath;
      return false;
    }
    if (StepOf(*line) == LineStep::BackedUp) {
      BackedUp backedUp;
      BackedUpRead read = TakeBackedUp(*line, &backedUp);
      if (read == BackedUpRead::NoBackup ||
          (read != BackedUpRead::NoPath &&
           !PlainRelativeName(backedUp.backup))) {
        forged = kForgedBackup;
        return false;
      }
      if (read != BackedUpRead::Whole) {
        forged = kForgedDigest;
        return false;
      }
      TakeFileLine(u.table, *line, path, &backedUp, at);
      return true;
    }
    TakeFileLine(u.table, *line, path, nullptr, at);
    return true;
  };
  if (OsCode code = ReadJournalLines(u.journal.c_str(), UINT64_MAX, visit,
                                     &u.end))
    JournalUnreadable(u, u.journal, code);
  if (notAJournal || number == 0) {
    if (!u.json) {
      Say(kErrPrefix);
      SayName(u.journal.data(), u.journal.size());
      Say(kErrNotAJournal);
      EndLine();
    }
    nlohmann::json error = {{"what", "not_a_journal"}};
    PutPath(error, "path", u.journal);
    Stop(u, error);
  }
  if (forged) {
    if (!u.json) {
      SayRefusedJournal(u);
      Say(kJournalLineNo);
      SayNumber(number);
      Say(forged);
      EndLine();
    }
    nlohmann::json error = {{"what", "forged"},
                            {"line", number},
                            {"reason", forged == kForgedPath     ? "path"
                                       : forged == kForgedBackup ? "backup"
                                                                 : "digest"}};
    PutPath(error, "path", u.journal);
    Stop(u, error);
  }
}

// ---- runs made after this one ----

struct LaterRun {
  RunName order;
  std::string name;
};

// A file this run repaired that a later run in the same backup directory
// backed up from another state and changed: the later run is to be undone
// first, or this undo would put back a file over that run's work and leave
// its journal telling of what is no longer there. Only reading: a later
// journal can make the undo refuse, never write.
void CheckLaterRuns(Undo& u) {
  RunName self;
  std::string backupDirectory = DirectoryOf(u.runDirectory);
  if (!ParseRunName(NameOf(u.runDirectory), &self)) return;
  struct Found {
    RunName self;
    std::vector<LaterRun> later;
  } found{self, {}};
  OsCode code = Os().ListDirectory(
      backupDirectory.c_str(),
      [](const char* name, EntryKind kind, void* ctx) {
        auto* f = static_cast<Found*>(ctx);
        LaterRun run;
        run.name = name;
        if (kind == EntryKind::Directory &&
            ParseRunName(run.name, &run.order) && f->self < run.order)
          f->later.push_back(run);
        return true;
      },
      &found);
  if (code) JournalUnreadable(u, backupDirectory, code);
  // The newest first: it is the one to undo first.
  std::sort(found.later.begin(), found.later.end(),
            [](const LaterRun& a, const LaterRun& b) {
              return b.order < a.order;
            });
  for (const LaterRun& later : found.later) {
    std::string journal = JournalIn(JoinPath(backupDirectory, later.name));
    bool any = false;
    auto visit = [&](const nlohmann::json* line, uint64_t) {
      std::string path;
      if (!line || !TakePath(*line, "path", &path) || !Wanted(u, path))
        return true;
      if (TakeLaterLine(u.table, *line, path)) any = true;
      return true;
    };
    uint64_t read;
    code = ReadJournalLines(journal.c_str(), UINT64_MAX, visit, &read);
    if (code == kOsFileNotFound || code == kOsPathNotFound) continue;
    if (code) JournalUnreadable(u, journal, code);
    if (!any) continue;
    // One of the files it changed, to name.
    std::string example;
    auto name = [&](const nlohmann::json* line, uint64_t) {
      std::string path;
      if (!line || StepOf(*line) != LineStep::BackedUp ||
          !TakePath(*line, "path", &path))
        return true;
      Slot* slot = u.table.Find(KeyOf(path));
      if (slot && (slot->flags & kSlotLater)) example = path;
      return example.empty();
    };
    if ((code = ReadJournalLines(journal.c_str(), UINT64_MAX, name, &read)))
      JournalUnreadable(u, journal, code);
    if (example.empty()) {
      for (Slot& slot : u.table.slots())
        slot.flags &= static_cast<uint8_t>(~kSlotLater);
      continue;
    }
    if (!u.json) {
      Say(kErrPrefix);
      Say(kErrLaterRun);
      SayName(example.data(), example.size());
      Say(kErrLaterRun2);
      EndLine();
      Say(kUndoFirst);
      SayName(journal.data(), journal.size());
      EndLine();
    }
    nlohmann::json error = {{"what", "later_run"}};
    PutPath(error, "path", example);
    PutPath(error, "journal", journal);
    Stop(u, error);
  }
}

// ---- the second reading: each file put back ----

struct Totals {
  uint64_t restored = 0, leftAlone = 0;
  int exitCode = kRepairDone;
  bool stop = false;
  Journal journal;
  OsCode journalCode = kOsOk;  // why it could not be opened to add to
};

void SayFileLine(const char* text, const std::string& path,
                 const char* reason = nullptr) {
  Say(text);
  SayName(path.data(), path.size());
  if (reason) {
    Say(kErrColon);
    Say(reason);
  }
  EndLine();
}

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

// Whether `facts` are of the file a journal line's "identity" names; a
// line without one (an older journal) names none, and any file will do.
bool SameFileAsRecorded(const nlohmann::json& line, const FileFacts& facts) {
  FileFacts recorded;
  switch (TakeIdentity(line, &recorded)) {
    case Identity::None: return true;
    case Identity::Malformed: return false;
    case Identity::Told: return SameFile(recorded, facts);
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
              NameGuard guard;
              kept = Os().GuardOf(path.c_str(), &guard) == kOsOk &&
                     guard == NameGuard::Kept;
              return kept;
            });
  return kept;
}

void Result(Undo& u, nlohmann::json& result, const char* key) {
  result["result"] = key;
  if (u.json) u.report.Item(result);
}

void LeaveAlone(Undo& u, Totals& t, nlohmann::json& result, const char* key,
                const std::string& path, const char* reason) {
  ++t.leftAlone;
  Result(u, result, key);
  if (!u.json) SayFileLine(kRefused, path, reason);
}

void Failure(Undo& u, Totals& t, nlohmann::json& result, const char* what,
             const char* text, const std::string& path, OsCode code) {
  result["what"] = what;
  if (code) result["reason"] = CodeJson(code);
  Result(u, result, "failed");
  if (!u.json) SayCodeFailure(text, path, code);
  t.exitCode = kRepairFailed;
  t.stop = true;
}

void PutBackOne(Undo& u, Totals& t, const nlohmann::json& line,
                const Slot& slot) {
  std::string path, backupName;
  (void)TakePath(line, "path", &path);
  (void)TakePath(line, "backup", &backupName);
  std::string backup = JoinPath(u.runDirectory, backupName);
  Digest before;
  HexOf(slot.before, before.sha256);
  before.size = slot.size;
  nlohmann::json result;
  PutPath(result, "path", path);

  Opened target;
  bool moved, link;
  const std::string& tree = TreeOf(u, path);
  OsCode code =
      target.Open(tree, tree == path, path, kReadShared, &moved, &link);
  if (Missing(code))
    return LeaveAlone(u, t, result, "missing", path, kUndoMissing);
  if (code)
    return Failure(u, t, result, "read", kErrReadFile, path, code);
  // A directory on the way made a link: the name leads elsewhere now,
  // whatever the file there holds.
  if (moved)
    return LeaveAlone(u, t, result, "another_file", path, kRefusedChanged);
  if (link)
    return LeaveAlone(u, t, result, "not_a_file", path, kUndoNotAFile);
  // The run recorded which file it backed up (older journals did not):
  // another file under its name now, even one with the very bytes the run
  // left, is not that file's to take the backup.
  if (!SameFileAsRecorded(line, target.facts))
    return LeaveAlone(u, t, result, "another_file", path, kRefusedChanged);
  Digest now;
  FileFault fault;
  if (!DigestOpenFile(target.file, FileRole::Ledger, &now, &fault))
    return Failure(u, t, result, "read", kErrReadFile, path, fault.code);
  if (SameDigest(now, before)) {
    Result(u, result, "unchanged");
    if (!u.json) SayFileLine(kUndoSame, path);
    return;
  }
  if (slot.flags & kSlotLeftAsWas)
    return LeaveAlone(u, t, result, "changed_since", path, kUndoChanged);

  Opened copy;
  if (!BackupKept(u, backupName))
    return LeaveAlone(u, t, result, "backup_not_a_file", path,
                      kUndoBackupUnsafe);
  code = copy.Open(u.runDirectory, false, backup, kReadShared, &moved, &link);
  if (code == kOsOk && (moved || link))
    return LeaveAlone(u, t, result, "backup_not_a_file", path,
                      kUndoBackupUnsafe);
  if (code)
    return Failure(u, t, result, "restore", kErrUndo, path, code);

  // As the run left it: the digest it checked; or, where the run (or an
  // undo) stopped before it could tell, a file that differs from the
  // backup in the dates alone, which is all perstam and a half-done
  // put-back can have changed.
  char after[65];
  HexOf(slot.after, after);
  bool told = (slot.flags & kSlotChecked) && !(slot.flags & kSlotUndoing);
  bool asLeft = told && std::strcmp(after, now.sha256) == 0 &&
                now.size == before.size;
  if (!asLeft && !told) {
    Comparison comparison;
    if (!CompareOpenWithBackup(target.file, copy.file, LedgerPeriod{},
                               &comparison, &fault))
      return Failure(u, t, result, "read", kErrReadFile,
                     fault.role == FileRole::Copy ? backup : path,
                     fault.code);
    asLeft = comparison.outsideDatesEqual;
  }
  if (!asLeft)
    return LeaveAlone(u, t, result, "changed_since", path, kUndoChanged);

  if (u.options.dryRun) {
    Digest whole;
    if (!DigestOpenFile(copy.file, FileRole::Copy, &whole, &fault))
      return Failure(u, t, result, "restore", kErrUndo, path, fault.code);
    if (!SameDigest(whole, before))
      return LeaveAlone(u, t, result, "bad_backup", path, kUndoBadBackup);
    ++t.restored;
    Result(u, result, "would_restore");
    if (!u.json) SayFileLine(kUndoWould, path);
    return;
  }

  // The same file, now for writing, and still as it was judged. Our own
  // reading would stand in the way of a writer shared with no one.
  target.fileOpen = false;
  if (OsCode c = Os().Close(target.file))
    return Failure(u, t, result, "read", kErrReadFile, path, c);
  // Through the directory already open, which `target` holds.
  FileRef writing;
  FileFacts writingFacts;
  code = target.held.OpenAny(kWriteAlone, &writing, &writingFacts);
  if (code == kOsLinkRefused)
    return LeaveAlone(u, t, result, "not_a_file", path, kUndoNotAFile);
  if (Missing(code))
    return LeaveAlone(u, t, result, "missing", path, kUndoMissing);
  if (code) return Failure(u, t, result, "restore", kErrUndo, path, code);
  target.file = writing;
  target.fileOpen = true;
  Digest again;
  if (!SameFile(writingFacts, target.facts))
    return LeaveAlone(u, t, result, "other_file", path, kUndoOtherFile);
  if (!DigestOpenFile(writing, FileRole::Ledger, &again, &fault))
    return Failure(u, t, result, "read", kErrReadFile, path, fault.code);
  if (!SameDigest(again, now))
    return LeaveAlone(u, t, result, "changed_since", path, kUndoChanged);

  if (t.journalCode)
    return Failure(u, t, result, "journal", kErrJournal, u.journal,
                   t.journalCode);
  if (OsCode c = t.journal.Write(UndoingLine(path)))
    return Failure(u, t, result, "journal", kErrJournal, u.journal, c);
  if (!CopyOverOpen(copy.file, writing, before, &fault)) {
    if (fault.mismatch)
      return LeaveAlone(u, t, result, "bad_backup", path, kUndoBadBackup);
    return Failure(u, t, result, "restore", kErrUndo, path, fault.code);
  }
  target.fileOpen = false;
  if (OsCode c = Os().Close(writing))
    return Failure(u, t, result, "restore", kErrUndo, path, c);
  if (OsCode c = t.journal.Write(UndoneLine(path, before)))
    return Failure(u, t, result, "journal", kErrJournal, u.journal, c);
  ++t.restored;
  Result(u, result, "restored");
  if (!u.json) SayFileLine(kUndone, path);
}

// Locks the run's backup directory and its trees, once the journal is
// trusted and before any file is looked at: a repair or another undo of
// the same files meanwhile would undo this one's work, or this theirs.
void TakeLocks(Undo& u) {
  LockUndo(u.journal, u.json);
  std::vector<LockedTree> trees;
  for (const std::string& tree : u.trees) {
    bool isDirectory = false;
    // A tree gone since the run has no files to put back and none to lock.
    if (!Os().FindEntry(tree.c_str(), &isDirectory)) continue;
    trees.push_back({tree, !isDirectory});
  }
  Report report;
  report.json = u.json;
  LockTrees(trees, report);
}

// From here on the kernel, where it can, keeps the undo from writing
// anywhere but in the run's trees and its run directory (the journal),
// whatever our own checks would let through: a journal that got past
// them still cannot send a byte elsewhere. Taken once the locks are, as
// the lock file lies beside the runs, and before any file is looked at.
// A tree that is a file lends its directory; one gone since is named to
// no avail.
// The undo writes in the run's directory (its journal) and the trees
// alone; a tree that is a file lends its directory.
std::vector<std::string> WritePlaces(const Undo& u) {
  std::vector<std::string> places{u.runDirectory};
  for (const std::string& tree : u.trees) {
    bool isDirectory = false;
    bool found = Os().FindEntry(tree.c_str(), &isDirectory);
    places.push_back(found && !isDirectory ? DirectoryOf(tree) : tree);
  }
  return places;
}

}  // namespace

void UndoMain(const RepairOptions& options) {
  Undo u(options);
  if (options.json) {
    u.json = &u.report;
    u.report.Begin();
  }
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
  GiveUpWritesElsewhere(WritePlaces(u));
  CheckLaterRuns(u);

  Totals t;
  if (u.json) {
    if (options.dryRun) u.report.Field("dry_run", true);
    u.report.BeginArray("results");
  }
  auto visit = [&](const nlohmann::json* line, uint64_t at) {
    if (!line || StepOf(*line) != LineStep::BackedUp) return true;
    std::string path;
    if (!TakePath(*line, "path", &path) || !Wanted(u, path)) return true;
    const Slot* slot = u.table.Find(KeyOf(path));
    if (!slot || slot->backupAt != at + 1) return true;
    PutBackOne(u, t, *line, *slot);
    return !t.stop;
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
  if (code && !t.stop) {
    if (!u.json) SayCodeFailure(kErrJournalRead, u.journal, code);
    t.exitCode = kRepairFailed;
  }
  if (OsCode c = t.journal.Close(); c && t.exitCode != kRepairFailed) {
    t.exitCode = kRepairFailed;
    if (!u.json) SayCodeFailure(kErrJournal, u.journal, c);
  }
  if (t.exitCode == kRepairDone && (t.leftAlone || u.damaged))
    t.exitCode = kRepairRefused;
  if (u.json) {
    u.report.EndArray();
    u.report.Field(options.dryRun ? "to_restore" : "restored", t.restored);
    u.report.Field("left_alone", t.leftAlone);
    u.report.Field("damaged_lines", u.damaged);
    u.report.Field("exit_code", t.exitCode);
    u.report.End();
    EndProcess(t.exitCode);
  }
  EndLine();
  SayFigure(options.dryRun ? kFilesToUndo : kFilesUndone, t.restored);
  SayFigure(kFilesRefused, t.leftAlone);
  if (u.damaged) {
    SayFigure(kDamagedLines, u.damaged);
    SayLine(kUndoDamaged);
  }
  if (u.table.size() == 0) SayLine(kUndoNothing);
  if (options.dryRun) SayLine(kDryRun);
  EndProcess(t.exitCode);
}
