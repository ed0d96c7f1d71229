#include "repair/repair.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "office/survey.h"
#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/options.h"
#include "repair/texts.h"
#include "repair/undo.h"
#include "words/json_report.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

#ifdef _WIN32
constexpr char kPerstamName[] = "perstam.exe";
#else
constexpr char kPerstamName[] = "perstam";
#endif

// Progress shows once the repair has taken this long, redrawn at most this
// often.
constexpr uint64_t kProgressAfterMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

// What perstam's last line is when it could not open a file another
// program holds: nothing was written.
constexpr char kLockedReport[] = "I/O error 32.";
constexpr char kPerstamDone[] = "Koniec.";

enum class Refusal { NotAMonth, InBackup, Locked };

struct Tree {
  std::string given;  // as on the command line
  std::string full;
  std::string label;  // its directory in the run's backup
  bool isFile = false;
};

struct PlannedFile {
  std::string path;  // as the walk gave it
  std::string full;
  size_t tree;
  LedgerPeriod period;
  Tally tally;
};

struct Repair {
  const RepairOptions* options;
  JsonReport* json = nullptr;
  std::vector<Tree> trees;
  std::string backupFull;
  std::vector<PlannedFile> plan;
  uint64_t files = 0;
  Tally sum;      // of the files to repair
  uint64_t refused = 0;
  uint64_t errors = 0;  // directories and files that could not be looked at
  uint64_t repaired = 0;
  // The run.
  std::string perstam;
  std::string runDirectory;
  std::string journalPath;
  Journal journal;
  bool progress = false;
  uint64_t started = 0;
  uint64_t drawnAt = 0;
  size_t drawnWidth = 0;
};

Repair repair;

// --- console -------------------------------------------------------------

void WriteProgress(const char* text, size_t n) {
  // Standard error is not the program's output: a progress line that
  // cannot be written is given up, and the repair goes on.
  if (repair.progress && Os().ConsoleWrite(ConsoleText::Progress, text, n))
    repair.progress = false;
}

void ClearProgress() {
  if (repair.drawnWidth == 0) return;
  char blank[128];
  size_t n = repair.drawnWidth < sizeof blank - 2 ? repair.drawnWidth
                                                  : sizeof blank - 2;
  blank[0] = '\r';
  std::memset(blank + 1, ' ', n);
  blank[n + 1] = '\r';
  WriteProgress(blank, n + 2);
  repair.drawnWidth = 0;
}

// "<text><count>", or "<text><count> z <all>" while files are repaired.
void DrawProgress(const char* text, uint64_t count, uint64_t all) {
  if (!repair.progress) return;
  uint64_t now = Os().Milliseconds();
  if (now - repair.started < kProgressAfterMs ||
      (repair.drawnAt && now - repair.drawnAt < kProgressEveryMs))
    return;
  repair.drawnAt = now;
  if (repair.json) repair.json->Flush();
  char line[128];
  int n = std::snprintf(line, sizeof line, "\r%s%llu", text,
                        static_cast<unsigned long long>(count));
  if (all)
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                       "%s%llu", kProgressOf,
                       static_cast<unsigned long long>(all));
  WriteProgress(line, static_cast<size_t>(n));
  // Redrawn in place: the line never gets shorter, so nothing stays behind.
  if (static_cast<size_t>(n) - 1 > repair.drawnWidth)
    repair.drawnWidth = static_cast<size_t>(n) - 1;
}

void SayPath(const std::string& path) { SayName(path.data(), path.size()); }

[[noreturn]] void Finish(int code) {
  ClearProgress();
  if (repair.json) {
    repair.json->Field("exit_code", code);
    repair.json->End();
  }
  EndProcess(code);
}

// A failure before anything was touched.
[[noreturn]] void FailEarly(const char* what, const std::string& path,
                            OsCode code) {
  if (repair.json) {
    nlohmann::json error = {{"what", what}};
    PutPath(error, "path", path);
    if (code) error["reason"] = CodeJson(code);
    repair.json->Field("error", error);
    Finish(kRepairFailed);
  }
  if (code) {
    SayCodeFailure(what, path, code);
  } else {
    Say(kErrPrefix);
    Say(what);
    SayPath(path);
    Say(kDot);
    EndLine();
  }
  EndProcess(kRepairFailed);
}

// --- the plan ------------------------------------------------------------

const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotAMonth: return kRefusedNotAMonth;
    case Refusal::InBackup: return kRefusedInBackup;
    case Refusal::Locked: return kRefusedLocked;
  }
  return "";
}

const char* RefusalKey(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotAMonth: return "not_a_month";
    case Refusal::InBackup: return "in_backup";
    case Refusal::Locked: return "locked";
  }
  return "";
}

void SayRefused(const std::string& path, Refusal refusal) {
  ClearProgress();
  Say(kRefused);
  SayPath(path);
  Say(kErrColon);
  SayLine(RefusalText(refusal));
}

class Planner : public SurveyVisitor {
 public:
  explicit Planner(size_t tree) : tree_(tree) {}
  void File(const char* path, size_t length, LedgerPeriod period,
            const Tally& tally) override {
    ++repair.files;
    DrawProgress(kPlanProgress, repair.files, 0);
    if (tally.toChange == 0) return;
    std::string walked(path, length);
    std::string full;
    if (!PeriodIsAMonth(period)) {
      Refuse(walked, period, tally, Refusal::NotAMonth);
      return;
    }
    static char fullPath[kWalkPathMax + 1];
    if (OsCode code = Os().FullPath(path, fullPath, kWalkPathMax)) {
      Failed(path, length, Trouble{Step::Path, Cause::System, code});
      return;
    }
    if (PathLiesWithin(fullPath, repair.backupFull.c_str())) {
      Refuse(walked, period, tally, Refusal::InBackup);
      return;
    }
    repair.sum.Add(tally);
    repair.plan.push_back({walked, fullPath, tree_, period, tally});
    ClearProgress();
    if (repair.json) {
      nlohmann::json row = RowJson(path, length, period, tally);
      row["action"] = "repair";
      repair.json->Item(row);
    } else {
      SayRow(path, length, period, tally);
    }
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    ++repair.errors;
    ClearProgress();
    if (repair.json) {
      repair.json->Item(TroubleRowJson(path, length, trouble));
      return;
    }
    SayTrouble(trouble, SubjectOf(trouble), path, length);
  }

 private:
  void Refuse(const std::string& path, LedgerPeriod period,
              const Tally& tally, Refusal refusal) {
    ++repair.refused;
    if (repair.json) {
      nlohmann::json row = RowJson(path.data(), path.size(), period, tally);
      row["action"] = "refuse";
      row["reason"] = RefusalKey(refusal);
      repair.json->Item(row);
      return;
    }
    SayRefused(path, refusal);
  }
  size_t tree_;
};

void ShowPlanTotals() {
  if (repair.json) {
    repair.json->Field("totals", {{"files", repair.files},
                                  {"files_to_repair", repair.plan.size()},
                                  {"dates_to_change", repair.sum.toChange},
                                  {"impossible_days", repair.sum.impossible},
                                  {"files_refused", repair.refused},
                                  {"errors", repair.errors}});
    return;
  }
  EndLine();
  SayFigure(kFiles, repair.files);
  SayFigure(kToChange, repair.sum.toChange);
  SayFigure(kImpossible, repair.sum.impossible);
  SayFigure(kFilesToRepair, repair.plan.size());
  SayFigure(kFilesRefused, repair.refused);
  SayFigure(kErrors, repair.errors);
  EndLine();
  SayImpossibleNote(repair.sum);
}

// The exit code when nothing more is done than what is behind.
int LeftAlone() {
  return repair.refused || repair.errors ? kRepairRefused : kRepairDone;
}

// True when the plan is to be carried out; else says why not.
bool Agreed() {
  const RepairOptions& o = *repair.options;
  const char* why = nullptr;
  if (o.dryRun) {
    why = kDryRun;
  } else if (o.yes) {
    return true;
  } else if (o.json || !Os().InputIsTerminal()) {
    // A document on standard output has no room for a question.
    why = kNoTerminal;
  } else {
    char number[24];
    std::snprintf(number, sizeof number, "%zu", repair.plan.size());
    Say(kPrompt1);
    Say(number);
    Say(kPrompt2);
    char answer[16];
    size_t n;
    bool ended;
    if (Os().ReadInputLine(answer, sizeof answer - 1, &n, &ended))
      n = 0;
    if (ended) EndLine();
    if (n >= 1 && (answer[0] == 't' || answer[0] == 'T') &&
        (n == 1 || std::strcmp(answer + 1, "ak") == 0 ||
         std::strcmp(answer + 1, "AK") == 0))
      return true;
    why = kDeclined;
  }
  if (repair.json)
    repair.json->Field("carried_out", false);
  else
    SayLine(why);
  return false;
}

// --- the run ---------------------------------------------------------------

// Each tree's directory in the backup: its own last name, or for a file
// its directory's, told apart by a number where two trees share one.
void LabelTrees() {
  std::vector<std::string> taken;
  for (Tree& tree : repair.trees) {
    std::string base = tree.isFile ? DirectoryOf(tree.full) : tree.full;
    std::string label = NameOf(base);
    std::string clean;
    for (char c : label)
      if (c != ':' && c != '\\' && c != '/') clean += c;
    if (clean.empty()) clean = "root";
    std::string candidate = clean;
    for (int n = 2;; ++n) {
      bool used = false;
      for (const std::string& t : taken) used |= t == candidate;
      if (!used) break;
      candidate = clean + "-" + std::to_string(n);
    }
    taken.push_back(candidate);
    tree.label = candidate;
  }
}

// The file's place in the backup, relative to the run's directory.
std::string BackupName(const PlannedFile& file) {
  const Tree& tree = repair.trees[file.tree];
  if (tree.isFile) return JoinPath(tree.label, NameOf(file.path));
  size_t skip = tree.given.size();
  while (skip < file.path.size() &&
         (file.path[skip] == kPathSeparator || file.path[skip] == '/'))
    ++skip;
  return JoinPath(tree.label, file.path.substr(skip));
}

[[noreturn]] void Stopped() {
  repair.journal.Close();
  if (!repair.json) {
    SayLine(kStopped);
    Say(kUndoHint);
    SayPath(repair.journalPath);
    EndLine();
  } else {
    repair.json->EndArray();
  }
  Finish(kRepairFailed);
}

// The journal could not take a line: the run cannot go on telling the
// truth, so it stops before the next step.
void JournalStep(const nlohmann::json& line) {
  if (OsCode code = repair.journal.Write(line)) {
    ClearProgress();
    if (repair.json) {
      nlohmann::json error = {{"result", "failed"},
                              {"what", "journal"},
                              {"reason", CodeJson(code)}};
      repair.json->Item(error);
    } else {
      SayCodeFailure(kErrJournal, repair.journalPath, code);
    }
    Stopped();
  }
}

nlohmann::json Line(const char* step, const PlannedFile& file) {
  nlohmann::json line = {{"step", step}};
  PutPath(line, "path", file.full);
  return line;
}

// After a failed step: the file is put back first, before anything else
// can fail (the journal, the console), then the step goes into the journal
// and `tell` says what failed; the run stops.
[[noreturn]] void PutBack(const PlannedFile& file, const std::string& backup,
                          const Digest& before, const nlohmann::json& failed,
                          nlohmann::json result,
                          const std::function<void()>& tell) {
  ClearProgress();
  Digest now;
  FileFault fault;
  bool untouched = DigestFile(file.path.c_str(), &now, &fault) &&
                   SameDigest(now, before);
  bool restored = !untouched &&
                  CopyOver(backup.c_str(), file.path.c_str(), before, &fault);
  JournalStep(failed);
  if (restored) {
    nlohmann::json line = Line(kStepRestored, file);
    line["sha256"] = before.sha256;
    JournalStep(line);
  }
  result["restored"] = restored;
  if (repair.json) {
    repair.json->Item(result);
    Stopped();
  }
  tell();
  if (!untouched && !restored) {
    if (fault.mismatch) {
      Say(kErrPrefix);
      Say(kErrRestore);
      SayPath(file.path);
      Say(kErrRestoreFrom);
      SayPath(backup);
      Say(kErrColon);
      SayLine(kErrBackupDiffers);
    } else {
      SayCodeFailure(kErrRestore, file.path, fault.code);
    }
    Say(kBackupKept);
    SayPath(backup);
    EndLine();
    Stopped();
  }
  Say(untouched ? kAsItWas : kRestored);
  SayPath(file.path);
  EndLine();
  Stopped();
}

// The last line a program wrote: perstam's message comes last.
std::string LastLine(const std::string& output) {
  size_t end = output.find_last_not_of("\r\n");
  if (end == std::string::npos) return std::string();
  size_t start = output.find_last_of("\r\n", end);
  start = start == std::string::npos ? 0 : start + 1;
  return output.substr(start, end + 1 - start);
}

bool EndsWith(const ProgramRun& run, const char* text) {
  size_t n = run.outputLength;
  while (n > 0 && (run.output[n - 1] == '\n' || run.output[n - 1] == '\r'))
    --n;
  size_t t = std::strlen(text);
  return n >= t && std::memcmp(run.output + n - t, text, t) == 0;
}

// A file found taken by another program when its turn came: left as it
// is, and the run goes on with the next.
void Refused(const PlannedFile& file, Refusal refusal, nlohmann::json& result,
             const ProgramRun* run) {
  ++repair.refused;
  nlohmann::json line = Line(kStepRefused, file);
  line["reason"] = RefusalKey(refusal);
  if (run) {
    line["perstam_exit_code"] = run->exitCode;
    PutPath(line, "perstam_output", run->output, run->outputLength);
  }
  JournalStep(line);
  if (repair.json) {
    result["result"] = "refused";
    result["reason"] = RefusalKey(refusal);
    repair.json->Item(result);
  } else {
    SayRefused(file.path, refusal);
  }
}

void RepairFile(const PlannedFile& file) {
  std::string backupName = BackupName(file);
  std::string backup = JoinPath(repair.runDirectory, backupName);
  std::string backupDirectory = DirectoryOf(backup);
  nlohmann::json result = {{"path", nullptr}};
  PutPath(result, "path", file.path);
  // 1. The copy, on the disk and read back, before the file is touched.
  Digest before;
  FileFault fault;
  if (!MakeDirectoryPath(backupDirectory, &fault) ||
      !CopyToNew(file.path.c_str(), backup.c_str(), backupDirectory.c_str(),
                 &before, &fault)) {
    // Another program took the file since the plan: perstam would end with
    // "I/O error 32." just as well. Nothing was copied nor touched.
    if (fault.code == kOsSharingViolation && fault.path == file.path.c_str()) {
      Refused(file, Refusal::Locked, result, nullptr);
      return;
    }
    ClearProgress();
    nlohmann::json line = Line(kStepFailed, file);
    line["what"] = "backup";
    if (fault.code) line["code"] = fault.code;
    JournalStep(line);
    result["result"] = "failed";
    result["what"] = "backup";
    if (fault.code) result["reason"] = CodeJson(fault.code);
    if (repair.json) {
      result["restored"] = false;
      repair.json->Item(result);
      Stopped();
    }
    Say(kErrPrefix);
    Say(kErrCopyFrom);
    SayPath(file.path);
    Say(kErrCopyTo);
    SayPath(backup);
    Say(kErrColon);
    if (fault.mismatch)
      SayLine(kErrBackupDiffers);
    else
      SayReason(Trouble{Step::Open, Cause::System, fault.code},
                Subject::File);
    Say(kAsItWas);
    SayPath(file.path);
    EndLine();
    Stopped();
  }
  nlohmann::json line = Line(kStepBackedUp, file);
  PutPath(line, "backup", backupName);
  line["size"] = before.size;
  line["sha256"] = before.sha256;
  JournalStep(line);

  // 2. perstam, in the file's directory, with the name as the walk saw it.
  std::string directory = DirectoryOf(file.path);
  std::string name = NameOf(file.path);
  const char* arguments[] = {name.c_str()};
  static ProgramRun run;
  OsCode started = Os().RunProgram(repair.perstam.c_str(), arguments, 1,
                                   directory.c_str(), &run);
  if (started) {
    line = Line(kStepFailed, file);
    line["what"] = "start";
    line["code"] = started;
    result["result"] = "failed";
    result["what"] = "start";
    result["reason"] = CodeJson(started);
    PutBack(file, backup, before, line, result, [&] {
      SayCodeFailure(kErrRunPerstam, file.path, started);
    });
  }
  std::string output(run.output, run.outputLength);
  bool done = run.exitCode == 0 && run.signal == 0 &&
              EndsWith(run, kPerstamDone);
  if (!done) {
    Digest now;
    bool untouched = DigestFile(file.path.c_str(), &now, &fault) &&
                     SameDigest(now, before);
    if (untouched && run.exitCode == 1 && EndsWith(run, kLockedReport)) {
      Refused(file, Refusal::Locked, result, &run);
      return;
    }
    line = Line(kStepFailed, file);
    line["what"] = "perstam";
    line["perstam_exit_code"] = run.exitCode;
    if (run.signal) line["perstam_signal"] = run.signal;
    PutPath(line, "perstam_output", output);
    result["result"] = "failed";
    result["what"] = "perstam";
    result["perstam_exit_code"] = run.exitCode;
    PutPath(result, "perstam_output", output);
    PutBack(file, backup, before, line, result, [&] {
      Say(kErrPrefix);
      Say(kErrPerstamFailed);
      SayPath(file.path);
      Say(kDot);
      EndLine();
      std::string said = LastLine(output);
      Say(kErrPerstamSaid);
      SayName(said.data(), said.size());
      EndLine();
    });
  }
  line = Line(kStepRestamped, file);
  line["perstam_exit_code"] = run.exitCode;
  PutPath(line, "perstam_output", output);
  JournalStep(line);

  // 3. The check: only the dates changed, and none is left to change.
  Comparison check;
  if (!CompareWithBackup(file.path.c_str(), backup.c_str(), file.period,
                         &check, &fault)) {
    line = Line(kStepFailed, file);
    line["what"] = "check";
    line["code"] = fault.code;
    result["result"] = "failed";
    result["what"] = "check";
    result["reason"] = CodeJson(fault.code);
    std::string unread = fault.path ? fault.path : file.path;
    PutBack(file, backup, before, line, result, [&] {
      SayCodeFailure(kErrReadFile, unread, fault.code);
    });
  }
  const char* wrong = !check.sameSize            ? kErrCheckSize
                      : !check.outsideDatesEqual ? kErrCheckOutside
                      : check.datesToChange      ? kErrCheckDates
                                                 : nullptr;
  if (wrong) {
    const char* key = !check.sameSize            ? "size"
                      : !check.outsideDatesEqual ? "outside_dates"
                                                 : "dates_left";
    line = Line(kStepFailed, file);
    line["what"] = "check";
    line["check"] = key;
    line["sha256_after"] = check.digest.sha256;
    result["result"] = "failed";
    result["what"] = "check";
    result["check"] = key;
    PutBack(file, backup, before, line, result, [&] {
      Say(kErrPrefix);
      Say(kErrCheck);
      SayPath(file.path);
      Say(kErrColon);
      SayLine(wrong);
    });
  }
  line = Line(kStepChecked, file);
  line["size"] = check.digest.size;
  line["sha256_after"] = check.digest.sha256;
  JournalStep(line);
  ++repair.repaired;
  if (repair.json) {
    result["result"] = "repaired";
    PutPath(result, "backup", backup);
    repair.json->Item(result);
  } else {
    ClearProgress();
    Say(kRepaired);
    SayPath(file.path);
    EndLine();
  }
}

// The run's own directory in the backup, named for its start: a new one
// every time, never one that holds anything.
void MakeRunDirectory() {
  FileFault fault;
  if (!MakeDirectoryPath(repair.backupFull, &fault))
    FailEarly(kErrMakeDirectory, repair.backupFull, fault.code);
  LocalTime t;
  Os().GetLocalTime(&t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u",
                t.date.year, t.date.month, t.date.day, t.hour, t.minute,
                t.second);
  for (int n = 1;; ++n) {
    std::string name = stamp;
    if (n > 1) name += "-" + std::to_string(n);
    repair.runDirectory = JoinPath(repair.backupFull, name);
    OsCode code = Os().MakeDirectory(repair.runDirectory.c_str());
    if (code == kOsAlreadyExists && n < 1000) continue;
    if (code == kOsOk) code = Os().FlushDirectory(repair.backupFull.c_str());
    if (code) FailEarly(kErrMakeDirectory, repair.runDirectory, code);
    break;
  }
  repair.journalPath = JoinPath(repair.runDirectory, "journal.jsonl");
  if (OsCode code = repair.journal.Create(repair.journalPath.c_str(),
                                          repair.runDirectory.c_str()))
    FailEarly(kErrJournal, repair.journalPath, code);
}

void Carry() {
  MakeRunDirectory();
  if (repair.json) {
    nlohmann::json run;
    PutPath(run, "directory", repair.runDirectory);
    PutPath(run, "journal", repair.journalPath);
    repair.json->Field("run", run);
  } else {
    Say(kRunDirectory);
    SayPath(repair.runDirectory);
    EndLine();
  }
  nlohmann::json first = {{"step", kStepStarted}};
  nlohmann::json trees = nlohmann::json::array();
  for (const Tree& tree : repair.trees) {
    nlohmann::json t;
    PutPath(t, "path", tree.full);
    PutPath(t, "backup", tree.label);
    trees.push_back(t);
  }
  first["trees"] = trees;
  first["files"] = repair.plan.size();
  // The whole plan goes to the disk at once, before any file is touched.
  OsCode code = repair.journal.Add(first);
  for (const PlannedFile& file : repair.plan) {
    if (code) break;
    nlohmann::json line = Line(kStepPlanned, file);
    line["period"] = {{"year", file.period.year},
                      {"month", file.period.month}};
    line["dates_to_change"] = file.tally.toChange;
    code = repair.journal.Add(line);
  }
  if (code == kOsOk) code = repair.journal.Flush();
  if (code) FailEarly(kErrJournal, repair.journalPath, code);

  if (repair.json) repair.json->BeginArray("results");
  ClearProgress();
  repair.drawnAt = 0;
  repair.started = Os().Milliseconds();
  for (size_t i = 0; i < repair.plan.size(); ++i) {
    DrawProgress(kRepairProgress, i + 1, repair.plan.size());
    RepairFile(repair.plan[i]);
  }
  ClearProgress();
  if (repair.json) repair.json->EndArray();
  if (OsCode code = repair.journal.Close())
    FailEarly(kErrJournal, repair.journalPath, code);
}

void TakeTrees() {
  const RepairOptions& o = *repair.options;
  static char full[kWalkPathMax + 1];
  if (OsCode code = Os().FullPath(o.backup.c_str(), full, kWalkPathMax))
    FailEarly(kErrFullPath, o.backup, code);
  repair.backupFull = full;
  for (const std::string& given : o.trees) {
    Tree tree;
    tree.given = given;
    if (OsCode code = Os().FullPath(given.c_str(), full, kWalkPathMax))
      FailEarly(kErrFullPath, given, code);
    tree.full = full;
    bool isDirectory = false;
    tree.isFile = Os().FindEntry(given.c_str(), &isDirectory) && !isDirectory;
    // The backup must never be walked into, nor lie where a repair writes.
    if (PathLiesWithin(repair.backupFull.c_str(), tree.full.c_str())) {
      if (repair.json) FailEarly(kErrBackupInTree, o.backup, kOsOk);
      Say(kErrPrefix);
      Say(kErrBackupInTree);
      SayPath(o.backup);
      Say(kErrBackupInTree2);
      SayPath(given);
      Say(kDot);
      EndLine();
      EndProcess(kRepairFailed);
    }
    repair.trees.push_back(tree);
  }
  LabelTrees();
}

// perstam beside this program: the one installed with it.
void FindPerstam() {
  static char self[kWalkPathMax + 1];
  size_t n = Os().ExecutablePath(self, kWalkPathMax);
  self[n] = '\0';
  repair.perstam = JoinPath(DirectoryOf(self), kPerstamName);
  bool isDirectory = false;
  if (!Os().FindEntry(repair.perstam.c_str(), &isDirectory) || isDirectory)
    FailEarly(kErrNoPerstam, repair.perstam, kOsOk);
}

}  // namespace

void RepairMain() {
  // Each run starts from nothing, also a second one in the same process.
  static RepairOptions options;
  options = RepairOptions{};
  repair = Repair{};
  TakeRepairArguments(options);
  if (!options.undo.empty()) UndoMain(options);
  repair.options = &options;
  JsonReport report;
  if (options.json) {
    repair.json = &report;
    report.Begin();
  }
  TakeTrees();
  if (!options.dryRun) FindPerstam();
  if (repair.json) {
    repair.json->BeginArray("plan");
  } else {
    SayRowHeader();
  }
  WalkRules rules;
  rules.exclude = options.exclude;
  repair.progress = Os().ProgressIsShown();
  repair.started = Os().Milliseconds();
  for (size_t i = 0; i < repair.trees.size(); ++i) {
    Planner planner(i);
    SurveyTrees({repair.trees[i].given}, rules, planner);
  }
  ClearProgress();
  if (repair.json) repair.json->EndArray();
  ShowPlanTotals();
  if (repair.plan.empty()) {
    if (!repair.json) SayLine(kNothingToDo);
    if (!repair.json && (repair.refused || repair.errors))
      SayLine(kVerdictRefused);
    Finish(LeftAlone());
  }
  if (!Agreed()) Finish(kRepairRefused);
  Carry();
  if (repair.json) {
    repair.json->Field("repaired", repair.repaired);
  } else {
    EndLine();
    SayFigure(kFilesRepaired, repair.repaired);
    SayFigure(kFilesRefused, repair.refused);
    if (repair.refused || repair.errors) SayLine(kVerdictRefused);
    Say(kUndoHint);
    SayPath(repair.journalPath);
    EndLine();
  }
  Finish(LeftAlone());
}
