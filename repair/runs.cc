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
  // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
  // of an enumerator left out.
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

// Run and Unread both count as runs, and Unread also changes the exit code; NoRun is passed over
// in silence.
enum class Told { Run, NoRun, Unread };

// A run as --runs names it: its directory's name, the directory, its
// journal, and its start from the name ("" where the name tells none).
struct RunPlace {
  std::string name;
  std::string directory;
  std::string journal;
  std::string start;
};

// How --runs tells what it found, told through one small interface
// whichever way the listing is told: Polish lines on the console, or the
// JSON document's parts. The listing says what it found and never asks
// which; the exit code is set and the document ended in End alone.
class RunsTeller {
 public:
  virtual ~RunsTeller() = default;
  // The listing of backup directory `backup` begins.
  virtual void Begin(const std::string& backup) const = 0;
  // A run whose journal was read: what its lines sum up to.
  virtual void Run(const RunPlace& run, const RunSummary& summary,
                   size_t damaged) const = 0;
  // A run whose journal someone else could have written: not read.
  virtual void Untrusted(const RunPlace& run, const std::string& at,
                         NameGuard guard) const = 0;
  // A run whose journal could not be read, and why.
  virtual void Unread(const RunPlace& run, OsCode code) const = 0;
  // The backup directory could not be listed: a file in its place, or
  // the system's code.
  [[noreturn]] virtual void NoListing(const std::string& backup, bool aFile,
                                      OsCode code) const = 0;
  // The listing's end, with the runs told and the exit code.
  [[noreturn]] virtual void End(uint64_t runs, int exitCode) const = 0;
};

void SayRunHead(const RunPlace& run) {
  Say(kRunsRun);
  SayPath(run.name);
  if (!run.start.empty()) {
    Say(kRunsStart);
    Say(run.start.c_str());
  }
  Say(kErrColon);
}

void SayRunFigures(const RunSummary& summary) {
  Say(kRunsFiles);
  SayNumber(PlannedOf(summary));
  Say(kRunsRepaired);
  SayNumber(summary.repaired);
  Say(kRunsRefused);
  SayNumber(RefusedOf(summary));
  if (summary.failed) {
    Say(kRunsFailed);
    SayNumber(summary.failed);
  }
  Say(kRunsRestored);
  SayNumber(summary.undone);
  EndLine();
}

void SayRunJournal(const RunPlace& run) {
  Say(kRunsJournal);
  SayPath(run.journal);
  EndLine();
}

class ConsoleRunsTeller final : public RunsTeller {
 public:
  void Begin(const std::string&) const override {}
  void Run(const RunPlace& run, const RunSummary& summary,
           size_t damaged) const override {
    RunEnd end = EndOf(summary);
    SayRunHead(run);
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
    if (end != RunEnd::NotARun) SayRunFigures(summary);
    SayRunJournal(run);
    if (damaged) SayFigure(kRunsDamaged, damaged);
    EndLine();
  }
  void Untrusted(const RunPlace& run, const std::string& at,
                 NameGuard guard) const override {
    SayRunHead(run);
    Say(kRunsUntrusted);
    SayPath(at);
    Say(GuardWords(guard));
    EndLine();
    SayRunJournal(run);
    EndLine();
  }
  void Unread(const RunPlace& run, OsCode code) const override {
    SayCodeFailure(kErrJournalRead, run.journal, code);
  }
  [[noreturn]] void NoListing(const std::string& backup, bool aFile,
                              OsCode code) const override {
    if (aFile) {
      Say(kErrPrefix);
      Say(kErrBackup);
      SayName(backup.data(), backup.size());
      SayLine(kErrBackupNotDirectory);
    } else {
      SayDirectoryFailure(kErrListBackup, backup, code);
    }
    EndWith(nullptr, kRepairFailed);
  }
  [[noreturn]] void End(uint64_t runs, int exitCode) const override {
    if (runs == 0)
      SayLine(kRunsNone);
    else
      SayFigure(kRunsCount, runs);
    EndProcess(exitCode);
  }
};

class JsonRunsTeller final : public RunsTeller {
 public:
  explicit JsonRunsTeller(JsonReport* json) : json_(json) {}
  void Begin(const std::string& backup) const override {
    json_->Begin();
    nlohmann::json where;
    PutPath(where, "backup", backup);
    for (auto& [key, value] : where.items()) json_->Field(key.c_str(), value);
    json_->BeginArray("runs");
  }
  void Run(const RunPlace& run, const RunSummary& summary,
           size_t damaged) const override {
    RunEnd end = EndOf(summary);
    nlohmann::json told = Place(run);
    nlohmann::json trees = nlohmann::json::array();
    for (const std::string& tree : summary.trees) {
      nlohmann::json t;
      PutPath(t, "path", tree);
      trees.push_back(t);
    }
    told["trees"] = trees;
    told["state"] = StateKey(end);
    told["finished"] = end == RunEnd::Finished;
    told["files"] = PlannedOf(summary);
    told["repaired"] = summary.repaired;
    told["refused"] = RefusedOf(summary);
    told["failed"] = summary.failed;
    told["undone"] = summary.undone;
    told["undo"] = UndoKey(UndoOf(summary));
    told["damaged_lines"] = damaged;
    json_->Item(told);
  }
  void Untrusted(const RunPlace& run, const std::string& at,
                 NameGuard guard) const override {
    nlohmann::json told = Place(run);
    told["state"] = "untrusted";
    told["finished"] = false;
    nlohmann::json why = {{"reason", GuardKey(guard)}};
    PutPath(why, "path", at);
    told["untrusted"] = why;
    json_->Item(told);
  }
  void Unread(const RunPlace& run, OsCode code) const override {
    nlohmann::json told = Place(run);
    told["error"] = {{"reason", CodeJson(code)}};
    json_->Item(told);
  }
  [[noreturn]] void NoListing(const std::string& backup, bool aFile,
                              OsCode code) const override {
    json_->EndArray();
    nlohmann::json error = {{"what", "backup"}};
    PutPath(error, "path", backup);
    error["reason"] = aFile ? nlohmann::json("not_a_directory")
                            : DirectoryCodeJson(code);
    json_->Field("error", error);
    EndWith(json_, kRepairFailed);
  }
  [[noreturn]] void End(uint64_t, int exitCode) const override {
    json_->EndArray();
    EndWith(json_, exitCode);
  }

 private:
  static nlohmann::json Place(const RunPlace& run) {
    nlohmann::json told;
    PutPath(told, "directory", run.directory);
    PutPath(told, "journal", run.journal);
    told["started"] = run.start.empty() ? nlohmann::json(nullptr)
                                        : nlohmann::json(run.start);
    return told;
  }
  JsonReport* json_;
};

// One run, told: its state from the journal, or why its journal was not
// read. A journal is held to the rule an undo holds its own journal to:
// one that someone but root and the running user could have written or
// swapped (a run directory planted in a backup directory others may write
// in) is told as such, never as a run. One that cannot be looked at is
// read, and fails there as itself.
Told TellRun(const std::string& backup, const std::string& name,
             const RunsTeller& teller) {
  RunPlace run;
  run.name = name;
  run.directory = JoinPath(backup, name);
  run.journal = JournalIn(run.directory);
  run.start = StartOfRun(name);
  std::string at;
  NameGuard guard = NameGuard::Kept;
  OsCode looked = FirstUnkept(run.journal, &at, &guard);
  // A directory without a journal is no run of ours: the journal is the
  // first thing a run makes in its directory.
  if (looked == kOsFileNotFound) return Told::NoRun;
  if (looked == kOsOk && guard != NameGuard::Kept) {
    teller.Untrusted(run, at, guard);
    return Told::Unread;
  }
  RunSummary summary;
  size_t damaged = 0;
  OsCode code = ReadJournal(
      run.journal.c_str(),
      [&](const nlohmann::json& line) {
        TakeRunLine(summary, line);
        return true;
      },
      &damaged);
  if (code == kOsFileNotFound) return Told::NoRun;
  if (code) {
    teller.Unread(run, code);
    return Told::Unread;
  }
  teller.Run(run, summary, damaged);
  return Told::Run;
}

// Whether the backup directory that could not be listed is a file: it is
// then told as one, as the repair tells it of its --backup; one that is
// not there is "no such directory".
bool AFileInItsPlace(const std::string& backup, OsCode code) {
  bool isDirectory = false;
  return (code == kOsFileNotFound || code == kOsPathNotFound ||
          code == kOsBadDirectory) &&
         Os().FindEntry(backup.c_str(), &isDirectory) && !isDirectory;
}

}  // namespace

void RunsMain(const RepairOptions& options) {
  JsonReport report;
  static const ConsoleRunsTeller console;
  const JsonRunsTeller json(&report);
  // The one place the listing's way of telling is chosen.
  const RunsTeller& teller = options.json
                                 ? static_cast<const RunsTeller&>(json)
                                 : console;
  const std::string& backup = options.runs;
  teller.Begin(backup);
  uint64_t runs = 0;
  bool unread = false;
  std::string last;
  for (bool first = true, more = true; more; first = false) {
    Batch batch{first ? nullptr : &last, {}};
    if (OsCode code = Os().ListDirectory(backup.c_str(), TakeName, &batch))
      teller.NoListing(backup, AFileInItsPlace(backup, code), code);
    more = batch.names.size() == kBatch;
    for (const std::string& name : batch.names) {
      switch (TellRun(backup, name, teller)) {
        case Told::Run: ++runs; break;
        case Told::NoRun: break;
        case Told::Unread: ++runs; unread = true; break;
      }
      last = name;
    }
  }
  teller.End(runs, unread ? kRepairRefused : kRepairDone);
  __builtin_unreachable();  // End never returns; virtual calls hide that
}
