// The runs made after this one in the same backup directory: a file this
// run repaired that a later run backed up from another state and changed
// makes the undo refuse, naming that run's journal, which is to be undone
// first. Only reading: a later journal can make the undo refuse, never
// write.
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

struct LaterRun {
  RunName order;
  std::string name;
};

// The runs of `backupDirectory` made after `self`, the newest first: it
// is the one to undo first.
std::vector<LaterRun> LaterRunsOf(Undo& u, const std::string& backupDirectory,
                                  const RunName& self) {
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
  std::sort(found.later.begin(), found.later.end(),
            [](const LaterRun& a, const LaterRun& b) {
              return b.order < a.order;
            });
  return std::move(found.later);
}

// One of the files this run claims that the later run of `journal`
// changed again, to name; "" when it changed none (or has no journal).
std::string ChangedBy(Undo& u, const std::string& journal) {
  bool any = false;
  auto visit = [&](const nlohmann::json* line, uint64_t) {
    std::string path;
    if (!line || !TakePath(*line, "path", &path) || !Wanted(u, path))
      return true;
    if (TakeLaterLine(u.table, *line, path)) any = true;
    return true;
  };
  uint64_t read;
  OsCode code = ReadJournalLines(journal.c_str(), UINT64_MAX, visit, &read);
  if (code == kOsFileNotFound || code == kOsPathNotFound) return {};
  if (code) JournalUnreadable(u, journal, code);
  if (!any) return {};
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
  }
  return example;
}

// A later run's journal is held to the rule the undo holds its own to:
// one someone but root and the running user could have written or
// swapped (a run directory planted in a backup directory others may
// write in) neither makes the undo refuse nor names a run to undo first;
// it is passed over, said, and in JSON listed in `passedOver`. One that
// cannot be looked at is read, and fails there as itself.
bool PassedOver(Undo& u, const std::string& journal) {
  std::string at;
  NameGuard guard = NameGuard::Kept;
  if (FirstUnkept(journal, &at, &guard) || guard == NameGuard::Kept)
    return false;
  UndoTellerFor(u).LaterUntrusted(u, journal, at, guard);
  return true;
}

[[noreturn]] void RefuseForLaterRun(Undo& u, const std::string& example,
                                    const std::string& journal) {
  UndoTellerFor(u).LaterRun(u, example, journal);
  Stop(u);
}

}  // namespace

// A file this run repaired that a later run in the same backup directory
// backed up from another state and changed: the later run is to be undone
// first, or this undo would put back a file over that run's work and leave
// its journal telling of what is no longer there. Only reading: a later
// journal can make the undo refuse, never write.
void CheckLaterRuns(Undo& u) {
  RunName self;
  std::string backupDirectory = DirectoryOf(u.runDirectory);
  if (!ParseRunName(NameOf(u.runDirectory), &self)) return;
  for (const LaterRun& later : LaterRunsOf(u, backupDirectory, self)) {
    std::string journal = JournalIn(JoinPath(backupDirectory, later.name));
    if (PassedOver(u, journal)) continue;
    std::string example = ChangedBy(u, journal);
    if (!example.empty()) RefuseForLaterRun(u, example, journal);
  }
  UndoTellerFor(u).LaterRunsLookedAt(u);
}

}  // namespace undo
