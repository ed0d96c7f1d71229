#include "repair/runs.h"

#include <iterator>
#include <set>

#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/path_rules.h"
#include "repair/report.h"
#include "repair/run_names.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// Runs' names are taken this many at a time, in order, one listing of the
// backup directory for each batch: a directory of any number of runs is
// listed in order without holding all its names.
constexpr size_t kBatch = 256;

// The names in the order runs are told (RunNameBefore).
struct InRunOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return RunNameBefore(a, b);
  }
};

struct Batch {
  const std::string* after;  // names up to this one are done; null: none
  std::set<std::string, InRunOrder> names;
};

bool TakeName(const char* name, EntryKind kind, void* ctx) {
  auto* batch = static_cast<Batch*>(ctx);
  // A link is not the backup's own: a run's directory is made there.
  if (kind != EntryKind::Directory) return true;
  std::string n(name);
  if (batch->after && !RunNameBefore(*batch->after, n)) return true;
  if (batch->names.size() == kBatch) {
    if (!RunNameBefore(n, *batch->names.rbegin())) return true;
    batch->names.erase(std::prev(batch->names.end()));
  }
  batch->names.insert(std::move(n));
  return true;
}

const char* StateKey(RunEnd end) {
  switch (end) {
    case RunEnd::Finished: return "finished";
    case RunEnd::Stopped: return "stopped";
    case RunEnd::Interrupted: return "interrupted";
    case RunEnd::NotARun: return "not_a_run";
  }
  return "not_a_run";
}

const char* StateText(RunEnd end) {
  switch (end) {
    case RunEnd::Finished: return kRunsFinished;
    case RunEnd::Stopped: return kRunsStopped;
    case RunEnd::Interrupted: return kRunsInterrupted;
    case RunEnd::NotARun: return kRunsNotARun;
  }
  return kRunsNotARun;
}

const char* UndoKey(RunUndo undo) {
  switch (undo) {
    case RunUndo::None: return "none";
    case RunUndo::Part: return "partial";
    case RunUndo::Whole: return "whole";
  }
  return "none";
}

enum class Told { Run, NoRun, Unread };

// One run, told: its state from the journal, or why its journal could not
// be read.
Told TellRun(const std::string& backup, const std::string& name,
             JsonReport* json) {
  std::string directory = JoinPath(backup, name);
  std::string journal = JournalIn(directory);
  // Held to the rule an undo holds its own journal to: one that someone
  // but root and the running user could have written or swapped (a run
  // directory planted in a backup directory others may write in) is told
  // as such, never as a run. One that cannot be looked at is read, and
  // fails there as itself.
  std::string at;
  NameGuard guard = NameGuard::Kept;
  OsCode looked = FirstUnkept(journal, &at, &guard);
  if (looked == kOsFileNotFound) return Told::NoRun;
  if (looked == kOsOk && guard != NameGuard::Kept) {
    std::string start = StartOfRun(name);
    if (json) {
      nlohmann::json run;
      PutPath(run, "directory", directory);
      PutPath(run, "journal", journal);
      run["started"] = start.empty() ? nlohmann::json(nullptr)
                                     : nlohmann::json(start);
      run["state"] = "untrusted";
      run["finished"] = false;
      nlohmann::json why = {{"reason", GuardKey(guard)}};
      PutPath(why, "path", at);
      run["untrusted"] = why;
      json->Item(run);
      return Told::Unread;
    }
    Say(kRunsRun);
    SayPath(name);
    if (!start.empty()) {
      Say(kRunsStart);
      Say(start.c_str());
    }
    Say(kErrColon);
    Say(kRunsUntrusted);
    SayPath(at);
    Say(GuardWords(guard));
    EndLine();
    Say(kRunsJournal);
    SayPath(journal);
    EndLine();
    EndLine();
    return Told::Unread;
  }
  RunSummary summary;
  size_t damaged = 0;
  OsCode code = ReadJournal(
      journal.c_str(),
      [&](const nlohmann::json& line) {
        TakeRunLine(summary, line);
        return true;
      },
      &damaged);
  // A directory without a journal is no run of ours: the journal is the
  // first thing a run makes in its directory.
  if (code == kOsFileNotFound) return Told::NoRun;
  std::string start = StartOfRun(name);
  if (json) {
    nlohmann::json run;
    PutPath(run, "directory", directory);
    PutPath(run, "journal", journal);
    run["started"] = start.empty() ? nlohmann::json(nullptr)
                                   : nlohmann::json(start);
    if (code) {
      run["error"] = {{"reason", CodeJson(code)}};
      json->Item(run);
      return Told::Unread;
    }
    RunEnd end = EndOf(summary);
    nlohmann::json trees = nlohmann::json::array();
    for (const std::string& tree : summary.trees) {
      nlohmann::json t;
      PutPath(t, "path", tree);
      trees.push_back(t);
    }
    run["trees"] = trees;
    run["state"] = StateKey(end);
    run["finished"] = end == RunEnd::Finished;
    run["files"] = PlannedOf(summary);
    run["repaired"] = summary.repaired;
    run["refused"] = summary.refused;
    run["failed"] = summary.failed;
    run["undone"] = summary.undone;
    run["undo"] = UndoKey(UndoOf(summary));
    run["damaged_lines"] = damaged;
    json->Item(run);
    return Told::Run;
  }
  if (code) {
    SayCodeFailure(kErrJournalRead, journal, code);
    return Told::Unread;
  }
  RunEnd end = EndOf(summary);
  Say(kRunsRun);
  SayPath(name);
  if (!start.empty()) {
    Say(kRunsStart);
    Say(start.c_str());
  }
  Say(kErrColon);
  Say(StateText(end));
  if (end != RunEnd::NotARun) {
    RunUndo undo = UndoOf(summary);
    if (undo == RunUndo::Whole) Say(kRunsUndone);
    if (undo == RunUndo::Part) Say(kRunsPartlyUndone);
  }
  EndLine();
  for (const std::string& tree : summary.trees) {
    Say(kRunsTree);
    SayPath(tree);
    EndLine();
  }
  if (end != RunEnd::NotARun) {
    Say(kRunsFiles);
    SayNumber(PlannedOf(summary));
    Say(kRunsRepaired);
    SayNumber(summary.repaired);
    Say(kRunsRefused);
    SayNumber(summary.refused);
    if (summary.failed) {
      Say(kRunsFailed);
      SayNumber(summary.failed);
    }
    Say(kRunsRestored);
    SayNumber(summary.undone);
    EndLine();
  }
  Say(kRunsJournal);
  SayPath(journal);
  EndLine();
  if (damaged) SayFigure(kRunsDamaged, damaged);
  EndLine();
  return Told::Run;
}

}  // namespace

void RunsMain(const RepairOptions& options) {
  JsonReport report;
  JsonReport* json = options.json ? &report : nullptr;
  if (json) {
    report.Begin();
    nlohmann::json where;
    PutPath(where, "backup", options.runs);
    for (auto& [key, value] : where.items()) report.Field(key.c_str(), value);
    report.BeginArray("runs");
  }
  const std::string& backup = options.runs;
  uint64_t runs = 0;
  bool unread = false;
  std::string last;
  for (bool first = true, more = true; more; first = false) {
    Batch batch{first ? nullptr : &last, {}};
    OsCode code = Os().ListDirectory(backup.c_str(), TakeName, &batch);
    if (code) {
      // What was to be listed is a directory: one that is not there is
      // "no such directory", and a file in its place is told as a file,
      // as the repair tells it of its --backup.
      bool isDirectory = false;
      bool aFile = (code == kOsFileNotFound || code == kOsPathNotFound ||
                    code == kOsBadDirectory) &&
                   Os().FindEntry(backup.c_str(), &isDirectory) &&
                   !isDirectory;
      if (json) {
        report.EndArray();
        nlohmann::json error = {{"what", "backup"}};
        PutPath(error, "path", backup);
        error["reason"] = aFile ? nlohmann::json("not_a_directory")
                                : DirectoryCodeJson(code);
        report.Field("error", error);
      } else if (aFile) {
        Say(kErrPrefix);
        Say(kErrBackup);
        SayName(backup.data(), backup.size());
        SayLine(kErrBackupNotDirectory);
      } else {
        SayDirectoryFailure(kErrListBackup, backup, code);
      }
      EndWith(json, kRepairFailed);
    }
    more = batch.names.size() == kBatch;
    for (const std::string& name : batch.names) {
      switch (TellRun(backup, name, json)) {
        case Told::Run: ++runs; break;
        case Told::NoRun: break;
        case Told::Unread: ++runs; unread = true; break;
      }
      last = name;
    }
  }
  int exitCode = unread ? kRepairRefused : kRepairDone;
  if (json) {
    report.EndArray();
    EndWith(json, exitCode);
  }
  if (runs == 0)
    SayLine(kRunsNone);
  else
    SayFigure(kRunsCount, runs);
  EndProcess(exitCode);
}
